// The wave-out and wave-in functions against the test drivers' streams,
// which complete their buffers at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/handle_table.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/mm/mm_test_support.h"

namespace {

using mv::testing::pcm_format;

// One call of record_report, stored so that a test can check the order and the arguments after the
// stream calls have returned.
struct Report {
    HDRVR device;
    UINT msg;
    DWORD_PTR instance;
    DWORD_PTR param1;
};
// Global because the callback is a plain function pointer and cannot reach the fixture. SetUp
// clears it, so indexes count from the start of the current test. The tests read it right after a
// stream call, which works because the test drivers complete buffers before that call returns.
std::vector<Report> g_reports;

void record_report(HDRVR device, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    g_reports.push_back({device, msg, instance, param1});
}

// Gives each test the test drivers and a format they take. With both drivers in use the wave-out
// ids are 0 and 1 for driver A and 2 for driver B, so 3 is the first id past the last.
class WaveTest : public mv::testing::MmTest {
  protected:
    void SetUp() override {
        // This override replaces the base version, so the base set-up has to be called by hand.
        MmTest::SetUp();
        use_both_drivers();
        g_reports.clear();
        format_ = pcm_format();
    }

    // Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value; a failed
    // open therefore shows up here and again in the caller. The instance value 0x77 is arbitrary
    // and is looked for in the reports.
    HWAVEOUT open_out(UINT device = 0, DWORD_PTR callback = 0, DWORD flags = CALLBACK_NULL) {
        HWAVEOUT wave = 0;
        EXPECT_EQ(waveOutOpen(&wave, device, &format_, callback, 0x77, flags), MMSYSERR_NOERROR);
        return wave;
    }
    HWAVEOUT open_out_reporting(UINT device = 0) {
        return open_out(device, reinterpret_cast<DWORD_PTR>(&record_report), CALLBACK_FUNCTION);
    }

    // The header only points at the vector's storage, so the vector must neither be resized nor go
    // away while the header is in use. The flags start at 0, which means not prepared. It is
    // returned by value: the address a report carries is that of the caller's variable.
    WAVEHDR header(std::vector<char>& data) {
        WAVEHDR h{};
        h.lpData = data.data();
        h.dwBufferLength = static_cast<DWORD>(data.size());
        return h;
    }

