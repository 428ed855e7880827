/*
 * Turns device actions into synchronous requests and records locally what a successful one
 * implies. General commands go through send_keeping_state, which compares the media terminal mode
 * before and after the request so that an unchanged mode is not reported. Dialing data goes
 * through send_dialing_data, which handles the done event instead and keeps no line or phone
 * state. Both stop early when the link is down. The line-in-use, handset and dialing-done flags
 * are process-wide, and the last one waits until TakeDialingDoneSignal collects it.
 */
#include "tsp/device_commands.h"

#include <atomic>
#include <cstring>

#include "common/device_command_codes.h"
#include "common/system_commands.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/config_values.h"
#include "tsp/device_request.h"
#include "tsp/dialing_done_event.h"
#include "tsp/line_data.h"
#include "tsp/phone_data.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"
#include "tsp/switching.h"
#include "tsp/terminal_routing.h"

namespace mv::tsp {
namespace {

namespace dc = device_command;
namespace cc = client_command;

constexpr int kStatusRetries = 10;
constexpr DWORD kStatusRetryMs = 100;
// Compared as unsigned, so a reply of -1 (0xFFFFFFFF) also counts as not ready, while a LINEERR
// code such as 0x80000048 lies below and goes back to the caller.
constexpr DWORD kNotReadyFirst = 0xFFFF0000u;
constexpr DWORD kHookDefault = 71;     // on hook
constexpr DWORD kHeadsetDefault = 24;  // no headset

std::atomic<bool> g_line_in_use{false};
std::atomic<bool> g_handset_off_hook{false};
std::atomic<bool> g_signal_dialing_done{false};

bool link_up() {
    return DeviceLinkUp();
}

LONG send(DWORD command, DWORD parameter, LONG default_result, const void* data = nullptr,
          DWORD length = 0) {
    return SendDeviceRequest(command, parameter, default_result, data, length);
}

bool is_answer_or_hang_up(DWORD command) {
    return command == cc::kAnswer || command == cc::kHangUp || command == cc::kHangUpTapiClosed;
}

// The state a command sent with success leaves; `routing` 0 keeps out the
// ringing and the headset.
void keep_state(DWORD command, DWORD parameter, bool routing) {
    ATSPLineData& line = TheLineData();
    if (routing) {
        // One is added so that ringing with parameter 0 still differs from the 0 that stands for
        // no ringing: parameter 2 is kept as 3.
        if (command == dc::kStartRingingSet) ThePhoneData().ring_mode = parameter + 1;
        if (command == dc::kStopRingingSet) ThePhoneData().ring_mode = 0;
        if (command == dc::kAudioToHandset) line.audio_on_headset = 0;
        if (command == dc::kAudioToHeadset) line.audio_on_headset = 1;
    }
    if (command == cc::kAnswer) g_line_in_use = true;
    if (command == cc::kHangUp || command == cc::kHangUpTapiClosed) g_line_in_use = false;
    if (is_answer_or_hang_up(command)) LiftAudioMutes();
    if (command == dc::kAudioToLineMute) line.audio_to_line_muted = 1;
    if (command == dc::kAudioToLineOn) line.audio_to_line_muted = 0;
    if (command == dc::kAudioFromLineMute) line.audio_from_line_muted = 1;
    if (command == dc::kAudioFromLineOn) line.audio_from_line_muted = 0;
}

LONG send_keeping_state(DWORD command, DWORD parameter, LONG default_result, const void* data,
                        DWORD length, bool routing) {
    if (!link_up()) return LINEERR_NODRIVER;
    const DWORD terminal_mode = GetMediaTerminalMode();
    // Done before the request, so the volume is given back ahead of the answer or hang-up, and
    // also when that request is then refused.
    if (is_answer_or_hang_up(command)) RestoreWaveOutVolume();
    const LONG reply = send(command, parameter, default_result, data, length);
    // A negative reply leaves before keep_state, so a refused command changes none of the flags.
    if (reply < 0) return reply;
    keep_state(command, parameter, routing);
    if (GetMediaTerminalMode() != terminal_mode) ReportTerminalCallInfo();
    return reply;
}

// Sends data for the dialing code: hPvDialingDoneEvent is reset first and
// signalled at the next tick.
LONG send_dialing_data(DWORD command, DWORD parameter, LONG default_result, const void* data,
                       DWORD length) {
    if (!link_up()) return LINEERR_NODRIVER;
    const HANDLE done = DialingDoneEvent();
    // Reset ahead of the request; a signal left from earlier dialing would otherwise end a wait
    // for this one.
    if (done) ResetEvent(done);
    const LONG reply = send(command, parameter, default_result, data, length);
    // Set whatever the reply was, so a refused request also leads to a signal at the tick.
    if (done) g_signal_dialing_done = true;
    return reply;
}

}  // namespace

LONG SendDeviceCommand(DWORD command, DWORD parameter, LONG default_result) {
    return send_keeping_state(command, parameter, default_result, nullptr, 0, true);
}

LONG SendDeviceCommandData(DWORD command, DWORD parameter, LONG default_result, const char* text) {
    const DWORD length = text ? static_cast<DWORD>(std::strlen(text) + 1) : 0;
    return send_keeping_state(command, parameter, default_result, text, length, false);
}

LONG SetDetectMode(DWORD value) {
    return SendDeviceCommand(dc::kDetectMode, value, 0);
}

DWORD QueryStatus(DWORD query, LONG default_result) {
    if (!link_up()) return 0;
    DWORD reply = static_cast<DWORD>(send(query, 0, default_result));
    if (query != dc::kQueryHookStatus && query != dc::kQueryHeadsetStatus) return reply;
    // One request and up to ten repeats, each after 100 ms: eleven sends and about a second of
    // waiting before the default is assumed.
    for (int retry = 0; reply >= kNotReadyFirst; ++retry) {
        if (retry == kStatusRetries) {
            LogLine(u"!STATUS request timed-out - assuming defaults");
            return query == dc::kQueryHookStatus ? kHookDefault : kHeadsetDefault;
        }
        ProviderSleep(kStatusRetryMs);
        reply = static_cast<DWORD>(send(query, 0, default_result));
    }
    return reply;
}

LONG SendDialDigits(const char* digits, DWORD length, LONG default_result) {
    // With null digits the parameter still carries the length, but no data bytes go along.
    return send_dialing_data(cc::kDialDigits, length, default_result, digits, digits ? length : 0);
}

LONG SendCallerIdData(const void* data, DWORD length, LONG default_result) {
    return send_dialing_data(cc::kGenerateCallerId, length, default_result, data,
                             data ? length : 0);
}

LONG SendMessageWaiting(bool on, LONG default_result) {
    return send_dialing_data(cc::kGenerateMessageWaiting, on ? 1 : 0, default_result, nullptr, 0);
}

bool LineInUse() {
    return g_line_in_use;
}

void SetLineInUse(bool in_use) {
    g_line_in_use = in_use;
}

bool HandsetOffHook() {
    return g_handset_off_hook;
}

void SetHandsetOffHook(bool off_hook) {
    g_handset_off_hook = off_hook;
}

bool TakeDialingDoneSignal() {
    // Reading and clearing are one step, so a signal is taken once and one set at the same moment
    // is not lost.
    return g_signal_dialing_done.exchange(false);
}

}  // namespace mv::tsp
