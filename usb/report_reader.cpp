// The reader thread: overlapped reads of one input report at a time, each
// handled once no command runs (the command event), its changes raised as
// events.
//
// A read that fails (the device is gone) is retried after a short pause, so
// that a removed device does not keep a time-critical thread spinning until
// PvClose stops it.
#include <memory>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/kobj/tick_clock.h"
#include "usb/event_dispatch.h"
#include "usb/library.h"
#include "usb/ring_patterns.h"

namespace mv::kdxusb {

namespace {

constexpr DWORD kStopWaitMs = 300;
constexpr DWORD kFailedReadPauseMs = 20;

}  // namespace

// What a reader thread uses; shared with the thread, so that it stays valid
// while a read is pending or a callback runs, however the close went.
struct ReaderContext {
    std::atomic<bool> stop{false};
    HANDLE thread = 0;
    HANDLE device = INVALID_HANDLE_VALUE;
    HANDLE read_event = 0;
    HANDLE command_event = 0;
    DWORD length = kReportBytes;
    Report report{};
    OVERLAPPED overlapped{};
};

namespace {

struct ThreadStart {
    std::shared_ptr<ReaderContext> context;
};

// Collects the events of one report, so that they are raised after the
// comparison, with no lock of the library held.
class CollectingSink : public ReportSink {
  public:
    struct Action {
        enum class Kind { raise, hook, mute, caller_id } kind;
        LONG code = 0, data = 0, extra = 0;
        bool block = false;
        bool flag = false;
    };
    std::vector<Action> actions;
    std::vector<std::uint8_t> message;
    bool ack = false;

    void raise(LONG code, LONG data, const void* block, LONG extra) override {
        actions.push_back({Action::Kind::raise, code, data, extra, block != nullptr, false});
    }
    void mirror_hook(bool on_hook) override {
        actions.push_back({Action::Kind::hook, 0, 0, 0, false, on_hook});
    }
    void mirror_mute(bool muted) override {
        actions.push_back({Action::Kind::mute, 0, 0, 0, false, muted});
    }
    void caller_id_acknowledged() override { ack = true; }
    void caller_id_received(std::span<const std::uint8_t> m) override {
        message.assign(m.begin(), m.end());
        actions.push_back({Action::Kind::caller_id, 0, 0, 0, false, false});
    }
    DWORD now() override { return timeGetTime(); }
    std::vector<RingPattern> patterns() override { return ring_patterns(); }
};

// A read still pending when the reader stops is cancelled, and the thread
// waits for its completion, which writes into the context's OVERLAPPED:
// only then may the context go.
void end_pending_read(ReaderContext& c) {
    CancelIo(c.device);
    DWORD n = 0;
    GetOverlappedResult(c.device, &c.overlapped, &n, TRUE);
}

void read_loop(ReaderContext& c) {
    Library& lib = library();
    while (!c.stop.load()) {
        ResetEvent(c.read_event);
        c.overlapped = OVERLAPPED{};
        c.overlapped.hEvent = c.read_event;
        DWORD n = 0;
        bool ok = ReadFile(c.device, c.report.data(), c.length, &n, &c.overlapped) != 0;
        if (!ok && GetLastError() == ERROR_IO_PENDING) {
            WaitForSingleObject(c.read_event, INFINITE);
            if (c.stop.load()) {
                end_pending_read(c);
                break;
            }
            // The event is set when the read completed: this returns at once.
            ok = GetOverlappedResult(c.device, &c.overlapped, &n, TRUE) != 0;
        }
        if (c.stop.load()) break;
        if (!ok || n != c.length || c.report[0] != 0) {
            WaitForSingleObject(c.read_event, kFailedReadPauseMs);
            continue;
        }
        WaitForSingleObject(c.command_event, INFINITE);
        if (c.stop.load()) break;
        lib.handle_input_report(c.report);
    }
}

DWORD reader_main(LPVOID param) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(param));
    std::shared_ptr<ReaderContext> context = start->context;
    if (context->device != INVALID_HANDLE_VALUE) read_loop(*context);
    return 0;
}

}  // namespace

void Library::handle_input_report(const Report& report) {
    CollectingSink sink;
    {
        std::lock_guard lock(input_mutex_);
        comparer_.handle(report, sink);
    }
    if (sink.ack) cid_ack_.store(true);
    for (const auto& a : sink.actions) {
        switch (a.kind) {
            case CollectingSink::Action::Kind::hook:
                state_.change_and_send([on = a.flag](Report& r) {
                    if (on)
                        r[output::kFlags] |= output::kHookMirror;
                    else
                        r[output::kFlags] &= static_cast<std::uint8_t>(~output::kHookMirror);
                });
                break;
            case CollectingSink::Action::Kind::mute:
                state_.change_and_send([on = a.flag](Report& r) {
                    if (on)
                        r[output::kSwitch] |= output::kMute;
                    else
                        r[output::kSwitch] &= static_cast<std::uint8_t>(~output::kMute);
                });
                break;
            case CollectingSink::Action::Kind::caller_id:
                cid_.store(sink.message);
                break;
            case CollectingSink::Action::Kind::raise:
                // The caller-ID block is the message in the report buffer.
                dispatch_event(a.code, a.data,
                               a.block ? report.data() + input::kCallerIdData : nullptr, a.extra);
                break;
        }
    }
}

void Library::start_reader() {
    auto context = std::make_shared<ReaderContext>();
    context->device = device_.overlapped_handle();
    context->read_event = device_.read_event();
    context->command_event = command_event_;
    context->length = device_.identity().input_length;
    auto* start = new ThreadStart{context};
    context->thread = CreateThread(nullptr, 0, reader_main, start, CREATE_SUSPENDED, nullptr);
    if (!context->thread) {
        delete start;
        return;
    }
    SetThreadPriority(context->thread, THREAD_PRIORITY_TIME_CRITICAL);
    reader_ = context;
}

void Library::resume_reader() {
    if (reader_ && reader_->thread) ResumeThread(reader_->thread);
}

void Library::stop_reader() {
    if (!reader_) return;
    reader_->stop.store(true);
    if (reader_->read_event) SetEvent(reader_->read_event);
    if (reader_->thread) {
        WaitForSingleObject(reader_->thread, kStopWaitMs);
        CloseHandle(reader_->thread);
        reader_->thread = 0;
    }
}

}  // namespace mv::kdxusb
