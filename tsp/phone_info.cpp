// What the phone tells TAPI: its capabilities and status, its buttons and
// lamp, its ring, gain, volume and hook switch.
#include <cstring>

#include "common/device_command_codes.h"
#include "common/device_event_codes.h"
#include "common/system_commands.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/config_values.h"
#include "tsp/device_commands.h"
#include "tsp/event_wait.h"
#include "tsp/line_data.h"
#include "tsp/phone_buttons.h"
#include "tsp/phone_capabilities.h"
#include "tsp/phone_data.h"
#include "tsp/phone_device.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"
#include "tsp/status_cache.h"
#include "tsp/tspi_version.h"
#include "tsp/var_parts.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

namespace dc = device_command;
namespace cc = client_command;

// Limits how long PhoneGetDevCaps waits for the part and serial record. The outcome of the wait is
// not looked at, so a silent device delays the answer but does not fail it.
constexpr DWORD kPartSerialWaitSeconds = 1;
// Stands in where no level can be given. It equals the top of the TAPI scale, since
// PhoneValueOfLevel(32) is also 0xFFFF, so a caller cannot tell the two apart by the number.
constexpr DWORD kUnknownVolume = 0xFFFF;

// Reported for any model; PhoneGetDevCaps adds the handset, headset, gain and volume states
// according to the capability word.
constexpr DWORD kBasePhoneStates = PHONESTATE_OTHER | PHONESTATE_REINIT;
constexpr DWORD kBaseFeatures = 0x2020849;
constexpr DWORD kRingerFeatures = PHONEFEATURE_GETRING | PHONEFEATURE_SETRING;
// Added when phone_features is told there is a headset: one the model supports for the
// capabilities, one actually plugged in for the status.
constexpr DWORD kHeadsetFeatures = 0x8482120;
// Without the volume setting no gain or volume feature is offered.
constexpr DWORD kNoVolumeFeatures = 0xF5F5D7D7u;
// The two hook states this phone distinguishes. There is no microphone-only or speaker-only mode,
// and PhoneGetStatus reports one of these two for a handset or headset that is present.
constexpr DWORD kMicAndSpeaker = PHONEHOOKSWITCHMODE_ONHOOK | PHONEHOOKSWITCHMODE_MICSPEAKER;
// Set in the hook status word while the handset is on hook, so a clear bit means lifted.
constexpr DWORD kHookOnBit = 0x4;

// True when at least one of the given bits is set, not necessarily all of them.
bool has(DWORD word, DWORD bits) {
    return (word & bits) != 0;
}

// Builds the TAPI 2.0 feature word from the capability word c and the extended word x. The volume
// mask comes last so that it also strips gain and volume bits brought in by the base and headset
// sets.
DWORD phone_features(DWORD c, DWORD x, bool headset) {
    DWORD features = kBaseFeatures;
    if (has(c, kCapsRinger)) features |= kRingerFeatures;
    if (has(x, kExtSwitchHandsetHook)) features |= PHONEFEATURE_SETHOOKSWITCHHANDSET;
    if (headset) features |= kHeadsetFeatures;
    if (!PhoneControlsVolume()) features &= kNoVolumeFeatures;
    return features;
}

// The gain (query 104) or volume (120) at TAPI's scale; 0xFFFF without the
// volume setting.
DWORD level_value(DWORD query) {
    if (!PhoneControlsVolume()) return kUnknownVolume;
    return PhoneValueOfLevel(QueryStatus(query, 0));
}

// Converts a count of DWORDs to the byte size VarParts expects: 14 buttons give 56 bytes. The size
// and offset fields are the ones in the fixed part that describe this array.
void append_words(VarParts& parts, const DWORD* words, DWORD count, DWORD* size_field,
                  DWORD* offset_field) {
    parts.append(words, count * sizeof(DWORD), size_field, offset_field);
}

