#include "hidden/app/hidden_app.h"

#include <cstring>

#include "common/device_caps.h"
#include "common/hidden_channel.h"
#include "common/system_commands.h"
#include "common/wm_user2_codes.h"
#include "hidden/binding/usb_hot_key.h"
#include "hidden/hardware_setup/com_probe.h"
#include "hidden/hardware_setup/kernel_driver_keys.h"
#include "hidden/log/hide_log.h"
#include "hidden/settings/settings.h"
#include "hidden/ui/ringer_wave.h"
#include "hidden/win32/os_class.h"
#include "platform/loader/library.h"
#include "platform/mm/mmsystem.h"
#include "platform/mm/play_sound.h"

namespace mv::hidden {
namespace {

HiddenApp* g_app = nullptr;

}  // namespace

HiddenApp::HiddenApp(std::unique_ptr<DeviceBinding> device, std::unique_ptr<IpAppInterface> ip_app)
    : device_(device ? std::move(device) : std::make_unique<DeviceBinding>()),
      ip_app_(ip_app ? std::move(ip_app) : std::make_unique<IpAppInterface>()),
      dialogs_(state_),
      hardware_(state_),
      call_states_(state_, tray_, dialogs_),
      sender_(state_, *device_, call_states_),
      queries_(state_, *device_),
      audio_(state_, *device_),
      processor_(state_, *device_, *ip_app_, tray_, dialogs_, wav_) {
    wire_device_modules();
}

// The device binding, the sending rules, the call states, the queries and
// the audio settings reach the rest of the application through these.
void HiddenApp::wire_device_modules() {
    BindingContext ctx;
    ctx.state = &state_;
    ctx.device_on = [this] { return processor_.turned_on(); };
    ctx.dispatch = [this](DWORD code, DWORD parameter) { dispatcher_.dispatch(code, parameter); };
    ctx.refresh_volume_dialog = [this] { dialogs_.refresh_volume_dialog(); };
    ctx.volume_key = [this](bool up) { audio_.volume_key(up); };
    ctx.hot_key = [this] { run_usb_hot_key(state_.window); };
    device_->attach(std::move(ctx));
    device_->set_sender(&sender_);
    ip_app_->set_missing_handler([this] { processor_.ip_app_missing(); });

    sender_.set_line_usable([this] { return queries_.line_usable(false); });
    sender_.set_headset_overrides([this] { return processor_.headset_overrides(); });
    call_states_.set_activity([this] { return processor_.open_or_on(); },
                              [this] { return processor_.ip_line_active(); });

    DeviceActivity activity;
    activity.open_or_on = [this] { return processor_.open_or_on(); };
    activity.opening_or_closing = [this] { return processor_.busy(); };
    // An open in progress holds the device too: its initialisation asks the
    // device, and a temporary open then would close the port it just took.
    activity.held_by_client = [this] {
        return processor_.open_or_on() || processor_.busy() || state_.pstn_clients > 0 ||
               state_.ip_clients > 0;
    };
    queries_.set_activity(std::move(activity));
    queries_.set_audio(&audio_);
    queries_.set_tray(&tray_);
    audio_.set_event_writer(
        [this](DWORD code, DWORD parameter) { event_server_.write_pstn_event(code, parameter); });
    processor_.set_device_modules(&queries_, &audio_);
    processor_.use_call_states(&call_states_, &sender_);
    call_states_.set_effects(&processor_);
    dispatcher_.link(state_, processor_, event_server_, *ip_app_, wav_);
    wav_.set_event_writer(
        [this](DWORD code, DWORD parameter) { event_server_.write_pstn_event(code, parameter); });
    wav_.set_wave_driver([this](DWORD command) { return processor_.send(command, 0); });
    processor_.set_tone_poster(
        [this](DWORD tone) { event_server_.post_tone_after_playback(tone); });
    event_server_.set_tone_player([this](DWORD tone) { processor_.play_tone(tone); });
    wire_user_interface();
}

// The tray, its tip and ringer, and the dialogs reach the device's use and
// the commands through these.
void HiddenApp::wire_user_interface() {
    UiContext ui;
    ui.open_or_on = [this] { return processor_.open_or_on(); };
    ui.turned_on = [this] { return processor_.turned_on(); };
    ui.busy = [this] { return processor_.busy(); };
    ui.ip_line_active = [this] { return processor_.ip_line_active(); };
    ui.hanging_up = [this] { return processor_.hanging_up(); };
    ui.headset_overrides = [this] { return processor_.headset_overrides(); };
    ui.pstn_line_usable = [this] { return pstn_line_usable(); };
    ui.send = [this](DWORD command, DWORD parameter) {
        return processor_.send(command, parameter);
    };
    ui.internal_pstn = [this](DWORD command) {
        return static_cast<LONG>(processor_.internal_command(command, 0));
    };
    ui.internal_ip = [this](DWORD command) {
        return static_cast<LONG>(processor_.internal_ip_command(command));
    };
    ui.hold_switching = [this](bool pstn_call, bool ip_call) {
        processor_.hold_switching(pstn_call, ip_call);
    };
    ui.tray_added = [this] {
        device_->send(wave_command::kHiddenHandle, state_.window);
        processor_.publish_com_port();
        audio_.apply(true);
    };
    ui.pstn_caller_text = [this] { return dispatcher_.pstn_caller_text(); };
    ui.ip_caller_text = [this] { return dispatcher_.ip_caller_text(); };
    ui.usb_wave_out_name = [this] { return usb_wave_out_name(); };
    ui.apply_audio = [this](bool save) { audio_.apply(save); };
    ui.read_capabilities = [this] { return queries_.capabilities(2).caps; };
    ui.version_word = [this](int mode) { return processor_.version_word(mode); };
    ui.set_threshold = [this](LONG kind, LONG value) {
        const auto f = device_->usb().set_threshold;
        return f ? f(kind, value) : -1L;
    };
    ui.distinctive_ring_dialog = [this](HWND owner) {
        const auto f = device_->usb().distinctive_ring_dialog;
        return f ? f(owner) : -1L;
    };
    ui.ip_configure = [this](DWORD kind) {
        return ip_app_->configure(kind, pstn_line_usable(), true);
    };
    ui.ip_request = [this](DWORD command, DWORD parameter) {
        return ip_app_->request(command, parameter);
    };
    ui.reread_default_handler = [this] { reread_default_handler(); };
    ui.wave_driver_version = [this] { return device_->wave_driver_version(); };
    ui.publish_com_port = [this] { processor_.publish_com_port(); };
    ui.hardware_setup = [this] { return hardware_.run_setup_dialog(); };
    // Around the hardware set-up on the NT family: the adapter's port goes
    // back to the serial driver, and afterwards to the kernel driver.
    ui.stop_driver_service = [] { return StopPortDrivers() == 1; };
    ui.restart_driver_service = [] { StartPortDrivers(); };
    tray_.set_context(&state_, std::move(ui), GetModuleHandle(nullptr));
    dialogs_.set_context(&tray_.context(), GetModuleHandle(nullptr),
                         [this] { return tray_.model_name(); });
    tray_.set_volume_dialog_opener([this] { dialogs_.open(wm_user2::kDialogVolume); });
    wire_hardware_setup();
    platform::register_wave_resource(GetModuleHandle(nullptr), kRingerWaveResource,
                                     make_ringer_wave());
}

// The hardware set-up drives both device libraries itself and reaches the
// port's suspension, the Com-Port publication and the version query
// through these.
void HiddenApp::wire_hardware_setup() {
    SetupContext setup;
    setup.pvdrv = &device_->pvdrv();
    setup.usb = &device_->usb();
    setup.publish_com_port = [this] { processor_.publish_com_port(); };
    setup.suspend_port = [this] { return dialogs_.enter_hardware_setup(); };
    setup.resume_port = [this] { dialogs_.leave_hardware_setup(); };
    setup.version_word = [this](int mode) { return processor_.version_word(mode); };
    setup.usb_handling = [this] { return usb_allowed(); };
    setup.tray_shown = [this] { return tray_.shown(); };
    setup.refresh_tray = [this] { tray_.refresh(); };
    setup.open_dialog = [this](DWORD selector) { return dialogs_.open(selector); };
    // The COM-port probe, which hands the USB location to the USB probe.
    setup.check_com = [](LONG port) { return static_cast<LONG>(CheckCom(port)); };
    SetUsbProbe([this] { return static_cast<int>(hardware_.probe_usb_device()); });
    hardware_.set_context(std::move(setup), GetModuleHandle(nullptr));
    // An open that fails shows the device error dialog (not forced).
    processor_.set_open_failure_hooks(
        {}, [this](LONG code) { return hardware_.show_device_error(0, false, code); });
}

// "Default Handler is IP" read again; with both calls idle the idle
// switching follows it, else a lone call's prompt is shown again while the
// first digit may still switch lines.
void HiddenApp::reread_default_handler() {
    state_.default_handler_is_ip = read_setting(Setting::DefaultHandlerIsIp);
    if (state_.pstn_call_state == call_state::kIdle && state_.ip_call_state == call_state::kIdle)
        processor_.set_idle_switching(false);
    else
        dispatcher_.show_first_digit_prompt();
}

// The name of the USB device's own wave output, when the device has one.
std::string HiddenApp::usb_wave_out_name() const {
    if (state_.com_port != 96) return {};
    const LONG id = processor_.device_numbers().wave_out;
    WAVEOUTCAPS caps{};
    if (id < 0 ||
        waveOutGetDevCaps(static_cast<UINT_PTR>(id), &caps, sizeof caps) != MMSYSERR_NOERROR)
        return {};
    return std::string(caps.szPname, strnlen(caps.szPname, sizeof caps.szPname));
}

HiddenApp::~HiddenApp() {
    SetUsbProbe({});
    event_server_.stop();
    // The USB library's threads call into the modules below: they end with
    // its device, before the modules go.
    device_->unload_usb_library();
    device_->set_sender(nullptr);
    device_->attach({});
    if (g_app == this) g_app = nullptr;
}

void HiddenApp::install(HiddenApp* app) {
    g_app = app;
}

LRESULT HiddenApp::window_proc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (!g_app) return DefWindowProc(window, msg, wparam, lparam);
    return g_app->handle(window, msg, wparam, lparam);
}

