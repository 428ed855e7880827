/*
 * Takes device events one at a time under the provider lock and turns each into a call to the
 * function that acts on it. DeviceEventHandler passes the event through a fixed series of steps
 * that share the remote-disconnect count, the dial countdown, the pending action and the line
 * data. Two of these steps can end the event: the remote-disconnect count and a running drop. What
 * is left goes to row, which tries unchecked_row before it looks at device_open.
 */
#include "tsp/device_event_handler.h"

#include "common/device_command_codes.h"
#include "common/device_event_codes.h"
#include "common/system_events.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/caller_id_events.h"
#include "tsp/delayed_action.h"
#include "tsp/device_commands.h"
#include "tsp/event_rows.h"
#include "tsp/event_state.h"
#include "tsp/event_wait.h"
#include "tsp/line_data.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"

namespace mv::tsp {
namespace {

namespace de = device_event;
namespace se = system_event;

// The events that end a call from the other side.
constexpr DWORD kWithdrawn = 4192;
// The four codes reach CallEndedEvent unchanged, so the disconnect mode is chosen there: 4193
// gives LINEDISCONNECTMODE_REJECT, 4339 LINEDISCONNECTMODE_TEMPFAILURE.
constexpr DWORD kRejected = 4193;
constexpr DWORD kCancelled = 4338;
constexpr DWORD kFailed = 4339;

// Step 2: a running remote-disconnect count. False when the event ends here.
bool remote_disconnect_step(DWORD code) {
    DeviceEventState& s = TheDeviceEventState();
    if (s.remote_disconnect == 0) return true;
    // Detection is started again in the talking mode before the count is cleared. As the event
    // ends here, VoiceEvent and TimeoutEvent never see it, no waiter is woken and the dial
    // countdown stays as it is.
    if (code == de::kDetectionTimeout || code == de::kVoice) {
        SetDetectMode(TalkingDetectMode());
        SendDeviceCommand(device_command::kDial, device_command::kDialDetectAfterDialing, 0);
        LogLine(u"!*** Remote disconnect canceled !!! ***");
        s.remote_disconnect = 0;
        return false;
    }
    // Busy and reorder must leave the count alone, because BusyEvent goes on with it. Other events
    // clear it but still return true and are handled as usual.
    if (code != de::kBusy && code != de::kReorder) {
        LogLine(u" *** Remote disconnect counter reset ***");
        s.remote_disconnect = 0;
    }
    return true;
}

// Step 5: the phone's device-specific filter.
void forward_device_specific(DWORD code, DWORD parameter) {
    const ATSPLineData& line = TheLineData();
    const BYTE filter = line.devspecific_filter;
    // 0 passes nothing and 255 everything; other filters are compared with the low byte alone. A
    // filter of 96 therefore also passes 4192, which is 4096 + 96.
    if (filter == 0 || (filter != 255 && filter != (code & 0xFF))) return;
    SendPhoneEvent(PHONE_DEVSPECIFIC, code, parameter, 0);
}

// Step 6: what a running drop still hears.
bool heard_while_dropping(DWORD code) {
    // The range test depends on the numeric order of the codes: a code given a value between
    // kOnHook and kHeadset2In is heard during a drop too.
    return (code >= de::kOnHook && code <= de::kHeadset2In) || code == de::kUnplugged;
}

// The rows that act whether the device is open or not. True when the event
// was one of them.
bool unchecked_row(DWORD value, DWORD code, DWORD parameter, const BYTE* data, DWORD length) {
    switch (code) {
        case de::kHeadset1Out:
        case de::kHeadset1In:
        case de::kHeadset2Out:
        case de::kHeadset2In:
            HeadsetEvent();
            return true;
        case de::kLongData:
            TextEvent(data, length);
            return true;
        case de::kPartSerialReply:
            PartSerialEvent(data, length);
            return true;
        case de::kToneMonitorReport:
            ToneReportEvent(data, length);
            return true;
        case de::kUnplugged:
            UnpluggedEvent();
            return true;
        case de::kWatchdogStatus:
            LogLineF(u"!EVENT_ERROR: ReqID=%x", value);
            return true;
        case se::kWaveOutVolumeChanged:
            WaveOutVolumeEvent(parameter);
            return true;
        case se::kWaveInGainChanged:
            WaveInGainEvent(parameter);
            return true;
        default:
            return false;
    }
}

void row(DWORD value, DWORD code, DWORD parameter, const BYTE* data, DWORD length) {
    // Must come before the device_open check, or headset, text and unplug events would be lost
    // while the device is closed.
    if (unchecked_row(value, code, parameter, data, length)) return;
    if (!TheLineData().device_open) return;
    switch (code) {
        case 0:
            LogLineF(u" EVENT_ASYNC_SUCCESS: ReqID=%x", value);
            AsyncSuccessEvent(value);
            return;
        case de::kMuteOff:
        case de::kMuteOn:
        case de::kVolumeDown:
        case de::kVolumeUp:
        case de::kRedial:
        case de::kHotKey:
        case de::kSendKey:
            FeatureKeyEvent(code, parameter);
            return;
        case de::kDtmf:
            DtmfEvent(value, parameter);
            return;
        case de::kDtmfEnd:
            DtmfEndEvent(value, parameter);
            return;
        case de::kPulseDigit:
            PulseDigitEvent(parameter);
            return;
        case de::kHookFlash:
            HookFlashEvent();
            return;
        case de::kOnHook:
        case se::kVirtualOnHook:
            OnHookEvent(code, parameter);
            return;
        case de::kOffHook:
        case se::kVirtualOffHook:
            OffHookEvent(code, parameter);
            return;
        case de::kDialTone:
            DialToneEvent();
            return;
        case de::kStutterDialTone:
        case de::kMessageWaiting:
            StutterDialToneEvent();
            return;
        case de::kDetectionTimeout:
            TimeoutEvent(value, parameter);
            return;
        case de::kBusy:
        case de::kReorder:
            BusyEvent(code);
            return;
        case de::kVoice:
            VoiceEvent();
            return;
        case de::kRingback:
            RingbackEvent();
            return;
        case de::kFaxCallingTone:
            FaxCallingToneEvent();
            return;
        case de::kFaxAnswerTone:
            FaxAnswerToneEvent();
            return;
        case de::kConfirmationTone:
            ConfirmationToneEvent();
            return;
        case de::kRing:
            RingEvent(parameter);
            return;
        case de::kCallWaiting:
            CallWaitingEvent();
            return;
        case de::kLineCurrentDropped:
            LineCurrentDroppedEvent();
            return;
        case de::kSpecialInfoTone:
            SpecialInfoEvent(parameter);
            return;
        case de::kCallerId:
        case de::kCallWaitingCallerId:
            DecodeCallerId(value, data, length);
            return;
        case kWithdrawn:
        case kRejected:
        case kCancelled:
        case kFailed:
            CallEndedEvent(code);
            return;
        // A code without a row is dropped here, but by now it has stopped the dial countdown and
        // woken waiters.
        default:
            return;
    }
}

}  // namespace

void DeviceEventHandler(DWORD value, DWORD code, DWORD parameter, const BYTE* data, DWORD length) {
    const ProviderGuard guard;
    // Functions that read data go by length, so a null pointer has to come with a length of 0.
    if (!data) length = 0;
    LogLineF(u" Got event: ;E%.08lx,%.08lx", code, parameter);
    if (!remote_disconnect_step(code)) return;
    if (code != de::kDtmf && code != de::kDtmfEnd) TheDelayedActions().dial_countdown = 0;
    // Stands before the drop check, so waiters and the phone's filter also get events that a
    // running drop then ignores.
    WakeEventWaiters(code);
    forward_device_specific(code, parameter);
    if (PendingAction() == kActionDropping && !heard_while_dropping(code)) {
        LogLine(u"!*$*$*$* Ignoring event cause dropping call !!! *$*$*$*");
        return;
    }
    row(value, code, parameter, data, length);
}

}  // namespace mv::tsp
