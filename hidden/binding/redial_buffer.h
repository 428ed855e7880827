// The redial buffer of the USB telephone set: the digits keyed on the set
// (and S for its send key), up to 40 characters, with an "armed" flag. The
// digits collected during a call are armed when the handset goes on hook;
// the redial key then replays them. The replay works on a copy taken when
// it starts, and what it replays is not collected again, so a replay never
// feeds itself.
//
// The USB library's reader thread keeps it; a lock makes it safe from any
// thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "platform/core/win_types.h"

namespace mv::hidden {

class RedialBuffer {
  public:
    static constexpr std::size_t kMaxCharacters = 40;
    static constexpr char kSendKey = 'S';

    // A DTMF digit value as the buffer keeps it: '0' + digit, 14 '*', 15 '#'.
    static char digit_char(DWORD digit);
    // A character back to the digit of event 64: '#' 15, '*' 14, any other
    // its value above '0'.
    static DWORD digit_value(char c);

    // A digit keyed: disarms and appends (while fewer than 40 characters);
    // nothing while a replay runs.
    void key_digit(DWORD digit);
    // The send key: appends S (fewer than 40 characters); nothing while a
    // replay runs.
    void key_send();
    // On hook: armed when the buffer is not empty.
    void arm();
    void disarm();
    void clear();
    bool armed() const;
    std::string text() const;

    // The replay: the copy to replay, empty when not armed; the buffer is
    // disarmed and marked replaying until end_replay().
    std::string begin_replay();
    void end_replay();

  private:
    void append(char c);

    mutable std::mutex mutex_;  // text_, armed_, replaying_
    std::string text_;
    bool armed_ = false;
    bool replaying_ = false;
};

}  // namespace mv::hidden
