// The wave-out functions of the application side.
#include "platform/mm/device_message.h"
#include "platform/mm/mm_handles.h"
#include "platform/mm/wave_stream.h"

using namespace mv::platform::mm;

UINT waveOutGetNumDevs() {
    return device_count(DeviceKind::WaveOut);
}

MMRESULT waveOutGetDevCaps(UINT_PTR device, WAVEOUTCAPS* caps, UINT size) {
    return wave_caps(kWaveOutMessages, device, caps, size);
}

// The driver's callback can run before this returns, so wave_open fills `handle` ahead of the
// driver call and sets it back to 0 if the open fails.
MMRESULT waveOutOpen(LPHWAVEOUT handle, UINT device, LPCWAVEFORMATEX format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags) {
    return wave_open(kWaveOutMessages, handle, device, format, callback, instance, flags);
}

MMRESULT waveOutClose(HWAVEOUT wave) {
    return wave_close(kWaveOutMessages, wave);
}

MMRESULT waveOutPrepareHeader(HWAVEOUT wave, LPWAVEHDR header, UINT size) {
    return wave_prepare(kWaveOutMessages, wave, header, size);
}

// Refused with WAVERR_STILLPLAYING while the header is queued; a header that isn't prepared counts
// as success.
MMRESULT waveOutUnprepareHeader(HWAVEOUT wave, LPWAVEHDR header, UINT size) {
    return wave_unprepare(kWaveOutMessages, wave, header, size);
}

// Shares wave_queue with waveInAddBuffer; the queue field of kWaveOutMessages turns it into
// WODM_WRITE.
MMRESULT waveOutWrite(HWAVEOUT wave, LPWAVEHDR header, UINT size) {
    return wave_queue(kWaveOutMessages, wave, header, size);
}

// Needs an open handle, unlike the volume calls below: wave_request looks only among open devices.
MMRESULT waveOutPause(HWAVEOUT wave) {
    return wave_request(kWaveOutMessages, wave, WODM_PAUSE);
}

MMRESULT waveOutRestart(HWAVEOUT wave) {
    return wave_request(kWaveOutMessages, wave, WODM_RESTART);
}

MMRESULT waveOutReset(HWAVEOUT wave) {
    return wave_request(kWaveOutMessages, wave, WODM_RESET);
}

MMRESULT waveOutBreakLoop(HWAVEOUT wave) {
    return wave_request(kWaveOutMessages, wave, WODM_BREAKLOOP);
}

MMRESULT waveOutGetPosition(HWAVEOUT wave, LPMMTIME time, UINT size) {
    return wave_position(kWaveOutMessages, wave, time, size);
}

// The pointer is checked here because wave_device_request passes its parameters on unseen. `wave`
// may also be a device id, so the volume can be read without opening a stream.
MMRESULT waveOutGetVolume(HWAVEOUT wave, LPDWORD volume) {
    if (!volume) return MMSYSERR_INVALPARAM;
    return wave_device_request(kWaveOutMessages, wave, WODM_GETVOLUME,
                               reinterpret_cast<DWORD_PTR>(volume), 0);
}

// The volume travels by value in the first parameter, so there is no pointer to check.
MMRESULT waveOutSetVolume(HWAVEOUT wave, DWORD volume) {
    return wave_device_request(kWaveOutMessages, wave, WODM_SETVOLUME, volume, 0);
}

MMRESULT waveOutMessage(HWAVEOUT wave, UINT msg, DWORD_PTR param1, DWORD_PTR param2) {
    return device_message(DeviceKind::WaveOut, wave, msg, param1, param2);
}
