/*
 * Plays a looping source into a wave output and collects what a wave input records, both driven by
 * window messages. take_option() sets the source and the recording file before either is used;
 * handle() then opens, steers and closes the two directions. Once open, each direction feeds
 * itself: the device posts a finished header back to the window, and the handler for it refills or
 * re-adds that same buffer. The state sits in g_out and g_in without a lock, so handle() has to
 * run on the thread that owns the window, whose queue the close functions also drain.
 */
#include "hidden/testing/ip_bridge_client.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/mm/mmsystem.h"
#include "platform/paths/win_paths.h"
#include "tools/mvctl/wav_pcm.h"

namespace ipapp {
namespace {

constexpr int kBuffers = 4;
// Counted in samples, so a buffer is 320 bytes at 8 bits and 640 at 16.
constexpr DWORD kOutSamples = 320;  // 40 ms at 8 kHz
constexpr DWORD kInBytes = 800;     // 100 ms of 8-bit PCM
constexpr double kToneAmplitude = 8000;
constexpr double kPi = 3.14159265358979323846;

std::string g_source = "tone:1000";
std::string g_record_file;

// The device holds pointers into headers and data while a buffer is queued, and out_done()
// recognises a buffer by its header's address. Neither outer vector may therefore be resized while
// the device is open.
struct Out {
    HWAVEOUT wave = 0;
    WORD bits = 16;
    std::vector<std::uint8_t> source;  // PCM of those bits, played over and over
    std::size_t next = 0;
    std::vector<WAVEHDR> headers = std::vector<WAVEHDR>(kBuffers);
    std::vector<std::vector<std::uint8_t>> data = std::vector<std::vector<std::uint8_t>>(kBuffers);
    // While true, a buffer given back is filled and queued again; close_out() clears it to end
    // that cycle.
    bool writing = false;
    unsigned written = 0;
    unsigned done = 0;
} g_out;

struct In {
    HWAVEIN wave = 0;
    std::vector<WAVEHDR> headers = std::vector<WAVEHDR>(kBuffers);
    std::vector<std::vector<char>> data = std::vector<std::vector<char>>(kBuffers);
    std::vector<std::uint8_t> recorded;
    bool reading = false;
} g_in;

// Flushed at once because standard output into a pipe is block buffered, and a process waiting
// there for the line would not see it.
void say(const char* format, unsigned a, unsigned b = 0, unsigned c = 0) {
    std::printf(format, a, b, c);
    std::printf("\n");
    std::fflush(stdout);
}

UINT bridge_device(bool out) {
    const UINT count = out ? waveOutGetNumDevs() : waveInGetNumDevs();
    for (UINT i = 0; i < count; ++i) {
        char name[MAXPNAMELEN] = {};
        if (out) {
            WAVEOUTCAPS caps{};
            if (waveOutGetDevCaps(i, &caps, sizeof caps) == MMSYSERR_NOERROR)
                std::memcpy(name, caps.szPname, sizeof name);
        } else {
            WAVEINCAPS caps{};
            if (waveInGetDevCaps(i, &caps, sizeof caps) == MMSYSERR_NOERROR)
                std::memcpy(name, caps.szPname, sizeof name);
        }
        // Only the first 12 characters are compared, so a name with anything after the prefix
        // matches too, and the lowest matching index wins.
        if (std::strncmp(name, "IP-Telephony", 12) == 0) return i;
    }
    // Without a match the open still goes ahead, on whatever device the mapper picks.
    return WAVE_MAPPER;
}

WAVEFORMATEX pcm8k(WORD bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = 8000;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(bits / 8);
    f.nAvgBytesPerSec = 8000u * f.nBlockAlign;
    return f;
}

// The source in PCM of `bits`: a second of the tone, or the WAV file's data.
bool load_source(WORD bits, std::vector<std::uint8_t>* pcm) {
    pcm->clear();
    if (g_source.rfind("tone:", 0) == 0) {
        const double hz = std::strtod(g_source.c_str() + 5, nullptr);
        // One second holds a whole number of periods for any whole hz, so the loop has no jump at
        // its seam. At 1000 Hz a period is 8 samples, and k = 2 gives the peak of 8000.
        for (int k = 0; k < 8000; ++k) {
            const double v = kToneAmplitude * std::sin(2 * kPi * hz * k / 8000);
            if (bits == 16) {
                // Low byte first, as PCM wants it: 8000 is 0x1F40 and is stored as 0x40, 0x1F.
                const auto s = static_cast<std::int16_t>(std::lround(v));
                pcm->push_back(static_cast<std::uint8_t>(s & 0xFF));
                pcm->push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
            } else {
                // 8-bit PCM is unsigned with silence at 128: the peak 8000 / 256 rounds to 31 and
                // gives 159, the trough gives 97.
                pcm->push_back(static_cast<std::uint8_t>(128 + std::lround(v / 256)));
            }
        }
        return true;
    }
    std::string path = g_source, error;
    mv::tools::WavData wav;
    if (g_source.empty() || (g_source[0] != '/' && !mv::platform::to_host_path(g_source, &path)))
        return false;
    // Nothing is converted, so a WAV file whose bits differ from those asked for at opening is
    // refused.
    if (!mv::tools::read_wav(path, &wav, &error) || wav.format.wBitsPerSample != bits ||
        wav.format.nChannels != 1 || wav.format.nSamplesPerSec != 8000 || wav.data.empty())
        return false;
    *pcm = wav.data;
    return true;
}

// Fills buffer i from where the previous one stopped and queues it. A failed write is not counted,
// and that buffer drops out of the cycle, since no done message will come for it.
void write_next(WAVEHDR& h, int i) {
    if (!g_out.writing) return;
    const DWORD bytes = kOutSamples * (g_out.bits / 8);
    std::vector<std::uint8_t>& d = g_out.data[i];
    d.resize(bytes);
    for (DWORD k = 0; k < bytes; ++k) {
        d[k] = g_out.source[g_out.next];
        // Wraps inside a buffer as well, so a source shorter than one buffer is simply repeated
        // within it.
        g_out.next = (g_out.next + 1) % g_out.source.size();
    }
    h = WAVEHDR{};
    h.lpData = reinterpret_cast<LPSTR>(d.data());
    h.dwBufferLength = bytes;
    waveOutPrepareHeader(g_out.wave, &h, sizeof h);
    if (waveOutWrite(g_out.wave, &h, sizeof h) == MMSYSERR_NOERROR) ++g_out.written;
}

void open_out(HWND window, WORD bits) {
    if (g_out.wave) {
        say("ipout open %u", MMSYSERR_ALLOCATED);
        return;
    }
    // Anything but 8 counts as 16.
    g_out.bits = bits == 8 ? 8 : 16;
    if (!load_source(g_out.bits, &g_out.source) || g_out.source.empty()) {
        say("ipout open %u", MMSYSERR_INVALPARAM);
        return;
    }
    const WAVEFORMATEX f = pcm8k(g_out.bits);
    HWAVEOUT wave = 0;
    const MMRESULT rc = waveOutOpen(&wave, bridge_device(true), &f, static_cast<DWORD_PTR>(window),
                                    0, CALLBACK_WINDOW);
    say("ipout open %u", rc);
    if (rc != MMSYSERR_NOERROR) return;
    // write_next() uses the handle, the position and the writing flag, so all are set before the
    // first buffers are queued.
    g_out.wave = wave;
    g_out.next = 0;
    g_out.written = g_out.done = 0;
    g_out.writing = true;
    for (int i = 0; i < kBuffers; ++i) write_next(g_out.headers[i], i);
}

void out_done(WAVEHDR* done) {
    ++g_out.done;
    for (int i = 0; i < kBuffers; ++i)
        if (&g_out.headers[i] == done) {
            waveOutUnprepareHeader(g_out.wave, done, sizeof *done);
            write_next(*done, i);
        }
}

void close_out() {
    // Cleared before the reset so that no returned buffer is queued again on a device about to
    // close.
    g_out.writing = false;
    MMRESULT rc = MMSYSERR_INVALHANDLE;
    if (g_out.wave) {
        waveOutReset(g_out.wave);
        // What the reset gave back is in the window's queue: counted first.
        MSG m{};
        while (PeekMessage(&m, 0, MM_WOM_DONE, MM_WOM_DONE, PM_REMOVE)) ++g_out.done;
        // Headers must be unprepared before the close; the drained messages bypassed out_done(),
        // which otherwise does it.
        for (WAVEHDR& h : g_out.headers) waveOutUnprepareHeader(g_out.wave, &h, sizeof h);
        rc = waveOutClose(g_out.wave);
        g_out.wave = 0;
    }
    say("ipout close %u written=%u done=%u", rc, g_out.written, g_out.done);
}

void add_in(int i) {
    WAVEHDR& h = g_in.headers[i];
    g_in.data[i].assign(kInBytes, 0);
    h = WAVEHDR{};
    h.lpData = g_in.data[i].data();
    h.dwBufferLength = kInBytes;
    waveInPrepareHeader(g_in.wave, &h, sizeof h);
    waveInAddBuffer(g_in.wave, &h, sizeof h);
}

void open_in(HWND window) {
    if (g_in.wave) {
        say("ipin open %u", MMSYSERR_ALLOCATED);
        return;
    }
    const WAVEFORMATEX f = pcm8k(8);
    HWAVEIN wave = 0;
    MMRESULT rc = waveInOpen(&wave, bridge_device(false), &f, static_cast<DWORD_PTR>(window), 0,
                             CALLBACK_WINDOW);
    if (rc == MMSYSERR_NOERROR) {
        g_in.wave = wave;
        g_in.recorded.clear();
        g_in.reading = true;
        // Buffers are added before the start so that the first samples have somewhere to go.
        for (int i = 0; i < kBuffers; ++i) add_in(i);
        rc = waveInStart(wave);
    }
    say("ipin open %u", rc);
}

void in_data(WAVEHDR* h) {
    for (int i = 0; i < kBuffers; ++i) {
        if (&g_in.headers[i] != h) continue;
        // Takes dwBytesRecorded, not the buffer length, because stopping can return a partly
        // filled buffer: two full ones and one half full add 800 + 800 + 400 = 2000 bytes.
        g_in.recorded.insert(g_in.recorded.end(), h->lpData, h->lpData + h->dwBytesRecorded);
        waveInUnprepareHeader(g_in.wave, h, sizeof *h);
        if (g_in.reading) add_in(i);
    }
}

void close_in() {
    // Makes in_data() keep the data of the buffers drained below without adding them again.
    g_in.reading = false;
    MMRESULT rc = MMSYSERR_INVALHANDLE;
    if (g_in.wave) {
        waveInStop(g_in.wave);
        waveInReset(g_in.wave);
        // What the reset gave back is in the window's queue: taken first.
        MSG m{};
        while (PeekMessage(&m, 0, MM_WIM_DATA, MM_WIM_DATA, PM_REMOVE))
            in_data(reinterpret_cast<WAVEHDR*>(m.lParam));
        for (WAVEHDR& h : g_in.headers) waveInUnprepareHeader(g_in.wave, &h, sizeof h);
        rc = waveInClose(g_in.wave);
        g_in.wave = 0;
    }
    // Runs even when no input was open, writing whatever g_in.recorded holds; only the next
    // successful open empties it. A failed write replaces the close result in the printed line.
    if (!g_record_file.empty()) {
        mv::tools::WavData wav;
        wav.format = pcm8k(8);
        wav.data = g_in.recorded;
        std::string path = g_record_file, error;
        if (g_record_file[0] != '/') mv::platform::to_host_path(g_record_file, &path);
        if (!mv::tools::write_wav(path, wav, &error)) rc = MMSYSERR_ERROR;
    }
    say("ipin close %u bytes=%u", rc, static_cast<unsigned>(g_in.recorded.size()));
}

}  // namespace

// The value is only stored here; a bad source shows up when the output is opened, as
// MMSYSERR_INVALPARAM.
bool take_option(const std::string& arg, const char* value) {
    if (!value) return false;
    if (arg == "--ip-source") {
        g_source = value;
        return true;
    }
    if (arg == "--ip-record") {
        g_record_file = value;
        return true;
    }
    return false;
}

bool handle(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        case kIpOutOpen:
            open_out(window, static_cast<WORD>(wparam));
            return true;
        case kIpOutRestart:
            say("ipout restart %u done=%u",
                g_out.wave ? waveOutRestart(g_out.wave) : MMSYSERR_INVALHANDLE, g_out.done);
            return true;
        case kIpOutPause:
            say("ipout pause %u", g_out.wave ? waveOutPause(g_out.wave) : MMSYSERR_INVALHANDLE);
            return true;
        case kIpOutReset:
            // Unlike a close, this leaves g_out.writing set, so the buffers given back are
            // refilled through out_done() and queued again, continuing from the current source
            // position.
            say("ipout reset %u", g_out.wave ? waveOutReset(g_out.wave) : MMSYSERR_INVALHANDLE);
            return true;
        case kIpOutClose:
            close_out();
            return true;
        case kIpInOpen:
            open_in(window);
            return true;
        case kIpInClose:
            close_in();
            return true;
        case MM_WOM_DONE:
            out_done(reinterpret_cast<WAVEHDR*>(lparam));
            return true;
        case MM_WIM_DATA:
            in_data(reinterpret_cast<WAVEHDR*>(lparam));
            return true;
        default:
            (void)wparam;
            return false;
    }
}

}  // namespace ipapp
