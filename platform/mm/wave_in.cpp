// The wave-in functions of the application side.
#include "platform/mm/device_message.h"
#include "platform/mm/mm_handles.h"
#include "platform/mm/wave_stream.h"

using namespace mv::platform::mm;

UINT waveInGetNumDevs() {
    return device_count(DeviceKind::WaveIn);
}

MMRESULT waveInGetDevCaps(UINT_PTR device, WAVEINCAPS* caps, UINT size) {
    return wave_caps(kWaveInMessages, device, caps, size);
}

// WAVE_MAPPER is turned down with MMSYSERR_BADDEVICEID, so the caller must name a device id.
// `handle` may be null only when flags holds WAVE_FORMAT_QUERY.
MMRESULT waveInOpen(LPHWAVEIN handle, UINT device, LPCWAVEFORMATEX format, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD flags) {
    return wave_open(kWaveInMessages, handle, device, format, callback, instance, flags);
}

MMRESULT waveInClose(HWAVEIN wave) {
    return wave_close(kWaveInMessages, wave);
}

MMRESULT waveInPrepareHeader(HWAVEIN wave, LPWAVEHDR header, UINT size) {
    return wave_prepare(kWaveInMessages, wave, header, size);
}

MMRESULT waveInUnprepareHeader(HWAVEIN wave, LPWAVEHDR header, UINT size) {
    return wave_unprepare(kWaveInMessages, wave, header, size);
}

// The header must have been through waveInPrepareHeader and not be queued already; otherwise the
// answer is WAVERR_UNPREPARED or WAVERR_STILLPLAYING and the driver sees nothing.
MMRESULT waveInAddBuffer(HWAVEIN wave, LPWAVEHDR header, UINT size) {
    return wave_queue(kWaveInMessages, wave, header, size);
}

// Start and stop have no field in WaveMessages because wave-out has no such pair, so the message
// is named here.
MMRESULT waveInStart(HWAVEIN wave) {
    return wave_request(kWaveInMessages, wave, WIDM_START);
}

MMRESULT waveInStop(HWAVEIN wave) {
    return wave_request(kWaveInMessages, wave, WIDM_STOP);
}

MMRESULT waveInReset(HWAVEIN wave) {
    return wave_request(kWaveInMessages, wave, WIDM_RESET);
}

MMRESULT waveInGetPosition(HWAVEIN wave, LPMMTIME time, UINT size) {
    return wave_position(kWaveInMessages, wave, time, size);
}

// Takes the device kind instead of the message table, since the caller picks the message itself.
MMRESULT waveInMessage(HWAVEIN wave, UINT msg, DWORD_PTR param1, DWORD_PTR param2) {
    return device_message(DeviceKind::WaveIn, wave, msg, param1, param2);
}
