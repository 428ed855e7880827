/*
 * Plays one WAV sound at a time on a background thread and keeps a text log of what goes to the
 * speakers. PlaySound checks its flags, load_sound turns an id, a memory image or a path into a
 * parsed Sound, and the single Player ends the old thread before it starts a new one. The new
 * thread looks up the wave-out device as it begins and falls back to play_on_speakers, which waits
 * for the sound's length and logs its start and end. mutex_ guards the player's flags and thread
 * handle, and resources_mutex() guards the registered images.
 */
#include "platform/mm/play_sound.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/core/last_error.h"
#include "platform/core/session_files.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/mm/mmsystem.h"
#include "platform/mm/wav_bytes.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"
#include "platform/window/window.h"

namespace mv::platform {
namespace {

constexpr std::size_t kLargestSound = 16u << 20;
constexpr const char* kSpeakerRecord = "mm/speakers.log";

struct Sound {
    std::string name;
    mm::WavData wav;
};

std::mutex& resources_mutex() {
    static std::mutex m;
    return m;
}
std::map<std::pair<HMODULE, int>, std::vector<std::uint8_t>>& resources() {
    static auto* r = new std::map<std::pair<HMODULE, int>, std::vector<std::uint8_t>>;
    return *r;
}

// Writes the whole line in one call on an O_APPEND descriptor, so that lines from the playback
// thread and from MessageBeep each land at the end of the file. If the file cannot be opened the
// line is dropped and the sound goes on.
void record_line(const std::string& line) {
    const int fd = open_session_file(session_path(kSpeakerRecord), O_WRONLY | O_CREAT | O_APPEND);
    if (fd < 0) return;
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t n = write(fd, text.data(), text.size());
    close(fd);
}

// The wave-out device that "Playback" names, or -1 for the speakers.
int default_playback_device() {
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kSoundMapperKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return -1;
    // One byte longer than `size` admits, so a value that fills all MAXPNAMELEN bytes still ends
    // in a zero.
    char name[MAXPNAMELEN + 1] = {};
    DWORD type = 0, size = MAXPNAMELEN;
    const LONG rc =
        RegQueryValueEx(key, "Playback", nullptr, &type, reinterpret_cast<LPBYTE>(name), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ || name[0] == '\0') return -1;
    const UINT count = waveOutGetNumDevs();
    for (UINT i = 0; i < count; ++i) {
        WAVEOUTCAPS caps{};
        if (waveOutGetDevCaps(i, &caps, sizeof caps) == MMSYSERR_NOERROR &&
            std::strncmp(caps.szPname, name, MAXPNAMELEN) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// The sound one PlaySound call asks for; false with the last error set.
bool load_sound(LPCSTR sound, HMODULE module, DWORD flags, Sound* out) {
    std::vector<std::uint8_t> bytes;
    // SND_RESOURCE (0x00040004) contains the SND_MEMORY bit, so the whole mask is compared and
    // this case comes first: flags of 0x4 leave 0x4 here, not 0x00040004, and go on to the memory
    // case.
    if ((flags & SND_RESOURCE) == SND_RESOURCE) {
        const auto id = reinterpret_cast<std::uintptr_t>(sound);
        if (id > 0xFFFF) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return false;
        }
        std::lock_guard lock(resources_mutex());
        auto it = resources().find({module, static_cast<int>(id)});
        if (it == resources().end()) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return false;
        }
        bytes = it->second;
        out->name = "#" + std::to_string(id);
    } else if (flags & SND_MEMORY) {
        // A memory image tells its own length in its RIFF header.
        const auto* p = reinterpret_cast<const std::uint8_t*>(sound);
        // The size is little-endian and leaves out the tag and the size field itself, 8 bytes
        // together: 88 00 00 00 (hex) gives 136, so 144 bytes are copied.
        const std::uint32_t riff =
            p[4] | (p[5] << 8) | (p[6] << 16) | (static_cast<std::uint32_t>(p[7]) << 24);
        bytes.assign(p, p + std::min<std::size_t>(std::size_t{riff} + 8, kLargestSound));
        out->name = "memory";
    } else {
        std::string path;
        std::ifstream in;
        if (to_host_path(sound, &path)) in.open(path, std::ios::binary);
        if (!in) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        char part[65536];
        // The last read usually comes up short and fails, so gcount() decides whether its bytes
        // still count.
        while (in.read(part, sizeof part) || in.gcount() > 0) {
            bytes.insert(bytes.end(), part, part + in.gcount());
            if (bytes.size() > kLargestSound) break;
        }
        out->name = sound;
    }
    std::string error;
    // A byte rate of zero is refused here because play_on_speakers divides by it.
    if (!mm::parse_wav_bytes(bytes, &out->wav, &error) || out->wav.format.nAvgBytesPerSec == 0) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

// The one sound of the process that plays now.
class Player {
  public:
    ~Player() { stop(); }

    // A thread that has played to its end stays joinable until stop() collects it, so finished_ is
    // needed to tell it from one still playing.
    bool playing() {
        std::lock_guard lock(mutex_);
        return thread_.joinable() && !finished_;
    }

    // Joins outside the lock: run() takes mutex_ to set finished_, so joining while holding it
    // would deadlock.
    void stop() {
        std::thread t;
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            t = std::move(thread_);
        }
        wake_.notify_all();
        if (t.joinable()) t.join();
    }

    void start(Sound sound, bool loop, bool wait) {
        stop();
        {
            std::lock_guard lock(mutex_);
            // The flags are cleared after stop() has joined the old thread, which needs stop_ to
            // leave its loop, and before the new thread can read them.
            stop_ = false;
            finished_ = false;
            thread_ = std::thread([this, s = std::move(sound), loop] { run(s, loop); });
        }
        if (!wait) return;
        std::thread t;
        {
            std::lock_guard lock(mutex_);
            t = std::move(thread_);
        }
        if (t.joinable()) t.join();
    }

  private:
    // Plays on the named device, or on the speakers in real time.
    void run(const Sound& s, bool loop) {
        const int device = default_playback_device();
        if (device >= 0)
            play_on_device(static_cast<UINT>(device), s, loop);
        else
            play_on_speakers(s, loop);
        std::lock_guard lock(mutex_);
        finished_ = true;
    }

    // Waits up to `ms`; true when stopped meanwhile.
    bool wait_stop(std::chrono::milliseconds ms) {
        std::unique_lock lock(mutex_);
        return wake_.wait_for(lock, ms, [this] { return stop_; });
    }

    bool play_on_speakers(const Sound& s, bool loop) {
        const WAVEFORMATEX& f = s.wav.format;
        std::ostringstream line;
        line << "start " << s.name << " " << f.nSamplesPerSec << " " << f.wBitsPerSample << " "
             << f.nChannels << " " << s.wav.data.size() << (loop ? " loop" : " once");
        record_line(line.str());
        // 8000 bytes at 16000 bytes per second make a pass of 500 ms. The minimum of 1 ms keeps a
        // looped sound without data from spinning.
        const auto pass = std::chrono::milliseconds(
            std::max<std::uint64_t>(1, s.wav.data.size() * 1000 / f.nAvgBytesPerSec));
        do {
            if (wait_stop(pass)) {
                record_line("stop " + s.name);
                return true;
            }
        } while (loop);
        record_line("end " + s.name);
        return false;
    }

    bool play_on_device(UINT device, const Sound& s, bool loop) {
        HANDLE done = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        HWAVEOUT out = 0;
        if (waveOutOpen(&out, device, &s.wav.format, static_cast<DWORD_PTR>(done), 0,
                        CALLBACK_EVENT) != MMSYSERR_NOERROR) {
            CloseHandle(done);
            return play_on_speakers(s, loop);
        }
        // A writable copy, since lpData is not const; it must stay in place until the header is
        // unprepared.
        std::vector<std::uint8_t> data = s.wav.data;
        WAVEHDR header{};
        header.lpData = reinterpret_cast<LPSTR>(data.data());
        header.dwBufferLength = static_cast<DWORD>(data.size());
        waveOutPrepareHeader(out, &header, sizeof header);
        bool stopped = false;
        do {
            // The header is used again for each pass, and the flag left by the last one would end
            // the wait below at once.
            header.dwFlags &= ~WHDR_DONE;
            if (waveOutWrite(out, &header, sizeof header) != MMSYSERR_NOERROR) break;
            while (!(header.dwFlags & WHDR_DONE)) {
                // The header's flag, not the event, tells that the buffer is done; the 20 ms limit
                // lets a stop be noticed between signals.
                WaitForSingleObject(done, 20);
                if (wait_stop(std::chrono::milliseconds(0))) {
                    stopped = true;
                    break;
                }
            }
        } while (loop && !stopped);
        // Takes back a buffer still queued after a stop, because a queued header cannot be
        // unprepared.
        waveOutReset(out);
        waveOutUnprepareHeader(out, &header, sizeof header);
        waveOutClose(out);
        CloseHandle(done);
        return stopped;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    bool stop_ = false;
    bool finished_ = false;
};

Player& player() {
    static Player* p = new Player;  // lives as long as the process
    return *p;
}

}  // namespace

void register_wave_resource(HMODULE module, int id, std::vector<std::uint8_t> wav) {
    std::lock_guard lock(resources_mutex());
    resources()[{module, id}] = std::move(wav);
}

std::vector<std::string> speaker_record() {
    std::vector<std::string> lines;
    std::ifstream in(session_path(kSpeakerRecord));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace mv::platform

BOOL MessageBeep(UINT type) {
    char line[32];
    std::snprintf(line, sizeof line, "beep %x", type);
    mv::platform::record_line(line);
    return TRUE;
}

BOOL PlaySound(LPCSTR sound, HMODULE module, DWORD flags) {
    mv::platform::Player& p = mv::platform::player();
    if (!sound || (flags & SND_PURGE)) {
        p.stop();
        return TRUE;
    }
    // Without SND_ASYNC the caller would wait for a loop that has no end.
    if ((flags & SND_LOOP) && !(flags & SND_ASYNC)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if ((flags & SND_NOSTOP) && p.playing()) {
        SetLastError(ERROR_BUSY);
        return FALSE;
    }
    mv::platform::Sound s;
    if (!mv::platform::load_sound(sound, module, flags, &s)) {
        // A sound that fails to load still silences the current one; the error is kept aside
        // because stop() may change it.
        const DWORD error = GetLastError();
        p.stop();
        SetLastError(error);
        return FALSE;
    }
    p.start(std::move(s), (flags & SND_LOOP) != 0, !(flags & SND_ASYNC));
    return TRUE;
}