// Shared body of PhoneGetGain and PhoneGetVolume, which differ in the log name and the status
// query. A null result pointer is accepted and the call still succeeds.
LONG get_level(const WCHAR* entry, HDRVPHONE hdPhone, DWORD query, LPDWORD result) {
    LogLineF(u" Entering %s", entry);
    ProviderGuard guard;
    if (!IsPhoneHandle(hdPhone))
        return RefusePhone(entry, u"INVALPHONEHANDLE", PHONEERR_INVALPHONEHANDLE);
    // Tested before the device, so without the volume setting the call succeeds with 0xFFFF even
    // while the device is closed.
    if (!PhoneControlsVolume()) {
        if (result) *result = kUnknownVolume;
        return 0;
    }
    if (!TheLineData().device_open)
        return RefusePhone(entry, u"OPERATIONFAILED", PHONEERR_OPERATIONFAILED);
    // The device counts in 32 steps and TAPI in 0 to 0xFFFF: a level of 16 becomes 32768.
    const DWORD value = PhoneValueOfLevel(QueryStatus(query, 0));
    if (result) *result = value;
    return 0;
}

}  // namespace

// Reads the setting anew on each call and keeps no copy here, so code that needs one consistent
// answer over several steps should hold it in a local.
bool PhoneControlsVolume() {
    return ReadHiddenSetting(hidden_value::kPhoneControlsVolume) != 0;
}

// The capability is tested first, so a model without headset support is not queried.
// PhoneGetStatus makes the same test itself because it also needs the raw headset word.
bool PhoneHeadsetPlugged(DWORD capabilities) {
    return has(capabilities, kCapsHeadsets) &&
           HeadsetWordPlugged(QueryStatus(dc::kQueryHeadsetStatus, 0));
}

// Gives at least 1: both a model without the message-waiting bit and a device that reports a count
// of 0 still have the plain ring.
DWORD PhoneRingModes(DWORD extended) {
    if (!has(extended, kExtMessageWaiting)) return 1;
    // The count already holds the plain ring.
    const DWORD rings = QueryStatus(cc::kDistinctiveRingCount, 0);
    return rings ? rings : 1;
}

