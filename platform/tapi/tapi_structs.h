// The structures of the telephony interface (TAPI 2.x), as applications, the
// service and the providers exchange them: fixed-width little-endian fields,
// handles in 32 bits, the sizes and offsets of each layout checked below.
//
// Variable-size structures begin with their total size (what the caller
// gave), the size needed for everything, and the size used; each variable
// part is a (size, offset) pair whose offset counts from the structure's
// start and lies within the used size. The sizes asserted are those of
// TAPI 2.0; the older sizes an application of an older version may pass are
// in var_struct.h.
//
// Texts inside structures are in the structure's string format (mostly
// STRINGFORMAT_UNICODE: UTF-16 with a terminating zero).
#pragma once

#include <cstddef>

#include "platform/core/win_types.h"
#include "platform/tapi/tapi_constants.h"

using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

// Application handles, given out by the service; 32 bits, unique in the
// session's telephony service.
using HLINEAPP = DWORD;
using HLINE = DWORD;
using HCALL = DWORD;
using HPHONEAPP = DWORD;
using HPHONE = DWORD;
using LPHLINEAPP = HLINEAPP*;
using LPHLINE = HLINE*;
using LPHCALL = HCALL*;
using LPHPHONEAPP = HPHONEAPP*;
using LPHPHONE = HPHONE*;
using LPHICON = HICON*;

// The fields are 16 bits wide and leave no padding. The weekday stands between month and day, so a
// positional initialiser must read {year, month, weekday, day, ...}. Months count from 1, weekdays
// from 0 for Sunday.
struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16);

// Carries one text or block of bytes whose kind dwStringFormat names. Sizes are bytes, not
// characters: a four-letter UTF-16 text with its zero has dwStringSize 10, and placed right behind
// the fixed 24 bytes it has dwStringOffset 24 and brings dwUsedSize to 34.
struct VARSTRING {
    DWORD dwTotalSize;
    // Can exceed dwTotalSize when the buffer was too short. The caller then allocates this many
    // bytes, sets dwTotalSize to match and repeats the call.
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwStringFormat;
    DWORD dwStringSize;
    DWORD dwStringOffset;
};
static_assert(sizeof(VARSTRING) == 24);
using LPVARSTRING = VARSTRING*;

// Embedded by value in LINEDEVCAPS (three times), LINECALLINFO and LINECALLPARAMS, so a field
// added here would shift whatever stands behind it in those structures. The values are
// milliseconds.
struct LINEDIALPARAMS {
    DWORD dwDialPause;
    DWORD dwDialSpeed;
    DWORD dwDigitDuration;
    DWORD dwWaitForDialtone;
};
static_assert(sizeof(LINEDIALPARAMS) == 16);
using LPLINEDIALPARAMS = LINEDIALPARAMS*;

// One element of the terminal array that LINEDEVCAPS locates with dwTerminalCapsOffset. It has no
// size field of its own, so readers step by 12 bytes: terminal 2 begins 24 bytes into the array.
struct LINETERMCAPS {
    DWORD dwTermDev;
    DWORD dwTermModes;
    DWORD dwTermSharing;
};
static_assert(sizeof(LINETERMCAPS) == 12);

// The four numbers form one identifier for a set of device-specific extensions and have to be
// compared together; four zeros mean that the device has none. Phones share the type through the
// alias below.
struct LINEEXTENSIONID {
    DWORD dwExtensionID0;
    DWORD dwExtensionID1;
    DWORD dwExtensionID2;
    DWORD dwExtensionID3;
};
static_assert(sizeof(LINEEXTENSIONID) == 16);
using LPLINEEXTENSIONID = LINEEXTENSIONID*;
using PHONEEXTENSIONID = LINEEXTENSIONID;
using LPPHONEEXTENSIONID = PHONEEXTENSIONID*;

