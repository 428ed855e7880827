// mvctl wave: the session's wave devices as a multimedia program uses them:
// lists them, plays a WAV file to a wave-out device and records a wave-in
// device into a WAV file, in real time, through the multimedia functions;
// writes a tone into a WAV file and tells what tone a WAV file holds.
//
//   wave devices
//   wave play <file> [--device <id>|<name>]
//   wave record <file> <seconds> [--rate 8000|11025] [--bits 8|16] [--mulaw]
//               [--device <id>|<name>]
//   wave tone <file> <hz> <ms>     8 kHz 16-bit mono
//   wave measure <file>            its strongest frequency (exit 1: no tone)
//
// --mulaw records 8 kHz G.711 mu-law, as the device carries it.
// The device is named by its id or by the beginning of its name; without one
// the first device whose name begins with "Mervanto" is taken. Files are
// Windows paths on the session's drive ("C:\...") or absolute paths of the host.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kobj/kernel_objects.h"
#include "platform/mm/mmsystem.h"
#include "platform/paths/win_paths.h"
#include "tools/mvctl/mvctl_commands.h"
#include "tools/mvctl/tone_measure.h"
#include "tools/mvctl/wav_pcm.h"

namespace mv::tools {
namespace {

// Eight pieces of 100 ms keep up to 800 ms of sound queued, which is how long this process may
// stall before playback runs dry.
constexpr int kPlayBuffers = 8;
// A real-time device drops what it receives while it has no buffer to put it
// in: the recorder keeps two seconds queued, so that a stall of this process
// (or of the device's side) under load starves it of none.
constexpr int kRecordBuffers = 20;
// The length of one buffer. Together with the buffer counts it sets how much sound is queued, so
// changing it changes both reserves.
constexpr DWORD kBufferMs = 100;
// The longest wait for a sign of life from the device, and also the limit for getting the buffers
// back at the end.
constexpr DWORD kGuardMs = 10000;
// The registered WAVE format tag of G.711 mu-law.
constexpr WORD kFormatMulaw = 7;

// Returns the exit code as well, so that callers can write "return usage()".
int usage() {
    std::fprintf(stderr,
                 "usage: mvctl wave devices\n"
                 "       mvctl wave play <file> [--device <id>|<name>]\n"
                 "       mvctl wave record <file> <seconds> [--rate 8000|11025] [--bits 8|16] "
                 "[--mulaw] [--device <id>|<name>]\n"
                 "       mvctl wave tone <file> <hz> <ms>\n"
                 "       mvctl wave measure <file>\n");
    return 2;
}

// A leading slash marks a path of the host, which is taken as it is; everything else has to
// translate as a Windows path, and false means it did not.
bool host_file(const std::string& name, std::string* path) {
    if (!name.empty() && name[0] == '/') {
        *path = name;
        return true;
    }
    return platform::to_host_path(name, path);
}

// The length is bounded by strnlen because a name that fills the whole array has no terminator. A
// failed query gives an empty name, which find_device never matches since its prefix is never
// empty.
std::string out_name(UINT id) {
    WAVEOUTCAPS caps{};
    return waveOutGetDevCaps(id, &caps, sizeof caps) == MMSYSERR_NOERROR
               ? std::string(caps.szPname, strnlen(caps.szPname, MAXPNAMELEN))
               : std::string();
}

std::string in_name(UINT id) {
    WAVEINCAPS caps{};
    return waveInGetDevCaps(id, &caps, sizeof caps) == MMSYSERR_NOERROR
               ? std::string(caps.szPname, strnlen(caps.szPname, MAXPNAMELEN))
               : std::string();
}

// The device an argument names, or the first Mervanto device; -1 when none.
long find_device(const std::string& wanted, UINT count, std::string (*name)(UINT)) {
    // An argument made of digits alone is an id, so a device whose name is just digits cannot be
    // picked by that name. With two devices, "1" gives 1 and "2" gives -1.
    if (!wanted.empty() && wanted.find_first_not_of("0123456789") == std::string::npos) {
        const long id = std::strtol(wanted.c_str(), nullptr, 10);
        return id < static_cast<long>(count) ? id : -1;
    }
    const std::string prefix = wanted.empty() ? "Mervanto" : wanted;
    // A match at position 0 means the name begins with the prefix. The lowest id wins when several
    // names do; the comparison is case-sensitive.
    for (UINT i = 0; i < count; ++i)
        if (name(i).rfind(prefix, 0) == 0) return static_cast<long>(i);
    return -1;
}

int devices() {
    for (UINT i = 0; i < waveOutGetNumDevs(); ++i)
        std::printf("wave-out %u \"%s\"\n", i, out_name(i).c_str());
    for (UINT i = 0; i < waveInGetNumDevs(); ++i)
        std::printf("wave-in %u \"%s\"\n", i, in_name(i).c_str());
    for (UINT i = 0; i < mixerGetNumDevs(); ++i) {
        MIXERCAPS caps{};
        if (mixerGetDevCaps(i, &caps, sizeof caps) == MMSYSERR_NOERROR)
            std::printf("mixer %u \"%s\"\n", i,
                        std::string(caps.szPname, strnlen(caps.szPname, MAXPNAMELEN)).c_str());
    }
    return 0;
}

// Whether every header the stream holds is back.
bool all_done(const std::vector<WAVEHDR>& headers) {
    // A header that was never queued has no WHDR_INQUEUE flag and counts as back, so unused
    // headers of a short file do not hold up the end.
    for (const WAVEHDR& h : headers)
        if (h.dwFlags & WHDR_INQUEUE) return false;
    return true;
}

int play(const std::vector<std::string>& args) {
    // The option must follow the file: one argument is a file alone, three are file, "--device"
    // and its value.
    if (args.size() != 1 && args.size() != 3) return usage();
    std::string device_arg;
    if (args.size() == 3) {
        if (args[1] != "--device") return usage();
        device_arg = args[2];
    }
    std::string path, error;
    WavData wav;
    if (!host_file(args[0], &path) || !read_wav(path, &wav, &error)) {
        // An empty error means the name did not translate to a path, so read_wav was not reached.
        std::fprintf(stderr, "mvctl: %s\n", error.empty() ? "not a path" : error.c_str());
        return 1;
    }
    const long id = find_device(device_arg, waveOutGetNumDevs(), out_name);
    if (id < 0) {
        std::fprintf(stderr, "mvctl: no such wave-out device\n");
        return 1;
    }
    // An auto-reset event, at first not signalled. Several buffers finishing close together may
    // leave a single signal, so the code waiting on it looks at the header flags instead of
    // counting wake-ups.
    const HANDLE done = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HWAVEOUT out = 0;
    const MMRESULT opened =
        waveOutOpen(&out, static_cast<UINT>(id), &wav.format, done, 0, CALLBACK_EVENT);
    if (opened != MMSYSERR_NOERROR) {
        std::fprintf(stderr, "mvctl: waveOutOpen of %ld failed (%u)\n", id, opened);
        CloseHandle(done);
        return 1;
    }
    const std::size_t align = wav.format.nBlockAlign ? wav.format.nBlockAlign : 1;
    // 100 ms of sound, cut down to whole sample blocks so that no block is split between two
    // buffers. At 11025 Hz, 16-bit mono, 22050 * 100 / 1000 gives 2205 bytes, and with blocks of 2
    // the piece becomes 2204. A piece smaller than one block is raised to one block, so progress
    // is assured.
    std::size_t piece = wav.format.nAvgBytesPerSec * kBufferMs / 1000;
    piece = piece < align ? align : piece - piece % align;
    // The device keeps the address of each queued header, so this vector must not grow or move
    // until the headers are back.
    std::vector<WAVEHDR> headers(kPlayBuffers);
    std::size_t next = 0;
    MMRESULT failed = MMSYSERR_NOERROR;
    // Queues the next piece in the given header, or does nothing once the data is used up or a
    // write has failed. The header points straight into wav.data, which therefore has to stay
    // unchanged while playing. The header is cleared first, which drops the WHDR_DONE left from
    // its last round.
    auto refill = [&](WAVEHDR& h) {
        if (next >= wav.data.size() || failed) return;
        const std::size_t n = std::min(piece, wav.data.size() - next);
        h = WAVEHDR{};
        h.lpData = reinterpret_cast<LPSTR>(wav.data.data() + next);
        h.dwBufferLength = static_cast<DWORD>(n);
        waveOutPrepareHeader(out, &h, sizeof h);
        failed = waveOutWrite(out, &h, sizeof h);
        next += n;
    };
    // Queues up to eight pieces before the first wait, so the device has the following buffer at
    // hand when one ends.
    for (WAVEHDR& h : headers) refill(h);
    // Handing over the last piece is not the end: the loop goes on until the device has returned
    // the queued headers too.
    while (!failed && (next < wav.data.size() || !all_done(headers))) {
        if (WaitForSingleObject(done, kGuardMs) != WAIT_OBJECT_0) {
            std::fprintf(stderr, "mvctl: the device took no buffer for %u ms\n", kGuardMs);
            failed = MMSYSERR_ERROR;
            break;
        }
        // All headers are scanned at each wake-up, because one signal can stand for more than one
        // finished buffer.
        for (WAVEHDR& h : headers)
            if ((h.dwFlags & WHDR_DONE) && next < wav.data.size()) {
                waveOutUnprepareHeader(out, &h, sizeof h);
                refill(h);
            }
    }
    // After a failure some buffers may still be queued; the reset makes the device give them back,
    // so the wait below can end early.
    if (failed) waveOutReset(out);
    // Headers and sound data belong to this function, so the device has to be done with them
    // before they are unprepared and freed. The wait is limited to 1000 steps of 10 ms.
    for (int waited = 0; !all_done(headers) && waited < static_cast<int>(kGuardMs); waited += 10)
        Sleep(10);
    // The order matters: headers are unprepared while the device is open, and the event is closed
    // after the device that signals it.
    for (WAVEHDR& h : headers) waveOutUnprepareHeader(out, &h, sizeof h);
    waveOutClose(out);
    CloseHandle(done);
    if (failed) {
        std::fprintf(stderr, "mvctl: playing failed (%u)\n", failed);
        return 1;
    }
    std::printf("played %zu bytes to \"%s\"\n", wav.data.size(),
                out_name(static_cast<UINT>(id)).c_str());
    return 0;
}

int record(const std::vector<std::string>& args) {
    if (args.size() < 2) return usage();
    // Text that is no number reads as 0 and is refused together with negative lengths; fractions
    // such as 0.5 are accepted, up to one hour.
    const double seconds = std::strtod(args[1].c_str(), nullptr);
    if (seconds <= 0 || seconds > 3600) return usage();
    DWORD rate = 8000;
    WORD bits = 16;
    bool mulaw = false;
    std::string device_arg;
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--mulaw") {
            mulaw = true;
            continue;
        }
        // Apart from "--mulaw" the options take a value, so one standing last is a usage error.
        if (i + 1 >= args.size()) return usage();
        const std::string& option = args[i];
        const std::string& value = args[++i];
        if (option == "--rate")
            rate = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10));
        else if (option == "--bits")
            bits = static_cast<WORD>(std::strtoul(value.c_str(), nullptr, 10));
        else if (option == "--device")
            device_arg = value;
        else
            return usage();
    }
    // Applied after all options are read, so "--mulaw" overrides "--rate" and "--bits" wherever
    // they stand.
    if (mulaw) {
        rate = 8000;
        bits = 8;
    }
    if ((rate != 8000 && rate != 11025) || (bits != 8 && bits != 16)) return usage();
    std::string path;
    if (!host_file(args[0], &path)) {
        std::fprintf(stderr, "mvctl: not a path: %s\n", args[0].c_str());
        return 1;
    }
    const long id = find_device(device_arg, waveInGetNumDevs(), in_name);
    if (id < 0) {
        std::fprintf(stderr, "mvctl: no such wave-in device\n");
        return 1;
    }
    WavData wav;
    wav.format.wFormatTag = mulaw ? kFormatMulaw : WAVE_FORMAT_PCM;
    wav.format.nChannels = 1;
    wav.format.nSamplesPerSec = rate;
    wav.format.wBitsPerSample = bits;
    wav.format.nBlockAlign = static_cast<WORD>(bits / 8);
    wav.format.nAvgBytesPerSec = rate * wav.format.nBlockAlign;
    // The length in bytes at which recording stops: 2.5 seconds at 8000 Hz, 16-bit mono are 2.5 *
    // 16000 = 40000.
    const std::size_t wanted = static_cast<std::size_t>(seconds * wav.format.nAvgBytesPerSec);
    const HANDLE done = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HWAVEIN in = 0;
    const MMRESULT opened =
        waveInOpen(&in, static_cast<UINT>(id), &wav.format, done, 0, CALLBACK_EVENT);
    if (opened != MMSYSERR_NOERROR) {
        std::fprintf(stderr, "mvctl: waveInOpen of %ld failed (%u)\n", id, opened);
        CloseHandle(done);
        return 1;
    }
    std::size_t piece = wav.format.nAvgBytesPerSec * kBufferMs / 1000;
    piece -= piece % wav.format.nBlockAlign;
    // Each header gets a buffer of its own. Both vectors are sized once, because the device holds
    // addresses into them until the headers are back.
    std::vector<std::vector<char>> buffers(kRecordBuffers, std::vector<char>(piece));
    std::vector<WAVEHDR> headers(kRecordBuffers);
    MMRESULT failed = MMSYSERR_NOERROR;
    // The buffers are queued before waveInStart, so the first sound has somewhere to go.
    for (int i = 0; i < kRecordBuffers && !failed; ++i) {
        headers[i].lpData = buffers[i].data();
        headers[i].dwBufferLength = static_cast<DWORD>(piece);
        waveInPrepareHeader(in, &headers[i], sizeof headers[i]);
        failed = waveInAddBuffer(in, &headers[i], sizeof headers[i]);
    }
    if (!failed) failed = waveInStart(in);
    // Buffers come back in the order they were added.
    int turn = 0;
    while (!failed && wav.data.size() < wanted) {
        WAVEHDR& h = headers[turn];
        // The flag is looked at before waiting: one signal may have covered several buffers, and
        // waiting for another would delay those already filled. A leftover signal merely causes
        // one more look at the same header.
        if (!(h.dwFlags & WHDR_DONE)) {
            if (WaitForSingleObject(done, kGuardMs) != WAIT_OBJECT_0) {
                std::fprintf(stderr, "mvctl: no recorded buffer for %u ms\n", kGuardMs);
                failed = MMSYSERR_ERROR;
            }
            continue;
        }
        // The last buffer is cut to what is still wanted. With 40000 bytes wanted and pieces of
        // 1600 bytes, exactly 25 full buffers are used.
        const std::size_t n = std::min<std::size_t>(h.dwBytesRecorded, wanted - wav.data.size());
        wav.data.insert(wav.data.end(), h.lpData, h.lpData + n);
        // The flag is cleared before the header is queued again; otherwise the next round would
        // take the old contents for a new recording.
        h.dwFlags &= ~WHDR_DONE;
        // Once enough is recorded the buffer is not queued again, and the loop ends.
        if (wav.data.size() < wanted) failed = waveInAddBuffer(in, &h, sizeof h);
        turn = (turn + 1) % kRecordBuffers;
    }
    // Stops the recording and returns the buffers still queued, on success as well as after a
    // failure; what they hold is not kept.
    waveInReset(in);
    for (int waited = 0; !all_done(headers) && waited < static_cast<int>(kGuardMs); waited += 10)
        Sleep(10);
    for (WAVEHDR& h : headers) waveInUnprepareHeader(in, &h, sizeof h);
    waveInClose(in);
    CloseHandle(done);
    if (failed) {
        std::fprintf(stderr, "mvctl: recording failed (%u)\n", failed);
        return 1;
    }
    std::string error;
    // The file is written after the device is closed, and a failed recording returns before this
    // point, so it leaves an existing file as it was.
    if (!write_wav(path, wav, &error)) {
        std::fprintf(stderr, "mvctl: %s\n", error.c_str());
        return 1;
    }
    std::printf("recorded %zu bytes from \"%s\"\n", wav.data.size(),
                in_name(static_cast<UINT>(id)).c_str());
    return 0;
}

