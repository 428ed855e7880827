// The call states and the command path as the processor and the dispatcher
// use them: the one place where their commands are sent, the side effects
// of a switching command on the call states, the owner that follows the
// call states, and the cached device data.
//
// A switching command moves the call states without a further idle
// switching (it is the switching). The release that ends a PSTN hang-up
// leaves them alone: the idle switching after it settles them.
//
// This form sends straight through the device binding; the async queue, the
// conversions for older devices and the capability queries with their
// temporary open belong to the command path beneath it.
#include "common/device_caps.h"
#include "common/device_command_codes.h"
#include "common/system_commands.h"
#include "hidden/command_processor.h"
#include "hidden/device_binding.h"
#include "hidden/dialogs.h"
#include "hidden/hide_log.h"
#include "hidden/settings.h"
#include "hidden/tray_icon.h"
#include "platform/window/window.h"

namespace mv::hidden {
namespace {

namespace cc = client_command;
namespace dc = device_command;
namespace wc = wave_command;

constexpr UINT_PTR kRingTimer = 2;
constexpr UINT_PTR kIpRingTimer = 3;

bool quiet_command(DWORD command) {
    return command == wc::kHeldStreamDone4274 || command == wc::kHeldStreamDone4275 ||
           command == 4311;
}

}  // namespace

LONG CommandProcessor::send(DWORD command, DWORD parameter) {
    if (!quiet_command(command))
        hide_log(" Command to Wave:;C%.08lx,%.08lx", static_cast<unsigned long>(command),
                 static_cast<unsigned long>(parameter));
    const bool held_before = ip_streams_held_;
    if (!hang_up_release_) {
        const DWORD pstn = state_.pstn_call_state;
        const DWORD ip = state_.ip_call_state;
        const DWORD pstn_unless_offering =
            pstn == call_state::kOffering ? call_state::kOffering : call_state::kIdle;
        switch (command) {
            case dc::kSwitchPhoneIp:
                set_call_states(false, pstn_unless_offering, ip);
                break;
            case dc::kSwitchPhoneLineIp:
            case dc::kSwitchHold:
            case dc::kSwitch90:
            case dc::kSwitchPhoneIpLineCanMute:
            case dc::kSwitch122:
                set_call_states(false, call_state::kConnected, ip);
                break;
            case dc::kSwitch42:
                set_call_states(false, pstn_unless_offering, call_state::kIdle);
                break;
            case dc::kSwitchIdle:
                set_call_states(false, state_.handset_off_hook ? pstn : pstn_unless_offering,
                                call_state::kIdle);
                break;
            case dc::kDtmfDuration:
                timing_.dtmf_duration = parameter;
                break;
            case dc::kPauseDuration:
                timing_.pause = parameter * 1000;
                break;
            case wc::kHoldIpStreamsOn:
                ip_streams_held_ = true;
                break;
            case wc::kHoldIpStreamsOff:
                ip_streams_held_ = false;
                break;
            default:
                break;
        }
    }
    const LONG rc = device_.send(command, parameter);
    if (rc != 0)
        ip_streams_held_ = held_before;
    else if (dc::is_switching(command))
        current_switching_ = command;
    return rc;
}

void CommandProcessor::set_call_states(bool set_switching, DWORD pstn, DWORD ip) {
    if (!open_or_on()) return;
    const DWORD old_pstn = state_.pstn_call_state.exchange(pstn);
    if (pstn != old_pstn) {
        hide_log(" **** PSTN CallState=;S%lu", static_cast<unsigned long>(pstn));
        dialogs_.refresh_volume_dialog();
        if (old_pstn == call_state::kOffering && ring_timer_running()) {
            if (state_.window) KillTimer(state_.window, kRingTimer);
            state_.ring_timeout_left = 0;
            stop_ringer_sound();
        }
        if (pstn == call_state::kConnected ||
            (pstn == call_state::kOffering && ip == call_state::kIdle)) {
            owner_ = cc::kOwnerPstn;
        } else if (pstn == call_state::kIdle) {
            if (ip == call_state::kIdle) {
                close_call_dialog();
                if (set_switching)
                    set_idle_switching();
                else
                    hide_log(" *** Skipping SetIdleSwitching to prevent two clicks ***");
                owner_ = cc::kOwnerNone;
            } else {
                if (!headset_overrides()) close_call_dialog();
                owner_ = cc::kOwnerIp;
            }
        }
        tray_.refresh();
        refresh_call_dialog();
    }
    if (!ip_line_active_ || ip == state_.ip_call_state) return;
    const DWORD old_ip = state_.ip_call_state.exchange(ip);
    hide_log(" **** IP CallState=;S%lu", static_cast<unsigned long>(ip));
    dialogs_.refresh_volume_dialog();
    if (old_ip == call_state::kOffering && ip_ring_timer_.exchange(false) && state_.window)
        KillTimer(state_.window, kIpRingTimer);
    if (ip == call_state::kConnected ||
        (ip == call_state::kOffering && pstn == call_state::kIdle)) {
        owner_ = cc::kOwnerIp;
    } else if (ip == call_state::kIdle) {
        if (pstn == call_state::kIdle) {
            close_call_dialog();
            if (set_switching)
                set_idle_switching();
            else
                hide_log(" *** Skipping(2) SetIdleSwitching to prevent two clicks ***");
            owner_ = cc::kOwnerNone;
        } else {
            if (!headset_overrides()) close_call_dialog();
            // The PSTN call goes back on the telephone set.
            if (set_switching) {
                const bool was = hanging_up_.exchange(true);
                hold_switching(true, true);
                hanging_up_ = was;
            }
            owner_ = cc::kOwnerPstn;
        }
    }
    tray_.refresh();
    refresh_call_dialog();
}

bool CommandProcessor::pstn_line_usable() const {
    if (read_setting(Setting::UseOtherIpClient)) return false;
    const DWORD caps = read_setting(Setting::DeviceCapabilities);
    if (caps != 0 && !(caps & CAPS_HAS_LINE)) return false;
    return state_.pstn_line_exists != 0;
}

Holders CommandProcessor::holders() const {
    Holders h;
    h.on = on_;
    h.pstn_clients = state_.pstn_clients > 0;
    h.ip_clients = state_.ip_clients > 0;
    h.default_handler_is_ip = state_.default_handler_is_ip != 0;
    return h;
}

bool CommandProcessor::headset_overrides() const {
    const Holders h = holders();
    return h.on_without_clients() ||
           (h.ip_clients && read_setting(Setting::HeadsetOverridesSet) != 0);
}

// The cached model and revision, asked of the device when it answers.
DWORD CommandProcessor::cached_query(DWORD command) {
    const Setting setting =
        command == dc::kQueryModel ? Setting::DeviceModel : Setting::DeviceRevision;
    const LONG answer = send(command, 0);
    if (answer > 0) {
        if (static_cast<DWORD>(answer) != read_setting(setting))
            write_setting(setting, static_cast<DWORD>(answer));
        return static_cast<DWORD>(answer);
    }
    return read_setting(setting);
}

// Mode 0 answers from the cache; modes 1 and 2 ask the device while it is
// open or being opened, 2 also for the capabilities and the part and serial
// number.
DWORD CommandProcessor::version_word(int mode) {
    DWORD model = read_setting(Setting::DeviceModel);
    DWORD revision = read_setting(Setting::DeviceRevision);
    if (mode != 0 && (open_or_on() || busy_)) {
        model = cached_query(dc::kQueryModel);
        revision = cached_query(dc::kQueryRevision);
        if (mode == 2) {
            send(dc::kQueryCapabilities, 0);
            query_part_serial();
        }
    }
    tray_.refresh_for_model(model);
    return revision + 256 * model;
}

// The part and serial number texts, as the last query left them.
void CommandProcessor::query_part_serial() {
    send(dc::kQueryPartSerial, 0);
    std::string part = read_setting_text(Setting::PartNumber);
    std::string serial = read_setting_text(Setting::SerialNumber);
    if (part.empty()) part = "Not available";
    if (serial.empty()) serial = "Not available";
    std::lock_guard lock(texts_mutex_);
    part_number_ = part;
    serial_number_ = serial;
}

DWORD CommandProcessor::extended_capabilities() {
    return read_setting(Setting::ExtendedDeviceCapabilities);
}

DeviceNumbers CommandProcessor::device_numbers() const {
    return {read_setting(Setting::WaveInDriverId), read_setting(Setting::WaveOutDriverId),
            read_setting(Setting::MixerDriverId)};
}

// The IP bridge device's numbers come from the wave driver's device list,
// which is not searched in this build.
DeviceNumbers CommandProcessor::ip_bridge_device_numbers() const {
    return {};
}

void CommandProcessor::start_ring_timer() {
    if (state_.window) SetTimer(state_.window, kRingTimer, 1000, nullptr);
    state_.ring_timeout_left = read_setting(Setting::IncomingRingsTimeout);
}

void CommandProcessor::start_ip_ring_timer() {
    if (ip_ring_timer_.exchange(true)) return;
    if (state_.window) SetTimer(state_.window, kIpRingTimer, 5000, nullptr);
}

}  // namespace mv::hidden
