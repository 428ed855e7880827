// KdxUSB loaded by name, as the hidden application loads it, driving the
// simulated USB adapter, which lives in the kernel host's process: events of
// input reports, masks, caller ID, distinctive ring, the commands answered in
// the library and those sent as reports, the ring generator, removal and
// re-plugging, the single-process guard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/hid/dbt.h"
#include "platform/hid/hid.h"
#include "platform/hid/setupapi.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/loader/install_layout.h"
#include "platform/loader/library.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"
#include "platform/ui/debug_window.h"
#include "platform/window/window.h"
#include "sim/usb/usbsim_client.h"
#include "usb/kdxusb_api.h"
#include "usb/testing/kdxusb_client.h"

namespace {

using mv::sim::usb::UsbSimClient;
using namespace mv::kdxusb::testing;
using Clock = std::chrono::steady_clock;

class KdxUsbDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        install();
        ASSERT_TRUE(api_.load());
    }
    void TearDown() override {
        if (api_.close) api_.close(0);
        if (api_.shutdown) api_.shutdown(0);
    }

    // Plugs a device, initialises the library and opens it; the first event
    // is the reset that PvOpen raises.
    void open_device(std::uint16_t pid = 5, const std::string& serial = "KX0001") {
        sim_ = UsbSimClient::plug(pid, serial);
        ASSERT_TRUE(sim_);
        open_plugged();
    }
    void open_plugged() {
        LONG version = 0;
        ASSERT_EQ(api_.initialize(on_event, reinterpret_cast<LONG_PTR>(&events_), nullptr, 0,
                                  nullptr, 0, 17, &version, 0),
                  0);
        EXPECT_EQ(version, 2089);
        ASSERT_EQ(api_.open(), 0);
        auto reset = events_.next();
        ASSERT_TRUE(reset);
        EXPECT_EQ(reset->code, 127);
    }

    // Output reports the device received since the last call.
    std::vector<mv::sim::usb::Report> outputs() {
        std::vector<mv::sim::usb::Report> out;
        for (const auto& r : sim_->reports(true))
            if (!r.feature) out.push_back(r.bytes);
        return out;
    }

    // A marker change whose event follows every event raised before it, so
    // that "nothing else" can be asserted without waiting for silence.
    void expect_marker() {
        ASSERT_TRUE(sim_->parallel_phone(!parallel_));
        parallel_ = !parallel_;
        auto e = events_.next();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, parallel_ ? 354 : 355) << "an unexpected event came first";
    }

    Api api_;
    EventQueue events_;
    std::optional<UsbSimClient> sim_;
    bool parallel_ = false;
    mv::testing::ScopedTestRoot root_;
};

// ---- Life cycle -----------------------------------------------------------

TEST_F(KdxUsbDevice, ResultsOfTheLifeCycle) {
    EXPECT_EQ(api_.open(), -15);
    EXPECT_EQ(api_.command(1, 0, 0, 0), -15);
    EXPECT_EQ(api_.dev_type(0, 0), 4);  // before any open
    ASSERT_EQ(api_.initialize(on_event, reinterpret_cast<LONG_PTR>(&events_), nullptr, 0, nullptr,
                              0, 17, nullptr, 0),
              0);
    EXPECT_EQ(api_.initialize(on_event, 0, nullptr, 0, nullptr, 0, 17, nullptr, 0), -17);
    EXPECT_EQ(api_.command(1, 0, 0, 0), -7);
    EXPECT_EQ(api_.open(), -20);  // nothing plugged: the open can be tried again
    sim_ = UsbSimClient::plug(6, "ZU7");
    ASSERT_TRUE(sim_);
    EXPECT_EQ(api_.open(), 0);
    EXPECT_EQ(api_.open(), -6);
    EXPECT_EQ(api_.dev_type(0, 0), 6);
    EXPECT_EQ(api_.close(1), -14);
    EXPECT_EQ(api_.shutdown(1), -14);
    EXPECT_EQ(api_.close(0), 0);
    EXPECT_EQ(api_.command(1, 0, 0, 0), -7);
    EXPECT_EQ(api_.shutdown(0), 0);
    EXPECT_EQ(api_.shutdown(0), -15);
    EXPECT_EQ(api_.close(0), -15);
}

