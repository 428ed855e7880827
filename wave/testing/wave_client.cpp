// A program that opens a stream of the device's wave device as the program it
// is started as would: "wave_client out" or "wave_client in" (8 kHz 16-bit
// mono) opens, closes again, and exits with the open's result; "wave_client
// play" also plays a quarter of a second (2000 samples of 3000 sin(0.05 i))
// and exits with the first result that is not 0. "wave_client hold" opens,
// sets the named event "WaveClientOpened", waits (at most a minute) for the
// named event "WaveClientGo", then plays as "play" does.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kobj/kernel_objects.h"
#include "platform/mm/mmsystem.h"

namespace {

bool mervanto(const char* name) {
    return std::strncmp(name, "Mervanto NT Wave", 16) == 0;
}

MMRESULT play(HWAVEOUT h) {
    std::vector<short> samples;
    for (int i = 0; i < 2000; ++i) samples.push_back(static_cast<short>(3000 * std::sin(i * 0.05)));
    WAVEHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(samples.data());
    header.dwBufferLength = static_cast<DWORD>(samples.size() * 2);
    waveOutPrepareHeader(h, &header, sizeof header);
    if (MMRESULT r = waveOutWrite(h, &header, sizeof header)) return r;
    for (int waited = 0; !(header.dwFlags & WHDR_DONE); waited += 10) {
        if (waited > 20000) return MMSYSERR_ERROR;
        Sleep(10);
    }
    waveOutUnprepareHeader(h, &header, sizeof header);
    return MMSYSERR_NOERROR;
}

bool hold() {
    const HANDLE opened = CreateEvent(nullptr, TRUE, FALSE, "WaveClientOpened");
    const HANDLE go = CreateEvent(nullptr, TRUE, FALSE, "WaveClientGo");
    if (!opened || !go) return false;
    SetEvent(opened);
    const bool told = WaitForSingleObject(go, 60000) == WAIT_OBJECT_0;
    CloseHandle(opened);
    CloseHandle(go);
    return told;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 100;
    const bool holding = std::strcmp(argv[1], "hold") == 0;
    const bool playing = holding || std::strcmp(argv[1], "play") == 0;
    const bool out = playing || std::strcmp(argv[1], "out") == 0;
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    if (out) {
        for (UINT i = 0; i < waveOutGetNumDevs(); ++i) {
            WAVEOUTCAPS caps{};
            if (waveOutGetDevCaps(i, &caps, sizeof caps) || !mervanto(caps.szPname)) continue;
            HWAVEOUT h = 0;
            MMRESULT r = waveOutOpen(&h, i, &f, 0, 0, CALLBACK_NULL);
            if (r != MMSYSERR_NOERROR) return static_cast<int>(r);
            if (holding && !hold()) r = MMSYSERR_ERROR;
            if (playing && r == MMSYSERR_NOERROR) r = play(h);
            const MMRESULT closed = waveOutClose(h);
            return static_cast<int>(r ? r : closed);
        }
    } else {
        for (UINT i = 0; i < waveInGetNumDevs(); ++i) {
            WAVEINCAPS caps{};
            if (waveInGetDevCaps(i, &caps, sizeof caps) || !mervanto(caps.szPname)) continue;
            HWAVEIN h = 0;
            const MMRESULT r = waveInOpen(&h, i, &f, 0, 0, CALLBACK_NULL);
            if (r == MMSYSERR_NOERROR) waveInClose(h);
            return static_cast<int>(r);
        }
    }
    return 101;
}