// The fixed part is 39 DWORDs (156 bytes), three dial blocks (48) and 12 more DWORDs (48), 252 in
// all. Newer fields stand at the end, so an older layout is a prefix of this one: 236 bytes before
// dwLineFeatures, 240 with it. A field inserted further up would break callers of every version.
struct LINEDEVCAPS {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwProviderInfoSize;
    DWORD dwProviderInfoOffset;
    DWORD dwSwitchInfoSize;
    DWORD dwSwitchInfoOffset;
    // Stays with the line when devices are added or removed, while the device id used in calls is
    // an index that may then change. A saved setting should therefore refer to this number.
    DWORD dwPermanentLineID;
    DWORD dwLineNameSize;
    DWORD dwLineNameOffset;
    DWORD dwStringFormat;
    DWORD dwAddressModes;
    // Address ids on the line run from 0 to this number less one.
    DWORD dwNumAddresses;
    DWORD dwBearerModes;
    DWORD dwMaxRate;
    DWORD dwMediaModes;
    DWORD dwGenerateToneModes;
    DWORD dwGenerateToneMaxNumFreq;
    DWORD dwGenerateDigitModes;
    DWORD dwMonitorToneMaxNumFreq;
    DWORD dwMonitorToneMaxNumEntries;
    DWORD dwMonitorDigitModes;
    DWORD dwGatherDigitsMinTimeout;
    DWORD dwGatherDigitsMaxTimeout;
    DWORD dwMedCtlDigitMaxListSize;
    DWORD dwMedCtlMediaMaxListSize;
    DWORD dwMedCtlToneMaxListSize;
    DWORD dwMedCtlCallStateMaxListSize;
    DWORD dwDevCapFlags;
    DWORD dwMaxNumActiveCalls;
    DWORD dwAnswerMode;
    DWORD dwRingModes;
    DWORD dwLineStates;
    DWORD dwUUIAcceptSize;
    DWORD dwUUIAnswerSize;
    DWORD dwUUIMakeCallSize;
    DWORD dwUUIDropSize;
    DWORD dwUUISendUserUserInfoSize;
    DWORD dwUUICallInfoSize;
    LINEDIALPARAMS MinDialParams;
    LINEDIALPARAMS MaxDialParams;
    LINEDIALPARAMS DefaultDialParams;
    DWORD dwNumTerminals;
    DWORD dwTerminalCapsSize;
    DWORD dwTerminalCapsOffset;
    // Every terminal's text takes the same number of bytes, so text i begins at
    // dwTerminalTextOffset + i * dwTerminalTextEntrySize and needs no offset of its own.
    DWORD dwTerminalTextEntrySize;
    DWORD dwTerminalTextSize;
    DWORD dwTerminalTextOffset;
    DWORD dwDevSpecificSize;
    DWORD dwDevSpecificOffset;
    DWORD dwLineFeatures;       // 1.4
    DWORD dwSettableDevStatus;  // 2.0
    // Covers a list of names, each ended by a zero, with one more zero after the last. A reader
    // that stops at the first zero sees just the first class.
    DWORD dwDeviceClassesSize;
    DWORD dwDeviceClassesOffset;
};
static_assert(sizeof(LINEDEVCAPS) == 252);
// Two layout mistakes that cancel out would leave the total at 252. Pinning both ends of the dial
// blocks (156 + 3 * 16 = 204) finds those as well.
static_assert(offsetof(LINEDEVCAPS, MinDialParams) == 156);
static_assert(offsetof(LINEDEVCAPS, dwNumTerminals) == 204);
static_assert(offsetof(LINEDEVCAPS, dwLineFeatures) == 236);
using LPLINEDEVCAPS = LINEDEVCAPS*;

