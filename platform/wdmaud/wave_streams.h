// The wave streams of the driver: one per open wave-out or wave-in, each with
// a thread of its own that does all the stream's I/O on the function's
// device (so that it can cancel it), and reports to the application through
// DriverCallback from that thread (or from the caller of a reset).
//
// Wave-out: queued headers are written in order as overlapped writes, a few
// ahead, so the function plays them without a gap; a header is done once its
// last play has completed (loops play the blocks from WHDR_BEGINLOOP to
// WHDR_ENDLOOP dwLoops times; WODM_BREAKLOOP ends a loop after the pass that
// plays). Pause stops writing more, restart goes on.
// Wave-in: while started, two reads wait on the function at every moment;
// what they bring fills the queued headers in order; a full header is done.
// Stop hands back the header being filled when it holds something, reset
// every header.
//
// The function's audio is 16-bit; a stream opened in 8-bit (unsigned, as
// PCM of 8 bits is) has its samples converted both ways, as the system's
// audio stack does, and counts its position in its own bytes.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/mm/mmddk.h"
#include "platform/wdmaud/audio_functions.h"

namespace mv::wdmaud {

struct StreamClient {
    HANDLE wave = 0;  // the application's handle
    DWORD_PTR callback = 0;
    DWORD_PTR instance = 0;
    DWORD flags = 0;
    WORD bits = 16;  // the application's sample size: 8 or 16
    void report(UINT msg, DWORD_PTR param1) const;
};

class WaveStream {
  public:
    WaveStream(HANDLE device, StreamClient client) : device_(device), client_(client) {}
    virtual ~WaveStream();
    const StreamClient& client() const { return client_; }

    DWORD queue(WAVEHDR* header);
    // Hands back every header as done (the callbacks come before it
    // returns).
    DWORD reset();
    DWORD position(MMTIME* time, UINT size);
    // WAVERR_STILLPLAYING while headers are queued; then the thread ends.
    DWORD close();

  protected:
    void start_thread();
    virtual void run() = 0;
    // With the lock held: hand back and clear what the request wants.
    void done(WAVEHDR* h, std::vector<WAVEHDR*>& finished);
    void report_all(UINT msg, const std::vector<WAVEHDR*>& finished);

    const HANDLE device_;
    const StreamClient client_;
    std::mutex mutex_;
    std::condition_variable changed_;
    HANDLE wake_ = 0;  // the thread's event: something changed
    std::deque<WAVEHDR*> headers_;
    bool quit_ = false;
    bool reset_ = false;           // a reset waits for the thread
    std::uint64_t reset_seq_ = 0;  // resets carried out
    DWORD bytes_ = 0;              // played or recorded
    std::thread thread_;
};

class WaveOutStream : public WaveStream {
  public:
    using WaveStream::WaveStream;
    static std::unique_ptr<WaveOutStream> open(const AudioFunction& f, StreamClient client);
    DWORD pause(bool paused);
    DWORD break_loop();

  private:
    void run() override;
    bool paused_ = false;
    bool break_loop_ = false;
};

class WaveInStream : public WaveStream {
  public:
    using WaveStream::WaveStream;
    static std::unique_ptr<WaveInStream> open(const AudioFunction& f, StreamClient client);
    DWORD start();
    DWORD stop();

  private:
    void run() override;
    bool started_ = false;
    bool stop_ = false;  // hand back the partly filled header
};

}  // namespace mv::wdmaud
