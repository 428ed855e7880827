// Device commands: a command byte 0..255 and a parameter sent to the device as
// one byte (the device takes the parameter byte only for commands with bit 7
// set). Numbers from 4096 up are system commands (common/system_commands.h)
// and are never sent to the device as such.
#pragma once

#include "platform/core/win_types.h"

namespace mv::device_command {

inline constexpr DWORD kQueryModel = 1;  // reply 192
inline constexpr DWORD kStopRingingSet = 4;
inline constexpr DWORD kQueryHookStatus = 8;  // reply 200
inline constexpr DWORD kSwitchPhoneIp = 10;   // PHONE_IP: set to the computer, line released
inline constexpr DWORD kEchoCancelOff = 11;
inline constexpr DWORD kEchoCancelOn = 27;
// Call-progress tones toward the telephone set.
inline constexpr DWORD kToneDial = 12;         // tone 0
inline constexpr DWORD kToneRingback = 28;     // tone 2
inline constexpr DWORD kToneBusy = 44;         // tone 1
inline constexpr DWORD kToneReorder = 60;      // tone 3
inline constexpr DWORD kToneConnecting = 76;   // tone 6
inline constexpr DWORD kToneCallWaiting = 92;  // tone 4
inline constexpr DWORD kAudioToHandset = 14;
inline constexpr DWORD kAudioToHeadset = 30;
inline constexpr DWORD kQueryRevision = 17;  // reply 193
inline constexpr DWORD kStartRingingSet = 20;
inline constexpr DWORD kQueryHeadsetStatus = 24;  // reply 201
inline constexpr DWORD kSwitchPhoneLineIp = 26;   // PHONE_LINE_IP: set and computer on the line
inline constexpr DWORD kQueryLibraryVersion = 32;
inline constexpr DWORD kQueryCapabilities = 33;  // reply 226
inline constexpr DWORD kQueryRegister40 = 40;    // reply 202
inline constexpr DWORD kQueryRegister56 = 56;    // reply 203
inline constexpr DWORD kQueryRegister72 = 72;    // reply 204
inline constexpr DWORD kQueryRegister88 = 88;    // reply 205
inline constexpr DWORD kRepeatProgressOff = 41;
inline constexpr DWORD kRepeatProgressOn = 57;
inline constexpr DWORD kEventMask = 137;
inline constexpr DWORD kRingCallerIdMask = 153;
// The same command as the TAPI provider uses it: the call-progress detect
// mode (0 stop, 2 ringback counting, 16 remote-disconnect counting, 24 busy
// wait, 26 or 58 connected, 56 dial-tone wait).
inline constexpr DWORD kDetectMode = kRingCallerIdMask;
inline constexpr DWORD kDialToneWait = 167;  // seconds
// The audio between the computer and the line: muted and heard again.
inline constexpr DWORD kAudioToLineOn = 43;
inline constexpr DWORD kAudioToLineMute = 59;
inline constexpr DWORD kAudioFromLineOn = 75;
inline constexpr DWORD kAudioFromLineMute = 91;
// The telephone set's handset put on hook and taken off hook.
inline constexpr DWORD kHandsetOnHook = 46;
inline constexpr DWORD kHandsetOffHook = 62;
inline constexpr DWORD kCallWaitingMask = 169;
inline constexpr DWORD kSwitch42 = 42;
inline constexpr DWORD kSwitchIdle = 58;  // the default switching
inline constexpr DWORD kSwitchHold = 74;  // line on hold, set on the computer
inline constexpr DWORD kSwitch90 = 90;
inline constexpr DWORD kSwitch122 = 122;
inline constexpr DWORD kQueryPartSerial = 49;  // reply 227
inline constexpr DWORD kResetState = 63;
inline constexpr DWORD kSwitchPhoneIpLineCanMute = 106;  // PV_CMD_SW_PHONE_IP_LINE_CAN_MUTE
inline constexpr DWORD kStopTone = 124;
inline constexpr DWORD kCallWaitingCallerId = 126;  // 0 off, 1 on
inline constexpr DWORD kRingOffTime = 135;          // tenths of a second
inline constexpr DWORD kDial = 140;                 // sub-code, see common/dtmf_digits.h
inline constexpr DWORD kFlashDuration = 141;        // hundredths of a second
inline constexpr DWORD kVoiceThreshold = 142;       // 0..127
inline constexpr DWORD kRingOnTime = 151;           // tenths of a second
inline constexpr DWORD kDtmfDuration = 199;         // milliseconds
inline constexpr DWORD kPauseDuration = 215;        // seconds
inline constexpr DWORD kWaitBeforeFlash = 221;      // hundredths; extended caps bit 0x200
inline constexpr DWORD kWaitAfterFlash = 237;       // hundredths; extended caps bit 0x200
inline constexpr DWORD kWaveInGainLevel = 231;      // 0..32
inline constexpr DWORD kWaveOutVolumeLevel = 247;   // 0..32

// Sub-codes of command 140 beyond the digits 0..15.
inline constexpr DWORD kDialPulseFirst = 16;  // 16..25 pulse digits 0..9
inline constexpr DWORD kDialHookFlash = 26;
inline constexpr DWORD kDialDetectDialTone = 28;
inline constexpr DWORD kDialAt = 29;  // the '@' dial character
inline constexpr DWORD kDialStopDetection = 30;
inline constexpr DWORD kDialDetectAfterDialing = 31;

// The switching commands: 10, 26, 42, 58, 74, 90, 106 and 122, each ending
// in the nibble 0xA. 138 to 250 end in it too and are other commands.
constexpr bool is_switching(DWORD command) {
    return command >= kSwitchPhoneIp && command <= kSwitch122 && (command & 0x0F) == 0x0A;
}

// The switching that releases the line after a call set by `command`: 10
// after 26, 74, 106 and 122; 42 after 58 and 90; 0 when none is named.
constexpr DWORD release_switching(DWORD command) {
    switch (command) {
        case kSwitchPhoneLineIp:
        case kSwitchHold:
        case kSwitchPhoneIpLineCanMute:
        case kSwitch122:
            return kSwitchPhoneIp;
        case kSwitchIdle:
        case kSwitch90:
            return kSwitch42;
        default:
            return 0;
    }
}

}  // namespace mv::device_command
