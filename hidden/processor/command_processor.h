// The command processor: every request of a client, of the IP-telephony
// application's clients, of the tray menu and dialogs and of the event
// dispatcher ends here. It opens and closes the device for the two kinds of
// lines (PSTN and IP), turns the device on and off for the user, interprets
// dial strings, places, answers and ends calls, moves the telephone set
// between the lines, runs the initialisation list after the first open and
// passes every other command to the device.
//
// Each request carries its class (3 command, 4 open, 5 close), command,
// parameter, data (at most 512 bytes, always followed by a zero), default
// result, whether it belongs to the IP line and whether the hidden
// application made it itself (internal).
//
// Open count and ON: each PSTN open (a client's class 4, or the PSTN side of
// an IP open) adds one to the open count; turning the device on (menu
// 40019, auto-start) is an internal IP open after which the count is 0 and
// ON is set. The device is open while the count is above 0 or ON is set.
//
// The busy flag is set while an open or close is carried out, from the
// moment the outermost one starts until it ends (an IP open runs an internal
// PSTN open inside it); the window answers opens and closes that arrive in
// that time with 4133.
//
// The open debounce runs for 750 ms after every open and after a PSTN
// hang-up that released the line (timer 8); while it runs hook events only
// update the off-hook flag and the idle switching is skipped. Before the
// device answers its first open the debounce holds the marker 999.
//
// Threads: requests come on the main thread; the service thread (WM_USER+2
// taken from the main thread's queue) and the USB library's reader thread
// reach the processor through the event dispatcher. The flags they share
// are atomic; the busy flag and the command path's sending rule keep two
// opens or two device commands from overlapping.
//
// Where the work belongs to a module that is not built yet (the tray's call
// dialog and ringer sound, the dialogs, WAV and tone synthesis), the
// processor does the least true thing: a tip for the dialog, the hardware
// tone command for a tone, a log line for a WAV file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "common/command_block.h"
#include "hidden/calls/call_states.h"
#include "hidden/calls/dial_string.h"
#include "hidden/calls/hook_decision.h"
#include "hidden/settings/app_state.h"
#include "hidden/settings/settings.h"
#include "platform/core/win_types.h"

namespace mv::hidden {

class DeviceBinding;
class IpAppInterface;
class TrayIcon;
class Dialogs;
class WavPlayer;
class EventDispatcher;
class DeviceQueries;
class AudioSettings;
class CommandSender;

struct ProcessorRequest {
    DWORD request_class = 0;
    DWORD command = 0;
    DWORD parameter = 0;
    std::uint8_t data[kCommandDataSize + 1]{};  // always terminated
    std::size_t length = 0;
    LONG default_result = 0;
    bool ip = false;
    bool internal = false;

    std::string text() const { return std::string(reinterpret_cast<const char*>(data)); }
    void set_data(const void* bytes, std::size_t count);
    void set_text(const std::string& text) { set_data(text.data(), text.size()); }
};

ProcessorRequest make_request(DWORD request_class, DWORD command, DWORD parameter, bool ip,
                              bool internal, LONG default_result = 0);

// Values of the open debounce.
namespace debounce {
inline constexpr DWORD kOff = 0;
inline constexpr DWORD kRunning = 1;   // timer 8 runs
inline constexpr DWORD kMarker = 999;  // the first open is being answered
inline constexpr UINT kPeriodMs = 750;
}  // namespace debounce

// The wave and mixer device numbers that belong to the device; -1 for one
// that was not found.
struct DeviceNumbers {
    LONG wave_in = -1;
    LONG wave_out = -1;
    LONG mixer = -1;
};

// How long a status tip stays: 0 until hidden.
inline constexpr DWORD kTipPersistent = 0;

class CommandProcessor : public CallStateEffects {
  public:
    CommandProcessor(AppState& state, DeviceBinding& device, IpAppInterface& ip_app, TrayIcon& tray,
                     Dialogs& dialogs, WavPlayer& wav);

    // The dispatcher whose event records, last event and line switching the
    // processor uses.
    void link(EventDispatcher& dispatcher) { dispatcher_ = &dispatcher; }
    // The call states, the cached device queries and the audio settings;
    // without them the call states are not followed, the queries answer the
    // cache and audio changes are only kept.
    void set_device_modules(DeviceQueries* queries, AudioSettings* audio) {
        queries_ = queries;
        audio_ = audio;
    }
    void use_call_states(CallStates* calls, CommandSender* sender) {
        calls_ = calls;
        sender_ = sender;
    }

    LRESULT process(const ProcessorRequest& request);