// Products outside the family are skipped; of two family devices the first
// of the enumeration is opened.
TEST_F(KdxUsbDevice, OpensTheFirstDeviceOfTheFamily) {
    ASSERT_EQ(api_.initialize(on_event, reinterpret_cast<LONG_PTR>(&events_), nullptr, 0, nullptr,
                              0, 17, nullptr, 0),
              0);
    ASSERT_TRUE(UsbSimClient::plug(9, "NINE"));
    ASSERT_TRUE(UsbSimClient::plug(12, "TWELVE"));
    EXPECT_EQ(api_.open(), -20);
    ASSERT_TRUE(UsbSimClient::plug(7, "SEVEN"));
    ASSERT_TRUE(UsbSimClient::plug(6, "SIX"));
    ASSERT_EQ(api_.open(), 0);
    EXPECT_EQ(api_.dev_type(0, 0), 7);
    char serial[32] = {};
    EXPECT_EQ(api_.device_sn(serial, sizeof serial), 0);
    EXPECT_STREQ(serial, "SEVEN");
}

// One process at a time: a second one is refused while the first holds the
// library, and is let in after the first shuts down or dies.
TEST_F(KdxUsbDevice, SecondProcessIsRefusedUntilTheHolderLetsGo) {
    auto try_in_child = [&](bool stay) {
        return mv::testing::wait_child(mv::testing::start_child([stay] {
            Api api;
            if (!api.load()) return 99;
            LONG r = api.initialize(on_event, 0, nullptr, 0, nullptr, 0, 17, nullptr, 0);
            if (r == 0 && !stay) api.shutdown(0);
            if (r == 0 && stay) _exit(0);  // dies holding it
            return r == 0 ? 0 : -r;
        }));
    };
    ASSERT_EQ(api_.initialize(on_event, 0, nullptr, 0, nullptr, 0, 17, nullptr, 0), 0);
    EXPECT_EQ(try_in_child(false), 17);
    ASSERT_EQ(api_.shutdown(0), 0);
    EXPECT_EQ(try_in_child(false), 0);
    EXPECT_EQ(try_in_child(true), 0);
    // The holder that died without shutting down left nothing behind.
    EXPECT_EQ(api_.initialize(on_event, 0, nullptr, 0, nullptr, 0, 17, nullptr, 0), 0);
}

// ---- Events of input reports ----------------------------------------------

TEST_F(KdxUsbDevice, EachInputChangeRaisesExactlyItsEvent) {
    open_device(5);
    struct Case {
        const char* what;
        std::function<bool(const UsbSimClient&)> act;
        std::vector<std::pair<LONG, LONG>> events;  // code, data
    };
    const Case cases[] = {
        {"off hook", [](auto& s) { return s.off_hook(); }, {{99, 0}}},
        {"key 5", [](auto& s) { return s.key("5"); }, {{64, 5}, {95, 0}}},
        {"key *", [](auto& s) { return s.key("*"); }, {{64, 14}, {95, 0}}},
        {"key D", [](auto& s) { return s.key("D"); }, {{64, 13}, {95, 0}}},
        {"volume up", [](auto& s) { return s.key("volup"); }, {{91, 0}, {95, 0}}},
        {"flash", [](auto& s) { return s.flash(); }, {{97, 0}}},
        {"headset in", [](auto& s) { return s.headset(true); }, {{101, 0}}},
        {"headset again", [](auto& s) { return s.headset(true); }, {}},
        {"headset out", [](auto& s) { return s.headset(false); }, {{100, 0}}},
        {"line dropped", [](auto& s) { return s.line_current(false); }, {{120, 0}}},
        {"line back", [](auto& s) { return s.line_current(true); }, {{121, 0}}},
        {"mute", [](auto& s) { return s.mute(true); }, {{49, 0}}},
        {"unmute", [](auto& s) { return s.mute(false); }, {{48, 0}}},
        {"on hook", [](auto& s) { return s.on_hook(); }, {{98, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.act(*sim_));
        for (auto [code, data] : c.events) {
            auto e = events_.next();
            ASSERT_TRUE(e);
            EXPECT_EQ(e->code, code);
            EXPECT_EQ(e->data, data);
            bool key = code == 64 || code == 91 || code == 95;
            EXPECT_EQ(e->extra, key ? 1 : 0);  // keys name the first telephone on model 5
        }
        expect_marker();
    }
}

TEST_F(KdxUsbDevice, KeysOfTheSecondTelephoneCarryTheirSource) {
    open_device(5);
    ASSERT_TRUE(sim_->key("7", true));
    auto e = events_.next();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 64);
    EXPECT_EQ(e->extra, 2);
}

TEST_F(KdxUsbDevice, MuteIsMirroredIntoTheStateReportAndAnsweredByGetMute) {
    open_device(6);
    outputs();
    ASSERT_TRUE(sim_->mute(true));
    ASSERT_EQ(events_.until(49)->code, 49);
    LONG muted = 0;
    EXPECT_EQ(api_.get_mute(&muted), 0);
    EXPECT_EQ(muted, 1);
    EXPECT_EQ(api_.get_mute(nullptr), -1);
    auto sent = outputs();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back()[5] & 0x08, 0x08);
}

