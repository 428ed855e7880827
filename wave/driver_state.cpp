/*
 * Joins a process to the shared section, hands out the record and the lock while it is joined, and
 * takes it out again. Attach makes the heaps, maps the section and sets the shared pointer before
 * it starts the threads, because they use the record at once. Detach stops the threads before it
 * clears the pointer and unmaps. record() and DriverLock follow the pointer unchecked, so they may
 * be used only while driver_attached() is true.
 */
#include "wave/driver_state.h"
#include "platform/kobj/kernel_objects.h"
#include "wave/ip_bridge.h"

#include <memory>

#include "platform/kobj/process_identity.h"
#include "platform/memory/memory.h"
#include "platform/memory/shared_section.h"
#include "wave/device_link.h"
#include "wave/event_thread.h"
#include "wave/stream_queue.h"
#include "wave/trace.h"

namespace mv::wave {
namespace {

struct ProcessState {
    HINSTANCE instance = 0;
    HANDLE heaps[2] = {0, 0};
    std::unique_ptr<platform::SharedSection> section;
    DriverSection* shared = nullptr;
};

ProcessState& state() {
    static ProcessState s;
    return s;
}

}  // namespace

DriverRecord& record() {
    return state().shared->record;
}

bool driver_attached() {
    return state().shared != nullptr;
}

DriverLock::DriverLock() {
    // A holder that ended mid-update leaves at worst rows and slots of a
    // process that is gone, which are taken back as such.
    state().shared->lock.lock();
}

DriverLock::~DriverLock() {
    state().shared->lock.unlock();
}

DWORD own_pid() {
    return GetCurrentProcessId();
}

std::uint64_t own_start() {
    return platform::own_start_time();
}

// A pid can be given out again after its process ends, so the start time tells the holder from a
// later process with the same number. Pid 0 stands for no holder.
bool process_running(DWORD pid, std::uint64_t start) {
    if (pid == 0) return false;
    if (pid == own_pid()) return true;
    return platform::process_alive(pid, start);
}

HINSTANCE module_instance() {
    return state().instance;
}

HANDLE completion_heap() {
    return state().heaps[0];
}

bool attach_process(HINSTANCE instance) {
    ProcessState& s = state();
    s.instance = instance;
    for (HANDLE& heap : s.heaps) {
        heap = HeapCreate(0, 800, 0);
        if (!heap) {
            for (HANDLE& h : s.heaps)
                if (h) HeapDestroy(h), h = 0;
            return false;
        }
    }
    s.section = platform::SharedSection::attach(kSectionName, sizeof(DriverSection), kSectionLayout,
                                                initialise_section);
    if (!s.section) {
        for (HANDLE& h : s.heaps) HeapDestroy(h), h = 0;
        return false;
    }
    s.shared = static_cast<DriverSection*>(s.section->data());
    start_event_thread();
    start_notify_thread();
    return true;
}

void detach_process() {
    ProcessState& s = state();
    // A failed attach has already destroyed its heaps and left the pointer null, so there is
    // nothing to undo.
    if (!s.shared) return;
    stop_notify_thread();
    // What this process holds goes with it: its streams and, when it opened
    // it, the device.
    release_own_streams();
    ip_release_own();
    release_device_of_this_process();
    stop_event_thread();
    s.shared = nullptr;
    s.section.reset();
    for (HANDLE& h : s.heaps)
        if (h) HeapDestroy(h), h = 0;
}

}  // namespace mv::wave
