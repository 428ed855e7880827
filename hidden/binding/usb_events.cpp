// The USB event callback of the device binding. It runs on the USB
// library's threads; it answers the library nothing (its result is ignored).
#include "common/device_event_codes.h"
#include "hidden/binding/device_binding.h"
#include "hidden/binding/usb_event_data.h"
#include "hidden/log/hide_log.h"
#include "hidden/settings/app_state.h"
#include "hidden/settings/settings.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/window/window.h"

namespace mv::hidden {
namespace {

namespace de = device_event;

// The volume keys' auto-repeat timer of the hidden window.
constexpr UINT_PTR kAutoRepeatTimer = 10;
// The replay's pauses: after each key, after its release.
constexpr DWORD kReplayKeyMs = 10;
constexpr DWORD kReplayReleaseMs = 220;
// The parameter of the DTMF event the send key raises: 'S'.
constexpr DWORD kSendKeyDigit = 83;

const char* origin_text(DWORD origin) {
    if (origin == de::kOriginLocal) return "Local";
    if (origin == de::kOriginLine) return "Remote";
    return nullptr;
}

// The test is a numeric range, so it depends on the key codes lying between these two bounds with
// no other events among them.
bool is_key_event(DWORD code) {
    return code >= de::kVolumeDown && code <= de::kSendKey;
}

}  // namespace

// An unset device_on counts as off. The mute, key and hook events are then still passed on, but
// the settings, the redial buffer and the key actions stay untouched.
bool DeviceBinding::on() {
    return ctx_.device_on && ctx_.device_on();
}

void DeviceBinding::dispatch(DWORD code, DWORD parameter) {
    if (ctx_.dispatch) ctx_.dispatch(code, parameter);
}

void DeviceBinding::on_usb_event(DWORD code, DWORD parameter, const void* data, DWORD origin) {
    hide_log(" PSTN Event: ;E%.08lx,%.08lx", static_cast<unsigned long>(code),
             static_cast<unsigned long>(parameter));
    AppState& st = state();

    if (de::is_long_event(code)) {
        {
            // The code, length and bytes change under one lock, so a reader holding buffers_mutex
            // sees one whole event. The lock is released before wait_mutex_ is taken, so the two
            // are not nested here.
            std::lock_guard lock(st.buffers_mutex);
            st.long_event.code = code;
            st.long_event.parameter = parameter;
            st.long_event.length = store_long_event(code, parameter, data, st.long_event.data);
        }
        if (awaited_ != 0 && awaited_ == code) {
            // An awaited reply goes to wait_for_reply and is not dispatched. reply_ is set before
            // awaited_ is cleared, since the waiter reads it as soon as it finds awaited_ at 0.
            reply_ = parameter;
            {
                // Clearing under wait_mutex_ keeps the change from falling between the waiter's
                // test and its sleep, where the notification would be lost and the wait would run
                // to its timeout.
                std::lock_guard lock(wait_mutex_);
                awaited_ = 0;
            }
            wait_cv_.notify_all();
            last_code_ = code;
            return;
        }
    } else if (awaited_ != 0 && awaited_ == code) {
        reply_ = parameter;
        {
            std::lock_guard lock(wait_mutex_);
            awaited_ = 0;
        }
        wait_cv_.notify_all();
        // last_code_ keeps its value here, so a reply that comes between a key's press and its
        // release does not hide the key from the kDtmfEnd case.
        return;
    }

    switch (code) {
        case de::kMuteOff:
        case de::kMuteOn:
            if (on()) {
                const DWORD muted = code == de::kMuteOn ? 1 : 0;
                st.audio.wave_in_mute = muted;
                write_setting(Setting::WaveInMute, muted);
                if (ctx_.refresh_volume_dialog) ctx_.refresh_volume_dialog();
            }
            break;
        case de::kDtmf: {
            if (const char* from = origin_text(origin))
                hide_log(" *** DTMF: %s ! (%.08lx)", from, static_cast<unsigned long>(parameter));
            const DWORD digit = parameter & de::kDigitParameterMask;
            parameter = dtmf_parameter_with_origin(parameter, origin);
            if (on()) redial_.key_digit(digit);
            break;
        }
        case de::kVolumeDown:
        case de::kVolumeUp:
            if (on() && ctx_.volume_key) ctx_.volume_key(code == de::kVolumeUp);
            // 0 marks the press; the release is dispatched with the same code and 1.
            parameter = 0;
            break;
        case de::kRedial:
            // The replay runs inside this call and takes 230 ms a key, so ten keys hold the
            // calling thread for about 2.3 s before the redial event itself is dispatched.
            if (on()) replay_redial();
            parameter = 0;
            break;
        case de::kHotKey:
            if (on() && ctx_.hot_key) ctx_.hot_key();
            parameter = 0;
            break;
        case de::kSendKey:
            if (on()) {
                redial_.key_send();
                // Clients get this 'S' digit first and the send-key event after it. Going straight
                // to dispatch keeps the digit out of redial_.key_digit.
                dispatch(de::kDtmf, kSendKeyDigit);
            }
            parameter = 0;
            break;
        case de::kDtmfEnd: {
            if (const char* from = origin_text(origin))
                hide_log(" *** DTMF_END: %s ! (%.08lx)", from,
                         static_cast<unsigned long>(parameter));
            const DWORD previous = last_code_;
            if (is_key_event(previous)) {
                // The key's release: the key's own code with parameter 1.
                if (window()) KillTimer(window(), kAutoRepeatTimer);
                // The key's release takes the place of kDtmfEnd, which is not dispatched in this
                // case: a kVolumeUp press arrives as kVolumeUp with 0 and its release as kVolumeUp
                // with 1.
                dispatch(previous, 1);
                last_code_ = code;
                return;
            }
            break;
        }
        case de::kOnHook:
            if (on()) redial_.arm();
            break;
        case de::kOffHook:
            if (on()) redial_.clear();
            break;
        case de::kRing:
            hide_log(" *** RING: RingMode=%.08lx MediaMode=%.08lx",
                     static_cast<unsigned long>(parameter), static_cast<unsigned long>(origin));
            // For RING the origin argument carries the media mode. Pattern 3 with mode 0x10 is
            // passed on as 0x30010.
            parameter = ring_parameter(parameter, origin);
            break;
        case de::kDeviceReset: {
            std::lock_guard lock(wait_mutex_);
            // open_usb waits for this flag; the event ends here and is not dispatched.
            link_.answered = 1;
        }
            wait_cv_.notify_all();
            last_code_ = code;
            return;
        default:
            break;
    }
    dispatch(code, parameter);
    last_code_ = code;
}

// The redial key: each character of the buffer as it was when the key came
// is raised through this callback as its key (a digit as DTMF 64, S as the
// send key) and its release (95).
void DeviceBinding::replay_redial() {
    const std::string keys = redial_.begin_replay();
    for (char c : keys) {
        if (c == RedialBuffer::kSendKey)
            on_usb_event(de::kSendKey, 0, nullptr, 0);
        else
            on_usb_event(de::kDtmf, RedialBuffer::digit_value(c), nullptr, 0);
        Sleep(kReplayKeyMs);
        on_usb_event(de::kDtmfEnd, 0, nullptr, 0);
        Sleep(kReplayReleaseMs);
    }
    redial_.end_replay();
}

}  // namespace mv::hidden
