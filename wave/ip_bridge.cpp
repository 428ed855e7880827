/*
 * Carries 8 kHz mono audio between the phone streams and one client stream per direction, through
 * rings and a scratch store in the driver record. bridge_open claims the stream, starts its thread
 * and then marks it open. The phone side fills or drains the entry at the read index; once its
 * left count is zero, the stream's thread takes it off the ring and returns the header to the
 * client. Record state changes under DriverLock, while client headers and callbacks are handled
 * outside it, in the owning process. Functions ending in _locked need the caller to hold that
 * lock.
 */
#include "wave/ip_bridge.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/kobj/kernel_objects.h"
#include "wave/bridge_mix.h"
#include "wave/driver_state.h"
#include "wave/ip_bridge_core.h"
#include "wave/trace.h"
#include "wave/wave_streams.h"

namespace mv::wave {
namespace {

constexpr DWORD kStepMs = 100;
constexpr DWORD kThreadWaitMs = 5000;
constexpr DWORD kEndCommand = 3;
// Feed and note take at most this many bytes (the mix buffers' size).
constexpr DWORD kMixMax = kMixBytes;

// A bridge stream's thread in this process.
struct BridgeThread {
    HANDLE thread = 0;
    HANDLE go = 0;
    HANDLE ready = 0;
    // Stays true after the thread has ended by itself, until tidy_thread closes the handles; check
    // ended as well before relying on it.
    std::atomic<bool> running{false};
    std::atomic<bool> stop{false};
    // Lets end_bridge_thread notice that it was called on this very thread, where waiting for the
    // end could not succeed.
    std::atomic<DWORD> id{0};
    std::mutex m;
    std::condition_variable cv;
    bool ended = false;
};

BridgeThread g_threads[2];

int index_of(Direction d) {
    return d == Direction::Out ? 0 : 1;
}

// A null header counts as done. The address belongs to the owning process, so call this there.
bool header_done(Address a) {
    const auto* h = reinterpret_cast<const WAVEHDR*>(static_cast<std::uintptr_t>(a));
    return !h || (h->dwFlags & WHDR_DONE);
}

// What a reinitialisation of the phone wave-in side asked of a stream that
// this process holds: every queued header back, the stream closed.
bool close_asked_locked(const Bridge& b) {
    return (b.stream.chores & kChoreReturnRows) != 0 && owned_here(b.stream);
}

// Entries are collected under the lock and given back after it, since give_back takes the lock
// itself and runs the client's callback. Headers already marked done are skipped, so the client is
// not told twice.
void return_everything(const Bridge& b) {
    std::vector<TakenEntry> all;
    {
        DriverLock lock;
        all = take_all_locked(b);
    }
    for (const TakenEntry& t : all)
        if (!header_done(t.header)) give_back(b, t);
}

void bridge_task(DWORD_PTR which) {
    const Direction d = which ? Direction::In : Direction::Out;
    BridgeThread& t = g_threads[index_of(d)];
    // The id is stored before ready is set, so the starter finds it once its wait succeeds.
    t.id = GetCurrentThreadId();
    SetEvent(t.ready);
    const Bridge b = bridge(d);
    for (;;) {
        // The 100 ms limit makes the thread look at the ring even when nobody sets go. A turn
        // gives back at most one finished entry.
        WaitForSingleObjectEx(t.go, kStepMs, TRUE);
        if (t.stop) break;
        bool close_asked = false;
        {
            DriverLock lock;
            close_asked = close_asked_locked(b);
        }
        if (close_asked) {
            // Headers go back before the stream is freed: bridge_callback sends nothing once the
            // owner fields are cleared.
            return_everything(b);
            {
                DriverLock lock;
                b.open = 0;
                free_bridge_locked(b);
            }
            break;
        }
        TakenEntry taken;
        bool got = false;
        {
            DriverLock lock;
            got = shared_load(b.open) && owned_here(b.stream) && take_entry_locked(b, true, &taken);
        }
        if (got) give_back(b, taken);
    }
    std::lock_guard guard(t.m);
    t.ended = true;
    t.cv.notify_all();
}

// Closes the handles of a thread that has ended.
void tidy_thread(BridgeThread& t) {
    if (t.thread) CloseHandle(t.thread);
    if (t.go) CloseHandle(t.go);
    if (t.ready) CloseHandle(t.ready);
    t.thread = t.go = t.ready = 0;
    t.id = 0;
    t.running = false;
}

bool thread_ended(BridgeThread& t) {
    std::lock_guard guard(t.m);
    return t.ended;
}

}  // namespace

// The members refer into the driver record, so writing through a const Bridge changes the record
// itself. The held member is the paused flag for playback and the stopped flag for recording.
Bridge bridge(Direction d) {
    DriverRecord& r = record();
    if (d == Direction::Out) {
        IpOutPart& p = r.ip_out;
        return {d, p.stream, p.open, p.paused, p.ring, p.write, p.read, p.count};
    }
    IpInPart& p = r.ip_in;
    return {d, p.stream, p.open, p.stopped, p.ring, p.write, p.read, p.count};
}

// Both directions draw on one scratch store, hence the single pair of marks.
ScratchMarks scratch_marks() {
    DriverRecord& r = record();
    return {r.scratch_low, r.scratch_high};
}

// The start is tested first so that the unsigned subtractions cannot wrap. With length 160 and
// offset 100, for instance, left may be at most 60.
bool entry_sane(const IpRingEntry& e) {
    return e.scratch < static_cast<DWORD>(kScratchBytes) &&
           e.length <= static_cast<DWORD>(kScratchBytes) - e.scratch && e.offset <= e.length &&
           e.left <= e.length - e.offset;
}

// An index must stay below the ring size, but count may equal it: that is a full ring.
bool ring_sane_locked(const Bridge& b) {
    return b.read >= 0 && b.read < kIpRingEntries && b.write >= 0 && b.write < kIpRingEntries &&
           b.count >= 0 && b.count <= kIpRingEntries;
}

bool take_entry_locked(const Bridge& b, bool only_finished, TakenEntry* taken) {
    if (!ring_sane_locked(b) || b.count == 0) return false;
    IpRingEntry& e = b.ring[b.read];
    if (!entry_sane(e)) {
        // An entry that says more than its storage holds gives nothing back.
        e.left = 0;
        e.offset = 0;
        e.length = 0;
    }
    // A broken entry was just given left 0, so it passes as finished and cannot block the ring.
    if (only_finished && e.left != 0) return false;
    taken->header = e.header;
    // For recording, offset is how far ip_phone_in has written. Playback has no data to return.
    taken->filled = b.direction == Direction::In ? e.offset : 0;
    taken->data.clear();
    if (b.direction == Direction::In && taken->filled > 0) {
        const BYTE* from = record().scratch + e.scratch;
        // The bytes are copied out before the scratch space is released, so give_back can use them
        // later without the lock.
        taken->data.assign(from, from + taken->filled);
    }
    if (e.length > 0) scratch_release(scratch_marks(), kScratchBytes, e.scratch_release, e.length);
    e = IpRingEntry{};
    b.read = (b.read + 1) % kIpRingEntries;
    --b.count;
    return true;
}

std::vector<TakenEntry> take_all_locked(const Bridge& b) {
    std::vector<TakenEntry> all;
    TakenEntry t;
    // Counted from the read index: a full ring's write index is its read index.
    while (take_entry_locked(b, false, &t)) all.push_back(t);
    // An unsound ring yields no entries above and is simply reset here.
    clear_ring_locked(b);
    return all;
}

// Drops queued headers without returning them; a caller that owes them to the client must use
// take_all_locked first. It also zeroes the position and empties the whole scratch store.
void clear_ring_locked(const Bridge& b) {
    for (int i = 0; i < kIpRingEntries; ++i) b.ring[i] = IpRingEntry{};
    b.write = b.read = b.count = 0;
    b.stream.position = 0;
    scratch_empty(scratch_marks());
}

void give_back(const Bridge& b, const TakenEntry& taken) {
    auto* h = reinterpret_cast<WAVEHDR*>(static_cast<std::uintptr_t>(taken.header));
    if (!h) return;
    DWORD advance = h->dwBufferLength;
    if (b.direction == Direction::In) {
        // The client's buffer is the limit: 300 bytes filled for a 256-byte buffer copies 256,
        // reports 256 and moves the position by 256. Playback moves it by the full buffer length.
        const DWORD n = std::min<DWORD>(taken.filled, h->dwBufferLength);
        if (n > 0) std::memcpy(h->lpData, taken.data.data(), n);
        h->dwBytesRecorded = n;
        advance = n;
    }
    // The flags change before the callback, so the client already sees a finished header when it
    // is told.
    h->dwFlags = (h->dwFlags | WHDR_DONE) & ~WHDR_INQUEUE;
    {
        DriverLock lock;
        b.stream.position += advance;
    }
    bridge_callback(b, b.direction == Direction::Out ? WOM_DONE : WIM_DATA,
                    reinterpret_cast<DWORD_PTR>(h));
}

void bridge_callback(const Bridge& b, UINT message, DWORD_PTR param1) {
    DWORD_PTR callback = 0, instance = 0;
    DWORD type = 0;
    HANDLE wave = 0;
    {
        DriverLock lock;
        // The callback address has meaning in the process that opened the stream, so any other
        // process stops here.
        if (!owned_here(b.stream)) return;
        // The callback type sits in bits 16 to 18 of the open flags: CALLBACK_FUNCTION,
        // 0x00030000, gives 3. Zero means the client wants no callback.
        type = (b.stream.open_flags >> 16) & 7;
        callback = static_cast<DWORD_PTR>(b.stream.callback);
        instance = static_cast<DWORD_PTR>(b.stream.instance);
        wave = b.stream.wave;
    }
    if (type == 0 || callback == 0) return;
    DriverCallback(callback, type, wave, message, instance, param1, 0);
}

bool start_bridge_thread(Direction d) {
    BridgeThread& t = g_threads[index_of(d)];
    // A thread that closed its stream on request has ended but still counts as running; its
    // handles must go before new ones are made.
    if (t.running && thread_ended(t)) tidy_thread(t);
    if (t.running) return true;
    t.stop = false;
    t.ended = false;
    t.go = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    t.ready = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE thread = 0;
    if (!t.go || !t.ready || mmTaskCreate(bridge_task, &thread, d == Direction::In ? 1 : 0) != 0) {
        tidy_thread(t);
        return false;
    }
    SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
    WaitForSingleObject(t.ready, kThreadWaitMs);
    t.thread = thread;
    t.running = true;
    const Bridge b = bridge(d);
    DriverLock lock;
    // The stream must be claimed before this, because claim_bridge_locked resets the whole slot
    // and would wipe these handles.
    b.stream.go_event = t.go;
    b.stream.done_event = t.ready;
    b.stream.thread = thread;
    b.stream.thread_command = 0;
    return true;
}

bool end_bridge_thread(Direction d) {
    BridgeThread& t = g_threads[index_of(d)];
    if (!t.running) return true;
    {
        const Bridge b = bridge(d);
        DriverLock lock;
        b.stream.thread_command = kEndCommand;
    }
    // stop is set before the event, so the woken thread sees it straight after its wait.
    t.stop = true;
    SetEvent(t.go);
    // Asked from the thread itself (a callback that closes): it ends after
    // this step, and the next open tidies it.
    if (t.id == GetCurrentThreadId()) return true;
    {
        std::unique_lock lock(t.m);
        // The predicate also covers a thread that ended before this wait began. After a timeout
        // the handles stay open, since the thread may still use them.
        if (!t.cv.wait_for(lock, std::chrono::milliseconds(kThreadWaitMs), [&] { return t.ended; }))
            return false;
    }
    tidy_thread(t);
    return true;
}

void reclaim_bridge_streams() {
    for (Direction d : {Direction::Out, Direction::In}) {
        const Bridge b = bridge(d);
        BridgeThread& t = g_threads[index_of(d)];
        if (t.running && thread_ended(t)) tidy_thread(t);
        DriverLock lock;
        // Headers of a vanished process lay in its own memory, so the ring is cleared without
        // giving them back.
        if (b.stream.in_use && !owner_running(b.stream)) {
            b.open = 0;
            clear_ring_locked(b);
            free_bridge_locked(b);
        }
    }
}

bool claim_bridge_locked(const Bridge& b) {
    if (b.open || b.stream.in_use) return false;
    b.stream = StreamSlot{};
    b.stream.in_use = 1;
    b.stream.owner_pid = own_pid();
    b.stream.owner_start = own_start();
    return true;
}

void free_bridge_locked(const Bridge& b) {
    // Resetting the slot also clears the owner, the callback and a pending chore, so the next
    // claim starts without them.
    b.stream = StreamSlot{};
}

bool phone_slot0_ready_locked(Direction d) {
    const StreamSlot& s = side(d).slots[0];
    return s.in_use && s.format_tag == kFormatPcm && s.sample_rate == 8000 &&
           (s.block_align == 1 || s.block_align == 2);
}

ClientFormat bridge_format(const WAVEFORMATEX& f) {
    return {f.wFormatTag, f.nChannels, f.nSamplesPerSec, f.nBlockAlign};
}

// Recording accepts 1-byte blocks alone because ip_phone_in delivers 8-bit mixes; playback may
// also use 2-byte blocks.
bool bridge_format_ok(const ClientFormat& f, bool playback) {
    return f.tag == kFormatPcm && f.channels == 1 && f.rate == 8000 &&
           (f.block_align == 1 || (playback && f.block_align == 2));
}

DWORD bridge_open(Direction d, DWORD_PTR* instance, const WAVEOPENDESC* desc, DWORD flags) {
    const bool out = d == Direction::Out;
    const char* open_label = out ? "|--> IP-OPEN" : "|<-- IP-OPEN";
    if (!desc || !desc->lpFormat) return MMSYSERR_INVALPARAM;
    const ClientFormat format = bridge_format(*desc->lpFormat);
    const bool query = (flags & WAVE_FORMAT_QUERY) != 0;
    if (!bridge_format_ok(format, out)) {
        if (!query) trace("%s", format_trace_text(open_label, 0, format, "BADFORMAT").c_str());
        return WAVERR_BADFORMAT;
    }
    // A query ends here, before anything is claimed or started.
    if (query) {
        trace("%s",
              format_trace_text(out ? "|--> IP-QUERY" : "|<-- IP-QUERY", 0, format, "FORMAT OK")
                  .c_str());
        return MMSYSERR_NOERROR;
    }
    if (!instance) return MMSYSERR_INVALPARAM;
    // Runs before the checks below, so a stream left by an ended process does not cause a refusal.
    reclaim_bridge_streams();
    DriverRecord& r = record();
    const Bridge b = bridge(d);
    {
        DriverLock lock;
        // The phone side is open first; one bridge stream at a time.
        const bool ready = out ? !r.ip_in.open && phone_slot0_ready_locked(Direction::In)
                               : !r.ip_out.open && phone_slot0_ready_locked(Direction::In) &&
                                     phone_slot0_ready_locked(Direction::Out);
        if (!ready) {
            trace(out ? "!|--> IP-OPEN-MMSYSERR_NOTENABLED" : "!|<-- IP-OPEN-MMSYSERR_NOTENABLED");
            return MMSYSERR_NOTENABLED;
        }
        // The claim shares one lock hold with the readiness test, so two openers cannot both get
        // through.
        if (!claim_bridge_locked(b)) {
            trace(out ? "!|--> IP-OPEN-MMSYSERR_ALLOCATED" : "!|<-- IP-OPEN-MMSYSERR_ALLOCATED");
            return MMSYSERR_ALLOCATED;
        }
    }
    if (!start_bridge_thread(d)) {
        DriverLock lock;
        free_bridge_locked(b);
        trace(out ? "!Open IP (WODM_OPEN) Error creating thread"
                  : "!Open IP (WIDM_OPEN) Error creating thread");
        return MMSYSERR_ERROR;
    }
    {
        DriverLock lock;
        b.stream.wave = desc->hWave;
        b.stream.callback = desc->dwCallback;
        b.stream.instance = desc->dwInstance;
        b.stream.open_flags = flags;
        b.stream.loop_count = 0;
        b.stream.format_tag = format.tag;
        b.stream.block_align = format.block_align;
        b.stream.sample_rate = format.rate;
        b.stream.channels = format.channels;
        clear_ring_locked(b);
        if (out) {
            r.ip_out.block_align = format.block_align;
        } else {
            // Silence in both buffers keeps leftovers of an earlier stream out of the first mix.
            std::memset(r.ip_in.phone_in_mix, kPcm8Silence, sizeof r.ip_in.phone_in_mix);
            std::memset(r.ip_in.phone_out_mix, kPcm8Silence, sizeof r.ip_in.phone_out_mix);
            r.ip_in.resetting = 0;
        }
        // The stream starts held, so no audio moves until that flag is cleared. open comes last,
        // after the ring and format are set.
        b.held = 1;
        b.open = 1;
    }
    *instance = 0;
    trace("%s", format_trace_text(open_label, 0, format, "Success !").c_str());
    bridge_callback(b, out ? WOM_OPEN : WIM_OPEN, 0);
    return MMSYSERR_NOERROR;
}

// --- what the phone streams call -------------------------------------------

bool ip_in_started() {
    const IpInPart& ip = record().ip_in;
    return shared_load(ip.open) && !shared_load(ip.stopped);
}

bool ip_out_playing() {
    const IpOutPart& ip = record().ip_out;
    return shared_load(ip.open) && !shared_load(ip.paused);
}

void ip_phone_in(const BYTE* mulaw, DWORD bytes) {
    if (bytes == 0 || bytes > kMixMax || !hidden_window_known()) return;
    DriverRecord& r = record();
    IpInPart& ip = r.ip_in;
    BYTE mix[kMixBytes];
    DriverLock lock;
    if (!ip.open || ip.stopped) return;
    mulaw_to_pcm8(ip.phone_in_mix, mulaw, bytes);
    mix_pcm8(mix, ip.phone_in_mix, ip.phone_out_mix, bytes);
    // Both sides are silenced after mixing, so an outgoing block that is not renewed is not heard
    // twice. This comes before the ring check: audio arriving with no buffer queued is lost, not
    // saved up.
    std::memset(ip.phone_in_mix, kPcm8Silence, bytes);
    std::memset(ip.phone_out_mix, kPcm8Silence, bytes);
    const Bridge b = bridge(Direction::In);
    if (!ring_sane_locked(b) || b.count == 0) return;
    IpRingEntry& e = b.ring[b.read];
    if (!entry_sane(e) || e.left == 0) return;
    // What finds no room in the entry is dropped.
    const DWORD n = std::min(e.left, bytes);
    std::memcpy(r.scratch + e.scratch + e.offset, mix, n);
    e.offset += n;
    e.left -= n;
}

void ip_phone_out(const BYTE* mulaw, DWORD bytes) {
    if (bytes == 0 || bytes > kMixMax) return;
    IpInPart& ip = record().ip_in;
    DriverLock lock;
    if (!ip.open || ip.stopped) return;
    // Only stored here; the next ip_phone_in mixes it in. A second call before that overwrites the
    // first.
    mulaw_to_pcm8(ip.phone_out_mix, mulaw, bytes);
}

void ip_take_outgoing(BYTE* mulaw, DWORD bytes) {
    DriverRecord& r = record();
    const Bridge b = bridge(Direction::Out);
    DriverLock lock;
    // Returning early leaves the caller's buffer as it was, so the line's own audio goes out.
    if (!b.open || b.held || !ring_sane_locked(b) || b.count == 0) return;
    IpRingEntry& e = b.ring[b.read];
    if (!entry_sane(e)) return;
    // With 200 bytes left and 160 wanted, 40 remain; the next call copies those 40 and leaves the
    // other 120 bytes of its buffer alone.
    if (e.left >= bytes) {
        std::memcpy(mulaw, r.scratch + e.scratch + e.offset, bytes);
        e.offset += bytes;
        e.left -= bytes;
        return;
    }
    // The rest of the buffer keeps the line's audio.
    std::memcpy(mulaw, r.scratch + e.scratch + e.offset, e.left);
    if (b.stream.loop_count > 0) {
        --b.stream.loop_count;
        e.left = e.length;
    } else {
        e.left = 0;
    }
    e.offset = 0;
}

void ip_mark_closed() {
    for (Direction d : {Direction::Out, Direction::In}) {
        const Bridge b = bridge(d);
        DriverLock lock;
        // Clearing open stops the phone side at once, while in_use stays set, so no new open can
        // claim the stream before its owner has finished with it.
        b.open = 0;
        // The stream's own thread gives its headers back and closes it.
        if (b.stream.in_use) b.stream.chores |= kChoreReturnRows;
    }
}

void ip_release_own() {
    for (Direction d : {Direction::Out, Direction::In}) {
        const Bridge b = bridge(d);
        bool own = false;
        {
            DriverLock lock;
            own = owned_here(b.stream);
            if (own) b.open = 0;
        }
        if (!own) continue;
        // The thread is ended before the ring is cleared because it takes entries from that ring.
        end_bridge_thread(d);
        DriverLock lock;
        clear_ring_locked(b);
        free_bridge_locked(b);
    }
}

}  // namespace mv::wave
