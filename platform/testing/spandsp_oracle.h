// Test support: Debian's spandsp as the independent oracle of the tests that
// make or hear telephone signals: signals it makes (tones with cadences,
// modem connect tones) and what its receivers make of samples (Bellcore
// caller-ID messages, DTMF digits, the power at a frequency). Samples are
// 16-bit at 8000 per second. Test-only: nothing delivered links it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mv::testing {

// One or two frequencies (f2 0: none) at `level` dBm0, `on_ms` on and
// `off_ms` off (0: continuous), for `total_ms`.
std::vector<std::int16_t> spandsp_tones(int f1, int f2, int level, int on_ms, int off_ms,
                                        int total_ms);
std::vector<std::int16_t> silence(int ms);
// The fax calling tone (CNG) or the answer tone (ANS), as spandsp sends them.
enum class ConnectTone { FaxCalling, Answer };
std::vector<std::int16_t> spandsp_connect_tone(ConnectTone tone, int ms);

// The messages (type to last parameter byte) of Bellcore caller ID.
std::vector<std::vector<std::uint8_t>> spandsp_caller_id(std::vector<std::int16_t> samples);
std::string spandsp_dtmf(std::vector<std::int16_t> samples);
// The G.711 mu-law byte of a sample.
std::uint8_t spandsp_mu_law(int sample);
// Goertzel power at `hz` over `n` samples from `from`.
float spandsp_power(const std::vector<std::int16_t>& s, std::size_t from, std::size_t n, float hz);

}  // namespace mv::testing