// Checks version, extension version and device ID, asks the device for its part and serial record,
// and only then looks at the caller's buffer. Variable-size data goes in through VarParts, flags
// are derived from the capability words, and the size fields are written at the end. No phone
// handle is needed, so it can be called before PhoneOpen.
LONG PhoneGetDevCaps(DWORD device_id, DWORD tspi_version, DWORD ext_version, PHONECAPS* caps) {
    LogLine(u" Entering TSPI_phoneGetDevCaps");
    ProviderGuard guard;
    const PhoneData& phone = ThePhoneData();
    ATSPLineData& line = TheLineData();
    if (tspi_version != NegotiatedTspiVersion())
        return RefusePhone(u"TSPI_phoneGetDevCaps", u"INCOMPATIBLEAPIVERSION",
                           PHONEERR_INCOMPATIBLEAPIVERSION);
    // Zero is the one extension version PhoneNegotiateExtVersion hands out.
    if (ext_version != 0)
        return RefusePhone(u"TSPI_phoneGetDevCaps", u"INCOMPATIBLEEXTVERSION",
                           PHONEERR_INCOMPATIBLEEXTVERSION);
    if (device_id != phone.phone_device_id)
        return RefusePhone(u"TSPI_phoneGetDevCaps", u"BADDEVICEID", PHONEERR_BADDEVICEID);

    // Taken once, before the wait below gives up the lock. The button arrays, counts and flags all
    // derive from this copy, so they agree with each other even if the state changes meanwhile.
    const PhoneButtonModel model = CurrentButtonModel();
    const DWORD c = model.capabilities;
    const DWORD x = model.extended;
    // The part and serial number come as an event of their own; the wait
    // lets go of the provider lock.
    QueryStatus(dc::kQueryPartSerial, 1);
    // On a timeout the code goes on with whatever record the line data holds at that moment.
    WaitForEvent(device_event::kPartSerialReply, kPartSerialWaitSeconds);

    if (!caps || caps->dwTotalSize < kPhoneCapsFixed) {
        LogLine(u"!TSPI_phoneGetDevCaps - STRUCTURETOOSMALL");
        // Names the fixed part alone; the variable parts have not been measured yet. A caller that
        // retries with exactly this size may find a larger dwNeededSize in the answer.
        if (caps) caps->dwNeededSize = kPhoneCapsFixed;
        return PHONEERR_STRUCTURETOOSMALL;
    }
    const DWORD buttons = PhoneButtonCount(model);
    const bool set_data = has(x, kExtMessageWaiting);
    const bool a_phone = has(c, kCapsHasPhone);
    const bool headset = has(c, kCapsHeadsets);
    const bool volume = PhoneControlsVolume();

    // Skips the three leading size fields: dwTotalSize is the caller's input and is read again
    // just below, and the other two are set at the end. Everything else starts at zero, so a field
    // not filled later reads as not offered.
    std::memset(reinterpret_cast<BYTE*>(caps) + 3 * sizeof(DWORD), 0,
                kPhoneCapsFixed - 3 * sizeof(DWORD));
    VarParts parts(caps, caps->dwTotalSize, kPhoneCapsFixed);
    parts.append_text(phone.name, &caps->dwPhoneNameSize, &caps->dwPhoneNameOffset);
    WCHAR info[128] = {};
    GetProviderInfo(info, 128);
    parts.append_text(info, &caps->dwProviderInfoSize, &caps->dwProviderInfoOffset);
    AppendDeviceClasses(parts, &caps->dwDeviceClassesSize, &caps->dwDeviceClassesOffset);
    // Cuts the reported length to the size of the record's buffer, so the copy cannot run past it.
    const DWORD record = line.part_serial_length < kPartSerialBytes
                             ? line.part_serial_length
                             : static_cast<DWORD>(kPartSerialBytes);
    parts.append(line.part_serial, record, &caps->dwDevSpecificSize, &caps->dwDevSpecificOffset);
    // The loop relies on PhoneButtonCount staying within kMaxPhoneButtons; a model with more
    // buttons needs that constant raised first.
    DWORD modes[kMaxPhoneButtons] = {}, functions[kMaxPhoneButtons] = {},
          lamps[kMaxPhoneButtons] = {};
    for (DWORD id = 0; id < buttons; ++id) {
        const PhoneButton b = PhoneButtonAt(model, id);
        modes[id] = b.mode;
        functions[id] = b.function;
        lamps[id] = PhoneLampModes(model, id);
    }
    append_words(parts, modes, buttons, &caps->dwButtonModesSize, &caps->dwButtonModesOffset);
    append_words(parts, functions, buttons, &caps->dwButtonFunctionsSize,
                 &caps->dwButtonFunctionsOffset);
    append_words(parts, lamps, buttons, &caps->dwLampModesSize, &caps->dwLampModesOffset);
    // TAPI expects an array with one size per data area. There is a single area, so the array is
    // one DWORD, matching the dwNumSetData of 1 further down.
    if (set_data) {
        const DWORD size = kPhoneSetDataBytes;
        parts.append(&size, sizeof size, &caps->dwSetDataSize, &caps->dwSetDataOffset);
    }

    // Puts the provider ID in the high word and leaves the low word zero: provider 3 gives
    // 0x30000.
    caps->dwPermanentPhoneID = phone.permanent_provider_id * 65536;
    caps->dwStringFormat = STRINGFORMAT_UNICODE;
    DWORD states = kBasePhoneStates;
    if (a_phone) states |= PHONESTATE_HANDSETHOOKSWITCH;
    if (has(c, kCapsAudioIn)) states |= PHONESTATE_HANDSETGAIN | PHONESTATE_HEADSETGAIN;
    if (has(c, kCapsAudioOut)) states |= PHONESTATE_HANDSETVOLUME | PHONESTATE_HEADSETVOLUME;
    if (headset) states |= PHONESTATE_HEADSETHOOKSWITCH;
    // Undoes the gain and volume states added just above, since changes cannot be reported for
    // levels the provider does not control.
    if (!volume)
        states &= ~(PHONESTATE_HANDSETGAIN | PHONESTATE_HEADSETGAIN | PHONESTATE_HANDSETVOLUME |
                    PHONESTATE_HEADSETVOLUME);
    caps->dwPhoneStates = states;
    caps->dwHookSwitchDevs =
        (a_phone ? PHONEHOOKSWITCHDEV_HANDSET : 0) | (headset ? PHONEHOOKSWITCHDEV_HEADSET : 0);
    caps->dwHandsetHookSwitchModes = a_phone ? kMicAndSpeaker : 0;
    caps->dwHeadsetHookSwitchModes = headset ? kMicAndSpeaker : 0;
    // Without the volume setting both flag words keep the zero from the memset. The handset needs
    // the matching audio capability, while the headset bit follows headset support alone.
    if (volume) {
        const DWORD headset_flag = headset ? PHONEHOOKSWITCHDEV_HEADSET : 0;
        caps->dwVolumeFlags =
            (a_phone && has(c, kCapsAudioOut) ? PHONEHOOKSWITCHDEV_HANDSET : 0) | headset_flag;
        caps->dwGainFlags =
            (a_phone && has(c, kCapsAudioIn) ? PHONEHOOKSWITCHDEV_HANDSET : 0) | headset_flag;
    }
    caps->dwNumRingModes = has(c, kCapsRinger) ? PhoneRingModes(x) : 0;
    // Counts a lamp for every button, matching the lamp mode array. PhoneGetLamp answers DUMMY for
    // all but the last.
    caps->dwNumButtonLamps = buttons;
    caps->dwNumSetData = set_data ? 1 : 0;
    // These fields are filled for a client at the highest version; tspi_version was already found
    // equal to the negotiated one.
    if (tspi_version >= kTspiVersionHigh) {
        caps->dwPhoneFeatures = phone_features(c, x, headset);
        caps->dwSettableHandsetHookSwitchModes = has(x, kExtSwitchHandsetHook) ? kMicAndSpeaker : 0;
        caps->dwSettableHeadsetHookSwitchModes = headset ? kMicAndSpeaker : 0;
        caps->dwMonitoredHandsetHookSwitchModes = kMicAndSpeaker;
        caps->dwMonitoredHeadsetHookSwitchModes = headset ? kMicAndSpeaker : 0;
    }
    // Read after the last append, because both totals grow with the parts.
    caps->dwNeededSize = parts.needed();
    caps->dwUsedSize = parts.used();
    return 0;
}

