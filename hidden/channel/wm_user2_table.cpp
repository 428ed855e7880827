/*
 * Maps a message code to what is to be done with it: an action, the command number that goes with
 * it (0 when there is none) and the audio value concerned. Nothing is carried out here, and a code
 * without a case of its own becomes Dispatch. Whether a code is logged is decided apart from the
 * table, by user2_code_logged.
 */
#include "hidden/channel/wm_user2_table.h"

#include "common/device_command_codes.h"
#include "common/device_event_codes.h"
#include "common/system_commands.h"
#include "common/wm_user2_codes.h"

namespace mv::hidden {

User2Entry user2_entry(DWORD code) {
    using A = User2Action;
    using V = AudioValue;
    namespace w = wm_user2;
    namespace e = device_event;
    // Window codes and device events share this switch, so two constants with the same number
    // would not compile.
    switch (code) {
        case w::kIpEventPending:
            return {A::IpEventPending, 0, V::None};
        // These replies need their labels: without one, a code would fall through to the default
        // and be dispatched.
        case e::kDeviceReset:
        case e::kRevisionReply:
        case e::kHookStatusReply:
        case e::kHeadsetStatusReply:
        case e::kRegisterReply40:
        case e::kRegisterReply56:
        case e::kRegisterReply72:
        case e::kRegisterReply88:
        case e::kCapabilityReply:
            return {A::Ignore, 0, V::None};
        case e::kModelReply:
            return {A::TrayModel, 0, V::None};
        case w::kHiddenHandleRequest:
            return {A::HiddenHandle, wave_command::kHiddenHandle, V::None};
        case w::kOpenDialog:
            return {A::OpenDialog, 0, V::None};
        case w::kSuspend:
            return {A::Suspend, wave_command::kSuspendCom, V::None};
        case w::kResume:
            return {A::Resume, wave_command::kResumeCom, V::None};
        // The relays share one action and differ only in the wave command they carry.
        case w::kRelayResetWaveOut:
            return {A::Relay, wave_command::kResetWaveOut, V::None};
        case w::kRelayResetWaveIn:
            return {A::Relay, wave_command::kResetWaveIn, V::None};
        case w::kRelayHeldStreamDone4274:
            return {A::Relay, wave_command::kHeldStreamDone4274, V::None};
        case w::kRelayHeldStreamDone4275:
            return {A::Relay, wave_command::kHeldStreamDone4275, V::None};
        // Reading a value needs no command, so the number is 0 and the last field alone tells the
        // four apart.
        case w::kGetWaveOutVolume:
            return {A::GetValue, 0, V::WaveOutVolume};
        case w::kGetWaveInGain:
            return {A::GetValue, 0, V::WaveInGain};
        case w::kGetWaveOutMute:
            return {A::GetValue, 0, V::WaveOutMute};
        case w::kGetWaveInMute:
            return {A::GetValue, 0, V::WaveInMute};
        // The setters carry numbers from two sets: volume and gain use device commands, the mutes
        // use client commands.
        case w::kSetWaveOutVolume:
            return {A::SetValue, device_command::kWaveOutVolumeLevel, V::WaveOutVolume};
        case w::kSetWaveInGain:
            return {A::SetValue, device_command::kWaveInGainLevel, V::WaveInGain};
        case w::kSetWaveOutMute:
            return {A::SetValue, client_command::kSetWaveOutMute, V::WaveOutMute};
        case w::kSetWaveInMute:
            return {A::SetValue, client_command::kSetWaveInMute, V::WaveInMute};
        default:
            return {A::Dispatch, 0, V::None};
    }
}

bool user2_code_logged(DWORD code) {
    // Both ends of the quiet range belong to it. The two held-stream relays are kept out of the
    // log by a test of their own.
    if (code >= wm_user2::kQuietFirst && code <= wm_user2::kQuietLast) return false;
    return code != wm_user2::kRelayHeldStreamDone4274 && code != wm_user2::kRelayHeldStreamDone4275;
}

}  // namespace mv::hidden