    bool busy() const { return busy_; }
    LONG open_count() const { return open_count_; }
    bool turned_on() const { return on_; }
    // The IP-telephony application's window is missing: a device that is ON
    // with no client holding it is closed on its PSTN side and turned off.
    void ip_app_missing();
    bool open_or_on() const { return open_count_ > 0 || on_; }
    bool ip_line_active() const { return ip_line_active_; }
    DWORD owner() const { return state_.owner; }
    DWORD current_switching() const { return state_.current_switching; }
    DWORD default_switching() const { return default_switching_; }
    bool dialling() const { return dialling_; }
    bool ip_streams_held() const { return state_.ip_streams_held; }
    DialTiming dial_timing() const;

    // Publishes the COM port for the wave driver and the kernel driver.
    void publish_com_port();
    bool hanging_up() const { return hanging_up_; }
    // WM_COMMAND 40019 and 40020.
    void turn_on();
    void turn_off();
    // WM_CLOSE's internal IP close (a device only ON held is closed by it
    // and no longer ON).
    LRESULT close_ip_line_at_exit();

    // An internal PSTN command (WM_USER+2 4196..4199).
    LRESULT internal_command(DWORD command, DWORD parameter);
    // An internal request of the IP line (the dispatcher's calls, answers
    // and hang-ups).
    LRESULT internal_ip_command(DWORD command, const std::string& text = {});

    // ---- The open debounce -------------------------------------------------
    void start_debounce();
    void stop_debounce();
    bool debouncing() const { return debounce_ != debounce::kOff; }
    // Whether an on-hook came while the debounce ran, and the deferred idle
    // switching that the debounce's end sets (timer 8).
    bool on_hook_during_debounce() const { return on_hook_during_debounce_; }
    void note_on_hook_during_debounce() { on_hook_during_debounce_ = true; }
    void cancel_deferred_idle_switching() { deferred_idle_switching_ = false; }
    void run_deferred_idle_switching();

    // The pulse-and-flash debounce after an off-hook ("Debounce pulses &
    // flash after off-hook", in 100 ms).
    void load_pulse_debounce();
    bool pulse_debounce_running() const;

    // ---- Calls, hang-up and line switching ----------------------------------
    LRESULT ip_call(const ProcessorRequest& r);
    LRESULT ip_answer();
    LRESULT ip_hang_up(const ProcessorRequest& r);
    LRESULT pstn_call(const std::string& number);
    void pstn_answer();
    // HangUpDevice: `tapi_app_closed` for command 4248.
    void hang_up_device(bool tapi_app_closed);
    DWORD dial_string(const std::string& text, bool end_analysis);
    void stop_dial_string() { dialling_ = false; }

    // The idle switching for the holders as they are, or as given.
    void set_idle_switching() override { set_idle_switching(false); }
    void set_idle_switching(bool handset_check);
    void set_idle_switching(const Holders& holders, bool handset_check);
    void hold_switching(bool pstn_call, bool ip_call) override;
    void prepare_ip_line();

    // ---- Call states and the command path -----------------------------------
    // Sends a device or wave command with the rules of the command path.
    LONG send(DWORD command, DWORD parameter = 0);
    // Sets both call states with their side effects (owner, idle switching,
    // ring timers); only while the device is open or ON.
    void set_call_states(bool set_switching, DWORD pstn, DWORD ip);
    bool pstn_line_usable() const;
    Holders holders() const;
    // A headset overrides the telephone set: ON with no client, or IP
    // clients hold the device and "Headset Overrides Telephone Set" is set.
    bool headset_overrides() const override;
    DWORD version_word(int mode);
    DWORD extended_capabilities();
    DeviceNumbers device_numbers() const;
    DeviceNumbers ip_bridge_device_numbers() const;

    // ---- Tones, ringing and tips --------------------------------------------
    void play_tone(DWORD tone_number);
    void stop_tone();
    // Stops the tone and plays another; while a playback runs the other is
    // posted to start when it has finished (event 4145).
    void stop_tone_and_play(DWORD tone_number);
    void set_tone_poster(std::function<void(DWORD tone)> post) { post_tone_ = std::move(post); }
    // Timer 5: the repeated tone.
    void repeat_tone_tick();
    void stop_tone_repeat();
    // A digit character synthesised toward the IP bridge device.
    void play_dtmf_to_ip(DWORD character);
    // The caller-ID (4322) and message-waiting (4323) requests, tone
    // monitoring (4320) and generation (4321), through the USB library.
    LRESULT generate_caller_id(const ProcessorRequest& r, bool message_waiting);
    LRESULT monitor_tones(const ProcessorRequest& r);
    LRESULT generate_tones(const ProcessorRequest& r);
    // The silence and tone thresholds of the settings dialog.
    void set_detection_thresholds(LONG silence, LONG tone_level);
    bool tone_playing() const { return state_.tone_playing != kNoTone; }
    LONG current_tone() const { return state_.tone_playing; }
    // The telephone set rings for an incoming IP call, and stops.
    void ring_telephone_set();
    void stop_ringing_telephone_set();
    // A status tip; suppressed while a hang-up is carried out.
    void show_tip(const std::string& text, DWORD ms = kTipPersistent, bool blink = false);
    void hide_tip();
    bool tip_shows(const std::string& text) const;
    // The call dialog, shown while the device is turned ON (false when it
    // does not apply: the caller shows a tip instead).
    bool show_call_dialog();
    void close_call_dialog() override;
    void refresh_call_dialog() override;
    void start_ringer_sound(DWORD on_tenths, DWORD off_tenths);
    void stop_ringer_sound() override;
    // Timer 2 (PSTN ring time-out) and timer 3 (IP ring).
    void start_ring_timer();
    bool ring_timer_running() const { return state_.ring_timeout_left > 0; }
    void start_ip_ring_timer();

