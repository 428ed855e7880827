// What the hidden window does with a WM_USER+2 code. Code 9898 (an IP event
// is waiting) is taken before folding; every other code is folded (DTMF and
// pulse digits) and looked up here. Everything the table does not name is a
// device event for the dispatcher.
#pragma once

#include "platform/core/win_types.h"

namespace mv::hidden {

enum class User2Action {
    IpEventPending,  // 9898
    Ignore,          // replies the wave driver consumes itself: result 0
    TrayModel,       // 192: tray icon and tip for the model code
    HiddenHandle,    // 4097: send the window handle to the wave driver
    OpenDialog,      // 4099: the dialog chosen by the parameter
    Suspend,         // 4144
    Resume,          // 4145
    Relay,           // 4161, 4162, 4208, 4209: a wave command on the next service tick
    GetValue,        // 4192..4195
    SetValue,        // 4196..4199: an internal PSTN command
    Dispatch,        // a device event
};

enum class AudioValue { None, WaveOutVolume, WaveInGain, WaveOutMute, WaveInMute };

struct User2Entry {
    User2Action action;
    DWORD command;  // Relay: the wave command; SetValue: the processor command
    AudioValue value;
};

User2Entry user2_entry(DWORD folded_code);

// Whether the folded code is logged as " PSTN Event: ;E%.08lx,%.08lx": all
// but the wave driver's volume requests 0x1060..0x106F and 4208, 4209.
bool user2_code_logged(DWORD folded_code);

}  // namespace mv::hidden
