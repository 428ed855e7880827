// The USB path of the device binding: one command to the USB library.
#include <chrono>
#include <cstring>

#include "common/device_command_codes.h"
#include "common/device_event_codes.h"
#include "common/system_commands.h"
#include "hidden/binding/audio_settings.h"
#include "hidden/binding/device_binding.h"
#include "hidden/log/hide_log.h"
#include "hidden/settings/app_state.h"
#include "platform/kobj/kernel_objects.h"

namespace mv::hidden {
namespace {

namespace dc = device_command;
namespace de = device_event;
namespace wc = wave_command;
namespace cc = client_command;

// The device type PvInitialize is given for the USB models.
constexpr LONG kUsbDeviceType = 17;
// The open waits for event 127 and a query for its reply: 40 steps of 50 ms.
constexpr DWORD kOpenWaitMs = 40 * 50;
constexpr DWORD kReplyWaitMs = 40 * 50;
// The wait when another PvDoCommand is in progress.
constexpr DWORD kAlreadySendingMs = 50;
// The long-event buffer's size as PvGetDeviceSN is told it.
constexpr LONG kSerialBufferSize = 256;

// The reply event of each query, 0 for a command that is not one.
DWORD reply_code_of(DWORD command) {
    // kQueryPartSerial has no entry: usb_command answers it through usb_serial_number before this
    // lookup is reached.
    switch (command) {
        case dc::kQueryModel:
            return de::kModelReply;
        case dc::kQueryHookStatus:
            return de::kHookStatusReply;
        case dc::kQueryRevision:
            return de::kRevisionReply;
        case dc::kQueryHeadsetStatus:
            return de::kHeadsetStatusReply;
        case dc::kQueryCapabilities:
            return de::kCapabilityReply;
        case dc::kQueryRegister40:
            return de::kRegisterReply40;
        case dc::kQueryRegister56:
            return de::kRegisterReply56;
        case dc::kQueryRegister72:
            return de::kRegisterReply72;
        case dc::kQueryRegister88:
            return de::kRegisterReply88;
        default:
            return 0;
    }
}

// Queries whose data lie in the long-event buffer answer their own code,
// and -1 when they fail.
bool answers_with_data(DWORD command) {
    return command == dc::kQueryCapabilities || command == dc::kQueryPartSerial;
}

}  // namespace

LONG DeviceBinding::usb_event_callback(LONG code, LONG parameter, LONG_PTR user, const void* data,
                                       LONG extra, LONG) {
    // user is the address of link_ that open_usb and usb_library_version hand to initialize; it
    // leads the static callback back to its object. Without a link or an owner the event is
    // dropped.
    auto* link = reinterpret_cast<UsbLink*>(user);
    if (link && link->owner)
        link->owner->on_usb_event(static_cast<DWORD>(code), static_cast<DWORD>(parameter), data,
                                  static_cast<DWORD>(extra));
    return 0;
}

// done runs with wait_mutex_ held, so code that changes what it reads must do so under that mutex
// and then notify. A condition that already holds returns true at once; false means that it still
// did not hold at the timeout.
bool DeviceBinding::wait_until(const std::function<bool()>& done, DWORD timeout_ms) {
    std::unique_lock lock(wait_mutex_);
    return wait_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), done);
}

// Commands handled on this side come first, then the queries that wait for an event, and last the
// remaining codes below 256, which go to the library as they are. Anything else returns 0 unsent.
LONG DeviceBinding::usb_command(DWORD command, DWORD parameter) {
    if (!usb_.can_drive()) return kNoRoute;
    AudioValues& audio = state().audio;
    switch (command) {
        case wc::kOpenCom:
        case wc::kOpenForQuery:
            return open_usb();
        case wc::kCloseCom:
        case wc::kCloseAfterQuery:
            close_usb();
            return 0;
        case dc::kQueryLibraryVersion:
            return usb_library_version();
        case dc::kQueryPartSerial:
            return usb_serial_number();
        case 104:  // wave-in gain
            return static_cast<LONG>(audio.wave_in_gain.load());
        case 120:  // wave-out volume
            return static_cast<LONG>(audio.wave_out_volume.load());
        case dc::kWaveInGainLevel:
            set_usb_control(1, level_to_value(parameter));
            return 0;
        case dc::kWaveOutVolumeLevel:
            set_usb_control(2, level_to_value(parameter));
            return 0;
        case cc::kSetWaveOutMute:
            set_usb_control(3, parameter);
            return 0;
        case cc::kSetWaveInMute:
            // The stored mute value is sent, not the parameter, so the caller has to update
            // audio.wave_in_mute first.
            if (usb_.set_mute) usb_.set_mute(static_cast<LONG>(audio.wave_in_mute.load()));
            return 0;
        case cc::kGetWaveOutMute:
            return static_cast<LONG>(audio.wave_out_mute.load());
        case cc::kGetWaveInMute:
            return static_cast<LONG>(audio.wave_in_mute.load());
        case wc::kSuspendCom:
        case wc::kResumeCom:
        case wc::kHoldIpStreamsOn:
        case wc::kHoldIpStreamsOff:
            return 0;
        default:
            break;
    }
    if (const DWORD awaited = reply_code_of(command)) {
        // With the device closed the query does not wait its 2 s for a reply: the capability query
        // fails and the numeric queries give 0.
        if (!usb_open_) return command == dc::kQueryCapabilities ? kFailed : 0;
        return wait_for_reply(command, parameter, awaited);
    }
    if (command < 256) return usb_do_command(command, parameter);
    return 0;
}

