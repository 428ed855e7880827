// PvWave32 on the simulated serial adapter: the session's kernel host with
// LmNtDrv on COM2, a stand-in for the hidden application (wave_hub) that
// opens the device through the mixer's command channel, and multimedia
// programs in other processes (mvctl wave, wave_client) and in this one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>

#include "kernel/core/volume_table.h"
#include "kernel/testing/hosted_session.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/loader/install_layout.h"
#include "platform/loader/process.h"
#include "platform/memory/memory.h"
#include "platform/mm/installed_drivers.h"
#include "platform/mm/mmsystem.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"
#include "platform/window/window.h"
#include "sim/serial/counter_check.h"
#include "sim/serial/wav_file.h"
#include "tools/mvctl/wav_pcm.h"
#include "wave/audio_conversion.h"
#include "wave/driver_registration.h"
#include "wave/testing/wave_session.h"

// The independent G.711 codec; its TRUE and FALSE give way to the platform's.
#include <spandsp.h>
#undef TRUE
#undef FALSE

using namespace mv::wave::testing;
using mv::kernel::testing::mvctl_line;

namespace {

// Runs the wave driver end to end over a simulated serial adapter and compares what the line
// carries, or what a client records, with values worked out here. Each test builds a WaveSession,
// usually starts the hub that opens the device, and then acts as a client itself or starts other
// programs. Helpers make tones and line signals, predict the converted bytes and search for a
// recording within the line. Three kinds of evidence are used: bytes heard by the adapter,
// commands it received, and lines the hub printed. Since other processes take part, results are
// mostly awaited with a time limit rather than read at once.
std::size_t find(const std::vector<std::uint8_t>& whole, const std::vector<std::uint8_t>& part);

// Copies the samples as they lie in memory; at16 reads the low byte first, so the two agree on a
// little-endian host.
std::vector<std::uint8_t> samples16(const std::vector<std::int16_t>& s) {
    std::vector<std::uint8_t> bytes(s.size() * 2);
    std::memcpy(bytes.data(), s.data(), bytes.size());
    return bytes;
}

// The index counts samples, not bytes, and is not checked: the caller must make sure that byte 2 *
// i + 1 exists.
std::int16_t at16(const std::vector<std::uint8_t>& bytes, std::size_t i) {
    return static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

// Returns the name as programs on the emulated drive know it, while the file itself is written
// through the host path. A failed write is reported but does not end the test.
std::string write_wav(const std::string& name, const WAVEFORMATEX& format,
                      std::vector<std::uint8_t> data) {
    mv::tools::WavData wav{format, std::move(data)};
    std::string error;
    const std::string file = drive_file(name);
    EXPECT_TRUE(mv::tools::write_wav(host_of(file), wav, &error)) << error;
    return file;
}

// The device bytes one client buffer of 16-bit PCM plays as: frame
// ceil(k * rate / 8000) for device byte k, stereo averaged, negated, frames
// the buffer does not hold silent.
std::vector<std::uint8_t> expected_playback(const std::vector<std::uint8_t>& buffer,
                                            const WAVEFORMATEX& f) {
    // Bytes of an incomplete last frame are dropped by the division.
    const std::size_t frames = buffer.size() / f.nBlockAlign;
    // The device bytes for 441 client frames: 22050 / 441 * 160 and 11025 / 441 * 320 both give
    // 8000 a second.
    const std::size_t per_block = f.nSamplesPerSec == 22050 ? 160 : 320;
    // A buffer of 4408 bytes at 11025 Hz, 16-bit stereo, gives 4408 * 320 / 1764 = 799 device
    // bytes. The result is raised to 10 when a buffer is shorter than that.
    const std::size_t n = std::max<std::size_t>(
        10, f.nSamplesPerSec == 8000 ? frames : buffer.size() * per_block / (441 * f.nBlockAlign));
    std::vector<std::uint8_t> out;
    for (std::size_t k = 0; k < n; ++k) {
        // Adding 7999 rounds the division up: at 11025 Hz byte 1 comes from (11025 + 7999) / 8000
        // = frame 2, and at 8000 Hz from frame 1.
        const std::size_t frame = (k * f.nSamplesPerSec + 7999) / 8000;
        if (frame >= frames) {
            out.push_back(0xFF);
            continue;
        }
        int value = at16(buffer, frame * f.nChannels);
        // The sum is formed in int, so two loud samples cannot overflow it. The shift rounds
        // toward minus infinity, so a sum of -3 gives -2 where a division would give -1.
        if (f.nChannels == 2) value = (value + at16(buffer, frame * 2 + 1)) >> 1;
        out.push_back(linear_to_ulaw(static_cast<std::int16_t>(-value)));
    }
    return out;
}

// The same for a whole file as mvctl plays it: in buffers of a tenth of a
// second, whole frames.
std::vector<std::uint8_t> expected_playback_of_file(const std::vector<std::uint8_t>& data,
                                                    const WAVEFORMATEX& f) {
    // For 11025 Hz stereo in 16 bits a tenth of a second is 4410 bytes, cut to 4408 so that no
    // frame is split. Each piece is converted on its own because the rate conversion starts afresh
    // with each buffer; converting the whole file at once would give other bytes.
    std::size_t piece = f.nAvgBytesPerSec / 10;
    piece -= piece % f.nBlockAlign;
    std::vector<std::uint8_t> out;
    for (std::size_t at = 0; at < data.size(); at += piece) {
        std::vector<std::uint8_t> buffer(data.begin() + at,
                                         data.begin() + std::min(data.size(), at + piece));
        auto part = expected_playback(buffer, f);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Looks the device up by name because its number depends on which other wave devices are present.
// A device that does not answer the query is passed over.
UINT device_id(bool out) {
    const UINT count = out ? waveOutGetNumDevs() : waveInGetNumDevs();
    for (UINT i = 0; i < count; ++i) {
        // One longer than the field in the structure and zeroed, so the copied name is terminated
        // even if it fills the field.
        char name[MAXPNAMELEN + 1] = {};
        if (out) {
            WAVEOUTCAPS caps{};
            if (waveOutGetDevCaps(i, &caps, sizeof caps)) continue;
            std::memcpy(name, caps.szPname, MAXPNAMELEN);
        } else {
            WAVEINCAPS caps{};
            if (waveInGetDevCaps(i, &caps, sizeof caps)) continue;
            std::memcpy(name, caps.szPname, MAXPNAMELEN);
        }
        if (std::string(name) == "Mervanto NT Wave") return i;
    }
    // Device 0 is returned after the failure is recorded, so the caller goes on and its own checks
    // may fail as well.
    ADD_FAILURE() << "no Mervanto wave device";
    return 0;
}

// A pseudo-random mu-law line signal without the two codes of zero, so that
// every 16-bit sample tells its code.
std::vector<std::uint8_t> line_signal(std::size_t n) {
    // The fixed seed gives the same signal in each run, so a failure can be repeated.
    std::mt19937 random(1234);
    std::vector<std::uint8_t> s(n);
    for (auto& b : s) {
        do b = static_cast<std::uint8_t>(random());
        while (b == 0x7F || b == 0xFF);
    }
    return s;
}

// Tries all 256 codes and takes the first that expands to the value. For 0 that is one of the two
// codes line_signal leaves out, and a value no code gives returns 0xFF, also left out, so either
// makes the later search in the line fail.
std::uint8_t code_of(std::int16_t value) {
    for (int c = 0; c < 256; ++c)
        if (ulaw_to_linear(static_cast<std::uint8_t>(c)) == value)
            return static_cast<std::uint8_t>(c);
    return 0xFF;
}

// Where `part` begins in `whole`, or npos.
std::size_t find(const std::vector<std::uint8_t>& whole, const std::vector<std::uint8_t>& part) {
    // An empty part would be found at 0, so callers must pass at least one byte for the result to
    // mean something.
    auto it = std::search(whole.begin(), whole.end(), part.begin(), part.end());
    return it == whole.end() ? std::string::npos : static_cast<std::size_t>(it - whole.begin());
}

TEST(WaveSession, AWavPlayedInAnotherProcessReachesTheAdapterAsItsMulawBytes) {
    WaveSession s;
    ASSERT_EQ(s.start_hub(), 0);
    const WAVEFORMATEX f = pcm(11025, 2, 16);
    std::vector<std::int16_t> frames;
    // Makes 22050 frames, two seconds, with different tones left and right so that a swapped or
    // dropped channel changes the average. At 4 bytes a frame that is the 88200 bytes the player
    // reports.
    for (int i = 0; i < 11025 * 2; ++i) {
        frames.push_back(static_cast<std::int16_t>(9000 * std::sin(i * 0.05)));
        frames.push_back(static_cast<std::int16_t>(-7000 * std::sin(i * 0.031)));
    }
    const auto data = samples16(frames);
    const std::string file = write_wav("stereo.wav", f, data);
    Program player({"mvctl", "wave", "play", file});
    EXPECT_EQ(player.line(), "played 88200 bytes to \"Mervanto NT Wave\"");
    EXPECT_EQ(run_to_end(player), 0);
    // The file splits into 20 pieces of 4408 bytes and one of 40. The last holds 10 frames and
    // works out to 7 bytes, is raised to 10, and its bytes 7 to 9 are silence because they would
    // need frames from 10 on. In all that is 20 * 799 + 10 = 15990 bytes.
    const auto expected = expected_playback_of_file(data, f);
    const auto heard = s.heard(expected.size());
    EXPECT_EQ(heard.size(), expected.size());
    EXPECT_TRUE(heard == expected)
        << "the stream carries exactly the converted bytes, without a gap";
    EXPECT_FALSE(s.hub->until("trace Wave |--> OPEN(0) 11025,stereo,16bit: Success !").empty());
}

TEST(WaveSession, TheLineRecordedAtEightAndElevenKilohertzIsItsExpansion) {
    WaveSession s;
    ASSERT_EQ(s.start_hub(), 0);
    // 96000 codes, far more than the recordings compared below: 8000, 8000 and 60 buffers of 73.
    const auto line = line_signal(8000 * 12);
    std::string error;
    const std::string said = drive_file("line.wav");
    ASSERT_TRUE(mv::sim::serial::write_wav_mulaw(host_of(said), line, &error)) << error;
    ASSERT_TRUE(s.ok({"serialsim", "say", "wav", said}));

    // Each recorded buffer is checked on its own: the device streams from the
    // open on, so where the first buffers begin depends on when they came.
    // 8 kHz, 16-bit: buffers of 800 samples, each 800 line bytes in order.
    {
        Program recorder({"mvctl", "wave", "record", drive_file("r8.wav"), "1"});
        ASSERT_EQ(run_to_end(recorder), 0);
        mv::tools::WavData wav;
        ASSERT_TRUE(mv::tools::read_wav(host_of(drive_file("r8.wav")), &wav, &error)) << error;
        // One second of 8000 samples at 2 bytes, which the loop checks as ten buffers of 800
        // samples.
        ASSERT_EQ(wav.data.size(), 16000u);
        for (std::size_t b = 0; b < 10; ++b) {
            // Turning the samples back into line codes lets a whole buffer be looked up as one
            // run: a lost, repeated or changed byte inside it means the run is not found.
            std::vector<std::uint8_t> codes;
            for (std::size_t i = 0; i < 800; ++i)
                codes.push_back(code_of(at16(wav.data, 800 * b + i)));
            EXPECT_NE(find(line, codes), std::string::npos) << "buffer " << b;
        }
    }
    // 11025 Hz, 16-bit: buffers of 1102 samples, each from 800 line bytes,
    // sample k from line byte floor(k * 8000 / 11025) of its buffer's part.
    {
        Program recorder(
            {"mvctl", "wave", "record", drive_file("r11.wav"), "1", "--rate", "11025"});
        ASSERT_EQ(run_to_end(recorder), 0);
        mv::tools::WavData wav;
        ASSERT_TRUE(mv::tools::read_wav(host_of(drive_file("r11.wav")), &wav, &error)) << error;
        // 11025 samples. Ten buffers of 1102 make 11020, so the last five samples are not
        // compared.
        ASSERT_EQ(wav.data.size(), 22050u);
        for (std::size_t b = 0; b < 10; ++b) {
            const std::size_t first = 1102 * b;
            // Samples 0, 2, 3 and 5 come from line bytes 0, 1, 2 and 3, as 2 * 8000 / 11025 is 1,
            // 3 gives 2 and 5 gives 3. Samples 1 and 4 repeat a byte and are left out, so these
            // four codes stand next to each other in the line.
            const std::vector<std::uint8_t> start = {
                code_of(at16(wav.data, first)), code_of(at16(wav.data, first + 2)),
                code_of(at16(wav.data, first + 3)), code_of(at16(wav.data, first + 5))};
            const std::size_t at = find(line, start);
            ASSERT_NE(at, std::string::npos) << "buffer " << b;
            // The four codes fix the place, then each sample is compared with the byte it must
            // come from. The last, 1101, uses byte 798 of the part.
            for (std::size_t k = 0; k < 1102; ++k)
                ASSERT_EQ(at16(wav.data, first + k), ulaw_to_linear(line[at + k * 8000 / 11025]))
                    << "buffer " << b << " sample " << k;
        }
    }
    // 11025 Hz, 8-bit buffers of 100 bytes: each reads 73 line bytes into
    // its own tail and comes back with 100 bytes recorded.
    {
        const WAVEFORMATEX f = pcm(11025, 1, 8);
        const HANDLE done = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        HWAVEIN in = 0;
        ASSERT_EQ(waveInOpen(&in, device_id(false), &f, done, 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
        // With 73 line bytes each, 32 queued buffers cover 2336 bytes, about 0.29 seconds, in
        // which this thread can fall behind without leaving the driver short of room.
        constexpr int kQueued = 32;
        std::vector<std::vector<char>> buffers(kQueued, std::vector<char>(100));
        std::vector<WAVEHDR> headers(kQueued);
        for (int i = 0; i < kQueued; ++i) {
            headers[i].lpData = buffers[i].data();
            headers[i].dwBufferLength = 100;
            waveInPrepareHeader(in, &headers[i], sizeof headers[i]);
            ASSERT_EQ(waveInAddBuffer(in, &headers[i], sizeof headers[i]), MMSYSERR_NOERROR);
        }
        std::vector<std::vector<std::uint8_t>> got;
        // Takes the buffers in the order they were queued and moves on when the current one is
        // done. The event resets itself and may stand for several finished buffers, so the flag is
        // looked at again before each wait; waiting once per buffer could hang.
        for (int turn = 0; got.size() < 60;) {
            WAVEHDR& h = headers[turn];
            if (!(h.dwFlags & WHDR_DONE)) {
                ASSERT_EQ(WaitForSingleObject(done, kGuardMs), WAIT_OBJECT_0);
                continue;
            }
            EXPECT_EQ(h.dwBytesRecorded, 100u);
            got.emplace_back(h.lpData, h.lpData + h.dwBytesRecorded);
            h.dwFlags &= ~WHDR_DONE;
            ASSERT_EQ(waveInAddBuffer(in, &h, sizeof h), MMSYSERR_NOERROR);
            turn = (turn + 1) % kQueued;
        }
        // All buffers are queued again at this point. The reset gives them back, and the wait
        // below must see that before the headers are unprepared and their memory goes away.
        waveInReset(in);
        ASSERT_TRUE(mv::testing::wait_until([&] {
            return std::all_of(headers.begin(), headers.end(),
                               [](const WAVEHDR& h) { return !(h.dwFlags & WHDR_INQUEUE); });
        }));
        for (WAVEHDR& h : headers) waveInUnprepareHeader(in, &h, sizeof h);
        EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
        CloseHandle(done);
        // Each buffer is the expansion of 73 line bytes, its last sample too
        // (taken from line byte 71, which the conversion must not overwrite
        // first).
        for (std::size_t b = 0; b < got.size(); ++b) {
            bool found = false;
            // Tries each place where 73 line bytes still fit and leaves the inner loop at the
            // first sample that differs. The place itself is not compared with that of the buffer
            // before, so this checks the content of buffers, not their order.
            for (std::size_t at = 0; at + 73 <= line.size() && !found; ++at) {
                bool same = true;
                for (std::size_t k = 0; k < 100 && same; ++k)
                    same = got[b][k] == mv::wave::decode_sample8(line[at + k * 8000 / 11025]);
                found = same;
            }
            EXPECT_TRUE(found) << "buffer " << b;
        }
    }
}

TEST(WaveSession, AMinuteBothWaysLosesNoBufferAndRepeatsNone) {
    WaveSession s;
    ASSERT_EQ(s.start_hub(), 0);
    WAVEFORMATEX mulaw = pcm(8000, 1, 8);
    // The helper makes a PCM format; one channel of 8 bits at 8000 Hz has the same frame and byte
    // rate in mu-law, so only the tag has to change.
    mulaw.wFormatTag = mv::wave::kFormatMulaw;
    // 480000 bytes that count, so a lost or repeated buffer shows up as a gap or an intrusion
    // instead of sounding plausible.
    const auto counter = mv::sim::serial::counter_bytes(0, 8000 * 60);
    const std::string played = write_wav("counter.wav", mulaw, counter);
    ASSERT_TRUE(s.ok({"serialsim", "say", "counter"}));
    // The recorder is started before the player and both run together, so the two directions
    // compete for the driver during the same minute.
    Program recorder({"mvctl", "wave", "record", drive_file("recorded.wav"), "60", "--mulaw"});
    Program player({"mvctl", "wave", "play", played});
    EXPECT_EQ(run_to_end(player), 0);
    EXPECT_EQ(run_to_end(recorder), 0);
    const auto heard = s.heard(counter.size());
    const auto to_line = mv::sim::serial::check_counter(heard);
    EXPECT_EQ(to_line.bytes, counter.size());
    EXPECT_EQ(to_line.gaps, 0u) << to_line.text();
    EXPECT_EQ(to_line.intrusions, 0u) << to_line.text();
    // Mu-law at 8 kHz has to pass unconverted, hence the comparison with the file's own bytes. The
    // recording below is checked for gaps but not for equality, because where it begins in the
    // adapter's count depends on timing.
    EXPECT_TRUE(heard == counter);
    std::string error;
    mv::tools::WavData recorded;
    ASSERT_TRUE(mv::tools::read_wav(host_of(drive_file("recorded.wav")), &recorded, &error))
        << error;
    EXPECT_EQ(recorded.data.size(), 8000u * 60);
    const auto from_line = mv::sim::serial::check_counter(recorded.data);
    EXPECT_EQ(from_line.gaps, 0u) << from_line.text();
    EXPECT_EQ(from_line.intrusions, 0u) << from_line.text();
}

TEST(WaveSession, AVolumeAndACommandOfAProcessWithoutTheDeviceReachItThroughTheOpener) {
    WaveSession s;
    ASSERT_EQ(s.start_hub(), 0);
    // The probe has not opened the device, so its result of 0 says that the request was accepted.
    // What reached the adapter is checked separately, through the command list and the sound.
    Program volume({"wave_probe", "volume", "8", "16"});
    EXPECT_EQ(volume.line(), "sent 0");
    EXPECT_EQ(volume.wait(), 0);
    Program command({"wave_probe", "command", "150", "3"});
    EXPECT_EQ(command.line(), "sent 0");
    EXPECT_EQ(command.wait(), 0);
    // The opener's event thread sends both, the volume first.
    EXPECT_TRUE(mv::testing::wait_until(
        [&] { return s.commands().find("150 3\n") != std::string::npos; }, kGuardMs))
        << s.commands();
    // Drops what the line carried so far, so that the comparison below starts with this playback.
    s.clear_heard();
    const WAVEFORMATEX f = pcm(8000, 1, 16);
    std::vector<std::int16_t> tone;
    for (int i = 0; i < 4000; ++i)
        tone.push_back(static_cast<std::int16_t>(12000 * std::sin(i * 0.2)));
    const auto data = samples16(tone);
    Program player({"mvctl", "wave", "play", write_wav("half.wav", f, data)});
    EXPECT_EQ(run_to_end(player), 0);
    auto expected = expected_playback_of_file(data, f);
    // The adapter applies the volume, so each expected byte goes through its table. Rows are
    // counted from 0 and volumes from 1, so volume 8 is row 7.
    for (auto& b : expected) b = mv::kernel::gVolumes[8 - 1][b];
    EXPECT_TRUE(s.heard(expected.size()) == expected) << "played at half volume";
}

TEST(WaveSession, DeviceEventsReachTheHubAndLongEventsComeAsCopyDataFirst) {
    WaveSession s;
    ASSERT_EQ(s.start_hub(), 0);
    ASSERT_TRUE(s.ok({"serialsim", "ring", "200,300", "1"}));
    EXPECT_FALSE(s.hub->until("event 118 ").empty());
    ASSERT_TRUE(s.ok({"serialsim", "callerid", "5551234", "Smith"}));
    const std::string data = s.hub->until("copydata 225 ");
    ASSERT_FALSE(data.empty());
    // The prefix is 13 characters long, so the number starts there, and the conversion stops at
    // the blank that follows it.
    const std::size_t length = std::stoul(data.substr(13));
    // The payload is printed last and in hexadecimal, two digits to a byte, so its text must be
    // twice the stated length.
    EXPECT_EQ(data.substr(data.rfind(' ') + 1).size(), 2 * length);
    // The event itself carries the length alone; the bytes were in the copy-data message before
    // it. A receiver can therefore have the payload at hand when the event comes.
    EXPECT_EQ(s.hub->until("event 225 "), "event 225 " + std::to_string(length));
    // 0x7F while nothing waits for it is an event like any other.
    ASSERT_TRUE(s.ok({"serialsim", "event", "127", "0"}));
    EXPECT_EQ(s.hub->until("event 127 "), "event 127 0");
    // The trace line may have been read and passed over while waiting for the lines above, so the
    // kept lines are searched instead of waiting for a new one.
    const auto& lines = s.hub->lines();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) {
                               return l.rfind("trace Wave Long Event=;Ee1,", 0) == 0;
                           }),
              lines.end());
}

TEST(WaveSession, WhichProgramsMayOpenWhileOneStreamPlays) {
    WaveSession s;
    ASSERT_EQ(s.start_hub(), 0);
    const WAVEFORMATEX f = pcm(8000, 1, 16);
    HWAVEOUT out = 0;
    // This program's own stream stays open through all the cases, so each client below meets a
    // wave-out that is already in use.
    ASSERT_EQ(waveOutOpen(&out, device_id(true), &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    struct Case {
        const char* program;
        DWORD wave_out;
        DWORD wave_in;
    } cases[] = {
        {"other.exe", MMSYSERR_ALLOCATED, MMSYSERR_NOERROR},  // one wave-out stream only
        {"rallico.exe", MMSYSERR_NOERROR, MMSYSERR_NOERROR},  // it may open a second
        {"RALLICO.EXE", MMSYSERR_NOERROR, MMSYSERR_NOERROR},
        {"sndvol32.exe", MMSYSERR_ERROR, MMSYSERR_NOERROR},  // never plays, may record
        {"WinLogon.exe", MMSYSERR_ERROR, MMSYSERR_NOERROR},
    };
    for (const Case& c : cases) {
        // The driver tells programs apart by file name, so the same client is run under each name;
        // the spelling in capitals checks that case does not matter.
        const std::string program = client_named(c.program);
        EXPECT_EQ(run_client(program, "out"), c.wave_out) << c.program;
        EXPECT_EQ(run_client(program, "in"), c.wave_in) << c.program;
    }
    // The queue takes 127 buffers; the 128th is refused. Paused, nothing
    // plays meanwhile.
    ASSERT_EQ(waveOutPause(out), MMSYSERR_NOERROR);
    // The memory must outlive the queue: the driver keeps pointers to the headers until it gives
    // them back.
    std::vector<std::vector<char>> buffers(128, std::vector<char>(1600));
    std::vector<WAVEHDR> headers(128);
    for (int i = 0; i < 128; ++i) {
        headers[i].lpData = buffers[i].data();
        headers[i].dwBufferLength = 1600;
        waveOutPrepareHeader(out, &headers[i], sizeof headers[i]);
        EXPECT_EQ(waveOutWrite(out, &headers[i], sizeof headers[i]),
                  i < 127 ? MMSYSERR_NOERROR : MMSYSERR_NOMEM)
            << i;
    }
    // A close is refused while buffers are queued, so the reset has to come first.
    EXPECT_EQ(waveOutClose(out), WAVERR_STILLPLAYING);
    ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
    ASSERT_TRUE(mv::testing::wait_until([&] {
        // Stops at 127 because the last header was refused and will not get the done flag;
        // including it would make the wait run out.
        return std::all_of(headers.begin(), headers.begin() + 127, [](const WAVEHDR& h) {
            return (h.dwFlags & WHDR_DONE) && !(h.dwFlags & WHDR_INQUEUE);
        });
    })) << "every buffer comes back from the reset";
    for (WAVEHDR& h : headers) waveOutUnprepareHeader(out, &h, sizeof h);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

// Plays `data` (8 kHz 16-bit mono) as one buffer with the given flags and
// loops on an open stream, and waits until it is back.
struct OpenStream {
    HWAVEOUT out = 0;
    // Created by the member initialiser, so it exists before the constructor's body passes it to
    // the open call.
    HANDLE done = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    explicit OpenStream(const WAVEFORMATEX& f) {
        EXPECT_EQ(waveOutOpen(&out, device_id(true), &f, done, 0, CALLBACK_EVENT),
                  MMSYSERR_NOERROR);
    }
    // The stream is closed before its event, because a stream opened with an event signals it on
    // closing too. Buffers must be back by then, as a close with queued buffers is refused.
    ~OpenStream() {
        if (out) waveOutClose(out);
        CloseHandle(done);
    }
    // Watches the header's own flag and not the event, which is also signalled for the open and so
    // would not prove that this buffer is back.
    bool wait_done(const WAVEHDR& h) {
        return mv::testing::wait_until([&] { return (h.dwFlags & WHDR_DONE) != 0; }, kGuardMs);
    }
};

// The step is in radians a sample: 0.3 at 8000 Hz is about 382 Hz. The amplitude must stay within
// 16 bits.
std::vector<std::uint8_t> tone16(int samples, double step, int amplitude) {
    std::vector<std::int16_t> s;
    for (int i = 0; i < samples; ++i)
        s.push_back(static_cast<std::int16_t>(amplitude * std::sin(i * step)));
    return samples16(s);
}

TEST(WaveSession, ALoopPlaysAsOftenAsItsCountAndBreakLoopEndsIt) {
    WaveSession s;
    ASSERT_EQ(s.start_hub(), 0);
    const WAVEFORMATEX f = pcm(8000, 1, 16);
    auto data = tone16(800, 0.3, 10000);
    const auto once = expected_playback(data, f);
    OpenStream stream(f);
    WAVEHDR h{};
    h.lpData = reinterpret_cast<LPSTR>(data.data());
    h.dwBufferLength = static_cast<DWORD>(data.size());
    h.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    // Three passes in all, not three repeats after the first, so the line must carry 2400 bytes
    // for a buffer of 800 samples.
    h.dwLoops = 3;
    waveOutPrepareHeader(stream.out, &h, sizeof h);
    ASSERT_EQ(waveOutWrite(stream.out, &h, sizeof h), MMSYSERR_NOERROR);
    ASSERT_TRUE(stream.wait_done(h));
    std::vector<std::uint8_t> three;
    for (int i = 0; i < 3; ++i) three.insert(three.end(), once.begin(), once.end());
    EXPECT_TRUE(s.heard(three.size()) == three);
    MMTIME position{};
    position.wType = TIME_BYTES;
    ASSERT_EQ(waveOutGetPosition(stream.out, &position, sizeof position), MMSYSERR_NOERROR);
    EXPECT_EQ(position.wType, static_cast<UINT>(TIME_BYTES));
    // 1600 bytes, although 4800 were played: repeats do not move the position.
    EXPECT_EQ(position.u.cb, data.size()) << "the client's bytes, once";

    // A thousand passes, ended by BREAKLOOP after the pass that plays.
    h.dwFlags = WHDR_PREPARED | WHDR_BEGINLOOP | WHDR_ENDLOOP;
    // A thousand passes of a tenth of a second would take 100 seconds, so an early return of the
    // buffer can be put down to the break.
    h.dwLoops = 1000;
    ASSERT_EQ(waveOutWrite(stream.out, &h, sizeof h), MMSYSERR_NOERROR);
    ASSERT_TRUE(mv::testing::wait_until([&] { return s.heard_count() > once.size(); }, kGuardMs));
    ASSERT_EQ(waveOutBreakLoop(stream.out), MMSYSERR_NOERROR);
    ASSERT_TRUE(stream.wait_done(h));
    const auto heard = s.heard(2 * once.size());
    // The break must not cut a pass short, so the count is a multiple of 800. How many passes are
    // heard depends on timing, and the next check sets just an upper bound far below a thousand.
    EXPECT_EQ(heard.size() % once.size(), 0u) << "whole passes only";
    EXPECT_LT(heard.size(), 10 * once.size());
    waveOutUnprepareHeader(stream.out, &h, sizeof h);
}

TEST(WaveSession, AWriteOfAnotherStreamEndsALoopedToneFirst) {
    WaveSession s;
    ASSERT_EQ(s.start_hub(), 0);
    WAVEFORMATEX tone_format = pcm(8000, 1, 16);
    // The driver knows a tone stream by this rate together with a running loop. The takeover looks
    // at slot 0 alone, so this has to be the first stream opened.
    tone_format.nSamplesPerSec = mv::wave::kToneRate;
    auto tone = tone16(800, 0.5, 8000);
    OpenStream stream(tone_format);
    WAVEHDR h{};
    h.lpData = reinterpret_cast<LPSTR>(tone.data());
    h.dwBufferLength = static_cast<DWORD>(tone.size());
    h.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    // 100000 passes of a tenth of a second last over two hours, so the tone cannot end by itself
    // during the test.
    h.dwLoops = 100000;
    waveOutPrepareHeader(stream.out, &h, sizeof h);
    ASSERT_EQ(waveOutWrite(stream.out, &h, sizeof h), MMSYSERR_NOERROR);
    // More than 800 bytes mean that the first pass is over and the loop is running when the other
    // program writes.
    ASSERT_TRUE(mv::testing::wait_until([&] { return s.heard_count() > 800; }, kGuardMs));
    // Another program's stream (rallico may open a second one) writes.
    EXPECT_EQ(run_client(client_named("rallico.exe"), "play"), 0u);
    ASSERT_TRUE(stream.wait_done(h)) << "the tone came back";
    EXPECT_FALSE(h.dwFlags & WHDR_INQUEUE);
    const auto heard = s.heard(800);
    // Must match the tone that the client program plays: 2000 samples, step 0.05, amplitude 3000.
    const auto played = expected_playback(tone16(2000, 0.05, 3000), pcm(8000, 1, 16));
    ASSERT_GE(heard.size(), played.size());
    // Compared from the end, since the number of tone bytes heard before depends on timing. The
    // size check above keeps the start of the range valid.
    EXPECT_TRUE(std::equal(played.begin(), played.end(), heard.end() - played.size()))
        << "the other stream's audio comes last";
    waveOutUnprepareHeader(stream.out, &h, sizeof h);
}

TEST(WaveSession, AProgramWithBothDirectionsOpenIsFullDuplexOnce) {
    WaveSession s;
    ASSERT_EQ(s.start_hub(), 0);
    const WAVEFORMATEX f = pcm(8000, 1, 16);
    HWAVEIN in = 0;
    HWAVEOUT out = 0;
    ASSERT_EQ(waveInOpen(&in, device_id(false), &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutOpen(&out, device_id(true), &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // Sent when the second direction opens, not the first: a program counts as full duplex once it
    // has both.
    EXPECT_EQ(s.hub->until("event 4213 "), "event 4213 0");
    // The wave-out volume lives in the hidden application.
    DWORD volume = 0;
    EXPECT_EQ(waveOutGetVolume(out, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0x4444u);
    EXPECT_EQ(waveOutSetVolume(out, 0x1234), MMSYSERR_NOERROR);
    // 4660 is 0x1234, so the volume arrives unchanged as the event's parameter.
    EXPECT_EQ(s.hub->until("event 4196 "), "event 4196 4660");
    EXPECT_EQ(waveOutPause(out), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutRestart(out), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInStop(in), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    // Closing one of the two directions already ends full duplex. The close of wave-in after it
    // must not send the event again, which the counts at the end check.
    EXPECT_EQ(s.hub->until("event 4214 "), "event 4214 0");
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
    // Everything this process posted has come once the hub answers a command.
    EXPECT_EQ(s.command(4100, 0), 0);
    const auto& lines = s.hub->lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "event 4213 0"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "event 4214 0"), 1);
}

TEST(WaveSession, AStreamerKilledLeavesTheOtherStreamAndItsSlotIsTakenBack) {
    WaveSession s;
    ASSERT_EQ(s.start_hub(), 0);
    ASSERT_TRUE(s.ok({"serialsim", "say", "counter"}));
    const WAVEFORMATEX f = pcm(8000, 1, 16);
    // Thirty seconds, so the player is surely still in the middle of its file when it is killed.
    const std::string long_file = write_wav("long.wav", f, tone16(8000 * 30, 0.1, 5000));
    const std::string short_file = write_wav("short.wav", f, tone16(2000, 0.1, 5000));
    // Runs for four seconds across the kill and the next player, so a disturbance of the other
    // direction would appear as a gap in its counter.
    Program recorder({"mvctl", "wave", "record", drive_file("kept.wav"), "4", "--mulaw"});
    Program player({"mvctl", "wave", "play", long_file});
    ASSERT_TRUE(mv::testing::wait_until([&] { return s.heard_count() > 4000; }, kGuardMs));
    // The player gets no chance to close its stream. The driver has to notice that the owner is
    // gone, or the next open would be refused as already allocated.
    player.kill_now();
    // Its slot is taken back: a new program may open wave-out (one at a time).
    Program again({"mvctl", "wave", "play", short_file});
    EXPECT_EQ(again.line(), "played 4000 bytes to \"Mervanto NT Wave\"");
    EXPECT_EQ(run_to_end(again), 0);
    EXPECT_EQ(run_to_end(recorder), 0) << "the other stream went on";
    std::string error;
    mv::tools::WavData kept;
    ASSERT_TRUE(mv::tools::read_wav(host_of(drive_file("kept.wav")), &kept, &error)) << error;
    const auto report = mv::sim::serial::check_counter(kept.data);
    // Four seconds at 8000 mu-law bytes.
    EXPECT_EQ(report.bytes, 32000u);
    EXPECT_EQ(report.gaps, 0u) << report.text();
    // The hub closes and opens the device again, and it plays.
    EXPECT_EQ(s.command(4161), 0);
    // Command 4161 closes the device and 4160 opens it. The heard bytes are cleared after that, so
    // the last count belongs to the new opening alone.
    EXPECT_EQ(s.command(4160), 0);
    s.clear_heard();
    Program last({"mvctl", "wave", "play", short_file});
    EXPECT_EQ(run_to_end(last), 0);
    EXPECT_EQ(s.heard(2000).size(), 2000u);
}

TEST(WaveSession, AHubKilledWhileItHoldsTheDeviceLeavesItToTheNext) {
    WaveSession s;
    ASSERT_EQ(s.start_hub(), 0);
    // Killed without closing, so the shared record still names it as the opener. The handle is
    // dropped next so that start_hub can put a new hub in its place.
    s.hub->kill_now();
    s.hub.reset();
    EXPECT_EQ(s.start_hub(), 0) << "the record of a process that is gone does not count";
    Program player(
        {"mvctl", "wave", "play", write_wav("t.wav", pcm(8000, 1, 16), tone16(800, 0.2, 4000))});
    EXPECT_EQ(run_to_end(player), 0);
}

TEST(WaveSession, TheHubClosesAndOpensAgainWithoutMissingTheOpenEvent) {
    WaveSession s;
    ASSERT_EQ(s.start_hub(), 0);
    // Repeated because a lost open event would depend on timing and might not show in a single
    // round; the round number is printed on failure.
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(s.command(4161), 0) << i;
        ASSERT_EQ(s.command(4160), 0) << i;
    }
    // The event requests of each earlier open come back and go out again on
    // the new one; the event 0x7F they may bring is never lost.
    for (const std::string& l : s.hub->lines())
        EXPECT_EQ(l.find("Timeout in LUMO_OPEN_PORT"), std::string::npos) << l;
}

TEST(WaveSession, ACloseFromAProcessWithoutTheDeviceIsDoneByTheOpener) {
    WaveSession s;
    ASSERT_EQ(s.start_hub(), 0);
    // The process asking for the close cannot do it itself, so its 0 means that the request was
    // passed on.
    Program probe({"wave_probe", "close", "5", "0"});
    EXPECT_EQ(probe.line(), "sent 0");
    EXPECT_EQ(probe.wait(), 0);
    // The list has one command a line. Searching with both line ends matches command 2 alone, not
    // 26 or the end of another number.
    EXPECT_TRUE(mv::testing::wait_until(
        [&] { return s.commands().find("\n2\n") != std::string::npos; }, kGuardMs))
        << "the opener sent the close command: " << s.commands();
    // A closed device gives MMSYSERR_ERROR, unlike one whose stream is taken. After command 4160
    // the same program can open it.
    EXPECT_EQ(run_client(client_named("other.exe"), "out"), MMSYSERR_ERROR)
        << "the device is closed";
    EXPECT_EQ(s.command(4160), 0);
    EXPECT_EQ(run_client(client_named("other.exe"), "out"), MMSYSERR_NOERROR);
}

TEST(WaveSession, ResultsOfTheHubsOpen) {
    struct Case {
        const char* what;
        std::function<void(WaveSession&)> arrange;
        LONG result;
    } cases[] = {
        {"the device answers", [](WaveSession&) {}, 0},
        {"no device behind the UART (no event 0x7F, even after the reset)",
         [](WaveSession& s) {
             EXPECT_TRUE(s.ok({"serialsim", "port", "COM2", "bare"}));
         },
         -198},
        {"no UART at the port",
         [](WaveSession& s) {
             EXPECT_TRUE(s.ok({"serialsim", "port", "COM2", "empty"}));
         },
         static_cast<LONG>(ERROR_GEN_FAILURE)},
        {"no kernel driver",
         [](WaveSession& s) {
             s.host({"driver", "unload", "LmNtDrv"});
         },
         -232},
    };
    for (const Case& c : cases) {
        WaveSession s;
        // The fault is set up before the hub starts, because the result comes from its first open.
        // Each case has a session of its own, so one fault cannot reach the next.
        c.arrange(s);
        EXPECT_EQ(s.start_hub(), c.result) << c.what;
        // Whatever the open's own error code was, a client sees the same plain MMSYSERR_ERROR.
        EXPECT_EQ(run_client(client_named("other.exe"), "out"),
                  c.result ? MMSYSERR_ERROR : MMSYSERR_NOERROR)
            << c.what << ": the device stays closed after a failed open";
    }
    // Another process holds the device: the driver opens it without sharing,
    // so not even a device that allows shared opens is opened a second time.
    for (bool shared : {false, true}) {
        WaveSession s;
        if (shared) {
            // Set before the driver is unloaded and loaded again, so that the new load finds it.
            s.set_parameter("LmNtDrv", "NoExclusive", 1);
            s.host({"driver", "unload", "LmNtDrv"});
            EXPECT_EQ(s.host({"driver", "load", "LmNtDrv"}).error, 0u);
        }
        // The holder must have reported its open before the hub tries, or the hub could win the
        // device and the case would test nothing. It keeps the device for 60 seconds, longer than
        // the hub's attempt should take.
        Program holder({"lmdevice", "--seconds", "60"});
        ASSERT_EQ(holder.until("open"), "open ok");
        EXPECT_EQ(s.start_hub(), -232) << shared;
    }
}

TEST(WaveSession, BuffersWithoutMemoryOrWritableRoomAreRefusedAndNothingIsLost) {
    WaveSession s;
    ASSERT_EQ(s.start_hub(), 0);
    const WAVEFORMATEX f = pcm(8000, 1, 16);
    {
        OpenStream stream(f);
        auto a = tone16(800, 0.3, 9000), b = tone16(800, 0.7, 9000);
        WAVEHDR ha{}, hb{};
        ha.lpData = reinterpret_cast<LPSTR>(a.data());
        ha.dwBufferLength = static_cast<DWORD>(a.size());
        // Copied before either header is prepared, so the second takes over the length but no
        // driver flags.
        hb = ha;
        hb.lpData = reinterpret_cast<LPSTR>(b.data());
        waveOutPrepareHeader(stream.out, &ha, sizeof ha);
        waveOutPrepareHeader(stream.out, &hb, sizeof hb);
        // The failure hits the block for the converted sound, before the header is marked as
        // queued. The same header can therefore be written again without being prepared anew.
        mv::platform::fail_next_global_allocs(1);
        EXPECT_EQ(waveOutWrite(stream.out, &ha, sizeof ha), MMSYSERR_NOMEM);
        EXPECT_FALSE(ha.dwFlags & WHDR_INQUEUE);
        // Without a completion block the buffer stays queued; the next write
        // sends it first.
        mv::platform::fail_next_heap_allocs(1);
        EXPECT_EQ(waveOutWrite(stream.out, &ha, sizeof ha), MMSYSERR_NOERROR);
        EXPECT_EQ(waveOutWrite(stream.out, &hb, sizeof hb), MMSYSERR_NOERROR);
        ASSERT_TRUE(stream.wait_done(ha));
        ASSERT_TRUE(stream.wait_done(hb));
        auto expected = expected_playback(a, f);
        const auto second = expected_playback(b, f);
        // Both sounds once and in the order of writing: the first must be neither lost nor
        // overtaken, nor played twice when the next write submits it.
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_TRUE(s.heard(expected.size()) == expected);
        waveOutUnprepareHeader(stream.out, &ha, sizeof ha);
        waveOutUnprepareHeader(stream.out, &hb, sizeof hb);
    }
    HWAVEIN in = 0;
    ASSERT_EQ(waveInOpen(&in, device_id(false), &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    const long page = sysconf(_SC_PAGESIZE);
    // Readable but not writable, so the driver's probe of the buffer fails before anything is
    // queued. The 800 bytes used lie well within one page.
    void* room = mmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    WAVEHDR h{};
    h.lpData = static_cast<LPSTR>(room);
    h.dwBufferLength = 800;
    waveInPrepareHeader(in, &h, sizeof h);
    EXPECT_EQ(waveInAddBuffer(in, &h, sizeof h), MMSYSERR_NOMEM) << "a buffer it cannot write into";
    EXPECT_FALSE(h.dwFlags & WHDR_INQUEUE);
    waveInUnprepareHeader(in, &h, sizeof h);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
    munmap(room, page);
}

// Whether the program printed a line that begins with `prefix`, among the
// lines read so far or those that come.
bool printed(Program& p, const std::string& prefix) {
    // Lines already read are searched first, as a wait for new output would miss a line that an
    // earlier wait passed over.
    for (const std::string& l : p.lines())
        if (l.rfind(prefix, 0) == 0) return true;
    return !p.until(prefix, 10s).empty();
}

bool traced(WaveSession& s, const std::string& text) {
    // The text is joined on directly, so it must begin with the blank or the exclamation mark that
    // follows the name in the trace.
    return printed(*s.hub, "trace Wave" + text);
}

TEST(WaveSession, ASuspendWaitsUntilNoProgramPlaysAndAResumeOpensAgain) {
    WaveSession s;
    ASSERT_EQ(s.start_hub(), 0);
    const WAVEFORMATEX f = pcm(8000, 1, 16);
    {
        OpenStream stream(f);
        // A refused suspend changes nothing: it returns 65 while a stream is open, and the hub
        // must ask again later.
        EXPECT_EQ(s.command(4144), 65) << "a stream is open";
        // This program holds the wave-out stream, nobody wave-in.
        EXPECT_TRUE(traced(s, "!SUSPEND [wave_session_tests"));
        for (const std::string& l : s.hub->lines())
            if (l.rfind("trace Wave!SUSPEND [", 0) == 0) {
                // The line ends with two lists, wave-out and then wave-in. The first closes after
                // one name and its comma, the second is empty.
                EXPECT_EQ(l.substr(l.size() - 4), ",][]") << l;
            }
    }
    // The stream was closed at the end of the block above, so the same command now succeeds.
    EXPECT_EQ(s.command(4144), 0);
    EXPECT_TRUE(mv::testing::wait_until(
        [&] { return s.commands().find("\n2\n") != std::string::npos; }, kGuardMs))
        << "the device was closed: " << s.commands();
    HWAVEOUT out = 0;
    // A suspended device answers with MMSYSERR_ALLOCATED, where a closed one gives MMSYSERR_ERROR,
    // so the two states can be told apart.
    EXPECT_EQ(waveOutOpen(&out, device_id(true), &f, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED)
        << "suspended";
    EXPECT_EQ(s.command(4145), 0);
    ASSERT_EQ(waveOutOpen(&out, device_id(true), &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR)
        << "the device is open again";
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

TEST(WaveSession, QueriesAndCommandsOfTheChannelReachTheAdapter) {
    WaveSession s;
    ASSERT_EQ(s.start_hub(), 0);
    // The capability query: its long event's payload reaches the hub first.
    EXPECT_EQ(s.command(33), 33);
    EXPECT_TRUE(printed(*s.hub, "copydata 226 "));
    // A code without a rule of its own goes to the device by its low bytes.
    EXPECT_EQ(s.command(4105, 0x1203), 0);
    // 4105 is 0x1009 and the parameter 0x1203 ends in 03, so the device gets command 9 with
    // parameter 3. Either form in the list is accepted, with the parameter or without.
    EXPECT_TRUE(mv::testing::wait_until(
        [&] {
            // The adapter takes command 9 without a parameter byte.
            const std::string c = s.commands();
            return c.find("\n9\n") != std::string::npos || c.find("\n9 3\n") != std::string::npos;
        },
        kGuardMs))
        << s.commands();
    // Line mode, then a volume above what the device takes.
    EXPECT_EQ(s.command(27, 0), 1);
    EXPECT_EQ(s.command(247, 40), 0);
    // The same command with 20 instead of 40 returns 1, which shows that the refusal above was due
    // to the value.
    EXPECT_EQ(s.command(247, 20), 1);
    EXPECT_EQ(s.command(4232), 0) << "no wave-out stream";
}

TEST(WaveSession, DiagnosticsAskedWhileAToneIsQueuedWaitForTheLastClose) {
    WaveSession s;
    ASSERT_EQ(s.start_hub(), 0);
    const WAVEFORMATEX f = pcm(8000, 1, 16);
    auto data = tone16(16000, 0.3, 8000);  // two seconds
    {
        OpenStream stream(f);
        WAVEHDR h{};
        h.lpData = reinterpret_cast<LPSTR>(data.data());
        h.dwBufferLength = static_cast<DWORD>(data.size());
        waveOutPrepareHeader(stream.out, &h, sizeof h);
        // Paused before the write, so the buffer stays queued however long the next steps take.
        ASSERT_EQ(waveOutPause(stream.out), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(stream.out, &h, sizeof h), MMSYSERR_NOERROR);
        // The command returns 0 although it is put off, so the result alone does not show that it
        // was sent. 28 is the 1c in the trace.
        EXPECT_EQ(s.command(140, 28), 0);
        EXPECT_TRUE(traced(s, " ###### START/STOP diagnostics (1c) SKIPPED ######"));
        EXPECT_EQ(s.commands().find("140 28"), std::string::npos) << "not sent yet";
        // Needed before the block ends: with a buffer still queued the close would be refused, and
        // the delayed command waits for that close.
        ASSERT_EQ(waveOutReset(stream.out), MMSYSERR_NOERROR);
        ASSERT_TRUE(stream.wait_done(h));
        waveOutUnprepareHeader(stream.out, &h, sizeof h);
    }
    EXPECT_TRUE(mv::testing::wait_until(
        [&] { return s.commands().find("140 28\n") != std::string::npos; }, kGuardMs))
        << "sent at the last close: " << s.commands();
}

TEST(WaveSession, AMixerClientOfAnotherProcessHearsOfEachChangeOnce) {
    WaveSession s;
    ASSERT_EQ(s.start_hub(), 0);
    Program client({"wave_mixer_client", "8"});
    // The values come from the hidden window.
    EXPECT_EQ(client.until("value 110 "), "value 110 " + std::to_string(0x4444));
    EXPECT_EQ(s.hub->until("event 4192 "), "event 4192 0");
    EXPECT_EQ(client.until("value 21 "), "value 21 " + std::to_string(0x4447));
    // The command channel is the hidden application's only.
    EXPECT_EQ(client.until("channel "), "channel 8");
    // Changes made before the client listens would bring it no notice, so the test waits for this
    // line first.
    ASSERT_EQ(client.until("ready"), "ready");
    EXPECT_EQ(s.command(247, 16), 1);
    // 20 is the last of the four notices of the first change. Waiting for it keeps those of the
    // second change from mixing in, so the exact order can be compared at the end.
    EXPECT_EQ(client.until("notice 20"), "notice 20");
    EXPECT_EQ(s.command(231, 16), 1);
    EXPECT_EQ(client.until("notice 21"), "notice 21");
    EXPECT_EQ(client.wait(30000), 0);
    std::vector<std::string> notices;
    for (const std::string& l : client.lines())
        if (l.rfind("notice ", 0) == 0) notices.push_back(l.substr(7));
    // Comparing the whole list also catches a notice that comes twice, which waiting for single
    // lines would not.
    EXPECT_EQ(notices,
              (std::vector<std::string>{"110", "120", "10", "20", "111", "121", "11", "21"}));
}

// Creates the key if it is missing. A failed assertion here leaves this helper alone, and the
// calling test continues.
void set_hidden_dword(const char* name, DWORD value) {
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Porvent\\Lumora\\PvHide32", 0, nullptr,
                             0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

// PvHide32 itself on the serial model: it steers the device through the
// mixer's command channel and hands the device's events to a client of
// another process.
TEST(WaveSession, TheHiddenApplicationDrivesTheSerialModelThroughTheChannel) {
    WaveSession s;
    ASSERT_TRUE(mv::platform::install_system_files(mv::testing::program_dir()));
    // Both settings are written before the program is started, so they are in place for its first
    // look at the registry.
    set_hidden_dword("Com-Port", 2);
    set_hidden_dword("Handle USB", 0);
    Program hidden({"PvHide32"});
    HWND window = 0;
    // The window appears some time after the start, so the condition stores the handle as it polls
    // and is met once it is not zero.
    ASSERT_TRUE(mv::testing::wait_until([&] { return (window = s.hub_window()) != 0; }, kGuardMs));
    // The hidden application names its window to the wave driver when its
    // tray icon is added; the wave driver's request for it stands in here.
    SendMessage(window, 0x0400 + 2, 4097, 0);
    EXPECT_EQ(mvctl_line({"hidden", "send", "4", "0"}), "4129 (0x00001021)");
    Program events({"mvctl", "events", "pstn", "--count", "2", "--timeout", "20000"});
    // The ring is simulated after the client has attached; an event sent earlier would have no one
    // to receive it.
    ASSERT_FALSE(events.until("attached to").empty());
    ASSERT_TRUE(s.ok({"serialsim", "ring", "200,300", "1"}));
    EXPECT_FALSE(events.until("event 118 ").empty()) << "RING";
    ASSERT_TRUE(s.ok({"serialsim", "callerid", "5551234", "SMITH"}));
    EXPECT_FALSE(events.until("event 225 ").empty()) << "caller ID";
    // The capability query's long reply reaches the hidden application,
    // which answers its client with the capability word.
    const std::string caps = mvctl_line({"hidden", "send", "3", "33"});
    // Any number but 0 and -1 is accepted, since those two, like empty output, would mean that no
    // capability word came back.
    EXPECT_FALSE(caps.empty() || caps.rfind("0 ", 0) == 0 || caps.rfind("-1 ", 0) == 0) << caps;
    // A client's off-hook command reaches the adapter.
    EXPECT_EQ(mvctl_line({"hidden", "send", "3", "26"}).substr(0, 1), "0");
    // No line end after the number, so the command is found whether or not a parameter follows it.
    // The price is that a longer number beginning with 26 would match as well.
    EXPECT_TRUE(mv::testing::wait_until(
        [&] { return s.commands().find("\n26") != std::string::npos; }, kGuardMs))
        << s.commands();
    EXPECT_EQ(mvctl_line({"hidden", "send", "5", "0"}), "4130 (0x00001022)");
    // A second run of the program asks the first to end. Both exits are checked: the one that
    // asked, then the one that was running.
    Program ends({"PvHide32", "terminate"});
    EXPECT_EQ(ends.wait(30000), 0);
    EXPECT_EQ(hidden.wait(30000), 0);
}

// WOM_DONE as a function callback of this process sees it.
std::atomic<int> g_done_count{0};
// Atomic because the callback may run on a thread other than the test's. The header is stored
// before the count goes up, so a reader that sees the new count also sees its header.
std::atomic<DWORD_PTR> g_done_header{0};
void on_wave_out(HDRVR, UINT message, DWORD_PTR, DWORD_PTR header, DWORD_PTR) {
    // The callback is called for opening and closing as well, and those would spoil the count.
    if (message != WOM_DONE) return;
    g_done_header = header;
    ++g_done_count;
}

TEST(WaveSession, AnIpHoldTakesTheFullDuplexStreamsAndTheOwnerGivesAHeldHeaderBack) {
    WaveSession s;
    ASSERT_EQ(s.start_hub(), 0);
    // Without open streams there is nothing to take, and the two zeros in the trace show that
    // neither direction was found.
    EXPECT_EQ(s.command(4272), -1) << "nothing to hold";
    EXPECT_TRUE(traced(s, "!ERROR - HOLD-IP (1) (in=0,out=0)"));
    const WAVEFORMATEX f = pcm(8000, 1, 16);
    HWAVEIN in = 0;
    HWAVEOUT out = 0;
    ASSERT_EQ(waveInOpen(&in, device_id(false), &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutOpen(&out, device_id(true), &f, reinterpret_cast<DWORD_PTR>(&on_wave_out), 0,
                          CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    EXPECT_EQ(s.command(4272), 0);
    EXPECT_TRUE(traced(s, " HOLD-IP OK (FDX) 0,0"));
    // A buffer of the held playback stream stays queued while paused; the
    // hub, another process, declares it played, and this process's stream
    // gives it back to its callback.
    auto data = tone16(8000, 0.3, 8000);
    WAVEHDR h{};
    h.lpData = reinterpret_cast<LPSTR>(data.data());
    h.dwBufferLength = static_cast<DWORD>(data.size());
    // Paused first, so that the buffer cannot finish by playing. A callback seen later can then
    // come only from the hub's command.
    ASSERT_EQ(waveOutPause(out), MMSYSERR_NOERROR);
    waveOutPrepareHeader(out, &h, sizeof h);
    ASSERT_EQ(waveOutWrite(out, &h, sizeof h), MMSYSERR_NOERROR);
    // Set back after the write and before the command, so the wait below counts what the command
    // causes.
    g_done_count = 0;
    // The header's address is just a number to the hub, which runs in another process. The
    // stream's owner has to hand the header to its callback, and the check below expects the same
    // address there.
    EXPECT_EQ(s.command(4274, static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(&h))), 0);
    ASSERT_TRUE(mv::testing::wait_until([] { return g_done_count > 0; }, kGuardMs));
    EXPECT_EQ(g_done_header, reinterpret_cast<DWORD_PTR>(&h));
    EXPECT_EQ(s.command(4273), 0);
    ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
    // The header lives on this function's stack, so it must be back before it is unprepared and
    // the stream is closed.
    ASSERT_TRUE(mv::testing::wait_until([&] { return (h.dwFlags & WHDR_DONE) != 0; }, kGuardMs));
    waveOutUnprepareHeader(out, &h, sizeof h);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
}

}  // namespace
