// The multimedia devices through the platform's multimedia functions.
#include <cstring>

#include "hidden/binding/multimedia.h"
#include "platform/mm/mmsystem.h"

namespace mv::hidden {
namespace {

// A device name field, terminated or filling the field.
template <std::size_t N>
std::string name_of(const CHAR (&field)[N]) {
    // The search stops at N, so a name that fills the field without a terminator is not read past
    // its end.
    return std::string(field, strnlen(field, N));
}

// Reads or sets one control, as the last argument says. The caller's value is written only on
// success, so after a failure it keeps what it held.
bool control_details(MixerHandle mixer, DWORD control_id, DWORD& value, bool set) {
    // Carries the value to set; on a read the call overwrites it.
    MIXERCONTROLDETAILS_UNSIGNED detail{value};
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = control_id;
    // One channel means that a set applies the same value to all channels of the control.
    d.cChannels = 1;
    d.cMultipleItems = 0;
    // The size of one channel's value, not of the whole request.
    d.cbDetails = sizeof detail;
    d.paDetails = &detail;
    // The HMIXER flag says that the first argument is an open handle; without it the functions
    // would take it for a device number.
    const MMRESULT r = set ? mixerSetControlDetails(
                                 mixer, &d, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE)
                           : mixerGetControlDetails(
                                 mixer, &d, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE);
    if (r != MMSYSERR_NOERROR) return false;
    value = detail.dwValue;
    return true;
}

}  // namespace

// A device whose capabilities cannot be read keeps its place with an empty
// name, so that the positions stay the device numbers.
std::vector<std::string> Multimedia::wave_out_names() {
    // Every entry starts empty, so a device that fails below needs no handling of its own.
    std::vector<std::string> names(waveOutGetNumDevs());
    for (UINT i = 0; i < names.size(); ++i) {
        WAVEOUTCAPS caps{};
        if (waveOutGetDevCaps(i, &caps, sizeof caps) == MMSYSERR_NOERROR)
            names[i] = name_of(caps.szPname);
    }
    return names;
}

std::vector<std::string> Multimedia::wave_in_names() {
    std::vector<std::string> names(waveInGetNumDevs());
    for (UINT i = 0; i < names.size(); ++i) {
        WAVEINCAPS caps{};
        if (waveInGetDevCaps(i, &caps, sizeof caps) == MMSYSERR_NOERROR)
            names[i] = name_of(caps.szPname);
    }
    return names;
}

std::vector<std::string> Multimedia::mixer_names() {
    std::vector<std::string> names(mixerGetNumDevs());
    for (UINT i = 0; i < names.size(); ++i) {
        MIXERCAPS caps{};
        if (mixerGetDevCaps(i, &caps, sizeof caps) == MMSYSERR_NOERROR)
            names[i] = name_of(caps.szPname);
    }
    return names;
}

MixerHandle Multimedia::open_mixer(UINT id, HWND callback_window) {
    HMIXER mixer = 0;
    // Here the id is a device number, hence the MIXER flag. CALLBACK_NULL goes with a zero window
    // and means that no notices are sent.
    const DWORD flags = MIXER_OBJECTF_MIXER | (callback_window ? CALLBACK_WINDOW : CALLBACK_NULL);
    if (mixerOpen(&mixer, id, callback_window, 0, flags) != MMSYSERR_NOERROR) return 0;
    return mixer;
}

void Multimedia::close_mixer(MixerHandle mixer) {
    // Does nothing for 0, so the result of a failed open_mixer can be passed here.
    if (mixer) mixerClose(mixer);
}

DWORD Multimedia::mixer_message(MixerHandle mixer, UINT msg, DWORD_PTR param1, DWORD_PTR param2) {
    // The driver's result goes back unchanged; its meaning depends on the message.
    return mixerMessage(mixer, msg, param1, param2);
}

bool Multimedia::get_control(MixerHandle mixer, DWORD control_id, DWORD& value) {
    return control_details(mixer, control_id, value, false);
}

bool Multimedia::set_control(MixerHandle mixer, DWORD control_id, DWORD value) {
    return control_details(mixer, control_id, value, true);
}

}  // namespace mv::hidden
