/*
 * Runs one wave output and one wave input as two small state machines, each with a device handle,
 * a few flags and a ring of 100 headers. Playing queues headers filled from a file or a
 * synthesised sample area; recording queues empty blocks. After that the device's messages drive
 * the work: on_wave_message takes the lock, and on_played or on_recorded releases the returned
 * header and then refills, restarts or closes. A stop or reset may thus leave its completion to
 * the headers still coming back. The mutex is recursive because these handlers call public methods
 * that lock it again.
 */
#include "hidden/services/wav_player.h"

#include <array>
#include <chrono>
#include <new>
#include <thread>

#include "common/system_commands.h"
#include "common/system_events.h"
#include "hidden/log/hide_log.h"
#include "hidden/services/tone_synthesis.h"
#include "hidden/services/wav_file_io.h"
#include "platform/mm/mmsystem.h"

namespace mv::hidden {
namespace {

namespace sc = wave_command;
namespace se = system_event;

// The rate that makes the serial models' wave driver take a stream as a
// tone stream.
constexpr DWORD kToneStreamRate = 1234;
constexpr DWORD kDtmfWaitMs = 200;
// The count has to be even: a playback buffer is picked by the parity of the ring index, and the
// step from 99 back to 0 must still go from the second buffer to the first.
constexpr unsigned kHeaders = 100;
// The sample area has to hold two of these, 16000 bytes, because fill_header_locked reads to
// offset 0 or 8000.
constexpr DWORD kBufferBytes = 8000;  // a fixed playback buffer; a recorded block
constexpr DWORD kBlockSlack = 16;     // an own block is this much longer than its header
constexpr DWORD kLoopOnceBlock = 128000;
constexpr DWORD kLoopBlock = 65534;

void log_value(const char* text, DWORD value) {
    hide_log("%s (%.08lx)", text, static_cast<unsigned long>(value));
}

WAVEFORMATEX mono16(DWORD rate) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = rate;
    f.nAvgBytesPerSec = 16000;
    f.nBlockAlign = 2;
    f.wBitsPerSample = 16;
    return f;
}

// A zeroed block for a header; null when there is no memory for it.
std::unique_ptr<char[]> new_block(DWORD length) {
    // A failed allocation gives null instead of an exception, so fill_header_locked can try a
    // smaller block and a recording can report the error.
    return std::unique_ptr<char[]>(new (std::nothrow) char[length + kBlockSlack]());
}

}  // namespace

// One header of a stream, with the block it owns (none for the sample
// area's buffers). `queued` until the device has handed it back.
struct WaveSlot {
    // The device keeps this header's address while it is queued, so a slot must not move; the
    // arrays sit inside the heap-held Stream and Recording.
    WAVEHDR header{};
    std::unique_ptr<char[]> block;
    bool queued = false;
};

// Matches by address alone, so a header pointer from a message is not read until it is known to be
// one of these slots.
template <std::size_t N>
WaveSlot* slot_of(std::array<WaveSlot, N>& slots, const WAVEHDR* header) {
    for (WaveSlot& s : slots)
        if (&s.header == header) return &s;
    return nullptr;
}

// An open `wave` with `playing` false is a stream that is still closing, which is why the starting
// methods test both.
struct WavPlayer::Stream {
    HWAVEOUT wave = 0;
    bool callback = false;
    bool playing = false;
    bool paused = false;
    bool resetting = false;
    // Set when a stop or a failed close leaves the closing to on_played, where it takes precedence
    // over `resetting`.
    bool finishing = false;
    bool restart_after_reset = false;  // a restart waits for the reset's headers
    PlaybackFile file;                 // file.file 0: none open
    DWORD total = 0;
    // Data bytes not yet read into a header. At zero the header just filled gets the end-of-loop
    // flag, and fill_header_locked refuses another.
    DWORD remaining = 0;
    DWORD loops = 0;
    bool usb = false;
    bool first = true;  // the next header filled is the first
    // The ring index of the next header to fill; tones use slot 0 and leave this alone.
    unsigned counter = 0;
    unsigned queued = 0;
    std::array<WaveSlot, kHeaders> slots;
    SampleArea samples{};
};

