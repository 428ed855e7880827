// System events: codes from 4096 up that the software itself makes. The
// hidden application writes them into an event record or receives them as
// window messages. The IP-telephony application's events are a channel of
// their own: some reuse device codes with an IP meaning.
#pragma once

#include "platform/core/win_types.h"

namespace mv::system_event {

inline constexpr DWORD kFirst = 4096;
inline constexpr DWORD kWaveOutVolumeChanged = 4113;  // parameter 0..65535
inline constexpr DWORD kWaveInGainChanged = 4114;     // parameter 0..65535
inline constexpr DWORD kPlaybackFinished = 4145;      // parameter: bytes played
inline constexpr DWORD kRecordingFinished = 4146;     // parameter: bytes recorded
inline constexpr DWORD kWaveToneEnded = 4147;         // from the wave driver
inline constexpr DWORD kFullDuplexStarted = 4213;     // from the wave driver
inline constexpr DWORD kFullDuplexEnded = 4214;       // from the wave driver
inline constexpr DWORD kVirtualOffHook = 4336;        // parameter: line 1 PSTN, 2 IP
inline constexpr DWORD kVirtualOnHook = 4337;         // parameter: line 1 PSTN, 2 IP

inline constexpr DWORD kLinePstn = 1;
inline constexpr DWORD kLineIp = 2;

}  // namespace mv::system_event

// Events of the IP-telephony application (WM_COPYDATA kind 0x2000).
namespace mv::ip_event {

inline constexpr DWORD kConnecting = 104;  // connection being established
inline constexpr DWORD kCallFailed = 107;
inline constexpr DWORD kAnswered = 108;
inline constexpr DWORD kInProgress = 109;
inline constexpr DWORD kIncomingCall = 118;
inline constexpr DWORD kCallerId = 225;
inline constexpr DWORD kCapabilitiesChanged = 226;
inline constexpr DWORD kWithdrawn = 4192;  // the incoming call was withdrawn before answer
inline constexpr DWORD kRejected = 4193;
inline constexpr DWORD kCancelled = 4338;
inline constexpr DWORD kError = 4339;

}  // namespace mv::ip_event
