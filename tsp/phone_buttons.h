// The phone's buttons and lamps, as the device's capability words give
// them. Buttons exist only on a device that detects digits keyed on the
// set (local DTMF or local pulse detection, 0x50000): the twelve keys and
// "Flash"; "Mute", "Redial" and "Send" with keypad configuration 1 (bit 31
// of the capability word, and the extended word's keypad field 0x1C00 at
// 0x400); "Up", "Down" and "Hotkey" with it and the hot keys handled; and,
// with extended capability 0x10000, one last button without text that
// stands for the message-waiting lamp. Every button has a lamp; only the
// last button's lamp, present with 0x10000, can be switched (off, steady).
#pragma once

#include "platform/core/win_types.h"
#include "platform/wide/wide.h"

namespace mv::tsp {

inline constexpr DWORD kMaxPhoneButtons = 20;

struct PhoneButtonModel {
    DWORD capabilities = 0;
    DWORD extended = 0;
    bool hot_keys = true;  // "Handle Hotkey & Arrows"
};

struct PhoneButton {
    DWORD mode;
    DWORD function;       // as the capabilities list it
    DWORD info_function;  // as the button's own information gives it
    const WCHAR* text;    // null for the lamp button
};

bool HasButtons(const PhoneButtonModel& m);
bool KeypadConfiguration1(const PhoneButtonModel& m);
bool HasMessageWaitingLamp(const PhoneButtonModel& m);
// The number of buttons and lamps: 0, or 13, 16 or 19, one more with the
// lamp button.
DWORD PhoneButtonCount(const PhoneButtonModel& m);
// The button of an ID below the count.
PhoneButton PhoneButtonAt(const PhoneButtonModel& m, DWORD id);
// The lamp modes a lamp supports (dummy, or off and steady for the lamp
// button).
DWORD PhoneLampModes(const PhoneButtonModel& m, DWORD id);
// The model of the device as the line object has it now, with the setting.
PhoneButtonModel CurrentButtonModel();

}  // namespace mv::tsp