struct WavPlayer::Recording {
    HWAVEIN wave = 0;
    bool recording = false;
    bool paused = false;
    bool resetting = false;
    bool finishing = false;
    bool restart_after_reset = false;
    RecordFile file;  // file.file 0: none open
    WAVEFORMATEX format{};
    DWORD bytes = 0;
    DWORD max_seconds = 0;
    unsigned counter = 0;  // the tag of the last header added
    unsigned queued = 0;
    std::array<WaveSlot, kHeaders> slots;
};

// Both are defined here, where Stream and Recording are complete types, as unique_ptr needs to
// create and delete them.
WavPlayer::WavPlayer() : out_(std::make_unique<Stream>()), in_(std::make_unique<Recording>()) {}
WavPlayer::~WavPlayer() = default;

void WavPlayer::set_event_writer(std::function<void(DWORD, DWORD)> writer) {
    std::lock_guard lock(mutex_);
    write_event_ = std::move(writer);
}

void WavPlayer::set_wave_driver(std::function<LONG(DWORD)> ask) {
    std::lock_guard lock(mutex_);
    ask_driver_ = std::move(ask);
}

// Can stay true for a while after a stop, until a returned header lets on_played clear it.
bool WavPlayer::playing() const {
    std::lock_guard lock(mutex_);
    return out_->playing;
}

bool WavPlayer::recording() const {
    std::lock_guard lock(mutex_);
    return in_->recording;
}

void WavPlayer::write_event(DWORD code, DWORD parameter) {
    if (write_event_) write_event_(code, parameter);
}

// ---- Tones and DTMF ------------------------------------------------------

WavPlayer::ToneStart WavPlayer::synthesise_tone(DWORD tone, LONG device, bool usb, HWND window) {
    std::lock_guard lock(mutex_);
    Stream& s = *out_;
    if (s.playing || s.wave) return {};
    if (ask_driver_ && ask_driver_(sc::kOpenWaveOutStreams) > 0) {
        log_value("!ERROR - Someone else is playing !!!", 0);
        return {};
    }
    s.resetting = false;
    s.samples.fill(0);
    const auto synthesised = mv::hidden::synthesise_tone(static_cast<unsigned>(tone), s.samples);
    if (!synthesised) return {};
    if (device < 0) {
        log_value("!ERROR - No wave driver !!!", 0);
        return {};
    }
    const WAVEFORMATEX format = mono16(usb ? 8000 : kToneStreamRate);
    if (waveOutOpen(&s.wave, static_cast<UINT>(device), &format, static_cast<DWORD_PTR>(window), 0,
                    window ? CALLBACK_WINDOW : CALLBACK_NULL) != MMSYSERR_NOERROR) {
        s.wave = 0;
        log_value("!ERROR-waveOutOpen error !", 0);
        return {};
    }
    s.callback = window != 0;
    s.loops = synthesised->loops;
    waveOutPause(s.wave);
    // Slot 0 is free without a check: no stream is open here, and both ways of ending one clear
    // the queued marks.
    WAVEHDR& h = s.slots[0].header;
    h = {};
    h.lpData = reinterpret_cast<LPSTR>(s.samples.data());
    h.dwBufferLength = synthesised->header_bytes;
    // One header both opens and closes the loop, so the device repeats it by itself; the end flag
    // also makes on_played take its return as the end of the tone.
    h.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    h.dwLoops = synthesised->loops;
    s.total = synthesised->header_bytes;
    // The header holds the whole tone: nothing remains to be read.
    s.remaining = 0;
    // On MMSYSERR_NOMEM the playback is already closed when this returns; the second close then
    // finds no handle and no file and changes nothing.
    if (write_header_locked(0) != MMSYSERR_NOERROR) {
        close_playback_locked();
        log_value("!ERROR-waveOutWrite error !", 0);
        return {};
    }
    waveOutRestart(s.wave);
    return {true, synthesised->repeat_seconds};
}

