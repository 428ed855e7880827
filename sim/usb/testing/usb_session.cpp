// A USB session with PvHide32 running, for the tests.
#include "sim/usb/testing/usb_session.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include "platform/kernelhost/khost_client.h"
#include "platform/kobj/file_mapping.h"
#include "platform/loader/install_layout.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"
#include "platform/window/window.h"

namespace mv::sim::usb::testing {
namespace {

constexpr const char* kHiddenKey = "SOFTWARE\\Porvent\\Lumora\\PvHide32";
constexpr const char* kHiddenWindowClass = "PvTspHiddenWindow";
constexpr const char* kEventRecordName = "PvHideEventsSharedMemory";

// Whether the hidden application's event record is ready for clients (its
// second word), which it sets only once its window has been created; the
// window is found by name already while it is being created.
bool event_server_ready() {
    const HANDLE mapping = OpenFileMapping(FILE_MAP_READ, FALSE, kEventRecordName);
    if (!mapping) return false;
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    bool ready = false;
    if (view) {
        ready = __atomic_load_n(static_cast<const LONG*>(view) + 1, __ATOMIC_ACQUIRE) != 0;
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return ready;
}

bool set_dword(HKEY key, const char* name, DWORD value) {
    return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                         sizeof value) == 0;
}

}  // namespace

UsbSession::~UsbSession() {
    if (hidden_ > 0) {
        kill(hidden_, SIGTERM);
        mv::testing::wait_child(hidden_, 5000);
    }
    if (plugged_) khost::host_control({"host", "stop"}, false);
}

bool UsbSession::start(std::string* why) {
    if (!platform::install_system_files(mv::testing::program_dir()))
        return *why = "the build's files were not installed", false;
    HKEY key = 0;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kHiddenKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                       nullptr) != 0)
        return *why = "the hidden application's key was not made", false;
    const bool set = set_dword(key, "Com-Port", 96) && set_dword(key, "Handle USB", 1);
    RegCloseKey(key);
    if (!set) return *why = "the hidden application's settings were not written", false;
    auto plugged = UsbSimClient::plug(10);
    if (!plugged) return *why = "the kernel host did not plug the adapter", false;
    device_ = *plugged;
    plugged_ = true;
    hidden_ = mv::testing::spawn_program("PvHide32", {});
    if (hidden_ <= 0) return *why = "PvHide32 did not start", false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!FindWindow(kHiddenWindowClass, nullptr)) {
        if (std::chrono::steady_clock::now() > deadline)
            return *why = "PvHide32 made no window", false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    while (!event_server_ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return *why = "PvHide32's event record did not become ready", false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool UsbSession::received(const std::string& words) const {
    for (const auto& r : device_.reports())
        if (r.text.find(words) != std::string::npos) return true;
    return false;
}

}  // namespace mv::sim::usb::testing
