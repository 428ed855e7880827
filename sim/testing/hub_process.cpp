/*
 * Sets up, starts and stops the PvHide32 process for tests. Settings go into the registry, and the
 * start then polls every 10 ms, first for the program's window and then for a flag in its shared
 * memory. The caller owns the process id it gets back and passes it to end_hidden_application,
 * also after a start that failed.
 */
#include "sim/testing/hub_process.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include "platform/kobj/file_mapping.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"
#include "platform/window/window.h"

namespace mv::sim::testing {
namespace {

constexpr const char* kHiddenKey = "SOFTWARE\\Porvent\\Lumora\\PvHide32";
constexpr const char* kHiddenWindowClass = "PvTspHiddenWindow";
constexpr const char* kEventRecordName = "PvHideEventsSharedMemory";

// Whether the hidden application's event record is ready for clients (its
// second word), which it sets only once its window has been created; the
// window is found by name already while it is being created.
bool event_server_ready() {
    const HANDLE mapping = OpenFileMapping(FILE_MAP_READ, FALSE, kEventRecordName);
    // No mapping by that name simply counts as not ready, and the caller tries again.
    if (!mapping) return false;
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    bool ready = false;
    if (view) {
        // The acquire load keeps later reads from being ordered ahead of the flag.
        ready = __atomic_load_n(static_cast<const LONG*>(view) + 1, __ATOMIC_ACQUIRE) != 0;
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return ready;
}

}  // namespace

bool set_hidden_settings(const std::vector<std::pair<const char*, DWORD>>& values) {
    HKEY key = 0;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kHiddenKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                       nullptr) != 0)
        return false;
    bool all = true;
    for (const auto& [name, value] : values)
        all = RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                            sizeof value) == 0 &&
              all;
    RegCloseKey(key);
    return all;
}

bool start_hidden_application(pid_t* hidden, std::string* why) {
    *hidden = mv::testing::spawn_program("PvHide32", {});
    if (*hidden <= 0) return *hidden = -1, *why = "PvHide32 did not start", false;
    // Both waits share this deadline: a window that takes 15 s leaves 5 s for the event record. On
    // a time-out the process id stays set, since the process was started.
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

void end_hidden_application(pid_t hidden) {
    // Besides skipping a failed start, this keeps kill from getting 0 or -1, which would signal
    // the whole process group or every process it may reach.
    if (hidden <= 0) return;
    kill(hidden, SIGTERM);
    mv::testing::wait_child(hidden, 5000);
}

}  // namespace mv::sim::testing
