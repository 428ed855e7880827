/*
 * Holds the catalogue of tone classes and the two shared tables of tones loaded from the registry.
 * load_tone_set() fills whatever table it is given and takes no lock; load_tone_table() runs it on
 * a shared table with g_mutex held. On the way in, frequencies 1 and 2 become FFT bins and a lone
 * pulse with a pause is doubled. Callers get copies, so no reference to a shared table outlives
 * the lock, and clearing the matches leaves the loaded tones as they are.
 */
#include "usb/international_tones.h"

#include <algorithm>
#include <mutex>

#include "usb/registry_values.h"

namespace mv::kdxusb {

namespace {

constexpr ToneSubClass kDial[] = {{"Regular", 0},   {"PABX", 1},    {"Second I", 2},
                                  {"Second II", 3}, {"Special", 4}, {"Special Transsmition", 5}};
constexpr ToneSubClass kStutter[] = {{"Regular", 0}, {"Recall", 1}};
constexpr ToneSubClass kBusy[] = {
    {"Regular", 0}, {"PABX", 1}, {"Busy I", 2}, {"Busy II", 3}, {"Busy III", 4}};
constexpr ToneSubClass kReorder[] = {{"Regular", 0}, {"Reorder I", 1}, {"Reorder II", 2}};
constexpr ToneSubClass kRingback[] = {{"Regular", 0},      {"Ringback I", 1},  {"Ringback II", 2},
                                      {"Ringback III", 3}, {"Ringback IV", 4}, {"PABX", 5}};
constexpr ToneSubClass kCallWaiting[] = {
    {"Regular", 0}, {"Call Waiting I", 1}, {"Call Waiting II", 2}};
constexpr ToneSubClass kRegularOnly[] = {{"Regular", 0}};
constexpr ToneSubClass kConfirmation[] = {{"Regular", 0}, {"PABX", 1}};
// The values start at 1 and there is no Regular entry, so a value is not an index: Reorder has
// value 3 at index 2.
constexpr ToneSubClass kSit[] = {{"Operator Intercept or Vacant Circuit", 1},
                                 {"No Circuit Found", 2},
                                 {"Reorder", 3},
                                 {"SIT I", 4},
                                 {"SIT II", 5}};
constexpr ToneSubClass kWarning[] = {{"Regular", 0},
                                     {"Warning I", 1},
                                     {"Warning II", 2},
                                     {"Warning III", 3},
                                     {"Operator Intervening", 4},
                                     {"Operator Intervening PABX", 5},
                                     {"Operator Intervening  I", 6},
                                     {"Operator Intervening  II", 7},
                                     {"Intrusion", 8},
                                     {"Intercept", 9},
                                     {"Intercept PABX", 10},
                                     {"End Of Period", 11},
                                     {"PIP", 12}};
constexpr ToneSubClass kPay[] = {{"Regular", 0},
                                 {"Pay Phone Recognition I", 1},
                                 {"Pay Phone Recognition II", 2},
                                 {"Pay Phone Recognition III", 3},
                                 {"Pay Phone Recognition IV", 4}};
constexpr ToneSubClass kIndication[] = {{"Regular", 0},
                                        {"Posetive", 1},
                                        {"Negative", 2},
                                        {"Notify", 3},
                                        {"Record", 4},
                                        {"Test Number", 5},
                                        {"Preemption", 6},
                                        {"Preemption Signal", 7},
                                        {"Identification", 8},
                                        {"Executive Override", 9},
                                        {"Executive Override (PABX)", 10},
                                        {"Valid Tone", 11},
                                        {"Function ACK", 12},
                                        {"Refusal", 13},
                                        {"Acceptance", 14},
                                        {"Route I", 15},
                                        {"Route II", 16}};
// Value 0 means Congestion here, not Regular, so a sub class can only be read together with its
// class.
constexpr ToneSubClass kStatus[] = {{"Congestion", 0},
                                    {"Congestion I", 1},
                                    {"Congestion II", 2},
                                    {"Waiting", 3},
                                    {"Waiting (PABX)", 4},
                                    {"Offering", 5},
                                    {"Holding", 6},
                                    {"Connection", 7},
                                    {"Queue", 8},
                                    {"Conference", 9},
                                    {"Comfort", 10},
                                    {"Service Activated", 11},
                                    {"End of Thered Party Service", 12},
                                    {"Search (Proceeding)", 13},
                                    {"Line Lock Out", 14}};
constexpr ToneSubClass kCustom[] = {
    {"Costum 0", 0}, {"Costum 1", 1}, {"Costum 2", 2}, {"Costum 3", 3}, {"Costum 4", 4},
    {"Costum 5", 5}, {"Costum 6", 6}, {"Costum 7", 7}, {"Costum 8", 8}, {"Costum 9", 9}};

// The order is not by value (114 stands before 109), so tone_class() searches from the start. Each
// span points at one of the static arrays above; three classes share kRegularOnly.
const ToneClass kClasses[] = {
    {"Dial Tone", 104, kDial},
    {"Stutter Tone", 105, kStutter},
    {"Busy Tone", 107, kBusy},
    {"Reorder Tone", 114, kReorder},
    {"Ringback Tone", 109, kRingback},
    {"Call Waiting Tone", 119, kCallWaiting},
    {"FAX Answer Tone", 111, kRegularOnly},
    {"FAX Request Tone", 110, kRegularOnly},
    {"Confirmation Tone", 113, kConfirmation},
    {"Message Tone", 112, kRegularOnly},
    {"Special Information Tone (SIT)", 160, kSit},
    {"Warning Tone", 513, kWarning},
    {"Pay Tone", 514, kPay},
    {"Indication Tone", 515, kIndication},
    {"Status Tone", 516, kStatus},
    {"Costum Tone", 517, kCustom},
};

// Not recursive: a function that holds it must not call another one that locks it.
std::mutex g_mutex;
ToneTable g_local, g_destination;  // guarded by g_mutex

// The caller must hold g_mutex for as long as it uses the reference.
ToneTable& table_of(ToneTableKind kind) {
    return kind == ToneTableKind::Local ? g_local : g_destination;
}

// The rebuild keeps the five definition fields and lets matched_ms and matched fall back to 0 and
// false. Each value found then replaces its field. Frequencies are cut to 16 bits before the bin
// is taken: 440 Hz gives 440 * 512 / 8000 = 28, and 5000 Hz is limited to 4000, bin 256.
void read_pulse(HKEY key, int t, int p, TonePulse* pulse) {
    *pulse = TonePulse{pulse->bin1, pulse->bin2, pulse->frequency3, pulse->on_ms, pulse->off_ms};
    if (auto f = reg::read_dword(key, reg::name("Tone%02dPulse%02dFrequency1", t, p)))
        pulse->bin1 = frequency_bin(static_cast<WORD>(*f));
    if (auto f = reg::read_dword(key, reg::name("Tone%02dPulse%02dFrequency2", t, p)))
        pulse->bin2 = frequency_bin(static_cast<WORD>(*f));
    if (auto f = reg::read_dword(key, reg::name("Tone%02dPulse%02dFrequency3", t, p)))
        pulse->frequency3 = static_cast<WORD>(*f);
    // A stored 0 counts as missing: over an earlier 500 ms the pulse keeps 500, over a cleared
    // table it stays 0.
    auto on = reg::read_dword(key, reg::name("Tone%02dPulse%02dOnDuration", t, p));
    if (on && *on) pulse->on_ms = *on;
    auto off = reg::read_dword(key, reg::name("Tone%02dPulse%02dOffDuration", t, p));
    if (off && *off) pulse->off_ms = *off;
}

}  // namespace

std::span<const ToneClass> tone_classes() {
    return kClasses;
}

const ToneClass* tone_class(WORD value) {
    for (const ToneClass& c : kClasses)
        if (c.value == value) return &c;
    return nullptr;
}

// Covers all 64 tones and their 16 pulses, not only those in use, so state beyond the current
// counts goes too.
void ToneTable::clear_matches() {
    for (Tone& t : tones) {
        t.current_pulse = 0;
        t.matches = 0;
        for (TonePulse& p : t.pulses) {
            p.matched_ms = 0;
            p.matched = false;
        }
    }
}

LONG load_tone_set(ToneTable* table, const std::string& code) {
    // The code becomes the last part of the key path, so it is checked before being joined. Both
    // failures return before the table is touched.
    if (!reg::is_single_key_name(code)) return -3;
    reg::Key key(reg::open(std::string(kInternationalTonesKey) + "\\" + code));
    if (!key) return -3;
    // The limit is applied while the value is unsigned, before the cast: 0xFFFFFFFF gives 64, not
    // -1. A missing count gives 0 tones and the load still succeeds.
    const int n = static_cast<int>(
        std::min<DWORD>(reg::read_dword(key.get(), "NumTones").value_or(0), kMaxTones));
    if (code.size() <= kCountryCodeMax) table->country = code;
    table->tone_count = n;
    // Tones past the new count are not cleared; tone_count alone marks which ones belong to the
    // country.
    for (int t = 0; t < n; ++t) {
        Tone& tone = table->tones[static_cast<std::size_t>(t)];
        tone.current_pulse = 0;
        tone.matches = 0;
        if (auto name = reg::read_text(key.get(), reg::name("ToneName%02d", t), kToneNameMax))
            tone.name = *name;
        if (auto v = reg::read_dword(key.get(), reg::name("ToneClass%02d", t)))
            tone.tone_class = static_cast<WORD>(*v);
        if (auto v = reg::read_dword(key.get(), reg::name("ToneSubClass%02d", t)))
            tone.sub_class = static_cast<BYTE>(*v);
        // The low byte is taken first, then limited to the array's size: 20 gives 16, 256 gives 0.
        if (auto v = reg::read_dword(key.get(), reg::name("ToneNumPulses%02d", t)))
            tone.pulse_count = std::min<int>(static_cast<BYTE>(*v), kMaxTonePulses);
        for (int p = 0; p < tone.pulse_count; ++p)
            read_pulse(key.get(), t, p, &tone.pulses[static_cast<std::size_t>(p)]);
        // A lone pulse with a pause is stored twice: 500 ms on and 500 ms off becomes two equal
        // pulses, while one without a pause stays single. This must follow the pulse loop, which
        // settles off_ms.
        if (tone.pulse_count == 1 && tone.pulses[0].off_ms != 0) {
            tone.pulses[1] = tone.pulses[0];
            tone.pulse_count = 2;
        }
    }
    return 0;
}

// The copy is complete before the lock is released, so the caller can use it without locking;
// later loads do not show in it.
ToneTable tone_table(ToneTableKind kind) {
    std::lock_guard lock(g_mutex);
    return table_of(kind);
}

void clear_tone_table(ToneTableKind kind) {
    std::lock_guard lock(g_mutex);
    table_of(kind).clear();
}

// The lock is held over all the registry reads, so tone_table() waits for the load and cannot copy
// a half-filled table.
LONG load_tone_table(ToneTableKind kind, const std::string& code) {
    std::lock_guard lock(g_mutex);
    return load_tone_set(&table_of(kind), code);
}

std::string tone_table_country(ToneTableKind kind) {
    std::lock_guard lock(g_mutex);
    return table_of(kind).country;
}

// One lock spans both tables, so no load or copy can come between the two clearings.
void clear_international_tone_matches() {
    std::lock_guard lock(g_mutex);
    g_local.clear_matches();
    g_destination.clear_matches();
}

}  // namespace mv::kdxusb
