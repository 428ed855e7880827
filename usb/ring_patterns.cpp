#include "usb/ring_patterns.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"

namespace mv::kdxusb {

namespace {

std::mutex g_mutex;
std::vector<RingPattern> g_patterns;  // guarded by g_mutex

DWORD read_dword(HKEY key, const char* name, DWORD fallback = 0) {
    DWORD value = 0, type = 0, size = sizeof value;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return fallback;
    return value;
}

std::string read_name(HKEY key, const char* name) {
    char text[kPatternNameMax + 1] = {};
    DWORD type = 0, size = sizeof text;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    text[std::min<DWORD>(size, kPatternNameMax)] = '\0';
    return text;
}

RingPattern read_pattern(HKEY key, int p) {
    char name[64];
    RingPattern pattern;
    std::snprintf(name, sizeof name, "Pattern%02dNumPulses", p);
    int pulses = static_cast<int>(std::min<DWORD>(read_dword(key, name), kMaxPulses));
    std::snprintf(name, sizeof name, "Pattern%02dAssociatedMedia", p);
    pattern.media = static_cast<int>(std::min<DWORD>(read_dword(key, name), kMaxMedia));
    std::snprintf(name, sizeof name, "Pattern%02dName", p);
    pattern.name = read_name(key, name);
    for (int i = 0; i < pulses; ++i) {
        RingPulse pulse;
        std::snprintf(name, sizeof name, "Pattern%02dPulse%02dOnDuration", p, i);
        pulse.on_ms = read_dword(key, name);
        std::snprintf(name, sizeof name, "Pattern%02dPulse%02dOffDuration", p, i);
        pulse.off_ms = read_dword(key, name);
        pattern.pulses.push_back(pulse);
    }
    return pattern;
}

}  // namespace

LONG load_ring_patterns() {
    set_ring_patterns({});
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kRingPatternsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return -2;
    int count = static_cast<int>(std::min<DWORD>(read_dword(key, "NumPatterns"), kMaxPatterns));
    std::vector<RingPattern> patterns;
    for (int p = 0; p < count; ++p) patterns.push_back(read_pattern(key, p));
    RegCloseKey(key);
    set_ring_patterns(std::move(patterns));
    return 0;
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
    if (number < 1 || number > static_cast<int>(g_patterns.size())) return std::nullopt;
    return g_patterns[number - 1];
}

void set_ring_patterns(std::vector<RingPattern> patterns) {
    std::lock_guard lock(g_mutex);
    g_patterns = std::move(patterns);
}

}  // namespace mv::kdxusb
