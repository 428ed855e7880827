// Where the hidden application is found and the names of what it shares: its
// window class and mutex, its private message, the kinds of WM_COPYDATA it
// accepts, the event records and the clients' named events. Clients read the
// published values ("WindowClass", "MessageCode") or use these fixed names.
#pragma once

#include "platform/core/win_types.h"

namespace mv::hidden_channel {

inline constexpr const char* kWindowClass = "PvTspHiddenWindow";
inline constexpr const char* kMutexName = "PvTspHiddenWindow";
inline constexpr const char* kWindowTitle = "Mervanto";
inline constexpr UINT kMessageCode = 0x0400 + 2;  // WM_USER+2

// The IP-telephony application's window.
inline constexpr const char* kIpAppWindowClass = "VuDovHiddenWindow";

// WM_COPYDATA kinds (dwData), tested in this order.
inline constexpr ULONG_PTR kKindPstnRequest = 0x8000;
inline constexpr ULONG_PTR kKindIpRequest = 0x4000;
inline constexpr ULONG_PTR kKindIpEvent = 0x2000;
// Anything else is long-event data from the wave driver (dwData: its code).

// The event records and their clients' named events (client index, eight
// hexadecimal digits).
inline constexpr const char* kPstnRecordName = "PvHideEventsSharedMemory";
inline constexpr const char* kIpRecordName = "PvIPEventsSharedMemory";
inline constexpr const char* kPstnEventNameFormat = "PvHideEvent%.08lx";
inline constexpr const char* kIpEventNameFormat = "NetVeilEvent%.08lx";

// Registry: the hidden application's machine key and the published values.
inline constexpr const char* kMachineKey = "SOFTWARE\\Porvent\\Lumora\\PvHide32";
inline constexpr const char* kValuePath = "Path";
inline constexpr const char* kValueWindowClass = "WindowClass";
inline constexpr const char* kValueMessageCode = "MessageCode";
inline constexpr const char* kValueSuspendCode = "wParamForSuspend";
inline constexpr const char* kValueResumeCode = "wParamForResume";

}  // namespace mv::hidden_channel
