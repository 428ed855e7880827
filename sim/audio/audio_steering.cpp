/*
 * Turns the words of a "say" request into samples and tells heard samples as a line of text. A
 * single word goes to read_wav_file as a path; two or three words are parsed as a tone and go to
 * tone_pair. On a fault the result carries a reason and no samples.
 */
#include "sim/audio/audio_steering.h"

#include <cstdio>
#include <cstdlib>

#include "sim/audio/tones.h"
#include "sim/audio/wav_file.h"

namespace mv::sim::audio {

SpokenAudio spoken_audio(std::span<const std::string> words) {
    SpokenAudio out;
    if (words.size() == 1) {
        WavRead wav = read_wav_file(words[0]);
        if (!wav.ok) {
            out.fault = SpokenAudio::Fault::BadFile;
            out.error = words[0] + ": " + wav.error;
            return out;
        }
        out.samples = std::move(wav.samples);
        return out;
    }
    int hz1 = 0, hz2 = 0, on = 0, off = 0;
    const int ms = words.size() >= 2 ? std::atoi(words[1].c_str()) : 0;
    // The count of conversions tells one tone from two: "350+440" gives 2, while "1000" gives 1
    // and leaves hz2 at 0, which the range check accepts.
    const int freqs = words.empty() ? 0 : std::sscanf(words[0].c_str(), "%d+%d", &hz1, &hz2);
    const bool cadence = words.size() == 3;
    if (words.size() < 2 || words.size() > 3 || freqs < 1 || hz1 <= 0 || hz1 >= 4000 || hz2 < 0 ||
        hz2 >= 4000 || ms <= 0 || ms > 60000 ||
        (cadence &&
         (std::sscanf(words[2].c_str(), "%d,%d", &on, &off) != 2 || on <= 0 || off < 0))) {
        out.fault = SpokenAudio::Fault::BadArguments;
        out.error = "a tone of 1-3999 Hz (or two: f1+f2), 1-60000 ms, cadence on,off ms";
        return out;
    }
    out.samples = tone_pair(hz1, freqs == 2 ? hz2 : 0, ms, cadence ? on : ms, cadence ? off : 0);
    return out;
}

std::string heard_text(std::span<const std::int16_t> samples) {
    char text[64];
    std::snprintf(text, sizeof text, "samples=%zu rms=%.0f", samples.size(), rms(samples));
    return text;
}

}  // namespace mv::sim::audio