bool WavPlayer::synthesise_dtmf_on_ip(DWORD code, LONG device) {
    // The exchange tests and claims the flag in one step, so of two threads asking together one is
    // refused.
    if (playing_on_ip_.exchange(true)) {
        log_value("!ERROR - Already playing on IP !!!", 0);
        return false;
    }
    // Created after the refusal above, so a refused call leaves the other call's flag set; from
    // here on the destructor clears it on every return.
    struct Clear {
        std::atomic<bool>& flag;
        ~Clear() { flag = false; }
    } clear{playing_on_ip_};
    {
        std::lock_guard lock(mutex_);
        Stream& s = *out_;
        if (s.playing || s.wave) {
            log_value("!ERROR - Already playing (using OutBuff) !!!", 0);
            return false;
        }
        if (!synthesise_dtmf(static_cast<unsigned>(code), s.samples)) return false;
        if (device < 0) {
            log_value("!ERROR - No wave driver !!!", 0);
            return false;
        }
        const WAVEFORMATEX format = mono16(8000);
        if (waveOutOpen(&s.wave, static_cast<UINT>(device), &format, 0, 0, CALLBACK_NULL) !=
            MMSYSERR_NOERROR) {
            s.wave = 0;
            log_value("!ERROR-waveOutOpen error !", 0);
            return false;
        }
        s.callback = false;
        s.loops = 1;
        waveOutPause(s.wave);
        WAVEHDR& h = s.slots[0].header;
        h = {};
        h.lpData = reinterpret_cast<LPSTR>(s.samples.data());
        h.dwBufferLength = kDtmfSamples * 2;
        h.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
        h.dwLoops = 1;
        s.total = kDtmfSamples * 2;
        s.remaining = 0;
        if (write_header_locked(0) != MMSYSERR_NOERROR) {
            close_playback_locked();
            log_value("!ERROR-waveOutWrite error !", 0);
            return false;
        }
        waveOutRestart(s.wave);
    }
    // With no callback window, no message tells when the digit has ended, so a fixed wait serves
    // instead. The lock is free meanwhile, and stop_playback then unprepares the header and closes
    // the device itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(kDtmfWaitMs));
    stop_playback();
    return true;
}

// ---- Playing files -------------------------------------------------------

bool WavPlayer::open_file_locked(const std::string& name, LONG device) {
    Stream& s = *out_;
    if (s.file.file) {
        log_value("!ERROR-File already open", 0);
        return false;
    }
    if (device < 0) {
        log_value("!ERROR-No wave-driver", 0);
        return false;
    }
    if (const char* error = open_playback_file(name, &s.file)) {
        s.file = {};
        log_value(error, 0);
        return false;
    }
    s.total = s.remaining = s.file.size;
    log_value(" File size= ", s.file.size);
    return true;
}

bool WavPlayer::play_file(const std::string& name, DWORD loops, LONG device, bool usb,
                          HWND window) {
    std::lock_guard lock(mutex_);
    Stream& s = *out_;
    if (s.playing || s.wave) return false;  // a stream plays, or is still closing
    s.paused = s.resetting = s.restart_after_reset = false;
    s.loops = loops;
    s.counter = 0;
    s.first = true;
    s.usb = usb;
    if (!open_file_locked(name, device)) return false;
    if (waveOutOpen(&s.wave, static_cast<UINT>(device), &s.file.format,
                    static_cast<DWORD_PTR>(window), 0,
                    window ? CALLBACK_WINDOW : CALLBACK_NULL) != MMSYSERR_NOERROR) {
        s.wave = 0;
        log_value("!ERROR-waveOutOpen error !", 0);
        // No header has been written yet, so closing the file is all there is to undo.
        mmioClose(s.file.file, 0);
        s.file = {};
        return false;
    }
    s.callback = window != 0;
    if (!start_headers_locked()) {
        close_playback_locked();
        return false;
    }
    return true;
}