// Describes what one address of a line can do, in 57 DWORDs. As in LINEDEVCAPS, older layouts are
// prefixes: 176 bytes before dwAddressFeatures, 180 with it, 228 with the 2.0 fields.
struct LINEADDRESSCAPS {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwLineDeviceID;
    DWORD dwAddressSize;
    DWORD dwAddressOffset;
    DWORD dwDevSpecificSize;
    DWORD dwDevSpecificOffset;
    DWORD dwAddressSharing;
    DWORD dwAddressStates;
    DWORD dwCallInfoStates;
    DWORD dwCallerIDFlags;
    DWORD dwCalledIDFlags;
    DWORD dwConnectedIDFlags;
    DWORD dwRedirectionIDFlags;
    DWORD dwRedirectingIDFlags;
    DWORD dwCallStates;
    DWORD dwDialToneModes;
    DWORD dwBusyModes;
    DWORD dwSpecialInfo;
    DWORD dwDisconnectModes;
    DWORD dwMaxNumActiveCalls;
    DWORD dwMaxNumOnHoldCalls;
    DWORD dwMaxNumOnHoldPendingCalls;
    DWORD dwMaxNumConference;
    DWORD dwMaxNumTransConf;
    DWORD dwAddrCapFlags;
    DWORD dwCallFeatures;
    DWORD dwRemoveFromConfCaps;
    DWORD dwRemoveFromConfState;
    DWORD dwTransferModes;
    DWORD dwParkModes;
    DWORD dwForwardModes;
    DWORD dwMaxForwardEntries;
    DWORD dwMaxSpecificEntries;
    DWORD dwMinFwdNumRings;
    DWORD dwMaxFwdNumRings;
    DWORD dwMaxCallCompletions;
    DWORD dwCallCompletionConds;
    DWORD dwCallCompletionModes;
    DWORD dwNumCompletionMessages;
    // The completion messages have equal room, so message i is found at dwCompletionMsgTextOffset
    // + i * this size, for i below dwNumCompletionMessages.
    DWORD dwCompletionMsgTextEntrySize;
    DWORD dwCompletionMsgTextSize;
    DWORD dwCompletionMsgTextOffset;
    DWORD dwAddressFeatures;               // 1.4
    DWORD dwPredictiveAutoTransferStates;  // 2.0
    DWORD dwNumCallTreatments;
    DWORD dwCallTreatmentListSize;
    DWORD dwCallTreatmentListOffset;
    DWORD dwDeviceClassesSize;
    DWORD dwDeviceClassesOffset;
    DWORD dwMaxCallDataSize;
    DWORD dwCallFeatures2;
    DWORD dwMaxNoAnswerTimeout;
    DWORD dwConnectedModes;
    DWORD dwOfferingModes;
    DWORD dwAvailableMediaModes;
};
static_assert(sizeof(LINEADDRESSCAPS) == 228);
static_assert(offsetof(LINEADDRESSCAPS, dwAddressFeatures) == 176);
using LPLINEADDRESSCAPS = LINEADDRESSCAPS*;

// The changing counterpart of LINEADDRESSCAPS: the counts here move with the calls, whereas the
// limits they run up against (dwMaxNumActiveCalls and its neighbours) stand there.
struct LINEADDRESSSTATUS {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwNumInUse;
    DWORD dwNumActiveCalls;
    DWORD dwNumOnHoldCalls;
    DWORD dwNumOnHoldPendCalls;
    DWORD dwAddressFeatures;
    DWORD dwNumRingsNoAnswer;
    DWORD dwForwardNumEntries;
    // Locates dwForwardNumEntries LINEFORWARD elements. The address offsets inside them count from
    // the start of this LINEADDRESSSTATUS, not from the array or from a LINEFORWARDLIST.
    DWORD dwForwardSize;
    DWORD dwForwardOffset;
    DWORD dwTerminalModesSize;
    DWORD dwTerminalModesOffset;
    DWORD dwDevSpecificSize;
    DWORD dwDevSpecificOffset;
};
static_assert(sizeof(LINEADDRESSSTATUS) == 64);
using LPLINEADDRESSSTATUS = LINEADDRESSSTATUS*;

// The state of a whole line device. The first 19 DWORDs (76 bytes) are the layout before 2.0; the
// last three bring it to 88.
struct LINEDEVSTATUS {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwNumOpens;
    DWORD dwOpenMediaModes;
    DWORD dwNumActiveCalls;
    DWORD dwNumOnHoldCalls;
    DWORD dwNumOnHoldPendCalls;
    DWORD dwLineFeatures;
    DWORD dwNumCallCompletions;
    DWORD dwRingMode;
    DWORD dwSignalLevel;
    DWORD dwBatteryLevel;
    DWORD dwRoamMode;
    DWORD dwDevStatusFlags;
    DWORD dwTerminalModesSize;
    DWORD dwTerminalModesOffset;
    DWORD dwDevSpecificSize;
    DWORD dwDevSpecificOffset;
    DWORD dwAvailableMediaModes;  // 2.0
    // Locates an array describing the applications that have the line open, so its length goes
    // with dwNumOpens.
    DWORD dwAppInfoSize;
    DWORD dwAppInfoOffset;
};
static_assert(sizeof(LINEDEVSTATUS) == 88);
using LPLINEDEVSTATUS = LINEDEVSTATUS*;

