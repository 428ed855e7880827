// What the device event handler keeps from one event to the next, besides
// the line object and the delayed actions: the remote-disconnect counter,
// the keypad button of the digit whose key is down, and the last digit
// character given to the line and to the phone.
//
// The caller holds the provider lock.
#pragma once

#include "platform/core/win_types.h"
#include "platform/wide/wide.h"

namespace mv::tsp {

// The keypad button of no key down.
inline constexpr LONG kNoKeyDown = -1;

struct DeviceEventState {
    DWORD remote_disconnect = 0;  // 0 off, else counts down from 2
    LONG phone_key = kNoKeyDown;
    WCHAR line_digit = 0;
    WCHAR phone_digit = 0;
};

DeviceEventState& TheDeviceEventState();

}  // namespace mv::tsp
