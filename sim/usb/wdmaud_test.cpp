// The system's wave driver (wdmaud.drv) over the simulated USB adapter's
// audio functions: the devices it makes, playing toward the set without a
// gap, looping, recording the line, resets, and the mixer's controls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kobj/kernel_objects.h"
#include "platform/loader/install_layout.h"
#include "platform/mm/mmddk.h"
#include "platform/mm/mmsystem.h"
#include "platform/testing/test_root.h"
#include "platform/wdmaud/registration.h"
#include "sim/usb/usb_device_names.h"
#include "sim/usb/usbsim_client.h"

namespace {

using mv::sim::usb::UsbSimClient;

// Gives each test a session with one adapter, the system files installed and the wave driver
// registered, in that order. A step that fails ends the set-up and keeps the test body from
// running.
class Wdmaud : public ::testing::Test {
  protected:
    void SetUp() override {
        sim_ = UsbSimClient::plug(5);
        ASSERT_TRUE(sim_);
        ASSERT_TRUE(mv::platform::install_system_files(mv::testing::program_dir()));
        ASSERT_TRUE(mv::wdmaud::register_system_wave_driver());
    }

    // Collects what a side heard until there are enough samples, since each request returns only
    // what is new. On a timeout it returns what it has, and it may also return more than asked, so
    // comparing the result for equality catches both missing and surplus samples.
    std::vector<std::int16_t> heard(bool line, std::size_t at_least) {
        std::vector<std::int16_t> all;
        mv::testing::wait_until([&] {
            auto more = sim_->heard(line);
            all.insert(all.end(), more.begin(), more.end());
            return all.size() >= at_least;
        });
        return all;
    }

    // Declared first, so the session root is made before the adapter is plugged and goes away
    // last.
    mv::testing::ScopedTestRoot root_;
    std::optional<UsbSimClient> sim_;
};

WAVEFORMATEX pcm8k(WORD bits = 16) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = 8000;
    // With one channel a block is one sample: 2 bytes and 16000 bytes per second at 16 bits, 1
    // byte and 8000 at 8 bits. The size fields have to agree with the sample width.
    f.nBlockAlign = static_cast<WORD>(bits / 8);
    f.nAvgBytesPerSec = 8000u * f.nBlockAlign;
    f.wBitsPerSample = bits;
    return f;
}

// Asks for the device interface behind a wave-out (0), wave-in (1) or mixer (any other kind)
// device. The device number is passed in place of an open handle, so no stream is needed. The
// answer is UTF-16, up to 256 units or 512 bytes, and is narrowed unit by unit, which suits plain
// ASCII paths; an error gives an empty string.
std::string interface_path(UINT msg_kind, UINT id) {
    std::vector<char16_t> units(256, 0);
    MMRESULT r = msg_kind == 0 ? waveOutMessage(static_cast<HWAVEOUT>(id), DRV_QUERYDEVICEINTERFACE,
                                                reinterpret_cast<DWORD_PTR>(units.data()), 512)
                 : msg_kind == 1 ? waveInMessage(static_cast<HWAVEIN>(id), DRV_QUERYDEVICEINTERFACE,
                                                 reinterpret_cast<DWORD_PTR>(units.data()), 512)
                                 : mixerMessage(static_cast<HMIXER>(id), DRV_QUERYDEVICEINTERFACE,
                                                reinterpret_cast<DWORD_PTR>(units.data()), 512);
    if (r != MMSYSERR_NOERROR) return {};
    std::string s;
    for (char16_t c : units) {
        if (!c) break;
        s.push_back(static_cast<char>(c));
    }
    return s;
}

// What a stream's callback saw.
struct Done {
    // Guards both lists, which the callback fills while the test thread reads them. It is not
    // recursive, so count() and wait_for() must not be called with it held.
    std::mutex mutex;
    std::vector<UINT> messages;
    std::vector<WAVEHDR*> headers;
    HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    ~Done() { CloseHandle(event); }