// Takes a fresh picture of hook and headset from the status queries and combines it with the
// stored ring mode and audio routing. Unlike the capabilities, it needs a valid handle and an open
// device.
LONG PhoneGetStatus(HDRVPHONE hdPhone, PHONESTATUS* status) {
    LogLine(u" Entering TSPI_phoneGetStatus");
    ProviderGuard guard;
    if (!IsPhoneHandle(hdPhone))
        return RefusePhone(u"TSPI_phoneGetStatus", u"INVALPHONEHANDLE", PHONEERR_INVALPHONEHANDLE);
    const ATSPLineData& line = TheLineData();
    if (!line.device_open)
        return RefusePhone(u"TSPI_phoneGetStatus", u"OPERATIONFAILED", PHONEERR_OPERATIONFAILED);
    if (!status || status->dwTotalSize < kPhoneStatusFixed) {
        LogLine(u"!TSPI_phoneGetStatus - STRUCTURETOOSMALL");
        // The exact size this time: the one variable part is the device-specific DWORD.
        if (status) status->dwNeededSize = kPhoneStatusFixed + sizeof(DWORD);
        return PHONEERR_STRUCTURETOOSMALL;
    }
    const DWORD c = GetCapabilities();
    const DWORD x = GetExtCapabilities();
    const DWORD hook = QueryStatus(dc::kQueryHookStatus, 0);
    // Queried even for a model without headset support, as the raw word goes into the
    // device-specific data.
    const DWORD headset_word = QueryStatus(dc::kQueryHeadsetStatus, 0);
    const bool plugged = has(c, kCapsHeadsets) && HeadsetWordPlugged(headset_word);

    std::memset(reinterpret_cast<BYTE*>(status) + 3 * sizeof(DWORD), 0,
                kPhoneStatusFixed - 3 * sizeof(DWORD));
    VarParts parts(status, status->dwTotalSize, kPhoneStatusFixed);
    // Packs both raw words into one, with the hook word below the headset word: headset 1 and hook
    // 4 give 0x104.
    const DWORD device_specific = headset_word * 256 + hook;
    parts.append(&device_specific, sizeof device_specific, &status->dwDevSpecificSize,
                 &status->dwDevSpecificOffset);
    status->dwStatusFlags = PHONESTATUSFLAGS_CONNECTED;
    if (has(c, kCapsRinger)) {
        status->dwRingMode = ThePhoneData().ring_mode;
        // The ringer has no level of its own to report, so it is 0xFFFF while a ring mode is set
        // and 0 when silent.
        status->dwRingVolume = status->dwRingMode ? kUnknownVolume : 0;
    }
    // Starting values for devices that turn out to be absent. The speaker keeps UNKNOWN, as
    // nothing below changes it.
    status->dwHandsetHookSwitchMode = PHONEHOOKSWITCHMODE_UNKNOWN;
    status->dwSpeakerHookSwitchMode = PHONEHOOKSWITCHMODE_UNKNOWN;
    status->dwHeadsetHookSwitchMode = PHONEHOOKSWITCHMODE_UNKNOWN;
    if (has(c, kCapsHasPhone)) {
        status->dwHandsetHookSwitchMode =
            has(hook, kHookOnBit) ? PHONEHOOKSWITCHMODE_ONHOOK : PHONEHOOKSWITCHMODE_MICSPEAKER;
        status->dwHandsetVolume = level_value(cc::kQueryWaveOutVolume);
        status->dwHandsetGain = level_value(cc::kQueryWaveInGain);
    }
    // A plugged headset counts as off hook when the audio is routed to it. Its volume and gain
    // come from the same two queries as the handset's.
    if (plugged) {
        status->dwHeadsetHookSwitchMode =
            line.audio_on_headset ? PHONEHOOKSWITCHMODE_MICSPEAKER : PHONEHOOKSWITCHMODE_ONHOOK;
        status->dwHeadsetVolume = level_value(cc::kQueryWaveOutVolume);
        status->dwHeadsetGain = level_value(cc::kQueryWaveInGain);
    }
    if (NegotiatedTspiVersion() >= kTspiVersionHigh) {
        LogLine(u" TSPI_phoneGetStatus: TAPI 2.0 fields...");
        // Passes the plugged state, so headset features come and go with the plug, whereas
        // PhoneGetDevCaps passes what the model supports.
        status->dwPhoneFeatures = phone_features(c, x, plugged);
    }
    status->dwNeededSize = parts.needed();
    status->dwUsedSize = parts.used();
    return 0;
}

