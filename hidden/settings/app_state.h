// The state of the hidden application that the window procedure, the command
// processor and the service thread share. Fields the service thread touches
// are atomic; everything else belongs to the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/call_states.h"
#include "hidden/channel/copydata_channel.h"
#include "platform/core/win_types.h"

namespace mv::hidden {

// The audio values the hidden application keeps for the wave driver and the
// volume dialog.
struct AudioValues {
    std::atomic<DWORD> wave_out_volume{0x8000};  // 0..65535
    std::atomic<DWORD> wave_in_gain{0x8000};     // 0..65535
    std::atomic<DWORD> wave_out_mute{0};
    std::atomic<DWORD> wave_in_mute{0};
    DWORD echo_canceling = 1;
    DWORD wave_can_switch_line = 0;
};

// A buffer of long-event or IP-event data.
struct EventData {
    DWORD code = 0;
    DWORD parameter = 0;
    std::uint8_t data[kLongEventBufferSize]{};
    std::size_t length = 0;
};

// A WM_USER+2 request relayed to the wave driver on the next service tick.
struct RelayedRequest {
    bool pending = false;
    DWORD command = 0;
    DWORD parameter = 0;
};

struct AppState {
    HWND window = 0;

    // Device enabled (not suspended) and whether a resume is allowed.
    std::atomic<bool> device_enabled{true};
    std::atomic<bool> resume_allowed{true};

    // Settings loaded at start.
    std::atomic<DWORD> com_port{99};
    DWORD pstn_line_exists = 1;
    DWORD disable_device = 0;
    DWORD auto_start_device = 99;
    DWORD default_handler_is_ip = 1;
    AudioValues audio;

    // The installer's one-time run: the set-up dialog posts the quit message
    // when it closes.
    bool end_after_setup = false;

    // Clients of each kind that hold the device open through the channel.
    LONG pstn_clients = 0;
    LONG ip_clients = 0;

    // Standby.
    bool turned_off_for_standby = false;
    bool closed_for_standby = false;

    // The pulse-and-flash debounce after an off-hook, in 100 ms ticks: pulse
    // digits and flashes are skipped while it runs.
    std::atomic<DWORD> pulse_flash_debounce{0};

    // Auto-start: the countdown in 100 ms ticks and the request to turn on.
    std::atomic<DWORD> auto_start_countdown{0};
    std::atomic<bool> auto_start_requested{false};

    // Call states (TAPI call-state values).
    std::atomic<DWORD> pstn_call_state{call_state::kIdle};
    std::atomic<DWORD> ip_call_state{call_state::kIdle};
    std::atomic<DWORD> ring_timeout_left{0};

    // The device owner (client command 4245): 0 none, 1 PSTN, 2 IP, 3
    // suspended.
    std::atomic<DWORD> owner{0};
    // The switching command last sent with success.
    std::atomic<DWORD> current_switching{58};
    // The IP streams are held (after 4272, until 4273).
    std::atomic<bool> ip_streams_held{false};
    // A PSTN hang-up is releasing the line: the switching it sends leaves the
    // call states alone.
    std::atomic<bool> hangup_release{false};
    // The dial timing of commands 199 and 215, in milliseconds.
    std::atomic<DWORD> dtmf_duration_ms{95};
    std::atomic<DWORD> pause_ms{2000};
    // The tone state: the tone playing and the tone posted to follow the
    // playback (-1 none), and the tone that timer 5 repeats with its counter.
    std::atomic<LONG> tone_playing{-1};
    std::atomic<LONG> tone_after_playback{-1};
    std::atomic<LONG> repeat_tone{-1};
    std::atomic<DWORD> repeat_count{0};

    // Hook and headset as last known.
    std::atomic<bool> handset_off_hook{false};
    std::atomic<bool> headset_in{false};

    bool tray_shown = false;

    // Buffers filled by WM_COPYDATA and the relayed requests; the service
    // thread reads the relayed ones.
    std::mutex buffers_mutex;
    EventData long_event;
    EventData ip_event;
    bool ip_event_stored = false;
    RelayedRequest relayed;
};

}  // namespace mv::hidden