// The headers of a playback from where the file stands: two alternating
// buffers on a running device, or (looping) every block up to the one that
// ends the data on a paused device, which then runs.
bool WavPlayer::start_headers_locked() {
    Stream& s = *out_;
    if (s.loops == 0) {
        waveOutRestart(s.wave);
        for (int i = 0; i < 2; ++i) {
            const unsigned slot = s.counter;
            // Data that fits one buffer is enough: 5000 bytes all go into the first header, the
            // second fill returns false, and the playback still counts as started.
            if (!fill_header_locked()) return i > 0;
            if (write_header_locked(slot) != MMSYSERR_NOERROR) return false;
        }
        return true;
    }
    // The device is held while the chain is queued, so playing does not begin before the later
    // blocks of the loop are in place.
    waveOutPause(s.wave);
    bool any = false;
    for (;;) {
        // Taken before the fill, because fill_header_locked moves the counter on to the next slot.
        const unsigned slot = s.counter;
        if (!fill_header_locked()) break;
        if (write_header_locked(slot) != MMSYSERR_NOERROR) return false;
        any = true;
        if (s.slots[slot].header.dwFlags & WHDR_ENDLOOP) break;
    }
    waveOutRestart(s.wave);
    return any;
}

// The next header takes the file's next bytes: into the fixed buffer of its
// parity, or (looping) into a block of its own. False when nothing was
// read (no file, no data left, a read that failed).
bool WavPlayer::fill_header_locked() {
    Stream& s = *out_;
    if (!s.file.file || s.remaining == 0) return false;
    WaveSlot& slot = s.slots[s.counter];
    if (slot.queued) return false;  // the ring is full
    slot.block.reset();
    // Headers come back in the order they were queued: with 0 and 1 out, the return of 0 leads to
    // header 2, which reuses the first buffer just released.
    char* buffer = reinterpret_cast<char*>(s.samples.data()) + (s.counter & 1) * kBufferBytes;
    DWORD size = kBufferBytes;
    if (s.loops > 0) {
        // 150000 bytes looped three times make blocks of 65534, 65534 and 18932; played with a
        // count of one, 128000 and 22000; with `usb` one block takes them all.
        size = s.usb ? s.total : s.loops == 1 ? kLoopOnceBlock : kLoopBlock;
        slot.block = new_block(size);
        if (!slot.block) {
            size = kBufferBytes;
            slot.block = new_block(size);
        }
        if (!slot.block) return false;
        buffer = slot.block.get();
    }
    const LONG got = mmioRead(s.file.file, buffer, static_cast<LONG>(size));
    if (got <= 0) {
        // The data ends here.
        s.remaining = 0;
        slot.block.reset();
        return false;
    }
    DWORD length = static_cast<DWORD>(got);
    // A read can run past the data into whatever follows it in the file. Of 20000 data bytes the
    // third read finds 4000 remaining, and anything it returns beyond those is cut off.
    if (length >= s.remaining) {
        length = s.remaining;
        s.remaining = 0;
    } else {
        s.remaining -= length;
        if (length < size) s.remaining = 0;  // a short read ends the data
    }
    WAVEHDR& h = slot.header;
    h = {};
    h.lpData = buffer;
    h.dwBufferLength = length;
    if (s.first) {
        h.dwFlags |= WHDR_BEGINLOOP;
        h.dwLoops = s.loops;
        s.first = false;
    }
    // When the data fits one block, the same header carries both the start and the end flag.
    if (s.remaining == 0) h.dwFlags |= WHDR_ENDLOOP;
    s.counter = (s.counter + 1) % kHeaders;
    return true;
}

UINT WavPlayer::write_header_locked(unsigned slot) {
    Stream& s = *out_;
    WaveSlot& w = s.slots[slot];
    MMRESULT rc = waveOutPrepareHeader(s.wave, &w.header, sizeof w.header);
    if (rc == MMSYSERR_NOERROR) rc = waveOutWrite(s.wave, &w.header, sizeof w.header);
    if (rc != MMSYSERR_NOERROR) {
        // Unprepared before its block is freed, so the device is not left with a header that
        // points to released memory.
        waveOutUnprepareHeader(s.wave, &w.header, sizeof w.header);
        w.block.reset();
        // Lack of memory ends the whole playback here, so the caller finds the handle 0 and the
        // slots cleared. After other errors the stream is still open.
        if (rc == MMSYSERR_NOMEM) close_playback_locked();
        return rc;
    }
    w.queued = true;
    ++s.queued;
    s.playing = true;
    s.finishing = false;
    return MMSYSERR_NOERROR;
}

