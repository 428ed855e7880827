/*
 * Loads a test driver by its service name, first inside the test process through Kernel, then in a
 * separate kernel host program steered by control commands. Each case has its own test root, into
 * which the driver image and its service key go before anything is loaded. The hosted cases act as
 * a client of the device: they send requests, try to unload the driver while the device is open,
 * and check that requests end when their thread or process does.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/core/last_error.h"
#include "platform/devio/devio.h"
#include "platform/driverkit/error_log.h"
#include "platform/driverkit/kernel.h"
#include "platform/driverkit/kernel_status.h"
#include "platform/driverkit/pool.h"
#include "platform/kernelhost/khost_client.h"
#include "platform/loader/install_layout.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"

using namespace mv::dk;

namespace {

using namespace std::chrono_literals;

// Function numbers from 0x800 up are the range Windows leaves to vendors; these codes differ in
// that number alone.
constexpr DWORD kEcho = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD kHold = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD kRelease = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x802, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD kQueued = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x803, METHOD_BUFFERED, FILE_ANY_ACCESS);

// `subkey` brings its own leading backslash, as in "\Parameters". A failed ASSERT_EQ returns from
// this helper only; the calling case goes on.
void set_service_value(const char* name, DWORD type, const void* data, DWORD size,
                       const char* subkey = "") {
    std::string path = std::string("SYSTEM\\CurrentControlSet\\Services\\KitTest") + subkey;
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

// Puts the test driver into the install layout and names it as the image
// of the service "KitTest".
void install_kit_driver() {
    ASSERT_TRUE(
        mv::platform::install_system_files(mv::testing::program_dir(), {"mv_kit_test_driver.so"}));
    std::string image = mv::platform::system_directory() + "\\mv_kit_test_driver.dll";
    // The size counts the terminating null, which belongs to the data of a registry string.
    set_service_value("ImagePath", REG_EXPAND_SZ, image.c_str(),
                      static_cast<DWORD>(image.size() + 1));
}

std::string event_log() {
    std::ifstream in(event_log_path());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DriverLoading, LoadsByNameAndUnloadsWithNothingLeft) {
    mv::testing::ScopedTestRoot root;
    install_kit_driver();
    Kernel& k = Kernel::get();
    std::string message;
    EXPECT_EQ(k.load_driver("NoSuchDriver", &message), STATUS_OBJECT_NAME_NOT_FOUND);
    ASSERT_EQ(k.load_driver("KitTest", &message), STATUS_SUCCESS) << message;
    // The other spelling must find the driver already loaded: service names match without regard
    // to case, and the list below keeps the single entry "KitTest".
    EXPECT_EQ(k.load_driver("kittest", &message), STATUS_IMAGE_ALREADY_LOADED);
    EXPECT_EQ(k.loaded_drivers(), std::vector<std::string>{"KitTest"});
    EXPECT_EQ(k.unload_driver("KitTest", &message), STATUS_SUCCESS) << message;
    EXPECT_TRUE(k.loaded_drivers().empty());
    // The log entry is evidence of the unload beyond the returned status.
    EXPECT_NE(event_log().find("KitTest 0x40000001 Information unloaded"), std::string::npos);
    EXPECT_EQ(k.unload_driver("KitTest", &message), STATUS_OBJECT_NAME_NOT_FOUND);
    // It loads again after its unload.
    ASSERT_EQ(k.load_driver("KitTest", &message), STATUS_SUCCESS) << message;
    EXPECT_EQ(k.unload_driver("KitTest", &message), STATUS_SUCCESS);
}

TEST(DriverLoading, AFailedEntryLeavesNoDriverAndNoDevice) {
    mv::testing::ScopedTestRoot root;
    install_kit_driver();
    DWORD fail = 1;
    // Must be written before the load, since it is what makes the driver's entry fail.
    set_service_value("FailEntry", REG_DWORD, &fail, 4, "\\Parameters");
    std::string message;
    EXPECT_EQ(Kernel::get().load_driver("KitTest", &message), STATUS_UNSUCCESSFUL);
    // 0xC0000001 is STATUS_UNSUCCESSFUL, so the message has to carry the status the entry
    // returned.
    EXPECT_NE(message.find("0xC0000001"), std::string::npos) << message;
    EXPECT_TRUE(Kernel::get().loaded_drivers().empty());
}

// The kernel host program with the driver loader, in a session of the case.
class HostedDriverTest : public ::testing::Test {
  protected:
    // root_ is constructed before SetUp runs, so the driver is installed into this case's root.
    // The variable selects the host program and is set before the case makes its first device or
    // control call.
    void SetUp() override {
        setenv("MERVANTO_KHOST", (mv::testing::program_dir() + "/mvkhost_kit").c_str(), 1);
        install_kit_driver();
    }
    void TearDown() override { unsetenv("MERVANTO_KHOST"); }

    // With flags 0, calls on the handle return only when finished and can pass a null overlapped
    // record; the default is for requests that are left pending.
    static HANDLE open(DWORD flags = FILE_FLAG_OVERLAPPED) {
        return CreateFile("\\\\.\\KitTest0", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, flags, 0);
    }

    mv::testing::ScopedTestRoot root_;
};

TEST_F(HostedDriverTest, ADriverLoadedByNameServesAnotherProcess) {
    // Installing the service alone does not create the device; its name appears only with the
    // load.
    EXPECT_EQ(open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    auto loaded = mv::khost::host_control({"driver", "load", "KitTest"});
    ASSERT_EQ(loaded.error, 0u) << loaded.text;
    EXPECT_EQ(mv::khost::host_control({"driver", "list"}).text, "KitTest\n");

    // It is an instance of its interface class too, opened by that path.
    auto nodes = mv::khost::host_enumerate();
    ASSERT_TRUE(nodes);
    std::string path;
    for (const auto& node : *nodes)
        if (node.instance_id == "ROOT\\LEGACY_KITTEST\\0000" && node.interfaces.size() == 1)
            path = node.interfaces[0].path;
    // DriverObject::publish_device builds this path: the lower-case service name, 0000 for the
    // driver's first device, then the interface class.
    EXPECT_EQ(path, "\\\\?\\root#legacy_kittest#0000#{8e7a6c2b-1d3f-4a55-9b21-6c0d2e4f7a10}");
    HANDLE by_interface = CreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 0);
    ASSERT_NE(by_interface, INVALID_HANDLE_VALUE);
    CloseHandle(by_interface);

    HANDLE h = open(0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char in[3] = {'a', 'b', 'c'}, out[8] = {};
    DWORD n = 0;
    // The echo reverses its input: "abc" becomes "cba", and the output room of 2 cuts it to "cb",
    // so n is 2.
    ASSERT_TRUE(DeviceIoControl(h, kEcho, in, 3, out, 2, &n, nullptr));
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(std::string(out, 2), "cb");
    ASSERT_TRUE(DeviceIoControl(h, kQueued, nullptr, 0, out, 4, &n, nullptr));
    EXPECT_EQ(n, 4u);
    // Open, the driver is not unloaded.
    auto busy = mv::khost::host_control({"driver", "unload", "KitTest"});
    EXPECT_EQ(busy.error, static_cast<DWORD>(ERROR_BUSY)) << busy.text;
    CloseHandle(h);
    // The close reaches the device after the handle is gone: wait for it.
    mv::khost::ControlResult unloaded;
    // An unload that comes before the close fails, so it is retried for up to 20 seconds; the
    // assertion after the loop then reports the last error instead of the case hanging.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    do {
        unloaded = mv::khost::host_control({"driver", "unload", "KitTest"});
        if (unloaded.error == 0) break;
        std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < deadline);
    ASSERT_EQ(unloaded.error, 0u) << unloaded.text;
    EXPECT_NE(event_log().find("unloaded"), std::string::npos);
    EXPECT_EQ(open(), INVALID_HANDLE_VALUE);
}

TEST_F(HostedDriverTest, HeldRequestsEndWithTheirThreadAndTheirProcess) {
    ASSERT_EQ(mv::khost::host_control({"driver", "load", "KitTest"}).error, 0u);
    HANDLE h = open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    OVERLAPPED held{};
    char buffer[4];
    // The request is issued on a thread that ends at once, because Windows cancels a thread's
    // pending I/O when the thread exits. The record and the buffer live outside the thread, since
    // the request outlasts the call that started it.
    std::thread([&] {
        EXPECT_FALSE(DeviceIoControl(h, kHold, nullptr, 0, buffer, 4, nullptr, &held));
        EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    }).join();
    // Starts at 7 so that the 0 checked below must have been written by GetOverlappedResult.
    DWORD n = 7;
    // TRUE waits for the cancellation to arrive, which may be after join returns.
    EXPECT_FALSE(GetOverlappedResult(h, &held, &n, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    EXPECT_EQ(n, 0u);
    // A release hands the held output back.
    OVERLAPPED reading{};
    EXPECT_FALSE(ReadFile(h, buffer, 4, nullptr, &reading));
    DWORD done = 0;
    ASSERT_TRUE(DeviceIoControl(h, kRelease, nullptr, 0, nullptr, 0, &done, nullptr));
    ASSERT_TRUE(GetOverlappedResult(h, &reading, &n, TRUE));
    EXPECT_EQ(n, 4u);
    // Where char is signed, 0xAB reads as -85 and would not equal 171 without the cast.
    EXPECT_EQ(static_cast<unsigned char>(buffer[3]), 0xAB);
    CloseHandle(h);

    // A process killed while it holds the device: its requests go, the
    // device opens again.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = mv::testing::start_child([&] {
        HANDLE c = open();
        if (c == INVALID_HANDLE_VALUE) return 1;
        OVERLAPPED ov{};
        char b[4];
        DeviceIoControl(c, kHold, nullptr, 0, b, 4, nullptr, &ov);
        ReadFile(c, b, 4, nullptr, &ov);
        // Sent only after the requests were issued, so the parent does not kill the child too
        // early.
        [[maybe_unused]] ssize_t w = write(ready[1], "r", 1);
        // Keeps the process and its handle alive until the signal comes, so the child never closes
        // the device itself.
        pause();
        return 0;
    });
    char r = 0;
    ASSERT_EQ(read(ready[0], &r, 1), 1);
    // SIGKILL cannot be caught, so no clean-up code runs in the child and the host has to notice
    // the death by itself.
    kill(child, SIGKILL);
    mv::testing::wait_child(child);
    // The host may notice the death some time after the child is reaped, so the open is repeated
    // until it succeeds or 20 seconds have passed.
    HANDLE again = INVALID_HANDLE_VALUE;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while ((again = open()) == INVALID_HANDLE_VALUE && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
    close(ready[0]);
    close(ready[1]);
}

}  // namespace