    WAVEFORMATEX format_{};
};

// Follows one stream from open to close. The reports grow from 1 to 2 to 3 with the open, the
// write and the close, so the refused write and the calls for pause, restart, reset and loop must
// add none.
TEST_F(WaveTest, PlaybackStreamReportsThroughItsFunction) {
    HWAVEOUT wave = open_out_reporting(1);
    // Several wave-out functions take a device id or a handle in the same parameter. A handle of
    // at least 0x10000 cannot be mistaken for an id.
    ASSERT_GE(wave, 0x10000u);
    // ASSERT stops the test here, since the next lines index into the vector.
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].msg, WOM_OPEN);
    EXPECT_EQ(g_reports[0].device, wave);
    EXPECT_EQ(g_reports[0].instance, 0x77u);

    std::vector<char> data(320);
    WAVEHDR h = header(data);
    EXPECT_EQ(waveOutWrite(wave, &h, sizeof h), WAVERR_UNPREPARED);
    ASSERT_EQ(waveOutPrepareHeader(wave, &h, sizeof h), MMSYSERR_NOERROR);
    EXPECT_EQ(h.dwFlags, WHDR_PREPARED);  // the driver leaves preparing to the system
    ASSERT_EQ(waveOutWrite(wave, &h, sizeof h), MMSYSERR_NOERROR);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[1].msg, WOM_DONE);
    EXPECT_EQ(g_reports[1].param1, reinterpret_cast<DWORD_PTR>(&h));
    // The whole value is compared, so this also proves that WHDR_INQUEUE is gone once the buffer
    // is done.
    EXPECT_EQ(h.dwFlags, WHDR_PREPARED | WHDR_DONE);

    MMTIME position{};
    position.wType = TIME_BYTES;
    ASSERT_EQ(waveOutGetPosition(wave, &position, sizeof position), MMSYSERR_NOERROR);
    // The position is the 320 bytes of the one buffer that was played; the refused write counted
    // nothing.
    EXPECT_EQ(position.u.cb, 320u);
    EXPECT_EQ(waveOutPause(wave), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutRestart(wave), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutReset(wave), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutBreakLoop(wave), MMSYSERR_NOERROR);

    WAVEOUTCAPS caps{};
    ASSERT_EQ(waveOutGetDevCaps(wave, &caps, sizeof caps), MMSYSERR_NOERROR);
    // The stream was opened on device 1, hence A1. The name has 31 characters and so fills a
    // 32-character szPname up to its terminator.
    EXPECT_STREQ(caps.szPname, "Test Wave Out A1 fills the name");

    ASSERT_EQ(waveOutUnprepareHeader(wave, &h, sizeof h), MMSYSERR_NOERROR);
    // Unpreparing takes away WHDR_PREPARED and leaves WHDR_DONE standing.
    EXPECT_EQ(h.dwFlags, WHDR_DONE);
    ASSERT_EQ(waveOutClose(wave), MMSYSERR_NOERROR);
    ASSERT_EQ(g_reports.size(), 3u);
    EXPECT_EQ(g_reports[2].msg, WOM_CLOSE);
    // The header is unprepared by now, yet the answer is not WAVERR_UNPREPARED: the handle is
    // checked before the header.
    EXPECT_EQ(waveOutWrite(wave, &h, sizeof h), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutClose(wave), MMSYSERR_INVALHANDLE);
}