TEST_F(KdxUsbDevice, MasksSuppressWhatTheyName) {
    open_device(6);
    ASSERT_EQ(api_.command(137, 0x01, 0, 0), 0);  // keys
    ASSERT_TRUE(sim_->key("5"));
    ASSERT_TRUE(sim_->flash());
    auto e = events_.next();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 97);                       // the keys were dropped, the flash was not
    ASSERT_EQ(api_.command(153, 0x80, 0, 0), 0);  // caller ID on hook
    ASSERT_TRUE(sim_->caller_id("5551234"));
    ASSERT_TRUE(sim_->caller_id("5559876", "", true));
    e = events_.next();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 228);
    expect_marker();
    // PvHardwareReset clears the masks and raises 127.
    ASSERT_EQ(api_.hardware_reset(0), 0);
    EXPECT_EQ(events_.next()->code, 127);
    ASSERT_TRUE(sim_->key("1"));
    EXPECT_EQ(events_.next()->code, 64);
}

// ---- Caller ID --------------------------------------------------------------

TEST_F(KdxUsbDevice, CallerIdReachesTheClientWithItsBytes) {
    open_device(4);
    const std::vector<std::uint8_t> message = {0x80, 0x0C, 0x02, 0x07, '5',  '5',  '5',
                                               '1',  '2',  '3',  '4',  0x07, 0x01, 'A'};
    ASSERT_TRUE(sim_->caller_id_bytes(message));
    auto e = events_.next();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 225);
    EXPECT_EQ(e->data, static_cast<LONG>(message.size()));
    EXPECT_EQ(e->block, message);
    std::uint8_t raw[64] = {};
    LONG size = 4;
    ASSERT_EQ(api_.cid_buffer(raw, &size), 0);
    EXPECT_EQ(size, static_cast<LONG>(message.size()));
    EXPECT_EQ(std::vector<std::uint8_t>(raw, raw + 4),
              std::vector<std::uint8_t>(message.begin(), message.begin() + 4));
    EXPECT_EQ(raw[4], 0);  // no more than the size given
    EXPECT_EQ(api_.cid_buffer(nullptr, &size), -2);
}

