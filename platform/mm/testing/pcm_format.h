// A PCM wave format for the multimedia tests.
#pragma once

#include "platform/mm/mmsystem.h"

namespace mv::testing {

inline WAVEFORMATEX pcm_format(WORD channels = 1, DWORD rate = 8000, WORD bits = 16) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

}  // namespace mv::testing