LONG PhoneGetButtonInfo(HDRVPHONE hdPhone, DWORD id, PHONEBUTTONINFO* info) {
    LogLine(u" Entering TSPI_phoneGetButtonInfo");
    ProviderGuard guard;
    if (!IsPhoneHandle(hdPhone))
        return RefusePhone(u"TSPI_phoneGetButtonInfo", u"INVALPHONEHANDLE",
                           PHONEERR_INVALPHONEHANDLE);
    const PhoneButtonModel model = CurrentButtonModel();
    if (!HasButtons(model))
        return RefusePhone(u"TSPI_phoneGetButtonInfo", u"OPERATIONUNAVAIL",
                           PHONEERR_OPERATIONUNAVAIL);
    // The message-waiting lamp takes the last ID but is no real button, so it is left out here.
    // With 14 entries the count is 13: ID 12 is the last accepted and 13 is refused, though
    // PhoneGetLamp takes it.
    const DWORD count = PhoneButtonCount(model) - (HasMessageWaitingLamp(model) ? 1 : 0);
    if (id >= count)
        return RefusePhone(u"TSPI_phoneGetButtonInfo", u"INVALBUTTONLAMPID",
                           PHONEERR_INVALBUTTONLAMPID);
    if (!info || info->dwTotalSize < kPhoneButtonInfoFixed) {
        LogLine(u"!TSPI_phoneGetButtonInfo - STRUCTURETOOSMALL");
        if (info) info->dwNeededSize = kPhoneButtonInfoFixed;
        return PHONEERR_STRUCTURETOOSMALL;
    }
    const PhoneButton b = PhoneButtonAt(model, id);
    info->dwButtonMode = b.mode;
    // A separate field from the function listed by PhoneGetDevCaps, so the two calls can describe
    // one button differently.
    info->dwButtonFunction = b.info_function;
    // The structure is not cleared as a whole here, so these are zeroed by hand before the text is
    // appended.
    info->dwButtonTextSize = 0;
    info->dwButtonTextOffset = 0;
    VarParts parts(info, info->dwTotalSize, kPhoneButtonInfoFixed);
    parts.append_text(b.text, &info->dwButtonTextSize, &info->dwButtonTextOffset);
    info->dwNeededSize = parts.needed();
    info->dwUsedSize = parts.used();
    return 0;
}

LONG PhoneGetLamp(HDRVPHONE hdPhone, DWORD id, LPDWORD lamp_mode) {
    LogLine(u" Entering TSPI_phoneGetLamp");
    ProviderGuard guard;
    DWORD count = 0;
    if (const LONG rc = CheckPhoneLamp(u"TSPI_phoneGetLamp", hdPhone, id, &count)) return rc;
    // The message-waiting lamp has the last ID; its state is given as UNKNOWN. With 14 entries
    // that is ID 13, and IDs 0 to 12 are dummies.
    if (lamp_mode) *lamp_mode = id + 1 == count ? PHONELAMPMODE_UNKNOWN : PHONELAMPMODE_DUMMY;
    return 0;
}