// A playback that failed: the device reset and closed, the file closed,
// and no completion event.
void WavPlayer::close_playback_locked() {
    Stream& s = *out_;
    if (s.wave) {
        // The order matters: the reset makes the device give up its headers, and neither
        // unpreparing nor closing succeeds while it still holds them. on_played ignores headers
        // that arrive while the handle is 0.
        waveOutReset(s.wave);
        for (WaveSlot& w : s.slots)
            if (w.queued) waveOutUnprepareHeader(s.wave, &w.header, sizeof w.header);
        waveOutClose(s.wave);
    }
    for (WaveSlot& w : s.slots) {
        w.queued = false;
        w.block.reset();
    }
    s.queued = 0;
    s.wave = 0;
    s.playing = s.paused = s.resetting = s.finishing = s.restart_after_reset = false;
    if (s.file.file) mmioClose(s.file.file, 0);
    s.file = {};
}

// The playback has ended: its device is closed (or being forgotten).
void WavPlayer::finish_locked() {
    Stream& s = *out_;
    for (WaveSlot& w : s.slots) {
        w.queued = false;
        w.block.reset();
    }
    s.queued = 0;
    s.playing = s.paused = s.resetting = s.finishing = s.restart_after_reset = false;
    s.wave = 0;
    if (s.file.file) mmioClose(s.file.file, 0);
    s.file = {};
    // Sent last, with the state already idle but the lock still held. It counts bytes read into
    // headers, once whatever the loop count: a 20000-byte file stopped with its first two buffers
    // out gives 16000.
    write_event(se::kPlaybackFinished, s.total - s.remaining);
}

void WavPlayer::pause_playback() {
    std::lock_guard lock(mutex_);
    Stream& s = *out_;
    if (!s.wave) return;
    s.paused = true;
    waveOutPause(s.wave);
}

void WavPlayer::restart_playback() {
    std::lock_guard lock(mutex_);
    Stream& s = *out_;
    if (!s.wave) return;
    s.paused = false;
    waveOutRestart(s.wave);
    if (!s.resetting) return;
    // With two headers out after a reset, this call only leaves its mark and returns. on_played
    // counts them down to 0 and calls here again, and then the start goes ahead.
    s.restart_after_reset = true;
    if (s.queued > 0) return;  // the reset's headers come back first
    log_value(" Re-starting from scratch...", 0);
    s.resetting = s.restart_after_reset = false;
    // A tone has no file to go back in, so restarting one after a reset closes it here, without a
    // completion event.
    if (!s.file.file || mmioSeek(s.file.file, static_cast<LONG>(s.file.data_start), SEEK_SET) < 0) {
        close_playback_locked();
        return;
    }
    s.remaining = s.total;
    s.counter = 0;
    s.first = true;
    if (!start_headers_locked()) close_playback_locked();
}

void WavPlayer::reset_playback() {
    std::lock_guard lock(mutex_);
    Stream& s = *out_;
    if (!s.wave) return;
    if (!s.paused) waveOutPause(s.wave);
    // Set before the headers come back, so on_played takes them as handed back and not as played.
    // `playing` stays as it was, and the stream still counts as busy.
    s.resetting = true;
    waveOutReset(s.wave);
}

