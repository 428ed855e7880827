// A multimedia program that uses the device's mixer as any mixer: it opens
// "Mervanto NT Mixer" with a function callback, prints "value <hex> <value>"
// for the master volume (control 0x110) and the microphone mute (0x21),
// "channel <result>" for a command it tries on the command channel (4105,
// which is not its to use), then "ready", then "notice <hex>" for every control-change notice, and
// leaves after <count> notices (or 20 s).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kobj/kernel_objects.h"
#include "platform/mm/mmsystem.h"

namespace {

std::atomic<int> g_notices{0};

void on_mixer(HDRVR, UINT message, DWORD_PTR, DWORD_PTR control, DWORD_PTR) {
    if (message != MM_MIXM_CONTROL_CHANGE) return;
    std::printf("notice %lx\n", static_cast<unsigned long>(control));
    std::fflush(stdout);
    ++g_notices;
}

UINT mixer_id() {
    for (UINT i = 0; i < mixerGetNumDevs(); ++i) {
        MIXERCAPS caps{};
        if (mixerGetDevCaps(i, &caps, sizeof caps) == MMSYSERR_NOERROR &&
            std::strncmp(caps.szPname, "Mervanto NT Mixer", 17) == 0)
            return i;
    }
    return static_cast<UINT>(-1);
}

void print_value(HMIXER mixer, DWORD control) {
    MIXERCONTROLDETAILS_UNSIGNED value{};
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = control;
    d.cChannels = 1;
    d.cbDetails = sizeof value;
    d.paDetails = &value;
    const MMRESULT r =
        mixerGetControlDetails(reinterpret_cast<HMIXEROBJ>(mixer), &d,
                               MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE);
    std::printf("value %lx %lu\n", static_cast<unsigned long>(control),
                r == MMSYSERR_NOERROR ? static_cast<unsigned long>(value.dwValue) : 0xDEADul);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 100;
    const int count = std::atoi(argv[1]);
    const UINT id = mixer_id();
    if (id == static_cast<UINT>(-1)) return 101;
    HMIXER mixer = 0;
    if (mixerOpen(&mixer, id, reinterpret_cast<DWORD_PTR>(&on_mixer), 0, CALLBACK_FUNCTION) !=
        MMSYSERR_NOERROR)
        return 102;
    print_value(mixer, 0x110);
    print_value(mixer, 0x21);
    std::printf("channel %lu\n",
                static_cast<unsigned long>(mixerMessage(mixer, DRV_USER, 4105, 3)));
    std::printf("ready\n");
    std::fflush(stdout);
    for (int waited = 0; g_notices < count && waited < 20000; waited += 10) Sleep(10);
    mixerClose(mixer);
    return g_notices == count ? 0 : 1;
}
