// The first call as a client: the steps in order, the events read by a
// thread of their own into a queue that the steps take from.
#include "tools/mvcall/call_client.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <thread>

#include "common/command_block.h"
#include "common/command_results.h"
#include "common/device_command_codes.h"
#include "common/device_event_codes.h"
#include "common/event_client.h"
#include "common/hidden_channel.h"
#include "common/system_commands.h"
#include "hidden/calls/caller_id_display.h"
#include "platform/core/last_error.h"
#include "platform/window/window.h"

namespace mv::tools {
namespace {

namespace de = device_event;
namespace hc = hidden_channel;
using Clock = std::chrono::steady_clock;

// Takes one incoming call in two threads: requests go out from the calling thread, each waiting
// for its answer, while a reader thread moves the client's events into a queue. The run finds the
// window, attaches and only then starts the reader, so nothing is read from an unattached client.
// The steps register, open the device, wait for the ring, answer, wait for a digit and hang up,
// ending at the first one that fails. Whatever their outcome, the device is then closed and the
// registration dropped, as far as each had been reached.
struct ReadEvent {
    ClientEvent event;
    std::uint8_t data[kEventDataSize];
};

// Reads every event of the client into a queue until stopped.
class EventQueue {
  public:
    // The thread starts in the constructor's body, not in the initializer list, because the flag,
    // mutex and queue that it uses are declared after it and must be constructed first.
    explicit EventQueue(EventClient& client) : client_(client) {
        thread_ = std::thread([this] { run(); });
    }
    // The flag is set before the wake, so that a reader roused by it finds the loop's condition
    // false. The join has to finish before the members are destroyed, since the reader uses them
    // to the end.
    ~EventQueue() {
        stop_ = true;
        client_.wake();
        thread_.join();
    }

    // The next event, or false when none came within the time.
    bool next(ReadEvent& out, DWORD timeout_ms) {
        std::unique_lock lock(mutex_);
        // The condition is tested before sleeping, so an event queued earlier is returned at once,
        // even with a time of 0.
        if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                          [this] { return !queue_.empty(); }))
            return false;
        out = queue_.front();
        queue_.pop_front();
        return true;
    }

  private:
    void run() {
        while (!stop_) {
            // The result of the wait is not needed: whatever ended it, the loop below reads until
            // the record is empty, and a wait that brought nothing costs one read.
            client_.wait(200);
            for (;;) {
                // Zeroed for each read, so that data bytes the read leaves unwritten are 0 and not
                // those of an earlier event.
                ReadEvent e{};
                e.event = client_.read(e.data, sizeof e.data);
                if (e.event.kind == record_kind::kEmpty) break;
                // Locked only after the read, so a step taking from the queue is not held up by
                // reading the record.
                std::lock_guard lock(mutex_);
                queue_.push_back(e);
                cv_.notify_one();
            }
        }
    }

    EventClient& client_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<ReadEvent> queue_;
};

class FirstCall {
  public:
    explicit FirstCall(const CallOptions& o) : o_(o), client_(EventChannel::Pstn) {}

    int run();

  private:
    // The format is argument 2 because the implicit object pointer counts as 1.
    void say(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool find_window();
    // Sends a request block; false when it could not be delivered.
    bool request(DWORD cls, DWORD command, DWORD parameter, LRESULT& result,
                 const std::string& text = {});
    // Prints an event as read.
    void print(const ReadEvent& e);
    // Waits for an event with one of the codes (printing every event read), false
    // after the step's time.
    bool wait_for(std::initializer_list<DWORD> codes, ReadEvent* found = nullptr);
    int steps();
    void leave();

    CallOptions o_;
    EventClient client_;
    // Borrowed from run(), where the queue is a local; set only while steps() and leave() run, and
    // wait_for() uses it unchecked.
    EventQueue* queue_ = nullptr;
    HWND window_ = 0;
    bool opened_ = false;
    bool registered_ = false;
};

void FirstCall::say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::fputs("mvcall: ", o_.out);
    std::vfprintf(o_.out, format, args);
    std::fputc('\n', o_.out);
    // Flushed line by line, since output into a pipe would otherwise stay in the buffer and a
    // program following the steps would see them late.
    std::fflush(o_.out);
    va_end(args);
}