// Shared checks for the lamp calls. It takes no lock itself; PhoneGetLamp calls it with the
// provider lock held. The count pointer must be valid, and it is written once the model is known
// to have the lamp, even if the ID is then refused.
LONG CheckPhoneLamp(const WCHAR* entry, HDRVPHONE hdPhone, DWORD id, DWORD* count) {
    if (!IsPhoneHandle(hdPhone))
        return RefusePhone(entry, u"INVALPHONEHANDLE", PHONEERR_INVALPHONEHANDLE);
    const PhoneButtonModel model = CurrentButtonModel();
    if (!HasMessageWaitingLamp(model))
        return RefusePhone(entry, u"OPERATIONUNAVAIL", PHONEERR_OPERATIONUNAVAIL);
    *count = PhoneButtonCount(model);
    if (id >= *count) return RefusePhone(entry, u"INVALBUTTONLAMPID", PHONEERR_INVALBUTTONLAMPID);
    return 0;
}

// Answers from the ring mode kept in the phone data without asking the device. Both outputs are
// zeroed first, so a refused call leaves no stale values behind.
LONG PhoneGetRing(HDRVPHONE hdPhone, LPDWORD ring_mode, LPDWORD volume) {
    LogLine(u" Entering TSPI_phoneGetRing");
    ProviderGuard guard;
    if (ring_mode) *ring_mode = 0;
    if (volume) *volume = 0;
    if (!IsPhoneHandle(hdPhone))
        return RefusePhone(u"TSPI_phoneGetRing", u"INVALPHONEHANDLE", PHONEERR_INVALPHONEHANDLE);
    if (!has(GetCapabilities(), kCapsRinger))
        return RefusePhone(u"TSPI_phoneGetRing", u"OPERATIONUNAVAIL", PHONEERR_OPERATIONUNAVAIL);
    const DWORD mode = ThePhoneData().ring_mode;
    if (ring_mode) *ring_mode = mode;
    if (volume && mode) *volume = kUnknownVolume;
    return 0;
}

// The unnamed parameter, the hook switch device, is ignored: handset and headset share one gain.
LONG PhoneGetGain(HDRVPHONE hdPhone, DWORD, LPDWORD gain) {
    return get_level(u"TSPI_phoneGetGain", hdPhone, cc::kQueryWaveInGain, gain);
}

LONG PhoneGetVolume(HDRVPHONE hdPhone, DWORD, LPDWORD volume) {
    return get_level(u"TSPI_phoneGetVolume", hdPhone, cc::kQueryWaveOutVolume, volume);
}

// Returns the set of devices that are off hook. The headset joins it when it is both plugged in
// and carrying the audio, the same rule PhoneGetStatus uses.
LONG PhoneGetHookSwitch(HDRVPHONE hdPhone, LPDWORD devices) {
    LogLine(u" Entering TSPI_phoneGetHookSwitch");
    ProviderGuard guard;
    if (!IsPhoneHandle(hdPhone))
        return RefusePhone(u"TSPI_phoneGetHookSwitch", u"INVALPHONEHANDLE",
                           PHONEERR_INVALPHONEHANDLE);
    const ATSPLineData& line = TheLineData();
    if (!line.device_open)
        return RefusePhone(u"TSPI_phoneGetHookSwitch", u"OPERATIONFAILED",
                           PHONEERR_OPERATIONFAILED);
    DWORD result = HandsetOffHook() ? PHONEHOOKSWITCHDEV_HANDSET : 0;
    if (PhoneHeadsetPlugged(GetCapabilities()) && line.audio_on_headset)
        result |= PHONEHOOKSWITCHDEV_HEADSET;
    if (devices) *devices = result;
    return 0;
}

// Common answer for entry points the phone does not support. The handle is checked first, so a bad
// one gets its own error instead of OPERATIONUNAVAIL.
LONG PhoneNotOffered(const WCHAR* entry, HDRVPHONE hdPhone) {
    LogLineF(u" Entering %s", entry);
    ProviderGuard guard;
    if (!IsPhoneHandle(hdPhone))
        return RefusePhone(entry, u"INVALPHONEHANDLE", PHONEERR_INVALPHONEHANDLE);
    return RefusePhone(entry, u"OPERATIONUNAVAIL", PHONEERR_OPERATIONUNAVAIL);
}

}  // namespace mv::tsp
