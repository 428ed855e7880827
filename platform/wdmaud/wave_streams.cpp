/*
 * Runs each open wave device as a queue of headers served by one thread. Callers only change flags
 * or the queue under mutex_ and set wake_; the thread in run() sees the change, does the device
 * I/O and moves finished headers to a local list. That list is reported with the mutex released,
 * since a callback may call straight back into the stream. reset() and the recording stop() wait
 * until the thread raises reset_seq_, which it does after the callbacks.
 */
#include "platform/wdmaud/wave_streams.h"

#include <algorithm>
#include <cstring>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/kobj/kernel_objects.h"

namespace mv::wdmaud {
namespace {

// Counted in headers, not bytes, so short headers give the device less audio in reserve.
constexpr std::size_t kWritesAhead = 3;
constexpr DWORD kReadBytes = 320;  // 20 ms
constexpr int kReads = 2;

}  // namespace

void StreamClient::report(UINT msg, DWORD_PTR param1) const {
    // The open flags hold the callback type in their high word, while DriverCallback wants it in
    // the low bits: CALLBACK_FUNCTION, 0x00030000, becomes 3.
    DriverCallback(callback, (flags >> 16) & DCB_TYPEMASK, wave, msg, instance, param1, 0);
}

WaveStream::~WaveStream() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        SetEvent(wake_);
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
    if (wake_) CloseHandle(wake_);
    if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
}

// Kept out of the constructor because run() is virtual and needs the derived object complete. The
// event must exist before the thread that waits on it.
void WaveStream::start_thread() {
    wake_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    thread_ = std::thread([this] { run(); });
}