// What is known about a call and stays mostly fixed during it; the changing state is in
// LINECALLSTATUS. The fixed part is 324 bytes, of which the last 28 came with 2.0, so an older
// caller's layout ends at 296.
struct LINECALLINFO {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    HLINE hLine;
    DWORD dwLineDeviceID;
    DWORD dwAddressID;
    DWORD dwBearerMode;
    DWORD dwRate;
    DWORD dwMediaMode;
    // Left to the applications: the service and provider attach no meaning to it.
    DWORD dwAppSpecific;
    DWORD dwCallID;
    DWORD dwRelatedCallID;
    DWORD dwCallParamFlags;
    DWORD dwCallStates;
    DWORD dwMonitorDigitModes;
    DWORD dwMonitorMediaModes;
    LINEDIALPARAMS DialParams;
    DWORD dwOrigin;
    DWORD dwReason;
    DWORD dwCompletionID;
    DWORD dwNumOwners;
    DWORD dwNumMonitors;
    DWORD dwCountryCode;
    DWORD dwTrunk;
    // First of five party groups of the same shape: flags, address size and offset, name size and
    // offset, 20 bytes in all. They begin at 108, 128, 148, 168 and 188, and dwAppNameSize follows
    // at 208. The flags tell whether address and name are known, so read them before the pairs.
    DWORD dwCallerIDFlags;
    DWORD dwCallerIDSize;
    DWORD dwCallerIDOffset;
    DWORD dwCallerIDNameSize;
    DWORD dwCallerIDNameOffset;
    DWORD dwCalledIDFlags;
    DWORD dwCalledIDSize;
    DWORD dwCalledIDOffset;
    DWORD dwCalledIDNameSize;
    DWORD dwCalledIDNameOffset;
    DWORD dwConnectedIDFlags;
    DWORD dwConnectedIDSize;
    DWORD dwConnectedIDOffset;
    DWORD dwConnectedIDNameSize;
    DWORD dwConnectedIDNameOffset;
    // The redirection party is the one the call was sent on to; the redirecting party, in the next
    // group, is the one that sent it on. The names differ by a few letters, so they are easily
    // swapped.
    DWORD dwRedirectionIDFlags;
    DWORD dwRedirectionIDSize;
    DWORD dwRedirectionIDOffset;
    DWORD dwRedirectionIDNameSize;
    DWORD dwRedirectionIDNameOffset;
    DWORD dwRedirectingIDFlags;
    DWORD dwRedirectingIDSize;
    DWORD dwRedirectingIDOffset;
    DWORD dwRedirectingIDNameSize;
    DWORD dwRedirectingIDNameOffset;
    DWORD dwAppNameSize;
    DWORD dwAppNameOffset;
    DWORD dwDisplayableAddressSize;
    DWORD dwDisplayableAddressOffset;
    DWORD dwCalledPartySize;
    DWORD dwCalledPartyOffset;
    DWORD dwCommentSize;
    DWORD dwCommentOffset;
    DWORD dwDisplaySize;
    DWORD dwDisplayOffset;
    DWORD dwUserUserInfoSize;
    DWORD dwUserUserInfoOffset;
    DWORD dwHighLevelCompSize;
    DWORD dwHighLevelCompOffset;
    DWORD dwLowLevelCompSize;
    DWORD dwLowLevelCompOffset;
    DWORD dwChargingInfoSize;
    DWORD dwChargingInfoOffset;
    DWORD dwTerminalModesSize;
    DWORD dwTerminalModesOffset;
    DWORD dwDevSpecificSize;
    DWORD dwDevSpecificOffset;
    DWORD dwCallTreatment;  // 2.0
    DWORD dwCallDataSize;
    DWORD dwCallDataOffset;
    DWORD dwSendingFlowspecSize;
    DWORD dwSendingFlowspecOffset;
    DWORD dwReceivingFlowspecSize;
    DWORD dwReceivingFlowspecOffset;
};
static_assert(sizeof(LINECALLINFO) == 324);
static_assert(offsetof(LINECALLINFO, DialParams) == 64);
static_assert(offsetof(LINECALLINFO, dwCallerIDFlags) == 108);
static_assert(offsetof(LINECALLINFO, dwCallTreatment) == 296);
using LPLINECALLINFO = LINECALLINFO*;

