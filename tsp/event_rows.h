// The rows of the device event handler (tsp/device_event_handler.h), one
// function per event or group of events, and what several rows share. The
// handler calls them with the provider lock held, after its steps before
// every event and the device-open gate.
#pragma once

#include "platform/core/win_types.h"
#include "tsp/line_data.h"

namespace mv::tsp {

// A phase the rows treat as the analysis after dialing (105); nothing in the
// provider sets it.
inline constexpr LONG kPhaseAnalysingToo = 155;

// Shared by the rows.
// Whether the call is OFFERING or ACCEPTED.
bool IsOffered(const ATSPCallData* call);
// Call progress stops: command 140 with 30, detect mode 0.
void StopCallProgress();
// The telephone set on the line (switching 26).
void SwitchToLine();
// hPvDialingDoneEvent is set, when there is one.
void SignalDialingDone();
// The detect mode of a talking call: 26 when it monitors G3 fax, else 58.
DWORD TalkingDetectMode();
// The `Active` call CONNECTED with its voice media (4, or 8 when the line
// detects automated voice and not interactive voice, unless it has one of
// them already), then LINE_MONITORMEDIA with 4 or 8 as the call monitors it.
void ConnectWithVoiceMedia();
// LINE_MONITORMEDIA for the `Active` call when it monitors `media`.
void ReportMonitoredMedia(DWORD media);
// LINE_CALLINFO for a call (nothing for none).
void ReportCallInfo(const ATSPCallData* call, DWORD info_state);
// The caller-ID number and name emptied, the flags set, LINE_CALLINFO with
// `info_state` (CALLERID or CALLEDID).
void EmptyCallerId(ATSPCallData* call, DWORD flags, DWORD info_state);
// LINE_LINEDEVSTATE when the line-device-state mask has the state.
void ReportLineDevState(DWORD state, DWORD_PTR param2 = 0, DWORD_PTR param3 = 0);
// A phone message through the phone event procedure; false when the phone
// has none.
bool SendPhoneEvent(DWORD message, DWORD_PTR param1, DWORD_PTR param2 = 0, DWORD_PTR param3 = 0);
// PHONE_STATE when the phone state mask has the state.
void ReportPhoneState(DWORD state, DWORD_PTR param2 = 0);
// The dial tone that a digit, a flash or a time-out stands for while dial
// tone is detected after an off hook (code 325): the log line, the `Active`
// call DIALTONE, call progress stopped and the dial phase.
void DialToneAfterOffHook(const WCHAR* log_line);

// Event 0 (EVENT_ASYNC_SUCCESS): dialing at code 130, the end of dialing at
// 104.
void AsyncSuccessEvent(DWORD request_id);
// 104, and 105 and 112 (stutter dial tone, message waiting).
void DialToneEvent();
void StutterDialToneEvent();
void TimeoutEvent(DWORD value, DWORD parameter);
void BusyEvent(DWORD code);
void VoiceEvent();
void RingbackEvent();
void FaxCallingToneEvent();
void FaxAnswerToneEvent();
void ConfirmationToneEvent();
void LineCurrentDroppedEvent();
void SpecialInfoEvent(DWORD parameter);
// 4192, 4193, 4338, 4339: the `Active` call ended from the other side.
void CallEndedEvent(DWORD code);

// 118 and 119.
void RingEvent(DWORD parameter);
void CallWaitingEvent();

// 98 and 4337, 99 and 4336.
void OnHookEvent(DWORD code, DWORD parameter);
void OffHookEvent(DWORD code, DWORD parameter);

// 64, 95, 80, 97 and the feature keys.
void DtmfEvent(DWORD value, DWORD parameter);
void DtmfEndEvent(DWORD value, DWORD parameter);
void PulseDigitEvent(DWORD parameter);
void HookFlashEvent();
void FeatureKeyEvent(DWORD code, DWORD parameter);

// What the device tells of itself: headsets, texts, the part and serial
// number, tone reports, the unplug, errors, volume and gain.
void HeadsetEvent();
void TextEvent(const BYTE* data, DWORD length);
void PartSerialEvent(const BYTE* data, DWORD length);
void ToneReportEvent(const BYTE* data, DWORD length);
void UnpluggedEvent();
void WaveOutVolumeEvent(DWORD parameter);
void WaveInGainEvent(DWORD parameter);

}  // namespace mv::tsp
