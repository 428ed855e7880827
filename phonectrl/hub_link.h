// The phone control's link to the hidden application: one per process,
// shared by every control in it.
//
// Connect attaches to the event record as a client (common/event_client.h:
// a slot claimed by compare-exchange, the client's named event), and when
// the hidden application is not ready starts it, by the full path it
// published ("Path" under its machine key, else PvHide32.exe in the system
// folder), without waiting for it: the connect fails and gives its slot
// back, and a later one succeeds once the application is up. A connected
// link has said hello (class 0x8001, "Hello - I am PvPhCtrl !!!") and runs
// a reader thread (above normal priority) that copies each record for this
// client into the event ring, keeping at most 200 bytes of its data; while
// the ring is full it leaves the record unread and looks again every 10 ms.
//
// Requests are built in a buffer of the calling thread and copied to the
// hidden window by WM_COPYDATA (the window the record names, with itself as
// wParam); the answer is the window's result. A request that cannot be
// delivered (no record, no window) has no answer, which every caller takes
// as a failure.
//
// Disconnect first closes the device when it is open (and stops there when
// the hidden application refuses), then says bye (class 0x8002, "Bye Bye - I
// am PvPhCtrl !!!"), stops the reader and gives the slot back.
//
// Lines of the control go to the hidden application's debug window
// (common/debug_log.h) with its prefix "Hide".
//
// Calls may come from any thread; connect, disconnect and the requests of
// one process are serialised by one recursive lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string_view>

#include "common/event_client.h"
#include "phonectrl/event_ring.h"
#include "platform/core/win_types.h"

namespace mv::phonectrl {

class HubLink {
  public:
    static HubLink& instance();

    // True when connected (or connected already).
    bool connect();
    void disconnect();
    bool connected() const { return connected_.load(); }

    // A request of that class (the pending bit is added); nothing when it
    // could not be delivered. The data is cut to the block's 512 bytes.
    std::optional<LONG> send(DWORD request_class, LONG default_result, DWORD command,
                             DWORD parameter, const void* data = nullptr, std::size_t length = 0);
    // Stops playing (4225) and recording (4227), 300 ms after each, then
    // asks the hidden application to close the device (class 0x8005) up to
    // five times while it answers busy (4133), 500 ms after each busy
    // answer. True when it answered closed (4130).
    bool close_device();

    // The device-open flag of the process (the control's IsOpen).
    bool device_open() const { return device_open_.load(); }
    void set_device_open(bool open) { device_open_.store(open); }

    EventRing& ring() { return ring_; }
    // The client index while connected, else -1.
    LONG client_index() const { return client_.index(); }

    void trace(std::string_view text) const;

    // The module goes: the reader is stopped and the slot given back,
    // without a word to the hidden application.
    void shutdown();

  private:
    HubLink() = default;
    ~HubLink();

    bool start_hidden_application();
    void stop_reader();
    static DWORD reader_main(void* self);
    void read_events();

    std::recursive_mutex mutex_;
    EventClient client_{EventChannel::Pstn};
    EventRing ring_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> run_{false};
    std::atomic<bool> device_open_{false};
    HANDLE reader_ = 0;
};

}  // namespace mv::phonectrl
