// The device binding: the hidden application's one road to the device.
//
// For the serial and PC-card models the hidden application never opens the
// device: every command goes to the wave driver, which holds the device,
// through the driver's mixer command channel (DRV_USER on the mixer whose
// name begins with the family's mixer name), and the driver posts the device
// events back to the hidden window. For the USB models ("Com-Port" 96) the
// binding drives the USB library itself with the device API and receives the
// events through its callback; only commands 4112 and 4097, which are the wave
// driver's own, still take the wave driver's route.
//
// send() is the single path for every device and system command: the rules
// of the sending state (hidden/processor/command_sender.h) run first, then route()
// carries the command. The USB path opens the library's device on 4160 and
// 4176 (waiting up to 2 s for its event 127), closes it on 4161 and 4177,
// answers queries by waiting up to 2 s for their reply event, keeps audio
// levels in the device's own mixer and passes every other command below 256
// to PvDoCommand.
//
// The USB event callback runs on the library's threads (its report reader
// above all). It stores long-event data in the long-event buffer under the
// application's buffer lock (the capability reply reordered from the USB
// form into the device form), ends a reply wait, keeps the redial buffer,
// steps the volume for the volume keys, starts the hot-key program, marks
// DTMF digits with their origin and packs the ring pattern into RING's
// parameter, then hands the event to the device event dispatcher.
//
// Commands come from the main thread, the service thread and the USB reader
// thread; only one reply wait runs at a time because the sending rules keep
// queries from overlapping.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "hidden/binding/device_libraries.h"
#include "hidden/binding/multimedia.h"
#include "hidden/binding/redial_buffer.h"
#include "hidden/binding/sending_gate.h"
#include "platform/core/win_types.h"

namespace mv::hidden {

struct AppState;

enum class DeviceKind { WaveOut, WaveIn, Mixer };

// What the binding needs of the rest of the application. Every member may
// be left empty (tests): the binding then does without.
struct BindingContext {
    AppState* state = nullptr;
    // The device is turned on by the user.
    std::function<bool()> device_on;
    // The device event dispatcher.
    std::function<void(DWORD code, DWORD parameter)> dispatch;
    std::function<void()> refresh_volume_dialog;
    // A volume key went down: the first volume step and the start of the
    // auto-repeat (up true for 91).
    std::function<void(bool up)> volume_key;
    // The hot key: the program to start or the tray double-click.
    std::function<void()> hot_key;
};

class DeviceBinding {
  public:
    // Results of the route.
    static constexpr LONG kNoRoute = -2;  // no wave driver's mixer, or no USB library
    static constexpr LONG kFailed = -1;

    // The USB models' "Com-Port".
    static constexpr DWORD kUsbComPort = 96;

    // The multimedia devices; null takes the platform's.
    explicit DeviceBinding(std::unique_ptr<Multimedia> multimedia = nullptr);
    virtual ~DeviceBinding();
    DeviceBinding(const DeviceBinding&) = delete;
    DeviceBinding& operator=(const DeviceBinding&) = delete;

    void attach(BindingContext context);
    // The rules of the sending state that every send runs first; null (the
    // default) sends by the route alone.
    void set_sender(SendingGate* sender) { sender_ = sender; }

    // The single path for every device and system command; the result is the
    // command's result.
    virtual LONG send(DWORD command, DWORD parameter);
    // The route alone: the USB path or the wave driver's mixer channel.
    virtual LONG route(DWORD command, DWORD parameter);
    // Finds the wave driver's mixer on first use (kept until exit). True when
    // the route has what it needs: always for the USB models.
    virtual bool find_wave_mixer();

    // "Com-Port" is 96 and the command is neither 4112 nor 4097.
    static bool takes_usb_path(DWORD com_port, DWORD command);
    bool usb_device() const;

