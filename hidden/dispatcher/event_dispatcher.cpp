// The device event dispatcher's entry, its routing and the per-code
// procedures other than hook and DTMF events (hook_events.cpp,
// dtmf_dialling.cpp).
#include "hidden/dispatcher/event_dispatcher.h"

#include <cstring>

#include "common/call_states.h"
#include "common/device_command_codes.h"
#include "common/device_event_codes.h"
#include "common/system_commands.h"
#include "common/system_events.h"
#include "hidden/calls/caller_id_display.h"
#include "hidden/event_server/event_server.h"
#include "hidden/ip_app/ip_app_interface.h"
#include "hidden/log/hide_log.h"
#include "hidden/processor/command_processor.h"
#include "hidden/settings/settings.h"

namespace mv::hidden {
namespace {

namespace dc = device_command;
namespace de = device_event;
namespace se = system_event;

constexpr DWORD kHeadsetTipMs = 4000;
constexpr DWORD kCallWaitingTipMs = 11000;
constexpr DWORD kFlashDigitGapMs = 200;
// The lines-switching digit '!' stands for the hook flash.
constexpr DWORD kFlashDigitValue = '!';
constexpr DWORD kRingerOnTenths = 20;
constexpr DWORD kRingerOffTenths = 30;

// This same constant goes to show_tip and to tip_shows in call_waiting_event. The caller-ID tip
// has a text of its own, so a later repeat is checked against this plain text alone.
constexpr const char* kCallWaitingTip = "Call-Waiting on PSTN line...";

// The current switching puts the telephone set on the line with the
// computer (106, 122, 26): digits and flashes may be relayed to the line.
bool set_on_line(DWORD switching) {
    return switching == dc::kSwitchPhoneIpLineCanMute || switching == dc::kSwitch122 ||
           switching == dc::kSwitchPhoneLineIp;
}

}  // namespace

// The pointers are kept, not owned, so the five objects must outlive the dispatcher. The processor
// is linked last and so receives a dispatcher whose own pointers are already set. Until this has
// run, dispatch only logs and counts.
void EventDispatcher::link(AppState& state, CommandProcessor& processor, EventServer& events,
                           IpAppInterface& ip_app, WavPlayer& wav) {
    state_ = &state;
    processor_ = &processor;
    events_ = &events;
    ip_app_ = &ip_app;
    wav_ = &wav;
    processor.link(*this);
}

// The sink takes precedence over the event server. With neither present, as before link with no
// sink set, the event is silently dropped.
void EventDispatcher::write_pstn(DWORD code, DWORD parameter, DWORD value, const void* data,
                                 std::size_t bytes) {
    if (sink_)
        sink_(false, code, parameter, value, data, bytes);
    else if (events_)
        events_->write_pstn_event(code, parameter, value, data, bytes);
}

// The IP record has no use for a value here, so both destinations get 0 in its place.
void EventDispatcher::write_ip(DWORD code, DWORD parameter, const void* data, std::size_t bytes) {
    if (sink_)
        sink_(true, code, parameter, 0, data, bytes);
    else if (events_)
        events_->write_ip_event(code, parameter, 0, data, bytes);
}

void EventDispatcher::write(const Route& route, DWORD code, DWORD parameter, DWORD value,
                            const void* data, std::size_t bytes) {
    if (route.pstn) write_pstn(code, parameter, value, data, bytes);
    if (route.ip) write_ip(code, parameter, data, bytes);
}

// With owner none both fields are true, with PSTN only the first, with IP only the second. Any
// other owner value gives neither, and the event is then written nowhere. Without a processor the
// owner counts as none.
EventDispatcher::Route EventDispatcher::by_owner() const {
    const DWORD owner = processor_ ? processor_->owner() : hook_line::kNone;
    return {owner == hook_line::kNone || owner == hook_line::kPstn,
            owner == hook_line::kNone || owner == hook_line::kIp};
}

bool EventDispatcher::off_hook_now() const {
    return state_ && state_->handset_off_hook;
}

void EventDispatcher::clear_headset_flags() {
    if (state_) state_->headset_in = false;
    headset_in_while_off_hook_ = false;
}

// The second flag is only raised here, not lowered: a headset reported again with the handset down
// leaves it as it was. It is cleared when the handset goes down in on_hook or when the headset
// comes out.
void EventDispatcher::mark_headset_in() {
    if (!state_) return;
    state_->headset_in = true;
    if (state_->handset_off_hook) headset_in_while_off_hook_ = true;
}

// The text is copied under the lock, because another thread may replace it while the caller still
// uses the result.
std::string EventDispatcher::pstn_caller_text() const {
    std::lock_guard lock(texts_mutex_);
    return pstn_caller_text_;
}

std::string EventDispatcher::ip_caller_text() const {
    std::lock_guard lock(texts_mutex_);
    return ip_caller_text_;
}

std::string EventDispatcher::ip_digits() const {
    std::lock_guard lock(texts_mutex_);
    return digits_;
}

// Events of a line that is not there, and the set's hook and keys while a
// headset takes its place, are dropped.
bool EventDispatcher::ignored_for_line_or_headset(DWORD c) {
    if ((c == de::kRing || c == de::kCallWaiting || c == de::kCallerId ||
         c == de::kCallWaitingCallerId) &&
        !processor_->pstn_line_usable()) {
        hide_log("!***** Ignoring event (;E%.08lx) because there is NO LINE ! *****",
                 static_cast<unsigned long>(c));
        return true;
    }
    // The headset hides the set's events only when it is both plugged in and configured to take
    // over. The virtual hook events of other programs are not in the list below and still pass.
    if (!state_->headset_in || !processor_->headset_overrides()) return false;
    // An on-hook passes if the headset came in while the handset was up. Example: handset up,
    // headset in, handset down: this on-hook reaches on_hook, which ends what the handset began
    // and clears the flag. The next off-hook and on-hook are both hidden.
    const bool hidden = c == de::kOffHook || (c == de::kOnHook && !headset_in_while_off_hook_) ||
                        c == de::kDtmf || c == de::kPulseDigit || c == de::kDtmfEnd ||
                        c == de::kHookFlash;
    if (!hidden) return false;
    hide_log("!***** Ignoring event (;E%.08lx) because headset is IN ! *****",
             static_cast<unsigned long>(c));
    // A hidden hook event still moves the handset state, so the state is right when the headset
    // comes out or when ring_handling asks whether the handset is down.
    if (c == de::kOffHook) state_->handset_off_hook = true;
    if (c == de::kOnHook) state_->handset_off_hook = false;
    return true;
}

void EventDispatcher::dispatch(DWORD code, DWORD parameter) {
    hide_log(" Dispatch ;E%.08lx,%.08lx", static_cast<unsigned long>(code),
             static_cast<unsigned long>(parameter));
    // Recorded before the filter, so an event that is then ignored also becomes the last event and
    // raises the count.
    last_code_ = code;
    last_parameter_ = parameter;
    ++count_;
    // The link test must come first, because the filter uses the processor and the state without
    // checking them.
    if (!linked() || ignored_for_line_or_headset(code)) return;
    switch (code) {
        case de::kDtmf:
        case de::kDtmfEnd:
            dtmf(code, parameter);
            return;
        case de::kPulseDigit:
            pulse_digit(parameter);
            return;
        case de::kHookFlash:
            hook_flash(parameter);
            return;
        case de::kOnHook:
        case se::kVirtualOnHook:
            on_hook(code, parameter);
            return;
        case de::kOffHook:
        case se::kVirtualOffHook:
            off_hook(code, parameter);
            return;
        case de::kHeadset1Out:
            headset_out();
            // Headset events go to the PSTN record whatever the owner is, and only after the state
            // and the audio path have been updated.
            write(pstn_only(), code, parameter);
            return;
        case de::kHeadset1In:
            headset_in();
            write(pstn_only(), code, parameter);
            return;
        case de::kRing:
            // The ring, long-data and caller-ID procedures write their own events, since each can
            // also decide to write nothing or to replace the parameter.
            ring(parameter);
            return;
        case de::kCallWaiting:
            call_waiting_event();
            write(pstn_only(), code, parameter);
            return;
        case de::kLongData:
        case de::kToneMonitorReport:
            long_data(code);
            return;
        case de::kCallerId:
        case de::kCallWaitingCallerId:
            caller_id(code);
            return;
        case se::kWaveToneEnded:
            return;
        case se::kFullDuplexStarted:
            full_duplex_on(parameter);
            return;
        case se::kFullDuplexEnded:
            full_duplex_off(parameter);
            return;
        default:
            // Codes without a rule of their own follow the device owner.
            write(by_owner(), code, parameter);
            return;
    }
}

// Relaying to the line does not consume the digit: the clients get it as well, without the offset.
// Example: p = 5 is sent as kDialPulseFirst + 5 but written as 5.
void EventDispatcher::pulse_digit(DWORD p) {
    if (processor_->pulse_debounce_running()) {
        hide_log("!*** skipping Pulse dialing - off-hook debounce ***");
        return;
    }
    if (set_on_line(processor_->current_switching()) && read_setting(Setting::RelayPulseDialing)) {
        hide_log(" *** relaying Pulse dialing to line");
        processor_->send(dc::kDial, p + dc::kDialPulseFirst);
    }
    write(by_owner(), de::kPulseDigit, p);
}

void EventDispatcher::hook_flash(DWORD p) {
    if (processor_->pulse_debounce_running()) {
        hide_log("!*** skipping flash - off-hook debounce ***");
        return;
    }
    // A flash is the lines-switching digit '!'.
    if (processor_->ip_line_active() && first_digit_ &&
        dialling_digits().lines_switching == kHookFlashDigit && processor_->pstn_line_usable() &&
        processor_->holders().ip_user_present()) {
        // The flash re-enters the dispatcher as a complete digit, start and end 200 ms apart, and
        // no hook-flash event is written. One such flash raises the event count by three and
        // leaves the digit's end as the last code.
        dispatch(de::kDtmf, kFlashDigitValue);
        processor_->wait(kFlashDigitGapMs);
        dispatch(de::kDtmfEnd, kFlashDigitValue);
        return;
    }
    if (set_on_line(processor_->current_switching()) && read_setting(Setting::RelayHookFlash)) {
        hide_log(" *** relaying hook-flash to line");
        processor_->send(dc::kDial, dc::kDialHookFlash);
        // The flash has gone to the line and acts on the waiting call, so its tip is out of date.
        // The call-waiting flag itself stays set here; the next ring clears it.
        if (call_waiting_) processor_->hide_tip();
    }
    write(by_owner(), de::kHookFlash, p);
}

void EventDispatcher::headset_out() {
    clear_headset_flags();
    ip_app_->request(ip_command::kHeadsetState, 0);
    processor_->show_tip("Headset plugged out...", kHeadsetTipMs);
    // The IP application is told in every case, but the audio path is moved only when the headset
    // is configured to take over.
    if (processor_->headset_overrides()) processor_->send(dc::kAudioToHandset, 0);
}

void EventDispatcher::headset_in() {
    mark_headset_in();
    ip_app_->request(ip_command::kHeadsetState, 1);
    processor_->show_tip("Headset plugged in...", kHeadsetTipMs);
    if (processor_->headset_overrides()) processor_->send(dc::kAudioToHeadset, 0);
}

void EventDispatcher::ring(DWORD parameter) {
    // Cleared even when the ring is dropped just below, so the next call-waiting signal counts as
    // a first one again.
    call_waiting_ = false;
    // A ring during a connected PSTN call is not news to anyone.
    if (state_->pstn_call_state == call_state::kConnected) return;
    ring_handling();
    write(pstn_only(), de::kRing, parameter);
}

void EventDispatcher::ring_handling() {
    call_waiting_ = false;
    // While an IP call is ringing, the PSTN ring does not touch the call states, the dialog or the
    // ring time-out; only the IP-line part further down still runs.
    if (state_->ip_call_state != call_state::kOffering && processor_->open_or_on()) {
        // The running ring timer is what marks a call as already announced. The first ring starts
        // it and announces the call; later rings only renew the time-out below.
        if (!processor_->ring_timer_running()) {
            processor_->start_ring_timer();
            processor_->set_call_states(true, call_state::kOffering, state_->ip_call_state);
            {
                std::lock_guard lock(texts_mutex_);
                // Drops the previous caller's text before the dialog appears. A caller ID that
                // follows the first ring fills it in again.
                pstn_caller_text_.clear();
            }
            if (!processor_->show_call_dialog())
                processor_->show_tip("Incoming call on PSTN line...", kTipPersistent, true);
            if (processor_->headset_overrides())
                processor_->start_ringer_sound(kRingerOnTenths, kRingerOffTenths);
        }
        // Reloaded at every ring, so the time-out counts from the latest ring and not from the
        // first.
        state_->ring_timeout_left = read_setting(Setting::IncomingRingsTimeout);
    }
    if (!processor_->ip_line_active()) return;
    if (state_->ip_call_state == call_state::kIdle) {
        // The set is released to the line only if nobody is using it: handset down and no headset
        // taking over. Switching to idle with the handset up would cut the user off from the
        // computer.
        if (!processor_->headset_overrides() && !state_->handset_off_hook &&
            processor_->holders().ip_side_default())
            processor_->send(dc::kSwitchIdle, 0);  // the set rings from the line
    } else {
        processor_->stop_tone();
    }
}

void EventDispatcher::call_waiting_event() {
    // The exchange tests and sets in one step, so of two threads reporting the signal together
    // only one takes the first-time path.
    if (!call_waiting_.exchange(true)) {
        if (processor_->holders().on_without_clients())
            processor_->show_tip(kCallWaitingTip, kCallWaitingTipMs, true);
        return;
    }
    // A repeat while the tip shows keeps it for another 11 s.
    if (processor_->tip_shows(kCallWaitingTip))
        processor_->show_tip(kCallWaitingTip, kCallWaitingTipMs, true);
}

void EventDispatcher::long_data(DWORD code) {
    EventData e;
    {
        // The event is copied under the lock and written after its release, so a reader thread
        // storing the next event is not held up by the clients' records. The length replaces the
        // event's own parameter.
        std::lock_guard lock(state_->buffers_mutex);
        e = state_->long_event;
    }
    write(pstn_only(), code, static_cast<DWORD>(e.length), 0, e.data, e.length);
}

void EventDispatcher::caller_id(DWORD code) {
    // Set before the text is used, so a waiting caller appears only in a tip and does not
    // overwrite the text of the first caller.
    if (code == de::kCallWaitingCallerId) call_waiting_ = true;
    EventData e;
    {
        std::lock_guard lock(state_->buffers_mutex);
        e = state_->long_event;
    }
    // Two bytes or fewer end the procedure here: nothing is shown, written to the clients or
    // started as a call.
    if (e.length <= 2) {
        hide_log(" *** Error in Caller-ID - Length=%d ***", static_cast<int>(e.length));
        return;
    }
    hide_log("%s", caller_id_log_line(e.data, e.length).c_str());
    const std::string text = format_caller_id(e.data, e.length);
    // An empty text only skips the display. The raw data still goes to the clients, and the call
    // may still be started below.
    if (!text.empty()) {
        if (call_waiting_) {
            processor_->show_tip("Call-Waiting from [" + text + "] on PSTN line...",
                                 kCallWaitingTipMs, true);
        } else {
            {
                std::lock_guard lock(texts_mutex_);
                pstn_caller_text_ = text;
            }
            if (!processor_->show_call_dialog())
                processor_->show_tip("Incoming call from [" + text + "] on PSTN line...",
                                     kTipPersistent, true);
        }
    }
    write(pstn_only(), code, static_cast<DWORD>(e.length), 0, e.data, e.length);
    // A caller ID before the first ring (British Telecom) starts the call,
    // which keeps the caller's text: the rings that follow find the ring
    // time-out running and leave it.
    if (state_->pstn_call_state == call_state::kIdle && read_setting(Setting::HandleBtCallerId)) {
        processor_->start_ring_timer();
        processor_->set_call_states(true, call_state::kOffering, state_->ip_call_state);
        // The ringer has to be started here, because ring_handling skips its first-ring branch
        // once the timer runs. What that call still adds is the ring time-out and the release of
        // the set from the IP line.
        if (processor_->headset_overrides())
            processor_->start_ringer_sound(kRingerOnTenths, kRingerOffTenths);
        ring_handling();
    }
}

void EventDispatcher::full_duplex_on(DWORD p) {
    if (!processor_->open_or_on()) return;
    hide_log(" ###### FDX ON (%s) ######", p ? "TRUE" : "FALSE");
    full_duplex_ = true;
    if (state_->ip_call_state == call_state::kOffering && p != 0)
        ip_app_->request(ip_command::kFullDuplexOn, p);
}

void EventDispatcher::full_duplex_off(DWORD p) {
    // Cleared before the check, unlike in full_duplex_on, so the flag cannot stay set after the
    // device is no longer open or on. The IP application hears of the end in any IP call state but
    // idle, while the start is reported only for an offered call.
    full_duplex_ = false;
    if (!processor_->open_or_on()) return;
    hide_log(" ###### FDX off (%s) ######", p ? "TRUE" : "FALSE");
    if (state_->ip_call_state != call_state::kIdle && p != 0)
        ip_app_->request(ip_command::kFullDuplexOff, p);
}

}  // namespace mv::hidden
