// The call-progress tones of the countries: their classes and sub classes,
// the registry format of a country's tones, and the two run-time tables of
// the library (the local country's and a destination country's).
//
// HKLM "SOFTWARE\Kadrix\KdxUSBdll\InternationalTones\<code>", the code being
// the name of the country's subkey of TAPI's Country List; tone and pulse
// numbers with two digits:
//   "Name" (REG_SZ, written by the editor), "NumTones" (at most 64 read),
//   "ToneName%02d" (REG_SZ, 63 characters), "ToneClass%02d" (low 16 bits),
//   "ToneSubClass%02d" (low 8 bits), "ToneNumPulses%02d" (low 8 bits, at
//   most 16 read), "Tone%02dPulse%02dFrequency1".."3" (Hz, low 16 bits),
//   "Tone%02dPulse%02dOnDuration", "...OffDuration" (ms).
//
// In a run-time table frequencies 1 and 2 are FFT bin numbers (the integer
// part of min(f, 4000) * 512 / 8000); frequency 3 stays in Hz. The tables'
// match state is cleared by every load and every start of call-progress
// detection. The tables are guarded by one lock.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace mv::kdxusb {

inline constexpr char kInternationalTonesKey[] = "SOFTWARE\\Kadrix\\KdxUSBdll\\InternationalTones";
inline constexpr std::size_t kMaxTones = 64;
inline constexpr std::size_t kMaxTonePulses = 16;
inline constexpr std::size_t kToneNameMax = 63;
inline constexpr std::size_t kCountryCodeMax = 7;
inline constexpr DWORD kMaxToneHz = 4000;

struct ToneSubClass {
    const char* name;
    BYTE value;
};

struct ToneClass {
    const char* name;
    WORD value;  // the code of the event that stands for the tone
    std::span<const ToneSubClass> sub_classes;
};

// The sixteen classes in the editor's order.
std::span<const ToneClass> tone_classes();
// The class of a value, or null.
const ToneClass* tone_class(WORD value);

// The FFT bin of a frequency in Hz.
inline WORD frequency_bin(DWORD hz) {
    return static_cast<WORD>((hz > kMaxToneHz ? kMaxToneHz : hz) * 512 / 8000);
}

struct TonePulse {
    WORD bin1 = 0, bin2 = 0;  // frequencies 1 and 2 as bins
    WORD frequency3 = 0;      // Hz
    DWORD on_ms = 0, off_ms = 0;
    // Match state.
    DWORD matched_ms = 0;
    bool matched = false;
};

struct Tone {
    std::string name;
    WORD tone_class = 0;
    BYTE sub_class = 0;
    int pulse_count = 0;
    std::array<TonePulse, kMaxTonePulses> pulses{};
    // Match state.
    int current_pulse = 0;
    int matches = 0;
};

struct ToneTable {
    std::string country;  // at most 7 characters
    int tone_count = 0;
    std::array<Tone, kMaxTones> tones{};

    void clear() { *this = ToneTable{}; }
    void clear_matches();
};

// Loads a country's tones into `table`: 0, or -3 when its key cannot be
// opened (the table is left as it was). Values that cannot be read leave
// the table's values; durations of 0 too.
LONG load_tone_set(ToneTable* table, const std::string& code);

// The library's two tables.
enum class ToneTableKind { Local, Destination };
// A copy of a table, and changes of one under the tables' lock.
ToneTable tone_table(ToneTableKind kind);
void clear_tone_table(ToneTableKind kind);
// Loads a country into a table (under the lock): load_tone_set's result.
LONG load_tone_table(ToneTableKind kind, const std::string& code);
// The country code of a table, at most 7 characters.
std::string tone_table_country(ToneTableKind kind);

// The match state of both tables, cleared at every detection start.
void clear_international_tone_matches();

}  // namespace mv::kdxusb
