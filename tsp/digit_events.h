// Digits and keys from the device: each DTMF digit goes to the telephone
// set's keypad (the TAPI phone device) or to the line (digit monitoring and
// gathering) by its origin, a keypad digit also feeds manual dialing, and
// the adapter's keys and the hook flash are the phone's feature buttons.
//
// Digit codes (events 64 and 95): 0 to 9 the digits, keypad buttons 0 to 9;
// 10 to 13 "A" to "D", buttons 12 to 15, which are never reported to the
// phone; 14 "*", button 10; 15 "#", button 11; any other code is "?" and
// its own button.
//
// Runs on the dispatcher thread inside the device event handler; the
// caller holds the provider lock.
#pragma once

#include "platform/core/win_types.h"
#include "platform/wide/wide.h"

namespace mv::tsp {

WCHAR DigitCharacter(DWORD code);
LONG KeypadButtonId(DWORD code);

// `up`: the key is let go; `key`: its keypad button; `origin`: 1 the
// telephone set, 2 the line, other: by the handset and the call.
void DispatchDtmf(DWORD digit, bool up, LONG key, DWORD origin);
void PhoneKeypadDigit(DWORD digit, bool up, LONG key);
void LineDigit(DWORD digit, bool up);
// A digit dialed by hand while the dial countdown runs.
void ManualDialDigit(WCHAR character);
// PHONE_BUTTON in the feature mode, when the phone hears it.
void ReportFeatureButton(DWORD button, DWORD state);

}  // namespace mv::tsp