bool FirstCall::find_window() {
    const auto deadline = Clock::now() + std::chrono::milliseconds(o_.step_timeout_ms);
    // The hidden window may still be starting: look again until the limit.
    while ((window_ = FindWindow(hc::kWindowClass, nullptr)) == 0) {
        // Tested only after a failed look, so the window is looked for at least once however short
        // the limit.
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// True means only that the request was delivered; the answer is in `result`, and the caller judges
// it, as its meaning differs between requests.
bool FirstCall::request(DWORD cls, DWORD command, DWORD parameter, LRESULT& result,
                        const std::string& text) {
    const CommandBlock block = text.empty() ? make_command_block(cls, command, parameter)
                                            : make_text_block(cls, command, parameter, text);
    if (!client_.send_request(window_, block, o_.step_timeout_ms, result)) {
        say("request class %lu command %lu not delivered (error %lu)",
            static_cast<unsigned long>(cls), static_cast<unsigned long>(command),
            static_cast<unsigned long>(GetLastError()));
        return false;
    }
    return true;
}

void FirstCall::print(const ReadEvent& e) {
    const ClientEvent& ev = e.event;
    if (ev.kind == record_kind::kText) {
        say("text %lu: %s", static_cast<unsigned long>(ev.code),
            reinterpret_cast<const char*>(e.data));
        return;
    }
    const char* name = event_name(ev.code);
    const unsigned long code = ev.code, parameter = ev.parameter;
    if (ev.code == de::kCallerId || ev.code == de::kCallWaitingCallerId) {
        const std::string text = hidden::format_caller_id(e.data, ev.length);
        say("event %s (%lu): \"%s\"", name, code, text.c_str());
    } else if (ev.code == de::kDtmf || ev.code == de::kDtmfEnd) {
        // The origin may ride in the parameter's high bits, or in the value.
        const bool set = (ev.parameter & de::kOriginLocalBit) || ev.value == de::kOriginLocal;
        const bool line = (ev.parameter & de::kOriginLineBit) || ev.value == de::kOriginLine;
        // Both origin bits are cleared, since a digit with one left in would be out of range and
        // print as '?'.
        const DWORD digit = ev.parameter & ~(de::kOriginLocalBit | de::kOriginLineBit);
        say("event %s (%lu): digit %c%s", name, code, dtmf_character(digit),
            set    ? " from the set"
            : line ? " from the line"
                   : "");
    } else if (*name) {
        say("event %s (%lu) parameter %lu", name, code, parameter);
    } else {
        say("event %lu parameter %lu", code, parameter);
    }
}

bool FirstCall::wait_for(std::initializer_list<DWORD> codes, ReadEvent* found) {
    // One deadline covers the whole wait, so events with other codes do not extend it. They are
    // printed and dropped, and a later wait cannot find them.
    const auto deadline = Clock::now() + std::chrono::milliseconds(o_.step_timeout_ms);
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) return false;
        // The cast cuts off fractions, so 1 is added: 0.4 ms left becomes 1 and not 0, and the
        // queue's wait does not end before the deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        ReadEvent e;
        if (!queue_->next(e, static_cast<DWORD>(left))) return false;
        print(e);
        // The kind is checked as well, because text records carry a code too, and it could equal
        // one of those wanted.
        if (e.event.kind == record_kind::kEvent &&
            std::find(codes.begin(), codes.end(), e.event.code) != codes.end()) {
            if (found) *found = e;
            return true;
        }
    }
}

void FirstCall::leave() {
    LRESULT r = 0;
    // Closing comes before unregistering, the reverse of how steps() took them. A failure here is
    // printed but leaves the run's exit code as it was.
    if (opened_ && request(request_class::kClosePlug, 0, 0, r))
        say("device closed (%ld)", static_cast<long>(r));
    if (registered_ && request(request_class::kUnregister, 0, 0, r, "mvcall")) say("unregistered");
}

int FirstCall::run() {
    if (!find_window()) {
        say("FAILED: no hidden window (class %s)", hc::kWindowClass);
        return 1;
    }
    say("hidden window %lu", static_cast<unsigned long>(window_));
    if (const DWORD rc = client_.attach(); rc != 0) {
        say("FAILED: cannot attach to %s (error %lu)", hc::kPstnRecordName,
            static_cast<unsigned long>(rc));
        return 1;
    }
    say("attached to %s as client %ld", hc::kPstnRecordName, static_cast<long>(client_.index()));
    // Being a local, the queue is destroyed on return, which joins the reader while the client it
    // reads from still exists. It also outlives leave(), so events are still read off during the
    // closing requests.
    EventQueue queue(client_);
    queue_ = &queue;
    const int rc = steps();
    leave();
    queue_ = nullptr;
    return rc;
}

