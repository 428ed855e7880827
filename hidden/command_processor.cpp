/*
 * Counts the holders of the device and carries out or forwards their commands. An open takes the
 * device for the first holder and later ones only raise the count; a close lowers the count and
 * releases the device with the last holder. An IP open is an internal PSTN open followed by a
 * request to the IP application, and is undone when that request fails. The device is held while
 * open_count_ is above zero or on_ is set; turn_on() and turn_off() use the same open and close
 * but keep their hold in on_. Commands of the IP line try ip_only_command() first and then share
 * the PSTN switch.
 */
#include "hidden/command_processor.h"

#include <algorithm>
#include <cstring>

#include "common/command_results.h"
#include "common/device_caps.h"
#include "common/device_command_codes.h"
#include "common/model_name.h"
#include "common/system_commands.h"
#include "hidden/audio_settings.h"
#include "hidden/capability_cache.h"
#include "hidden/device_binding.h"
#include "hidden/device_queries.h"
#include "hidden/dialogs.h"
#include "hidden/hide_log.h"
#include "hidden/ip_app_interface.h"
#include "hidden/settings.h"
#include "hidden/tray_icon.h"
#include "hidden/wav_player.h"

namespace mv::hidden {
namespace {

namespace cc = client_command;
namespace dc = device_command;
namespace wc = wave_command;

constexpr LRESULT result(DWORD value) {
    return static_cast<LRESULT>(value);
}

// Exactly one of origin_of() and from_of() is non-empty for a request, so the log reads "Internal
// PSTN OPEN_PLUG Command" for an internal one and "OPEN_PLUG Command from PSTN" for a client's.
const char* origin_of(const ProcessorRequest& r) {
    if (r.internal) return r.ip ? "Internal IP " : "Internal PSTN ";
    return "";
}

const char* from_of(const ProcessorRequest& r) {
    if (r.internal) return "";
    return r.ip ? " from IP" : " from PSTN";
}

// The commands whose device reply is handed back to the caller. For the other forwarded commands
// command() drops the reply and answers the request's default result.
bool is_query(DWORD command) {
    switch (command) {
        case dc::kQueryHookStatus:
        case dc::kQueryHeadsetStatus:
        case dc::kQueryRegister40:
        case dc::kQueryRegister56:
        case dc::kQueryRegister72:
        case dc::kQueryRegister88:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Longer input is cut to kCommandDataSize and null bytes count as empty. The array has one byte
// more than that limit, so the closing zero fits even at full length.
void ProcessorRequest::set_data(const void* bytes, std::size_t count) {
    length = bytes ? std::min(count, kCommandDataSize) : 0;
    if (length) std::memcpy(data, bytes, length);
    data[length] = 0;
}

// The data stays empty, so text() yields an empty string until set_data() is called on the result.
ProcessorRequest make_request(DWORD request_class, DWORD command, DWORD parameter, bool ip,
                              bool internal, LONG default_result) {
    ProcessorRequest r;
    r.request_class = request_class;
    r.command = command;
    r.parameter = parameter;
    r.ip = ip;
    r.internal = internal;
    r.default_result = default_result;
    return r;
}

// Holds the busy flag for the outermost open or close; a nested internal one
// leaves it set.
class CommandProcessor::BusyScope {
  public:
    // exchange() sets the flag and returns its old value in one step. The outermost scope sees
    // false and becomes the one that clears the flag; the open() nested in an IP open sees true
    // and leaves it alone.
    explicit BusyScope(std::atomic<bool>& busy) : busy_(busy), outer_(!busy.exchange(true)) {}
    ~BusyScope() {
        if (outer_) busy_ = false;
    }
    // A copy would carry outer_ along and clear the flag while the first scope is still running.
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    std::atomic<bool>& busy_;
    bool outer_;
};

CommandProcessor::CommandProcessor(AppState& state, DeviceBinding& device, IpAppInterface& ip_app,
                                   TrayIcon& tray, Dialogs& dialogs, WavPlayer& wav)
    : state_(state), device_(device), ip_app_(ip_app), tray_(tray), dialogs_(dialogs), wav_(wav) {}

// The busy flag is not tested here, so a caller that must refuse requests during an open or close
// has to ask busy() beforehand.
LRESULT CommandProcessor::process(const ProcessorRequest& r) {
    switch (r.request_class) {
        case request_class::kOpenPlug:
            return open(r);
        case request_class::kClosePlug:
            return close(r);
        case request_class::kCommand:
            return command(r);
        default:  // registration, unregistration
            return r.default_result;
    }
}

LRESULT CommandProcessor::open(const ProcessorRequest& r) {
    BusyScope busy(busy_);
    // A client's open restarts a running countdown from its setting, which puts off turn_on(),
    // since that refuses while the countdown is not zero. Internal opens are left out, so the
    // nested open of an IP client does not reload it a second time.
    if (state_.auto_start_countdown != 0 && !r.internal) {
        hide_log("!*** Reloaded Auto-Activation timer ! ***");
        state_.auto_start_countdown = read_setting(Setting::AutoStartReloadTimeout);
    }
    hide_log(" %sOPEN_PLUG Command%s", origin_of(r), from_of(r));
    return r.ip ? open_ip(r) : open_pstn(r);
}

LRESULT CommandProcessor::open_pstn(const ProcessorRequest&) {
    // The device is already held, so only the count changes: with on_ set and a count of 0 it
    // becomes 1 and no kOpenCom is sent.
    if (open_count_ > 0 || on_) {
        ++open_count_;
    } else {
        // The call and owner state is reset before the device is tried, so it is also cleared when
        // the open then fails.
        state_.owner = cc::kOwnerNone;
        state_.current_switching = default_switching_;
        state_.pstn_call_state = call_state::kIdle;
        state_.ip_call_state = call_state::kIdle;
        tray_.refresh();
        publish_com_port();
        if (!state_.device_enabled) return result(cmd_result::kDeviceClosed);
        state_.headset_in = false;
        LONG rc = device_.send(wc::kOpenCom, 0);
        // A 16-bit negative answer is sign-extended.
        if (rc >= 61440 && rc <= 65535) rc = static_cast<LONG>(static_cast<SHORT>(rc));
        // An answer of 65535 has become -1 by now and means busy, while 61440 has become -4096 and
        // is reported as a closed device below.
        if (rc == -1) return result(cmd_result::kBusy);
        if (rc != 0) {
            hide_log("!*&*&*&* Resource contention ??? (OPEN_COM returned %ld) *&*&*&*",
                     static_cast<long>(rc));
            return result(cmd_result::kDeviceClosed);
        }
        // Counted only once the device has answered 0, so the failure returns above have no count
        // to undo.
        ++open_count_;
    }
    tray_.refresh();
    dialogs_.refresh_volume_dialog();
    return result(cmd_result::kOpened);
}

// The model is read from the settings at each call, so a changed model counts from the next open
// on.
bool CommandProcessor::ip_allowed() const {
    const DWORD model = read_setting(Setting::DeviceModel);
    return ip_app_.installed() && model_family_of(model) != model_family::kJr;
}

// The IP application is started, if it has no window yet, before the device is taken. The answer
// of the inner PSTN open is passed on, so an IP client can also get the busy or closed result.
LRESULT CommandProcessor::open_ip(const ProcessorRequest&) {
    if (!ip_allowed()) return result(cmd_result::kIpAppMissing);
    if (!ip_app_.window()) ip_app_.start();
    if (!state_.device_enabled) return result(cmd_result::kDeviceClosed);
    // This internal open raises the same open_count_ that PSTN clients use, so one IP client
    // counts as one holder of the device.
    const LRESULT pstn = open(make_request(request_class::kOpenPlug, 0, 0, false, true));
    if (pstn == result(cmd_result::kOpened)) {
        if (ip_app_.request(ip_command::kOpen, 0) != result(cmd_result::kOpened)) {
            // The PSTN open has already succeeded and must be taken back. Otherwise the count
            // would stay one too high and the last client's close would not release the device.
            // The close is marked as PSTN, so it sends no close request to the IP application.
            close(make_request(request_class::kClosePlug, 0, 0, false, true));
            return result(cmd_result::kIpAppMissing);
        }
        ip_line_active_ = true;
    }
    dialogs_.refresh_volume_dialog();
    return pstn;
}

LRESULT CommandProcessor::close(const ProcessorRequest& r) {
    BusyScope busy(busy_);
    hide_log(" %sCLOSE_PLUG Command%s", origin_of(r), from_of(r));
    // The IP application is asked first. When it does not confirm, the count is untouched and the
    // device stays held.
    if (r.ip && ip_app_.request(ip_command::kClose, 0) != result(cmd_result::kClosed))
        return result(cmd_result::kIpAppMissing);
    return close_pstn_side(r);
}

// Lets go of one hold. A count of 2 drops to 1, and a count of 1 with on_ set drops to 0, with the
// device kept in both cases. A count of 1 without on_, or of 0 with on_, releases the device. A
// count of 0 without on_ answers closed and changes nothing.
LRESULT CommandProcessor::close_pstn_side(const ProcessorRequest& r) {
    // Read once, so that the tests below judge the same count.
    const LONG count = open_count_;
    if (count >= 2 || (count == 1 && on_)) {
        --open_count_;
    } else if (count <= 0 && !on_) {
        hide_log(" *** Already closed !!! ***");
        dialogs_.refresh_volume_dialog();
        return result(cmd_result::kClosed);
    } else {
        state_.owner = cc::kOwnerNone;
        state_.handset_off_hook = false;
        state_.headset_in = false;
        ip_app_.request(ip_command::kHeadsetState, 0);
        state_.current_switching = dc::kSwitchIdle;
        state_.pstn_call_state = call_state::kIdle;
        state_.ip_call_state = call_state::kIdle;
        tray_.refresh();
        // A default set through kSetDefaultSwitching lasts until this last close; the next first
        // open starts from kSwitchIdle.
        default_switching_ = dc::kSwitchIdle;
        wav_.stop_all();
        const LONG rc = device_.send(wc::kCloseCom, 0);
        // The count is not lowered on failure, so the device still counts as held and the close
        // can be repeated. The owner and call states above are already reset by then.
        if (rc != 0) return result(rc == -1 ? cmd_result::kBusy : cmd_result::kDeviceClosed);
        // During turn_off() the count is already 0 here, and the test keeps it from going
        // negative.
        if (open_count_ > 0) --open_count_;
    }
    update_ip_line_flags(r.ip);
    tray_.refresh();
    dialogs_.refresh_volume_dialog();
    return result(cmd_result::kClosed);
}

// The closing client is taken to be still counted in ip_clients, so it is subtracted first. With
// one IP client, its own close leaves 0, and the line then stays active only if on_ is set.
void CommandProcessor::update_ip_line_flags(bool ip_close) {
    const LONG ip_clients_after = state_.ip_clients - (ip_close ? 1 : 0);
    ip_line_active_ = on_ || ip_clients_after > 0;
}

// Writes the setting and tells the device only when the port differs from the one published last.
// The setting gets the whole value, the device only its low byte.
void CommandProcessor::publish_com_port() {
    const DWORD port = state_.com_port;
    if (port == published_com_port_) return;
    published_com_port_ = port;
    write_setting(Setting::ComPort, port);
    device_.send(wc::kComPort, port & 0xFF);
}

// Does nothing unless the device is enabled, free and allowed for IP, so open_count_ is 0 when the
// open below starts.
void CommandProcessor::turn_on() {
    if (!state_.device_enabled || state_.disable_device || busy_ || open_count_ > 0 || on_ ||
        !ip_allowed())
        return;
    if (state_.auto_start_countdown != 0) {
        hide_log("!*** IDC_START_IP blocked by timer ! ***");
        return;
    }
    if (open(make_request(request_class::kOpenPlug, 0, 0, true, true)) ==
        result(cmd_result::kOpened)) {
        // The open has counted 1. That hold now lives in on_, so the count goes back to 0 and
        // afterwards covers client opens alone.
        open_count_ = 0;
        on_ = true;
    }
    dialogs_.refresh_volume_dialog();
}

// Refused while a client of either line is present, because the close below releases the device
// itself.
void CommandProcessor::turn_off() {
    if (!ip_app_.installed() || !state_.device_enabled || state_.disable_device || busy_ || !on_ ||
        state_.pstn_clients > 0 || state_.ip_clients > 0)
        return;
    if (close(make_request(request_class::kClosePlug, 0, 0, true, true)) ==
        result(cmd_result::kClosed)) {
        open_count_ = 0;
        // on_ may be cleared only after the close. close_pstn_side() reads it, and with a count of
        // 0 and on_ already false it would answer "already closed" without sending kCloseCom.
        on_ = false;
        // The refresh inside the close ran while on_ was still set, so the icon is refreshed once
        // more.
        tray_.refresh();
    }
    dialogs_.refresh_volume_dialog();
}

// The default result is 0, which is the answer for commands that return no value of their own.
LRESULT CommandProcessor::internal_command(DWORD cmd, DWORD parameter) {
    return process(make_request(request_class::kCommand, cmd, parameter, false, true));
}

LRESULT CommandProcessor::device_closed(const char* what) {
    hide_log("!**** ERROR (%s) - device closed !", what);
    return result(cmd_result::kDeviceClosed);
}

// Suspending overrides the present owner and remembers it; restoring while suspended brings it
// back. An ordinary number is accepted only while there is no owner, and kOwnerNone frees the
// device whoever owns it. A request that is refused leaves only the line with the question mark in
// the log.
void CommandProcessor::set_owner(DWORD n) {
    hide_log(" **** Set device owner = %lu ?", static_cast<unsigned long>(n));
    if (n == cc::kOwnerSuspend) {
        saved_owner_ = state_.owner;
        state_.owner = cc::kOwnerSuspend;
        hide_log(" **** Suspend device owner !!!");
    } else if (n == cc::kOwnerRestore && state_.owner == cc::kOwnerSuspend) {
        state_.owner = saved_owner_;
        hide_log(" **** Restore device owner !!!");
    } else if (state_.owner == cc::kOwnerNone || n == cc::kOwnerNone) {
        state_.owner = n;
        hide_log(" **** Set device owner = %lu !!!", static_cast<unsigned long>(n));
    }
    tray_.refresh();
}

// The commands whose IP form differs from the PSTN one.
LRESULT CommandProcessor::ip_only_command(const ProcessorRequest& r, bool& handled) {
    // Assumed handled, so the cases below can return directly; only the default case clears it,
    // which sends command() on to the common switch.
    handled = true;
    switch (r.command) {
        case dc::kQueryModel:
        case dc::kQueryRevision:
        case cc::kInterfaceVersion:
        case cc::kTrayIconHandle:
            return ip_app_.request(r.command, 0);
        case dc::kQueryCapabilities:
            // IP clients get a fixed word instead of the capabilities read from the device or the
            // cache.
            return result(CAPS_WORD_IP_CLIENT);
        case cc::kOpenDialog:
            return ip_app_.configure(1, state_.pstn_line_exists != 0, true);
        case dc::kRepeatProgressOff:
        case dc::kRepeatProgressOn:
        case dc::kEventMask:
        case dc::kRingCallerIdMask:
        case dc::kCallWaitingMask:
            hide_log(" **** Ignoring command (IP) ****");
            return r.default_result;
        case dc::kDial:
            hide_log(" **** Ignoring DIAL command (IP) ****");
            return r.default_result;
        case cc::kDialDigits:
            if (!open_or_on()) return device_closed(("Dial " + r.text()).c_str());
            return ip_app_.request_text(ip_command::kDigits, r.text());
        case cc::kMakeCall:
            if (!open_or_on()) return device_closed(("Call " + r.text()).c_str());
            return ip_app_.request_text(ip_command::kCall, r.text());
        case cc::kAnswer:
            if (!open_or_on()) return device_closed("Answer Call");
            return ip_app_.request(ip_command::kAnswer, 0);
        case cc::kHangUp:
        case cc::kHangUpTapiClosed:
            if (!open_or_on()) return device_closed("hangup");
            // The parameter is 1 when the call is still being offered and 0 in the other call
            // states.
            return ip_app_.request(ip_command::kHangUp,
                                   state_.ip_call_state == call_state::kOffering ? 1 : 0);
        case cc::kValidateIpNumber: {
            std::string number = r.text();
            hide_log(" **** IP-Validate %s", number.c_str());
            // A leading tone or pulse letter is not part of the number: "T555" is validated as
            // "555". The empty test comes first because strchr() also matches a terminating zero.
            if (!number.empty() && std::strchr("TtPp", number.front())) number.erase(0, 1);
            // Only the answer for missing dialling rules is reported as a failure; other answers
            // of the application come back as 0.
            return ip_app_.request_text(ip_command::kValidate, number) ==
                           result(ip_command::kNoDiallingRules)
                       ? result(cmd_result::kDeviceClosed)
                       : 0;
        }
        default:
            handled = false;
            return 0;
    }
}

// Commands that no case below names are sent on to the device unchanged. Those that return no
// value answer the request's default result.
LRESULT CommandProcessor::command(const ProcessorRequest& r) {
    const char* kind = r.internal ? (r.ip ? "Internal IP Command" : "Internal PSTN Command")
                                  : (r.ip ? "Command from IP" : "Command from PSTN");
    hide_log(" %s: ;C%.08lx,%.08lx", kind, static_cast<unsigned long>(r.command),
             static_cast<unsigned long>(r.parameter));
    if (r.ip) {
        bool handled = false;
        const LRESULT answer = ip_only_command(r, handled);
        if (handled) return answer;
    }
    AudioValues& audio = state_.audio;
    switch (r.command) {
        case dc::kQueryModel:
            // Without the query module the stored setting is the answer, so the command works
            // before set_device_modules() has been called.
            if (!queries_) return result(read_setting(Setting::DeviceModel));
            return result(
                queries_->query(r.command, Setting::DeviceModel, DeviceQueries::kFallback));
        case dc::kQueryRevision:
            if (!queries_) return result(read_setting(Setting::DeviceRevision));
            return result(
                queries_->query(r.command, Setting::DeviceRevision, DeviceQueries::kFallback));
        case dc::kQueryCapabilities: {
            // The cached word passes through caps_for_clients() first, while the extended word
            // below is returned as it is cached.
            const DWORD caps = queries_ ? queries_->capabilities(DeviceQueries::kFallback).caps
                                        : caps_for_clients(read_cached_caps().caps);
            hide_log(" CAPS %.08lx", static_cast<unsigned long>(caps));
            return result(caps);
        }
        case cc::kExtendedCapabilities: {
            const DWORD ext = queries_ ? queries_->capabilities(DeviceQueries::kFallback).ext_caps
                                       : read_cached_caps().ext_caps;
            hide_log(" EXT CAPS %.08lx", static_cast<unsigned long>(ext));
            return result(ext);
        }
        case cc::kInterfaceVersion:
            if (queries_) return result(queries_->version_word(DeviceQueries::kFallback));
            // The model goes above the low byte and the revision into it: model 2 with revision 5
            // gives 517.
            return result(read_setting(Setting::DeviceRevision) +
                          256 * read_setting(Setting::DeviceModel));
        case cc::kTrayIconHandle:
            return result(tray_.icon_handle());
        case cc::kOpenDialog:
            return dialogs_.open(r.parameter);
        case cc::kDeviceInUse:
            return open_or_on() ? 1 : 0;
        case 104:  // wave-in gain
            return result(audio.wave_in_gain);
        case 120:  // wave-out volume
            return result(audio.wave_out_volume);
        case dc::kWaveInGainLevel:
            // Only the low 16 bits are kept, so 0x12345 is stored as 0x2345. Without an audio
            // module the value is just remembered.
            audio.wave_in_gain = r.parameter & 0xFFFF;
            if (audio_) audio_->apply(false);
            dialogs_.refresh_volume_dialog();
            return r.default_result;
        case dc::kWaveOutVolumeLevel:
            audio.wave_out_volume = r.parameter & 0xFFFF;
            if (audio_) audio_->apply(false);
            dialogs_.refresh_volume_dialog();
            return r.default_result;
        case cc::kSetWaveOutMute:
            // Unlike gain and volume, the mute is written to the settings right here and is not
            // passed to the audio module.
            audio.wave_out_mute = r.parameter;
            write_setting(Setting::WaveOutMute, r.parameter);
            dialogs_.refresh_volume_dialog();
            return r.default_result;
        case cc::kSetWaveInMute:
            audio.wave_in_mute = r.parameter;
            write_setting(Setting::WaveInMute, r.parameter);
            dialogs_.refresh_volume_dialog();
            return r.default_result;
        case cc::kGetWaveOutMute:
            return result(audio.wave_out_mute);
        case cc::kGetWaveInMute:
            return result(audio.wave_in_mute);
        case cc::kSuspendCom:
            hide_log(" **** SUSP ****");
            if (state_.device_enabled) {
                // The suspend command goes out before the USB library is unloaded.
                device_.send(wc::kSuspendCom, r.parameter);
                device_.unload_usb_library();
            }
            // Changed even when the device part above is skipped; kResumeCom sets it again in the
            // same way.
            state_.resume_allowed = false;
            return r.default_result;
        case cc::kResumeCom:
            hide_log(" **** REST ****");
            if (!state_.disable_device) {
                device_.send(wc::kResumeCom, r.parameter);
                device_.load_usb_library();
            }
            state_.resume_allowed = true;
            return r.default_result;
        case cc::kDialDigits:
            if (!open_or_on()) return device_closed(("Dial " + r.text()).c_str());
            hide_log(" **** Dial %s", r.text().c_str());
            return r.default_result;
        case cc::kMakeCall:
            if (!open_or_on()) return device_closed(("Call " + r.text()).c_str());
            hide_log(" **** Call %s", r.text().c_str());
            return r.default_result;
        case cc::kAnswer:
            // The tip goes away before the open test, so it is also hidden when the answer is
            // "device closed".
            tray_.hide_tip();
            if (!open_or_on()) return device_closed("Answer Call");
            hide_log(" **** Answer Call");
            return r.default_result;
        case cc::kHangUp:
        case cc::kHangUpTapiClosed:
            if (!open_or_on()) {
                tray_.hide_tip();
                return device_closed("hangup");
            }
            return r.default_result;
        case cc::kValidateIpNumber:
            return 0;
        case cc::kSetOwner:
            set_owner(r.parameter);
            return r.default_result;
        case cc::kGetOwner:
            return result(state_.owner);
        case cc::kGetPstnCallState:
            return result(state_.pstn_call_state);
        case cc::kGetIpCallState:
            return result(state_.ip_call_state);
        case cc::kSetIpCallState:
            state_.ip_call_state = r.parameter;
            return r.default_result;
        case cc::kSetDefaultSwitching:
            hide_log(" **** Default switching=%.08lx", static_cast<unsigned long>(r.parameter));
            // The current switching does not change here. The next open that takes the device
            // copies this default into it.
            default_switching_ = r.parameter;
            return r.default_result;
        case cc::kDistinctiveRingCount:
            return 0;
        case cc::kLogLine:
            log_line_as_sent(r.text());
            return r.default_result;
        case dc::kResetState:
            // With two or more opens the reset is not sent, as it would reach the device under the
            // other holders too.
            if (open_count_ < 2) device_.send(r.command, r.parameter);
            return r.default_result;
        default:
            break;
    }
    // The sending rules keep the current switching.
    const LONG reply = device_.send(r.command, r.parameter);
    // Going through DWORD keeps a reply of -1 at 0xFFFFFFFF in a 64-bit LRESULT instead of
    // extending its sign.
    return is_query(r.command) ? result(static_cast<DWORD>(reply)) : r.default_result;
}

}  // namespace mv::hidden