// Each row holds the result of a call already made while the table was being built. Rows run in
// the order written and share the headers, so moving one can change what a later one sees.
TEST_F(WaveTest, HeaderRules) {
    HWAVEOUT wave = open_out();
    HWAVEIN in = 0;
    ASSERT_EQ(waveInOpen(&in, 0, &format_, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    std::vector<char> data(16);
    WAVEHDR prepared = header(data);
    ASSERT_EQ(waveOutPrepareHeader(wave, &prepared, sizeof prepared), MMSYSERR_NOERROR);
    // The flag is set by hand because the test driver completes a write at once and leaves nothing
    // queued. The copy keeps WHDR_PREPARED, so the refusals below come from the queue flag alone.
    WAVEHDR queued = prepared;
    queued.dwFlags |= WHDR_INQUEUE;  // as the driver marks a buffer it holds
    WAVEHDR fresh = header(data);
    struct Case {
        const char* what;
        MMRESULT result;
        MMRESULT expected;
    };
    const Case cases[] = {
        {"preparing twice", waveOutPrepareHeader(wave, &prepared, sizeof prepared),
         MMSYSERR_NOERROR},
        {"unpreparing a header never prepared", waveOutUnprepareHeader(wave, &fresh, sizeof fresh),
         MMSYSERR_NOERROR},
        {"unpreparing a queued header", waveOutUnprepareHeader(wave, &queued, sizeof queued),
         WAVERR_STILLPLAYING},
        {"writing a queued header", waveOutWrite(wave, &queued, sizeof queued),
         WAVERR_STILLPLAYING},
        {"a size below the header's", waveOutPrepareHeader(wave, &fresh, sizeof fresh - 1),
         MMSYSERR_INVALPARAM},
        {"no header", waveOutWrite(wave, nullptr, sizeof fresh), MMSYSERR_INVALPARAM},
        {"a wave-in handle", waveOutWrite(in, &prepared, sizeof prepared), MMSYSERR_INVALHANDLE},
        {"a wave-out handle", waveInAddBuffer(wave, &prepared, sizeof prepared),
         MMSYSERR_INVALHANDLE},
        {"position without its record", waveOutGetPosition(wave, nullptr, sizeof(MMTIME)),
         MMSYSERR_INVALPARAM},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
    // Preparing twice changes nothing, and the calls on the wrong kind of handle leave the header
    // as it was.
    EXPECT_EQ(prepared.dwFlags, WHDR_PREPARED);
    // Neither the needless unprepare nor the prepare with a size one byte short has touched the
    // flags.
    EXPECT_EQ(fresh.dwFlags, 0u);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(wave), MMSYSERR_NOERROR);
}

// As in HeaderRules, the calls run while the table is built. The query rows pass no place for the
// handle, which an ordinary open refuses but a query allows.
TEST_F(WaveTest, OpenRefusalsAndFormatQueries) {
    WAVEFORMATEX alaw = format_;
    // Only the tag differs from format_, so a refusal of this format is due to the tag.
    alaw.wFormatTag = 6;
    // Starts nonzero, so that the 0 checked at the end must have been stored by a refused open.
    HWAVEOUT wave = 0x1111;
    auto reporting = reinterpret_cast<DWORD_PTR>(&record_report);
    struct Case {
        const char* what;
        MMRESULT result;
        MMRESULT expected;
    };
    const Case cases[] = {
        {"the wave mapper", waveOutOpen(&wave, WAVE_MAPPER, &format_, 0, 0, 0),
         MMSYSERR_BADDEVICEID},
        {"an id past the last", waveOutOpen(&wave, 3, &format_, 0, 0, 0), MMSYSERR_BADDEVICEID},
        {"no format", waveOutOpen(&wave, 0, nullptr, 0, 0, 0), MMSYSERR_INVALPARAM},
        {"no place for the handle", waveOutOpen(nullptr, 0, &format_, 0, 0, 0),
         MMSYSERR_INVALPARAM},
        {"a format the driver refuses",
         waveOutOpen(&wave, 0, &alaw, reporting, 0, CALLBACK_FUNCTION), WAVERR_BADFORMAT},
        {"an unknown callback kind", waveOutOpen(&wave, 0, &format_, 0, 0, 0x00040000u),
         MMSYSERR_INVALFLAG},
        {"querying a format the driver takes",
         waveOutOpen(nullptr, 0, &format_, reporting, 0, CALLBACK_FUNCTION | WAVE_FORMAT_QUERY),
         MMSYSERR_NOERROR},
        {"querying a format the driver refuses",
         waveOutOpen(nullptr, 0, &alaw, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT},
        {"the wave-in mapper", waveInOpen(&wave, WAVE_MAPPER, &format_, 0, 0, 0),
         MMSYSERR_BADDEVICEID},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
    EXPECT_EQ(wave, 0u);             // a refused open leaves no handle
    EXPECT_TRUE(g_reports.empty());  // a query opens nothing, so nothing is reported
}

TEST_F(WaveTest, WindowCallbackGetsTheStreamMessages) {
    HWND window = mv::testing::make_test_window();
    // The callback argument carries the window handle, and the flag tells the system how to read
    // it.
    HWAVEOUT wave = open_out(0, window, CALLBACK_WINDOW);
    std::vector<char> data(8);
    WAVEHDR h = header(data);
    ASSERT_EQ(waveOutPrepareHeader(wave, &h, sizeof h), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(wave, &h, sizeof h), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutClose(wave), MMSYSERR_NOERROR);

    // The messages are fetched only after the stream is closed, so they must outlast it in the
    // queue, in the order in which they were sent.
    MSG msg{};
    for (UINT expected : {MM_WOM_OPEN, MM_WOM_DONE, MM_WOM_CLOSE}) {
        ASSERT_TRUE(mv::testing::wait_message(window, 0, &msg)) << expected;
        EXPECT_EQ(msg.message, expected);
        EXPECT_EQ(msg.wParam, wave);
    }
    // The loop above compares with the constants themselves and would not notice a wrong one. This
    // pins the number, 957 or 0x3BD.
    EXPECT_EQ(MM_WOM_DONE, 957u);
    DestroyWindow(window);
}

TEST_F(WaveTest, ThreadCallbackGetsTheStreamMessages) {
    HWAVEOUT wave = open_out(0, GetCurrentThreadId(), CALLBACK_THREAD);
    std::vector<char> data(8);
    WAVEHDR h = header(data);
    ASSERT_EQ(waveOutPrepareHeader(wave, &h, sizeof h), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(wave, &h, sizeof h), MMSYSERR_NOERROR);
    MSG msg{};
    // The open message came first; asking for MM_WOM_DONE gets past it.
    ASSERT_TRUE(mv::testing::wait_message(0, MM_WOM_DONE, &msg));
    // A message sent to a thread belongs to no window.
    EXPECT_EQ(msg.hwnd, 0u);
    EXPECT_EQ(msg.wParam, wave);
    EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(&h));
    EXPECT_EQ(waveOutClose(wave), MMSYSERR_NOERROR);
}

TEST_F(WaveTest, EventCallbackIsSignalled) {
    // FALSE for manual reset makes each successful wait use up the signal, so every wait below
    // needs a signal of its own.
    HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, 0u);
    HWAVEOUT wave = open_out(0, event, CALLBACK_EVENT);
    // This wait has to come before the write. Otherwise the signal of the open could satisfy the
    // wait meant for the finished buffer.
    EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);  // WOM_OPEN
    std::vector<char> data(8);
    WAVEHDR h = header(data);
    ASSERT_EQ(waveOutPrepareHeader(wave, &h, sizeof h), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(wave, &h, sizeof h), MMSYSERR_NOERROR);
    EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);  // WOM_DONE
    EXPECT_EQ(waveOutClose(wave), MMSYSERR_NOERROR);
    // The event is closed after the stream that was told to signal it.
    CloseHandle(event);
}

