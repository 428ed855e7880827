/*
 * Keeps the one in-memory table of ring patterns and moves it to and from the registry. Loading
 * builds a local list and then swaps it in, and saving works on a copy, so g_mutex is not held
 * during registry access. Everything else reaches the table through short locked functions that
 * return copies or run an edit in place.
 */
#include "usb/ring_patterns.h"

#include <algorithm>
#include <mutex>

#include "platform/registry/registry.h"
#include "usb/registry_values.h"

namespace mv::kdxusb {

namespace {

std::mutex g_mutex;
std::vector<RingPattern> g_patterns;  // guarded by g_mutex

RingPattern read_pattern(HKEY key, int p) {
    RingPattern pattern;
    // The limit is applied before the cast: a stored 0xFFFFFFFF becomes 10, where casting first
    // would give -1. A missing value counts as 0.
    int pulses = static_cast<int>(std::min<DWORD>(
        reg::read_dword(key, reg::name("Pattern%02dNumPulses", p)).value_or(0), kMaxPulses));
    pattern.media = static_cast<int>(std::min<DWORD>(
        reg::read_dword(key, reg::name("Pattern%02dAssociatedMedia", p)).value_or(0), kMaxMedia));
    pattern.name =
        reg::read_text(key, reg::name("Pattern%02dName", p), kPatternNameMax).value_or("");
    for (int i = 0; i < pulses; ++i) {
        RingPulse pulse;
        pulse.on_ms =
            reg::read_dword(key, reg::name("Pattern%02dPulse%02dOnDuration", p, i)).value_or(0);
        pulse.off_ms =
            reg::read_dword(key, reg::name("Pattern%02dPulse%02dOffDuration", p, i)).value_or(0);
        pattern.pulses.push_back(pulse);
    }
    return pattern;
}

void write_pattern(HKEY key, int p, const RingPattern& pattern) {
    // Pulses beyond the present count may remain in the key from a longer pattern; read_pattern()
    // ignores them by stopping at NumPulses.
    reg::write_dword(key, reg::name("Pattern%02dNumPulses", p),
                     static_cast<DWORD>(pattern.pulses.size()));
    reg::write_dword(key, reg::name("Pattern%02dAssociatedMedia", p),
                     static_cast<DWORD>(pattern.media));
    reg::write_text(key, reg::name("Pattern%02dName", p), pattern.name);
    for (std::size_t i = 0; i < pattern.pulses.size(); ++i) {
        const int n = static_cast<int>(i);
        reg::write_dword(key, reg::name("Pattern%02dPulse%02dOnDuration", p, n),
                         pattern.pulses[i].on_ms);
        reg::write_dword(key, reg::name("Pattern%02dPulse%02dOffDuration", p, n),
                         pattern.pulses[i].off_ms);
    }
}

}  // namespace

LONG load_ring_patterns() {
    set_ring_patterns({});
    reg::Key key(reg::open(kRingPatternsKey));
    if (!key) return -2;
    int count = static_cast<int>(
        std::min<DWORD>(reg::read_dword(key.get(), "NumPatterns").value_or(0), kMaxPatterns));
    std::vector<RingPattern> patterns;
    // Registry names count from 0, so pattern number 1 is stored under Pattern00.
    for (int p = 0; p < count; ++p) patterns.push_back(read_pattern(key.get(), p));
    set_ring_patterns(std::move(patterns));
    return 0;
}

LONG save_ring_patterns() {
    reg::Key key(reg::create(kRingPatternsKey));
    if (!key) return -2;
    std::vector<RingPattern> patterns = ring_patterns();
    reg::write_dword(key.get(), "NumPatterns", static_cast<DWORD>(patterns.size()));
    for (std::size_t p = 0; p < patterns.size(); ++p)
        write_pattern(key.get(), static_cast<int>(p), patterns[p]);
    // Forces the values to disk before returning, instead of leaving that to the system's lazy
    // writer.
    RegFlushKey(key.get());
    return 0;
}

void edit_ring_patterns(const std::function<void(std::vector<RingPattern>&)>& edit) {
    std::lock_guard lock(g_mutex);
    // The mutex is not recursive, so an edit that called ring_pattern() here would lock it twice
    // on one thread.
    edit(g_patterns);
}

std::vector<RingPattern> ring_patterns() {
    std::lock_guard lock(g_mutex);
    return g_patterns;
}

int ring_pattern_count() {
    std::lock_guard lock(g_mutex);
    return static_cast<int>(g_patterns.size());
}

std::optional<RingPattern> ring_pattern(int number) {
    std::lock_guard lock(g_mutex);
    // Number 0, the plain ring, is refused like any number past the end.
    if (number < 1 || number > static_cast<int>(g_patterns.size())) return std::nullopt;
    return g_patterns[number - 1];
}

void set_ring_patterns(std::vector<RingPattern> patterns) {
    std::lock_guard lock(g_mutex);
    g_patterns = std::move(patterns);
}

}  // namespace mv::kdxusb
