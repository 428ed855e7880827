// Codes of the private message WM_USER+2 (1026) at the hidden window: wParam
// is the code, lParam its parameter. Device events from the wave driver use
// the device event codes; the codes here are the ones with a meaning of their
// own on this channel.
#pragma once

#include "platform/core/win_types.h"

namespace mv::wm_user2 {

inline constexpr UINT kMessage = 0x0400 + 2;  // WM_USER+2, published as "MessageCode"

inline constexpr DWORD kHiddenHandleRequest = 4097;  // send the window handle to the wave driver
inline constexpr DWORD kOpenDialog = 4099;           // parameter: dialog selector
inline constexpr DWORD kSuspend = 4144;              // parameter 9999: asked by the user
inline constexpr DWORD kResume = 4145;
inline constexpr DWORD kRelayResetWaveOut = 4161;  // relayed as wave command 4200
inline constexpr DWORD kRelayResetWaveIn = 4162;   // relayed as wave command 4201
inline constexpr DWORD kGetWaveOutVolume = 4192;
inline constexpr DWORD kGetWaveInGain = 4193;
inline constexpr DWORD kGetWaveOutMute = 4194;
inline constexpr DWORD kGetWaveInMute = 4195;
inline constexpr DWORD kSetWaveOutVolume = 4196;
inline constexpr DWORD kSetWaveInGain = 4197;
inline constexpr DWORD kSetWaveOutMute = 4198;
inline constexpr DWORD kSetWaveInMute = 4199;
inline constexpr DWORD kRelayHeldStreamDone4274 = 4208;  // relayed as wave command 4274
inline constexpr DWORD kRelayHeldStreamDone4275 = 4209;  // relayed as wave command 4275
inline constexpr DWORD kIpEventPending = 9898;           // posted by the window to itself

// The parameter of 4144 that marks a suspend asked by the user (menu).
inline constexpr DWORD kSuspendByUser = 9999;

// Volume requests of the wave driver, 0x1060..0x106F, are not logged.
inline constexpr DWORD kQuietFirst = 0x1060;
inline constexpr DWORD kQuietLast = 0x106F;

// Dialog selectors of code 4099.
inline constexpr DWORD kDialogSetup = 1;
inline constexpr DWORD kDialogVolume = 2;
inline constexpr DWORD kDialogDetection = 3;
inline constexpr DWORD kDialogTapiConfiguration = 9997;
inline constexpr DWORD kDialogIpConfiguration = 9998;

}  // namespace mv::wm_user2