// The ten DWORDs take 40 bytes and the time 16. Before 2.0 the layout ended at 36, so neither
// dwCallFeatures2 nor the entry time may be written for such a caller.
struct LINECALLSTATUS {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwCallState;
    // Its meaning depends on dwCallState: for a busy call it holds a busy mode, for a disconnected
    // one a disconnect mode. Read the state first.
    DWORD dwCallStateMode;
    DWORD dwCallPrivilege;
    DWORD dwCallFeatures;
    DWORD dwDevSpecificSize;
    DWORD dwDevSpecificOffset;
    DWORD dwCallFeatures2;  // 2.0
    // Made of 16-bit fields, so it sits at offset 40 without padding. The time is UTC, not local
    // time.
    SYSTEMTIME tStateEntryTime;
};
static_assert(sizeof(LINECALLSTATUS) == 56);
static_assert(offsetof(LINECALLSTATUS, dwCallFeatures2) == 36);
using LPLINECALLSTATUS = LINECALLSTATUS*;

// Travels from the application to the provider, which is why it has a total size but no needed or
// used size. The caller lays out the variable parts itself, and dwTotalSize has to cover them
// along with the fixed 176 bytes.
struct LINECALLPARAMS {
    DWORD dwTotalSize;
    DWORD dwBearerMode;
    DWORD dwMinRate;
    DWORD dwMaxRate;
    DWORD dwMediaMode;
    DWORD dwCallParamFlags;
    DWORD dwAddressMode;
    DWORD dwAddressID;
    LINEDIALPARAMS DialParams;
    // From here to dwDevSpecificOffset stand eight (size, offset) pairs, 64 bytes, which lead from
    // offset 48 to the first 2.0 field at 112. A size of zero means that the part is not given.
    DWORD dwOrigAddressSize;
    DWORD dwOrigAddressOffset;
    DWORD dwDisplayableAddressSize;
    DWORD dwDisplayableAddressOffset;
    DWORD dwCalledPartySize;
    DWORD dwCalledPartyOffset;
    DWORD dwCommentSize;
    DWORD dwCommentOffset;
    DWORD dwUserUserInfoSize;
    DWORD dwUserUserInfoOffset;
    DWORD dwHighLevelCompSize;
    DWORD dwHighLevelCompOffset;
    DWORD dwLowLevelCompSize;
    DWORD dwLowLevelCompOffset;
    DWORD dwDevSpecificSize;
    DWORD dwDevSpecificOffset;
    DWORD dwPredictiveAutoTransferStates;  // 2.0
    DWORD dwTargetAddressSize;
    DWORD dwTargetAddressOffset;
    DWORD dwSendingFlowspecSize;
    DWORD dwSendingFlowspecOffset;
    DWORD dwReceivingFlowspecSize;
    DWORD dwReceivingFlowspecOffset;
    DWORD dwDeviceClassSize;
    DWORD dwDeviceClassOffset;
    DWORD dwDeviceConfigSize;
    DWORD dwDeviceConfigOffset;
    DWORD dwCallDataSize;
    DWORD dwCallDataOffset;
    DWORD dwNoAnswerTimeout;
    DWORD dwCallingPartyIDSize;
    DWORD dwCallingPartyIDOffset;
};
static_assert(sizeof(LINECALLPARAMS) == 176);
static_assert(offsetof(LINECALLPARAMS, dwOrigAddressSize) == 48);
static_assert(offsetof(LINECALLPARAMS, dwPredictiveAutoTransferStates) == 112);
using LPLINECALLPARAMS = LINECALLPARAMS*;

// One forwarding instruction; its addresses follow in the list's variable part.
struct LINEFORWARD {
    DWORD dwForwardMode;
    // Used by the forwarding modes that pick out one caller; for the unconditional ones there is
    // no caller address to give.
    DWORD dwCallerAddressSize;
    DWORD dwCallerAddressOffset;
    DWORD dwDestCountryCode;
    DWORD dwDestAddressSize;
    DWORD dwDestAddressOffset;
};
static_assert(sizeof(LINEFORWARD) == 24);