// The header is not copied: it and its buffer must stay valid until it is reported done. Clearing
// dwBytesRecorded makes a reused header fill from its start again.
DWORD WaveStream::queue(WAVEHDR* h) {
    if (!h || !h->lpData) return MMSYSERR_INVALPARAM;
    std::lock_guard lock(mutex_);
    h->dwFlags = (h->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    h->dwBytesRecorded = 0;
    h->lpNext = nullptr;
    headers_.push_back(h);
    SetEvent(wake_);
    return MMSYSERR_NOERROR;
}

// Only marks and collects; the caller takes the header out of headers_.
void WaveStream::done(WAVEHDR* h, std::vector<WAVEHDR*>& finished) {
    h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    finished.push_back(h);
}

// Call it without mutex_ held: the mutex is not recursive, and a callback that queues the next
// header would block on it.
void WaveStream::report_all(UINT msg, const std::vector<WAVEHDR*>& finished) {
    for (WAVEHDR* h : finished) client_.report(msg, reinterpret_cast<DWORD_PTR>(h));
}

DWORD WaveStream::reset() {
    std::unique_lock lock(mutex_);
    reset_ = true;
    // Waiting for the number to change, and not for the flag to clear, lets one pass of the thread
    // release several callers who asked together.
    const std::uint64_t seq = reset_seq_;
    SetEvent(wake_);
    // From the stream's own callback the thread carries it out on return.
    if (thread_.get_id() == std::this_thread::get_id()) return MMSYSERR_NOERROR;
    changed_.wait(lock, [&] { return reset_seq_ != seq; });
    return MMSYSERR_NOERROR;
}

DWORD WaveStream::position(MMTIME* time, UINT size) {
    if (!time || size < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
    std::lock_guard lock(mutex_);
    switch (time->wType) {
        case TIME_SAMPLES:
            time->u.sample = bytes_ / (client_.bits / 8);
            break;
        case TIME_MS:
            // At 8000 mono samples a second the bits per sample equal the bytes per millisecond:
            // 1600 bytes are 100 ms at 16 bits, 800 bytes are 100 ms at 8 bits.
            time->u.ms = bytes_ / (client_.bits);
            break;
        default:
            // Other formats are answered in bytes, and the changed wType tells the caller so.
            time->wType = TIME_BYTES;
            time->u.cb = bytes_;
            break;
    }
    return MMSYSERR_NOERROR;
}

DWORD WaveStream::close() {
    {
        std::lock_guard lock(mutex_);
        // Checked under the same lock that sets quit_, so no header can be queued between the two.
        if (!headers_.empty()) return WAVERR_STILLPLAYING;
        quit_ = true;
    }
    SetEvent(wake_);
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
    return MMSYSERR_NOERROR;
}

// --- wave-out ---------------------------------------------------------------

std::unique_ptr<WaveOutStream> WaveOutStream::open(const AudioFunction& f, StreamClient client) {
    // The stream takes over this handle and closes it in its destructor.
    HANDLE device = open_function(f);
    if (device == INVALID_HANDLE_VALUE) return nullptr;
    auto s = std::make_unique<WaveOutStream>(device, client);
    s->start_thread();
    return s;
}

// Writes already given to the device are not cancelled, so they still complete and are reported
// during a pause.
DWORD WaveOutStream::pause(bool paused) {
    std::lock_guard lock(mutex_);
    paused_ = paused;
    SetEvent(wake_);
    return MMSYSERR_NOERROR;
}

DWORD WaveOutStream::break_loop() {
    std::lock_guard lock(mutex_);
    break_loop_ = true;
    SetEvent(wake_);
    return MMSYSERR_NOERROR;
}

// Headers stay in headers_ while they are written and leave it from the front as their last play
// completes. The cursor runs ahead of the front by the headers already written, and jumps back to
// loop_start for another pass of a loop.
void WaveOutStream::run() {
    struct Write {
        WAVEHDR* header;
        bool last_play;  // the header is done when this play ends
        bool refused = false;
        OVERLAPPED ov{};
        std::vector<std::int16_t> wide;  // an 8-bit header's samples, as the function plays them
    };
    std::deque<std::unique_ptr<Write>> writes;
    std::size_t cursor = 0;  // the next header to write, in headers_
    bool in_loop = false;
    std::size_t loop_start = 0;
    DWORD loops_left = 0;
    auto wait_all = [&] {
        // CancelIo reaches only I/O started by the calling thread, so this must run on the
        // stream's thread. Each write is then waited for, because the device may use its
        // OVERLAPPED and samples until it has ended.
        CancelIo(device_);
        for (auto& w : writes) {
            DWORD n = 0;
            if (!w->refused) GetOverlappedResult(device_, &w->ov, &n, TRUE);
            CloseHandle(w->ov.hEvent);
        }
        writes.clear();
    };
    std::unique_lock lock(mutex_);
    for (;;) {
        if (quit_ || reset_) {
            lock.unlock();
            wait_all();
            lock.lock();
            std::vector<WAVEHDR*> finished;
            for (WAVEHDR* h : headers_) done(h, finished);
            headers_.clear();
            cursor = 0;
            in_loop = false;
            break_loop_ = false;
            // Read before the callbacks: a quit that comes during them gets a pass of its own,
            // which also hands back headers queued meanwhile.
            const bool quitting = quit_;
            lock.unlock();
            report_all(WOM_DONE, finished);
            lock.lock();
            if (reset_) {
                reset_ = false;
                ++reset_seq_;
                changed_.notify_all();
            }
            if (quitting) return;
            continue;
        }
        while (!paused_ && writes.size() < kWritesAhead && cursor < headers_.size()) {
            WAVEHDR* h = headers_[cursor];
            // The in_loop test keeps later passes from loading the count again. With dwLoops 3,
            // loops_left goes 3, 2, 1 and the block is written three times; 0 counts as one play.
            if ((h->dwFlags & WHDR_BEGINLOOP) && !in_loop) {
                in_loop = true;
                loop_start = cursor;
                loops_left = std::max<DWORD>(h->dwLoops, 1);
            }
            auto w = std::make_unique<Write>();
            w->header = h;
            w->last_play = !in_loop || loops_left <= 1 || break_loop_;
            // Manual reset, because a completion is looked at twice: by the wait on several
            // handles and by the zero-time check after it. An auto-reset event would be used up by
            // the first.
            w->ov.hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
            const void* data = h->lpData;
            DWORD length = h->dwBufferLength;
            if (client_.bits == 8) {
                // Kept in the Write record, as the buffer must last as long as the overlapped
                // write. 128 becomes 0, 0 becomes -32768 and 255 becomes 32512.
                w->wide.resize(length);
                for (DWORD i = 0; i < length; ++i)
                    w->wide[i] = static_cast<std::int16_t>(
                        (static_cast<std::uint8_t>(h->lpData[i]) - 128) * 256);
                data = w->wide.data();
                length *= 2;
            }
            if (!WriteFile(device_, data, length, nullptr, &w->ov) &&
                GetLastError() != ERROR_IO_PENDING) {
                // Refused at once (the function is gone): it counts as played.
                w->refused = true;
                // No completion will ever signal this event, so it is set by hand to let the write
                // pass through the normal path in its turn.
                SetEvent(w->ov.hEvent);
            }
            writes.push_back(std::move(w));
            if (in_loop && (h->dwFlags & WHDR_ENDLOOP)) {
                if (loops_left > 1 && !break_loop_) {
                    --loops_left;
                    cursor = loop_start;
                    continue;
                }
                in_loop = false;
                break_loop_ = false;
            }
            ++cursor;
        }
        // Waiting for the oldest write is enough, since completions are taken in order.
        HANDLE handles[2] = {wake_, writes.empty() ? 0 : writes.front()->ov.hEvent};
        lock.unlock();
        WaitForMultipleObjects(writes.empty() ? 1 : 2, handles, FALSE, INFINITE);
        std::vector<WAVEHDR*> finished;
        while (!writes.empty() &&
               WaitForSingleObject(writes.front()->ov.hEvent, 0) == WAIT_OBJECT_0) {
            std::unique_ptr<Write> w = std::move(writes.front());
            writes.pop_front();
            DWORD n = 0;
            if (!w->refused) GetOverlappedResult(device_, &w->ov, &n, FALSE);
            CloseHandle(w->ov.hEvent);
            std::lock_guard relock(mutex_);
            // Counts the header's own length, not the doubled 16-bit one, and does so for each
            // pass of a loop.
            bytes_ += w->header->dwBufferLength;
            if (w->last_play && !headers_.empty() && headers_.front() == w->header) {
                headers_.pop_front();
                done(w->header, finished);
                // Both are indexes into headers_, and removing the front moves every later header
                // down by one.
                if (cursor > 0) --cursor;
                if (loop_start > 0) --loop_start;
            }
        }
        report_all(WOM_DONE, finished);
        lock.lock();
    }
}

// --- wave-in ----------------------------------------------------------------

std::unique_ptr<WaveInStream> WaveInStream::open(const AudioFunction& f, StreamClient client) {
    HANDLE device = open_function(f);
    if (device == INVALID_HANDLE_VALUE) return nullptr;
    auto s = std::make_unique<WaveInStream>(device, client);
    s->start_thread();
    return s;
}

// Headers may be queued before this; they wait unfilled, as no read is posted until started_ is
// set.
DWORD WaveInStream::start() {
    std::lock_guard lock(mutex_);
    started_ = true;
    SetEvent(wake_);
    return MMSYSERR_NOERROR;
}

DWORD WaveInStream::stop() {
    std::unique_lock lock(mutex_);
    if (!started_) return MMSYSERR_NOERROR;
    stop_ = true;
    // Stops and resets share this counter, so either kind of pass releases the wait.
    const std::uint64_t seq = reset_seq_;
    SetEvent(wake_);
    if (thread_.get_id() == std::this_thread::get_id()) return MMSYSERR_NOERROR;
    changed_.wait(lock, [&] { return reset_seq_ != seq; });
    return MMSYSERR_NOERROR;
}

void WaveInStream::run() {
    struct Read {
        OVERLAPPED ov{};
        bool pending = false;
        std::uint8_t data[kReadBytes];
    };
    Read reads[kReads];
    for (Read& r : reads) r.ov.hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::deque<int> order;  // pending reads, oldest first
    bool broken = false;    // the function failed a read: no more until a new start
    std::vector<WAVEHDR*> finished;
    // With the lock held: the bytes go into the queued headers in order.
    auto deliver = [&](const std::uint8_t* p, DWORD n) {
        bytes_ += n;
        while (n > 0 && !headers_.empty()) {
            WAVEHDR* h = headers_.front();
            const DWORD room = h->dwBufferLength - h->dwBytesRecorded;
            const DWORD take = std::min(room, n);
            std::memcpy(h->lpData + h->dwBytesRecorded, p, take);
            h->dwBytesRecorded += take;
            p += take;
            n -= take;
            if (h->dwBytesRecorded == h->dwBufferLength) {
                headers_.pop_front();
                done(h, finished);
            }
        }
    };
    // The completed reads, in order.
    auto collect = [&](bool wait) {
        // Takes mutex_ itself, so call it with the lock released. Without waiting it stops at the
        // first unfinished read, even if a later one is ready, to keep the samples in order.
        while (!order.empty()) {
            Read& r = reads[order.front()];
            if (!wait && WaitForSingleObject(r.ov.hEvent, 0) != WAIT_OBJECT_0) break;
            DWORD n = 0;
            const bool ok = GetOverlappedResult(device_, &r.ov, &n, TRUE);
            r.pending = false;
            order.pop_front();
            n = std::min(n, kReadBytes);
            if (ok && client_.bits == 8) {
                // The high byte of each sample, made unsigned.
                for (DWORD i = 0; i < n / 2; ++i)
                    r.data[i] = static_cast<std::uint8_t>((r.data[2 * i + 1] ^ 0x80));
                n /= 2;
            }
            std::lock_guard lock(mutex_);
            if (ok)
                deliver(r.data, n);
            else if (GetLastError() != ERROR_OPERATION_ABORTED)
                broken = true;
        }
    };
    std::unique_lock lock(mutex_);
    for (;;) {
        if (quit_ || reset_ || stop_) {
            lock.unlock();
            CancelIo(device_);
            // Waits for the cancelled reads too; audio that arrived before the cancel is still
            // delivered, ahead of the headers being handed back.
            collect(true);
            lock.lock();
            // A reset or quit pending together with a stop wins, and all headers go back. After a
            // stop alone, empty headers stay queued for the next start.
            if (stop_ && !reset_ && !quit_) {
                if (!headers_.empty() && headers_.front()->dwBytesRecorded > 0) {
                    done(headers_.front(), finished);
                    headers_.pop_front();
                }
            } else {
                for (WAVEHDR* h : headers_) done(h, finished);
                headers_.clear();
            }
            started_ = false;
            broken = false;
            const bool quitting = quit_;
            std::vector<WAVEHDR*> handed;
            handed.swap(finished);
            lock.unlock();
            report_all(WIM_DATA, handed);
            lock.lock();
            // Cleared and counted after the callbacks, so a caller waiting in stop() or reset()
            // returns only when its headers have been reported.
            reset_ = stop_ = false;
            ++reset_seq_;
            changed_.notify_all();
            if (quitting) break;
            continue;
        }
        if (started_ && !broken) {
            for (int i = 0; i < kReads; ++i) {
                Read& r = reads[i];
                // A pending read's buffer and OVERLAPPED still belong to the device; only
                // collected ones are posted again.
                if (r.pending) continue;
                ResetEvent(r.ov.hEvent);
                if (!ReadFile(device_, r.data, kReadBytes, nullptr, &r.ov) &&
                    GetLastError() != ERROR_IO_PENDING) {
                    broken = true;
                    break;
                }
                r.pending = true;
                order.push_back(i);
            }
        }
        HANDLE handles[1 + kReads] = {wake_};
        DWORD count = 1;
        for (int i : order) handles[count++] = reads[i].ov.hEvent;
        lock.unlock();
        WaitForMultipleObjects(count, handles, FALSE, INFINITE);
        collect(false);
        std::vector<WAVEHDR*> handed;
        lock.lock();
        handed.swap(finished);
        lock.unlock();
        report_all(WIM_DATA, handed);
        lock.lock();
    }
    lock.unlock();
    // The loop is left only after collect(true), so no read still uses these events or the buffers
    // on this stack.
    for (Read& r : reads) CloseHandle(r.ov.hEvent);
}

}  // namespace mv::wdmaud