// Window mode: the client's window receives each event as a text.
LRESULT text_window(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_SETTEXT) {
        auto* texts =
            reinterpret_cast<std::vector<std::string>*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
        if (texts) texts->push_back(reinterpret_cast<const char*>(lparam));
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

TEST_F(KdxUsbDevice, WindowModeSendsTextsWithTheCallerIdDisplay) {
    sim_ = UsbSimClient::plug(6, "W1");
    ASSERT_TRUE(sim_);
    WNDCLASS wc{};
    wc.lpfnWndProc = text_window;
    wc.lpszClassName = "KdxUsbTestClient";
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND w = CreateWindowEx(0, "KdxUsbTestClient", "client", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_NE(w, 0u);
    std::vector<std::string> texts;
    SetWindowLongPtr(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&texts));
    auto as_callback = reinterpret_cast<PvEventCallback>(static_cast<std::uintptr_t>(w));
    ASSERT_EQ(api_.initialize(as_callback, PV_WINDOW_MODE, nullptr, 0, nullptr, 0, 17, nullptr, 0),
              0);
    ASSERT_EQ(api_.open(), 0);
    auto wait_texts = [&](std::size_t n) {
        auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
        while (texts.size() < n && Clock::now() < deadline) {
            MSG m;
            while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return texts.size() >= n;
    };
    ASSERT_TRUE(wait_texts(1));  // the reset at open
    ASSERT_TRUE(sim_->caller_id("P"));
    ASSERT_TRUE(wait_texts(2));
    ASSERT_TRUE(sim_->key("5"));
    ASSERT_TRUE(wait_texts(3));
    EXPECT_EQ(texts[0].substr(0, 15), "0000@0127@0000@");
    EXPECT_EQ(texts[1].substr(0, 10), "0000@0225@");
    const std::string& key = texts[2];
    ASSERT_GE(key.size(), 24u);
    EXPECT_EQ(key.substr(0, 15), "0000@0064@0005@");
    EXPECT_EQ(key[23], '@');
    // The caller-ID text stays for later events: the number was withheld.
    EXPECT_EQ(key.substr(24, 7), "Private");
    EXPECT_EQ(texts[1].substr(24), key.substr(24));
    api_.close(0);
    DestroyWindow(w);
}

// ---- Distinctive ring -----------------------------------------------------

TEST_F(KdxUsbDevice, RecognisedRingPatternComesWithItsMedia) {
    HKEY key = 0;
    ASSERT_EQ(
        RegCreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kadrix\\KdxUSBdll\\DistinctiveRing", &key),
        ERROR_SUCCESS);
    auto dword = [&](const char* name, DWORD v) {
        RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    };
    dword("NumPatterns", 1);
    dword("Pattern00NumPulses", 1);
    dword("Pattern00AssociatedMedia", 4);
    dword("Pattern00Pulse00OnDuration", 500);
    dword("Pattern00Pulse00OffDuration", 700);
    RegCloseKey(key);
    open_device(4);
    LONG rings = 0;
    EXPECT_EQ(api_.num_rings(&rings), 0);
    EXPECT_EQ(rings, 2);  // model 4: the patterns and the plain ring
    ASSERT_TRUE(sim_->ring("500,700", 2));
    std::vector<std::pair<LONG, LONG>> seen;
    for (int i = 0; i < 5; ++i) {
        auto e = events_.next();
        ASSERT_TRUE(e);
        seen.push_back({e->code, e->data});
        if (e->code == 118 && e->data == 1) {
            EXPECT_EQ(e->extra, 4);
        }
    }
    // The first burst is never matched; the second, with the gap before it, is.
    EXPECT_EQ(seen, (std::vector<std::pair<LONG, LONG>>{
                        {118, 0}, {126, 0}, {118, 0}, {126, 0}, {118, 1}}));
}

// ---- Commands -------------------------------------------------------------

TEST_F(KdxUsbDevice, QueriesAreAnsweredByTheLibrary) {
    open_device(5, "SER123");
    EXPECT_EQ(api_.command(1, 0, 0, 0), 0);
    auto e = events_.next();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 192);
    EXPECT_EQ(e->data, 5);
    EXPECT_EQ(api_.command(17, 0, 0, 0), 0);
    e = events_.next();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 193);
    EXPECT_EQ(e->data, 0x0105 / 256 + 50);
    EXPECT_EQ(api_.command(33, 0, 0, 0), 0);
    e = events_.next();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 226);
    EXPECT_EQ(e->data, 8);
    // The device's bytes completed: 1F F0 99 8F 01 00 00 05 -> bytes 3, 4, 6, and
    // 7 from the HID version, whose low byte is the build the device claims.
    EXPECT_EQ(e->block,
              (std::vector<std::uint8_t>{226, 8, 0x1F, 0xF0, 0x99, 0xCF, 0x51, 0x00, 0x1B, 0x05}));
    EXPECT_EQ(api_.command(49, 0, 0, 0), 0);
    e = events_.next();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 227);
    EXPECT_EQ(e->data, 7);
    EXPECT_EQ(std::string(e->block.begin() + 2, e->block.end()), std::string("SER123\0", 7));
    EXPECT_EQ(api_.command(8, 0, 0, 0), 0);
    e = events_.next();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 200);
    EXPECT_EQ(e->data, 0x03 | 0x04 | (3 << 5));  // on hook, switching mode 3
    EXPECT_EQ(api_.command(0xAAAA, 0, 0, 0), -3);
    EXPECT_EQ(api_.command(7, 0, 0, 0), -3);
    // Capability bytes as an export too.
    std::uint8_t caps[8] = {};
    LONG size = 4;
    EXPECT_EQ(api_.caps_bytes(caps, &size), 0);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(caps[3], 0xCF);
    EXPECT_EQ(caps[4], 0);  // only four were copied
}

