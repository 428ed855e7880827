// KdxUSB's signals across processes, through the system's wave driver and
// the simulated adapter in the kernel host: caller ID and tones the
// telephone set hears, decoded by Debian's spandsp; call-progress tones said
// on the line reaching the client as events; the spectrum drawn into the
// client's window; suspend and resume while a tone plays.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/hid/dbt.h"
#include "platform/testing/spandsp_oracle.h"
#include "platform/testing/test_root.h"
#include "platform/ui/gdi.h"
#include "platform/window/window.h"
#include "sim/usb/usbsim_client.h"
#include "usb/testing/kdxusb_client.h"

namespace {

using mv::sim::usb::UsbSimClient;
using namespace mv::kdxusb::testing;

std::vector<std::int16_t> tones(int f1, int f2, int on_ms, int off_ms, int total_ms) {
    return mv::testing::spandsp_tones(f1, f2, -13, on_ms, off_ms, total_ms);
}

using mv::testing::silence;

template <class T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::uint8_t> bytes(std::initializer_list<int> values, const std::string& text = {}) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

class KdxUsbSignals : public ::testing::Test {
  protected:
    void SetUp() override {
        install_with_audio();
        sim_ = UsbSimClient::plug(5, "KX0001");
        ASSERT_TRUE(sim_);
        ASSERT_TRUE(api_.load());
    }
    void TearDown() override {
        if (api_.close) api_.close(0);
        if (api_.shutdown) api_.shutdown(0);
    }
    void open(HWND display = 0) {
        ASSERT_EQ(api_.initialize(on_event, reinterpret_cast<LONG_PTR>(&events_), nullptr, 0,
                                  nullptr, 0, 17, nullptr, display),
                  0);
        ASSERT_EQ(api_.open(), 0);
        auto reset = events_.next();
        ASSERT_TRUE(reset);
        EXPECT_EQ(reset->code, 127);
        LONG wave_out = -1;
        ASSERT_EQ(api_.wave_out(&wave_out), 0);
        ASSERT_GE(wave_out, 0) << "the adapter's wave-out was not found";
        sim_->reports(true);
        sim_->heard(false);
    }
    // The switching byte of each state report since the last call.
    std::vector<int> switching() {
        std::vector<int> out;
        for (const auto& r : sim_->reports(true))
            if (!r.feature && r.bytes[3] == '@') out.push_back(r.bytes[5]);
        return out;
    }
    // What the set hears until at least `samples` came (the audio flows in
    // real time).
    std::vector<std::int16_t> set_hears(std::size_t samples) {
        std::vector<std::int16_t> all;
        mv::testing::wait_until([&] {
            auto more = sim_->heard(false);
            all.insert(all.end(), more.begin(), more.end());
            return all.size() >= samples;
        });
        return all;
    }

    Api api_;
    EventQueue events_;
    std::optional<UsbSimClient> sim_;
    mv::testing::ScopedTestRoot root_;
};

TEST_F(KdxUsbSignals, CallerIdOnHookRingsTheSetAndItsFskDecodes) {
    open();
    ASSERT_EQ(api_.generate_caller_id(0, "JOHN SMITH", "5551234", "12251330", 0, 0), 0);
    auto messages = mv::testing::spandsp_caller_id(sim_->heard(false));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], bytes({0x04, 15}, "122513305551234"));
    // The first ring burst (ringer and bell), the bell off, all off.
    EXPECT_EQ(switching(), (std::vector<int>{0x63, 0x43, 0x03}));

    // Multiple data message, private: the date and the two absence reasons.
    ASSERT_EQ(api_.generate_caller_id(1, "JOHN SMITH", "5551234", "12251330", 1, 0), 0);
    messages = mv::testing::spandsp_caller_id(sim_->heard(false));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], bytes({0x80, 16, 1, 8}, "12251330") + bytes({4, 1, 'P', 8, 1, 'P'}));
}

TEST_F(KdxUsbSignals, TheMessageLampIsAMessageWithoutARing) {
    open();
    ASSERT_EQ(api_.visual_message_lamp(1), 0);
    auto messages = mv::testing::spandsp_caller_id(sim_->heard(false));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], bytes({0x80, 0x03, 0x0B, 0x01, 0xFF}));
    EXPECT_EQ(switching(), (std::vector<int>{0x43, 0x03}));  // the ringer only, no bell
    EXPECT_NE(sim_->state().find("bursts=0"), std::string::npos) << sim_->state();
    EXPECT_EQ(api_.generate_etsi_cid(nullptr), -1);
}

