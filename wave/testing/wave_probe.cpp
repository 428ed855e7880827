// The driver's own operations from a process that does not hold the device,
// as its streams' processes run them: "wave_probe volume <playback>
// <recording>", "wave_probe command <code> <parameter>" and "wave_probe close
// <kind> 0" print the result ("sent <result>") and leave.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wave/device_link.h"
#include "wave/driver_state.h"

int main(int argc, char** argv) {
    if (argc != 4) return 100;
    if (!mv::wave::attach_process(0)) return 101;
    const long a = std::strtol(argv[2], nullptr, 10), b = std::strtol(argv[3], nullptr, 10);
    long result = 0;
    if (std::strcmp(argv[1], "volume") == 0) {
        mv::wave::set_playback_volume(static_cast<WORD>(a));
        mv::wave::set_recording_volume(static_cast<WORD>(b));
    } else if (std::strcmp(argv[1], "command") == 0) {
        result = mv::wave::send_device_command(static_cast<BYTE>(a), static_cast<BYTE>(b));
    } else if (std::strcmp(argv[1], "close") == 0) {
        result = mv::wave::close_device(static_cast<int>(a), &mv::wave::record().device);
    } else {
        return 100;
    }
    std::printf("sent %ld\n", result);
    std::fflush(stdout);
    mv::wave::detach_process();
    return 0;
}
