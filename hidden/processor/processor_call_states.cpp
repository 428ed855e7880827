// The call states, the command path and the device's cached data as the
// processor and the dispatcher use them. Every command goes through the
// device binding's one path, whose sending rules keep the current
// switching, the IP streams' hold and the dial timing; the call states
// follow the switching commands there.
#include "common/device_caps.h"
#include "common/device_command_codes.h"
#include "common/system_commands.h"
#include "hidden/binding/device_binding.h"
#include "hidden/binding/device_queries.h"
#include "hidden/processor/command_processor.h"
#include "hidden/settings/settings.h"
#include "platform/window/window.h"

namespace mv::hidden {
namespace {

namespace dc = device_command;

// Timer ids are per window, and setting one that is in use replaces that timer, so these must
// differ from each other and from the open debounce's 8.
constexpr UINT_PTR kRingTimer = 2;
constexpr UINT_PTR kIpRingTimer = 3;
constexpr UINT kRingTimerMs = 1000;
constexpr UINT kIpRingTimerMs = 5000;

}  // namespace

LONG CommandProcessor::send(DWORD command, DWORD parameter) {
    return device_.send(command, parameter);
}

void CommandProcessor::set_call_states(bool set_switching, DWORD pstn, DWORD ip) {
    if (calls_) calls_->set(set_switching, pstn, ip);
}

// The tone and pause times come from the shared state, where commands 199 and 215 put them; the
// flash times are the ones initialise_after_open kept, in full and not divided by 10 as the device
// gets them.
DialTiming CommandProcessor::dial_timing() const {
    DialTiming t;
    t.dtmf_duration = state_.dtmf_duration_ms;
    t.pause = state_.pause_ms;
    t.flash_length = flash_length_;
    t.wait_before_flash = wait_before_flash_;
    t.wait_after_flash = wait_after_flash_;
    return t;
}

bool CommandProcessor::pstn_line_usable() const {
    if (queries_) return queries_->line_usable(false);
    if (read_setting(Setting::UseOtherIpClient)) return false;
    const DWORD caps = read_setting(Setting::DeviceCapabilities);
    // Capabilities of 0 mean nothing is known yet, so they do not rule the line out and the next
    // check decides.
    if (caps != 0 && !(caps & CAPS_HAS_LINE)) return false;
    return state_.pstn_line_exists != 0;
}

// The result is a copy: update_ip_line_flags changes its own to work out who will hold the device
// after a close.
Holders CommandProcessor::holders() const {
    Holders h;
    h.on = on_;
    h.pstn_clients = state_.pstn_clients > 0;
    h.ip_clients = state_.ip_clients > 0;
    h.default_handler_is_ip = state_.default_handler_is_ip != 0;
    return h;
}

// A device that is on without clients overrides whatever the setting says; the setting counts only
// with an IP client.
bool CommandProcessor::headset_overrides() const {
    const Holders h = holders();
    return h.on_without_clients() ||
           (h.ip_clients && read_setting(Setting::HeadsetOverridesSet) != 0);
}

// The model (1) and revision (17), with the cache as fallback.
DWORD CommandProcessor::cached_query(DWORD command) {
    // Any command other than the model query is read as the revision.
    const Setting setting =
        command == dc::kQueryModel ? Setting::DeviceModel : Setting::DeviceRevision;
    if (!queries_) return read_setting(setting);
    return queries_->query(command, setting, DeviceQueries::kFallback);
}

DWORD CommandProcessor::capabilities() {
    if (!queries_) return read_setting(Setting::DeviceCapabilities);
    return queries_->capabilities(DeviceQueries::kFallback).caps;
}

DWORD CommandProcessor::version_word(int mode) {
    // Model in the high byte, revision in the low one: model 8 and revision 60 give 0x083C, whose
    // family bits ip_allowed reads as 0x0800. The mode has no effect here.
    if (!queries_)
        return read_setting(Setting::DeviceRevision) + 256 * read_setting(Setting::DeviceModel);
    return queries_->version_word(mode);
}

DWORD CommandProcessor::extended_capabilities() {
    if (!queries_) return read_setting(Setting::ExtendedDeviceCapabilities);
    return queries_->capabilities(DeviceQueries::kFallback).ext_caps;
}

// The values are matched by position, so wave in, wave out, mixer must stay in the order of the
// struct's members. A device not found is passed on as -1.
DeviceNumbers CommandProcessor::device_numbers() const {
    return {device_.find_device(DeviceKind::WaveIn, false),
            device_.find_device(DeviceKind::WaveOut, false),
            device_.find_device(DeviceKind::Mixer, false)};
}

DeviceNumbers CommandProcessor::ip_bridge_device_numbers() const {
    return {device_.find_device(DeviceKind::WaveIn, true),
            device_.find_device(DeviceKind::WaveOut, true),
            device_.find_device(DeviceKind::Mixer, true)};
}

void CommandProcessor::start_ring_timer() {
    if (state_.window) SetTimer(state_.window, kRingTimer, kRingTimerMs, nullptr);
    // Each start loads the full timeout again, even when there is no window to run the timer.
    state_.ring_timeout_left = read_setting(Setting::IncomingRingsTimeout);
}

void CommandProcessor::start_ip_ring_timer() {
    // A flag left from an earlier call is cleared once no IP call is offering. During an offering
    // the exchange below lets only the first start through, so repeated ring events don't keep
    // pushing back the 5 s tick.
    if (state_.ip_call_state != call_state::kOffering) ip_ring_timer_ = false;
    if (ip_ring_timer_.exchange(true)) return;
    if (state_.window) SetTimer(state_.window, kIpRingTimer, kIpRingTimerMs, nullptr);
}

}  // namespace mv::hidden