bool HiddenApp::usb_allowed() const {
    return !os_is_nt4() && read_setting(Setting::HandleUsb);
}

// The PSTN line is not usable when another IP client owns the telephone set,
// when the device's known capability word has no line, or when the user
// chose to use the telephone set only.
bool HiddenApp::pstn_line_usable() {
    return queries_.line_usable(false);
}

void HiddenApp::load_settings() {
    // On NT4 the kernel driver's port is the source of the setting.
    if (os_is_nt4()) {
        state_.com_port = ReadDriverComPort(99);
        write_setting(Setting::ComPort, state_.com_port);
    } else {
        state_.com_port = read_setting(Setting::ComPort);
    }
    AudioValues& a = state_.audio;
    a.wave_out_volume = read_setting(Setting::WaveOutVolume);
    a.wave_out_mute = read_setting(Setting::WaveOutMute);
    a.wave_in_gain = read_setting(Setting::WaveInGain);
    a.wave_in_mute = read_setting(Setting::WaveInMute);
    a.echo_canceling = read_setting(Setting::WaveEchoCanceling);
    a.wave_can_switch_line = read_setting(Setting::WaveCanSwitchLine);
    state_.pstn_line_exists = read_setting(Setting::PstnLineExists);
    state_.disable_device = read_setting(Setting::DisableDevice);
    state_.auto_start_device = read_setting(Setting::AutoStartDevice);
    state_.default_handler_is_ip = read_setting(Setting::DefaultHandlerIsIp);
    if (!pstn_line_usable()) {
        a.wave_can_switch_line = 1;
        state_.default_handler_is_ip = 1;
        write_setting(Setting::DefaultHandlerIsIp, 1);
    }
}

