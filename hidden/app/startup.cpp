/*
 * Decides whether this process becomes the running instance or only passes its verb to the one
 * that is. The first instance creates the window, loads the device drivers, adds the tray icon,
 * runs its own verb and settles the device state, all before the message loop starts. Both paths
 * share run_verbs(), which turns the line into a plan and carries it out.
 */
#include "hidden/app/startup.h"

#include "common/command_block.h"
#include "common/hidden_channel.h"
#include "common/os_class.h"
#include "common/system_commands.h"
#include "hidden/app/command_line_verbs.h"
#include "hidden/app/hidden_app.h"
#include "hidden/app/published_values.h"
#include "hidden/app/ring_test.h"
#include "hidden/app/single_instance.h"
#include "hidden/hardware_setup/class_registry.h"
#include "hidden/log/hide_log.h"
#include "hidden/settings/settings.h"
#include "hidden/win32/os_class.h"
#include "hidden/win32/process_start.h"

namespace mv::hidden {
namespace {

constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;

void send_call(HWND target, const std::string& number) {
    CommandBlock block =
        make_text_block(request_class::kCommand, client_command::kMakeCall, 0, number);
    COPYDATASTRUCT cds{hidden_channel::kKindIpRequest, static_cast<DWORD>(sizeof block), &block};
    // The block and its descriptor live on this stack; SendMessage returns only after the receiver
    // has handled them, which a posted message would not ensure.
    SendMessage(target, WM_COPYDATA, target, reinterpret_cast<LPARAM>(&cds));
}

int message_loop() {
    MSG msg{};
    while (GetMessage(&msg, 0, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return static_cast<int>(msg.wParam);
}

}  // namespace

// The state, device and dialogs used here belong to this process even when `target` is another's
// window. On a first start a posted message waits for message_loop(), while a sent one is handled
// before run_verbs() returns.
void run_verbs(const std::string& line, HWND target, bool forwarded, HiddenApp& app) {
    const VerbPlan plan = plan_verb(match_verb(line), line, forwarded);
    if (plan.offer_manual_configuration && read_setting(Setting::EnableManualConfiguration) == 99)
        write_setting(Setting::EnableManualConfiguration, 0);
    if (plan.repair_device_class_keys && os_is_win9x()) FixClassRegistry(win32::os_version_class());
    if (plan.set_end_after_setup) app.state().end_after_setup = true;
    if (plan.ring_test) run_ring_test(app.device(), app.dialogs());
    switch (plan.delivery) {
        case Delivery::None:
            break;
        case Delivery::Post:
            PostMessage(target, plan.message, plan.wparam, plan.lparam);
            break;
        case Delivery::Send:
            SendMessage(target, plan.message, plan.wparam, plan.lparam);
            break;
        case Delivery::CopyData:
            send_call(target, plan.call_number);
            break;
    }
}

HWND create_hidden_window(HiddenApp& app) {
    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &HiddenApp::window_proc;
    wc.lpszClassName = hidden_channel::kWindowClass;
    RegisterClass(&wc);
    // Must precede CreateWindowEx, which already calls window_proc while it creates the window.
    HiddenApp::install(&app);
    return CreateWindowEx(WS_EX_TOOLWINDOW, hidden_channel::kWindowClass,
                          hidden_channel::kWindowTitle, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
}

int run_hidden_application(const std::string& line) {
    SingleInstance instance;
    if (!instance.first()) {
        // If no window is found, the verb is dropped and the exit code is still 0.
        if (const HWND running = find_running_instance()) {
            HiddenApp app;
            app.load_settings();
            run_verbs(line, running, true, app);
        }
        return 0;
    }

    start_debug_window();
    HiddenApp app;
    AppState& state = app.state();
    app.load_settings();
    publish_values(own_program_path());

    const HWND window = create_hidden_window(app);
    if (!window) {
        stop_debug_window();
        return 0;
    }
    ShowWindow(window, SW_HIDE);

    app.device().load_pvdrv();
    if (!os_is_nt4() && read_setting(Setting::HandleUsb)) app.device().load_usb_library();
    // Without an icon, a timer fires every 1000 ms to try again.
    if (!app.tray().add(window)) SetTimer(window, timer_id::kTrayRetry, 1000, nullptr);

    run_verbs(line, window, false, app);
    app.hardware_setup().first_run_configuration(line.empty());
    app.tray().refresh_for_model(read_setting(Setting::DeviceModel));

    // With disable_device 0 the countdown is loaded. Otherwise an enabled device is told to
    // suspend, and only a result of 0 marks it disabled and resumable; any other result leaves the
    // state and the USB library as they are.
    if (state.disable_device == 0) {
        state.auto_start_countdown = read_setting(Setting::AutoStartTimeout);
        hide_log(" *** Loaded Auto-Activation timer ! ***");
        app.tray().refresh();
    } else if (state.device_enabled &&
               app.device().send(wave_command::kSuspendCom, state.com_port) == 0) {
        state.resume_allowed = true;
        state.device_enabled = false;
        app.tray().refresh();
        app.device().unload_usb_library();
    }
    if (state.auto_start_device == 1) state.auto_start_requested = true;

    const int exit_code = message_loop();
    // The mutex is held until the clean-up is done, so a start in the meantime does not become a
    // second first instance. The installed pointer is cleared before `app` goes out of scope.
    app.clean_up();
    instance.close();
    HiddenApp::install(nullptr);
    stop_debug_window();
    return exit_code;
}

}  // namespace mv::hidden