// dwNumEntries entries from ForwardList on; offsets count from the list's start.
struct LINEFORWARDLIST {
    DWORD dwTotalSize;
    DWORD dwNumEntries;
    // Declared with one element but stands for dwNumEntries of them: entry i is at 8 + 24 * i. As
    // sizeof already counts one entry, three entries take 8 + 72 = 80 bytes, not 32 + 72.
    LINEFORWARD ForwardList[1];
};
static_assert(sizeof(LINEFORWARDLIST) == 32);
static_assert(offsetof(LINEFORWARDLIST, ForwardList) == 8);
using LPLINEFORWARDLIST = LINEFORWARDLIST*;

// One component of a custom tone; a caller passes an array of these to mix several frequencies.
// Frequency is in hertz, the cadence times are in milliseconds.
struct LINEGENERATETONE {
    DWORD dwFrequency;
    DWORD dwCadenceOn;
    DWORD dwCadenceOff;
    DWORD dwVolume;
};
static_assert(sizeof(LINEGENERATETONE) == 16);
using LPLINEGENERATETONE = LINEGENERATETONE*;

// One tone to listen for, made of up to three frequencies sounding together. An unused frequency
// is 0, and three zeros ask for silence.
struct LINEMONITORTONE {
    // Comes back with the message that reports the tone, which lets an application tell the
    // entries of its list apart.
    DWORD dwAppSpecific;
    DWORD dwDuration;
    DWORD dwFrequency1;
    DWORD dwFrequency2;
    DWORD dwFrequency3;
};
static_assert(sizeof(LINEMONITORTONE) == 20);
using LPLINEMONITORTONE = LINEMONITORTONE*;

// The phone counterpart of LINEDEVCAPS. The layout before 2.0 is the first 36 DWORDs (144 bytes);
// nine more make up the 180.
struct PHONECAPS {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwProviderInfoSize;
    DWORD dwProviderInfoOffset;
    DWORD dwPhoneInfoSize;
    DWORD dwPhoneInfoOffset;
    DWORD dwPermanentPhoneID;
    DWORD dwPhoneNameSize;
    DWORD dwPhoneNameOffset;
    DWORD dwStringFormat;
    DWORD dwPhoneStates;
    DWORD dwHookSwitchDevs;
    DWORD dwHandsetHookSwitchModes;
    DWORD dwSpeakerHookSwitchModes;
    DWORD dwHeadsetHookSwitchModes;
    DWORD dwVolumeFlags;
    DWORD dwGainFlags;
    DWORD dwDisplayNumRows;
    DWORD dwDisplayNumColumns;
    DWORD dwNumRingModes;
    // Gives the length of the button mode, button function and lamp mode arrays alike, so one
    // index names the same button and lamp in each.
    DWORD dwNumButtonLamps;
    DWORD dwButtonModesSize;
    DWORD dwButtonModesOffset;
    DWORD dwButtonFunctionsSize;
    DWORD dwButtonFunctionsOffset;
    DWORD dwLampModesSize;
    DWORD dwLampModesOffset;
    DWORD dwNumSetData;
    DWORD dwSetDataSize;
    DWORD dwSetDataOffset;
    DWORD dwNumGetData;
    DWORD dwGetDataSize;
    DWORD dwGetDataOffset;
    DWORD dwDevSpecificSize;
    DWORD dwDevSpecificOffset;
    DWORD dwDeviceClassesSize;  // 2.0
    DWORD dwDeviceClassesOffset;
    DWORD dwPhoneFeatures;
    DWORD dwSettableHandsetHookSwitchModes;
    DWORD dwSettableSpeakerHookSwitchModes;
    DWORD dwSettableHeadsetHookSwitchModes;
    DWORD dwMonitoredHandsetHookSwitchModes;
    DWORD dwMonitoredSpeakerHookSwitchModes;
    DWORD dwMonitoredHeadsetHookSwitchModes;
};
static_assert(sizeof(PHONECAPS) == 180);
static_assert(offsetof(PHONECAPS, dwDeviceClassesSize) == 144);
using LPPHONECAPS = PHONECAPS*;

