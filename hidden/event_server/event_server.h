// The event server: the two event records in shared memory
// ("PvHideEventsSharedMemory" for the PSTN clients, "PvIPEventsSharedMemory"
// for the IP-telephony application's clients), the writing of client events
// into them with the wake-up of each client's named event, and the service
// thread that runs the hidden application's tick every 100 ms.
//
// Start (on WM_CREATE) builds the everyone-access attributes, maps both
// records (a record made new is zeroed), writes the window handle and the
// ready flag into both, and starts the service thread (above-normal
// priority), waiting in steps of 2 ms until it runs; a thread that does not
// run within the guard time makes the start fail. Stop (on WM_DESTROY) ends
// the thread, writes 0 over the ready flag and the window handle of both
// records and unmaps them.
//
// Writing follows the order of common/event_channel.h. A PSTN event that
// finds the record still unread (when it is for one client, or clients are
// attached) waits once, at most 20 ms, for its readers to take it (the last
// reader wakes the writer) and then writes anyway; the IP record never
// waits. Readers-left is the client count less the clients whose process has
// gone (their slots are not woken), or 1 for an event to one client; each
// client whose slot is taken and whose event opens is woken by name. A
// client's event, once opened, is kept open with a handle to its process
// while the slot's marker names the same process; the process handle tells
// when it has gone.
//
// Writers run on the main thread and on the service thread; one lock
// serialises them. Start and stop belong to the main thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "common/event_channel.h"
#include "common/event_record.h"
#include "platform/core/win_types.h"

namespace mv::hidden {

class EventServer {
  public:
    using Tick = std::function<void()>;
    using TonePlayer = std::function<void(DWORD tone)>;

    EventServer() = default;
    virtual ~EventServer();
    EventServer(const EventServer&) = delete;
    EventServer& operator=(const EventServer&) = delete;

    // 1 when both records are mapped and the service thread runs, -1 when a
    // record could not be created or mapped or the thread did not start
    // (nothing is left mapped or running).
    int start(HWND window, Tick tick);
    void stop();
    bool running() const { return pstn_.view != nullptr; }

    // An event for the PSTN clients (kind 2, all clients unless a target
    // index is given). Data: for kind 2 the parameter's low 15 bits of it,
    // for kind 1 the text; either cut to 512 bytes and to the bytes given.
    void write_pstn_event(DWORD code, DWORD parameter, DWORD value = 0, const void* data = nullptr,
                          std::size_t bytes = 0, LONG kind = record_kind::kEvent,
                          LONG target = kAllClients);
    // The same on the IP record.
    void write_ip_event(DWORD code, DWORD parameter, DWORD value = 0, const void* data = nullptr,
                        std::size_t bytes = 0, LONG kind = record_kind::kEvent,
                        LONG target = kAllClients);

    // A tone that starts when the playback now running has finished: with
    // the next PSTN event 4145 it is logged, played through the player and
    // forgotten.
    void post_tone_after_playback(DWORD tone) { posted_tone_ = static_cast<LONG>(tone); }
    void set_tone_player(TonePlayer player) { tone_player_ = std::move(player); }

    // The service thread's period and the steps of the waits, in ms.
    static constexpr DWORD kPeriodMs = 100;
    static constexpr DWORD kPollMs = 2;
    static constexpr DWORD kWaitYourTurnMs = 20;
    // How long start waits for the service thread to run.
    void set_thread_start_guard(DWORD ms) { thread_start_guard_ms_ = ms; }

  protected:
    // Starts the service thread running `body`; false when it could not be
    // made. Tests replace it.
    virtual bool launch_service_thread(std::function<void()> body);

  private:
    // What the writer keeps of a client slot.
    struct ClientWake {
        LONG marker = 0;     // the slot's owner the handles belong to
        HANDLE event = 0;    // its named event (0 until it opens)
        HANDLE process = 0;  // its process (0 when it could not be opened)
        bool gone = false;   // its process has ended
    };
    struct Record {
        HANDLE mapping = 0;
        EventRecord* view = nullptr;
        std::array<ClientWake, kEventClientSlots> clients{};
    };
    // What the service thread shares with the server; it outlives a server
    // whose thread started too late.
    struct ServiceState {
        std::atomic<bool> run{false};
        std::atomic<bool> running{false};
    };

    bool map(EventChannel channel, Record& r);
    void unmap(Record& r);
    void write(EventChannel channel, DWORD code, DWORD parameter, DWORD value, const void* data,
               std::size_t bytes, LONG kind, LONG target);
    void end_service_thread();
    static void forget(ClientWake& c);
    // The client of `slot` as the writer sees it now: its event to set (0:
    // none to set), and whether its process has gone.
    HANDLE client_event(EventChannel channel, Record& record, LONG slot, LONG marker, bool* gone);

    Record pstn_;
    Record ip_;
    bool security_built_ = false;
    std::mutex writer_lock_;
    std::shared_ptr<ServiceState> service_;
    HANDLE thread_ = 0;
    DWORD thread_start_guard_ms_ = 5000;
    std::atomic<LONG> posted_tone_{-1};
    TonePlayer tone_player_;
};

}  // namespace mv::hidden