    // The libraries.
    void load_pvdrv();
    void unload_pvdrv();
    const PvDrvLibrary& pvdrv() const { return pvdrv_; }
    // Only when "Handle USB" is set and the system is not NT4. Logs whether
    // the library was loaded.
    void load_usb_library();
    // Logs "!**** USB dll freed ! ****" when there was one. A device open
    // through it is closed first and opened again by the next load.
    void unload_usb_library();
    bool usb_library_loaded() const { return usb_.loaded(); }
    const UsbLibrary& usb() const { return usb_; }

    // The wave driver's mixer is closed at exit.
    void close_mixer();
    // The last seven characters of the wave driver's mixer name (a final
    // closing bracket not counted); empty before it was found.
    std::string wave_driver_version() const;

    // The device number of the device's wave-out, wave-in or mixer device
    // (the IP bridge device's with `ip`); -1 with a log line when none.
    LONG find_device(DeviceKind kind, bool ip);

    // The USB link.
    bool usb_open() const { return usb_open_; }
    LONG usb_version() const { return usb_version_; }
    MixerHandle usb_mixer() const { return usb_mixer_; }
    // Control 2 (wave-out volume) of the USB device's mixer.
    bool usb_wave_out_volume(DWORD& value);
    bool set_usb_wave_out_volume(DWORD value);
    // MM_MIXM_CONTROL_CHANGE at the hidden window; only the USB device's
    // mixer counts. The value is stored without writing the registry.
    void on_mixer_control_change(MixerHandle mixer, DWORD control_id);

    // The USB event callback's body (the code, its parameter or data length,
    // the data block or null, the extra value).
    void on_usb_event(DWORD code, DWORD parameter, const void* data, DWORD origin);

    RedialBuffer& redial() { return redial_; }

  private:
    struct UsbLink {
        // First member: the library is given its address as the user value.
        std::atomic<LONG> answered{0};
        DeviceBinding* owner = nullptr;
    };
    static LONG usb_event_callback(LONG code, LONG parameter, LONG_PTR user, const void* data,
                                   LONG extra, LONG reserved);

    LONG usb_command(DWORD command, DWORD parameter);
    LONG open_usb();
    void close_usb();
    LONG usb_library_version();
    LONG usb_serial_number();
    LONG wait_for_reply(DWORD command, DWORD parameter, DWORD awaited);
    LONG usb_do_command(DWORD command, DWORD parameter);
    bool wait_until(const std::function<bool()>& done, DWORD timeout_ms);
    void read_usb_control(DWORD control_id);
    void set_usb_control(DWORD control_id, DWORD value);
    bool on();
    void dispatch(DWORD code, DWORD parameter);
    void replay_redial();
    DWORD com_port() const;
    HWND window() const;
    // The application's state, or the binding's own when none is attached.
    AppState& state() const;

    std::unique_ptr<Multimedia> mm_;
    std::unique_ptr<AppState> own_state_;
    BindingContext ctx_;
    SendingGate* sender_ = nullptr;

    PvDrvLibrary pvdrv_;
    UsbLibrary usb_;

    // The wave driver's route.
    mutable std::mutex wave_mutex_;  // wave_mixer_, wave_version_
    MixerHandle wave_mixer_ = 0;
    std::string wave_version_;

    // The USB link.
    UsbLink link_;
    std::atomic<bool> usb_open_{false};
    std::atomic<LONG> usb_version_{0};
    std::atomic<MixerHandle> usb_mixer_{0};
    std::atomic<bool> usb_sending_{false};
    // The device was open when the library was unloaded.
    std::atomic<bool> reopen_on_load_{false};

    // The reply wait: the awaited event code (0 none) and the reply.
    std::atomic<DWORD> awaited_{0};
    std::atomic<DWORD> reply_{0};
    std::mutex wait_mutex_;
    std::condition_variable wait_cv_;

    // The callback's memory of the last event code, and the redial buffer.
    std::atomic<DWORD> last_code_{0};
    RedialBuffer redial_;
};

}  // namespace mv::hidden
