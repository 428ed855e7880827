// What the phone is told: its lamp, the caller-ID data for the set, its
// ring, gain and volume, and its hook switches.
#include "common/device_command_codes.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/device_commands.h"
#include "tsp/event_rows.h"
#include "tsp/line_data.h"
#include "tsp/phone_buttons.h"
#include "tsp/phone_capabilities.h"
#include "tsp/phone_data.h"
#include "tsp/phone_device.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"
#include "tsp/status_cache.h"

namespace mv::tsp {
namespace {

namespace dc = device_command;

// One of the bits is enough: kCapsHeadsets (0x50) is met by 0x10 or by 0x40 alone.
bool has(DWORD word, DWORD bits) {
    return (word & bits) != 0;
}

// The answer of a request that carries its request ID as the default
// result: 0 (or that default) when the hidden application carried it out.
LONG request_answer(const WCHAR* entry, DRV_REQUESTID request, LONG reply) {
    // Any other reply, a positive one included, goes through RefusePhoneReply, which gives the
    // entry's answer.
    if (reply == 0 || reply == static_cast<LONG>(request)) return 0;
    return RefusePhoneReply(entry, reply);
}

// What differs between gain and volume: the entry's name for the log, the device command, and the
// states reported for handset and headset.
struct LevelEntry {
    const WCHAR* entry;
    DWORD command;
    DWORD handset_state;
    DWORD headset_state;
};

// The common path of PhoneSetGain and PhoneSetVolume. The first check that fails gives the answer,
// and nothing is sent, completed or reported until all of them have passed. A single command sets
// the level, after which the change is reported for the handset and the headset alike.
LONG set_level(const LevelEntry& e, DRV_REQUESTID request, HDRVPHONE hdPhone, DWORD value) {
    LogLineF(u" Entering %s", e.entry);
    // Lives until the function returns, so the checks, the command and the reports all run under
    // the one guard.
    ProviderGuard guard;
    if (!IsPhoneHandle(hdPhone))
        return RefusePhone(e.entry, u"INVALPHONEHANDLE", PHONEERR_INVALPHONEHANDLE);
    if (!PhoneControlsVolume())
        return RefusePhone(e.entry, u"OPERATIONUNAVAIL-1", PHONEERR_OPERATIONUNAVAIL);
    if (!TheLineData().device_open)
        return RefusePhone(e.entry, u"OPERATIONFAILED", PHONEERR_OPERATIONFAILED);
    // The device gets the level that PhoneLevelOfValue makes of the value, while the reports below
    // carry the caller's own value.
    if (SendDeviceCommand(e.command, PhoneLevelOfValue(value), 0) < 0)
        return RefusePhone(e.entry, u"OPERATIONUNAVAIL", PHONEERR_OPERATIONUNAVAIL);
    // The request is completed before the state reports go out. Returning the request ID is how a
    // TSPI entry says that a request was accepted as asynchronous.
    CompletePhoneRequest(request, 0);
    ReportPhoneState(e.handset_state, value);
    ReportPhoneState(e.headset_state, value);
    return static_cast<LONG>(request);
}

// A hook switch set to a mode: the command for on hook or mic and speaker
// (none for any other mode), then the state reported. False when the
// command failed.
bool switch_hook(DWORD mode, DWORD on_hook_command, DWORD off_hook_command, DWORD state) {
    if (mode == PHONEHOOKSWITCHMODE_ONHOOK || mode == PHONEHOOKSWITCHMODE_MICSPEAKER) {
        const DWORD command =
            mode == PHONEHOOKSWITCHMODE_ONHOOK ? on_hook_command : off_hook_command;
        if (SendDeviceCommand(command, 0, 0) < 0) return false;
        // The handset's hook state is updated only after its command has succeeded. The headset's
        // commands, kAudioToHandset and kAudioToHeadset, match neither line and leave it alone.
        if (command == dc::kHandsetOnHook) SetHandsetOffHook(false);
        if (command == dc::kHandsetOffHook) SetHandsetOffHook(true);
    }
    ReportPhoneState(state, mode);
    return true;
}

}  // namespace

// Turns the message-waiting indication on for steady and off for off. CheckPhoneLamp checks the
// handle and the ID and supplies the count that the next test needs, so it has to come first.
LONG PhoneSetLamp(DRV_REQUESTID request, HDRVPHONE hdPhone, DWORD id, DWORD lamp_mode) {
    LogLine(u" Entering TSPI_phoneSetLamp");
    ProviderGuard guard;
    DWORD count = 0;
    if (const LONG rc = CheckPhoneLamp(u"TSPI_phoneSetLamp", hdPhone, id, &count)) return rc;
    // Only the last lamp can be switched: with a count of 14 that is ID 13.
    if (id + 1 != count)
        return RefusePhone(u"TSPI_phoneSetLamp", u"OPERATIONUNAVAIL", PHONEERR_OPERATIONUNAVAIL);
    if (lamp_mode != PHONELAMPMODE_OFF && lamp_mode != PHONELAMPMODE_STEADY)
        return RefusePhone(u"TSPI_phoneSetLamp", u"INVALLAMPMODE", PHONEERR_INVALLAMPMODE);
    // The request ID goes along as the default result, which is why request_answer takes a reply
    // equal to it as success.
    const LONG reply =
        SendMessageWaiting(lamp_mode == PHONELAMPMODE_STEADY, static_cast<LONG>(request));
    return request_answer(u"TSPI_phoneSetLamp", request, reply);
}

// Hands the caller's bytes on as caller-ID data for the set. This needs the message-waiting
// capability, and 0 is the only data ID.
LONG PhoneSetData(DRV_REQUESTID request, HDRVPHONE hdPhone, DWORD data_id, const void* data,
                  DWORD size) {
    LogLine(u" Entering TSPI_phoneSetData");
    ProviderGuard guard;
    if (!IsPhoneHandle(hdPhone))
        return RefusePhone(u"TSPI_phoneSetData", u"INVALPHONEHANDLE", PHONEERR_INVALPHONEHANDLE);
    if (!has(GetExtCapabilities(), kExtMessageWaiting))
        return RefusePhone(u"TSPI_phoneSetData", u"OPERATIONUNAVAIL", PHONEERR_OPERATIONUNAVAIL);
    if (data_id != 0)
        return RefusePhone(u"TSPI_phoneSetData", u"INVALDATAID", PHONEERR_INVALDATAID);
    // A null pointer is accepted as long as the size is 0; a size of exactly kPhoneSetDataBytes
    // still passes.
    if (size > kPhoneSetDataBytes || (size && !data))
        return RefusePhone(u"TSPI_phoneSetData", u"INVALPARAM", PHONEERR_INVALPARAM);
    const LONG reply = SendCallerIdData(data, size, static_cast<LONG>(request));
    return request_answer(u"TSPI_phoneSetData", request, reply);
}

// Starts or stops the ringing of the set. The last parameter, the ring volume in TSPI, is ignored.
LONG PhoneSetRing(DRV_REQUESTID request, HDRVPHONE hdPhone, DWORD ring_mode, DWORD) {
    LogLineF(u" Entering TSPI_phoneSetRing(%ld)", ring_mode);
    ProviderGuard guard;
    if (!IsPhoneHandle(hdPhone))
        return RefusePhone(u"TSPI_phoneSetRing", u"INVALPHONEHANDLE", PHONEERR_INVALPHONEHANDLE);
    if (!has(GetCapabilities(), kCapsRinger))
        return RefusePhone(u"TSPI_phoneSetRing", u"OPERATIONUNAVAIL", PHONEERR_OPERATIONUNAVAIL);
    if (ring_mode > PhoneRingModes(GetExtCapabilities()))
        return RefusePhone(u"TSPI_phoneSetRing", u"INVALRINGMODE", PHONEERR_INVALRINGMODE);
    // Mode 0 means silence and sends the stop command. Ring modes count from 1 but the command's
    // argument from 0, so mode 1 sends 0 and mode 3 sends 2.
    const LONG reply = ring_mode == 0 ? SendDeviceCommand(dc::kStopRingingSet, 0, 0)
                                      : SendDeviceCommand(dc::kStartRingingSet, ring_mode - 1, 0);
    if (reply < 0) return RefusePhoneReply(u"TSPI_phoneSetRing", reply);
    return CompletePhoneAtOnce(request);
}

// The hook switch device is ignored, since set_level reports the new gain for handset and headset
// together.
LONG PhoneSetGain(DRV_REQUESTID request, HDRVPHONE hdPhone, DWORD, DWORD gain) {
    return set_level({u"TSPI_phoneSetGain", dc::kWaveInGainLevel, PHONESTATE_HANDSETGAIN,
                      PHONESTATE_HEADSETGAIN},
                     request, hdPhone, gain);
}

// As with the gain, the hook switch device plays no part in where the volume is set.
LONG PhoneSetVolume(DRV_REQUESTID request, HDRVPHONE hdPhone, DWORD, DWORD volume) {
    return set_level({u"TSPI_phoneSetVolume", dc::kWaveOutVolumeLevel, PHONESTATE_HANDSETVOLUME,
                      PHONESTATE_HEADSETVOLUME},
                     request, hdPhone, volume);
}

// Switches the handset, the headset or both in one request, the handset first. For the handset the
// mode means on or off hook; for the headset it moves the audio to the handset or to the headset.
// Each device asked for needs one capability bit to exist and another to be switchable. The
// request is completed once, after the last device.
LONG PhoneSetHookSwitch(DRV_REQUESTID request, HDRVPHONE hdPhone, DWORD devices, DWORD mode) {
    LogLineF(u" Entering TSPI_phoneSetHookSwitch: devices=%.08lx mode=%.08lx", devices, mode);
    ProviderGuard guard;
    const WCHAR* entry = u"TSPI_phoneSetHookSwitch";
    if (!IsPhoneHandle(hdPhone))
        return RefusePhone(entry, u"INVALPHONEHANDLE", PHONEERR_INVALPHONEHANDLE);
    // The speaker bit refuses the whole request, even when handset or headset bits stand beside
    // it.
    if (devices & PHONEHOOKSWITCHDEV_SPEAKER)
        return RefusePhone(entry, u"INVALHOOKSWITCHDEV", PHONEERR_INVALHOOKSWITCHDEV);
    // Microphone or speaker alone is refused up front, because switch_hook has commands only for
    // on hook and for both together.
    if (mode == PHONEHOOKSWITCHMODE_MIC || mode == PHONEHOOKSWITCHMODE_SPEAKER)
        return RefusePhone(entry, u"INVALHOOKSWITCHMODE-1", PHONEERR_INVALHOOKSWITCHMODE);
    const DWORD c = GetCapabilities();
    const DWORD x = GetExtCapabilities();
    bool switched = false;
    if (devices & PHONEHOOKSWITCHDEV_HANDSET) {
        if (!has(c, kCapsHasPhone))
            return RefusePhone(entry, u"INVALHOOKSWITCHDEV", PHONEERR_INVALHOOKSWITCHDEV);
        if (!has(x, kExtSwitchHandsetHook))
            return RefusePhone(entry, u"OPERATIONUNAVAIL-Can't switch", PHONEERR_OPERATIONUNAVAIL);
        if (!switch_hook(mode, dc::kHandsetOnHook, dc::kHandsetOffHook,
                         PHONESTATE_HANDSETHOOKSWITCH))
            return RefusePhone(entry, u"OPERATIONFAILED", PHONEERR_OPERATIONFAILED);
        switched = true;
    }
    if (devices & PHONEHOOKSWITCHDEV_HEADSET) {
        if (!has(c, kCapsHeadsets))
            return RefusePhone(entry, u"INVALHOOKSWITCHDEV", PHONEERR_INVALHOOKSWITCHDEV);
        if (!has(x, kExtSwitchPhoneHeadset))
            return RefusePhone(entry, u"OPERATIONUNAVAIL", PHONEERR_OPERATIONUNAVAIL);
        // On hook sends the audio back to the handset, so it works without a headset plugged in;
        // the other modes need one.
        if (mode != PHONEHOOKSWITCHMODE_ONHOOK && !PhoneHeadsetPlugged(c))
            return RefusePhone(entry, u"OPERATIONUNAVAIL-Not in", PHONEERR_OPERATIONUNAVAIL);
        if (!switch_hook(mode, dc::kAudioToHandset, dc::kAudioToHeadset,
                         PHONESTATE_HEADSETHOOKSWITCH))
            return RefusePhone(entry, u"OPERATIONFAILED", PHONEERR_OPERATIONFAILED);
        switched = true;
    }
    // Reached when neither the handset nor the headset bit was given, as with devices 0.
    if (!switched) return RefusePhone(entry, u"INVALHOOKSWITCHDEV", PHONEERR_INVALHOOKSWITCHDEV);
    LogLine(u" TSPI_phoneSetHookSwitch: SetHookSwitch Completed!!!");
    return CompletePhoneAtOnce(request);
}

}  // namespace mv::tsp