// The volume belongs to the device and not to the stream: what is set by id 0 is read through a
// handle on device 0, and the other way round.
TEST_F(WaveTest, VolumeByDeviceIdOrHandle) {
    EXPECT_EQ(waveOutSetVolume(static_cast<HWAVEOUT>(0), 0x12345678), MMSYSERR_NOERROR);
    HWAVEOUT wave = open_out(0);
    DWORD volume = 0;
    ASSERT_EQ(waveOutGetVolume(wave, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0x12345678u);
    ASSERT_EQ(waveOutSetVolume(wave, 0xFFFF0000u), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutGetVolume(static_cast<HWAVEOUT>(0), &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0xFFFF0000u);
    ASSERT_EQ(waveOutGetVolume(static_cast<HWAVEOUT>(1), &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0u);  // another device
    EXPECT_EQ(waveOutGetVolume(wave, nullptr), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutGetVolume(static_cast<HWAVEOUT>(3), &volume), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(waveOutClose(wave), MMSYSERR_NOERROR);
}

TEST_F(WaveTest, DriverMessagesByIdOrHandle) {
    WCHAR path[256] = {};
    ASSERT_EQ(waveOutMessage(static_cast<HWAVEOUT>(1), DRV_QUERYDEVICEINTERFACE,
                             reinterpret_cast<DWORD_PTR>(path), sizeof path),
              MMSYSERR_NOERROR);
    // The driver is asked by its own numbering. Device 1 is driver A's second and answers wave1,
    // while device 2 further down answers wave0 of driver B.
    EXPECT_EQ(std::u16string(path), u"\\\\?\\testdrv_a#wave1");
    HWAVEOUT wave = open_out(0);
    ASSERT_EQ(waveOutMessage(wave, DRV_QUERYDEVICEINTERFACE, reinterpret_cast<DWORD_PTR>(path),
                             sizeof path),
              MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(path), u"\\\\?\\testdrv_a#wave0");
    // Device 2 is driver B's first.
    ASSERT_EQ(waveOutMessage(static_cast<HWAVEOUT>(2), DRV_QUERYDEVICEINTERFACE,
                             reinterpret_cast<DWORD_PTR>(path), sizeof path),
              MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(path), u"\\\\?\\testdrv_b#wave0");
    EXPECT_EQ(waveOutMessage(static_cast<HWAVEOUT>(3), DRV_QUERYDEVICEINTERFACE,
                             reinterpret_cast<DWORD_PTR>(path), sizeof path),
              MMSYSERR_BADDEVICEID);
    // Closing by message is refused, and the stream is still open afterwards, as the successful
    // waveOutClose shows.
    EXPECT_EQ(waveOutMessage(wave, WODM_CLOSE, 0, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutClose(wave), MMSYSERR_NOERROR);
}

TEST_F(WaveTest, RecordingStreamDeliversItsBuffers) {
    HWAVEIN wave = 0;
    ASSERT_EQ(waveInOpen(&wave, 1, &format_, reinterpret_cast<DWORD_PTR>(&record_report), 0x99,
                         CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    WAVEINCAPS caps{};
    ASSERT_EQ(waveInGetDevCaps(wave, &caps, sizeof caps), MMSYSERR_NOERROR);
    // Id 1 is driver B's first recording device, though B's first playback device is 2: ids are
    // counted separately for the two directions. The last byte lies above 0x7F, so more than plain
    // ASCII is checked.
    EXPECT_STREQ(caps.szPname, "Test Wave In B0 \xAE");

    std::vector<char> first(100), second(60);
    WAVEHDR a = header(first), b = header(second);
    EXPECT_EQ(waveInAddBuffer(wave, &a, sizeof a), WAVERR_UNPREPARED);
    ASSERT_EQ(waveInPrepareHeader(wave, &a, sizeof a), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInPrepareHeader(wave, &b, sizeof b), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(wave, &a, sizeof a), MMSYSERR_NOERROR);
    // Recording has not started, so the driver really holds this buffer; HeaderRules has to fake
    // that state.
    EXPECT_EQ(waveInUnprepareHeader(wave, &a, sizeof a), WAVERR_STILLPLAYING);
    ASSERT_EQ(waveInStart(wave), MMSYSERR_NOERROR);
    EXPECT_EQ(a.dwBytesRecorded, 100u);
    // The last byte is looked at to show that the buffer was filled to its end.
    EXPECT_EQ(first[99], 0x5A);
    // Added after the start, b gets no data from the test driver and stays queued through the stop
    // until the reset.
    ASSERT_EQ(waveInAddBuffer(wave, &b, sizeof b), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInStop(wave), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInReset(wave), MMSYSERR_NOERROR);  // hands b back empty
    EXPECT_EQ(b.dwBytesRecorded, 0u);
    EXPECT_EQ(b.dwFlags, WHDR_PREPARED | WHDR_DONE);

    MMTIME position{};
    ASSERT_EQ(waveInGetPosition(wave, &position, sizeof position), MMSYSERR_NOERROR);
    // Only the 100 bytes of a count. The reset does not set the position back.
    EXPECT_EQ(position.u.cb, 100u);
    EXPECT_EQ(waveInMessage(wave, WIDM_START, 0, 0), MMSYSERR_INVALPARAM);
    ASSERT_EQ(waveInClose(wave), MMSYSERR_NOERROR);

    std::vector<UINT> messages;
    for (const Report& r : g_reports) {
        messages.push_back(r.msg);
        EXPECT_EQ(r.device, wave);
        EXPECT_EQ(r.instance, 0x99u);
    }
    // The first WIM_DATA is a, filled at the start, and the second is b, returned by the reset.
    // The refused calls and the stop report nothing.
    EXPECT_EQ(messages, (std::vector<UINT>{WIM_OPEN, WIM_DATA, WIM_DATA, WIM_CLOSE}));
    EXPECT_EQ(g_reports[1].param1, reinterpret_cast<DWORD_PTR>(&a));
    EXPECT_EQ(g_reports[2].param1, reinterpret_cast<DWORD_PTR>(&b));
}

}  // namespace