// A number of the command line, within its range.
bool number_in(const std::string& text, double low, double high, double* value) {
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    // The whole text must be a number, so "440Hz" is refused. A "nan", which strtod accepts, fails
    // both comparisons and is refused too.
    return !text.empty() && *end == '\0' && *value >= low && *value <= high;
}

int tone(const std::vector<std::string>& args) {
    double hz = 0, ms = 0;
    // The frequency stays below 4000 Hz, half the sampling rate of 8000, above which a tone cannot
    // be represented. The length goes up to ten minutes.
    if (args.size() != 3 || !number_in(args[1], 1, 3999, &hz) ||
        !number_in(args[2], 1, 600000, &ms))
        return usage();
    std::string path, error;
    if (!host_file(args[0], &path)) {
        std::fprintf(stderr, "mvctl: %s is no file of the session\n", args[0].c_str());
        return 1;
    }
    const WavData wav = tone_wav(hz, static_cast<std::uint32_t>(ms));
    if (!write_wav(path, wav, &error)) {
        std::fprintf(stderr, "mvctl: %s\n", error.c_str());
        return 1;
    }
    std::printf("wrote %g Hz for %g ms (%zu bytes, 8000 Hz 16-bit mono)\n", hz, ms,
                wav.data.size());
    return 0;
}

