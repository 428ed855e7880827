// The wave driver's audio conversion: a second of audio through every path
// to the device (client rates and formats to 8 kHz mu-law) and from it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "wave/audio_conversion.h"

namespace {

using mv::wave::ClientFormat;

// One conversion to time; the name becomes the part of the benchmark's name behind the slash.
struct Path {
    const char* name;
    ClientFormat format;
};

// The last two numbers of a format are its rate and its block size in bytes, so {1, 2, 22050, 4}
// is 22050 blocks of 4 bytes, 88200 bytes for the second.
const Path kPlayback[] = {
    {"pcm8_mono_8000", {1, 1, 8000, 1}},     {"pcm16_mono_8000", {1, 1, 8000, 2}},
    {"pcm8_stereo_8000", {1, 2, 8000, 2}},   {"pcm16_stereo_8000", {1, 2, 8000, 4}},
    {"alaw_8000", {6, 1, 8000, 1}},          {"mulaw_8000", {7, 1, 8000, 1}},
    {"pcm8_mono_11025", {1, 1, 11025, 1}},   {"pcm16_mono_11025", {1, 1, 11025, 2}},
    {"pcm8_stereo_11025", {1, 2, 11025, 2}}, {"pcm16_stereo_11025", {1, 2, 11025, 4}},
    {"pcm8_mono_22050", {1, 1, 22050, 1}},   {"pcm16_mono_22050", {1, 1, 22050, 2}},
    {"pcm8_stereo_22050", {1, 2, 22050, 2}}, {"pcm16_stereo_22050", {1, 2, 22050, 4}},
};

// Recording is measured in mono only, and at no rate above 11025.
const Path kRecording[] = {
    {"pcm8_mono_8000", {1, 1, 8000, 1}},   {"pcm16_mono_8000", {1, 1, 8000, 2}},
    {"alaw_8000", {6, 1, 8000, 1}},        {"mulaw_8000", {7, 1, 8000, 1}},
    {"pcm8_mono_11025", {1, 1, 11025, 1}}, {"pcm16_mono_11025", {1, 1, 11025, 2}},
};

std::vector<std::uint8_t> client_second(const ClientFormat& f) {
    // One second of audio is rate times block size, such as 11025 * 2 = 22050 bytes for
    // pcm16_mono_11025.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(f.rate) * f.block_align);
    // The sine stays between 28 and 228, so the cast to a byte never overflows. Formats of 16 bits
    // take the same bytes in pairs, which gives them a repeatable signal but not a sine.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(128 + 100 * std::sin(i * 0.01));
    return data;
}

void to_device(benchmark::State& state, const ClientFormat& f) {
    const auto client = client_second(f);
    // The length is worked out and the buffer allocated before the loop, so the timing covers the
    // conversion alone.
    const DWORD length = mv::wave::playback_length(f, static_cast<DWORD>(client.size()));
    std::vector<std::uint8_t> device(length);
    for (auto _ : state) {
        mv::wave::to_device(f, device.data(), device.size(), client.data(), client.size(), false);
        // Without this the compiler could treat the converted bytes as unused and drop the work
        // being measured.
        benchmark::DoNotOptimize(device.data());
    }
    // Both directions count bytes on the client side, so a wider format shows more bytes per
    // second for the same second of audio.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * client.size()));
}

void from_device(benchmark::State& state, const ClientFormat& f) {
    // Mu-law takes one byte a sample, so 8000 bytes are one second at 8 kHz.
    std::vector<std::uint8_t> device(8000);
    // As 7 is odd, i * 7 runs through all 256 byte values before it repeats, so every mu-law code
    // is converted.
    for (std::size_t i = 0; i < device.size(); ++i) device[i] = static_cast<std::uint8_t>(i * 7);
    const DWORD length = mv::wave::recorded_length(f, 8000, 0xFFFFFFFFu);
    std::vector<std::uint8_t> client(length);
    for (auto _ : state) {
        mv::wave::from_device(f, client.data(), client.size(), device.data(), device.size());
        benchmark::DoNotOptimize(client.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * client.size()));
}

// The lambda runs while the file's static objects are initialised, which puts the benchmarks on
// the library's list before main starts.
const bool kRegistered = [] {
    for (const Path& p : kPlayback)
        benchmark::RegisterBenchmark((std::string("ToDevice/") + p.name).c_str(), to_device,
                                     p.format);
    for (const Path& p : kRecording)
        benchmark::RegisterBenchmark((std::string("FromDevice/") + p.name).c_str(), from_device,
                                     p.format);
    return true;
}();

}  // namespace
