/*
 * Runs the platform's HID, SetupAPI and device-notification calls against a simulated USB adapter.
 * A test plugs an adapter through UsbSimClient, finds its path with interface_paths, opens it, and
 * then compares what the handle delivers with what the simulator was told to do or says it
 * received. Notices are watched in two ways: NoticeTest installs a sink that records them in this
 * process through g_log, while WindowProcess runs a real window in a child process and sends its
 * notices back over a pipe. Order matters throughout: a subscriber hears only what happens after
 * it registers, and a handle gets only reports made after it was opened.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/hid/dbt.h"
#include "platform/hid/hid.h"
#include "platform/hid/setupapi.h"
#include "platform/loader/install_layout.h"
#include "platform/loader/library.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"
#include "platform/window/window.h"
#include "sim/usb/usb_device_names.h"
#include "sim/usb/usbsim_client.h"

using mv::sim::usb::UsbSimClient;

namespace {

GUID hid_guid() {
    GUID g;
    HidD_GetHidGuid(&g);
    return g;
}

// Walks the present interfaces by index until the enumeration fails, and returns their paths in
// that order. With nothing plugged the first call already fails, so the result is empty and the
// checks still hold.
std::vector<std::string> interface_paths(const GUID& klass) {
    std::vector<std::string> out;
    HDEVINFO list = SetupDiGetClassDevs(&klass, nullptr, 0, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    EXPECT_NE(list, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(list, nullptr, &klass, i, &data); ++i) {
        DWORD needed = 0;
        // This call is meant to fail: without a buffer it only stores the size that this path
        // needs.
        SetupDiGetDeviceInterfaceDetail(list, &data, nullptr, 0, &needed, nullptr);
        std::vector<char> buffer(needed);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA*>(buffer.data());
        // cbSize holds the size of the fixed structure, not of the larger buffer that also takes
        // the path.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA);
        EXPECT_TRUE(SetupDiGetDeviceInterfaceDetail(list, &data, detail, needed, nullptr, nullptr));
        out.push_back(detail->DevicePath);
    }
    // Checked before the list is destroyed, because that call may set the last error itself.
    // Another code here would mean the loop ended early.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    SetupDiDestroyDeviceInfoList(list);
    return out;
}

// With flags at 0, reads on the handle block until a report comes; a test that needs a read left
// pending passes FILE_FLAG_OVERLAPPED. Both share modes are granted so that several handles can be
// open on one path.
HANDLE open_hid(const std::string& path, DWORD flags = 0) {
    return CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, 0);
}

// Keeps the low byte of each unit, which is enough for the ASCII letters compared here. The bound
// matters as much as the zero: a string that fills its buffer has no terminator to stop at.
std::string narrow(const WCHAR* text, size_t max_units) {
    std::string s;
    for (size_t i = 0; i < max_units && text[i]; ++i)
        s.push_back(static_cast<char>(text[i] & 0xFF));
    return s;
}

// Takes the next queued report, blocking if there is none. It passes no OVERLAPPED, so the handle
// must come from open_hid without FILE_FLAG_OVERLAPPED. The 65 bytes are the report id and 64
// bytes of data, so data indexes start at 1.
mv::sim::usb::Report read_report(HANDLE h) {
    mv::sim::usb::Report r{};
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(h, r.data(), 65, &n, nullptr));
    EXPECT_EQ(n, 65u);
    return r;
}

// A whole output report with report id 0 in front. Only byte 5 varies between the tests: with 0x63
// the simulator describes the report as "bell on" and shows the bell as on in its state.
std::vector<std::uint8_t> state_report(std::uint8_t switching) {
    std::vector<std::uint8_t> r(65, 0);
    r[1] = 0x10;
    r[2] = 0x20;
    r[3] = '@';
    r[4] = 8;
    r[5] = switching;
    r[6] = 0x1F;
    r[7] = 0x72;
    return r;
}

// The filter that subscribes a window to one open handle.
DEV_BROADCAST_HANDLE handle_filter(HANDLE h) {
    DEV_BROADCAST_HANDLE filter{};
    filter.dbch_size = sizeof filter;
    filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
    filter.dbch_handle = h;
    return filter;
}

// The framework builds a new fixture object for each test, so each has a root_ of its own, which
// is set up before the test body and outlives the body's local variables.
class HidTest : public ::testing::Test {
  protected:
    mv::testing::ScopedTestRoot root_;
};

// Device notices of this process, recorded as the window would get them.
struct NoticeLog {
    // Guards events, which the sink fills while a test may be waiting or reading.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<WPARAM, std::string>> events;  // event, interface path
    // What the sink returns to a removal query; other notices get TRUE whatever this holds.
    LRESULT answer = TRUE;

    // Waits until the log holds at least count notices in total, not count new ones, so notices
    // that came before the call are included. It gives up with false after ten seconds, so a
    // missing notice fails the test instead of hanging it.
    bool wait_for(size_t count) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= count; });
    }
};
// The sink is a plain function and has no parameter to carry a fixture, so it reaches the current
// test's log through this pointer. It must be set for as long as the sink is installed.
NoticeLog* g_log = nullptr;

// Stands in for the window procedure: it logs the notice, wakes waiters and gives the answer. A
// notice about a handle carries no interface path and is logged with an empty string, which is how
// the tests tell the two kinds of subscriber apart.
LRESULT record_notice(HWND, UINT message, WPARAM event, LPARAM lparam) {
    EXPECT_EQ(message, WM_DEVICECHANGE);
    std::string path;
    // The broadcast structures share this header, and its device type decides which full structure
    // the pointer may be cast to.
    auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lparam);
    if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE)
        path = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE*>(lparam)->dbcc_name;
    std::lock_guard lock(g_log->mutex);
    g_log->events.emplace_back(event, path);
    g_log->cv.notify_all();
    return event == DBT_DEVICEQUERYREMOVE ? g_log->answer : TRUE;
}

// No window is created for this value; the sink records what is sent to it.
constexpr HWND kWindow = 0x00012340;

class NoticeTest : public HidTest {
  protected:
    void SetUp() override {
        // The log is in place before the sink can be called, and TearDown goes the other way
        // round. Swapping either pair would let a notice reach a null g_log.
        g_log = &log_;
        mv::platform::set_device_notice_sink(record_notice);
    }
    void TearDown() override {
        mv::platform::set_device_notice_sink(nullptr);
        g_log = nullptr;
    }
    // Copies the event codes under the lock and drops the paths, so that a test can compare a
    // whole sequence at once.
    std::vector<WPARAM> events() {
        std::lock_guard lock(log_.mutex);
        std::vector<WPARAM> out;
        for (auto& e : log_.events) out.push_back(e.first);
        return out;
    }
    // Subscribes the window to the filter's handle and leaves a read of it
    // pending.
    static void subscribe_and_read(DEV_BROADCAST_HANDLE& filter, OVERLAPPED& ov,
                                   mv::sim::usb::Report& r) {
        ASSERT_NE(RegisterDeviceNotification(kWindow, &filter, 0), 0u);
        // The byte count may be null because an OVERLAPPED is given. ov and r belong to the caller
        // and must live until the read completes, since the result is written into them later.
        EXPECT_FALSE(ReadFile(filter.dbch_handle, r.data(), 65, nullptr, &ov));
        EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    }
    // A surprise removal from notice `first` on: the handle subscriber
    // hears it, then the interface subscriber, and the read pending on the
    // handle fails.
    void expect_surprise_removal(size_t first, const std::string& path, HANDLE h,
                                 OVERLAPPED& pending) {
        // Two notices are expected, at first and first + 1. With first = 1 the wait is for three
        // in total, the one at index 0 being an earlier notice.
        ASSERT_TRUE(log_.wait_for(first + 2));
        {
            std::lock_guard lock(log_.mutex);
            EXPECT_EQ(log_.events[first], std::make_pair(DBT_DEVICEREMOVECOMPLETE, std::string()));
            EXPECT_EQ(log_.events[first + 1], std::make_pair(DBT_DEVICEREMOVECOMPLETE, path));
        }
        DWORD n = 0;
        // TRUE waits for the read to finish, so the error checked next is the outcome of the read
        // and not a report that it is still in progress.
        EXPECT_FALSE(GetOverlappedResult(h, &pending, &n, TRUE));
        EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    }
    NoticeLog log_;
};

}  // namespace

TEST_F(HidTest, EnumerationFindsTheAdapterOnlyWhilePlugged) {
    // Having no devices is an empty list, not an error: interface_paths itself checks that the
    // list handle is valid.
    EXPECT_TRUE(interface_paths(hid_guid()).empty());  // no host, no devices
    auto sim = UsbSimClient::plug(5);
    ASSERT_TRUE(sim);
    auto paths = interface_paths(hid_guid());
    ASSERT_EQ(paths.size(), 1u);
    // rfind from position 0 can match only at the start, so this tests the prefix. The product id
    // follows the number given to plug; the instance part behind the last # is left open.
    EXPECT_EQ(paths[0].rfind("\\\\?\\hid#vid_0bef&pid_0005&mi_02#", 0), 0u) << paths[0];
    ASSERT_TRUE(sim->unplug());
    EXPECT_TRUE(interface_paths(hid_guid()).empty());
}

TEST_F(HidTest, InterfaceDetailTakesTwoCalls) {
    // The returned client is dropped at once, yet the adapter stays plugged, as the enumeration
    // below relies on. A test keeps the client only if it has more to ask of it.
    ASSERT_TRUE(UsbSimClient::plug(5));
    GUID g = hid_guid();
    HDEVINFO list = SetupDiGetClassDevs(&g, nullptr, 0, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data{};
    // One byte off is enough to be refused: the size must match exactly.
    data.cbSize = sizeof data - 1;
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(list, nullptr, &g, 0, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    data.cbSize = sizeof data;
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(list, nullptr, &g, 0, &data));
    EXPECT_EQ(data.InterfaceClassGuid, g);
    DWORD needed = 0;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetail(list, &data, nullptr, 0, &needed, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<char> buffer(needed);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA*>(buffer.data());
    detail->cbSize = 1;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetail(list, &data, detail, needed, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA);
    // The size reported is the least that works; one byte less fails in the same way as no buffer
    // at all.
    EXPECT_FALSE(
        SetupDiGetDeviceInterfaceDetail(list, &data, detail, needed - 1, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    ASSERT_TRUE(SetupDiGetDeviceInterfaceDetail(list, &data, detail, needed, nullptr, &device));
    // The needed size is exact: the offset of DevicePath, the characters of the path and one
    // terminating zero, with no padding from the structure counted in.
    EXPECT_EQ(
        std::strlen(detail->DevicePath) + 1 + offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA, DevicePath),
        needed);
    EXPECT_EQ(device.ClassGuid, mv::sim::usb::kSetupClassHid);
    // One adapter is plugged, so index 0 is the last valid one and index 1 ends the enumeration.
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(list, nullptr, &g, 1, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(list));
    // The first call ended the list, so its handle is no longer accepted.
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(list));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(HidTest, IdentityStringsAndCapabilities) {
    ASSERT_TRUE(UsbSimClient::plug(6));
    auto paths = interface_paths(hid_guid());
    ASSERT_EQ(paths.size(), 1u);
    // An open without access still asks the identity, as discovery does.
    HANDLE h = CreateFile(paths[0].c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OVERLAPPED, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    ASSERT_TRUE(HidD_GetAttributes(h, &attributes));
    EXPECT_EQ(attributes.VendorID, 0x0BEF);
    EXPECT_EQ(attributes.ProductID, 6);
    EXPECT_EQ(attributes.VersionNumber, 0x0105);  // firmware build 5
    WCHAR text[255];
    // The length is given in bytes, not characters, hence sizeof and not 255.
    ASSERT_TRUE(HidD_GetSerialNumberString(h, text, sizeof text));
    EXPECT_EQ(narrow(text, 255), "MV06-000001");
    ASSERT_TRUE(HidD_GetProductString(h, text, sizeof text));
    EXPECT_EQ(narrow(text, 255), "Mervanto Zu@r");
    // A buffer too small for the whole string gets what fits, unterminated.
    WCHAR four[4];
    ASSERT_TRUE(HidD_GetProductString(h, four, sizeof four));
    // The bound of 4 stops narrow at the end of the array, where no zero follows.
    EXPECT_EQ(narrow(four, 4), "Merv");
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    ASSERT_TRUE(HidD_GetPreparsedData(h, &preparsed));
    HIDP_CAPS caps{};
    EXPECT_EQ(HidP_GetCaps(preparsed, &caps), HIDP_STATUS_SUCCESS);
    EXPECT_EQ(caps.InputReportByteLength, 65);
    EXPECT_EQ(caps.OutputReportByteLength, 65);
    EXPECT_EQ(caps.FeatureReportByteLength, 65);
    EXPECT_TRUE(HidD_FreePreparsedData(preparsed));
    // Missing data is answered with a status code, which this function returns directly instead of
    // through the last error.
    EXPECT_EQ(HidP_GetCaps(nullptr, &caps), HIDP_STATUS_INVALID_PREPARSED_DATA);
    CloseHandle(h);
}

TEST_F(HidTest, InputReportAfterLiftingTheHandsetChangesOnlyTheHookBit) {
    auto sim = UsbSimClient::plug(5);
    ASSERT_TRUE(sim);
    HANDLE h = open_hid(interface_paths(hid_guid()).at(0));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Plugging in the headset produces a report, which serves as the baseline for the comparison
    // below.
    ASSERT_TRUE(sim->headset(true));
    mv::sim::usb::Report before = read_report(h);
    EXPECT_EQ(before[0], 0);  // report id first
    EXPECT_EQ(before[2] & 0x01, 0);
    ASSERT_TRUE(sim->off_hook());
    mv::sim::usb::Report after = read_report(h);
    EXPECT_EQ(after[1] & 0x20, 0);
    mv::sim::usb::Report expected = before;
    // Bit 0x20 is clear while the handset is off the hook. Clearing it in a copy of the earlier
    // report and comparing the whole shows that no other byte moved.
    expected[1] &= ~0x20;
    EXPECT_EQ(after, expected);
    // A read must hold a whole report.
    char small[64];
    DWORD n = 0;
    // Both reports have been read by now, so this call must fail on its size of 64 before it would
    // wait for a report; otherwise the test would block here.
    EXPECT_FALSE(ReadFile(h, small, sizeof small, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    CloseHandle(h);
}

// A reader that falls behind loses the oldest reports, as the device's
// ring of 32 input buffers does, and the loss is counted and logged; an
// open that never reads keeps the newest without counting.
TEST_F(HidTest, AReaderThatFallsBehindLosesTheOldestReportsCounted) {
    auto sim = UsbSimClient::plug(5);
    ASSERT_TRUE(sim);
    const std::string path = interface_paths(hid_guid()).at(0);
    HANDLE reader = open_hid(path);
    HANDLE idle = open_hid(path);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_NE(idle, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(sim->headset(true));
    // This one read makes the handle count as a reader. It also empties its queue of the headset
    // report, so the ring starts the keys with all 32 places free.
    read_report(reader);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(sim->key(std::to_string(i % 10)));
    // 40 reports, a press and a release each: the newest 32 are kept.
    EXPECT_NE(sim->state().find("input-reports-dropped=8\n"), std::string::npos) << sim->state();
    mv::sim::usb::Report first = read_report(reader);
    // The 8 lost reports are the presses and releases of keys 0 to 3, so the queue now starts with
    // the press of key 4.
    EXPECT_EQ(first[1] & 0x1F, 4) << "the oldest kept is the press of the fifth key";
    // Together with the read above this makes 32, which empties the ring without blocking.
    for (int i = 1; i < 32; ++i) read_report(reader);
    // The reader must be closed before the log is searched, because the second line looked for is
    // written on closing.
    CloseHandle(reader);
    const std::string log = mv::platform::session_path("khost/khost.log");
    // Rereads the log until the text appears or ten seconds pass, since another process writes it
    // in its own time. A file that can't be read yet counts as not found.
    auto logged = [&](const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string content;
        while (std::chrono::steady_clock::now() < deadline) {
            if (mv::platform::read_file(log, content) && content.find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    // The space after the 1 keeps counts such as 12 from matching.
    EXPECT_TRUE(logged("a reader of the HID device fell behind; input reports dropped: 1 "));
    EXPECT_TRUE(logged("a reader of the HID device closed with 8 input reports dropped"));
    CloseHandle(idle);
}

TEST_F(HidTest, EveryOpenGetsEveryReportFromItsOpenOn) {
    auto sim = UsbSimClient::plug(5);
    ASSERT_TRUE(sim);
    std::string path = interface_paths(hid_guid()).at(0);
    HANDLE first = open_hid(path);
    ASSERT_TRUE(sim->key("5"));  // press and release: two reports
    // Opened between the key and the flash: the first handle should see three reports, this one
    // only the last.
    HANDLE second = open_hid(path);
    ASSERT_TRUE(sim->flash());
    // The low five bits carry the key, 5 while it is pressed and 0 after its release; bit 0x80
    // marks the flash.
    EXPECT_EQ(read_report(first)[1] & 0x1F, 5);
    EXPECT_EQ(read_report(first)[1] & 0x1F, 0);
    EXPECT_EQ(read_report(first)[1] & 0x80, 0x80);
    EXPECT_EQ(read_report(second)[1] & 0x80, 0x80);  // opened after the key
    CloseHandle(first);
    CloseHandle(second);
}

TEST_F(HidTest, OutputReportsAndFeaturesReachTheDevice) {
    auto sim = UsbSimClient::plug(5);
    ASSERT_TRUE(sim);
    HANDLE h = open_hid(interface_paths(hid_guid()).at(0));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    auto ring_on = state_report(0x63);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, ring_on.data(), 65, &n, nullptr));
    EXPECT_EQ(n, 65u);
    EXPECT_FALSE(WriteFile(h, ring_on.data(), 64, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    std::vector<std::uint8_t> feature(65, 0);
    feature[1] = 0x42;
    ASSERT_TRUE(HidD_SetFeature(h, feature.data(), 65));
    auto reports = sim->reports();
    // Two reports and not three: the write of 64 bytes was refused before it reached the device.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_FALSE(reports[0].feature);
    // The recorded bytes keep the report id in front, so index 5 is the same byte that
    // state_report filled.
    EXPECT_EQ(reports[0].bytes[5], 0x63);
    EXPECT_NE(reports[0].text.find("bell on"), std::string::npos);
    EXPECT_TRUE(reports[1].feature);
    EXPECT_NE(sim->state().find("bell=on"), std::string::npos);
    // The feature report: state bytes, capability bytes, chip list.
    std::vector<std::uint8_t> got(65, 0);
    ASSERT_TRUE(HidD_GetFeature(h, got.data(), 65));
    EXPECT_EQ(got[1], 0x60);
    EXPECT_EQ(got[4], 0x1F);  // set, line and headset
    EXPECT_EQ(got[13], 2);
    // The first byte of the buffer selects the report to fetch, so it has to be set before the
    // call.
    got[0] = 3;  // no such report
    EXPECT_FALSE(HidD_GetFeature(h, got.data(), 65));
    CloseHandle(h);
}

// A model plugged with capability bytes of its own reports them as given;
// bytes that are not eight in hex are refused.
TEST_F(HidTest, AnAdapterPluggedWithCapabilityBytesReportsThem) {
    // Four bytes are too few. The next line has eight valid bytes followed by "zz", so extra text
    // is refused and not cut off.
    EXPECT_FALSE(UsbSimClient::plug(7, {}, "01020304"));
    EXPECT_FALSE(UsbSimClient::plug(7, {}, "0102030405060708zz"));
    auto sim = UsbSimClient::plug(7, {}, "5F00108F02000009");
    ASSERT_TRUE(sim);
    HANDLE h = open_hid(interface_paths(hid_guid()).at(0));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<std::uint8_t> got(65, 0);
    ASSERT_TRUE(HidD_GetFeature(h, got.data(), 65));
    // The eight capability bytes lie at indexes 4 to 11, behind the report id and three state
    // bytes.
    EXPECT_EQ(std::vector<std::uint8_t>(got.begin() + 4, got.begin() + 12),
              (std::vector<std::uint8_t>{0x5F, 0x00, 0x10, 0x8F, 0x02, 0x00, 0x00, 0x09}));
    CloseHandle(h);
}

TEST_F(HidTest, InterfaceKeyOutlivesTheDevice) {
    auto sim = UsbSimClient::plug(5);
    ASSERT_TRUE(sim);
    GUID g = hid_guid();
    // Runs body on the first HID interface while its list is still open, since data refers to an
    // element of that list. An ASSERT that fails in here leaves the lambda, not the test.
    auto with_interface = [&](auto body) {
        HDEVINFO list = SetupDiGetClassDevs(&g, nullptr, 0, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        ASSERT_TRUE(SetupDiEnumDeviceInterfaces(list, nullptr, &g, 0, &data));
        body(list, data);
        SetupDiDestroyDeviceInfoList(list);
    };
    with_interface([](HDEVINFO list, SP_DEVICE_INTERFACE_DATA& data) {
        // The key does not exist until it is created. Failure shows as INVALID_HANDLE_VALUE, not
        // as zero, so a test for null would miss it.
        EXPECT_EQ(SetupDiOpenDeviceInterfaceRegKey(list, &data, 0, KEY_ALL_ACCESS),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
        HKEY key = SetupDiCreateDeviceInterfaceRegKey(list, &data, 0, KEY_ALL_ACCESS, 0, nullptr);
        ASSERT_NE(key, INVALID_HANDLE_VALUE);
        DWORD value = 17;
        EXPECT_EQ(RegSetValueEx(key, "KdxUsbDLLFirstOpen", 0, REG_DWORD,
                                reinterpret_cast<BYTE*>(&value), 4),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    });
    ASSERT_TRUE(sim->unplug());
    // The same product number brings back the same interface identity, and with it the key written
    // before the unplug.
    ASSERT_TRUE(UsbSimClient::plug(5));  // the same adapter again
    with_interface([](HDEVINFO list, SP_DEVICE_INTERFACE_DATA& data) {
        HKEY key = SetupDiOpenDeviceInterfaceRegKey(list, &data, 0, KEY_READ);
        ASSERT_NE(key, INVALID_HANDLE_VALUE);
        DWORD value = 0, size = 4, type = 0;
        EXPECT_EQ(RegQueryValueEx(key, "KdxUsbDLLFirstOpen", nullptr, &type,
                                  reinterpret_cast<BYTE*>(&value), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(value, 17u);
        RegCloseKey(key);
    });
}

TEST_F(HidTest, AudioFunctionsAppearWithTheirHardwareIds) {
    ASSERT_TRUE(UsbSimClient::plug(4));
    // Without DIGCF_DEVICEINTERFACE the class is a setup class and the list holds devices, which
    // are walked with SetupDiEnumDeviceInfo instead of the interface call.
    HDEVINFO list = SetupDiGetClassDevs(&mv::sim::usb::kSetupClassMedia, nullptr, 0, DIGCF_PRESENT);
    std::vector<std::string> ids;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(list, i, &device); ++i) {
        char buffer[256];
        DWORD type = 0, needed = 0;
        ASSERT_TRUE(SetupDiGetDeviceRegistryProperty(list, &device, SPDRP_HARDWAREID, &type,
                                                     reinterpret_cast<BYTE*>(buffer), sizeof buffer,
                                                     &needed));
        EXPECT_EQ(type, REG_MULTI_SZ);
        // The value is a run of zero-terminated strings; building a string from the buffer stops
        // at the first zero and so takes the first id.
        ids.push_back(buffer);  // the first of the list
        EXPECT_FALSE(SetupDiGetDeviceRegistryProperty(list, &device, SPDRP_HARDWAREID, &type,
                                                      reinterpret_cast<BYTE*>(buffer), 4, &needed));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    }
    SetupDiDestroyDeviceInfoList(list);
    EXPECT_EQ(ids, (std::vector<std::string>{"USB\\VID_0BEF&PID_0004&REV_0105&MI_00",
                                             "USB\\VID_0BEF&PID_0004&REV_0105&MI_03"}));
    auto audio = interface_paths(mv::sim::usb::kAudioInterfaceClass);
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0].substr(12, 19), "0bef&pid_0004&mi_00");
    EXPECT_EQ(audio[1].substr(26, 5), "mi_03");
    // The tie to the device: the instance part starts with ParentIdPrefix.
    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE,
                           "SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_0bef&Pid_0004\\MV04-000001",
                           0, KEY_READ, &key),
              ERROR_SUCCESS);
    // Zero-filled, so the text is terminated even if the stored value is not.
    char prefix[256] = {};
    DWORD size = sizeof prefix;
    ASSERT_EQ(RegQueryValueEx(key, "ParentIdPrefix", nullptr, nullptr,
                              reinterpret_cast<BYTE*>(prefix), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(audio[0].substr(32, 10), std::string(prefix).substr(0, 10));
}

TEST_F(HidTest, TwoAdaptersEnumerateInTheOrderTheyCame) {
    ASSERT_TRUE(UsbSimClient::plug(9));  // not of the family: a library skips it
    ASSERT_TRUE(UsbSimClient::plug(7));
    auto paths = interface_paths(hid_guid());
    ASSERT_EQ(paths.size(), 2u);
    std::vector<USHORT> pids;
    for (auto& p : paths) {
        HANDLE h = open_hid(p);
        HIDD_ATTRIBUTES a{};
        a.Size = sizeof a;
        EXPECT_TRUE(HidD_GetAttributes(h, &a));
        pids.push_back(a.ProductID);
        CloseHandle(h);
    }
    // The higher product number was plugged first and comes first, which shows that the list is
    // not sorted by id.
    EXPECT_EQ(pids, (std::vector<USHORT>{9, 7}));
}

TEST_F(HidTest, SetupApiLoadsByNameWithItsExportedEntryPoints) {
    // The library has to be installed before it can be loaded; the load then asks for it by its
    // Windows name, in a different case and with a different extension.
    ASSERT_TRUE(mv::platform::install_system_files(mv::testing::program_dir(), {"setupapi.so"}));
    ASSERT_TRUE(UsbSimClient::plug(5));
    HMODULE setupapi = LoadLibrary("SetupAPI.DLL");
    ASSERT_NE(setupapi, 0u);
    for (const char* name :
         {"SetupDiGetClassDevsA", "SetupDiEnumDeviceInterfaces", "SetupDiGetDeviceInterfaceDetailA",
          "SetupDiOpenDeviceInterfaceRegKey", "SetupDiDestroyDeviceInfoList",
          "SetupDiCreateDeviceInterfaceRegKeyA", "SetupDiEnumDeviceInfo", "SetupDiRemoveDevice",
          "SetupDiGetDeviceRegistryPropertyA"})
        EXPECT_NE(GetProcAddress(setupapi, name), nullptr) << name;
    using GetClassDevs = HDEVINFO (*)(const GUID*, LPCSTR, HWND, DWORD);
    using EnumInterfaces =
        BOOL (*)(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD, PSP_DEVICE_INTERFACE_DATA);
    using Destroy = BOOL (*)(HDEVINFO);
    // GetProcAddress returns an untyped entry point, so the aliases above must match the real
    // signatures; the compiler cannot check these casts.
    auto get = reinterpret_cast<GetClassDevs>(GetProcAddress(setupapi, "SetupDiGetClassDevsA"));
    auto next =
        reinterpret_cast<EnumInterfaces>(GetProcAddress(setupapi, "SetupDiEnumDeviceInterfaces"));
    auto destroy =
        reinterpret_cast<Destroy>(GetProcAddress(setupapi, "SetupDiDestroyDeviceInfoList"));
    GUID g = hid_guid();
    HDEVINFO list = get(&g, nullptr, 0, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    EXPECT_TRUE(next(list, nullptr, &g, 0, &data));
    EXPECT_TRUE(destroy(list));
    FreeLibrary(setupapi);
}

TEST_F(NoticeTest, VetoedQueryRemoveKeepsTheDevice) {
    ASSERT_TRUE(UsbSimClient::plug(5));
    HANDLE h = open_hid(interface_paths(hid_guid()).at(0));
    DEV_BROADCAST_HANDLE filter{};
    filter.dbch_size = sizeof filter;
    filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
    filter.dbch_handle = h;
    HDEVNOTIFY reg = RegisterDeviceNotification(kWindow, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    ASSERT_NE(reg, 0u);
    GUID hid = hid_guid();
    // Removes the first HID device. The last error is saved and set again because destroying the
    // list may overwrite it, and the caller checks it next.
    auto remove_first_hid = [&] {
        HDEVINFO list =
            SetupDiGetClassDevs(&hid, nullptr, 0, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        EXPECT_TRUE(SetupDiEnumDeviceInfo(list, 0, &device));
        BOOL removed = SetupDiRemoveDevice(list, &device);
        DWORD error = GetLastError();
        SetupDiDestroyDeviceInfoList(list);
        SetLastError(error);
        return removed;
    };
    log_.answer = BROADCAST_QUERY_DENY;
    EXPECT_FALSE(remove_first_hid());
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_IN_USE);
    // A refused removal gives two notices: the query, then the news that it failed.
    ASSERT_TRUE(log_.wait_for(2));
    EXPECT_EQ(events(), (std::vector<WPARAM>{DBT_DEVICEQUERYREMOVE, DBT_DEVICEQUERYREMOVEFAILED}));
    EXPECT_EQ(interface_paths(hid).size(), 1u);
    // The device still works.
    auto ring_on = state_report(0x63);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, ring_on.data(), 65, &n, nullptr));
    // Agreed to, the removal goes through.
    log_.answer = TRUE;
    EXPECT_TRUE(remove_first_hid());
    // Two notices from the refused attempt and three from this one: query, pending, complete.
    ASSERT_TRUE(log_.wait_for(5));
    EXPECT_EQ(events(), (std::vector<WPARAM>{DBT_DEVICEQUERYREMOVE, DBT_DEVICEQUERYREMOVEFAILED,
                                             DBT_DEVICEQUERYREMOVE, DBT_DEVICEREMOVEPENDING,
                                             DBT_DEVICEREMOVECOMPLETE}));
    EXPECT_TRUE(interface_paths(hid).empty());
    EXPECT_FALSE(WriteFile(h, ring_on.data(), 65, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    // The registration outlives the device and still has to be ended by its owner.
    EXPECT_TRUE(UnregisterDeviceNotification(reg));
    CloseHandle(h);
}

TEST_F(NoticeTest, PlugAndPullReachInterfaceAndHandleSubscribers) {
    DEV_BROADCAST_DEVICEINTERFACE filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = hid_guid();
    // Registered before the plug, or the arrival would be missed.
    ASSERT_NE(RegisterDeviceNotification(kWindow, &filter, 0), 0u);
    auto sim = UsbSimClient::plug(5);
    ASSERT_TRUE(sim);
    ASSERT_TRUE(log_.wait_for(1));
    std::string path = interface_paths(hid_guid()).at(0);
    {
        std::lock_guard lock(log_.mutex);
        EXPECT_EQ(log_.events[0], std::make_pair(DBT_DEVICEARRIVAL, path));
    }
    // Overlapped, because the read has to stay pending while this same thread pulls the adapter.
    HANDLE h = open_hid(path, FILE_FLAG_OVERLAPPED);
    DEV_BROADCAST_HANDLE on_handle = handle_filter(h);
    OVERLAPPED ov{};
    mv::sim::usb::Report r;
    subscribe_and_read(on_handle, ov, r);
    ASSERT_TRUE(sim->unplug());
    // Pulled out: no query, the handle hears of the removal, the interface
    // subscriber too, and the pending read fails.
    expect_surprise_removal(1, path, h, ov);
    CloseHandle(h);
    // A closed handle cannot be subscribed.
    EXPECT_EQ(RegisterDeviceNotification(kWindow, &on_handle, 0), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Kills the session's kernel host as a crash would, and waits until it is
// gone.
bool kill_kernel_host() {
    auto pid = mv::khost::host_control({"host", "pid"}, false);
    if (pid.error != 0) return false;
    const pid_t host = static_cast<pid_t>(std::stol(pid.text));
    if (kill(host, SIGKILL) != 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Signal 0 delivers nothing and only tests whether the process exists; ESRCH says that it does
    // not.
    while (kill(host, 0) == 0 || errno != ESRCH) {
        // The host is not this process's child: it is gone once it has no
        // /proc entry of a running process left.
        std::string stat;
        // A killed process that nobody has reaped still answers signal 0. The stat entry shows
        // state Z after the name in parentheses, and that counts as gone too.
        if (!mv::platform::read_file("/proc/" + std::to_string(host) + "/stat", stat) ||
            stat.find(") Z") != std::string::npos)
            break;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A kernel host that goes away is a surprise removal of everything it had:
// what was pending fails, what comes later fails, and the windows hear the
// removal; a new host with the adapter plugged brings its arrival.
TEST_F(NoticeTest, ALostKernelHostIsASurpriseRemovalAndANewOneBringsArrivals) {
    DEV_BROADCAST_DEVICEINTERFACE filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = hid_guid();
    ASSERT_TRUE(UsbSimClient::plug(5));
    // Registered while the adapter is there already: no arrival for it.
    ASSERT_NE(RegisterDeviceNotification(kWindow, &filter, 0), 0u);
    const std::string path = interface_paths(hid_guid()).at(0);
    HANDLE h = open_hid(path, FILE_FLAG_OVERLAPPED);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DEV_BROADCAST_HANDLE on_handle = handle_filter(h);
    OVERLAPPED ov{};
    mv::sim::usb::Report r;
    subscribe_and_read(on_handle, ov, r);

    ASSERT_TRUE(kill_kernel_host());
    // The adapter was there before the subscription, so no arrival was logged and the removal
    // starts at index 0.
    expect_surprise_removal(0, path, h, ov);
    DWORD n = 0;
    auto state = state_report(0x43);
    EXPECT_FALSE(WriteFile(h, state.data(), 65, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_TRUE(interface_paths(hid_guid()).empty());

    // A new host, and the adapter plugged into it.
    auto sim = UsbSimClient::plug(5);
    ASSERT_TRUE(sim);
    // Two removal notices and then the arrival.
    ASSERT_TRUE(log_.wait_for(3));
    const std::string again = interface_paths(hid_guid()).at(0);
    {
        std::lock_guard lock(log_.mutex);
        EXPECT_EQ(log_.events[2], std::make_pair(DBT_DEVICEARRIVAL, again));
        EXPECT_EQ(log_.events.size(), 3u) << "the lost handle hears nothing more";
    }
    // The old handle stays dead although the adapter is back, so a new one is needed. It is opened
    // before the handset is lifted, so that report is the first in its queue.
    HANDLE fresh = open_hid(again);
    ASSERT_NE(fresh, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(sim->off_hook());
    EXPECT_EQ(read_report(fresh)[1] & 0x20, 0);  // the hook bit: off hook
    CloseHandle(fresh);
    CloseHandle(h);
}

namespace {

// A process with a window, as the USB library's device-state window is: it
// subscribes to the open HID device, answers removal queries and power
// queries with a veto when told to, and writes every notice it gets to a
// pipe (event, then the wParam).
struct WindowProcess {
    // The child writes to end 1 and the parent reads from end 0.
    int to_parent[2] = {-1, -1};
    pid_t pid = -1;
    // The child's window handle, learned from the first record on the pipe.
    HWND window = 0;

    // Static because a window procedure gets no pointer to this object. Both are set in the child,
    // so the parent's copies keep their defaults.
    static inline int s_pipe = -1;
    static inline bool s_veto = false;

    static LRESULT window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        if (msg == WM_DEVICECHANGE || msg == WM_POWERBROADCAST) {
            std::uint32_t record[2] = {msg, static_cast<std::uint32_t>(wparam)};
            // Written before the answer is given, so the parent also sees the queries that the
            // window refuses.
            [[maybe_unused]] ssize_t n = write(s_pipe, record, sizeof record);
            if (s_veto && (wparam == DBT_DEVICEQUERYREMOVE ||
                           (msg == WM_POWERBROADCAST && wparam == PBT_APMQUERYSUSPEND)))
                return BROADCAST_QUERY_DENY;
            return TRUE;
        }
        // WM_CLOSE goes to DefWindowProc, which destroys the window and leads here; the quit
        // message then ends the child's loop, and it exits with 0.
        if (msg == WM_DESTROY) {
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProc(hwnd, msg, wparam, lparam);
    }

    // Returns once the child has its window and its subscription, so that whatever the test does
    // next is heard. The adapter must be plugged before, because the child opens the first HID
    // path it finds.
    WindowProcess(bool veto, bool message_only) {
        EXPECT_EQ(pipe(to_parent), 0);
        pid = mv::testing::start_child([this, veto, message_only] {
            s_pipe = to_parent[1];
            s_veto = veto;
            WNDCLASS wc{};
            wc.lpfnWndProc = window_proc;
            wc.lpszClassName = "MvDeviceStateProbe";
            // Each setup step that fails has an exit code of its own, 2 to 5, which finish() hands
            // to the test.
            if (!RegisterClass(&wc)) return 2;
            // With HWND_MESSAGE as parent the window is message-only and gets no broadcasts; with
            // 0 it is an ordinary top-level window that is never shown.
            HWND hwnd = CreateWindowEx(0, "MvDeviceStateProbe", "probe", 0, 0, 0, 0, 0,
                                       message_only ? HWND_MESSAGE : 0, 0, 0, nullptr);
            if (!hwnd) return 3;
            HANDLE device = open_hid(interface_paths(hid_guid()).at(0));
            DEV_BROADCAST_HANDLE filter{};
            filter.dbch_size = sizeof filter;
            filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
            filter.dbch_handle = device;
            if (!RegisterDeviceNotification(hwnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE)) return 4;
            // The first record is no notice: message 0 marks it, and the second value is the
            // window handle.
            std::uint32_t ready[2] = {0, hwnd};
            if (write(s_pipe, ready, sizeof ready) != sizeof ready) return 5;
            MSG msg;
            while (GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
            CloseHandle(device);
            return 0;
        });
        // With its own write end closed, the parent reads end-of-file if the child dies, instead
        // of waiting forever.
        close(to_parent[1]);
        // Starts at 1 so that a failed read cannot pass for the ready mark of 0.
        std::uint32_t ready[2] = {1, 0};
        EXPECT_EQ(read(to_parent[0], ready, sizeof ready), static_cast<ssize_t>(sizeof ready));
        EXPECT_EQ(ready[0], 0u);
        window = ready[1];
    }

    // The next notice the window got: message and wParam.
    std::pair<UINT, WPARAM> next() {
        std::uint32_t record[2] = {0, 0};
        // Blocks until a record is there. Records come in the order the window got them, so
        // successive calls check a sequence.
        EXPECT_EQ(read(to_parent[0], record, sizeof record), static_cast<ssize_t>(sizeof record));
        return {record[0], record[1]};
    }

    int finish() {
        // The window must be told to close before the wait, as the child otherwise stays in its
        // message loop.
        PostMessage(window, WM_CLOSE, 0, 0);
        int rc = mv::testing::wait_child(pid);
        close(to_parent[0]);
        return rc;
    }
};

// Asks for an orderly removal, which subscribers may refuse, unlike unplug. The last error
// survives the clean-up of the list.
BOOL remove_first(const GUID& interface_class) {
    HDEVINFO list =
        SetupDiGetClassDevs(&interface_class, nullptr, 0, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    EXPECT_TRUE(SetupDiEnumDeviceInfo(list, 0, &device));
    BOOL removed = SetupDiRemoveDevice(list, &device);
    DWORD error = GetLastError();
    SetupDiDestroyDeviceInfoList(list);
    SetLastError(error);
    return removed;
}

}  // namespace

TEST_F(HidTest, WindowOfAnotherProcessVetoesTheRemovalAndTheDeviceStays) {
    ASSERT_TRUE(UsbSimClient::plug(5));
    WindowProcess probe(true, true);
    ASSERT_NE(probe.window, 0u);
    // Cleared so that the code read after the call cannot be left over from the set-up.
    SetLastError(0);
    EXPECT_FALSE(remove_first(hid_guid()));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_IN_USE);
    EXPECT_EQ(probe.next(), std::make_pair(WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE));
    EXPECT_EQ(probe.next(), std::make_pair(WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVEFAILED));
    EXPECT_EQ(interface_paths(hid_guid()).size(), 1u);
    EXPECT_EQ(probe.finish(), 0);
}

TEST_F(HidTest, WindowThatAgreesHearsTheRemovalThrough) {
    ASSERT_TRUE(UsbSimClient::plug(5));
    // Neither vetoing nor message-only: the same subscription now hears query, pending and
    // complete.
    WindowProcess probe(false, false);
    EXPECT_TRUE(remove_first(hid_guid()));
    EXPECT_EQ(probe.next(), std::make_pair(WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE));
    EXPECT_EQ(probe.next(), std::make_pair(WM_DEVICECHANGE, DBT_DEVICEREMOVEPENDING));
    EXPECT_EQ(probe.next(), std::make_pair(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE));
    EXPECT_TRUE(interface_paths(hid_guid()).empty());
    EXPECT_EQ(probe.finish(), 0);
}

TEST_F(HidTest, PowerQueryRefusedByAHiddenWindowFailsForAll) {
    ASSERT_TRUE(UsbSimClient::plug(5));
    WindowProcess probe(true, false);
    EXPECT_FALSE(mv::platform::broadcast_power_event(PBT_APMQUERYSUSPEND));
    EXPECT_EQ(probe.next(), std::make_pair(WM_POWERBROADCAST, PBT_APMQUERYSUSPEND));
    // After a refusal the window is also told that the suspend will not happen.
    EXPECT_EQ(probe.next(), std::make_pair(WM_POWERBROADCAST, PBT_APMQUERYSUSPENDFAILED));
    // The probe still has its veto set, but applies it to queries only, so the resume goes
    // through.
    EXPECT_TRUE(mv::platform::broadcast_power_event(PBT_APMRESUMESUSPEND));
    EXPECT_EQ(probe.next(), std::make_pair(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND));
    EXPECT_EQ(probe.finish(), 0);
}

TEST_F(HidTest, AMessageOnlyWindowGetsNoPowerBroadcast) {
    ASSERT_TRUE(UsbSimClient::plug(5));
    WindowProcess probe(true, true);
    // Its veto would fail the query: it never hears it.
    EXPECT_TRUE(mv::platform::broadcast_power_event(PBT_APMQUERYSUSPEND));
    EXPECT_TRUE(mv::platform::broadcast_power_event(PBT_APMSUSPEND));
    // Device notices still reach it: the first thing it hears is the removal.
    SetLastError(0);
    EXPECT_FALSE(remove_first(hid_guid()));
    // Had either power event reached the window, its record would lie ahead of this one in the
    // pipe.
    EXPECT_EQ(probe.next(), std::make_pair(WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE));
    EXPECT_EQ(probe.next(), std::make_pair(WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVEFAILED));
    EXPECT_EQ(probe.finish(), 0);
}
