// The window facility's state within one process: its windows, classes,
// thread queues and message port.
//
// The state belongs to one process and one session root. A forked child, or
// a process whose session root was changed (tests), starts from a fresh
// state; the old one is kept, unused, because its threads may still touch it.
//
// Lock order: ProcessState::mutex, then Window::mutex, then
// ThreadQueue::mutex; the session table's lock may be taken inside any of
// them. No lock is held while a window procedure runs.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/window/message_port.h"
#include "platform/window/thread_queue.h"
#include "platform/window/window.h"

namespace mv::platform::win {

struct WindowClass {
    std::string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int cls_extra = 0;
    int wnd_extra = 0;
    HINSTANCE instance = 0;
    HICON icon = 0;
    HANDLE cursor = 0;
    HANDLE background = 0;
    std::string menu_name;
    bool system = false;
};

struct Window {
    HWND hwnd = 0;
    DWORD tid = 0;
    std::uint64_t seq = 0;
    std::shared_ptr<ThreadQueue> queue;
    std::shared_ptr<const WindowClass> cls;
    bool message_only = false;

    mutable std::mutex mutex;
    // Guarded by mutex.
    WNDPROC proc = nullptr;
    LONG_PTR user_data = 0;
    DWORD style = 0;
    DWORD ex_style = 0;
    HWND parent = 0;
    UINT id = 0;
    HINSTANCE instance = 0;
    HMENU menu = 0;
    std::string title;
    std::vector<std::uint8_t> extra;  // the class's window extra bytes
    RECT rect{};
    bool destroying = false;
};

class ProcessState {
  public:
    ProcessState(pid_t pid, std::string root, std::uint64_t epoch)
        : pid(pid), root(std::move(root)), epoch(epoch), port(this) {}

    const pid_t pid;
    const std::string root;
    const std::uint64_t epoch;

    std::mutex mutex;
    // Guarded by mutex.
    std::unordered_map<HWND, std::shared_ptr<Window>> windows;
    std::map<std::string, std::shared_ptr<WindowClass>> classes;  // by lower-case name
    std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
    ATOM next_atom = 0xC000;
    std::uint64_t next_seq = 1;

    std::atomic<HWND> foreground{0};
    MessagePort port;
};

// The state of the calling process for the current session root.
ProcessState& state();

// The calling thread's queue, made (and the port started) on first use.
std::shared_ptr<ThreadQueue> current_queue();

// The queue of a thread of this process, or null.
std::shared_ptr<ThreadQueue> queue_of_thread(DWORD tid);

// A live window of this process, or null.
std::shared_ptr<Window> own_window(HWND hwnd);

// The class for a name or atom: the process's own, else a system class.
std::shared_ptr<const WindowClass> find_class(LPCSTR name_or_atom);

// Removes every window of a thread that ended (no messages are sent).
void drop_thread_windows(ProcessState& s, DWORD tid);

// Calls the window procedure of a window of this process on the calling
// thread (the automation message goes to the automation handler instead).
LRESULT call_window(const std::shared_ptr<Window>& w, UINT msg, WPARAM wparam, LPARAM lparam);

std::string lower(const char* s);

}  // namespace mv::platform::win