void HiddenApp::save_audio_settings() {
    const AudioValues& a = state_.audio;
    write_setting(Setting::WaveOutVolume, a.wave_out_volume);
    write_setting(Setting::WaveOutMute, a.wave_out_mute);
    write_setting(Setting::WaveInGain, a.wave_in_gain);
    write_setting(Setting::WaveInMute, a.wave_in_mute);
}

DeviceUse HiddenApp::device_use() const {
    DeviceUse u;
    u.open = processor_.open_count() > 0;
    u.turned_on = processor_.turned_on();
    u.clients_hold = state_.pstn_clients > 0 || state_.ip_clients > 0;
    u.turned_off_for_standby = state_.turned_off_for_standby;
    u.closed_for_standby = state_.closed_for_standby;
    return u;
}

LRESULT HiddenApp::handle(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        case WM_COPYDATA:
            return on_copydata(window, wparam, reinterpret_cast<const COPYDATASTRUCT*>(lparam));
        case wm_user2::kMessage:
            return on_user2(window, wparam, lparam);
        case WM_TRAY_CALLBACK:
            return tray_.on_callback(wparam, lparam);
        case kCallDialogMessage:
            dialogs_.call_dialog().on_request(wparam);
            return 0;
        case WM_COMMAND:
            return on_command(window, wparam & 0xFFFF);
        case WM_TIMER:
            return on_timer(window, wparam);
        case MM_WOM_DONE:
        case MM_WIM_DATA:
            wav_.on_wave_message(msg, wparam, lparam);
            return 0;
        case MM_WOM_OPEN:
        case MM_WOM_CLOSE:
        case MM_WIM_OPEN:
        case MM_WIM_CLOSE:
            return 0;
        case MM_MIXM_CONTROL_CHANGE:
            // Only the USB device's mixer reports here.
            device_->on_mixer_control_change(static_cast<MixerHandle>(wparam),
                                             static_cast<DWORD>(lparam));
            return 0;
        case WM_SYSCOMMAND:
            return 0;
        case WM_QUERYENDSESSION:
            return on_query_end_session(window, wparam, lparam);
        case WM_ENDSESSION:
            on_end_session(window, wparam, lparam);
            return 0;
        case WM_POWERBROADCAST:
            return on_power(window, wparam, lparam);
        case WM_CREATE:
            return on_create(window);
        case WM_CLOSE:
            on_close();
            return DefWindowProc(window, msg, wparam, lparam);
        case WM_DESTROY:
            on_destroy();
            return 0;
        default:
            return DefWindowProc(window, msg, wparam, lparam);
    }
}

