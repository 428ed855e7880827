/*
 * Sends switching commands and keeps the shared line data in step with the device's answers.
 * SetSwitching checks the link, adjusts mutes and wave-out volume, sends the command, and records
 * the new state after a non-negative reply. The volume saved on entering 122 is what
 * RestoreWaveOutVolume sends back on the next other command.
 */
#include "tsp/switching.h"

#include "common/device_command_codes.h"
#include "common/model_name.h"
#include "common/system_commands.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/config_values.h"
#include "tsp/device_commands.h"
#include "tsp/device_request.h"
#include "tsp/line_data.h"
#include "tsp/terminal_routing.h"

namespace mv::tsp {
namespace {

namespace dc = device_command;

constexpr BYTE kMediaTerminalVersion = 45;

bool mute_wave_out_setting() {
    return ReadHiddenSetting(hidden_value::kMuteWaveOutAnalyzing) != 0;
}

bool takes_line(DWORD command) {
    switch (command) {
        case dc::kSwitchPhoneLineIp:
        case dc::kSwitchHold:
        case dc::kSwitch90:
        case dc::kSwitchPhoneIpLineCanMute:
        case dc::kSwitch122:
            return true;
        default:
            return false;
    }
}

bool releases_line(DWORD command) {
    return command == dc::kSwitchPhoneIp || command == dc::kSwitch42 || command == dc::kSwitchIdle;
}

}  // namespace

void LiftAudioMutes() {
    ATSPLineData& line = TheLineData();
    // The flag is cleared after an accepted request alone, so a refused one is tried again on the
    // next call.
    if (line.audio_to_line_muted && SendDeviceRequest(dc::kAudioToLineOn, 0, 0) >= 0)
        line.audio_to_line_muted = 0;
    if (line.audio_from_line_muted && SendDeviceRequest(dc::kAudioFromLineOn, 0, 0) >= 0)
        line.audio_from_line_muted = 0;
}

void RestoreWaveOutVolume() {
    ATSPLineData& line = TheLineData();
    // Only a volume that analysis took away is given back: the saved volume
    // means nothing before the first mute.
    if (!mute_wave_out_setting() || !line.wave_out_muted) return;
    SendDeviceRequest(dc::kWaveOutVolumeLevel, line.saved_wave_out_volume, 0);
    line.wave_out_muted = 0;
}

bool LineAnalysisAvailable() {
    const ATSPLineData& line = TheLineData();
    return model_family_of(line.model) != model_family::kJr &&
           line.version >= kMediaTerminalVersion;
}

DWORD DialingSwitching() {
    // Outside the kJr family, version 45 dials with 122 and version 44 with 26.
    return LineAnalysisAvailable() ? dc::kSwitch122 : dc::kSwitchPhoneLineIp;
}

LONG SetSwitching(DWORD command, LONG default_result) {
    if (!DeviceLinkUp()) return LINEERR_NODRIVER;
    ATSPLineData& line = TheLineData();
    if (command == dc::kSwitch122) {
        SendDeviceCommand(dc::kAudioToLineMute, 0, 0);
        // A repeated 122 must not come in here again: it would read the volume already set to 0
        // and save that over the real one.
        if (mute_wave_out_setting() && !line.wave_out_muted) {
            const DWORD volume = QueryStatus(client_command::kQueryWaveOutVolume, 0);
            SendDeviceRequest(dc::kWaveOutVolumeLevel, 0, 0);
            line.saved_wave_out_volume = volume;
            line.wave_out_muted = 1;
        }
    } else {
        RestoreWaveOutVolume();
        if (line.audio_to_line_muted) SendDeviceCommand(dc::kAudioToLineOn, 0, 0);
        if (line.audio_from_line_muted) SendDeviceCommand(dc::kAudioFromLineOn, 0, 0);
    }
    LONG reply = 0;
    if (command == dc::kSwitchPhoneLineIp && model_family_of(line.model) != model_family::kJr &&
        line.version >= kMediaTerminalVersion) {
        // When this answers 0, reply stays 0 and counts as success, so 26 is recorded below
        // without being sent itself.
        if (ApplyMediaTerminalMode(line.media_terminal_modes, true) != 0)
            reply = SendDeviceCommand(dc::kSwitchPhoneIpLineCanMute, 0, default_result);
    } else {
        reply = SendDeviceCommand(command, 0, default_result);
    }
    // After a negative reply the old switching and the line-in-use flag stand, though the mute and
    // volume requests above have already gone out.
    if (reply >= 0) {
        if (takes_line(command)) SetLineInUse(true);
        if (releases_line(command)) SetLineInUse(false);
        line.switching = command;
    }
    return reply;
}

}  // namespace mv::tsp
