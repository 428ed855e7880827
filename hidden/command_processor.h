// The command processor: every request of a client, of the IP-telephony
// application's clients, of the tray menu and dialogs ends here. It opens
// and closes the device for the two kinds of lines (PSTN and IP), turns the
// device on and off for the user, and carries out or passes on the commands.
//
// Each request carries its class (3 command, 4 open, 5 close), command,
// parameter, data (at most 512 bytes, always followed by a zero), default
// result, whether it belongs to the IP line and whether the hidden
// application made it itself (internal).
//
// The busy flag is set while an open or close is carried out, from the
// moment the outermost one starts until it ends (an IP open runs an internal
// PSTN open inside it); the window answers opens and closes that arrive in
// that time with 4133.
//
// Device commands go to the device through the device binding's one path;
// model, revision, capabilities and the version word are answered by the
// cached device queries. In this build calls, dial strings, tones and WAV
// are not carried out (their requests are logged and answer their default
// result) and no debounce or initialisation list runs after an open.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/command_block.h"
#include "hidden/app_state.h"
#include "platform/core/win_types.h"

namespace mv::hidden {

class DeviceBinding;
class IpAppInterface;
class TrayIcon;
class Dialogs;
class WavPlayer;
class DeviceQueries;
class AudioSettings;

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
};

ProcessorRequest make_request(DWORD request_class, DWORD command, DWORD parameter, bool ip,
                              bool internal, LONG default_result = 0);

class CommandProcessor {
  public:
    CommandProcessor(AppState& state, DeviceBinding& device, IpAppInterface& ip_app, TrayIcon& tray,
                     Dialogs& dialogs, WavPlayer& wav);

    LRESULT process(const ProcessorRequest& request);

    bool busy() const { return busy_; }
    LONG open_count() const { return open_count_; }
    bool turned_on() const { return on_; }
    bool open_or_on() const { return open_count_ > 0 || on_; }
    bool ip_line_active() const { return ip_line_active_; }
    DWORD owner() const { return state_.owner; }

    // The cached device queries and the audio settings; without them the
    // queries answer the cache and audio changes are only kept.
    void set_device_modules(DeviceQueries* queries, AudioSettings* audio) {
        queries_ = queries;
        audio_ = audio;
    }

    // WM_COMMAND 40019 and 40020.
    void turn_on();
    void turn_off();

    // An internal PSTN command (WM_USER+2 4196..4199).
    LRESULT internal_command(DWORD command, DWORD parameter);

  private:
    class BusyScope;

    LRESULT open(const ProcessorRequest& r);
    LRESULT open_pstn(const ProcessorRequest& r);
    LRESULT open_ip(const ProcessorRequest& r);
    LRESULT close(const ProcessorRequest& r);
    LRESULT close_pstn_side(const ProcessorRequest& r);
    LRESULT command(const ProcessorRequest& r);
    LRESULT ip_only_command(const ProcessorRequest& r, bool& handled);
    void publish_com_port();
    void update_ip_line_flags(bool ip_close);
    void set_owner(DWORD n);
    bool ip_allowed() const;
    LRESULT device_closed(const char* what);

    AppState& state_;
    DeviceBinding& device_;
    IpAppInterface& ip_app_;
    TrayIcon& tray_;
    Dialogs& dialogs_;
    WavPlayer& wav_;
    DeviceQueries* queries_ = nullptr;
    AudioSettings* audio_ = nullptr;

    std::atomic<bool> busy_{false};
    std::atomic<LONG> open_count_{0};
    std::atomic<bool> on_{false};
    bool ip_line_active_ = false;
    DWORD saved_owner_ = 0;
    DWORD default_switching_ = 58;
    DWORD published_com_port_ = 0xFFFFFFFF;
};

}  // namespace mv::hidden
