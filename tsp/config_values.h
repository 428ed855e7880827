// The values of the provider's configuration: their names, defaults and
// sizes. A DWORD value is read with its default by its key
// (RegistryKey::ReadDword(v.name, v.default_value), or Read below); a text
// value has room for `capacity` characters with the terminator.
#pragma once

#include <cstddef>

#include "platform/core/win_types.h"
#include "platform/wide/wide.h"
#include "tsp/registry_key.h"

namespace mv::tsp {

struct DwordValue {
    const WCHAR* name;
    DWORD default_value;
};

struct TextValue {
    const WCHAR* name;
    const WCHAR* default_value;
    std::size_t capacity;  // characters with the terminator
};

inline DWORD Read(const RegistryKey& key, const DwordValue& v) {
    return key.ReadDword(v.name, v.default_value);
}
inline void Read(const RegistryKey& key, const TextValue& v, WCHAR* buffer) {
    key.ReadString(v.name, buffer, v.capacity, v.default_value);
}

// The provider key (its own, for one permanent provider ID).
namespace provider_value {
inline constexpr TextValue kLocPbx{u"LocPbx", u"", 128};  // + location ID
inline constexpr DwordValue kCheckDialtone{u"CheckDialtone", 1};
inline constexpr DwordValue kDialToneTimeout{u"DialToneTimeout", 6};
inline constexpr DwordValue kPassThroughEntry{u"PassThroughEntry", 999};
inline constexpr DwordValue kDialToAnalizeTimeout{u"DialToAnalizeTimeout", 0};
inline constexpr DwordValue kManualDialingTimeout{u"ManualDialingTimeout", 4};
inline constexpr DwordValue kDefaultDtmfFromLocal{u"DefaultDTMFFromLocal", 1};
inline constexpr TextValue kLineName{u"LineName", u"Mervanto Device", 40};
inline constexpr TextValue kLineAddress{u"LineAddress", u"Mervanto Device, Address 0", 40};
inline constexpr TextValue kPhoneName{u"PhoneName", u"Mervanto Device", 40};
inline constexpr DwordValue kNumLines{u"NumLines", 1};
inline constexpr DwordValue kNumPhones{u"NumPhones", 1};
inline constexpr DwordValue kDidSetup{u"DidSetup", 0};
}  // namespace provider_value

// The pass-through entry that means "no fax or modem".
inline constexpr DWORD kNoPassThroughEntry = 999;

// The hidden application's settings key, as far as the provider reads it.
namespace hidden_value {
inline constexpr DwordValue kIncomingRingsTimeout{u"Incoming Rings Timeout", 8};
inline constexpr DwordValue kRemoteDisconnectCountdown{u"Remote disconnect countdown", 0};
inline constexpr DwordValue kHandleBtCallerId{u"TAPI: Handle BT Caller-ID", 1};
inline constexpr DwordValue kCheckDialtoneAfterOffHook{u"TAPI: Check Dialtone After Off-Hook", 1};
inline constexpr DwordValue kBusyHangup{u"Busy: Hangup automatically", 0};
inline constexpr DwordValue kBusyContinue{u"Busy: Continue call progress", 0};
inline constexpr DwordValue kRingbacksToNoAnswer{u"Ringbacks to NO-ANSWER", 10};
inline constexpr DwordValue kCallWaitingTimeout{u"Call-Waiting Timeout", 15};
inline constexpr DwordValue kCallerIdThreshold{u"Caller-ID Threshold", 1000};
inline constexpr DwordValue kPhoneControlsVolume{u"TAPI: Phone controls volume & gain", 0};
inline constexpr DwordValue kOnHookIdle{u"TAPI: On-Hook causes IDLE", 1};
inline constexpr DwordValue kOnHookDisconnected{u"TAPI: On-Hook causes DISCONNECTED", 0};
inline constexpr DwordValue kOnHookDisconnectedIdle{u"TAPI: On-Hook causes DISCONNECTED, then IDLE",
                                                    0};
inline constexpr DwordValue kReportUnknownCallerId{
    u"TAPI: Report unknown Caller-ID when call starts", 0};
inline constexpr DwordValue kReplyBeforeIdle{u"TAPI: Send LINE_REPLY before CALLSTATE_IDLE", 0};
inline constexpr DwordValue kComPort{u"Com-Port", 99};
inline constexpr DwordValue kHandleCallWaiting{u"TAPI: Handle Call-Waiting", 0};
inline constexpr TextValue kAnswerCallWaiting{u"TAPI: Answer Call-Waiting", u"!", 32};
inline constexpr TextValue kSwapCallWaiting{u"TAPI: Swap Call-Waiting", u"!", 32};
inline constexpr DwordValue kActiveDropDropsBoth{
    u"TAPI: Call-Waiting - Active call drop drops both", 1};
// The dial timings default to what the hidden application uses.
inline constexpr DwordValue kCommaPause{u"Wait When dialing comma(Pause)", 2000};
inline constexpr DwordValue kDtmfDuration{u"Wait When dialing DTMF", 95};
inline constexpr DwordValue kFlashLength{u"Wait When dialing Flash", 700};
inline constexpr DwordValue kAfterFlash{u"Wait After dialing Flash", 700};
inline constexpr DwordValue kDialToAnalyzeOverride{
    u"TAPI: Timeout between dialing and call-progress", 0xFFFFFFFFu};
inline constexpr DwordValue kManualDialingOverride{u"TAPI: Manual dialing timeout", 0xFFFFFFFFu};
inline constexpr DwordValue kLocalDtmfOverride{u"TAPI: When off-hook & line open assume local DTMF",
                                               0xFFFFFFFFu};
inline constexpr DwordValue kMuteWaveOutAnalyzing{u"Mute Wave-Out while analyzing", 0};
inline constexpr DwordValue kSwapWaitingWithHold{u"TAPI: Swap Call-Waiting with Hold", 1};
inline constexpr DwordValue kHeldCallDropDisabled{u"TAPI: Call-Waiting - Held call drop disabled",
                                                  0};
inline constexpr DwordValue kLineDropAsync{u"TAPI: lineDrop is async", 0};
inline constexpr DwordValue kHandleHotkeys{u"Handle Hotkey & Arrows", 1};
inline constexpr TextValue kPredefinedPbx{u"When installing: Predefined PBX", u"ASK USER", 30};
inline constexpr TextValue kValidatePbxPrefixes{u"When installing: Validate PBX prefixes", u"", 4};
}  // namespace hidden_value

// A value of the hidden settings key, read at this moment.
DWORD ReadHiddenSetting(const DwordValue& v);

}  // namespace mv::tsp
