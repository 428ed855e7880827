// System commands: numbers from 4096 up carried out by the hidden application,
// the wave driver, the USB library or the IP-telephony application. One set of
// names per channel, because numbers collide between channels (4145 is
// "resume" as a command and "playback finished" as an event).
#pragma once

#include "platform/core/win_types.h"

// Commands that clients send to the hidden window in a command block of
// class 3. Device commands below 4096 are passed on to the device.
namespace mv::client_command {

// Queries of the audio levels the hidden application keeps (0..65535).
inline constexpr DWORD kQueryWaveInGain = 104;
inline constexpr DWORD kQueryWaveOutVolume = 120;

inline constexpr DWORD kFirstSystem = 4096;
inline constexpr DWORD kInterfaceVersion = 4096;  // revision + 256 * model
inline constexpr DWORD kTrayIconHandle = 4098;
inline constexpr DWORD kOpenDialog = 4099;  // parameter: dialog selector
inline constexpr DWORD kExtendedCapabilities = 4101;
inline constexpr DWORD kDeviceInUse = 4103;  // 1 open or turned on, else 0
inline constexpr DWORD kSetWaveOutMute = 4115;
inline constexpr DWORD kSetWaveInMute = 4116;
inline constexpr DWORD kGetWaveOutMute = 4128;
inline constexpr DWORD kGetWaveInMute = 4129;
inline constexpr DWORD kWaveInDevice = 4134;
inline constexpr DWORD kWaveOutDevice = 4135;
inline constexpr DWORD kMixerDevice = 4136;
inline constexpr DWORD kSuspendCom = 4144;  // PV_CMD_SUSPEND_COM
inline constexpr DWORD kResumeCom = 4145;
inline constexpr DWORD kPausePlayback = 4210;
inline constexpr DWORD kRestartPlayback = 4211;
inline constexpr DWORD kResetPlayback = 4212;
inline constexpr DWORD kPauseRecording = 4213;
inline constexpr DWORD kRestartRecording = 4214;
inline constexpr DWORD kResetRecording = 4215;
inline constexpr DWORD kPlayWav = 4224;  // parameter: loop count; data: file name
inline constexpr DWORD kStopPlaying = 4225;
inline constexpr DWORD kRecordWav = 4226;  // seconds | format << 16; data: file name
inline constexpr DWORD kStopRecording = 4227;
inline constexpr DWORD kPlayTone = 4228;    // parameter: tone number
inline constexpr DWORD kDialDigits = 4240;  // data: digit string
inline constexpr DWORD kMakeCall = 4241;    // data: number
inline constexpr DWORD kAnswer = 4242;
inline constexpr DWORD kHangUp = 4243;            // PV_CMD_HANGUP
inline constexpr DWORD kValidateIpNumber = 4244;  // data: number
inline constexpr DWORD kSetOwner = 4245;          // 0 none, 1 PSTN, 2 IP, 3 suspend, 4 restore
inline constexpr DWORD kGetOwner = 4246;
inline constexpr DWORD kHangUpTapiClosed = 4248;
inline constexpr DWORD kStopDialString = 4249;
inline constexpr DWORD kGetPstnCallState = 4289;
inline constexpr DWORD kSetIpCallState = 4290;
inline constexpr DWORD kGetIpCallState = 4291;
inline constexpr DWORD kPlayDtmfToIp = 4304;
inline constexpr DWORD kMonitorTones = 4320;      // data: 24-byte items
inline constexpr DWORD kGenerateTones = 4321;     // data: 12-byte items
inline constexpr DWORD kGenerateCallerId = 4322;  // data: caller-ID text
inline constexpr DWORD kGenerateMessageWaiting = 4323;
inline constexpr DWORD kDistinctiveRingCount = 4324;
inline constexpr DWORD kSetDefaultSwitching = 4327;
inline constexpr DWORD kLogLine = 4351;  // data: text of a debug-log line

// Device owners (command 4245).
inline constexpr DWORD kOwnerNone = 0;
inline constexpr DWORD kOwnerPstn = 1;
inline constexpr DWORD kOwnerIp = 2;
inline constexpr DWORD kOwnerSuspend = 3;
inline constexpr DWORD kOwnerRestore = 4;

}  // namespace mv::client_command

// Commands that the hidden application sends to the wave driver through the
// mixer command channel (DRV_USER).
namespace mv::wave_command {

inline constexpr DWORD kHiddenHandle = 4097;  // PV_CMD_HIDDEN_HANDLE: the hidden window, 0 at exit
inline constexpr DWORD kTraceListBox = 4100;  // the debug window's list box for the trace
inline constexpr DWORD kComPort = 4112;       // COM port number, low byte
inline constexpr DWORD kSuspendCom = 4144;
inline constexpr DWORD kResumeCom = 4145;
inline constexpr DWORD kVoiceSuspend = 4147;
inline constexpr DWORD kVoiceResume = 4148;
inline constexpr DWORD kOpenCom = 4160;  // OPEN_COM
inline constexpr DWORD kCloseCom = 4161;
inline constexpr DWORD kOpenForQuery = 4176;
inline constexpr DWORD kCloseAfterQuery = 4177;
inline constexpr DWORD kResetWaveOut = 4200;
inline constexpr DWORD kResetWaveIn = 4201;
inline constexpr DWORD kWaveCanSwitchLine = 4208;
inline constexpr DWORD kStopTone = 4229;  // PV_CMD_STOP_TONE: the result counts the streams stopped
inline constexpr DWORD kOpenWaveOutStreams = 4232;
inline constexpr DWORD kHoldIpStreamsOn = 4272;
inline constexpr DWORD kHoldIpStreamsOff = 4273;
inline constexpr DWORD kHeldStreamDone4274 = 4274;
inline constexpr DWORD kHeldStreamDone4275 = 4275;
inline constexpr DWORD kResetIsSync = 4294;

}  // namespace mv::wave_command

// Commands that the hidden application sends to the IP-telephony application
// (WM_COPYDATA kind 0x4000; class and command fields both hold the command,
// the parameter is the data length).
namespace mv::ip_command {

inline constexpr DWORD kModel = 1;
inline constexpr DWORD kRevision = 17;
inline constexpr DWORD kVersion = 4096;  // major in bits 8..15, minor in 0..7
inline constexpr DWORD kTrayIcon = 4098;
inline constexpr DWORD kAboutVersion = 4102;  // 16 and 16 bits
inline constexpr DWORD kOpen = 4160;          // answers 4129
inline constexpr DWORD kClose = 4161;         // answers 4130
inline constexpr DWORD kFullDuplexOn = 4213;
inline constexpr DWORD kFullDuplexOff = 4214;
inline constexpr DWORD kDigits = 4240;        // parameter 2, one digit and its zero as data
inline constexpr DWORD kCall = 4241;          // data: number; 0 on success
inline constexpr DWORD kAnswer = 4242;        // 0 on success
inline constexpr DWORD kHangUp = 4243;        // parameter 1 while the IP call is offering
inline constexpr DWORD kValidate = 4244;      // 0 valid, 3 no dialling rules
inline constexpr DWORD kStartDialler = 4277;  // 0 PC-to-PC, 1 PC-to-phone
inline constexpr DWORD kHeadsetState = 4309;  // 1 in, 0 out

// The answer to digits the IP application does not send itself: the hidden
// application plays them.
inline constexpr DWORD kDigitsPlayedByHidden = 257;
// The answer to a validation when there are no dialling rules.
inline constexpr DWORD kNoDiallingRules = 3;

}  // namespace mv::ip_command