LRESULT HiddenApp::on_create(HWND window) {
    state_.window = window;
    if (event_server_.start(window, [this] { service_tick(); }) < 0) return -1;
    tray_.status_tip().create(window);
    return 0;
}

void HiddenApp::on_close() {
    if (processor_.ip_line_active()) {
        hide_log(" *** Closing NETVEIL because Windows wants to ***");
        processor_.close_ip_line_at_exit();
    }
    if (processor_.open_or_on()) {
        hide_log(" *** Closing DEVICE because Windows wants to ***");
        wav_.stop_all();
        device_->send(wave_command::kCloseCom, 0);
        tray_.refresh();
        dialogs_.refresh_volume_dialog();
    }
}

void HiddenApp::on_destroy() {
    save_audio_settings();
    event_server_.stop();
    PostQuitMessage(0);
}

// The steps of the service thread's tick, in their order.
void HiddenApp::service_tick() {
    count_down_debounce();
    tray_.ringer_step();
    run_relayed_requests();
    auto_start_tick();
    sender_.flush_one();
    pull_wave_message();
}

// The pulse-and-flash debounce after an off-hook runs in ticks; the main
// thread loads it.
void HiddenApp::count_down_debounce() {
    DWORD left = state_.pulse_flash_debounce;
    while (left != 0 && !state_.pulse_flash_debounce.compare_exchange_weak(left, left - 1)) {
    }
}

// One WM_USER+2 that the wave driver posted to the hidden window is taken out
// of the main thread's queue and handled here, so that device events do not
// wait behind a request the main thread is serving.
void HiddenApp::pull_wave_message() {
    if (!state_.window) return;
    MSG msg{};
    if (!PeekMessage(&msg, state_.window, wm_user2::kMessage, wm_user2::kMessage, PM_REMOVE))
        return;
    hide_log(" *** Wave-->Hidden (Through Thread) ***");
    DispatchMessage(&msg);
}

void HiddenApp::run_relayed_requests() {
    for (const RelayedRequests::Request& r : state_.relayed.take())
        device_->send(r.command, r.parameter);
}

void HiddenApp::auto_start_tick() {
    DWORD left = state_.auto_start_countdown;
    if (left != 0) {
        state_.auto_start_countdown = --left;
        if (left == 0) {
            hide_log(" *** AutoStart timer elapsed... ***");
            tray_.refresh();
            dialogs_.refresh_volume_dialog();
        }
    }
    if (!state_.auto_start_requested || left != 0) return;
    if (processor_.busy()) {
        hide_log(" *** AutoStart: PvHide is BUSY, so I'll try later ***");
        return;
    }
    if (ip_app_->window()) {
        hide_log(" *** AutoStart: Trying... ***");
        state_.auto_start_requested = false;
        PostMessage(state_.window, WM_COMMAND, menu_id::kTurnOn, 0);
    }
}

void HiddenApp::clean_up() {
    if (cleaned_up_) return;
    cleaned_up_ = true;
    device_->unload_pvdrv();
    device_->unload_usb_library();
    save_audio_settings();
    tray_.remove();
    wav_.close_all();
    device_->send(wave_command::kHiddenHandle, 0);
    device_->close_mixer();
}

}  // namespace mv::hidden
