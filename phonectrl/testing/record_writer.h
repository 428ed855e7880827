// The hidden application's side of the event record, for the phone
// control's tests: a writer that publishes a window as the ready server and
// writes events the way the event server does (kind cleared, the next
// sequence number, the fields, readers left, the kind last, every client's
// named event set).
//
// Unlike the event server, which overwrites a record still unread after
// 20 ms, the writer waits (up to its guard) until the last record was read,
// so a test can tell that a client loses nothing.
#pragma once

#include <cstddef>
#include <string>

#include "common/event_record.h"
#include "platform/core/win_types.h"

namespace mv::phonectrl::testing {

class RecordWriter {
  public:
    RecordWriter();
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    bool mapped() const { return record_ != nullptr; }
    EventRecord* record() const { return record_; }

    // The window as the ready server's (0: not ready).
    void serve(HWND window);

    // False when the previous record stayed unread for `guard_ms`.
    bool write(LONG kind, DWORD value, DWORD code, DWORD parameter, const std::string& data = {},
               LONG target = kAllClients, DWORD guard_ms = 20000);

    // The slots that a client holds.
    int clients() const;

  private:
    HANDLE mapping_ = 0;
    EventRecord* record_ = nullptr;
};

}  // namespace mv::phonectrl::testing
