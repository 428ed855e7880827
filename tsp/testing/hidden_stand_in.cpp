/*
 * Plays the hidden window and its event server inside the test process, on a thread of its own.
 * Requests arrive as WM_COPYDATA, are recorded, and are answered by the test's responder or else
 * with the default result they carry. Tests read the recorded blocks from their own thread, so a
 * mutex guards the blocks and the responder. Work on the window or on stopping and starting the
 * server is sent to the window's thread as a WM_APP message. Construction waits until the server
 * runs or has failed, and destruction closes the window and joins the thread.
 */
#include "tsp/testing/hidden_stand_in.h"

#include "common/hidden_channel.h"
#include "common/system_commands.h"
#include "hidden/log/hide_log.h"
#include "platform/kobj/file_mapping.h"
#include "platform/kobj/kernel_objects.h"

namespace mv::tsp::testing {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds guard) {
    const auto deadline = std::chrono::steady_clock::now() + guard;
    // The condition is tried before the deadline is looked at, so it runs at least once, and once
    // more after the last sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

HiddenStandIn::HiddenStandIn() {
    hidden::set_log_sink([](const std::string&) {});
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    // The predicate also covers a thread that finished starting before this wait began. After a
    // failure window_ stays 0, which a test can check.
    cv_.wait(lock, [this] { return window_ != 0 || failed_; });
}

HiddenStandIn::~HiddenStandIn() {
    PostMessage(window_, WM_CLOSE, 0, 0);
    // WM_CLOSE ends the message loop, so the join returns once the thread has cleaned up; only
    // then is the log sink taken away.
    thread_.join();
    hidden::set_log_sink(nullptr);
}

void HiddenStandIn::set_responder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

std::vector<CommandBlock> HiddenStandIn::blocks() {
    std::lock_guard lock(mutex_);
    // Returns a copy, so a caller can walk it while the window's thread appends further blocks.
    return blocks_;
}

void HiddenStandIn::clear_blocks() {
    std::lock_guard lock(mutex_);
    blocks_.clear();
}

std::size_t HiddenStandIn::count(DWORD request_class) {
    std::size_t n = 0;
    // Compares the class as it was sent, whereas commands() first passes it through plain_class().
    for (const auto& b : blocks()) n += b.request_class == request_class;
    return n;
}

std::vector<std::pair<DWORD, DWORD>> HiddenStandIn::commands() {
    std::vector<std::pair<DWORD, DWORD>> out;
    // Log lines are left out so that an expected command sequence does not depend on what was
    // logged in between.
    for (const auto& b : blocks())
        if (plain_class(b) == request_class::kCommand && b.command != client_command::kLogLine)
            out.emplace_back(b.command, b.parameter);
    return out;
}

std::vector<std::string> HiddenStandIn::lines() {
    std::vector<std::string> out;
    for (const auto& b : blocks())
        if (b.command == client_command::kLogLine) out.push_back(block_text(b));
    return out;
}

std::vector<std::string> HiddenStandIn::dial_strings() {
    std::vector<std::string> out;
    for (const auto& b : blocks())
        if (plain_class(b) == request_class::kCommand && b.command == client_command::kDialDigits)
            out.push_back(block_text(b));
    return out;
}

bool HiddenStandIn::has_line(const std::string& text) {
    for (const auto& l : lines())
        if (l.find(text) != std::string::npos) return true;
    return false;
}

bool HiddenStandIn::write_event(DWORD code, DWORD parameter, DWORD value, const void* data,
                                std::size_t bytes, LONG kind, LONG target) {
    // Waits for the previous event to be taken, since the record holds one at a time. On a timeout
    // nothing is written and the result is false.
    if (!eventually([this] { return record()->kind == record_kind::kEmpty; })) return false;
    server_.write_pstn_event(code, parameter, value, data, bytes, kind, target);
    return true;
}

void HiddenStandIn::restart() {
    // Runs on the window's thread, because a window can be destroyed only by the thread that
    // created it and the new one needs that thread's message loop. DestroyWindow() sends no
    // WM_CLOSE, so the loop goes on.
    call([this] {
        server_.stop();
        const HWND old = window_;
        window_ = make_window();
        server_.start(window_, nullptr);
        DestroyWindow(old);
    });
}

void HiddenStandIn::stop_server() {
    // The window itself stays and keeps answering requests.
    call([this] { server_.stop(); });
}

const EventRecord* HiddenStandIn::record() {
    if (!view_) {
        // Creating a mapping under a name that exists opens the existing one, so this view shows
        // the server's own record. It is made on first use and kept until the thread ends.
        mapping_ = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                     kEventRecordSize, hidden_channel::kPstnRecordName);
        view_ = static_cast<EventRecord*>(
            MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, kEventRecordSize));
    }
    return view_;
}

LRESULT HiddenStandIn::window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // Null for messages that arrive while the window is being created; those go to the default
    // procedure.
    auto* self = reinterpret_cast<HiddenStandIn*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (msg == WM_COPYDATA && self) {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        CommandBlock b{};
        // The sender must name this very window as the source. A wrong kind or an unreadable block
        // yields 0 and is not recorded.
        if (wparam != hwnd || copy->dwData != hidden_channel::kKindPstnRequest ||
            !read_command_block(copy->lpData, copy->cbData, b))
            return 0;
        Responder responder;
        {
            std::lock_guard lock(self->mutex_);
            self->blocks_.push_back(b);
            responder = self->responder_;
        }
        // An answer of 0 counts as an answer; only an empty optional falls through to the default
        // result.
        if (responder)
            if (const auto answer = responder(b)) return *answer;
        return b.default_result;
    }
    if (msg == WM_APP && self) {
        (*reinterpret_cast<std::function<void()>*>(lparam))();
        return 0;
    }
    if (msg == WM_CLOSE) {
        if (self) self->server_.stop();
        DestroyWindow(hwnd);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

void HiddenStandIn::call(std::function<void()> f) {
    // Passes the address of a local, which is valid only because SendMessage() returns after the
    // function has run; a posted message would outlive it.
    SendMessage(window_, WM_APP, 0, reinterpret_cast<LPARAM>(&f));
}

HWND HiddenStandIn::make_window() {
    const HWND w = CreateWindowEx(0, hidden_channel::kWindowClass, "Mervanto", 0, 0, 0, 0, 0, 0, 0,
                                  0, nullptr);
    SetWindowLongPtr(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return w;
}

void HiddenStandIn::run() {
    WNDCLASS wc{};
    wc.lpfnWndProc = window_proc;
    wc.lpszClassName = hidden_channel::kWindowClass;
    RegisterClass(&wc);
    const HWND w = make_window();
    // The handle is published only once the server has started, so a nonzero window_ means both
    // are ready.
    const bool started = w && server_.start(w, nullptr) == 1;
    {
        std::lock_guard lock(mutex_);
        window_ = started ? w : 0;
        failed_ = !started;
    }
    cv_.notify_all();
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
    // Comes after the loop because a class can be unregistered only when no window of it is left.
    UnregisterClass(hidden_channel::kWindowClass, 0);
    if (view_) UnmapViewOfFile(view_);
    if (mapping_) CloseHandle(mapping_);
}

}  // namespace mv::tsp::testing