// What a phone is doing now: 25 DWORDs (100 bytes) for older callers, plus dwPhoneFeatures.
struct PHONESTATUS {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwStatusFlags;
    DWORD dwNumOwners;
    DWORD dwNumMonitors;
    DWORD dwRingMode;
    DWORD dwRingVolume;
    DWORD dwHandsetHookSwitchMode;
    DWORD dwHandsetVolume;
    DWORD dwHandsetGain;
    DWORD dwSpeakerHookSwitchMode;
    DWORD dwSpeakerVolume;
    DWORD dwSpeakerGain;
    DWORD dwHeadsetHookSwitchMode;
    DWORD dwHeadsetVolume;
    DWORD dwHeadsetGain;
    DWORD dwDisplaySize;
    DWORD dwDisplayOffset;
    DWORD dwLampModesSize;
    DWORD dwLampModesOffset;
    DWORD dwOwnerNameSize;
    DWORD dwOwnerNameOffset;
    DWORD dwDevSpecificSize;
    DWORD dwDevSpecificOffset;
    DWORD dwPhoneFeatures;  // 2.0
};
static_assert(sizeof(PHONESTATUS) == 104);
using LPPHONESTATUS = PHONESTATUS*;

// Describes one button; the text and device-specific parts follow the fixed 40 bytes. Callers
// older than 1.4 know only the first 36.
struct PHONEBUTTONINFO {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwButtonMode;
    DWORD dwButtonFunction;
    DWORD dwButtonTextSize;
    DWORD dwButtonTextOffset;
    DWORD dwDevSpecificSize;
    DWORD dwDevSpecificOffset;
    DWORD dwButtonState;  // 1.4
};
static_assert(sizeof(PHONEBUTTONINFO) == 40);
using LPPHONEBUTTONINFO = PHONEBUTTONINFO*;

// --- dialing locations and countries --------------------------------------
struct LINETRANSLATECAPS {
    // Heads a buffer with two arrays behind it, the LINELOCATIONENTRY elements and the
    // LINECARDENTRY elements, and then the texts both refer to.
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwNumLocations;
    DWORD dwLocationListSize;
    DWORD dwLocationListOffset;
    // A permanent location id, not a position in the list. To find the current entry, compare it
    // with dwPermanentLocationID.
    DWORD dwCurrentLocationID;
    DWORD dwNumCards;
    DWORD dwCardListSize;
    DWORD dwCardListOffset;
    DWORD dwCurrentPreferredCardID;
};
static_assert(sizeof(LINETRANSLATECAPS) == 44);
using LPLINETRANSLATECAPS = LINETRANSLATECAPS*;

// Offsets count from the start of the LINETRANSLATECAPS that holds the entry.
struct LINELOCATIONENTRY {
    DWORD dwPermanentLocationID;
    DWORD dwLocationNameSize;
    DWORD dwLocationNameOffset;
    // The dialing prefix, which countries may share: 1 serves both the United States and Canada.
    // dwCountryID below is the unique one.
    DWORD dwCountryCode;
    DWORD dwCityCodeSize;
    DWORD dwCityCodeOffset;
    // Matches a dwPermanentCardID in the card list of the same LINETRANSLATECAPS.
    DWORD dwPreferredCardID;
    DWORD dwLocalAccessCodeSize;
    DWORD dwLocalAccessCodeOffset;
    DWORD dwLongDistanceAccessCodeSize;
    DWORD dwLongDistanceAccessCodeOffset;
    DWORD dwTollPrefixListSize;
    DWORD dwTollPrefixListOffset;
    DWORD dwCountryID;
    DWORD dwOptions;  // LINELOCATIONOPTION_PULSEDIAL
    DWORD dwCancelCallWaitingSize;
    DWORD dwCancelCallWaitingOffset;
};
static_assert(sizeof(LINELOCATIONENTRY) == 68);

// An element of the card list; its offsets, too, count from the start of the enclosing
// LINETRANSLATECAPS, so an entry copied out alone loses its texts.
struct LINECARDENTRY {
    DWORD dwPermanentCardID;
    DWORD dwCardNameSize;
    DWORD dwCardNameOffset;
    // How many digits the card number has, not the number itself.
    DWORD dwCardNumberDigits;
    DWORD dwSameAreaRuleSize;
    DWORD dwSameAreaRuleOffset;
    DWORD dwLongDistanceRuleSize;
    DWORD dwLongDistanceRuleOffset;
    DWORD dwInternationalRuleSize;
    DWORD dwInternationalRuleOffset;
    DWORD dwOptions;
};
static_assert(sizeof(LINECARDENTRY) == 44);