int FirstCall::steps() {
    LRESULT r = 0;
    if (!request(request_class::kRegister, 0, 0, r, "mvcall")) return 1;
    // Set on delivery alone, as the answer is printed but not judged; from here on leave()
    // unregisters.
    registered_ = true;
    say("registered (%ld)", static_cast<long>(r));
    if (!request(request_class::kOpenPlug, 0, 0, r)) return 1;
    if (static_cast<DWORD>(r) != cmd_result::kOpened) {
        say("FAILED: the device did not open (%ld, 0x%08lx)", static_cast<long>(r),
            static_cast<unsigned long>(static_cast<DWORD>(r)));
        return 1;
    }
    opened_ = true;
    say("device opened (%ld)", static_cast<long>(r));
    say("waiting for a call");
    // The ring and the caller ID may come in either order (the caller ID
    // before the first ring on some lines).
    bool rang = false, identified = !o_.wait_for_caller_id;
    // Each pass has a step time of its own: with 20000 ms, a ring after 15 s and a caller ID after
    // 30 s are both in time. When no caller ID is wanted, `identified` starts true and the first
    // ring ends the loop, unless a caller ID precedes it.
    while (!rang || !identified) {
        ReadEvent e;
        if (!wait_for({de::kRing, de::kCallerId}, &e)) {
            say("FAILED: %s", rang ? "no caller ID came with the call" : "the line did not ring");
            return 1;
        }
        (e.event.code == de::kRing ? rang : identified) = true;
    }
    // The set and the computer take the line, as the provider answers.
    if (!request(request_class::kCommand, device_command::kSwitchPhoneLineIp, 0, r)) return 1;
    // Only a negative answer is a refusal here, while the hang-up below accepts nothing but 0.
    if (r < 0) {
        say("FAILED: the answer was refused (%ld)", static_cast<long>(r));
        return 1;
    }
    say("answered: switching %lu sent (%ld)",
        static_cast<unsigned long>(device_command::kSwitchPhoneLineIp), static_cast<long>(r));
    say("waiting for a digit");
    // A digit queued while the switching request was pending still counts, as the queue is not
    // cleared between steps.
    if (!wait_for({de::kDtmf})) {
        say("FAILED: no digit was pressed");
        return 1;
    }
    if (!request(request_class::kCommand, client_command::kHangUp, 0, r)) return 1;
    if (r != 0) {
        say("FAILED: the hang-up was refused (%ld)", static_cast<long>(r));
        return 1;
    }
    say("hung up (%ld)", static_cast<long>(r));
    return 0;
}

}  // namespace

// Never null, so print() can test the first character to choose the line without a name.
const char* event_name(DWORD code) {
    switch (code) {
        case de::kRing:
            return "RING";
        case de::kRingStopped:
            return "RING-STOPPED";
        case de::kCallWaiting:
            return "CALL-WAITING";
        case de::kCallerId:
            return "CALLER-ID";
        case de::kCallWaitingCallerId:
            return "CALL-WAITING CALLER-ID";
        case de::kDtmf:
            return "DTMF";
        case de::kDtmfEnd:
            return "DTMF-END";
        case de::kPulseDigit:
            return "PULSE-DIGIT";
        case de::kOffHook:
            return "OFF-HOOK";
        case de::kOnHook:
            return "ON-HOOK";
        case de::kDialTone:
            return "DIAL-TONE";
        case de::kBusy:
            return "BUSY";
        case de::kVoice:
            return "VOICE";
        case de::kRingback:
            return "RINGBACK";
        default:
            return "";
    }
}

char dtmf_character(DWORD value) {
    static const char kDigits[] = "0123456789ABCD*#";
    // The bound keeps the string's terminator out of reach, and as the value is unsigned this one
    // test also catches 0xFFFFFFFF.
    return value < 16 ? kDigits[value] : '?';
}

int run_first_call(const CallOptions& options) {
    FirstCall call(options);
    const int rc = call.run();
    std::fprintf(options.out, "mvcall: %s\n", rc == 0 ? "the call is done" : "the call failed");
    std::fflush(options.out);
    return rc;
}

}  // namespace mv::tools
