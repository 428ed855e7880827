// Commands (class 3) as the PSTN line has them; the IP line's differences
// are in command_processor_ip.cpp.
#include <cstring>

#include "common/command_results.h"
#include "common/device_caps.h"
#include "common/device_command_codes.h"
#include "common/device_event_codes.h"
#include "common/system_commands.h"
#include "hidden/binding/audio_settings.h"
#include "hidden/binding/device_binding.h"
#include "hidden/binding/device_libraries.h"
#include "hidden/binding/device_queries.h"
#include "hidden/log/hide_log.h"
#include "hidden/processor/command_processor.h"
#include "hidden/services/wav_player.h"
#include "hidden/settings/settings.h"
#include "hidden/ui/dialogs.h"
#include "hidden/ui/tray_icon.h"

namespace mv::hidden {
namespace {

namespace cc = client_command;
namespace dc = device_command;
namespace wc = wave_command;

// DWORD is unsigned, so where LRESULT is 64 bits wide 0xFFFFFFFF arrives as 4294967295, not as -1.
constexpr LRESULT result(DWORD value) {
    return static_cast<LRESULT>(value);
}

// Picks the commands whose device reply is handed to the client when pstn_command sends them.
// Model and revision are missing because cached_query answers them earlier. A new status query has
// to be added here, or its client gets default_result instead of the reply.
bool is_query(DWORD command) {
    switch (command) {
        case dc::kQueryHookStatus:
        case dc::kQueryHeadsetStatus:
        case dc::kQueryRegister40:
        case dc::kQueryRegister56:
        case dc::kQueryRegister72:
        case dc::kQueryRegister88:
            return true;
        default:
            return false;
    }
}

// These two read a level back. They are answered from state_.audio and never reach the device.
constexpr DWORD kWaveInGain = 104;
constexpr DWORD kWaveOutVolume = 120;

}  // namespace

LRESULT CommandProcessor::command(const ProcessorRequest& r) {
    const char* kind = r.internal ? (r.ip ? "Internal IP Command" : "Internal PSTN Command")
                                  : (r.ip ? "Command from IP" : "Command from PSTN");
    hide_log(" %s: ;C%.08lx,%.08lx", kind, static_cast<unsigned long>(r.command),
             static_cast<unsigned long>(r.parameter));
    LRESULT answer = 0;
    // An IP request is offered to ip_command first, and its answer is final when it returns true.
    // The order matters, as pstn_command would accept the same codes and act on the PSTN device.
    if (r.ip && ip_command(r, answer)) return answer;
    return pstn_command(r);
}

// A switching command as given; a client's cancels the idle switching that
// the open debounce would set.
LRESULT CommandProcessor::switching_command(const ProcessorRequest& r, DWORD switching) {
    // Done before sending, so that an idle switching still pending cannot replace the one the
    // client has just chosen. Internal requests leave the pending one in place.
    if (!r.internal) cancel_deferred_idle_switching();
    send(switching, r.parameter);
    return r.default_result;
}

// Event 227 for the clients: the part number, a zero, the serial number and
// a zero, the parameter their total length.
LRESULT CommandProcessor::part_and_serial() {
    // Without queries_ the values come from the settings, and the second attempt below is skipped
    // as well.
    std::string part = queries_ ? queries_->part_number() : read_setting_text(Setting::PartNumber);
    std::string serial =
        queries_ ? queries_->serial_number() : read_setting_text(Setting::SerialNumber);
    const auto unknown = [](const std::string& t) { return t.empty() || t == "Not available"; };
    // One unknown value is enough to ask again, and then both are read anew. Whatever is there
    // after that is sent, even if it is still empty or "Not available".
    if (queries_ && (unknown(part) || unknown(serial))) {
        queries_->part_and_serial(true);
        part = queries_->part_number();
        serial = queries_->serial_number();
    }
    hide_log(" Part-Number: %s", part.c_str());
    hide_log(" Serial-Number: %s", serial.c_str());
    std::string data = part;
    data.push_back('\0');
    data += serial;
    data.push_back('\0');
    // Part "AB12" and serial "777" give 4 + 1 + 3 + 1 = 9 bytes. Longer data is cut at its end to
    // kCommandDataSize, and the event's parameter then carries the shortened length.
    if (data.size() > kCommandDataSize) data.resize(kCommandDataSize);
    write_pstn_event(device_event::kPartSerialReply, static_cast<DWORD>(data.size()), data.data(),
                     data.size());
    // The 0 says nothing about the numbers; the client gets them only through the event.
    return 0;
}

LRESULT CommandProcessor::dial_digits(const ProcessorRequest& r) {
    // The usual guard for commands that need the device: if it is neither open nor on,
    // device_closed gets a text naming what was asked for and supplies the answer.
    if (!open_or_on()) return device_closed("Dial " + r.text());
    hide_log(" **** Dial %s", r.text().c_str());
    return result(dial_string(r.text(), false));
}

LRESULT CommandProcessor::hang_up_command(const ProcessorRequest& r) {
    if (!open_or_on()) {
        // The tip goes away even though there is nothing to hang up.
        hide_tip();
        return device_closed("hangup");
    }
    // Set only while hang_up_device runs, so code reached from inside that call can tell that a
    // hang-up is under way. An early return added between the two assignments would leave it set.
    hanging_up_ = true;
    hang_up_device(r.command == cc::kHangUpTapiClosed);
    hanging_up_ = false;
    // Without IP clients the tip is hidden at once. With them both lines must be idle: one IP
    // client, an idle PSTN line and an IP call still up leave the tip showing.
    if (state_.ip_clients == 0 ||
        (state_.pstn_call_state == call_state::kIdle && state_.ip_call_state == call_state::kIdle))
        hide_tip();
    return r.default_result;
}

// WAV files and tones, on the device's wave devices.
LRESULT CommandProcessor::wav_command(const ProcessorRequest& r, bool& handled) {
    // Assumed true and cleared only in the default case, so a new case needs no line of its own
    // for it. The return value means something only while handled is true.
    handled = true;
    switch (r.command) {
        case cc::kPausePlayback:
            hide_log(" **** Pause playing WAV");
            wav_.pause_playback();
            break;
        case cc::kRestartPlayback:
            hide_log(" **** Restart playing WAV");
            wav_.restart_playback();
            break;
        case cc::kResetPlayback:
            hide_log(" **** Reset playing WAV");
            wav_.reset_playback();
            break;
        case cc::kPauseRecording:
            hide_log(" **** Pause recording WAV");
            wav_.pause_recording();
            break;
        case cc::kRestartRecording:
            hide_log(" **** Restart recording WAV");
            wav_.restart_recording();
            break;
        case cc::kResetRecording:
            hide_log(" **** Reset recording WAV");
            wav_.reset_recording();
            break;
        case cc::kPlayWav:
            hide_log(" **** Play %s for %d times", r.text().c_str(), static_cast<int>(r.parameter));
            // Asked before play_file, so it is about the file before this one: the tone repeat is
            // stopped only if no WAV was playing already.
            if (!wav_.playing()) stop_tone_repeat();
            // IP requests play on the bridge's wave-out device and others on the telephone
            // device's own. The USB argument can be true only for a request that is not from IP.
            wav_.play_file(r.text(), r.parameter,
                           r.ip ? ip_bridge_device_numbers().wave_out : device_numbers().wave_out,
                           !r.ip && device_.usb_device(), state_.window);
            break;
        case cc::kStopPlaying:
            hide_log(" **** Stop playing WAV");
            // Only the tone itself depends on this test; the tone repeat and the WAV playback are
            // stopped in either case, so one command silences all three.
            if (tone_playing()) {
                hide_log(" **** Stop playing TONE");
                stop_tone();
            }
            stop_tone_repeat();
            wav_.stop_playback();
            break;
        case cc::kRecordWav:
            hide_log(" **** Record %s for %d sec. Format=%d", r.text().c_str(),
                     static_cast<int>(r.parameter & 0xFFFF), static_cast<int>(r.parameter >> 16));
            // The parameter packs two numbers, the seconds in the low word and the format in the
            // high word: 0x0002001E records 30 seconds in format 2. record_file takes the format
            // first.
            wav_.record_file(r.text(), r.parameter >> 16, r.parameter & 0xFFFF,
                             r.ip ? ip_bridge_device_numbers().wave_in : device_numbers().wave_in,
                             state_.window);
            break;
        case cc::kStopRecording:
            hide_log(" **** Stop recording WAV");
            wav_.stop_recording();
            break;
        case cc::kPlayTone:
            hide_log(" **** Play TONE (%d)", static_cast<int>(r.parameter));
            play_tone(r.parameter);
            break;
        default:
            handled = false;
            break;
    }
    return r.default_result;
}

// Works in three stages: wav_command is tried first, then the switch answers what the program can
// settle itself, and what is left goes to the device through send. IP requests that ip_command
// passed over come here too, so r.ip may be true.
LRESULT CommandProcessor::pstn_command(const ProcessorRequest& r) {
    bool handled = false;
    const LRESULT wav = wav_command(r, handled);
    if (handled) return wav;
    AudioValues& audio = state_.audio;
    switch (r.command) {
        case dc::kQueryModel:
        case dc::kQueryRevision:
            return result(cached_query(r.command));
        case dc::kQueryCapabilities: {
            const DWORD caps = capabilities();
            hide_log(" CAPS %.08lx", static_cast<unsigned long>(caps));
            return result(caps);
        }
        case cc::kExtendedCapabilities: {
            const DWORD ext = extended_capabilities();
            hide_log(" EXT CAPS %.08lx", static_cast<unsigned long>(ext));
            return result(ext);
        }
        case dc::kSwitchPhoneIp:
        case dc::kSwitchPhoneLineIp:
        case dc::kSwitchPhoneIpLineCanMute:
        case dc::kSwitch42:
        case dc::kSwitchIdle:
        case dc::kSwitchHold:
        case dc::kSwitch90:
        case dc::kSwitch122:
            return switching_command(r, r.command);
        case dc::kQueryPartSerial:
            return part_and_serial();
        case dc::kResetState:
            // With open_count_ at 2 or more the reset is not sent, yet the client gets the same
            // answer as if it had been.
            if (open_count_ < 2) send(r.command, r.parameter);
            return r.default_result;
        case kWaveInGain:
            return result(audio.wave_in_gain);
        case kWaveOutVolume:
            return result(audio.wave_out_volume);
        case dc::kWaveInGainLevel:
            // Only the low word counts: 0x00018000 is kept as 0x8000. The value is stored before
            // apply is called, and without audio_ it is still stored and shown in the volume
            // dialog.
            audio.wave_in_gain = r.parameter & 0xFFFF;
            if (audio_) audio_->apply(false);
            dialogs_.refresh_volume_dialog();
            return r.default_result;
        case dc::kWaveOutVolumeLevel:
            audio.wave_out_volume = r.parameter & 0xFFFF;
            if (audio_) audio_->apply(false);
            dialogs_.refresh_volume_dialog();
            return r.default_result;
        case cc::kInterfaceVersion:
            return result(version_word(1));
        case cc::kTrayIconHandle:
            return result(tray_.icon_handle());
        case cc::kOpenDialog:
            return dialogs_.open(r.parameter);
        case cc::kDeviceInUse:
            return open_or_on() ? 1 : 0;
        case cc::kSetWaveOutMute:
            // The whole parameter is kept, not just its low word, and it is written to the
            // settings at once, which the two level commands above do not do here.
            audio.wave_out_mute = r.parameter;
            write_setting(Setting::WaveOutMute, r.parameter);
            dialogs_.refresh_volume_dialog();
            return r.default_result;
        case cc::kSetWaveInMute:
            audio.wave_in_mute = r.parameter;
            write_setting(Setting::WaveInMute, r.parameter);
            dialogs_.refresh_volume_dialog();
            return r.default_result;
        case cc::kGetWaveOutMute:
            return result(audio.wave_out_mute);
        case cc::kGetWaveInMute:
            return result(audio.wave_in_mute);
        case cc::kWaveInDevice:
            return static_cast<LRESULT>(device_numbers().wave_in);
        case cc::kWaveOutDevice:
            return static_cast<LRESULT>(device_numbers().wave_out);
        case cc::kMixerDevice:
            return static_cast<LRESULT>(device_numbers().mixer);
        case cc::kSuspendCom:
            hide_log(" **** SUSP ****");
            if (state_.device_enabled) {
                // Sent before the library is unloaded, so that the command can still go out
                // through it. With the device not enabled both steps are skipped, but
                // resume_allowed is cleared all the same.
                send(wc::kSuspendCom, r.parameter);
                device_.unload_usb_library();
            }
            state_.resume_allowed = false;
            return r.default_result;
        case cc::kResumeCom:
            hide_log(" **** REST ****");
            // Resuming tests disable_device, while suspending tests device_enabled; these are
            // separate fields of state_. resume_allowed is set even when the device stays disabled
            // and nothing is sent.
            if (!state_.disable_device) {
                send(wc::kResumeCom, r.parameter);
                device_.load_usb_library();
            }
            state_.resume_allowed = true;
            return r.default_result;
        case cc::kDialDigits:
            return dial_digits(r);
        case cc::kMakeCall:
            if (!open_or_on()) return device_closed("Call " + r.text());
            hide_log(" **** Call %s", r.text().c_str());
            return pstn_call(r.text());
        case cc::kAnswer:
            // Hidden ahead of the guard, so the tip disappears even if the call cannot be
            // answered. The second call below also removes one that came up while pstn_answer was
            // running.
            hide_tip();
            if (!open_or_on()) return device_closed("Answer Call");
            hide_log(" **** Answer Call");
            pstn_answer();
            hide_tip();
            return r.default_result;
        case cc::kHangUp:
        case cc::kHangUpTapiClosed:
            return hang_up_command(r);
        case cc::kValidateIpNumber:
            return 0;
        case cc::kSetOwner:
            set_owner(r.parameter);
            return r.default_result;
        case cc::kGetOwner:
            return result(state_.owner);
        case cc::kStopDialString:
            stop_dial_string();
            return r.default_result;
        case cc::kGetPstnCallState:
            return result(state_.pstn_call_state);
        case cc::kGetIpCallState:
            return result(state_.ip_call_state);
        case cc::kSetIpCallState:
            // The present PSTN state is passed back in, so that only the IP state changes.
            set_call_states(true, state_.pstn_call_state, r.parameter);
            return r.default_result;
        case cc::kPlayDtmfToIp:
            play_dtmf_to_ip(r.parameter);
            return r.default_result;
        case cc::kMonitorTones:
            if (!open_or_on()) return device_closed("Monitor tones");
            return monitor_tones(r);
        case cc::kGenerateTones:
            if (!open_or_on()) return device_closed("Generate tones");
            return generate_tones(r);
        case cc::kGenerateCallerId:
        case cc::kGenerateMessageWaiting:
            if (!open_or_on()) return device_closed("Generate CID/MW");
            hide_log(" **** Generate CID/MW (%.08lx) !", static_cast<unsigned long>(r.parameter));
            // Both commands share this path, and the last argument is true for message waiting.
            return generate_caller_id(r, r.command == cc::kGenerateMessageWaiting);
        case cc::kDistinctiveRingCount: {
            LONG rings = 0;
            // The function pointer may be null, in which case nothing is called and the answer
            // stays 0 rings.
            if (const auto count = device_.usb().get_num_rings) count(&rings);
            return rings;
        }
        case cc::kSetDefaultSwitching:
            hide_log(" **** Default switching=%.08lx", static_cast<unsigned long>(r.parameter));
            // Only remembered here; no switching is sent.
            default_switching_ = r.parameter;
            return r.default_result;
        default:
            break;
    }
    // Commands the switch does not know go to the device as they are. Only those in is_query pass
    // the reply back, so for the others a refusal by the sender (-1) does not show in the client's
    // answer.
    const LONG reply = send(r.command, r.parameter);
    return is_query(r.command) ? result(static_cast<DWORD>(reply)) : r.default_result;
}

}  // namespace mv::hidden
