// The mixer's lines and controls: two destination lines (playback volume and
// recording) with one source line each, and a volume and a mute control per
// line. The values live in the hidden application: the mixer asks the hidden
// window for each one (WM_USER+2 4192-4195, sent) and hands it every change
// (4196-4199, posted).
//
// A destination control shares its value with the source control of the same
// low byte (0x110 with 0x10, and so on).
#pragma once

#include "platform/core/win_types.h"
#include "platform/mm/mmddk.h"

namespace mv::wave {

inline constexpr DWORD kLineInfoSize = 280;
inline constexpr DWORD kControlRecordSize = 228;
inline constexpr DWORD kLineControlsSize = 24;  // the request's size as it is written back
inline constexpr DWORD kControlDetailsSize = 24;

// MXDM_GETLINEINFO: the line record is filled for the query kind of `flags`
// (its low 4 bits). 0, MIXERR_INVALLINE, MMSYSERR_INVALPARAM (an unknown
// component type, or a record shorter than 280 bytes) or MMSYSERR_INVALFLAG.
DWORD get_line_info(MIXERLINEW* line, DWORD flags);

// MXDM_GETLINECONTROLS: 0, MIXERR_INVALLINE, MIXERR_INVALCONTROL,
// MMSYSERR_INVALFLAG, or MMSYSERR_INVALPARAM for control records shorter
// than 228 bytes or none to write into.
DWORD get_line_controls(MIXERLINECONTROLSW* request, DWORD flags);

// The value a control's details name by the low byte of its identifier: 0
// volume (0x10), 1 microphone level (0x11), 2 mute (0x20), 3 microphone mute
// (0x21); -1 for any other.
int control_value_index(DWORD control_id);

// The hidden window's side of the values, replaceable for tests.
struct ControlValues {
    // True with the value when the hidden window answered.
    bool (*get)(int index, DWORD* value);
    void (*set)(int index, DWORD value);
};
ControlValues hidden_window_values();

// MXDM_GETCONTROLDETAILS and MXDM_SETCONTROLDETAILS: 0, MIXERR_INVALCONTROL,
// MMSYSERR_INVALFLAG, MMSYSERR_INVALPARAM without a detail record, or
// MMSYSERR_ERROR when the hidden window could not be asked.
DWORD get_control_details(MIXERCONTROLDETAILS* details, DWORD flags, const ControlValues& values);
DWORD set_control_details(MIXERCONTROLDETAILS* details, DWORD flags, const ControlValues& values);

}  // namespace mv::wave