int WavPlayer::stop_playback(bool tone) {
    std::lock_guard lock(mutex_);
    Stream& s = *out_;
    if (!s.playing || s.resetting) {
        s.resetting = s.restart_after_reset = false;
        if (!s.wave) return 0;
        log_value(" Closing hWave", 0);
        if (waveOutClose(s.wave) != MMSYSERR_NOERROR) {
            // Headers still on their way back complete the close.
            s.finishing = true;
            return 0;
        }
        log_value(" Closed OK !", 0);
        finish_locked();
        return 0;
    }
    // Closing fails while the device holds headers, so success here means that none are left and
    // no reset is needed.
    if (waveOutClose(s.wave) == MMSYSERR_NOERROR) {
        log_value(" Closed OK (without reset)!", 0);
        finish_locked();
        return 1;
    }
    s.finishing = true;
    // If the driver agrees to end the tone, there is no reset here: the header comes back by
    // itself, and `finishing` makes on_played close the device.
    if (tone && ask_driver_ && ask_driver_(sc::kOpenWaveOutStreams) > 1 &&
        ask_driver_(sc::kStopTone) > 0) {
        log_value(" Sent PV_CMD_STOP_TONE...", 0);
        return 1;
    }
    waveOutReset(s.wave);
    log_value(" Reseting hWave", 0);
    if (!s.callback) {
        // No window hears the returned headers: the reset has handed them back.
        for (WaveSlot& w : s.slots)
            if (w.queued) waveOutUnprepareHeader(s.wave, &w.header, sizeof w.header);
        if (waveOutClose(s.wave) == MMSYSERR_NOERROR) {
            log_value(" Closed OK !", 0);
            finish_locked();
        }
    }
    return 1;
}

void WavPlayer::on_played(HWAVEOUT wave, WAVEHDR* header) {
    Stream& s = *out_;
    WaveSlot* slot = slot_of(s.slots, header);
    // Drops late messages of an earlier stream and headers already accounted for, which would
    // otherwise count `queued` down twice.
    if (!s.wave || wave != s.wave || !slot || !slot->queued) return;
    waveOutUnprepareHeader(s.wave, header, sizeof *header);
    slot->block.reset();
    slot->queued = false;
    --s.queued;
    if (s.resetting && !s.finishing) {
        // Handed back by a reset: a restart that waited for them goes on.
        if (s.restart_after_reset && s.queued == 0) restart_playback();
        return;
    }
    const bool last = (header->dwFlags & WHDR_ENDLOOP) != 0;
    // A 20000-byte file without a loop: header 0 returns and header 2 takes the last 4000 bytes
    // with the end flag. Header 1 returns, nothing is left to read and one is still queued, so it
    // waits. Header 2 returns and the device is closed.
    if (!last && !s.finishing && s.playing) {
        if (!s.paused && s.loops == 0) {
            const unsigned next = s.counter;
            if (fill_header_locked()) {
                write_header_locked(next);
                return;
            }
        }
        // Blocks still to come back, or (when none is) data that ended
        // without a header that ends it: a read came short.
        if (s.queued > 0 || s.paused) return;
    }
    s.playing = false;
    log_value(" Last block returned !!!", 0);
    log_value(" Closing hWave", 0);
    // Fails if other headers are still out; `finishing` then brings the next one returned straight
    // to this point again.
    if (waveOutClose(s.wave) != MMSYSERR_NOERROR) {
        s.finishing = true;
        return;
    }
    log_value(" Closed OK !", 0);
    finish_locked();
}

// ---- Recording -----------------------------------------------------------

bool WavPlayer::record_file(const std::string& name, DWORD format_bits, DWORD seconds, LONG device,
                            HWND window) {
    std::lock_guard lock(mutex_);
    Recording& r = *in_;
    if (r.recording) return false;
    r.paused = r.resetting = r.restart_after_reset = false;
    r.counter = 0;
    r.max_seconds = seconds;
    const RecordFormat f = record_format_of(format_bits);
    r.format = {WAVE_FORMAT_PCM, f.channels, f.rate, f.bytes_per_second, f.block_align, f.bits, 0};
    if (r.file.file) {
        log_value("!ERROR-File already open", 0);
        return false;
    }
    if (device < 0) {
        log_value("!ERROR-No wave-driver", 0);
        return false;
    }
    if (const char* error = create_record_file(name, r.format, &r.file)) {
        r.file = {};
        log_value(error, 0);
        return false;
    }
    r.bytes = 0;
    if (waveInOpen(&r.wave, static_cast<UINT>(device), &r.format, static_cast<DWORD_PTR>(window), 0,
                   window ? CALLBACK_WINDOW : CALLBACK_NULL) != MMSYSERR_NOERROR) {
        r.wave = 0;
        log_value("!ERROR-waveInOpen error !", 0);
        mmioClose(r.file.file, 0);
        r.file = {};
        return false;
    }
    // `recording` is not set yet, so add_record_header_locked does not stop anything itself when
    // memory is short; the cleanup is done here and no completion event is written.
    if (add_record_header_locked() != MMSYSERR_NOERROR) {
        // Nothing to record into: the device and the file are closed again.
        waveInClose(r.wave);
        r.wave = 0;
        mmioClose(r.file.file, 0);
        r.file = {};
        return false;
    }
    add_record_header_locked();  // without a second, the first carries on alone
    // A failure of the second header may already have begun to stop the recording, and then the
    // device must not be started.
    if (r.wave && !r.finishing) waveInStart(r.wave);
    return true;
}