TEST_F(KdxUsbDevice, EncoderCommandsReachTheDeviceAsTheirReports) {
    open_device(6);
    outputs();
    struct Case {
        LONG command, data;
        int byte;
        std::uint8_t value;
    };
    const Case cases[] = {
        {26, 0, 5, 0x01},  {58, 0, 5, 0x03},   {30, 0, 5, 0x83},   {140, 5, 6, 0x05},
        {140, 9, 6, 0x09}, {199, 80, 9, 80},   {221, 30, 10, 30},  {237, 40, 12, 40},
        {63, 0, 7, 0xF2},  {126, 1, 13, 0x04}, {138, 1, 17, 0x02}, {91, 0, 5, 0x13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(api_.command(c.command, c.data, 0, 0), 0);
        auto sent = outputs();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0][3], '@');
        EXPECT_EQ(sent[0][c.byte], c.value);
        if (c.command == 140) {
            EXPECT_EQ(sent[0][6] & 0x1F, c.data);
        }
    }
    // The tone code and the reset marker went once.
    ASSERT_EQ(api_.command(59, 0, 0, 0), 0);
    auto sent = outputs();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][6] & 0x1F, 31);
    EXPECT_EQ(sent[0][7] & 0x80, 0);
    // A DTMF-thresholds command writes its own report.
    ASSERT_EQ(api_.command(152, 0x33, 0, 0), 0);
    sent = outputs();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][3], 'C');
    EXPECT_EQ(sent[0][5], 2);
    EXPECT_EQ(sent[0][6], 0x33);
    // Commands done in the library send nothing.
    ASSERT_EQ(api_.command(140, 28, 0, 0), 0);
    ASSERT_EQ(api_.command(151, 20, 0, 0), 0);
    EXPECT_TRUE(outputs().empty());
}

