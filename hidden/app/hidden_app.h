// The hidden application: its state, the modules it is made of and the
// window procedure of its hidden window "PvTspHiddenWindow". One instance
// per process; the window procedure reaches it through the window's user
// data.
//
// Requests of every client are served one at a time on the main thread (the
// senders wait for the result); the service thread of the event server runs
// its tick beside it.
#pragma once

#include <memory>

#include "hidden/app/power_decision.h"
#include "hidden/binding/audio_settings.h"
#include "hidden/binding/device_binding.h"
#include "hidden/binding/device_queries.h"
#include "hidden/calls/call_states.h"
#include "hidden/channel/wm_user2_table.h"
#include "hidden/dispatcher/event_dispatcher.h"
#include "hidden/event_server/event_server.h"
#include "hidden/hardware_setup/hardware_setup.h"
#include "hidden/ip_app/ip_app_interface.h"
#include "hidden/processor/command_processor.h"
#include "hidden/processor/command_sender.h"
#include "hidden/services/wav_player.h"
#include "hidden/settings/app_state.h"
#include "hidden/ui/dialogs.h"
#include "hidden/ui/tray_icon.h"
#include "hidden/ui/ui_ids.h"
#include "platform/window/window.h"

namespace mv::hidden {

inline constexpr UINT MM_WOM_OPEN = 955;
inline constexpr UINT MM_WOM_CLOSE = 956;
inline constexpr UINT MM_WOM_DONE = 957;
inline constexpr UINT MM_WIM_OPEN = 958;
inline constexpr UINT MM_WIM_CLOSE = 959;
inline constexpr UINT MM_WIM_DATA = 960;
inline constexpr UINT MM_MIXM_CONTROL_CHANGE = 977;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;

class HiddenApp {
  public:
    // The device binding may be replaced (tests); null takes the system's.
    explicit HiddenApp(std::unique_ptr<DeviceBinding> device = nullptr,
                       std::unique_ptr<IpAppInterface> ip_app = nullptr);
    ~HiddenApp();
    HiddenApp(const HiddenApp&) = delete;
    HiddenApp& operator=(const HiddenApp&) = delete;

    // Loads the settings of the start-up list.
    void load_settings();

    // The window procedure's body; `window` is the hidden window.
    LRESULT handle(HWND window, UINT msg, WPARAM wparam, LPARAM lparam);

    // The window procedure of the class: it serves the process's installed
    // application (one a process).
    static LRESULT window_proc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam);
    static void install(HiddenApp* app);

    // One pass of the service thread (every 100 ms).
    void service_tick();

    // After the message loop: the clean-up in its order (once).
    void clean_up();

    AppState& state() { return state_; }
    CommandProcessor& processor() { return processor_; }
    DeviceBinding& device() { return *device_; }
    EventDispatcher& dispatcher() { return dispatcher_; }
    EventServer& event_server() { return event_server_; }
    TrayIcon& tray() { return tray_; }
    Dialogs& dialogs() { return dialogs_; }
    WavPlayer& wav() { return wav_; }
    HardwareSetup& hardware_setup() { return hardware_; }
    IpAppInterface& ip_app() { return *ip_app_; }
    CallStates& call_states() { return call_states_; }
    CommandSender& sender() { return sender_; }
    DeviceQueries& queries() { return queries_; }
    AudioSettings& audio() { return audio_; }

    // The device's use as the standby and log-off decisions see it.
    DeviceUse device_use() const;

  private:
    LRESULT on_copydata(HWND window, WPARAM wparam, const COPYDATASTRUCT* cds);
    LRESULT on_request(bool ip, const CommandBlock& block);
    LRESULT on_user2(HWND window, WPARAM code, LPARAM parameter);
    LRESULT on_command(HWND window, WPARAM id);
    LRESULT on_timer(HWND window, UINT_PTR id);
    LRESULT on_power(HWND window, WPARAM event, LPARAM lparam);
    LRESULT on_query_end_session(HWND window, WPARAM wparam, LPARAM lparam);
    void on_end_session(HWND window, WPARAM wparam, LPARAM lparam);
    LRESULT on_create(HWND window);
    void on_close();
    void on_destroy();
    void suspend(DWORD parameter, LRESULT& result);
    void resume();
    void standby_resume();
    void ring_timeout_tick(HWND window);
    void debounce_end(HWND window);
    void simulate_line_switch_digit();
    void start_test_wizard();
    void count_down_debounce();
    void run_relayed_requests();
    void auto_start_tick();
    void pull_wave_message();
    void save_audio_settings();
    bool usb_allowed() const;
    bool pstn_line_usable();
    void wire_device_modules();
    void wire_user_interface();
    void wire_hardware_setup();
    void reread_default_handler();
    std::string usb_wave_out_name() const;

    AppState state_;
    std::unique_ptr<DeviceBinding> device_;
    std::unique_ptr<IpAppInterface> ip_app_;
    TrayIcon tray_;
    Dialogs dialogs_;
    WavPlayer wav_;
    HardwareSetup hardware_;
    EventDispatcher dispatcher_;
    CallStates call_states_;
    CommandSender sender_;
    DeviceQueries queries_;
    AudioSettings audio_;
    CommandProcessor processor_;
    EventServer event_server_;
    bool cleaned_up_ = false;
};

}  // namespace mv::hidden
