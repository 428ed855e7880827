// The USB audio functions present when a process first uses the driver, and
// the devices the driver makes of them: a wave-out for each function that
// plays, a wave-in for each that records, a mixer for each function. The
// list is taken once (the multimedia system asks for the device counts once
// a process); a function unplugged later fails its opens, and one plugged
// again under the same path works again.
#pragma once

#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace mv::wdmaud {

struct AudioFunction {
    std::string path;  // the device interface path
    std::string name;  // the device's description: the device names
    DWORD directions = 0;
};

const std::vector<AudioFunction>& audio_functions();

// The function behind the n-th device of a kind, or null.
const AudioFunction* wave_out_function(UINT n);
const AudioFunction* wave_in_function(UINT n);
const AudioFunction* mixer_function(UINT n);
UINT wave_out_count();
UINT wave_in_count();
UINT mixer_count();

// Opens a function's device for overlapped I/O; INVALID_HANDLE_VALUE when it
// is gone.
HANDLE open_function(const AudioFunction& f);

// DRV_QUERYDEVICEINTERFACE(SIZE) of a device: its function's path.
DWORD query_interface(const AudioFunction* f, UINT msg, DWORD_PTR param1, DWORD_PTR param2);

// Copies 8-bit text into a 16-bit name field, cut to fit and terminated.
template <std::size_t N>
void set_name(char16_t (&to)[N], const std::string& from) {
    std::size_t i = 0;
    for (; i + 1 < N && i < from.size(); ++i) to[i] = static_cast<unsigned char>(from[i]);
    to[i] = 0;
}

}  // namespace mv::wdmaud