TEST_F(KdxUsbDevice, RingGeneratorRingsTheSetUntilStopped) {
    open_device(6);
    ASSERT_EQ(api_.command(151, 1, 0, 0), 0);  // 100 ms on
    ASSERT_EQ(api_.command(135, 1, 0, 0), 0);  // 100 ms off
    outputs();
    ASSERT_EQ(api_.command(20, 0, 0, 0), 0);
    // Wait for two bursts as the device counts them.
    auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    int bursts = 0;
    while (Clock::now() < deadline && bursts < 2) {
        for (const auto& r : outputs())
            if (r[5] == 0x63) ++bursts;  // ringer active, ring voltage, mode 3
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(bursts, 2);
    ASSERT_EQ(api_.command(4, 0, 0, 0), 0);
    bool stopped = false;
    deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (Clock::now() < deadline && !stopped) {
        for (const auto& r : outputs())
            if ((r[5] & 0x60) == 0) stopped = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(stopped);
}

// ---- Device information ---------------------------------------------------

TEST_F(KdxUsbDevice, DeviceStringsNeverGoPastTheCallersBuffer) {
    open_device(5, "ABCDEF1234");
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(api_.device_sn(buffer, 5), 0);
    EXPECT_STREQ(buffer, "ABCD");
    EXPECT_EQ(buffer[5], '#');
    EXPECT_EQ(api_.device_sn(buffer, 0), -2);
    EXPECT_EQ(api_.device_sn(nullptr, 5), -2);
    char name[256] = {};
    EXPECT_EQ(api_.device_name(name, sizeof name), 0);
    EXPECT_GT(std::strlen(name), 0u);
    char ring[64];
    EXPECT_EQ(api_.ring_name(0, ring, 64), 0);
    EXPECT_STREQ(ring, "Default");
    EXPECT_EQ(api_.ring_name(0, ring, 63), -3);
    EXPECT_EQ(api_.ring_name(1, ring, 64), -4);
    LONG count = 77;
    EXPECT_EQ(api_.num_rings(&count), 0);
    EXPECT_EQ(count, 77);  // model 5 leaves it
    LONG wave_out = 0;
    EXPECT_EQ(api_.wave_out(&wave_out), 0);
    EXPECT_EQ(wave_out, -2);  // the session has no wave devices
}

// Models 5 and 10 keep their settings in the device interface key, marked
// at the first open.
TEST_F(KdxUsbDevice, FirstOpenOfAModelFiveMarksItsInterfaceKey) {
    open_device(5, "KEY5");
    GUID hid;
    HidD_GetHidGuid(&hid);
    HDEVINFO list = SetupDiGetClassDevs(&hid, nullptr, 0, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(list, nullptr, &hid, 0, &data));
    HKEY key = SetupDiOpenDeviceInterfaceRegKey(list, &data, 0, KEY_READ);
    SetupDiDestroyDeviceInfoList(list);
    ASSERT_NE(key, INVALID_HANDLE_VALUE);
    DWORD value = 0, type = 0, size = sizeof value;
    EXPECT_EQ(RegQueryValueEx(key, "KdxUsbDLLFirstOpen", nullptr, &type,
                              reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 17u);
    RegCloseKey(key);
}

// The library's lines go to the hidden application's debug window.
TEST_F(KdxUsbDevice, LogsIntoTheDebugWindow) {
    HWND debug = mv::ui::create_debug_window();
    ASSERT_NE(debug, 0u);
    open_device(6, "LOG1");
    ASSERT_TRUE(sim_->off_hook());
    ASSERT_TRUE(events_.until(99));
    api_.close(0);
    // The reader thread's lines wait in this thread's queue until it serves them.
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    std::string log;
    mv::platform::read_file(mv::ui::debug_log_path(), log);
    for (const char* line : {"» KdxUSB.DLL version 2089", "» PvOpen start", "» S/N: LOG1",
                             "» PvOpen End", "Calling App. Event 0x63", "» PvClose() Completed."})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    DestroyWindow(debug);
}

// ---- Removal --------------------------------------------------------------

TEST_F(KdxUsbDevice, UnplugDuringACallRaises240AndTheLibrarySurvivesAReplug) {
    open_device(5, "PLUG1");
    ASSERT_TRUE(sim_->off_hook());
    ASSERT_EQ(events_.next()->code, 99);
    ASSERT_EQ(api_.command(26, 0, 0, 0), 0);  // the call takes the line
    ASSERT_TRUE(sim_->unplug());
    auto gone = events_.until(240);
    ASSERT_TRUE(gone);
    // Writes now fail, and say so.
    EXPECT_EQ(api_.command(58, 0, 0, 0), -3);
    EXPECT_EQ(api_.thresholds(1, 2), -3);
    EXPECT_EQ(api_.close(0), 0);
    sim_ = UsbSimClient::plug(5, "PLUG1");
    ASSERT_TRUE(sim_);
    ASSERT_EQ(api_.open(), 0);
    EXPECT_EQ(events_.until(127)->code, 127);
    ASSERT_TRUE(sim_->key("3"));
    auto key = events_.until(64);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->data, 3);
    EXPECT_EQ(api_.command(58, 0, 0, 0), 0);
}

// Serves the thread's messages until `done` (the device-state window answers
// on this thread while another thread removes the device or sends a power
// event).
void pump_until(std::thread& worker, std::atomic<bool>& done) {
    auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!done.load() && Clock::now() < deadline) {
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
}

BOOL remove_first_hid_device() {
    GUID hid;
    HidD_GetHidGuid(&hid);
    HDEVINFO list = SetupDiGetClassDevs(&hid, nullptr, 0, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    BOOL removed = SetupDiEnumDeviceInfo(list, 0, &device) && SetupDiRemoveDevice(list, &device);
    SetupDiDestroyDeviceInfoList(list);
    return removed;
}

// Another program that holds the device and refuses to let it go.
LRESULT vetoing_window(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_DEVICECHANGE && wparam == DBT_DEVICEQUERYREMOVE) return BROADCAST_QUERY_DENY;
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

pid_t start_vetoing_program(int ready_fd) {
    return mv::testing::start_child([ready_fd] {
        WNDCLASS wc{};
        wc.lpfnWndProc = vetoing_window;
        wc.lpszClassName = "KdxUsbTestVeto";
        if (!RegisterClass(&wc)) return 2;
        HWND w =
            CreateWindowEx(0, "KdxUsbTestVeto", "veto", 0, 0, 0, 0, 0, HWND_MESSAGE, 0, 0, nullptr);
        GUID hid;
        HidD_GetHidGuid(&hid);
        HDEVINFO list =
            SetupDiGetClassDevs(&hid, nullptr, 0, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        char buffer[512];
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA*>(buffer);
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA);
        if (!SetupDiEnumDeviceInterfaces(list, nullptr, &hid, 0, &data) ||
            !SetupDiGetDeviceInterfaceDetail(list, &data, detail, sizeof buffer, nullptr, nullptr))
            return 3;
        SetupDiDestroyDeviceInfoList(list);
        HANDLE h = CreateFile(detail->DevicePath, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, 0);
        DEV_BROADCAST_HANDLE filter{};
        filter.dbch_size = sizeof filter;
        filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
        filter.dbch_handle = h;
        if (!w || !RegisterDeviceNotification(w, &filter, DEVICE_NOTIFY_WINDOW_HANDLE)) return 4;
        HWND ready = w;
        if (write(ready_fd, &ready, sizeof ready) != sizeof ready) return 5;
        MSG msg;
        while (GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
        CloseHandle(h);
        return 0;
    });
}

TEST_F(KdxUsbDevice, RefusedRemovalLeavesTheDeviceUsable) {
    sim_ = UsbSimClient::plug(6, "KX0001");
    ASSERT_TRUE(sim_);
    // The other program is forked before the library's threads run: a lock
    // one of them held at the fork would stay held in the child for ever.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t veto = start_vetoing_program(fds[1]);
    // Only the child writes: a child that fails before it is ready ends the
    // read with 0 instead of leaving it waiting for ever.
    close(fds[1]);
    HWND veto_window = 0;
    ASSERT_EQ(read(fds[0], &veto_window, sizeof veto_window),
              static_cast<ssize_t>(sizeof veto_window));
    open_plugged();
    std::atomic<bool> done{false};
    BOOL removed = TRUE;
    std::thread remover([&] {
        removed = remove_first_hid_device();
        done.store(true);
    });
    pump_until(remover, done);
    EXPECT_FALSE(removed);
    // The query closed the library's handle; the notice of the refusal, which
    // follows on its own, opens it again.
    outputs();
    auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    LONG result = -3;
    while (result != 0 && Clock::now() < deadline) {
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        result = api_.command(58, 0, 0, 0);
        if (result != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(outputs().size(), 1u);
    PostMessage(veto_window, WM_CLOSE, 0, 0);
    EXPECT_EQ(mv::testing::wait_child(veto), 0);
    close(fds[0]);
    // The reopened handle still hears the device go.
    ASSERT_TRUE(sim_->unplug());
    EXPECT_TRUE(events_.until(240));
}

TEST_F(KdxUsbDevice, ResumeRestoresTheOutputsWithTheKeptReport) {
    open_device(6);
    ASSERT_EQ(api_.command(26, 0, 0, 0), 0);  // mode 1
    outputs();
    for (WPARAM event : {PBT_APMSUSPEND, PBT_APMRESUMESUSPEND}) {
        std::atomic<bool> done{false};
        std::thread power([&] {
            mv::platform::broadcast_power_event(event);
            done.store(true);
        });
        pump_until(power, done);
        if (event == PBT_APMSUSPEND) {
            EXPECT_EQ(api_.command(58, 0, 0, 0), -3);
        }
    }
    auto sent = outputs();
    ASSERT_EQ(sent.size(), 1u);       // once, after the resume
    EXPECT_EQ(sent[0][5] & 0x07, 3);  // the kept state, with the change made while suspended
    EXPECT_EQ(api_.command(10, 0, 0, 0), 0);
}

}  // namespace