UINT WavPlayer::add_record_header_locked() {
    Recording& r = *in_;
    // Tag and slot index are the same number. Counting from 0, a recording's first headers are 1
    // and 2, and 99 is followed by 0.
    const unsigned tag = (r.counter + 1) % kHeaders;
    WaveSlot& w = r.slots[tag];
    if (w.queued) return MMSYSERR_NOMEM;  // the ring is full
    // Allocated before any state changes, so a failure leaves the counter and the slot as they
    // were.
    std::unique_ptr<char[]> block = new_block(kBufferBytes);
    if (!block) return MMSYSERR_NOMEM;
    const unsigned previous = r.counter;
    r.counter = tag;
    w.header = {};
    w.header.lpData = block.get();
    w.header.dwBufferLength = kBufferBytes;
    w.header.dwUser = tag;
    w.block = std::move(block);
    MMRESULT rc = waveInPrepareHeader(r.wave, &w.header, sizeof w.header);
    if (rc == MMSYSERR_NOERROR) rc = waveInAddBuffer(r.wave, &w.header, sizeof w.header);
    if (rc != MMSYSERR_NOERROR) {
        waveInUnprepareHeader(r.wave, &w.header, sizeof w.header);
        w.block.reset();
        r.counter = previous;  // the last header added is still the one before
        if (rc == MMSYSERR_NOMEM && r.recording) stop_recording_locked();
        return rc;
    }
    w.queued = true;
    ++r.queued;
    r.recording = true;
    r.finishing = false;
    return MMSYSERR_NOERROR;
}

void WavPlayer::finish_recording_locked() {
    Recording& r = *in_;
    for (WaveSlot& w : r.slots) {
        w.queued = false;
        w.block.reset();
    }
    r.queued = 0;
    r.wave = 0;
    r.recording = r.paused = r.resetting = r.finishing = r.restart_after_reset = false;
    // This also closes the file, so its sizes are dealt with before the event goes out.
    if (r.file.file) complete_record_file(r.file);
    r.file = {};
    write_event(se::kRecordingFinished, r.bytes);
}

