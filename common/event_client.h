// A client of one of the hidden application's event records: the reading
// side that the TAPI provider's link, the phone control and the session
// tool share.
//
// Attach maps the record (creating it, zeroed, when the hidden application
// has not made it yet), claims a client slot (common/event_channel.h), adds
// one to the client count and creates the client's manual-reset event named
// after its slot, with the everyone-access attributes. With no free slot the
// client does not attach and logs why. Detach undoes all of it, reading off
// an event still waiting for this client so that the writer does not wait
// for it.
//
// Reading: a record with a nonzero kind and the size 604 is read when its
// sequence number differs from the last one this client read and it is
// addressed to all clients (-1) or to this one; value, code, parameter and
// data (cut to the stored length, 512 bytes and the caller's buffer) are
// copied, readers-left is taken down by one atomically, and the reader that
// takes it to 0 clears the kind. A record whose size field is not 604 is
// taken at once and its kind cleared. A text record's data is always
// terminated in the caller's buffer.
//
// Waiting: wait on the client's event, then reset it, then read; an event
// set between the reset and the read is not lost, as the wait that follows
// returns at once.
//
// The hidden application may stop and start again while clients stay
// attached: the record and the clients' slots and events outlive it, and
// poll_server() tells the caller when the ready flag went to 0 and back to
// 1 (a client registers with the hidden window again then).
//
// One thread attaches and detaches; read(), wait(), wake() and the queries
// may be called from any thread of the process (reads are serialised by the
// client's own lock; no lock is shared with other processes).
#pragma once

#include <cstddef>
#include <mutex>

#include "common/command_block.h"
#include "common/event_channel.h"
#include "common/event_record.h"
#include "platform/core/win_types.h"

namespace mv {

// One event as a client read it.
struct ClientEvent {
    LONG kind = record_kind::kEmpty;  // 0: nothing was read
    DWORD value = 0;
    DWORD code = 0;
    DWORD parameter = 0;
    DWORD length = 0;  // data bytes copied into the caller's buffer
    LONG sequence = 0;
};

enum class ServerChange { None, Started, Stopped };

class EventClient {
  public:
    explicit EventClient(EventChannel channel);
    ~EventClient();
    EventClient(const EventClient&) = delete;
    EventClient& operator=(const EventClient&) = delete;

    // 0 when attached (or attached already), else the Win32 error:
    // ERROR_NO_MORE_ITEMS when all ten slots are taken.
    DWORD attach();
    void detach();
    bool attached() const { return view_ != nullptr; }

    EventChannel channel() const { return channel_; }
    // The client index (slot number), -1 when not attached.
    LONG index() const { return index_; }

    // The ready flag and the hidden window as the record holds them now.
    bool server_ready() const;
    HWND server_window() const;
    // What happened to the ready flag since the last call (or the attach).
    ServerChange poll_server();

    // Reads the record once; `data` receives at most `capacity` bytes.
    ClientEvent read(void* data, std::size_t capacity);
    // Waits for the client's event up to `timeout_ms` and resets it; true
    // when it was set. Without an event (not attached) it only sleeps.
    bool wait(DWORD timeout_ms);
    // Sets the client's event (a reader thread leaves its wait).
    void wake();

    // What a client writes before each request to the hidden window: the
    // size 604 and -1 as the code of the last text record.
    void prepare_request();
    // Sends a request block of this client (its index written in) to the
    // hidden window as WM_COPYDATA of the PSTN kind, after prepare_request;
    // false (last error set) when it was not answered within the time.
    bool send_request(HWND window, CommandBlock block, DWORD timeout_ms, LRESULT& result);

    // The mapped record (tests, the session tool).
    const EventRecord* record() const { return view_; }

    // Slots and events claimed in a record (the slot's marker is the
    // process id).
    static LONG claim_slot(EventRecord* record);

  private:
    void consume(LONG sequence, LONG kind);
    void read_off_pending();
    void release();

    EventChannel channel_;
    HANDLE mapping_ = 0;
    EventRecord* view_ = nullptr;
    HANDLE event_ = 0;
    LONG index_ = -1;
    LONG last_sequence_ = 0;
    bool ready_seen_ = false;
    bool security_built_ = false;
    std::mutex read_mutex_;
};

}  // namespace mv