TEST_F(KdxUsbSignals, DtmfCallerIdIsSentByTheTonesGeneratorThenTheSetRings) {
    open();
    ASSERT_EQ(api_.generate_caller_id(3, "", "123", "", 0, 0), 0);
    EXPECT_EQ(mv::testing::spandsp_dtmf(sim_->heard(false)), "A123#");
    const std::string state = sim_->state();
    EXPECT_NE(state.find("tones=12,1,2,3,11"), std::string::npos) << state;
    EXPECT_NE(state.find("bursts=1"), std::string::npos) << state;
    // The DTMF time is restored, the marker of byte 13 cleared.
    auto reports = sim_->reports(true);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().bytes[9], 95);
    EXPECT_EQ(reports.back().bytes[13] & 0x08, 0);
    EXPECT_EQ(reports.back().bytes[5], 0x03);
}

TEST_F(KdxUsbSignals, PresetsPlayTowardTheSetUntilStopped) {
    open();
    ASSERT_EQ(api_.command(44, 0, 0, 0), 0);  // busy: 0.5 s on, 0.5 s off
    auto heard = set_hears(8000);
    // Within the first half second, both tones; the second half silent.
    std::size_t start = 0;
    while (start < heard.size() && heard[start] == 0) ++start;
    ASSERT_LT(start + 8000, heard.size() + 1);
    EXPECT_GT(mv::testing::spandsp_power(heard, start, 2000, 480), 1e10);
    EXPECT_GT(mv::testing::spandsp_power(heard, start, 2000, 620), 1e10);
    EXPECT_LT(mv::testing::spandsp_power(heard, start + 4100, 3800, 480), 1e6);
    ASSERT_EQ(api_.command(124, 0, 0, 0), 0);
    sim_->heard(false);
    auto after = set_hears(4000);
    EXPECT_TRUE(
        std::all_of(after.begin() + 2000, after.end(), [](std::int16_t v) { return v == 0; }));
    // Tone items: nine are refused.
    std::vector<std::uint8_t> nine(9 * 12, 0);
    EXPECT_EQ(api_.generate_tones(nine.data(), 9), -2);
    EXPECT_EQ(api_.generate_tones(nullptr, 0), 0);
}

TEST_F(KdxUsbSignals, ABusyToneSaidOnTheLineIsReportedAsBusy) {
    open();
    ASSERT_EQ(api_.command(140, 31, 0, 0), 0);
    ASSERT_TRUE(sim_->say(true, silence(1000) + tones(480, 620, 500, 500, 4000)));
    auto busy = events_.until(107, 20000);
    ASSERT_TRUE(busy);
    // Dial tone in dial-tone mode, then nothing more.
    ASSERT_EQ(api_.command(140, 28, 0, 0), 0);
    ASSERT_TRUE(sim_->say(true, silence(500) + tones(350, 440, 2000, 0, 2000)));
    auto dial = events_.until(104, 20000);
    ASSERT_TRUE(dial);
    ASSERT_EQ(api_.command(140, 30, 0, 0), 0);
}

TEST_F(KdxUsbSignals, TheSpectrumIsDrawnIntoTheClientsWindow) {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "MvSpectrumTest";
    RegisterClass(&wc);
    HWND display = CreateWindowEx(0, "MvSpectrumTest", "Spectrum", WS_POPUP | WS_VISIBLE, 0, 0, 270,
                                  160, 0, 0, 0, nullptr);
    ASSERT_NE(display, 0u);
    open(display);
    ASSERT_EQ(api_.command(140, 31, 0, 0), 0);
    ASSERT_TRUE(sim_->say(true, tones(1000, 0, 3000, 0, 3000)));
    // Bin 64 (1000 Hz) stands high at x = 65 (some 85 pixels for the -13 dBm0
    // tone); a quiet bin hardly at all.
    mv::ui::Drawing d;
    ASSERT_TRUE(mv::testing::wait_until([&] {
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        return mv::ui::window_drawing(display, &d) && d.pixel_at(65, 100) == RGB(0, 0, 0);
    }));
    const COLORREF background = RGB(167, 167, 200);
    EXPECT_EQ(d.pixel_at(200, 100), background);
    EXPECT_NE(d.pixel_at(65, 157), RGB(0, 0, 0));  // lines start 2 pixels above the bottom
    EXPECT_EQ(d.pixel_at(65, 156), RGB(0, 0, 0));
    EXPECT_LT(d.ops().size(), 1000u);  // only the last frame is kept
    // The thresholds are marked across, four columns past the last bin.
    int tone_marks = 0, floor_marks = 0;
    for (int y = 0; y < 160; ++y) {
        tone_marks += d.pixel_at(260, y) == RGB(163, 63, 63);
        floor_marks += d.pixel_at(260, y) == RGB(63, 163, 63);
    }
    EXPECT_EQ(tone_marks, 1);
    EXPECT_EQ(floor_marks, 1);
    ASSERT_EQ(api_.command(140, 30, 0, 0), 0);
    EXPECT_TRUE(IsWindowVisible(display));  // hidden and shown again
    api_.close(0);
    api_.shutdown(0);
    DestroyWindow(display);
}