LONG DeviceBinding::open_usb() {
    // This must be cleared before initialize: the reset event arrives on a library thread, and a
    // later clear could wipe it out and turn a good open into a timeout.
    link_.answered = 0;
    LONG version = 0;
    if (usb_.initialize(&usb_event_callback, reinterpret_cast<LONG_PTR>(&link_), nullptr, 0,
                        nullptr, 0, kUsbDeviceType, &version, 0) != 0)
        return kFailed;
    usb_version_ = version;
    if (usb_.open() != 0) {
        usb_.shutdown(0);
        return kFailed;
    }
    // on_usb_event sets the flag when the device reset event comes. A failure at this point has
    // two steps to undo, and they are undone in reverse: close, then shutdown.
    if (!wait_until([this] { return link_.answered != 0; }, kOpenWaitMs)) {
        usb_.close(0);
        usb_.shutdown(0);
        return kFailed;
    }
    // The mixer is optional: with none found the open still succeeds, but the control and mute
    // values are not read from the device.
    const LONG id = find_device(DeviceKind::Mixer, false);
    if (id >= 0) usb_mixer_ = mm_->open_mixer(static_cast<UINT>(id), window());
    if (usb_mixer_) {
        for (DWORD control = 1; control <= 3; ++control) read_usb_control(control);
        LONG muted = 0;
        if (usb_.get_mute && usb_.get_mute(&muted) == 0) state().audio.wave_in_mute = muted ? 1 : 0;
        if (ctx_.refresh_volume_dialog) ctx_.refresh_volume_dialog();
    }
    // Set last, so until the setup is done queries take usb_command's path for a closed device.
    usb_open_ = true;
    return 0;
}

void DeviceBinding::close_usb() {
    usb_open_ = false;
    // exchange hands the mixer to one caller and leaves 0 behind, so a second close does not close
    // it again.
    if (const MixerHandle mixer = usb_mixer_.exchange(0)) mm_->close_mixer(mixer);
    if (usb_.close) usb_.close(0);
    if (usb_.shutdown) usb_.shutdown(0);
}

LONG DeviceBinding::usb_library_version() {
    if (usb_open_) return usb_version_;
    // While the device is closed, the library is initialized just to have it fill in its version
    // and is then shut down again. If initialize fails, the result is what it left in version,
    // which starts at 0.
    LONG version = 0;
    if (usb_.initialize(&usb_event_callback, reinterpret_cast<LONG_PTR>(&link_), nullptr, 0,
                        nullptr, 0, kUsbDeviceType, &version, 0) == 0)
        usb_.shutdown(0);
    return version;
}

LONG DeviceBinding::usb_serial_number() {
    if (!usb_open_ || !usb_.get_device_sn) return kFailed;
    char text[kSerialBufferSize + 1] = {};
    if (usb_.get_device_sn(text, kSerialBufferSize) != 0) return kFailed;
    // The library's text is terminated within the size it was given; the
    // extra byte keeps it terminated whatever the library did.
    const std::size_t n = std::strlen(text);
    AppState& st = state();
    {
        std::lock_guard lock(st.buffers_mutex);
        // n is at most 256 and the terminator is not copied, so the end of the text is given by
        // length alone.
        std::memcpy(st.long_event.data, text, n);
        st.long_event.length = n;
    }
    return static_cast<LONG>(dc::kQueryPartSerial);
}

LONG DeviceBinding::wait_for_reply(DWORD command, DWORD parameter, DWORD awaited) {
    reply_ = 0;
    // The awaited code is set before the command goes out, because the reply can arrive on the
    // library's thread while do_command is still running. Set later, the reply would pass as an
    // ordinary event and the wait would time out.
    awaited_ = awaited;
    if (usb_sending_) {
        hide_log("!*** Already sending command(1), wait...***");
        Sleep(kAlreadySendingMs);
    }
    usb_sending_ = true;
    usb_.do_command(static_cast<LONG>(command), static_cast<LONG>(parameter), 0, 0);
    usb_sending_ = false;
    if (!wait_until([this] { return awaited_ == 0; }, kReplyWaitMs)) {
        hide_log("!*** Wait for event: ;E%.08lx,%.08lx timed-out",
                 static_cast<unsigned long>(awaited), static_cast<unsigned long>(parameter));
        // Giving up the wait lets a late reply be dispatched as an ordinary event.
        awaited_ = 0;
        return answers_with_data(command) ? kFailed : 0;
    }
    const DWORD reply = reply_;
    hide_log(" *** Wait for event: ;E%.08lx,%.08lx ended OK", static_cast<unsigned long>(awaited),
             static_cast<unsigned long>(reply));
    // The data are already in the long-event buffer, so the command's own code is returned as the
    // sign of success.
    if (answers_with_data(command)) return static_cast<LONG>(command);
    return static_cast<LONG>(reply);
}

LONG DeviceBinding::usb_do_command(DWORD command, DWORD parameter) {
    if (usb_sending_) {
        hide_log("!*** Already sending command(2), wait...***");
        Sleep(kAlreadySendingMs);
    }
    usb_sending_ = true;
    const LONG result =
        usb_.do_command(static_cast<LONG>(command), static_cast<LONG>(parameter), 0, 0);
    usb_sending_ = false;
    return result;
}

}  // namespace mv::hidden
