// What the device binding's send() runs before its route: the rules of the
// command processor's sending state (hidden/processor/command_sender.h),
// which sit above the binding and are handed to it at start.
#pragma once

#include "platform/core/win_types.h"

namespace mv::hidden {

class SendingGate {
  public:
    virtual LONG send(DWORD command, DWORD parameter, bool from_queue) = 0;

  protected:
    ~SendingGate() = default;
};

}  // namespace mv::hidden
