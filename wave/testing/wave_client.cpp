// A program that opens a stream of the device's wave device as the program it
// is started as would: "wave_client out" or "wave_client in" (8 kHz 16-bit
// mono) opens, closes again, and exits with the open's result.
#include <cstring>
#include <string>

#include "platform/mm/mmsystem.h"

namespace {

bool mervanto(const char* name) {
    return std::strncmp(name, "Mervanto NT Wave", 16) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 100;
    const bool out = std::strcmp(argv[1], "out") == 0;
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    if (out) {
        for (UINT i = 0; i < waveOutGetNumDevs(); ++i) {
            WAVEOUTCAPS caps{};
            if (waveOutGetDevCaps(i, &caps, sizeof caps) || !mervanto(caps.szPname)) continue;
            HWAVEOUT h = 0;
            const MMRESULT r = waveOutOpen(&h, i, &f, 0, 0, CALLBACK_NULL);
            if (r == MMSYSERR_NOERROR) waveOutClose(h);
            return static_cast<int>(r);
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