TEST_F(KdxUsbSignals, AMonitoredToneIsReportedAfterItEnds) {
    open();
    struct Item {
        std::uint32_t id, value, duration, f1, f2, f3;
    } row{42, 7, 300, 440, 0, 0};
    ASSERT_EQ(api_.monitor_tones(0, &row, 1), 0);
    ASSERT_EQ(api_.command(140, 31, 0, 0), 0);
    ASSERT_TRUE(sim_->say(true, silence(300) + tones(440, 0, 300, 0, 300) + silence(600)));
    auto e = events_.until(229, 10000);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->data, 12);
    ASSERT_EQ(e->block.size(), 12u);
    std::uint32_t block[3];
    std::memcpy(block, e->block.data(), 12);
    EXPECT_EQ(block[0], 42u);
    EXPECT_EQ(block[1], 7u);
    // Thresholds through the exports.
    LONG v = 0;
    ASSERT_EQ(api_.get_threshold(1, &v), 0);
    EXPECT_EQ(v, 1153);
    EXPECT_EQ(api_.set_threshold(3, 100), -2);
    EXPECT_EQ(api_.get_threshold(1, nullptr), -3);
    std::vector<Item> many(256, row);
    EXPECT_EQ(api_.monitor_tones(0, many.data(), 256), -2);
}

// Runs a program of the build while this thread serves its windows' messages
// (the device-state window lives on it); its exit code.
int run_serving(const std::vector<std::string>& argv) {
    pid_t pid = mv::testing::spawn_program(argv[0], {argv.begin() + 1, argv.end()});
    if (pid < 0) return -1;
    int status = 0;
    const bool ended = mv::testing::wait_until([&] {
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        return waitpid(pid, &status, WNOHANG) == pid;
    });
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(KdxUsbSignals, SuspendAndResumeWhileATonePlays) {
    open();
    ASSERT_EQ(api_.command(12, 0, 0, 0), 0);  // dial tone toward the set
    set_hears(4000);
    ASSERT_EQ(run_serving({"mvctl", "power", "suspend"}), 0);
    sim_->reports(true);
    sim_->heard(false);
    ASSERT_EQ(run_serving({"mvctl", "power", "resume"}), 0);
    // One state report restores the outputs; the player runs again.
    EXPECT_EQ(switching().size(), 1u);
    auto heard = set_hears(4000);
    EXPECT_GT(mv::testing::spandsp_power(heard, heard.size() - 2000, 2000, 350), 1e10);
}

}  // namespace

namespace {

TEST_F(KdxUsbSignals, UnplugWhileTonesAndDetectionRunRaises240Once) {
    open();
    // The device-state window is a hidden top-level window (a message-only
    // one would not be found, nor hear power broadcasts).
    HWND state_window = FindWindow(nullptr, "KdxUSB Device State");
    ASSERT_NE(state_window, 0u);
    EXPECT_FALSE(IsWindowVisible(state_window));
    ASSERT_EQ(api_.command(12, 0, 0, 0), 0);
    ASSERT_EQ(api_.command(140, 31, 0, 0), 0);
    set_hears(1600);
    ASSERT_TRUE(sim_->unplug());
    std::vector<LONG> codes;
    auto collect_until = [&](LONG code) {
        while (auto e = events_.next()) {
            codes.push_back(e->code);
            if (e->code == code) return true;
        }
        return false;
    };
    ASSERT_TRUE(collect_until(240));
    EXPECT_EQ(api_.close(0), 0);
    sim_ = UsbSimClient::plug(5, "KX0001");
    ASSERT_TRUE(sim_);
    ASSERT_EQ(api_.open(), 0);
    ASSERT_TRUE(collect_until(127));
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 240), 1) << codes.size();
    // The device plays again once asked.
    sim_->heard(false);
    ASSERT_EQ(api_.command(12, 0, 0, 0), 0);
    auto heard = set_hears(2000);
    EXPECT_GT(mv::testing::spandsp_power(heard, heard.size() - 1600, 1600, 440), 1e10);
}

}  // namespace