// Heads dwNumCountries LINECOUNTRYENTRY elements of 44 bytes. Entry i begins at
// dwCountryListOffset + 44 * i, and the names and dialing rules are reached from there.
struct LINECOUNTRYLIST {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwNumCountries;
    DWORD dwCountryListSize;
    DWORD dwCountryListOffset;
};
static_assert(sizeof(LINECOUNTRYLIST) == 24);
using LPLINECOUNTRYLIST = LINECOUNTRYLIST*;

// Offsets count from the start of the LINECOUNTRYLIST that holds the entry.
struct LINECOUNTRYENTRY {
    DWORD dwCountryID;
    DWORD dwCountryCode;
    // Lets a caller walk the countries one at a time by asking for this id next; 0 marks the last
    // one.
    DWORD dwNextCountryID;
    DWORD dwCountryNameSize;
    DWORD dwCountryNameOffset;
    DWORD dwSameAreaRuleSize;
    DWORD dwSameAreaRuleOffset;
    DWORD dwLongDistanceRuleSize;
    DWORD dwLongDistanceRuleOffset;
    DWORD dwInternationalRuleSize;
    DWORD dwInternationalRuleOffset;
};
static_assert(sizeof(LINECOUNTRYENTRY) == 44);

// --- initialising, provider list, messages --------------------------------
struct LINEINITIALIZEEXPARAMS {
    // Set by the caller before lineInitializeEx. A value below 24 is refused with
    // LINEERR_STRUCTURETOOSMALL.
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwOptions;
    // The assertions below hold only with a 4-byte HANDLE: 16 + 4 + 4 = 24. With an 8-byte one the
    // structure would grow to 32.
    HANDLE
    hEvent;  // USEEVENT: the event set while a message waits (TAPI's; lineShutdown closes it)
    // Has a meaning with the completion port option only.
    DWORD dwCompletionKey;
};
static_assert(sizeof(LINEINITIALIZEEXPARAMS) == 24);
static_assert(offsetof(LINEINITIALIZEEXPARAMS, hEvent) == 16);
using LPLINEINITIALIZEEXPARAMS = LINEINITIALIZEEXPARAMS*;
using PHONEINITIALIZEEXPARAMS = LINEINITIALIZEEXPARAMS;
using LPPHONEINITIALIZEEXPARAMS = PHONEINITIALIZEEXPARAMS*;

// The provider list: the fixed part, then dwNumProviders entries at
// dwProviderListOffset, each naming its file by offset from the list's start.
struct LINEPROVIDERLIST {
    // The smallest usable buffer is these 24 bytes. If not every entry fits, dwNeededSize still
    // tells the room for the whole list, while dwNumProviders counts just the entries present.
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwNumProviders;
    DWORD dwProviderListSize;
    DWORD dwProviderListOffset;
};
static_assert(sizeof(LINEPROVIDERLIST) == 24);
using LPLINEPROVIDERLIST = LINEPROVIDERLIST*;

// A fixed 12-byte element, so the entries can be indexed as an array while the file names of
// varying length stand elsewhere in the buffer.
struct LINEPROVIDERENTRY {
    DWORD dwPermanentProviderID;
    DWORD dwProviderFilenameSize;  // with the terminating zero
    DWORD dwProviderFilenameOffset;
};
static_assert(sizeof(LINEPROVIDERENTRY) == 12);

// A message as lineGetMessage and phoneGetMessage give it (the event option).
struct LINEMESSAGE {
    // A line, call or phone handle, depending on dwMessageID, so look at the message id before
    // using it.
    DWORD hDevice;
    DWORD dwMessageID;
    DWORD_PTR dwCallbackInstance;
    DWORD_PTR dwParam1;
    DWORD_PTR dwParam2;
    DWORD_PTR dwParam3;
};
// Two DWORDs come first, so the offset is 8 whether DWORD_PTR has 4 or 8 bytes. The total does
// depend on it (24 or 40), which is why no size is pinned here.
static_assert(offsetof(LINEMESSAGE, dwCallbackInstance) == 8);
using LPLINEMESSAGE = LINEMESSAGE*;
using PHONEMESSAGE = LINEMESSAGE;
using LPPHONEMESSAGE = PHONEMESSAGE*;