    static void CALLBACK_fn(HDRVR, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
        // The instance value is the Done object given at open, so that object has to outlive the
        // stream.
        auto* self = reinterpret_cast<Done*>(instance);
        std::lock_guard lock(self->mutex);
        self->messages.push_back(msg);
        // Only these two messages carry a buffer header in p1. Open and close are kept in the
        // message list alone, so count() is the number of buffers handed back.
        if (msg == WOM_DONE || msg == WIM_DATA)
            self->headers.push_back(reinterpret_cast<WAVEHDR*>(p1));
        SetEvent(self->event);
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return headers.size();
    }
    bool wait_for(std::size_t n) {
        return mv::testing::wait_until([&] { return count() >= n; });
    }
};

TEST_F(Wdmaud, EachFunctionGivesItsDevicesUnderTheAdaptersNames) {
    auto names =
        mv::sim::usb::device_names(mv::sim::usb::UsbIdentity::for_product(5, "MV05-000001"));
    // The Aux function only records, so two functions make one wave-out device but two wave-in
    // devices, and each has a mixer. Wave-in device 1 is the Aux function.
    ASSERT_EQ(waveOutGetNumDevs(), 1u);
    ASSERT_EQ(waveInGetNumDevs(), 2u);
    ASSERT_EQ(mixerGetNumDevs(), 2u);
    WAVEOUTCAPS out{};
    ASSERT_EQ(waveOutGetDevCaps(0, &out, sizeof out), MMSYSERR_NOERROR);
    EXPECT_EQ(std::string(out.szPname), names.wave_out_name);
    EXPECT_EQ(out.dwFormats, WAVE_FORMAT_1M16);
    WAVEINCAPS in{};
    ASSERT_EQ(waveInGetDevCaps(1, &in, sizeof in), MMSYSERR_NOERROR);
    EXPECT_EQ(std::string(in.szPname), names.aux_in_name);
    EXPECT_EQ(interface_path(0, 0), names.audio_path);
    EXPECT_EQ(interface_path(1, 0), names.audio_path);
    EXPECT_EQ(interface_path(1, 1), names.aux_path);
    EXPECT_EQ(interface_path(2, 0), names.audio_path);
    // The driver entry names the system's driver.
    char entry[128] = {};
    ASSERT_EQ(
        waveOutMessage(0, DRV_QUERYDRVENTRY, reinterpret_cast<DWORD_PTR>(entry), sizeof entry),
        MMSYSERR_NOERROR);
    // Only mono PCM at 8000 samples per second, of 16 or 8 bits.
    WAVEFORMATEX f = pcm8k();
    // A format query opens no stream, so it needs no handle and leaves nothing to close.
    EXPECT_EQ(waveOutOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    f.nSamplesPerSec = 11025;
    EXPECT_EQ(waveOutOpen(nullptr, 0, &f, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
    f = pcm8k(8);
    EXPECT_EQ(waveInOpen(nullptr, 1, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    f.nChannels = 2;
    EXPECT_EQ(waveInOpen(nullptr, 1, &f, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
}

TEST_F(Wdmaud, BuffersPlayTowardTheSetOneAfterTheOtherAndLoops) {
    WAVEFORMATEX f = pcm8k();
    Done done;
    HWAVEOUT wave = 0;
    ASSERT_EQ(waveOutOpen(&wave, 0, &f, reinterpret_cast<DWORD_PTR>(&Done::CALLBACK_fn),
                          reinterpret_cast<DWORD_PTR>(&done), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    // Three buffers of 512 samples, each its own ramp; the second loops
    // twice over itself.
    std::vector<std::int16_t> data[3];
    WAVEHDR headers[3] = {};
    for (int b = 0; b < 3; ++b) {
        data[b].resize(512);
        // The three ramps cover 1000 to 1511, 2000 to 2511 and 3000 to 3511. No value occurs in
        // two buffers, so a sample out of place shows which buffer it came from.
        for (int i = 0; i < 512; ++i) data[b][i] = static_cast<std::int16_t>(1000 * (b + 1) + i);
        headers[b].lpData = reinterpret_cast<LPSTR>(data[b].data());
        headers[b].dwBufferLength = 1024;
        if (b == 1) {
            // With both flags on one header the loop is that buffer alone, and dwLoops is the
            // total number of times it plays, not the number of extra repeats.
            headers[b].dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
            headers[b].dwLoops = 2;
        }
        ASSERT_EQ(waveOutPrepareHeader(wave, &headers[b], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    for (WAVEHDR& h : headers) ASSERT_EQ(waveOutWrite(wave, &h, sizeof h), MMSYSERR_NOERROR);
    // The looped buffer plays twice but is handed back once, after its last pass, so three buffers
    // give three completions.
    ASSERT_TRUE(done.wait_for(3));
    {
        std::lock_guard lock(done.mutex);
        ASSERT_EQ(done.messages.front(), WOM_OPEN);
        EXPECT_EQ(done.headers, (std::vector<WAVEHDR*>{&headers[0], &headers[1], &headers[2]}));
    }
    // A finished header must have the done flag set and the queued flag cleared.
    for (WAVEHDR& h : headers) EXPECT_EQ(h.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    std::vector<std::int16_t> want = data[0];
    want.insert(want.end(), data[1].begin(), data[1].end());
    want.insert(want.end(), data[1].begin(), data[1].end());
    want.insert(want.end(), data[2].begin(), data[2].end());
    // The four passes make 2048 samples, which is 12 steps of 160 and 128 more. The set has to
    // hear exactly these, with no silence between buffers and no padding after the last one.
    EXPECT_EQ(heard(false, want.size()), want);  // the set, without a gap
    MMTIME t{};
    t.wType = TIME_SAMPLES;
    ASSERT_EQ(waveOutGetPosition(wave, &t, sizeof t), MMSYSERR_NOERROR);
    // The position counts what was played, so the second pass is included: 512 + 2 * 512 + 512.
    EXPECT_EQ(t.u.sample, 2048u);
    for (WAVEHDR& h : headers) waveOutUnprepareHeader(wave, &h, sizeof h);
    EXPECT_EQ(waveOutClose(wave), MMSYSERR_NOERROR);
    // The lock is taken only after the close has returned, because the callback that delivers
    // WOM_CLOSE needs the same mutex.
    std::lock_guard lock(done.mutex);
    EXPECT_EQ(done.messages.back(), WOM_CLOSE);
}

TEST_F(Wdmaud, AResetHandsBackWhatWaits) {
    WAVEFORMATEX f = pcm8k();
    Done done;
    HWAVEOUT wave = 0;
    ASSERT_EQ(waveOutOpen(&wave, 0, &f, reinterpret_cast<DWORD_PTR>(&Done::CALLBACK_fn),
                          reinterpret_cast<DWORD_PTR>(&done), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    // All four headers share this one block, which playing only reads. They queue 8 s of sound, so
    // buffers are sure to be waiting when the close and the reset come.
    std::vector<std::int16_t> second(8000 * 2, 100);  // 2 s each
    WAVEHDR headers[4] = {};
    for (WAVEHDR& h : headers) {
        h.lpData = reinterpret_cast<LPSTR>(second.data());
        h.dwBufferLength = static_cast<DWORD>(second.size() * 2);
        ASSERT_EQ(waveOutPrepareHeader(wave, &h, sizeof h), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(wave, &h, sizeof h), MMSYSERR_NOERROR);
    }
    // A stream with buffers still queued cannot be closed; the refusal leaves it open, so the
    // reset below works on the same handle.
    EXPECT_EQ(waveOutClose(wave), WAVERR_STILLPLAYING);
    ASSERT_EQ(waveOutReset(wave), MMSYSERR_NOERROR);
    // The count is read without waiting on purpose: the callbacks must have run by the time
    // waveOutReset returns.
    EXPECT_EQ(done.count(), 4u);  // every header, before the reset returned
    for (WAVEHDR& h : headers) EXPECT_EQ(h.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    for (WAVEHDR& h : headers) waveOutUnprepareHeader(wave, &h, sizeof h);
    EXPECT_EQ(waveOutClose(wave), MMSYSERR_NOERROR);
}

TEST_F(Wdmaud, TheAuxWaveInRecordsWhatTheLineSays) {
    std::vector<std::int16_t> speech(1500);
    // The subtraction wraps in size_t, but the cast to 16 bits brings it back to the range meant:
    // -700 for the first sample, 799 for the last.
    for (std::size_t i = 0; i < speech.size(); ++i) speech[i] = static_cast<std::int16_t>(i - 700);
    ASSERT_TRUE(sim_->say(true, speech));
    WAVEFORMATEX f = pcm8k();
    Done done;
    HWAVEIN wave = 0;
    ASSERT_EQ(waveInOpen(&wave, 1, &f, reinterpret_cast<DWORD_PTR>(&Done::CALLBACK_fn),
                         reinterpret_cast<DWORD_PTR>(&done), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    std::vector<std::int16_t> buffers[4];
    WAVEHDR headers[4] = {};
    for (int b = 0; b < 4; ++b) {
        buffers[b].resize(512);
        headers[b].lpData = reinterpret_cast<LPSTR>(buffers[b].data());
        headers[b].dwBufferLength = 1024;
        ASSERT_EQ(waveInPrepareHeader(wave, &headers[b], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        // The buffers are queued before the start, so the first recorded sample already has a
        // place to go.
        ASSERT_EQ(waveInAddBuffer(wave, &headers[b], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(waveInStart(wave), MMSYSERR_NOERROR);
    // Three buffers hold 1536 samples: the 1500 spoken and 36 of silence. Sample 1500 is thus the
    // first one after the speech.
    ASSERT_TRUE(done.wait_for(3));
    std::vector<std::int16_t> got;
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(headers[b].dwBytesRecorded, 1024u);
        got.insert(got.end(), buffers[b].begin(), buffers[b].end());
    }
    EXPECT_TRUE(std::equal(speech.begin(), speech.end(), got.begin()));
    EXPECT_EQ(got[1500], 0);  // then the line is silent
    // Stop hands back the buffer being filled once it holds something; reset
    // the rest.
    ASSERT_TRUE(mv::testing::wait_until([&] { return headers[3].dwBytesRecorded > 0; }));
    ASSERT_EQ(waveInStop(wave), MMSYSERR_NOERROR);
    EXPECT_EQ(done.count(), 4u);
    // The close succeeds without a reset because the stop handed back the fourth and last buffer,
    // leaving none queued.
    EXPECT_EQ(waveInClose(wave), MMSYSERR_NOERROR);
}

// An 8-bit stream hears and says the function's 16-bit samples converted:
// the high byte made unsigned, and back.
TEST_F(Wdmaud, AnEightBitStreamIsConvertedBothWays) {
    std::vector<std::int16_t> speech(400);
    for (std::size_t i = 0; i < speech.size(); ++i)
        speech[i] = static_cast<std::int16_t>((static_cast<int>(i % 256) - 128) * 256 + 77);
    ASSERT_TRUE(sim_->say(true, speech));
    WAVEFORMATEX f = pcm8k(8);
    Done in_done;
    HWAVEIN in = 0;
    ASSERT_EQ(waveInOpen(&in, 1, &f, reinterpret_cast<DWORD_PTR>(&Done::CALLBACK_fn),
                         reinterpret_cast<DWORD_PTR>(&in_done), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    std::vector<std::uint8_t> recorded(400);
    WAVEHDR h{};
    h.lpData = reinterpret_cast<LPSTR>(recorded.data());
    h.dwBufferLength = 400;
    ASSERT_EQ(waveInPrepareHeader(in, &h, sizeof h), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(in, &h, sizeof h), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    ASSERT_TRUE(in_done.wait_for(1));
    EXPECT_EQ(h.dwBytesRecorded, 400u);
    for (std::size_t i = 0; i < recorded.size(); ++i) ASSERT_EQ(recorded[i], i % 256) << i;
    MMTIME t{};
    t.wType = TIME_BYTES;
    ASSERT_EQ(waveInGetPosition(in, &t, sizeof t), MMSYSERR_NOERROR);
    // At one byte a sample the full buffer accounts for 400 bytes. Recording goes on after it is
    // full, so the position may already be higher.
    EXPECT_GE(t.u.cb, 400u);
    // The reset ends the recording that is still running, before the header is released and the
    // stream closed.
    waveInReset(in);
    waveInUnprepareHeader(in, &h, sizeof h);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);

    // Played back: the set hears each byte as its 16-bit sample.
    Done out_done;
    HWAVEOUT out = 0;
    ASSERT_EQ(waveOutOpen(&out, 0, &f, reinterpret_cast<DWORD_PTR>(&Done::CALLBACK_fn),
                          reinterpret_cast<DWORD_PTR>(&out_done), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    WAVEHDR p{};
    // The recorded bytes are played back as they are; the loop above has shown that byte i holds i
    // % 256.
    p.lpData = reinterpret_cast<LPSTR>(recorded.data());
    p.dwBufferLength = 400;
    ASSERT_EQ(waveOutPrepareHeader(out, &p, sizeof p), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(out, &p, sizeof p), MMSYSERR_NOERROR);
    ASSERT_TRUE(out_done.wait_for(1));
    std::vector<std::int16_t> want(400);
    for (std::size_t i = 0; i < want.size(); ++i)
        want[i] = static_cast<std::int16_t>((static_cast<int>(i % 256) - 128) * 256);
    EXPECT_EQ(heard(false, want.size()), want);
    t.wType = TIME_SAMPLES;
    ASSERT_EQ(waveOutGetPosition(out, &t, sizeof t), MMSYSERR_NOERROR);
    EXPECT_EQ(t.u.sample, 400u);
    waveOutUnprepareHeader(out, &p, sizeof p);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

TEST_F(Wdmaud, TheMixersControlsLiveInTheFunction) {
    HMIXER mixer = 0;
    ASSERT_EQ(mixerOpen(&mixer, 0, 0, 0, MIXER_OBJECTF_MIXER), MMSYSERR_NOERROR);
    MIXERCAPS caps{};
    ASSERT_EQ(mixerGetDevCaps(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.cDestinations, 2u);
    MIXERLINE line{};
    // The mixer calls use cbStruct to tell which structure they were given, so it is set before
    // each first use, here and for the structures below.
    line.cbStruct = sizeof line;
    line.dwDestination = 0;
    // The flag makes the call look the line up by dwDestination; the line id it fills in is what
    // the control query below needs.
    ASSERT_EQ(mixerGetLineInfo(mixer, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION),
              MMSYSERR_NOERROR);
    EXPECT_STREQ(line.szName, "Telephone");
    EXPECT_EQ(line.cControls, 2u);
    MIXERCONTROL controls[2] = {};
    MIXERLINECONTROLS lc{};
    lc.cbStruct = sizeof lc;
    lc.dwLineID = line.dwLineID;
    // When all controls are asked for, this count has to match the line's own cControls, checked
    // just above, and the array needs room for that many.
    lc.cControls = 2;
    lc.cbmxctrl = sizeof(MIXERCONTROL);
    lc.pamxctrl = controls;
    ASSERT_EQ(mixerGetLineControls(mixer, &lc, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ALL),
              MMSYSERR_NOERROR);
    EXPECT_EQ(controls[0].dwControlType, MIXERCONTROL_CONTROLTYPE_VOLUME);
    EXPECT_EQ(controls[1].dwControlType, MIXERCONTROL_CONTROLTYPE_MUTE);
    MIXERCONTROLDETAILS_UNSIGNED value{0x1234};
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = controls[0].dwControlID;
    d.cChannels = 1;
    d.cbDetails = sizeof value;
    // The details point at value itself, so the later steps only change value and the control id
    // and use the same structure again.
    d.paDetails = &value;
    ASSERT_EQ(
        mixerSetControlDetails(mixer, &d, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE),
        MMSYSERR_NOERROR);
    // The volume is read back from the adapter's side, not through the mixer: 0x1234 is 4660, so
    // the set has reached the function itself.
    EXPECT_NE(sim_->run({"audio"}).text.find("audio output-volume 4660 "), std::string::npos)
        << sim_->run({"audio"}).text;
    // A mute takes only 0 and 1.
    value.dwValue = 2;
    d.dwControlID = controls[1].dwControlID;
    EXPECT_EQ(
        mixerSetControlDetails(mixer, &d, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE),
        MIXERR_INVALVALUE);
    // Clearing the value first proves that the get call fills it in. It also shows that the
    // refused mute left the volume as it was.
    value.dwValue = 0;
    d.dwControlID = controls[0].dwControlID;
    ASSERT_EQ(
        mixerGetControlDetails(mixer, &d, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE),
        MMSYSERR_NOERROR);
    EXPECT_EQ(value.dwValue, 0x1234u);
    EXPECT_EQ(mixerClose(mixer), MMSYSERR_NOERROR);
}

}  // namespace
