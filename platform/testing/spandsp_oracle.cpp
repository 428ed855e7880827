/*
 * Wraps spandsp's generators and receivers in calls that take and return plain vectors. Each call
 * that needs a spandsp state creates it, passes the whole signal through in one go and frees it,
 * so nothing carries over between calls. Lengths in milliseconds become samples at 8 per
 * millisecond.
 */
#include "platform/testing/spandsp_oracle.h"

#include <algorithm>

extern "C" {
#include <spandsp.h>
}

namespace mv::testing {

std::vector<std::int16_t> spandsp_tones(int f1, int f2, int level, int on_ms, int off_ms,
                                        int total_ms) {
    // Without a second frequency its level is passed as 0 as well. The closing 1 makes the cadence
    // repeat until the buffer is full.
    tone_gen_descriptor_t* d =
        tone_gen_descriptor_init(nullptr, f1, level, f2, f2 ? level : 0, on_ms, off_ms, 0, 0, 1);
    tone_gen_state_t* g = tone_gen_init(nullptr, d);
    // At 8 samples per millisecond, 1000 ms make 8000 samples. The vector starts as zeros, so a
    // stretch the generator leaves unwritten is silence.
    std::vector<std::int16_t> s(static_cast<std::size_t>(total_ms) * 8);
    tone_gen(g, s.data(), static_cast<int>(s.size()));
    tone_gen_free(g);
    tone_gen_descriptor_free(d);
    return s;
}

std::vector<std::int16_t> silence(int ms) {
    return std::vector<std::int16_t>(static_cast<std::size_t>(ms) * 8, 0);
}

std::vector<std::int16_t> spandsp_connect_tone(ConnectTone tone, int ms) {
    modem_connect_tones_tx_state_t* tx = modem_connect_tones_tx_init(
        nullptr,
        tone == ConnectTone::FaxCalling ? MODEM_CONNECT_TONES_FAX_CNG : MODEM_CONNECT_TONES_ANS);
    std::vector<std::int16_t> s(static_cast<std::size_t>(ms) * 8);
    modem_connect_tones_tx(tx, s.data(), static_cast<int>(s.size()));
    modem_connect_tones_tx_free(tx);
    return s;
}

std::vector<std::vector<std::uint8_t>> spandsp_caller_id(std::vector<std::int16_t> samples) {
    std::vector<std::vector<std::uint8_t>> got;
    // The receiver calls back from within adsi_rx with &got as its user pointer, so `got` is
    // filled by the time that call returns. Empty messages are dropped.
    adsi_rx_state_t* rx = adsi_rx_init(
        nullptr, ADSI_STANDARD_CLASS,
        [](void* user, const std::uint8_t* msg, int len) {
            if (len > 0)
                static_cast<std::vector<std::vector<std::uint8_t>>*>(user)->emplace_back(msg,
                                                                                         msg + len);
        },
        &got);
    // Half a second of silence (4000 samples) follows the signal, which gives the receiver time to
    // finish a message that runs to the last sample.
    samples.resize(samples.size() + 4000, 0);
    adsi_rx(rx, samples.data(), static_cast<int>(samples.size()));
    adsi_rx_free(rx);
    return got;
}

std::string spandsp_dtmf(std::vector<std::int16_t> samples) {
    // 800 samples are 100 ms of silence, so a digit that lasts to the end of the input still has
    // an end to be heard.
    samples.resize(samples.size() + 800, 0);
    // With no callback given, the receiver keeps the digits for dtmf_rx_get to fetch.
    dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, nullptr, nullptr);
    dtmf_rx(rx, samples.data(), static_cast<int>(samples.size()));
    char digits[128] = {};
    // One byte is held back, so the zeroed buffer stays terminated even with 127 digits.
    dtmf_rx_get(rx, digits, sizeof digits - 1);
    dtmf_rx_free(rx);
    return digits;
}

std::uint8_t spandsp_mu_law(int sample) {
    return linear_to_ulaw(sample);
}

float spandsp_power(const std::vector<std::int16_t>& s, std::size_t from, std::size_t n, float hz) {
    // This check comes first because the subtraction below is unsigned and would wrap for a start
    // beyond the end.
    if (from >= s.size()) return 0;
    // With 800 samples, from 700 and n 200, n becomes 100. The descriptor is made for this
    // shortened count, so the block is complete when the result is taken.
    n = std::min(n, s.size() - from);
    goertzel_descriptor_t d;
    make_goertzel_descriptor(&d, hz, static_cast<int>(n));
    goertzel_state_t* g = goertzel_init(nullptr, &d);
    goertzel_update(g, s.data() + from, static_cast<int>(n));
    const float p = goertzel_result(g);
    goertzel_free(g);
    return p;
}

}  // namespace mv::testing