// The exit code separates the outcomes for scripts: 0 for a tone, 1 for a readable file without
// one, 2 for a file or format that could not be used.
int measure(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage();
    std::string path, error;
    WavData wav;
    if (!host_file(args[0], &path) || !read_wav(path, &wav, &error)) {
        std::fprintf(stderr, "mvctl: %s: %s\n", args[0].c_str(),
                     error.empty() ? "no file of the session" : error.c_str());
        return 2;
    }
    const auto samples = linear_samples(wav, &error);
    // An empty result means the samples could not be made linear, with the reason in error; a
    // silent file passes here and is told apart by measure_tone.
    if (!samples) {
        std::fprintf(stderr, "mvctl: %s: %s\n", args[0].c_str(), error.c_str());
        return 2;
    }
    const double seconds = double(samples->values.size()) / samples->rate;
    const auto m = measure_tone(*samples);
    if (!m) {
        std::printf("no tone: %.2f s at %u Hz, silent or too short\n", seconds, samples->rate);
        return 1;
    }
    std::printf("%.0f Hz (%.0f%% of the signal, level %.0f): %.2f s at %u Hz\n", m->frequency,
                m->share * 100, m->level, seconds, samples->rate);
    return 0;
}

}  // namespace

int cmd_wave(const std::vector<std::string>& args) {
    if (args.empty()) return usage();
    // The subcommands get their arguments without their own name, so index 0 is the file name in
    // each of them that takes one.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "devices" && rest.empty()) return devices();
    if (args[0] == "play") return play(rest);
    if (args[0] == "record") return record(rest);
    if (args[0] == "tone") return tone(rest);
    if (args[0] == "measure") return measure(rest);
    return usage();
}

}  // namespace mv::tools