    // What a failed first open asks (other than the waiting dialog): the
    // probe of the configured port (1 found; the COM-port probe unless
    // replaced) and the hardware set-up's device-not-located dialog for the
    // failure code (1026 Retry, 1 Configure..., 2 Cancel or Suspend; 2 while
    // none is set).
    void set_open_failure_hooks(std::function<int(std::int32_t port)> probe,
                                std::function<int(LONG code)> device_error) {
        probe_ = std::move(probe);
        device_error_ = std::move(device_error);
    }

    // Waits on the calling thread; tests may replace the wait.
    void wait(DWORD ms) { wait_(ms); }
    void set_wait(std::function<void(DWORD)> wait) { wait_ = std::move(wait); }

    static constexpr LONG kNoTone = -1;

  private:
    class BusyScope;
    class Line;

    LRESULT open(const ProcessorRequest& r);
    LRESULT open_pstn(const ProcessorRequest& r);
    LRESULT first_open();
    LRESULT open_ip(const ProcessorRequest& r);
    LRESULT close(const ProcessorRequest& r);
    LRESULT close_pstn_side(const ProcessorRequest& r);
    void update_ip_line_flags(const ProcessorRequest& r);
    void initialise_after_open();
    LONG open_com();
    bool recover_failed_open(LONG rc);
    bool ip_allowed();

    LRESULT command(const ProcessorRequest& r);
    bool ip_command(const ProcessorRequest& r, LRESULT& result);
    LRESULT pstn_command(const ProcessorRequest& r);
    LRESULT switching_command(const ProcessorRequest& r, DWORD command);
    LRESULT part_and_serial();
    LRESULT dial_digits(const ProcessorRequest& r);
    LRESULT hang_up_command(const ProcessorRequest& r);
    LRESULT wav_command(const ProcessorRequest& r, bool& handled);
    void set_owner(DWORD n);
    LRESULT device_closed(const std::string& what);
    DWORD cached_query(DWORD command);
    DWORD capabilities();
    void set_threshold_from_setting(LONG kind, Setting setting, const char* what);
    void write_pstn_event(DWORD code, DWORD parameter, const void* data = nullptr,
                          std::size_t bytes = 0);

    AppState& state_;
    DeviceBinding& device_;
    IpAppInterface& ip_app_;
    TrayIcon& tray_;
    Dialogs& dialogs_;
    WavPlayer& wav_;
    EventDispatcher* dispatcher_ = nullptr;
    CallStates* calls_ = nullptr;
    CommandSender* sender_ = nullptr;
    DeviceQueries* queries_ = nullptr;
    AudioSettings* audio_ = nullptr;
    std::function<void(DWORD)> wait_;
    std::function<void(DWORD)> post_tone_;
    std::function<int(std::int32_t)> probe_;
    std::function<int(LONG)> device_error_;

    std::atomic<bool> busy_{false};
    std::atomic<LONG> open_count_{0};
    std::atomic<bool> on_{false};
    std::atomic<bool> ip_line_active_{false};
    std::atomic<DWORD> saved_owner_{0};
    std::atomic<DWORD> default_switching_{58};
    std::atomic<DWORD> published_com_port_{0xFFFFFFFF};

    std::atomic<DWORD> debounce_{debounce::kOff};
    std::atomic<bool> deferred_idle_switching_{false};
    std::atomic<bool> on_hook_during_debounce_{false};

    std::atomic<bool> dialling_{false};
    std::atomic<bool> hanging_up_{false};  // a client's hang-up: no status tips
    // The flash timing of the last initialisation.
    std::atomic<DWORD> flash_length_{700};
    std::atomic<DWORD> wait_before_flash_{10};
    std::atomic<DWORD> wait_after_flash_{700};

    std::atomic<bool> ip_ring_timer_{false};
};

}  // namespace mv::hidden
