// Opening and closing the device for the PSTN and the IP line, and turning it
// on and off for the user.
#include <algorithm>

#include "common/command_results.h"
#include "common/device_command_codes.h"
#include "common/system_commands.h"
#include "common/wm_user2_codes.h"
#include "hidden/dispatcher/event_dispatcher.h"
#include "hidden/hardware_setup/com_probe.h"
#include "hidden/hardware_setup/kernel_driver_keys.h"
#include "hidden/ip_app/ip_app_interface.h"
#include "hidden/log/hide_log.h"
#include "hidden/processor/command_processor.h"
#include "hidden/processor/command_sender.h"
#include "hidden/services/wav_player.h"
#include "hidden/settings/settings.h"
#include "hidden/ui/dialogs.h"
#include "hidden/ui/tray_icon.h"
#include "hidden/win32/os_class.h"

namespace mv::hidden {
namespace {

namespace cc = client_command;
namespace dc = device_command;
namespace wc = wave_command;

// The device-not-located dialog's answers.
constexpr int kDeviceErrorRetry = 1026;
constexpr int kDeviceErrorConfigure = 1;
constexpr int kDeviceErrorCancel = 2;

constexpr LRESULT result(DWORD value) {
    return static_cast<LRESULT>(value);
}

const char* origin_of(const ProcessorRequest& r) {
    if (r.internal) return r.ip ? "Internal IP " : "Internal PSTN ";
    return "";
}

const char* from_of(const ProcessorRequest& r) {
    if (r.internal) return "";
    return r.ip ? " from IP" : " from PSTN";
}

// The version word's bits 0x0E00 hold the model family; family 8 has no IP
// line.
constexpr DWORD kFamilyBits = 0x0E00;
constexpr DWORD kFamilyWithoutIp = 0x0800;

}  // namespace

// Holds the busy flag for the outermost open or close; a nested internal one
// leaves it set.
class CommandProcessor::BusyScope {
  public:
    explicit BusyScope(std::atomic<bool>& busy) : busy_(busy), outer_(!busy.exchange(true)) {}
    ~BusyScope() {
        if (outer_) busy_ = false;
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    std::atomic<bool>& busy_;
    bool outer_;
};

LRESULT CommandProcessor::open(const ProcessorRequest& r) {
    BusyScope busy(busy_);
    if (state_.auto_start_countdown != 0 && !r.internal) {
        hide_log("!*** Reloaded Auto-Activation timer ! ***");
        state_.auto_start_countdown = read_setting(Setting::AutoStartReloadTimeout);
    }
    hide_log(" %sOPEN_PLUG Command%s", origin_of(r), from_of(r));
    return r.ip ? open_ip(r) : open_pstn(r);
}

LRESULT CommandProcessor::open_pstn(const ProcessorRequest&) {
    if (open_count_ > 0 || on_) {
        ++open_count_;
        start_debounce();
        if (state_.pstn_call_state != call_state::kIdle ||
            state_.ip_call_state != call_state::kIdle)
            cancel_deferred_idle_switching();
    } else {
        const LRESULT first = first_open();
        if (first != result(cmd_result::kOpened)) return first;
        initialise_after_open();
        start_debounce();
        ++open_count_;
    }
    tray_.refresh();
    dialogs_.refresh_volume_dialog();
    return result(cmd_result::kOpened);
}

// Sends OPEN_COM; a 16-bit negative answer is sign-extended.
LONG CommandProcessor::open_com() {
    LONG rc = send(wc::kOpenCom, 0);
    if (rc >= 61440 && rc <= 65535) rc = static_cast<LONG>(static_cast<SHORT>(rc));
    return rc;
}

// The first open takes the device: 4129 when it answered.
LRESULT CommandProcessor::first_open() {
    state_.owner = cc::kOwnerNone;
    state_.current_switching = default_switching_.load();
    state_.pstn_call_state = call_state::kIdle;
    state_.ip_call_state = call_state::kIdle;
    tray_.refresh();
    publish_com_port();
    if (!state_.device_enabled) return result(cmd_result::kDeviceClosed);
    state_.headset_in = false;
    if (dispatcher_) dispatcher_->clear_headset_flags();
    debounce_ = debounce::kMarker;
    hide_log(" ==================>>> Pseudo-Start debouncing <<<=================");
    const LONG rc = open_com();
    if (rc == -1) {
        debounce_ = debounce::kOff;
        return result(cmd_result::kBusy);
    }
    if (rc != 0 && !recover_failed_open(rc)) {
        stop_debounce();
        return result(cmd_result::kDeviceClosed);
    }
    return result(cmd_result::kOpened);
}

// OPEN_COM failed with `rc`: the port is taken, or the device is not where
// it is configured. A device that answers the probe on its port is waited
// for (the waiting dialog retries every 5 s); otherwise the user is told and
// may configure another location. True once the device is open.
bool CommandProcessor::recover_failed_open(LONG rc) {
    const int found = probe_ ? probe_(static_cast<std::int32_t>(state_.com_port))
                             : CheckCom(static_cast<std::int32_t>(state_.com_port));
    if (found == 1) {
        hide_log("!*&*&*&* Resource contention ??? (OPEN_COM returned %ld) *&*&*&*",
                 static_cast<long>(rc));
        if (dialogs_.wait_for_port() == 0) return true;
    }
    if (!state_.device_enabled) return false;
    const int choice = device_error_ ? device_error_(rc) : kDeviceErrorCancel;
    if (choice == kDeviceErrorConfigure) {
        if (dialogs_.open(wm_user2::kDialogSetup) != 0) return false;
    } else if (choice != kDeviceErrorRetry) {
        return false;
    }
    return open_com() == 0;
}

bool CommandProcessor::ip_allowed() {
    return ip_app_.installed() && (version_word(0) & kFamilyBits) != kFamilyWithoutIp;
}

LRESULT CommandProcessor::open_ip(const ProcessorRequest&) {
    if (!ip_allowed()) return result(cmd_result::kIpAppMissing);
    if (!ip_app_.window()) ip_app_.start();
    if (!state_.device_enabled) return result(cmd_result::kDeviceClosed);
    const LRESULT pstn = open(make_request(request_class::kOpenPlug, 0, 0, false, true));
    if (pstn == result(cmd_result::kOpened)) {
        if (ip_app_.request(ip_command::kOpen, 0) != result(cmd_result::kOpened)) {
            close(make_request(request_class::kClosePlug, 0, 0, false, true));
            return result(cmd_result::kIpAppMissing);
        }
        ip_line_active_ = true;
    }
    dialogs_.refresh_volume_dialog();
    return pstn;
}

void CommandProcessor::publish_com_port() {
    const DWORD port = state_.com_port;
    if (port == published_com_port_) return;
    published_com_port_ = port;
    write_setting(Setting::ComPort, port);
    // The kernel driver takes the same port at its next start (every NT
    // class, so that it never holds COM1 while the device is elsewhere).
    if (!os_is_win9x()) WriteDriverComPort(port);
    send(wc::kComPort, port & 0xFF);
}

LRESULT CommandProcessor::close(const ProcessorRequest& r) {
    BusyScope busy(busy_);
    hide_log(" %sCLOSE_PLUG Command%s", origin_of(r), from_of(r));
    if (r.ip && ip_app_.request(ip_command::kClose, 0) != result(cmd_result::kClosed))
        return result(cmd_result::kIpAppMissing);
    return close_pstn_side(r);
}

LRESULT CommandProcessor::close_pstn_side(const ProcessorRequest& r) {
    const LONG count = open_count_;
    if (count >= 2 || (count == 1 && on_)) {
        --open_count_;
        update_ip_line_flags(r);
    } else if (count <= 0 && !on_) {
        hide_log(" *** Already closed !!! ***");
        dialogs_.refresh_volume_dialog();
        return result(cmd_result::kClosed);
    } else {
        stop_debounce();
        state_.owner = cc::kOwnerNone;
        state_.handset_off_hook = false;
        state_.headset_in = false;
        if (dispatcher_) dispatcher_->clear_headset_flags();
        ip_app_.request(ip_command::kHeadsetState, 0);
        state_.current_switching = dc::kSwitchIdle;
        state_.pstn_call_state = call_state::kIdle;
        state_.ip_call_state = call_state::kIdle;
        tray_.refresh();
        default_switching_ = dc::kSwitchIdle;
        update_ip_line_flags(r);
        wav_.stop_all();
        const LONG rc = send(wc::kCloseCom, 0);
        if (rc != 0) return result(rc == -1 ? cmd_result::kBusy : cmd_result::kDeviceClosed);
        // Turned on, the count is 0 already.
        if (open_count_ > 0) --open_count_;
    }
    tray_.refresh();
    dialogs_.refresh_volume_dialog();
    return result(cmd_result::kClosed);
}

// The clients are counted as they will be after this close. Closing the IP
// side of a device the user turned on (an internal IP close) turns it off,
// so ON counts as off for it.
void CommandProcessor::update_ip_line_flags(const ProcessorRequest& r) {
    Holders after = holders();
    const bool turning_off = r.ip && r.internal;
    if (turning_off) after.on = false;
    if (!r.internal) {
        const LONG left = (r.ip ? state_.ip_clients : state_.pstn_clients) - 1;
        (r.ip ? after.ip_clients : after.pstn_clients) = left > 0;
    }
    if (state_.pstn_call_state == call_state::kIdle && state_.ip_call_state == call_state::kIdle)
        set_idle_switching(after, false);
    ip_line_active_ = after.on || after.ip_clients;
}

void CommandProcessor::turn_on() {
    if (!state_.device_enabled || state_.disable_device || busy_ || open_count_ > 0 || on_ ||
        (sender_ && sender_->held_open()) || !ip_allowed())
        return;
    if (state_.auto_start_countdown != 0) {
        hide_log("!*** IDC_START_IP blocked by timer ! ***");
        return;
    }
    if (open(make_request(request_class::kOpenPlug, 0, 0, true, true)) ==
        result(cmd_result::kOpened)) {
        open_count_ = 0;
        on_ = true;
    }
    dialogs_.refresh_volume_dialog();
}

void CommandProcessor::turn_off() {
    if (!ip_app_.installed() || !state_.device_enabled || state_.disable_device || busy_ || !on_ ||
        state_.pstn_clients > 0 || state_.ip_clients > 0)
        return;
    if (close(make_request(request_class::kClosePlug, 0, 0, true, true)) ==
        result(cmd_result::kClosed)) {
        open_count_ = 0;
        on_ = false;
        tray_.refresh();
    }
    dialogs_.refresh_volume_dialog();
}

// Nothing is done while an open or close runs: those flows send to the IP
// application themselves, and they are what decides the device's state.
void CommandProcessor::ip_app_missing() {
    if (!on_ || busy_ || open_count_ > 0 || state_.pstn_clients > 0 || state_.ip_clients > 0)
        return;
    BusyScope busy(busy_);
    hide_log(" Internal PSTN CLOSE_PLUG Command (IP-Telephony application missing)");
    close_pstn_side(make_request(request_class::kClosePlug, 0, 0, false, true));
    open_count_ = 0;
    on_ = false;
    tray_.refresh();
}

// The IP side's close when Windows ends the program. A device that only ON
// held is closed by it and ON goes with it, as when the user turns it off,
// so that nothing closes the device a second time.
LRESULT CommandProcessor::close_ip_line_at_exit() {
    const bool only_on_holds = on_ && open_count_ == 0;
    const LRESULT rc = process(make_request(request_class::kClosePlug, 0, 0, true, true));
    if (only_on_holds && rc == result(cmd_result::kClosed)) on_ = false;
    return rc;
}

}  // namespace mv::hidden
