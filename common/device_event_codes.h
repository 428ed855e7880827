// Device events: the codes 0..255 that the device raises (through the kernel
// driver and the wave driver for the serial and PC-card models, through the
// USB library's report reader for the USB models). One code space for every
// model and every deliverable.
//
// A device event byte with bit 7 set carries a parameter byte; bytes 0xE0 and
// above start a long event whose parameter is the data length. DTMF digits
// arrive as 0x40 + digit and pulse digits as 0x50 + digit; every consumer
// folds them (common/dtmf_digits.h) before use, and only the folded forms are
// written into an event record.
#pragma once

#include "platform/core/win_types.h"

namespace mv::device_event {

inline constexpr DWORD kMuteOff = 48;  // USB
inline constexpr DWORD kMuteOn = 49;   // USB
inline constexpr DWORD kDtmf = 64;     // parameter: digit value; raw 0x40..0x4F
inline constexpr DWORD kDtmfRawFirst = 0x40;
inline constexpr DWORD kDtmfRawLast = 0x4F;
inline constexpr DWORD kPulseDigit = 80;  // parameter: digit; raw 0x50..0x59
inline constexpr DWORD kPulseRawFirst = 0x50;
inline constexpr DWORD kPulseRawLast = 0x59;
inline constexpr DWORD kVolumeDown = 90;  // USB
inline constexpr DWORD kVolumeUp = 91;    // USB
inline constexpr DWORD kRedial = 92;      // USB
inline constexpr DWORD kHotKey = 93;      // USB
inline constexpr DWORD kSendKey = 94;     // USB
inline constexpr DWORD kDtmfEnd = 95;     // parameter: digit of the DTMF event before it
inline constexpr DWORD kHookFlash = 97;
inline constexpr DWORD kOnHook = 98;
inline constexpr DWORD kOffHook = 99;
inline constexpr DWORD kHeadset1Out = 100;
inline constexpr DWORD kHeadset1In = 101;
inline constexpr DWORD kHeadset2Out = 102;
inline constexpr DWORD kHeadset2In = 103;
inline constexpr DWORD kDialTone = 104;
inline constexpr DWORD kStutterDialTone = 105;
inline constexpr DWORD kDetectionTimeout = 106;
inline constexpr DWORD kBusy = 107;
inline constexpr DWORD kVoice = 108;
inline constexpr DWORD kRingback = 109;
inline constexpr DWORD kFaxCallingTone = 110;
inline constexpr DWORD kFaxAnswerTone = 111;
inline constexpr DWORD kMessageWaiting = 112;
inline constexpr DWORD kConfirmationTone = 113;
inline constexpr DWORD kReorder = 114;
inline constexpr DWORD kRingBurstEnd = 116;
inline constexpr DWORD kRingBurstStart = 117;
inline constexpr DWORD kRing = 118;  // parameter 0, or pattern * 65536 + media mode
inline constexpr DWORD kCallWaiting = 119;
inline constexpr DWORD kLineCurrentDropped = 120;
inline constexpr DWORD kLineCurrentRestored = 121;
inline constexpr DWORD kRingStopped = 126;
inline constexpr DWORD kDeviceReset = 127;      // also the acknowledgement of an asynchronous open
inline constexpr DWORD kSpecialInfoTone = 160;  // parameter 1, 2, 3 or other
inline constexpr DWORD kModelReply = 192;       // reply to command 1; parameter: model code
inline constexpr DWORD kRevisionReply = 193;    // reply to command 17
inline constexpr DWORD kHookStatusReply = 200;  // reply to command 8
inline constexpr DWORD kHeadsetStatusReply = 201;  // reply to command 24
inline constexpr DWORD kRegisterReply40 = 202;
inline constexpr DWORD kRegisterReply56 = 203;
inline constexpr DWORD kRegisterReply72 = 204;
inline constexpr DWORD kRegisterReply88 = 205;
inline constexpr DWORD kRegisterReplyLast = 207;
inline constexpr DWORD kLongEventFirst = 0xE0;  // codes from here on carry data
inline constexpr DWORD kLongData = 224;
inline constexpr DWORD kCallerId = 225;         // SDMF or MDMF parameter stream
inline constexpr DWORD kCapabilityReply = 226;  // reply to command 33, 8 data bytes
inline constexpr DWORD kPartSerialReply = 227;  // reply to command 49
inline constexpr DWORD kCallWaitingCallerId = 228;
inline constexpr DWORD kToneMonitorReport = 229;  // USB
inline constexpr DWORD kUnplugged = 240;

// Passed through unchanged by the USB library's event texts.
inline constexpr DWORD kWatchdogStatus = 256;
inline constexpr DWORD kParallelOffHook = 354;
inline constexpr DWORD kParallelOnHook = 355;

// A device event byte with bit 7 set carries a parameter byte.
constexpr bool has_parameter_byte(DWORD code) {
    return code < 256 && (code & 0x80) != 0;
}
// Bytes 0xE0 and above start a long event; the parameter is its length.
constexpr bool is_long_event(DWORD code) {
    return code >= kLongEventFirst && code < 256;
}

// The DTMF origin that the USB library gives with events 64 and 95, carried
// in the parameter by the hidden application.
inline constexpr DWORD kOriginLocalBit = 0x8000;  // the local telephone set
inline constexpr DWORD kOriginLineBit = 0x10000;  // the line
inline constexpr DWORD kDigitParameterMask = 0x7FFF;

// Origin values of the event record's value field.
inline constexpr DWORD kOriginUnknown = 0;
inline constexpr DWORD kOriginLocal = 1;
inline constexpr DWORD kOriginLine = 2;

}  // namespace mv::device_event
