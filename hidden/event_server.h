// The event server: the two event records in shared memory
// ("PvHideEventsSharedMemory" for the PSTN clients, "PvIPEventsSharedMemory"
// for the IP-telephony application's clients), the writing of client events
// into them with the wake-up of each client's named event, and the service
// thread that runs every 100 ms.
//
// Start (on WM_CREATE) maps both records, zeroes a record that did not exist
// before, writes the window handle and the ready flag, and starts the service
// thread; stop (on WM_DESTROY) ends the thread and clears the flag and the
// handle again. Writers on the main thread and the service thread share one
// lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

#include "common/event_record.h"
#include "platform/core/win_types.h"

namespace mv::hidden {

class EventServer {
  public:
    using Tick = std::function<void()>;

    ~EventServer();

    // 1 when both records are mapped and the service thread runs, -1 when a
    // record could not be created or mapped (nothing is left running).
    int start(HWND window, Tick tick);
    void stop();
    bool running() const { return pstn_record_.view != nullptr; }

    // Writes an event for every client and wakes them.
    void write_pstn_event(DWORD code, DWORD parameter, DWORD value = 0, const void* data = nullptr,
                          std::size_t bytes = 0);
    void write_ip_event(DWORD code, DWORD parameter, const void* data = nullptr,
                        std::size_t bytes = 0);

    // The service thread's period in milliseconds.
    static constexpr DWORD kPeriodMs = 100;

  private:
    struct Record {
        HANDLE mapping = 0;
        EventRecord* view = nullptr;
    };
    static bool map(const char* name, Record& r);
    static void unmap(Record& r);
    void write(bool ip, bool wait_for_readers, const char* event_format, const char* log_format,
               DWORD code, DWORD parameter, DWORD value, const void* data, std::size_t bytes);
    void run();

    Record pstn_record_;
    Record ip_record_;
    EventRecord* pstn_ = nullptr;
    EventRecord* ip_ = nullptr;
    std::mutex writer_lock_;
    std::atomic<bool> run_{false};
    std::atomic<bool> thread_running_{false};
    std::thread thread_;
    Tick tick_;
};

}  // namespace mv::hidden
