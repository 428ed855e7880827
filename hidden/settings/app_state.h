// The state of the hidden application that the window procedure, the command
// processor, the service thread and the USB library's reader thread share.
// Every field is atomic or guarded by the lock named beside it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <vector>

#include "common/call_states.h"
#include "common/system_commands.h"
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
    std::atomic<DWORD> echo_canceling{1};
    std::atomic<DWORD> wave_can_switch_line{0};
};

// A buffer of long-event or IP-event data.
struct EventData {
    DWORD code = 0;
    DWORD parameter = 0;
    std::uint8_t data[kLongEventBufferSize]{};
    std::size_t length = 0;
};

// The WM_USER+2 requests relayed to the wave driver on the next service tick
// (4161, 4162, 4208 and 4209, sent as 4200, 4201, 4274 and 4275). Each kind
// has its own slot, so one never takes the place of another; a second
// request of the same kind before the tick gives it its parameter. Each slot
// is sent once.
class RelayedRequests {
  public:
    struct Request {
        DWORD command;
        DWORD parameter;
    };
    static constexpr DWORD kCommands[] = {wave_command::kResetWaveOut, wave_command::kResetWaveIn,
                                          wave_command::kHeldStreamDone4274,
                                          wave_command::kHeldStreamDone4275};
    static constexpr std::size_t kSlots = std::size(kCommands);

    // False for a command that is not relayed.
    bool keep(DWORD command, DWORD parameter) {
        for (std::size_t i = 0; i < kSlots; ++i) {
            if (kCommands[i] != command) continue;
            std::lock_guard lock(mutex_);
            slots_[i] = {true, parameter};
            return true;
        }
        return false;
    }
    // The pending requests in slot order; the slots are free afterwards.
    std::vector<Request> take() {
        std::vector<Request> out;
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < kSlots; ++i) {
            if (!slots_[i].pending) continue;
            out.push_back({kCommands[i], slots_[i].parameter});
            slots_[i] = {};
        }
        return out;
    }

  private:
    struct Slot {
        bool pending = false;
        DWORD parameter = 0;
    };
    std::mutex mutex_;  // slots_
    Slot slots_[kSlots];
};

struct AppState {
    std::atomic<HWND> window{0};

    // Device enabled (not suspended) and whether a resume is allowed.
    std::atomic<bool> device_enabled{true};
    std::atomic<bool> resume_allowed{true};

    // Settings loaded at start.
    std::atomic<DWORD> com_port{99};
    std::atomic<DWORD> pstn_line_exists{1};
    std::atomic<DWORD> disable_device{0};
    std::atomic<DWORD> auto_start_device{99};
    std::atomic<DWORD> default_handler_is_ip{1};
    AudioValues audio;

    // The installer's one-time run: the set-up dialog posts the quit message
    // when it closes.
    std::atomic<bool> end_after_setup{false};

    // Clients of each kind that hold the device open through the channel.
    std::atomic<LONG> pstn_clients{0};
    std::atomic<LONG> ip_clients{0};

    // Standby.
    std::atomic<bool> turned_off_for_standby{false};
    std::atomic<bool> closed_for_standby{false};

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
    // The ringer cadence in use, in tenths of a second (also the PC ringer
    // sound's).
    std::atomic<DWORD> ring_on_tenths{20};
    std::atomic<DWORD> ring_off_tenths{30};

    // Hook and headset as last known.
    std::atomic<bool> handset_off_hook{false};
    std::atomic<bool> headset_in{false};

    std::atomic<bool> tray_shown{false};

    // Buffers filled by WM_COPYDATA and the USB event callback.
    std::mutex buffers_mutex;  // long_event, ip_event, ip_event_stored
    EventData long_event;
    EventData ip_event;
    bool ip_event_stored = false;

    RelayedRequests relayed;
};

}  // namespace mv::hidden
