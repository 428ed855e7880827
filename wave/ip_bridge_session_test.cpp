// The IP-telephony bridge across processes on the simulated serial adapter:
// a phone client records (and plays) on the wave device in one process, the
// IP application's stand-in uses the bridge device in another, and the
// hidden application's stand-in holds the device in a third.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>

#include "hidden/testing/ip_bridge_client.h"
#include "platform/testing/test_root.h"
#include "tools/mvctl/wav_pcm.h"
#include "wave/testing/wave_session.h"

#include <spandsp.h>
#undef TRUE
#undef FALSE

using namespace mv::wave::testing;

namespace {

constexpr std::size_t kPhoneBuffer = 800;  // samples in mvctl's 100 ms buffers
constexpr std::size_t kIpBuffer = 320;     // samples in the stand-in's IP-out buffers
constexpr double kPi = 3.14159265358979323846;

// The stand-in's window, once the program has made it.
HWND stand_in_window(const Program& p) {
    HWND w = 0;
    mv::testing::wait_until(
        [&] {
            w = FindWindow("VuDovHiddenWindow", nullptr);
            DWORD pid = 0;
            if (w) GetWindowThreadProcessId(w, &pid);
            return w != 0 && pid == static_cast<DWORD>(p.pid());
        },
        kGuardMs);
    return w;
}

// Asks the stand-in for a bridge open until the phone side is ready for it.
std::string open_when_ready(Program& ip, HWND w, UINT message, WPARAM bits, const char* prefix) {
    std::string line;
    mv::testing::wait_until(
        [&] {
            PostMessage(w, message, bits, 0);
            line = ip.until(prefix);
            return line != std::string(prefix) + std::to_string(MMSYSERR_NOTENABLED);
        },
        kGuardMs);
    return line;
}

std::uint8_t code_of(std::int16_t value) {
    for (int c = 0; c < 256; ++c)
        if (ulaw_to_linear(static_cast<std::uint8_t>(c)) == value)
            return static_cast<std::uint8_t>(c);
    return 0;
}

// The two codes of silence are one.
std::uint8_t canonical(std::uint8_t code) {
    return code == 0x7F ? 0xFF : code;
}

std::vector<std::uint8_t> recorded_codes(const std::string& file) {
    mv::tools::WavData wav;
    std::string error;
    EXPECT_TRUE(mv::tools::read_wav(host_of(file), &wav, &error)) << error;
    std::vector<std::uint8_t> codes;
    for (std::size_t i = 0; i + 1 < wav.data.size(); i += 2)
        codes.push_back(
            canonical(code_of(static_cast<std::int16_t>(wav.data[i] | (wav.data[i + 1] << 8)))));
    return codes;
}

// The counter pattern goes on through `n` bytes from `at`.
bool counter_runs(const std::vector<std::uint8_t>& codes, std::size_t at, std::size_t n) {
    for (std::size_t k = at + 1; k < at + n; ++k)
        if (canonical(static_cast<std::uint8_t>(codes[k - 1] + 1)) != codes[k] &&
            !(codes[k - 1] == 0xFF && (codes[k] == 0x80 || codes[k] == 0x00)))
            return false;
    return true;
}

TEST(BridgeSession, IpOutIsHeardByThePhoneRecorderOnlyAfterTheRestart) {
    WaveSession s;
    ASSERT_EQ(s.start_hub(), 0);
    ASSERT_TRUE(s.ok({"serialsim", "say", "counter"}));
    const std::string recorded = drive_file("phone.wav");
    Program recorder({"mvctl", "wave", "record", recorded, "5"});
    Program ip({"ip_app_standin"});
    const HWND w = stand_in_window(ip);
    ASSERT_NE(w, 0u);
    ASSERT_EQ(open_when_ready(ip, w, ipapp::kIpOutOpen, 16, "ipout open "), "ipout open 0");
    // Paused: the IP-out buffers wait, none is played into the recording.
    PostMessage(w, ipapp::kIpOutRestart, 0, 0);
    EXPECT_EQ(ip.until("ipout restart "), "ipout restart 0 done=0");
    EXPECT_EQ(run_to_end(recorder), 0);
    PostMessage(w, ipapp::kIpOutClose, 0, 0);
    const std::string closed = ip.until("ipout close ");
    unsigned written = 0, done = 0;
    ASSERT_EQ(std::sscanf(closed.c_str(), "ipout close 0 written=%u done=%u", &written, &done), 2)
        << closed;
    EXPECT_EQ(written, done) << "every buffer came back";

    // What the stand-in writes: 1 kHz, the same in every buffer, negated on
    // its way to the line.
    std::vector<std::uint8_t> ip_codes(kIpBuffer);
    for (std::size_t k = 0; k < kIpBuffer; ++k)
        ip_codes[k] = canonical(linear_to_ulaw(
            static_cast<std::int16_t>(-std::lround(8000 * std::sin(2 * kPi * 1000 * k / 8000)))));
    const auto codes = recorded_codes(recorded);
    ASSERT_EQ(codes.size(), 8000u * 5);
    std::size_t carrying = 0;
    for (std::size_t at = 0; at + kPhoneBuffer <= codes.size(); at += kPhoneBuffer) {
        const bool ip_front = std::equal(ip_codes.begin(), ip_codes.end(), codes.begin() + at);
        if (ip_front) {
            ++carrying;
            EXPECT_TRUE(counter_runs(codes, at + kIpBuffer, kPhoneBuffer - kIpBuffer))
                << "the rest of buffer " << at / kPhoneBuffer << " is the line";
        } else {
            EXPECT_TRUE(counter_runs(codes, at, kPhoneBuffer))
                << "buffer " << at / kPhoneBuffer << " is the line or begins with IP-out";
        }
    }
    EXPECT_GT(carrying, 5u);
    EXPECT_LE(carrying, done);
}

// 8-bit PCM of a mu-law code, as the bridge mixes it: silence 128 and the
// magnitude's high byte either side.
int pcm8_of(std::uint8_t code) {
    const int linear = ulaw_to_linear(code);
    return linear < 0 ? 128 - ((-linear) >> 8) : 128 + (linear >> 8);
}

int clamp_mix(int a, int b) {
    return std::clamp(a + b - 128, 0, 255);
}

TEST(BridgeSession, IpInRecordsTheMixOfTheLineAndWhatThePhoneClientPlays) {
    WaveSession s;
    ASSERT_EQ(s.start_hub(), 0);
    ASSERT_TRUE(s.ok({"serialsim", "say", "counter"}));
    // 500 Hz: 50 whole periods in each of the player's 100 ms buffers.
    std::vector<std::uint8_t> tone;
    std::vector<std::uint8_t> tone_codes(kPhoneBuffer);
    for (std::size_t k = 0; k < 8000 * 6; ++k) {
        const auto v =
            static_cast<std::int16_t>(std::lround(9000 * std::sin(2 * kPi * 500 * k / 8000)));
        tone.push_back(static_cast<std::uint8_t>(v & 0xFF));
        tone.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        if (k < kPhoneBuffer) tone_codes[k] = linear_to_ulaw(static_cast<std::int16_t>(-v));
    }
    mv::tools::WavData wav{pcm(8000, 1, 16), tone};
    std::string error;
    const std::string played = drive_file("tone.wav");
    ASSERT_TRUE(mv::tools::write_wav(host_of(played), wav, &error)) << error;
    Program recorder({"mvctl", "wave", "record", drive_file("phone.wav"), "6"});
    Program player({"mvctl", "wave", "play", played});
    const std::string ip_file = drive_file("ipin.wav");
    Program ip({"ip_app_standin", "--ip-record", ip_file});
    const HWND w = stand_in_window(ip);
    ASSERT_NE(w, 0u);
    ASSERT_EQ(open_when_ready(ip, w, ipapp::kIpInOpen, 0, "ipin open "), "ipin open 0");
    // About two seconds of the call.
    ASSERT_TRUE(mv::testing::wait_until([&] { return s.heard_count() >= 8000u * 3; }, kGuardMs));
    PostMessage(w, ipapp::kIpInClose, 0, 0);
    const std::string closed = ip.until("ipin close ");
    EXPECT_EQ(closed.rfind("ipin close 0 bytes=", 0), 0u) << closed;
    EXPECT_EQ(run_to_end(player), 0);
    EXPECT_EQ(run_to_end(recorder), 0);

    mv::tools::WavData got;
    ASSERT_TRUE(mv::tools::read_wav(host_of(ip_file), &got, &error)) << error;
    ASSERT_GE(got.data.size(), 8 * kPhoneBuffer);
    // Each IP-in buffer holds one line read of the counter, mixed with the
    // front of the buffer the phone client wrote last or with silence.
    std::size_t mixed = 0, whole = 0;
    for (std::size_t at = 0; at + kPhoneBuffer <= got.data.size(); at += kPhoneBuffer) {
        bool matched = false;
        for (int first = 0; first < 256 && !matched; ++first) {
            for (bool with_tone : {false, true}) {
                bool all = true;
                for (std::size_t i = 0; i < kPhoneBuffer && all; ++i) {
                    const int line = pcm8_of(static_cast<std::uint8_t>(first + i));
                    const int other = with_tone ? pcm8_of(tone_codes[i]) : 128;
                    all = got.data[at + i] == clamp_mix(line, other);
                }
                if (all) {
                    matched = true;
                    mixed += with_tone;
                    break;
                }
            }
        }
        ++whole;
        EXPECT_TRUE(matched) << "IP-in buffer " << at / kPhoneBuffer;
    }
    EXPECT_GT(mixed, 0u) << "of " << whole;
}

TEST(BridgeSession, AStandInKilledWhileStreamingLeavesThePhoneAudioAndTheBridgeToTheNext) {
    WaveSession s;
    ASSERT_EQ(s.start_hub(), 0);
    ASSERT_TRUE(s.ok({"serialsim", "say", "counter"}));
    Program recorder({"mvctl", "wave", "record", drive_file("phone.wav"), "4"});
    {
        Program first({"ip_app_standin"});
        const HWND w = stand_in_window(first);
        ASSERT_NE(w, 0u);
        ASSERT_EQ(open_when_ready(first, w, ipapp::kIpOutOpen, 8, "ipout open "), "ipout open 0");
        PostMessage(w, ipapp::kIpOutRestart, 0, 0);
        ASSERT_EQ(first.until("ipout restart 0").rfind("ipout restart 0", 0), 0u);
        first.kill_now();
        first.wait(10000);
    }
    Program next({"ip_app_standin"});
    const HWND w = stand_in_window(next);
    ASSERT_NE(w, 0u);
    PostMessage(w, ipapp::kIpOutOpen, 16, 0);
    EXPECT_EQ(next.until("ipout open "), "ipout open 0");
    PostMessage(w, ipapp::kIpOutClose, 0, 0);
    EXPECT_EQ(next.until("ipout close ").rfind("ipout close 0", 0), 0u);
    EXPECT_EQ(run_to_end(recorder), 0) << "the phone client's audio went on";
}

}  // namespace