void WavPlayer::on_recorded(HWAVEIN wave, WAVEHDR* header) {
    Recording& r = *in_;
    WaveSlot* slot = slot_of(r.slots, header);
    if (!r.wave || wave != r.wave || !slot || !slot->queued) return;
    waveInUnprepareHeader(r.wave, header, sizeof *header);
    const DWORD n = std::min(header->dwBytesRecorded, header->dwBufferLength);
    // `bytes` grows by blocks written in full; it is what the time limit and the completion event
    // use. Blocks given back by a reset are written too, and restart_recording empties the file of
    // them.
    if (n > 0 && r.file.file &&
        mmioWrite(r.file.file, header->lpData, static_cast<LONG>(n)) == static_cast<LONG>(n))
        r.bytes += n;
    slot->block.reset();
    slot->queued = false;
    --r.queued;
    if (r.resetting && !r.finishing) {
        if (r.restart_after_reset && r.queued == 0) restart_recording();
        return;
    }
    // The last header added closes the recording (or, once it is closing,
    // whichever comes back last).
    const bool closing = r.finishing || !r.recording;
    // The return of header 1 normally adds 3 while 2 is still out, so a returning tag is not the
    // newest. One that equals the counter has no successor, and no block is left to record into.
    if (header->dwUser == r.counter || (closing && r.queued == 0)) {
        r.recording = false;
        log_value(" Last block returned !!!", 0);
        log_value(" Closing hWave", 0);
        if (waveInClose(r.wave) != MMSYSERR_NOERROR) {
            r.finishing = true;
            return;
        }
        log_value(" Closed OK !", 0);
        finish_recording_locked();
        return;
    }
    if (closing) return;
    // Tested as each block returns, so the limit is reached in whole blocks: at 11025 bytes a
    // second for 1 second, 8000 bytes go on and 16000 stop. The product needs 64 bits: 176400
    // bytes a second for 24348 seconds already exceeds 32.
    if (r.max_seconds &&
        static_cast<unsigned long long>(r.bytes) >=
            static_cast<unsigned long long>(r.max_seconds) * r.format.nAvgBytesPerSec) {
        log_value(" Record timeout elapsed !!!", 0);
        stop_recording_locked();
        return;
    }
    if (!r.paused) add_record_header_locked();
}

void WavPlayer::pause_recording() {
    std::lock_guard lock(mutex_);
    Recording& r = *in_;
    if (!r.wave) return;
    r.paused = true;
    // This gives back the block being filled, with what it holds, and leaves the later one queued.
    // `paused` is set first so that on_recorded saves it without adding another.
    waveInStop(r.wave);
}

void WavPlayer::restart_recording() {
    std::lock_guard lock(mutex_);
    Recording& r = *in_;
    if (!r.wave) return;
    if (r.resetting) {
        r.restart_after_reset = true;
        if (r.queued > 0) return;  // the reset's headers come back first
        r.resetting = r.restart_after_reset = false;
        empty_record_file(r.file);
        r.bytes = 0;
        r.counter = 0;
        add_record_header_locked();
    }
    // After a pause this replaces the block the pause gave back: 1 returned, so 3 joins 2. After a
    // reset it is the second of the two new ones, tagged 1 and 2.
    add_record_header_locked();
    if (!r.wave || r.finishing) return;  // stopped: no memory for its blocks
    r.paused = false;
    waveInStart(r.wave);
}

void WavPlayer::reset_recording() {
    std::lock_guard lock(mutex_);
    Recording& r = *in_;
    if (!r.wave) return;
    if (!r.paused) waveInStop(r.wave);
    r.resetting = true;
    waveInReset(r.wave);
}

void WavPlayer::stop_recording() {
    std::lock_guard lock(mutex_);
    stop_recording_locked();
}

void WavPlayer::stop_recording_locked() {
    Recording& r = *in_;
    if (!r.recording || r.resetting) {
        r.resetting = r.restart_after_reset = false;
        if (r.wave) {
            log_value(" Closing hWave", 0);
            if (waveInClose(r.wave) != MMSYSERR_NOERROR) {
                // Headers still on their way back complete the close.
                r.finishing = true;
                r.paused = false;
                return;
            }
            log_value(" Closed OK !", 0);
            finish_recording_locked();
        }
    } else {
        // The close is left to on_recorded, so the part-filled block that the reset gives back is
        // still written to the file.
        r.finishing = true;
        waveInReset(r.wave);
        log_value(" Reseting hWave", 0);
    }
    r.paused = false;
    r.resetting = false;
}

// The handlers do not lock for themselves and rely on the lock taken here; messages other than
// these two are ignored.
void WavPlayer::on_wave_message(UINT msg, WPARAM wparam, LPARAM lparam) {
    std::lock_guard lock(mutex_);
    auto* header = reinterpret_cast<WAVEHDR*>(lparam);
    if (msg == MM_WOM_DONE) on_played(static_cast<HWAVEOUT>(wparam), header);
    if (msg == MM_WIM_DATA) on_recorded(static_cast<HWAVEIN>(wparam), header);
}

}  // namespace mv::hidden
