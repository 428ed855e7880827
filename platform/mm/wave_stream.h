// What wave-out and wave-in streams have in common: the capabilities, the
// open with its callback, the headers and the simple requests, passed to the
// driver's wodMessage or widMessage.
#pragma once

#include "platform/mm/installed_drivers.h"

namespace mv::platform::mm {

// The messages of one direction.
struct WaveMessages {
    DeviceKind kind;
    UINT open;
    UINT close;
    UINT prepare;
    UINT unprepare;
    UINT queue;  // WODM_WRITE or WIDM_ADDBUFFER
    UINT position;
    UINT caps;  // WODM_GETDEVCAPS or WIDM_GETDEVCAPS
};

inline constexpr WaveMessages kWaveOutMessages{DeviceKind::WaveOut, WODM_OPEN,      WODM_CLOSE,
                                               WODM_PREPARE,        WODM_UNPREPARE, WODM_WRITE,
                                               WODM_GETPOS,         WODM_GETDEVCAPS};
inline constexpr WaveMessages kWaveInMessages{DeviceKind::WaveIn, WIDM_OPEN,      WIDM_CLOSE,
                                              WIDM_PREPARE,       WIDM_UNPREPARE, WIDM_ADDBUFFER,
                                              WIDM_GETPOS,        WIDM_GETDEVCAPS};

// The capabilities of a device (an id or an open handle): asked of the
// driver in their wide form, handed to the application narrow and cut to
// the size it gives.
MMRESULT wave_caps(const WaveMessages& m, UINT_PTR device, WAVEOUTCAPS* caps, UINT size);
MMRESULT wave_caps(const WaveMessages& m, UINT_PTR device, WAVEINCAPS* caps, UINT size);
MMRESULT wave_open(const WaveMessages& m, HWAVE* handle, UINT device, LPCWAVEFORMATEX format,
                   DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT wave_close(const WaveMessages& m, HWAVE wave);
MMRESULT wave_prepare(const WaveMessages& m, HWAVE wave, LPWAVEHDR header, UINT size);
MMRESULT wave_unprepare(const WaveMessages& m, HWAVE wave, LPWAVEHDR header, UINT size);
MMRESULT wave_queue(const WaveMessages& m, HWAVE wave, LPWAVEHDR header, UINT size);
MMRESULT wave_position(const WaveMessages& m, HWAVE wave, LPMMTIME time, UINT size);
// A request without parameters (pause, restart, reset, start, stop ...).
MMRESULT wave_request(const WaveMessages& m, HWAVE wave, UINT msg);
// A request with two parameters on an open handle or a device id.
MMRESULT wave_device_request(const WaveMessages& m, UINT_PTR wave, UINT msg, DWORD_PTR param1,
                             DWORD_PTR param2);

}  // namespace mv::platform::mm
