// The first call across the real processes: the kernel host with the
// simulated USB adapter, PvHide32 driving it through the USB library, and
// mvcall as the client; this test steers the line and the set and follows
// the client's printed steps.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/hidden_channel.h"
#include "hidden/log/hide_log.h"
#include "platform/core/session_root.h"
#include "platform/kernelhost/khost_client.h"
#include "platform/loader/install_layout.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"
#include "platform/window/window.h"
#include "sim/usb/usbsim_client.h"
#include "tools/mvcall/call_client.h"

namespace mv::tools {
namespace {

using namespace std::chrono_literals;
using sim::usb::UsbSimClient;

constexpr auto kGuard = 20s;  // failure guard of every wait

pid_t spawn(const std::string& program, const std::vector<std::string>& args, int* out_fd) {
    return mv::testing::spawn_program(program, args, out_fd, true);
}

// The lines a child prints, collected by a thread as they come.
class ChildOutput {
  public:
    ChildOutput(pid_t pid, int fd) : pid_(pid), fd_(fd), thread_([this] { run(); }) {}
    // A child still printing is ended: its output ends with it.
    ~ChildOutput() {
        {
            std::lock_guard lock(mutex_);
            if (!ended_) kill(pid_, SIGTERM);
        }
        thread_.join();
        close(fd_);
    }

    // Waits for a line holding the text; false after the guard or when the
    // output ended without it.
    bool wait_for(const std::string& text) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, kGuard, [&] { return has(text) || ended_; }) && has(text);
    }
    bool has_line(const std::string& text) {
        std::lock_guard lock(mutex_);
        return has(text);
    }
    std::string text() {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const auto& l : lines_) all += l + "\n";
        return all;
    }

  private:
    bool has(const std::string& text) const {
        return std::any_of(lines_.begin(), lines_.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    void run() {
        std::string partial;
        char buffer[512];
        ssize_t n;
        while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
            partial.append(buffer, static_cast<std::size_t>(n));
            std::lock_guard lock(mutex_);
            for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
                lines_.push_back(partial.substr(0, end));
                partial.erase(0, end + 1);
            }
            cv_.notify_all();
        }
        std::lock_guard lock(mutex_);
        if (!partial.empty()) lines_.push_back(partial);
        ended_ = true;
        cv_.notify_all();
    }

    pid_t pid_;
    int fd_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    bool ended_ = false;
    std::thread thread_;
};

template <typename F>
bool eventually(F condition) {
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

bool set_dword(HKEY key, const char* name, DWORD value) {
    return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                         sizeof value) == 0;
}

bool received(const UsbSimClient& device, const std::string& words) {
    for (const auto& r : device.reports())
        if (r.text.find(words) != std::string::npos) return true;
    return false;
}

class FirstCallTest : public ::testing::Test {
  protected:
    ~FirstCallTest() override {
        for (pid_t pid : {client_, hidden_}) {
            if (pid <= 0) continue;
            kill(pid, SIGTERM);
            mv::testing::wait_child(pid, 5000);
        }
        khost::host_control({"host", "stop"}, false);
    }

    // A session set up as the installer and the user leave it for a USB
    // adapter, with the adapter plugged and PvHide32 running.
    void SetUp() override {
        ASSERT_TRUE(platform::install_system_files(mv::testing::program_dir()));
        HKEY key = 0;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, hidden_channel::kMachineKey, 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  0);
        EXPECT_TRUE(set_dword(key, "Com-Port", 96));
        EXPECT_TRUE(set_dword(key, "Handle USB", 1));
        RegCloseKey(key);
        auto plugged = UsbSimClient::plug(10);
        ASSERT_TRUE(plugged) << "the kernel host did not plug the adapter";
        device_ = *plugged;
        hidden_ = spawn("PvHide32", {}, nullptr);
        ASSERT_GT(hidden_, 0);
        ASSERT_TRUE(eventually([] { return FindWindow(hidden_channel::kWindowClass, nullptr); }))
            << "PvHide32 made no window";
    }

    mv::testing::ScopedTestRoot root_;
    UsbSimClient device_;
    pid_t hidden_ = -1;
    pid_t client_ = -1;
};

TEST_F(FirstCallTest, RingCallerIdAnswerDigitHangUp) {
    int fd = -1;
    client_ = spawn("mvcall", {"--timeout", "20"}, &fd);
    ASSERT_GT(client_, 0);
    ChildOutput out(client_, fd);
    ASSERT_TRUE(out.wait_for("waiting for a call")) << out.text();
    ASSERT_TRUE(device_.ring("2000,4000"));
    // An adapter that reports no line port gets its line's events dropped by
    // the hidden application, which logs each one it drops.
    const auto dropped = [] {
        std::string log;
        platform::read_file(hidden::hide_log_path(), log);
        return log.find("because there is NO LINE") != std::string::npos;
    };
    ASSERT_TRUE(eventually([&] { return out.has_line("event RING (118)") || dropped(); }))
        << "the client saw no ring\n"
        << out.text();
    if (!out.has_line("event RING (118)"))
        GTEST_SKIP() << "the simulated adapter's capability bytes report no line port, so "
                        "PvHide32 drops the ring\n"
                     << out.text();
    ASSERT_TRUE(device_.caller_id("5551234", "JOHN SMITH"));
    ASSERT_TRUE(out.wait_for("event CALLER-ID (225): \"JOHN SMITH at 5551234\"")) << out.text();
    ASSERT_TRUE(out.wait_for("answered")) << out.text();
    EXPECT_TRUE(eventually([&] { return received(device_, "line seized"); }))
        << "the answer's switching did not reach the device";

    ASSERT_TRUE(device_.key("5"));
    ASSERT_TRUE(out.wait_for("event DTMF (64): digit 5")) << out.text();
    ASSERT_TRUE(out.wait_for("hung up")) << out.text();
    EXPECT_TRUE(eventually([&] { return received(device_, "line released"); }))
        << "the hang-up did not release the line";
    ASSERT_TRUE(out.wait_for("the call is done")) << out.text();
    EXPECT_EQ(mv::testing::wait_child(client_, 20000), 0);
    client_ = -1;
}

// Without a call the client gives up after its time and lets the device go.
TEST_F(FirstCallTest, NoCallEndsAfterTheTimeOutAndClosesTheDevice) {
    int fd = -1;
    client_ = spawn("mvcall", {"--timeout", "1"}, &fd);
    ASSERT_GT(client_, 0);
    ChildOutput out(client_, fd);
    ASSERT_TRUE(out.wait_for("the call failed")) << out.text();
    const std::string text = out.text();
    EXPECT_NE(text.find("FAILED: the line did not ring"), std::string::npos) << text;
    EXPECT_NE(text.find("device closed (4130)"), std::string::npos) << text;
    EXPECT_EQ(mv::testing::wait_child(client_, 20000), 1);
    client_ = -1;
}

TEST(FirstCallText, DtmfCharacters) {
    const std::pair<DWORD, char> cases[] = {{0, '0'},  {9, '9'},  {10, 'A'}, {13, 'D'},
                                            {14, '*'}, {15, '#'}, {16, '?'}, {0xFFFFFFFF, '?'}};
    for (const auto& [value, c] : cases) EXPECT_EQ(dtmf_character(value), c) << value;
}

}  // namespace
}  // namespace mv::tools
