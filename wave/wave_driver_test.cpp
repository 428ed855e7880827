// The driver in one process, without a device: its record as every process
// finds it first, its answers while the device is closed, the command
// channel's owner rule and the mixer's clients.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/hidden_channel.h"
#include "platform/core/win_errors.h"
#include "platform/mm/mmddk.h"
#include "platform/testing/test_root.h"
#include "platform/window/list_messages.h"
#include "platform/window/window.h"
#include "wave/device_link.h"
#include "wave/driver_state.h"
#include "wave/ip_bridge.h"
#include "wave/mixer_channel.h"
#include "wave/trace.h"
#include "wave/wave_messages.h"

using namespace mv::wave;

namespace {

// Every test gets a root of its own and a newly attached record. The root is a member, so it is
// destroyed only after TearDown() has detached the process from it.
struct Driver : ::testing::Test {
    mv::testing::ScopedTestRoot root;
    void SetUp() override { ASSERT_TRUE(attach_process(0)); }
    void TearDown() override { detach_process(); }
};

// Nothing has been sent to the driver yet, so these are the values attach_process() leaves. Many
// of the "nothing here" marks are not 0 (kIdle, kNoSlot, INVALID_HANDLE_VALUE), so a record that
// was merely zeroed would fail.
TEST_F(Driver, TheRecordStartsAsTheImageHasIt) {
    const DriverRecord& r = record();
    EXPECT_EQ(r.device, INVALID_HANDLE_VALUE);
    EXPECT_EQ(r.opener_pid, 0u);
    // 16 is the middle of the range 0 to 32 that the volume calls accept.
    EXPECT_EQ(r.playback_volume_requested, 16);
    EXPECT_EQ(r.recording_volume_requested, 16);
    EXPECT_EQ(r.playback_volume_current, 16);
    EXPECT_EQ(r.recording_volume_current, 16);
    EXPECT_EQ(r.line_mode_command, 11);
    EXPECT_EQ(r.diagnostics_state, 30);
    EXPECT_EQ(r.open_close, kIdle);
    EXPECT_EQ(r.held_playback_slot, kNoSlot);
    EXPECT_EQ(r.held_recording_slot, kNoSlot);
    EXPECT_EQ(r.fdx_playback_slot, kNoSlot);
    EXPECT_EQ(r.fdx_recording_slot, kNoSlot);
    EXPECT_EQ(r.out_markers.reset_state, kIdle);
    EXPECT_EQ(r.in_markers.completion_row, kIdle);
    EXPECT_EQ(r.ip_in.stopped, 1u);
    EXPECT_EQ(r.ip_out.paused, 1u);
    EXPECT_EQ(r.ip_out.block_align, 1u);
    // High indexes are looked at here and below, so that filling in only the first entry of an
    // array would not pass.
    EXPECT_EQ(r.mixer_clients[9].callback, ~Address{0});
    EXPECT_EQ(r.mixer_clients[9].open_flags, 0xFFFFFFFFu);
    EXPECT_EQ(r.wave_out[3].stream_handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(r.out_queue[127].slot, kNoSlot);
    EXPECT_EQ(r.notify_threads, 1) << "this process's notify thread";
}

// Needs no attached record, since trace_line() works on its argument alone. The limit applies to
// the text without the prefix: 200 characters become 123, and the whole line has 4 + 123 = 127.
TEST(DriverTrace, LinesBeginWithWaveAndKeepAtMost123CharactersOfText) {
    EXPECT_EQ(trace_line(" Event=;E76,0"), "Wave Event=;E76,0");
    const std::string long_text(200, 'x');
    EXPECT_EQ(trace_line(long_text.c_str()), "Wave" + std::string(123, 'x'));
}

// Several system errors share one multimedia result, so the mapping cannot be turned back.
// ERROR_IO_PENDING counts as success because an overlapped request that is still running has been
// accepted.
TEST(DriverErrors, SystemErrorsBecomeMultimediaResults) {
    struct Case {
        DWORD error;
        MMRESULT result;
    } cases[] = {
        {0, MMSYSERR_NOERROR},
        {ERROR_IO_PENDING, MMSYSERR_NOERROR},
        {ERROR_INVALID_FUNCTION, MMSYSERR_NOTSUPPORTED},
        {ERROR_NOT_SUPPORTED, MMSYSERR_NOTSUPPORTED},
        {ERROR_ACCESS_DENIED, MMSYSERR_BADDEVICEID},
        {ERROR_NOT_ENOUGH_MEMORY, MMSYSERR_NOMEM},
        {ERROR_INSUFFICIENT_BUFFER, MMSYSERR_INVALPARAM},
        {ERROR_BUSY, MMSYSERR_ALLOCATED},
        {ERROR_GEN_FAILURE, MMSYSERR_ERROR},
        {ERROR_INVALID_HANDLE, MMSYSERR_ERROR},
    };
    // The error number is printed on failure because the loop gives the cases no other name.
    for (const Case& c : cases) EXPECT_EQ(multimedia_result(c.error), c.result) << c.error;
}

TEST_F(Driver, AnswersOfTheDriverProcedure) {
    for (UINT msg : {DRV_LOAD, DRV_ENABLE, DRV_OPEN, DRV_CLOSE, DRV_DISABLE, DRV_FREE})
        EXPECT_EQ(driver_message(msg, 0, 0), 1) << msg;
    EXPECT_EQ(driver_message(DRV_INSTALL, 0, 0), DRVCNF_RESTART);
    // DRV_CONFIGURE answers 0 with or without a hidden window; only DRV_QUERYCONFIGURE tells the
    // two apart, and it turns to 1 once command 4097 has registered one.
    EXPECT_EQ(driver_message(DRV_CONFIGURE, 0, 0), 0);
    EXPECT_EQ(driver_message(DRV_QUERYCONFIGURE, 0, 0), 0) << "no hidden window";
    EXPECT_EQ(driver_message(DRV_REMOVE, 0, 0), DRVCNF_OK) << "the system's default";
}

// A window of this thread that keeps what it is sent.
struct Listener {
    // Static because the window procedure is a lambda without captures and has no object to reach.
    // All Listeners therefore share these vectors, and a test should build only one at a time.
    static inline std::vector<std::string> lines;
    static inline std::vector<std::pair<UINT, LPARAM>> notices;
    HWND window = 0;
    Listener() {
        WNDCLASS wc{};
        wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            // The text is copied at once: the pointer leads to a string of the sender, which is
            // gone when trace() returns.
            if (m == LB_INSERTSTRING) lines.emplace_back(reinterpret_cast<const char*>(lp));
            // For this message lp is the identifier of the changed control and wp the mixer
            // handle; the tests compare only the control.
            if (m == MM_MIXM_CONTROL_CHANGE) notices.emplace_back(m, lp);
            return DefWindowProc(w, m, wp, lp);
        };
        wc.lpszClassName = "WaveTestListener";
        RegisterClass(&wc);
        window = CreateWindowEx(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
        // The vectors outlive a test, so what an earlier one left is dropped here.
        lines.clear();
        notices.clear();
    }
    ~Listener() { DestroyWindow(window); }
    // Serves what was sent and posted to this thread meanwhile.
    void pump() {
        // The notify thread is not this thread, so its notices reach the window procedure only
        // while this thread takes messages. A test that waits for them has to call pump() in its
        // wait condition.
        MSG m{};
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    }
};

// A window of the hidden application's class on this thread, which counts
// what it is sent.
struct HiddenWindow {
    // Counts only the request that DRV_CONFIGURE makes of the hidden application. It is shared by
    // all objects and not reset by the constructor, so a test sets it to 0 before it counts.
    static inline int configure = 0;
    HWND window = 0;
    HiddenWindow() {
        WNDCLASS wc{};
        wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            if (m == kHiddenMessage && wp == 4099 && lp == 1) ++configure;
            return DefWindowProc(w, m, wp, lp);
        };
        // The class name is what sets this window apart from a Listener's: both belong to this
        // process and have an empty title, yet command 4097 takes this one and refuses the other.
        wc.lpszClassName = mv::hidden_channel::kWindowClass;
        RegisterClass(&wc);
        window = CreateWindowEx(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    }
    ~HiddenWindow() { DestroyWindow(window); }
};

TEST_F(Driver, TheCommandChannelServesOnlyTheProcessOfTheHiddenWindow) {
    // Has to come before HiddenWindow is built: with no window of that class the channel refuses
    // the command, and the next line checks that the refused handle was not stored.
    EXPECT_EQ(mixer_message(DRV_USER, 0, 4097, 1234), MMSYSERR_NOTSUPPORTED);
    EXPECT_EQ(record().hidden_window, 0u);
    HiddenWindow hidden;
    EXPECT_EQ(mixer_message(DRV_USER, 0, 4097, hidden.window), 0u);
    EXPECT_EQ(record().hidden_window, hidden.window);
    EXPECT_EQ(driver_message(DRV_QUERYCONFIGURE, 0, 0), 1);
    HiddenWindow::configure = 0;
    EXPECT_EQ(driver_message(DRV_CONFIGURE, 0, 0), 0);
    EXPECT_EQ(HiddenWindow::configure, 1);
    // 0x5678 is no window of this test; the command stores the value as given.
    EXPECT_EQ(mixer_message(DRV_USER, 0, 4100, 0x5678), 0u);
    EXPECT_EQ(record().trace_list_box, 0x5678u);
    // Taken out again because trace() sends to whatever handle this field holds, and the commands
    // that follow may write trace lines.
    mixer_message(DRV_USER, 0, 4100, 0);
    // The hidden window can only be the hidden application's own.
    Listener other;
    // mixer_message() returns an unsigned DWORD, so the refusal arrives as 0xFFFFFFFF and equals
    // -1 only after the cast. The window registered before stays in the record.
    EXPECT_EQ(static_cast<LONG>(mixer_message(DRV_USER, 0, 4097, other.window)), -1);
    EXPECT_EQ(record().hidden_window, hidden.window);
    // A suspend with the device closed has nothing to close; the resume
    // then opens nothing.
    EXPECT_EQ(mixer_message(DRV_USER, 0, 4144, 0), 0u);
    // The flag is set although there was no device to close, and the resume clears it again
    // without trying an open, so the device handle stays invalid.
    EXPECT_EQ(record().suspended, 1u);
    EXPECT_EQ(mixer_message(DRV_USER, 0, 4145, 0), 0u);
    EXPECT_EQ(record().suspended, 0u);
    EXPECT_EQ(record().device, INVALID_HANDLE_VALUE);
    EXPECT_EQ(mixer_message(DRV_USER, 0, 33, 0), 0u) << "not asked with the device closed";
    EXPECT_EQ(mixer_message(DRV_USER, 0, 0x80001001u, hidden.window), MMSYSERR_NOTSUPPORTED)
        << "demo mode is off by default";
    EXPECT_EQ(record().demo_window, 0u);
    // Closing a device that is not open does nothing.
    EXPECT_EQ(mixer_message(DRV_USER, 0, 4161, 0), 0u);
}

// Command 4160 is the open the hidden application asks for. No kernel driver is loaded under this
// root, so it has to fail, and what follows checks that the record is left as it was before the
// attempt.
TEST_F(Driver, WithoutAKernelDeviceTheOpenFailsAndNothingStaysOpen) {
    HiddenWindow hidden;
    mixer_message(DRV_USER, 0, 4097, hidden.window);
    EXPECT_EQ(static_cast<LONG>(mixer_message(DRV_USER, 0, 4160, 0)), kOpenNoDevice);
    EXPECT_EQ(record().device, INVALID_HANDLE_VALUE);
    EXPECT_EQ(record().held_for_hidden, 0u);
    // An open that failed has to give this word back: open_close_wait() takes kIdle as the end of
    // the operation and would otherwise run to its time-out.
    EXPECT_EQ(record().open_close, kIdle);
    EXPECT_EQ(send_device_command(26, 0), -1) << "device closed";
    set_playback_volume(20);
    EXPECT_EQ(record().playback_volume_requested, 20) << "kept for the next open";
    // 33 is the first level past the range. It is dropped, not cut down to 32, so the 20 from
    // before remains.
    set_playback_volume(33);
    EXPECT_EQ(record().playback_volume_requested, 20) << "above 32 is refused";
    EXPECT_EQ(record().playback_volume_pending, 0u);
    EXPECT_EQ(device_version_query(), 0);
}

TEST_F(Driver, TheMixerTakesTenClients) {
    MIXERCAPSW caps{};
    EXPECT_EQ(mixer_message(MXDM_GETNUMDEVS, 0, 0, 0), 1u);
    ASSERT_EQ(mixer_message(MXDM_GETDEVCAPS, 0, reinterpret_cast<DWORD_PTR>(&caps), sizeof caps),
              0u);
    EXPECT_EQ(caps.wMid, 1);
    EXPECT_EQ(caps.wPid, 17);
    EXPECT_EQ(caps.vDriverVersion, 0x80001u);
    EXPECT_EQ(caps.cDestinations, 2u);
    EXPECT_EQ(std::u16string(caps.szPname), u"Mervanto NT Mixer 1.08.67");
    // Has room for one more than the mixer takes, so that the last open of the loop below, at i ==
    // kMixerClients, is the one that has to be refused with MMSYSERR_ALLOCATED.
    DWORD_PTR instances[kMixerClients + 1] = {};
    for (int i = 0; i <= kMixerClients; ++i) {
        MIXEROPENDESC desc{};
        // Gives each client a handle of its own, so that an entry can be traced to its open:
        // client 3 has 0x10003, which is looked for in mixer_clients[3] below.
        desc.hmx = 0x10000u + i;
        const DWORD r = mixer_message(MXDM_OPEN, reinterpret_cast<DWORD_PTR>(&instances[i]),
                                      reinterpret_cast<DWORD_PTR>(&desc), 0);
        EXPECT_EQ(r, i < kMixerClients ? MMSYSERR_NOERROR : MMSYSERR_ALLOCATED) << i;
    }
    // The instance handed out is the index of the client's entry, which is also what MXDM_CLOSE
    // takes to free it.
    EXPECT_EQ(instances[3], 3u);
    EXPECT_EQ(record().mixer_clients[3].mixer, 0x10003u);
    EXPECT_EQ(mixer_message(MXDM_CLOSE, 3, 0, 0), 0u);
    // Starts at a value that is no valid index, so the 3 found afterwards must have been written
    // by the open. With the other entries still taken, the freed one is the only place left.
    DWORD_PTR again = 99;
    MIXEROPENDESC desc{};
    EXPECT_EQ(mixer_message(MXDM_OPEN, reinterpret_cast<DWORD_PTR>(&again),
                            reinterpret_cast<DWORD_PTR>(&desc), 0),
              0u);
    EXPECT_EQ(again, 3u) << "the freed entry";
    EXPECT_EQ(mixer_message(MXDM_GETLINEINFO, 0, 0, 0), MMSYSERR_INVALPARAM) << "no record";
}

TEST_F(Driver, WaveDeviceZeroWhileTheDeviceIsClosed) {
    HiddenWindow hidden;
    mixer_message(DRV_USER, 0, 4097, hidden.window);
    // Both directions count the ordinary device and the bridge device; the bridge's own procedure,
    // asked at the end of this test, gives the same 2.
    EXPECT_EQ(wave_out_message(WODM_GETNUMDEVS, 0, 0, 0), 2u);
    EXPECT_EQ(wave_in_message(WIDM_GETNUMDEVS, 0, 0, 0), 2u);
    WAVEOUTCAPSW out{};
    EXPECT_EQ(wave_out_message(WODM_GETDEVCAPS, 0, reinterpret_cast<DWORD_PTR>(&out), sizeof out),
              0u);
    EXPECT_EQ(std::u16string(out.szPname), u"Mervanto NT Wave");
    EXPECT_EQ(out.wPid, 6);
    EXPECT_EQ(out.dwFormats, 0xFFu);
    EXPECT_EQ(out.wChannels, 2);
    EXPECT_EQ(out.dwSupport, WAVECAPS_VOLUME);
    WAVEINCAPSW in{};
    EXPECT_EQ(wave_in_message(WIDM_GETDEVCAPS, 0, reinterpret_cast<DWORD_PTR>(&in), sizeof in), 0u);
    EXPECT_EQ(in.wPid, 7);
    EXPECT_EQ(in.dwFormats, 5u);
    EXPECT_EQ(in.wChannels, 1);
    // A short record gets no more than its size.
    unsigned char small[6];
    // The pattern shows where writing stopped: with a size of 4, bytes 0 to 3 may change and byte
    // 4 has to keep 0xAB. Byte 0 is the low byte of wMid, the first field of the record.
    std::memset(small, 0xAB, sizeof small);
    EXPECT_EQ(wave_out_message(WODM_GETDEVCAPS, 0, reinterpret_cast<DWORD_PTR>(small), 4), 0u);
    EXPECT_EQ(small[0], 1);
    EXPECT_EQ(small[4], 0xAB);

    // The figures agree with each other: one 16-bit channel makes a block of 2 bytes, and 8000
    // blocks a second make 16000 bytes. The two variants below each start from this copy.
    WAVEFORMATEX good{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    WAVEFORMATEX odd = good;
    odd.wBitsPerSample = 3;  // only tag, rate, channels and block align count
    odd.nAvgBytesPerSec = 7;
    WAVEFORMATEX bad = good;
    bad.nSamplesPerSec = 44100;
    // A value no open would leave by chance; finding it unchanged after the loop proves that
    // neither a query nor a failed open wrote an instance.
    DWORD_PTR instance = 77;
    WAVEOPENDESC desc{};
    desc.hWave = 0x10001u;
    struct Case {
        const WAVEFORMATEX* format;
        DWORD flags;
        DWORD result;
    } cases[] = {
        {&good, WAVE_FORMAT_QUERY, MMSYSERR_NOERROR},
        {&odd, WAVE_FORMAT_QUERY, MMSYSERR_NOERROR},
        {&bad, WAVE_FORMAT_QUERY, WAVERR_BADFORMAT},
        {&bad, 0, WAVERR_BADFORMAT},
        {&good, 0, MMSYSERR_ERROR},  // the device is closed
    };
    // Each case runs for playback and recording alike. The bad format without the query flag gives
    // WAVERR_BADFORMAT and not MMSYSERR_ERROR, so the format is judged before the state of the
    // device, and a query succeeds even while the device is closed.
    for (const Case& c : cases) {
        desc.lpFormat = c.format;
        EXPECT_EQ(wave_out_message(WODM_OPEN, reinterpret_cast<DWORD_PTR>(&instance),
                                   reinterpret_cast<DWORD_PTR>(&desc), c.flags),
                  c.result);
        EXPECT_EQ(wave_in_message(WIDM_OPEN, reinterpret_cast<DWORD_PTR>(&instance),
                                  reinterpret_cast<DWORD_PTR>(&desc), c.flags),
                  c.result);
    }
    EXPECT_EQ(instance, 77u) << "no stream was opened";
    // With this answer the multimedia system prepares the header itself, so a program's
    // waveOutPrepareHeader still succeeds.
    EXPECT_EQ(wave_out_message(WODM_PREPARE, 0, 0, 0), MMSYSERR_NOTSUPPORTED);
    EXPECT_EQ(wave_out_message(WODM_CLOSE, 0, 0, 0), MMSYSERR_ERROR) << "not open";
    WAVEHDR h{};
    // Marked as prepared so that the missing stream, and not an unprepared header, is the reason
    // for the refusal.
    h.dwFlags = WHDR_PREPARED;
    EXPECT_EQ(wave_out_message(WODM_WRITE, 0, reinterpret_cast<DWORD_PTR>(&h), sizeof h),
              MMSYSERR_INVALHANDLE)
        << "not open";
    // The bridge device: an open without a format, or with no phone stream
    // open, opens nothing.
    EXPECT_EQ(ip_wave_in_message(WIDM_OPEN, 0, 0, 0), MMSYSERR_INVALPARAM);
    // A plain 8 kHz, 8-bit mono format with blocks of 1 byte, so that MMSYSERR_NOTENABLED below
    // comes from the absent phone stream and not from the format.
    WAVEFORMATEX bridge_format{};
    bridge_format.wFormatTag = 1;
    bridge_format.nChannels = 1;
    bridge_format.nSamplesPerSec = 8000;
    bridge_format.nBlockAlign = 1;
    bridge_format.wBitsPerSample = 8;
    WAVEOPENDESC bridge_desc{};
    bridge_desc.lpFormat = &bridge_format;
    EXPECT_EQ(ip_wave_out_message(WODM_OPEN, reinterpret_cast<DWORD_PTR>(&instance),
                                  reinterpret_cast<DWORD_PTR>(&bridge_desc), 0),
              MMSYSERR_NOTENABLED);
    EXPECT_EQ(ip_wave_out_message(WODM_GETNUMDEVS, 0, 0, 0), 2u);
}

TEST_F(Driver, TheTraceGoesToTheRegisteredListBoxOnly) {
    HiddenWindow hidden;
    Listener list;
    mixer_message(DRV_USER, 0, 4097, hidden.window);
    trace(" Event=;E%x,%x", 0x76, 2);
    EXPECT_TRUE(Listener::lines.empty()) << "no list box registered";
    // Unlike command 4097 this one accepts a Listener's window, so the list box need not be of the
    // hidden application's class.
    mixer_message(DRV_USER, 0, 4100, list.window);
    // No pump() is needed here: a message sent to a window of the same thread runs its window
    // procedure directly, so the line is stored when trace() returns.
    trace(" Event=;E%x,%x", 0x76, 2);
    // The "!" counts towards the 123 characters, which leaves 122 of the 200 letters.
    trace("!%s", std::string(200, 'y').c_str());
    ASSERT_EQ(Listener::lines.size(), 2u);
    EXPECT_EQ(Listener::lines[0], "Wave Event=;E76,2");
    EXPECT_EQ(Listener::lines[1], "Wave!" + std::string(122, 'y'));
}

TEST_F(Driver, TheNotifyThreadTellsTheMixerClientsOfAChangedControlOnce) {
    HiddenWindow hidden;
    mixer_message(DRV_USER, 0, 4097, hidden.window);
    Listener client;
    DWORD_PTR instance = 0;
    MIXEROPENDESC desc{};
    desc.hmx = 0x10007u;
    // With CALLBACK_WINDOW this field holds the window that gets the notices.
    desc.dwCallback = client.window;
    ASSERT_EQ(mixer_message(MXDM_OPEN, reinterpret_cast<DWORD_PTR>(&instance),
                            reinterpret_cast<DWORD_PTR>(&desc), CALLBACK_WINDOW),
              0u);
    // A playback volume (kept for the next open: the device is closed).
    EXPECT_EQ(mixer_message(DRV_USER, 0, 247, 20), 0u);
    EXPECT_EQ(record().playback_volume_requested, 20);
    ASSERT_TRUE(mv::testing::wait_until([&] {
        client.pump();
        // One volume change makes four notices, so this waits for the whole playback group.
        // Setting the recording volume sooner could mix the two groups and upset the order checked
        // below.
        return Listener::notices.size() >= 4;
    }));
    // Then a recording volume: its notices come after the playback ones, and
    // those were not repeated meanwhile.
    EXPECT_EQ(mixer_message(DRV_USER, 0, 231, 12), 0u);
    ASSERT_TRUE(mv::testing::wait_until([&] {
        client.pump();
        return Listener::notices.size() >= 8;
    }));
    std::vector<LPARAM> controls;
    for (const auto& n : Listener::notices) controls.push_back(n.second);
    // The comparison covers number and order: the playback controls come first, the recording
    // controls second, and a repeated notice would make the list longer than eight.
    EXPECT_EQ(controls, (std::vector<LPARAM>{0x110, 0x120, 0x10, 0x20, 0x111, 0x121, 0x11, 0x21}));
    // Both countdowns have run out, so no further notice is due for either volume.
    EXPECT_EQ(record().playback_countdown, 0);
    EXPECT_EQ(record().recording_countdown, 0);
    // A level above 32 is refused: nothing is kept and nobody is told.
    EXPECT_EQ(mixer_message(DRV_USER, 0, 247, 40), 0u);
    // The refused command answers 0 just as an accepted one does, so only the record shows that
    // the 40 was dropped.
    EXPECT_EQ(record().playback_volume_requested, 20);
    EXPECT_EQ(record().playback_volume_pending, 0u);
    // Closed before client goes out of scope, so that the notify thread has no entry left that
    // names a destroyed window.
    mixer_message(MXDM_CLOSE, instance, 0, 0);
}

}  // namespace
