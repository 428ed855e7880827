// What PvDrv tells the hidden application around its own opens and closes:
// a window published at offset 8 of the event record
// "PvHideEventsSharedMemory" hears WM_USER+2 4144 before an open reaches the
// driver and 4145 once the device is closed here again, when it is of the
// hidden application's class.
#include <gtest/gtest.h>

#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/event_record.h"
#include "common/hidden_channel.h"
#include "devapi/testing/pvdrv_session.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/file_mapping.h"
#include "platform/testing/test_root.h"
#include "platform/window/window.h"

namespace {

using mv::platform::OsClass;
using mv::pvdrv::client::Recorder;
using mv::pvdrv::testing::kDeviceReset;
using mv::pvdrv::testing::kWaitMs;
using mv::pvdrv::testing::Session;

// A window in a thread of its own, published in the event record, that
// notes each WM_USER+2 with the adapter's state at that moment: "closed"
// (not powered by its port), "open", or "none" (no adapter on the port).
class Hub {
  public:
    Hub(Session& session, const char* class_name) : session_(session), class_(class_name) {
        mapping_ = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                     mv::kEventRecordSize, mv::hidden_channel::kPstnRecordName);
        record_ = static_cast<mv::EventRecord*>(
            MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, mv::kEventRecordSize));
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return window_ != 0; });
        record_->size = mv::kEventRecordSize;
        record_->window = window_;
    }
    ~Hub() {
        PostMessage(window_, WM_CLOSE, 0, 0);
        thread_.join();
        UnmapViewOfFile(record_);
        CloseHandle(mapping_);
    }
    // What the window heard: "4144 off" and the like.
    std::vector<std::string> heard() {
        std::lock_guard lock(mutex_);
        return heard_;
    }

  private:
    static LRESULT procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<Hub*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
        if (self && msg == mv::hidden_channel::kMessageCode) {
            auto state = self->session_.host({"serialsim", "state"});
            const char* seen = state.error != 0                        ? "none"
                               : state.text.rfind("state=off", 0) == 0 ? "closed"
                                                                       : "open";
            std::string note = std::to_string(wparam) + " " + seen;
            std::lock_guard lock(self->mutex_);
            self->heard_.push_back(note);
            return 0;
        }
        if (msg == WM_CLOSE) {
            DestroyWindow(hwnd);
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProc(hwnd, msg, wparam, lparam);
    }
    void run() {
        WNDCLASS wc{};
        wc.lpfnWndProc = procedure;
        wc.lpszClassName = class_;
        RegisterClass(&wc);
        HWND w = CreateWindowEx(0, class_, "hub", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
        SetWindowLongPtr(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        {
            std::lock_guard lock(mutex_);
            window_ = w;
        }
        cv_.notify_all();
        MSG msg;
        while (GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
    }

    Session& session_;
    const char* class_;
    HANDLE mapping_ = 0;
    mv::EventRecord* record_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    HWND window_ = 0;
    std::vector<std::string> heard_;
};

using Heard = std::vector<std::string>;

TEST(PvDrvHubNotice, TheHubLetsGoBeforeAnOpenAndTakesTheDeviceBackAfterAClose) {
    Recorder r;
    Session s(OsClass::NT4);
    Hub hub(s, mv::hidden_channel::kWindowClass);
    ASSERT_EQ(r.initialize(s.api), PV_OK);
    EXPECT_EQ(hub.heard(), Heard{});
    ASSERT_EQ(s.api.open(0, 0), PV_OK);
    EXPECT_EQ(hub.heard(), (Heard{"4144 closed"}));
    ASSERT_TRUE(r.wait_event(kDeviceReset, kWaitMs));
    // Already open here: the hub is asked again, but not given it back.
    EXPECT_EQ(s.api.open(0, 0), PV_ERR_ALREADY_OPEN);
    EXPECT_EQ(hub.heard(), (Heard{"4144 closed", "4144 open"}));
    ASSERT_EQ(s.api.close(0), PV_OK);
    EXPECT_EQ(hub.heard(), (Heard{"4144 closed", "4144 open", "4145 closed"}));
    // Closed already: told again all the same.
    EXPECT_EQ(s.api.close(0), PV_ERR_NOT_OPEN);
    EXPECT_EQ(hub.heard().size(), 4u);
    EXPECT_EQ(hub.heard().back(), "4145 closed");
}

TEST(PvDrvHubNotice, AFailedOpenGivesTheDeviceBack) {
    Recorder r;
    Session s(OsClass::NT4);
    Hub hub(s, mv::hidden_channel::kWindowClass);
    ASSERT_EQ(r.initialize(s.api), PV_OK);
    s.steer({"serialsim", "port", "COM2", "empty"});
    EXPECT_EQ(s.api.open(0, 0), ERROR_GEN_FAILURE);
    EXPECT_EQ(hub.heard(), (Heard{"4144 none", "4145 none"}));
}

TEST(PvDrvHubNotice, TheQuietFormsTellNothing) {
    Recorder r;
    Session s(OsClass::NT4);
    Hub hub(s, mv::hidden_channel::kWindowClass);
    ASSERT_EQ(r.initialize(s.api), PV_OK);
    ASSERT_EQ(s.api.open_ex(0, 0), PV_OK);
    ASSERT_TRUE(r.wait_event(kDeviceReset, kWaitMs));
    ASSERT_EQ(s.api.close_ex(0), PV_OK);
    EXPECT_EQ(hub.heard(), Heard{});
}

TEST(PvDrvHubNotice, AWindowOfAnotherClassAtTheHubsPlaceHearsNothing) {
    Recorder r;
    Session s(OsClass::NT4);
    Hub other(s, "SomeOtherWindow");
    ASSERT_EQ(r.initialize(s.api), PV_OK);
    ASSERT_EQ(s.api.open(0, 0), PV_OK);
    ASSERT_EQ(s.api.close(0), PV_OK);
    EXPECT_EQ(other.heard(), Heard{});
}

// The hidden application itself, running in the session: its log shows the
// two system commands it took. Its debug window writes the log on a thread
// of its own, so each check waits for the line it expects; what must not
// come is checked once a later line of the hidden application's has come.
TEST(PvDrvHubNotice, PvHide32HearsTheOpenAndTheClose) {
    Recorder r;
    Session s(OsClass::NT4);
    pid_t hidden = mv::testing::spawn_program("PvHide32", {});
    ASSERT_GT(hidden, 0);
    HWND window = 0;
    ASSERT_TRUE(mv::testing::wait_until([&] {
        HANDLE mapping =
            OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE, mv::hidden_channel::kPstnRecordName);
        if (!mapping) return false;
        auto* record = static_cast<mv::EventRecord*>(
            MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, mv::kEventRecordSize));
        if (record && record->ready != 0) window = record->window;
        if (record) UnmapViewOfFile(record);
        CloseHandle(mapping);
        return window != 0;
    }));
    auto log = [&] {
        std::string text;
        if (FILE* f = std::fopen((s.root() + "/log/debug.log").c_str(), "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, f)) text += line;
            std::fclose(f);
        }
        return text;
    };
    auto count = [&](const std::string& what) {
        std::string text = log();
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + 1))
            ++n;
        return n;
    };
    // A digit the hidden application logs as it takes it: once its line is
    // there, every line of what it took before is there too.
    int marks = 0;
    auto mark = [&] {
        SendMessage(window, mv::hidden_channel::kMessageCode, 0x45, 0);
        ++marks;
        return mv::testing::wait_until([&] {
            return count("PSTN Event: ;E00000040,00000005") == static_cast<std::size_t>(marks);
        });
    };
    const std::string suspend = "PSTN Event: ;E00001030,";
    const std::string resume = "PSTN Event: ;E00001031,";
    ASSERT_EQ(r.initialize(s.api), PV_OK);
    ASSERT_EQ(s.api.open(0, 0), PV_OK);
    ASSERT_TRUE(mark()) << log();
    EXPECT_EQ(count(suspend), 1u) << log();
    EXPECT_EQ(count(resume), 0u) << log();
    ASSERT_EQ(s.api.close(0), PV_OK);
    ASSERT_TRUE(mark()) << log();
    EXPECT_EQ(count(resume), 1u) << log();
    ASSERT_EQ(s.api.open_ex(0, 0), PV_OK);
    ASSERT_EQ(s.api.close_ex(0), PV_OK);
    ASSERT_TRUE(mark()) << log();
    EXPECT_EQ(count(suspend), 1u) << log();
    EXPECT_EQ(count(resume), 1u) << log();
    ASSERT_EQ(s.api.shutdown(0), PV_OK);
    kill(hidden, SIGTERM);
    mv::testing::wait_child(hidden, 10000);
}

}  // namespace
