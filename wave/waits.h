// The driver's two waits. Both take the calling thread's messages meanwhile
// (translated and dispatched), as the driver's callers expect of it.
//
// The reply wait waits for the device event that answers a command. Only one
// runs at a time in the whole session: it claims the record's awaited code
// for its time; the event thread of the device's opener stores the event's
// parameter as the awaited reply and clears the code. It ticks every 123 ms
// and gives up after factor x 10 ticks (12 when the factor is 0): factor 2
// waits about 2.5 s, 1 about 1.2 s, 0 about 1.5 s, 4 about 4.9 s. On each
// tick the opener's process also looks into the completed event requests for
// the awaited code itself.
//
// The open/close wait waits for a word of the record to become -1 (a device
// open or close, a reset, a completion that runs), ticking every 100 ms for
// factor x 10 ticks (3 when 0); one process runs one such wait at a time.
#pragma once

#include "platform/core/win_types.h"

namespace mv::wave {

class ReplyWait {
  public:
    // Claims the awaited code (reply 0) when no other wait holds it.
    explicit ReplyWait(BYTE code);
    // Gives the claim back (and the awaited code, when nothing came).
    ~ReplyWait();
    ReplyWait(const ReplyWait&) = delete;
    ReplyWait& operator=(const ReplyWait&) = delete;

    // 0 when the event came (its parameter, or a long event's length, in
    // *reply), 1 on time-out or when no timer could be started.
    int wait(int factor, BYTE* reply);
    // Awaits the same code again (after a reset of the device).
    void again();

  private:
    bool claim();
    BYTE code_;
    bool claimed_ = false;
};

// 0 when the word became -1, 1 on time-out or when this process is already
// inside such a wait.
int open_close_wait(int factor, const LONG* word);

// Ends a running reply wait as if nothing came (its awaited code is
// cleared): what a close asks of a query that still waits.
void end_reply_wait();

}  // namespace mv::wave
