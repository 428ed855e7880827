// PvHide32's own audio on the serial model, end to end: the session's kernel
// host with LmNtDrv and the simulated adapter on COM2, PvWave32 as the wave
// and mixer driver, PvHide32 holding the device through the mixer's command
// channel, and this process as its client (command blocks, the PSTN event
// record) and as a program of the wave device. What the adapter heard is the
// PC's audio as it left the UART.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "common/command_block.h"
#include "common/command_results.h"
#include "common/event_client.h"
#include "common/hidden_channel.h"
#include "common/system_commands.h"
#include "common/system_events.h"
#include "common/wm_user2_codes.h"
#include "hidden/services/tone_synthesis.h"
#include "hidden/settings/settings.h"
#include "hidden/testing/debug_log_text.h"
#include "hidden/testing/wav_test_files.h"
#include "platform/core/handle_table.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/loader/install_layout.h"
#include "platform/testing/spandsp_oracle.h"
#include "sim/audio/wav_file.h"
#include "wave/testing/wave_session.h"

#include <spandsp.h>
#undef TRUE
#undef FALSE

using namespace mv::wave::testing;
using namespace mv::hidden::testing;

namespace {

namespace cc = mv::client_command;
namespace se = mv::system_event;

// Within G.711 mu-law's quantisation of the value.
bool within_mulaw(int heard, int expected) {
    return std::abs(heard - expected) <= std::abs(expected) / 16 + 16;
}

std::vector<std::int16_t> decoded(const std::vector<std::uint8_t>& mulaw) {
    std::vector<std::int16_t> out;
    for (std::uint8_t b : mulaw) out.push_back(ulaw_to_linear(b));
    return out;
}

// The first sound in samples, or their end.
std::size_t first_sound(const std::vector<std::int16_t>& s, std::size_t from = 0) {
    while (from < s.size() && s[from] == 0) ++from;
    return from;
}

// A sweep from 200 Hz up: no stretch of it is like another.
std::vector<std::int16_t> chirp(std::size_t n) {
    std::vector<std::int16_t> samples(n);
    for (std::size_t i = 0; i < n; ++i)
        samples[i] = static_cast<std::int16_t>(
            6000 * std::cos(2 * M_PI * (200.0 + static_cast<double>(i) / 50) * i / 8000));
    return samples;
}

// A file of the drive holding the samples as 16-bit mono 8000 Hz PCM.
std::string write_chirp_file(const std::string& name, const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> data(samples.size() * 2);
    std::memcpy(data.data(), samples.data(), data.size());
    const std::string file = drive_file(name);
    const std::vector<std::uint8_t> bytes = wav_file(data);
    std::ofstream(host_of(file), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return file;
}

class SerialAudio : public ::testing::Test {
  protected:
    ~SerialAudio() override {
        reading_ = false;
        if (reader_.joinable()) reader_.join();
        pstn_.detach();
        if (hidden_) {
            if (window_) PostMessage(window_, WM_CLOSE, 0, 0);
            if (hidden_->wait(10000) == -1) hidden_->kill_now();
        }
    }

    // Starts PvHide32 on the serial model, as a client opens the device.
    void start_hidden() {
        ASSERT_TRUE(mv::platform::install_system_files(mv::testing::program_dir()));
        mv::hidden::write_setting(mv::hidden::Setting::ComPort, 2);
        mv::hidden::write_setting(mv::hidden::Setting::HandleUsb, 0);
        mv::hidden::write_setting(mv::hidden::Setting::AutoStartTimeout, 0);
        hidden_ = std::make_unique<Program>(std::vector<std::string>{"PvHide32"});
        ASSERT_TRUE(mv::testing::wait_until(
            [&] { return (window_ = FindWindow(mv::hidden_channel::kWindowClass, nullptr)) != 0; },
            kGuardMs));
        // The hidden application names its window to the wave driver when
        // its tray icon is added; the request stands in for that here.
        SendMessage(window_, mv::wm_user2::kMessage, 4097, 0);
        ASSERT_EQ(pstn_.attach(), 0u);
        reading_ = true;
        reader_ = std::thread([this] {
            char data[mv::kEventDataSize];
            while (reading_) {
                pstn_.wait(20);
                const mv::ClientEvent e = pstn_.read(data, sizeof data);
                if (e.kind != mv::record_kind::kEvent) continue;
                std::lock_guard lock(mutex_);
                events_.push_back({e.code, e.parameter});
            }
        });
        ASSERT_EQ(request(mv::request_class::kOpenPlug),
                  static_cast<LRESULT>(mv::cmd_result::kOpened));
        // The open debounce ends with the hook and headset queries (8, 24);
        // once the device has answered them it raises nothing of its own, so
        // no event exchange takes bytes of the audio that follows.
        ASSERT_TRUE(mv::testing::wait_until(
            [&] {
                const std::string state = s_.host({"serialsim", "state"}).text;
                return ("\n" + s_.commands()).find("\n24\n") != std::string::npos &&
                       state.find("state=streaming") != std::string::npos &&
                       state.find("events_waiting=0") != std::string::npos;
            },
            kGuardMs))
            << s_.commands();
    }

    LRESULT request(DWORD cls, DWORD command = 0, DWORD parameter = 0, bool ip = false,
                    const std::string& text = {}) {
        const mv::CommandBlock b = mv::make_text_block(cls, command, parameter, text);
        COPYDATASTRUCT cds{
            ip ? mv::hidden_channel::kKindIpRequest : mv::hidden_channel::kKindPstnRequest,
            sizeof b, const_cast<mv::CommandBlock*>(&b)};
        return SendMessage(window_, WM_COPYDATA, window_, reinterpret_cast<LPARAM>(&cds));
    }
    LRESULT command(DWORD cmd, DWORD parameter = 0, const std::string& text = {}, bool ip = false) {
        return request(mv::request_class::kCommand, cmd, parameter, ip, text);
    }

    std::size_t count(DWORD code, DWORD parameter) {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(
            std::count(events_.begin(), events_.end(), std::make_pair(code, parameter)));
    }
    bool wait_events(DWORD code, DWORD parameter, std::size_t n = 1) {
        return mv::testing::wait_until([&] { return count(code, parameter) >= n; }, 60000);
    }
    std::vector<std::pair<DWORD, DWORD>> events_of(DWORD code) {
        std::lock_guard lock(mutex_);
        std::vector<std::pair<DWORD, DWORD>> out;
        for (const auto& e : events_)
            if (e.first == code) out.push_back(e);
        return out;
    }
    bool logged(const std::string& line) {
        return debug_log_text().find(line) != std::string::npos;
    }
    // The handset lifted, and PvHide32 told so (after its open debounce).
    void lift_handset() {
        ASSERT_TRUE(s_.ok({"serialsim", "offhook"}));
        ASSERT_TRUE(mv::testing::wait_until([&] { return !events_of(99).empty(); }, kGuardMs))
            << "no off-hook event";
    }
    // What the telephone set and the line heard since the last time.
    std::vector<std::int16_t> heard_by_either_side() {
        std::vector<std::int16_t> best;
        for (const char* side : {"set", "line"}) {
            const std::string file = drive_file(std::string("heard-") + side + ".wav");
            EXPECT_TRUE(s_.ok({"serialsim", "audio", "heard", side, file}));
            mv::sim::audio::WavRead wav = mv::sim::audio::read_wav_file(host_of(file));
            EXPECT_TRUE(wav.ok) << wav.error;
            if (wav.samples.size() > best.size()) best = std::move(wav.samples);
        }
        return best;
    }

    WaveSession s_;
    std::unique_ptr<Program> hidden_;
    HWND window_ = 0;
    mv::EventClient pstn_{mv::EventChannel::Pstn};
    std::thread reader_;
    std::atomic<bool> reading_{false};
    std::mutex mutex_;
    std::vector<std::pair<DWORD, DWORD>> events_;
};

// Without hardware tones the dial tone is synthesised: the set hears the
// formula's samples, negated (16-bit audio goes to the device so), over and
// over until the tone is stopped.
TEST_F(SerialAudio, TheDialToneHeardAtTheSetIsTheFormulaNegatedAndLoopsUntilStopped) {
    start_hidden();
    lift_handset();
    s_.clear_heard();
    command(cc::kPlayTone, 0);
    const std::size_t loops = 3;
    const std::vector<std::int16_t> heard = decoded(s_.heard(loops * 4000 + 4000));
    const std::size_t start = first_sound(heard);
    ASSERT_GT(start, 0u);
    const std::size_t from = start - 1;  // sample 0 of the tone is 0
    ASSERT_GE(heard.size(), from + loops * 4000);
    std::size_t wrong = 0;
    for (std::size_t j = 0; j < loops * 4000; ++j) {
        const int expected =
            -mv::hidden::dual_tone_sample(350, 440, static_cast<unsigned>(j % 4000));
        if (!within_mulaw(heard[from + j], expected) && wrong++ < 5)
            ADD_FAILURE() << "sample " << j << " heard " << heard[from + j] << " for " << expected;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(count(se::kPlaybackFinished, 8000), 0u) << "the tone ended by itself";
    command(cc::kStopPlaying);
    ASSERT_TRUE(mv::testing::wait_until([&] { return !events_of(se::kPlaybackFinished).empty(); },
                                        kGuardMs))
        << "the stop ends the tone's stream";
    EXPECT_TRUE(logged(" **** My Play TONE (with WAVE) (;T0)"));
}

// When another program has opened a second stream of the wave-out while a
// tone plays (the one program the driver lets do so), stopping the tone asks
// the wave driver to end the tone's loop (4229) rather than resetting the
// stream at once; the tone's stream then ends and is told (4145), and the
// other program's stream stays open and plays after the tone.
TEST_F(SerialAudio, AToneStoppedBesideAnotherProgramsStreamIsEndedThroughTheDriver) {
    start_hidden();
    lift_handset();
    s_.clear_heard();
    command(cc::kPlayTone, 0);
    std::vector<std::int16_t> heard = decoded(s_.heard(3 * 4000));
    // Opened once the tone plays (a tone does not start beside another
    // stream).
    const HANDLE opened = CreateEvent(nullptr, TRUE, FALSE, "WaveClientOpened");
    const HANDLE go = CreateEvent(nullptr, TRUE, FALSE, "WaveClientGo");
    const HANDLE other =
        mv::wave::testing::start_client(mv::wave::testing::client_named("rallico.exe"), "hold");
    ASSERT_NE(other, 0u);
    ASSERT_EQ(WaitForSingleObject(opened, kGuardMs), WAIT_OBJECT_0) << "the second stream opened";

    command(cc::kStopPlaying);
    EXPECT_TRUE(mv::testing::wait_until([&] { return !events_of(se::kPlaybackFinished).empty(); },
                                        kGuardMs))
        << "the tone's stream ends";
    EXPECT_TRUE(logged(" Sent PV_CMD_STOP_TONE...")) << debug_log_text();
    SetEvent(go);
    EXPECT_EQ(mv::wave::testing::client_exit(other), 0u) << "the other stream played";
    CloseHandle(opened);
    CloseHandle(go);

    // The tone, then the other program's 2000 samples of 3000 sin(0.05 i)
    // after it.
    const std::vector<std::int16_t> rest = decoded(s_.heard(2000));
    heard.insert(heard.end(), rest.begin(), rest.end());
    const std::size_t start = first_sound(heard);
    ASSERT_GT(start, 0u);
    std::size_t tone = 0;
    while (start - 1 + tone < heard.size() &&
           within_mulaw(heard[start - 1 + tone], -mv::hidden::dual_tone_sample(
                                                     350, 440, static_cast<unsigned>(tone % 4000))))
        ++tone;
    EXPECT_GE(tone, 2u * 4000) << "the tone as it played before the stop";
    auto other_from = [&](std::size_t at) {
        for (std::size_t j = 1; j < 1000; ++j)
            if (!within_mulaw(heard[at - 1 + j], -static_cast<int>(3000 * std::sin(j * 0.05))))
                return false;
        return true;
    };
    std::size_t at = start + tone;
    while (at + 1000 <= heard.size() && !other_from(at)) ++at;
    EXPECT_LE(at + 1000, heard.size()) << "the other program's samples were not heard";
}

// The ringback plays once (2 s) and again when timer 5 has counted its 6 s:
// the set hears two bursts of it with a silence between.
TEST_F(SerialAudio, TheRingbackToneRepeatsAfterASilence) {
    start_hidden();
    lift_handset();
    heard_by_either_side();
    command(cc::kPlayTone, 2);
    ASSERT_TRUE(wait_events(se::kPlaybackFinished, 32000, 2)) << "two plays of the tone";
    command(cc::kStopPlaying);
    const std::vector<std::int16_t> heard = heard_by_either_side();
    // Bursts: sound with at most 100 ms of silence inside.
    std::vector<std::pair<std::size_t, std::size_t>> bursts;  // start, end
    for (std::size_t i = first_sound(heard); i < heard.size();) {
        std::size_t end = i, quiet = 0;
        for (std::size_t k = i; k < heard.size() && quiet < 800; ++k) {
            if (heard[k] != 0) {
                end = k + 1;
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        bursts.push_back({i, end});
        i = first_sound(heard, end);
    }
    ASSERT_GE(bursts.size(), 2u);
    for (int b = 0; b < 2; ++b) {
        const std::size_t length = bursts[b].second - bursts[b].first;
        EXPECT_GE(length, 15800u) << "burst " << b;
        EXPECT_LE(length, 16200u) << "burst " << b;
    }
    EXPECT_GE(bursts[1].first - bursts[0].second, 16000u) << "a silence of 2 s or more";
    std::size_t wrong = 0;
    for (std::size_t j = 1; j < 15000; ++j)
        if (!within_mulaw(heard[bursts[0].first - 1 + j],
                          -mv::hidden::dual_tone_sample(440, 480, static_cast<unsigned>(j))))
            ++wrong;
    EXPECT_EQ(wrong, 0u);
}

// A file of 60000 data bytes with a loop count of 3 goes to the wave driver
// as one looped block: the set hears its samples three times, then silence,
// and the client is told 4145 with the 60000 bytes.
TEST_F(SerialAudio, ALoopedFileIsHeardThreeTimesAndEndsWithItsSize) {
    start_hidden();
    const std::vector<std::int16_t> samples = chirp(30000);
    const std::string file = write_chirp_file("loop.wav", samples);
    s_.clear_heard();
    command(cc::kPlayWav, 3, file);
    ASSERT_TRUE(wait_events(se::kPlaybackFinished, 60000)) << debug_log_text();
    const std::vector<std::int16_t> heard = decoded(s_.heard(90000));
    const std::size_t from = first_sound(heard);
    ASSERT_GE(heard.size(), from + 90000);
    std::size_t wrong = 0;
    for (std::size_t j = 0; j < 90000; ++j)
        if (!within_mulaw(heard[from + j], -samples[j % samples.size()]) && wrong++ < 5)
            ADD_FAILURE() << "sample " << j << " heard " << heard[from + j];
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(first_sound(heard, from + 90000), heard.size()) << "no fourth time";
    EXPECT_TRUE(logged(" File size=  (0000ea60)"));
}

// A playback reset part of the way and restarted plays the file again from
// its first data byte, to its end.
TEST_F(SerialAudio, AResetAndRestartPlaysTheFileAgainFromItsStart) {
    start_hidden();
    const std::vector<std::int16_t> samples = chirp(16000);
    const std::string file = write_chirp_file("again.wav", samples);
    s_.clear_heard();
    command(cc::kPlayWav, 0, file);
    ASSERT_TRUE(mv::testing::wait_until([&] { return s_.heard_count() >= 6000; }, kGuardMs));
    command(cc::kResetPlayback);
    command(cc::kRestartPlayback);
    ASSERT_TRUE(wait_events(se::kPlaybackFinished, 32000)) << debug_log_text();
    EXPECT_TRUE(logged(" Re-starting from scratch... (00000000)"));
    const std::vector<std::int16_t> heard = decoded(s_.heard(16000 + 6000));
    // The whole file comes last, after the part played before the reset.
    std::size_t end = heard.size();
    while (end > 0 && heard[end - 1] == 0) --end;
    ASSERT_GE(end, samples.size() + 6000);
    const std::size_t from = end - samples.size();
    std::size_t wrong = 0;
    for (std::size_t j = 0; j < samples.size(); ++j)
        if (!within_mulaw(heard[from + j], -samples[j]) && wrong++ < 5)
            ADD_FAILURE() << "sample " << j << " heard " << heard[from + j];
    EXPECT_EQ(wrong, 0u);
}

// Format bits 0x6 for 5 s: mono, 16 bits, 11025 samples a second; the
// recording stops after the header that brings it to 5 s and the file
// holds the 18-byte fmt chunk, the data and their sizes, with the tone the
// set said in it.
TEST_F(SerialAudio, AFiveSecondRecordingHasItsFormatSizesAndTheAudioSaid) {
    start_hidden();
    for (const char* side : {"set", "line"})
        ASSERT_TRUE(s_.ok({"serialsim", "audio", "say", side, "1000", "8000"}));
    const std::string file = drive_file("rec.wav");
    command(cc::kRecordWav, 5 | (0x6 << 16), file);
    ASSERT_TRUE(
        mv::testing::wait_until([&] { return !events_of(se::kRecordingFinished).empty(); }, 60000));
    const DWORD bytes = events_of(se::kRecordingFinished)[0].second;
    EXPECT_GE(bytes, 110250u);
    EXPECT_LT(bytes, 110250u + 2 * 8000u);
    EXPECT_TRUE(logged(" Record timeout elapsed !!!"));
    std::ifstream in(host_of(file), std::ios::binary);
    const std::vector<std::uint8_t> f{std::istreambuf_iterator<char>(in), {}};
    expect_recording_file(f, bytes, 1, 16, 11025);
    std::vector<std::int16_t> recorded(bytes / 2);
    std::memcpy(recorded.data(), f.data() + 46, recorded.size() * 2);
    // A second of the tone, resampled: its power is at 1 kHz.
    ASSERT_GT(recorded.size(), 22050u);
    double energy = 0;
    for (std::size_t i = 11025; i < 22050; ++i) energy += double(recorded[i]) * recorded[i];
    EXPECT_GT(std::sqrt(energy / 11025), 1000.0) << "the set's tone is in the recording";
}

// Malformed files through PvHide32: each gets its line, nothing plays, and
// the application stays idle and plays the next good file.
TEST_F(SerialAudio, MalformedFilesAreRefusedWithTheirLinesAndNothingPlays) {
    start_hidden();
    for (const SpoiltWav& c : spoilt_wavs()) {
        if (!c.line[0]) continue;
        SCOPED_TRACE(c.what);
        const std::string file = drive_file("spoilt.wav");
        std::ofstream(host_of(file), std::ios::binary)
            .write(reinterpret_cast<const char*>(c.file.data()), static_cast<long>(c.file.size()));
        command(cc::kPlayWav, 0, file);
        EXPECT_TRUE(logged(std::string(c.line) + " (00000000)"));
    }
    command(cc::kPlayWav, 0, "C:\\no such file.wav");
    EXPECT_TRUE(logged("!ERROR-File open error (00000000)"));
    EXPECT_TRUE(events_of(se::kPlaybackFinished).empty());
    const std::string good = drive_file("good.wav");
    const std::vector<std::uint8_t> bytes = wav_file(std::vector<std::uint8_t>(16000, 0x20));
    std::ofstream(host_of(good), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    command(cc::kPlayWav, 0, good);
    EXPECT_TRUE(wait_events(se::kPlaybackFinished, 16000));
}

// DTMF toward the IP side: while PvHide32 synthesises 5, *, A and # on the
// IP bridge's wave-out, a program recording the phone wave-in gets them in
// place of the line's audio, and spandsp's receiver reads them back.
TEST_F(SerialAudio, DtmfOnTheIpBridgeIsRecordedByThePhoneWaveIn) {
    start_hidden();
    const WAVEFORMATEX f = pcm(8000, 1, 16);
    HWAVEIN in = 0;
    const HANDLE done = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    UINT phone = WAVE_MAPPER;
    for (UINT i = 0; i < waveInGetNumDevs(); ++i) {
        WAVEINCAPS caps{};
        if (waveInGetDevCaps(i, &caps, sizeof caps) == MMSYSERR_NOERROR &&
            std::strstr(caps.szPname, "IP-Telephony") == nullptr &&
            std::strstr(caps.szPname, "Mervanto") != nullptr)
            phone = i;
    }
    ASSERT_NE(phone, WAVE_MAPPER);
    ASSERT_EQ(waveInOpen(&in, phone, &f, done, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    constexpr int kBuffers = 30;  // 3 s
    std::vector<std::vector<std::int16_t>> blocks(kBuffers, std::vector<std::int16_t>(800));
    std::vector<WAVEHDR> headers(kBuffers);
    for (int i = 0; i < kBuffers; ++i) {
        headers[i].lpData = reinterpret_cast<LPSTR>(blocks[i].data());
        headers[i].dwBufferLength = 1600;
        waveInPrepareHeader(in, &headers[i], sizeof headers[i]);
        waveInAddBuffer(in, &headers[i], sizeof headers[i]);
    }
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    for (char c : std::string("5*A#")) command(cc::kPlayDtmfToIp, static_cast<DWORD>(c));
    ASSERT_TRUE(mv::testing::wait_until(
        [&] { return (headers[kBuffers - 1].dwFlags & WHDR_DONE) != 0; }, kGuardMs));
    std::vector<std::int16_t> recorded;
    for (int i = 0; i < kBuffers; ++i)
        recorded.insert(recorded.end(), blocks[i].begin(),
                        blocks[i].begin() + headers[i].dwBytesRecorded / 2);
    waveInReset(in);
    for (WAVEHDR& h : headers) waveInUnprepareHeader(in, &h, sizeof h);
    waveInClose(in);
    CloseHandle(done);
    EXPECT_EQ(mv::testing::spandsp_dtmf(recorded), "5*A#");
    EXPECT_EQ(events_of(se::kPlaybackFinished).size(), 4u);
}

}  // namespace
