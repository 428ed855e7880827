/*
 * Keeps the per-process record of windows, window classes and thread message queues, and replaces
 * it when the pid or the session root changes. Lookups go through state(), which returns the
 * current ProcessState or builds a new one; current_queue() then gives the calling thread its
 * queue in that state and starts the state's port. An epoch number ties each queue to the state it
 * was made for, so a thread holding an older queue gets a new one. Replaced states are parked, not
 * deleted. System classes and the two handlers live outside the state and survive its replacement.
 */
#include "platform/window/window_state.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/core/apc_queue.h"
#include "platform/core/session_root.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_table.h"

namespace mv::platform::win {
namespace {

std::mutex g_state_mutex;
// Read without a lock on the fast path, but stored only while g_state_mutex is held, the fork
// handler included.
std::atomic<ProcessState*> g_state{nullptr};
std::atomic<std::uint64_t> g_epoch{0};

// States, queues and windows that a fork or a change of session root left
// behind. They are never freed: threads of the old state may still use them,
// and in a forked child their locks may be held by threads that do not exist.
struct Retired {
    std::mutex mutex;
    std::vector<ProcessState*> states;
    std::vector<std::shared_ptr<ThreadQueue>> queues;
};
// Allocated on the heap and not destroyed, so a thread slot that ends during process exit can
// still park its queue here.
Retired& retired() {
    static Retired* r = new Retired;
    return *r;
}

struct SystemClasses {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<WindowClass>> by_name;
};
SystemClasses& system_classes() {
    static SystemClasses* s = new SystemClasses;
    return *s;
}

std::atomic<AutomationHandler> g_automation{nullptr};
std::atomic<WindowGoneHandler> g_window_gone{nullptr};

void retire_queue(std::shared_ptr<ThreadQueue> q) {
    std::lock_guard lock(retired().mutex);
    retired().queues.push_back(std::move(q));
}

// drop_thread_windows takes s.mutex itself, so it has to run before the lock below. The comparison
// with q keeps the entry if the map already holds a different queue under the same thread id.
void thread_ended(ProcessState& s, const std::shared_ptr<ThreadQueue>& q) {
    q->close();
    drop_thread_windows(s, q->tid());
    std::lock_guard lock(s.mutex);
    auto it = s.queues.find(q->tid());
    if (it != s.queues.end() && it->second == q) s.queues.erase(it);
}

// Its destructor runs at thread exit, which is how a thread's queue and windows are given up
// without an explicit call.
struct ThreadSlot {
    std::shared_ptr<ThreadQueue> queue;
    ~ThreadSlot() {
        if (!queue) return;
        ProcessState* s = g_state.load(std::memory_order_acquire);
        // A thread that ends after the process moved to another session
        // root (tests), or after the root was let go at exit, leaves that
        // session alone: its windows went with the old root.
        if (s && s->epoch == queue->epoch() && s->pid == getpid() && s->root == session_root_name())
            thread_ended(*s, queue);
        else
            retire_queue(std::move(queue));
    }
};
thread_local ThreadSlot t_slot;

// A fork copies this process's state into the child, where none of its
// threads run: the child closes the copied sockets and starts afresh.
void before_fork() {
    // The mutexes are held across the fork so that the child does not copy them locked by a thread
    // it lacks. state() also takes g_state_mutex before the retired mutex; reversing the order
    // here could deadlock.
    g_state_mutex.lock();
    retired().mutex.lock();
    system_classes().mutex.lock();
}
void after_fork_parent() {
    system_classes().mutex.unlock();
    retired().mutex.unlock();
    g_state_mutex.unlock();
}
void after_fork_child() {
    ProcessState* old = g_state.load(std::memory_order_relaxed);
    if (old) {
        // No lock is taken here because before_fork already holds the retired mutex; locking it
        // again would hang the child.
        retired().states.push_back(old);
        g_state.store(nullptr, std::memory_order_release);
    }
    system_classes().mutex.unlock();
    retired().mutex.unlock();
    g_state_mutex.unlock();
}
// The variable exists for its initializer, which installs the fork handlers during static
// initialization.
[[maybe_unused]] const int g_fork_hooks =
    pthread_atfork(before_fork, after_fork_parent, after_fork_child);

// A process that ends normally takes its windows and its socket with it at
// once; one that dies is pruned by whoever meets its records.
void leave_session() {
    ProcessState* s = g_state.load(std::memory_order_acquire);
    // Exit handlers are inherited across fork, so the pid test keeps a child from removing its
    // parent's socket and window records.
    if (!s || s->pid != getpid()) return;
    s->port.unlink_socket();
    wintable::remove_process(static_cast<DWORD>(getpid()), s->root);
}

}  // namespace

std::string lower(const char* s) {
    std::string out;
    if (!s) return out;
    for (; *s; ++s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
    return out;
}

// Checks pid and root once without the lock and again under it, so that two threads racing here
// build a single state. The reference stays valid after a later replacement because the old state
// is parked, but callers should fetch it anew rather than keep it.
ProcessState& state() {
    pid_t me = getpid();
    const std::string& root = session_root();
    ProcessState* s = g_state.load(std::memory_order_acquire);
    if (s && s->pid == me && s->root == root) return *s;
    std::lock_guard lock(g_state_mutex);
    s = g_state.load(std::memory_order_acquire);
    if (s && s->pid == me && s->root == root) return *s;
    if (s) {
        std::lock_guard r(retired().mutex);
        retired().states.push_back(s);
    }
    auto* fresh = new ProcessState(me, root, ++g_epoch);
    g_state.store(fresh, std::memory_order_release);
    return *fresh;
}

std::shared_ptr<ThreadQueue> current_queue() {
    ProcessState& s = state();
    // A matching epoch means the queue belongs to the present state. If the root changed since,
    // say from epoch 1 to 2, the old queue is parked and a new one registered under the same
    // thread id.
    if (t_slot.queue && t_slot.queue->epoch() == s.epoch) return t_slot.queue;
    if (t_slot.queue) retire_queue(std::move(t_slot.queue));
    auto q = std::make_shared<ThreadQueue>(GetCurrentThreadId(), s.epoch);
    {
        std::lock_guard lock(s.mutex);
        s.queues[q->tid()] = q;
    }
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(leave_session); });
    s.port.start();
    t_slot.queue = q;
    return q;
}

// Gives null for a thread that has not yet called current_queue() in the present state.
std::shared_ptr<ThreadQueue> queue_of_thread(DWORD tid) {
    ProcessState& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.queues.find(tid);
    return it == s.queues.end() ? nullptr : it->second;
}

std::shared_ptr<Window> own_window(HWND hwnd) {
    if (hwnd == 0) return nullptr;
    ProcessState& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.windows.find(hwnd);
    return it == s.windows.end() ? nullptr : it->second;
}

// Searches the process's own classes before the system ones, which gives a process class
// precedence over a system class of the same name. The two mutexes are taken one after the other,
// not nested. Names are compared in lower case, so "Button" and "BUTTON" find the same class;
// atoms need a scan because the maps are keyed by name.
std::shared_ptr<const WindowClass> find_class(LPCSTR name_or_atom) {
    if (!name_or_atom) return nullptr;
    ProcessState& s = state();
    if (IS_INTRESOURCE(name_or_atom)) {
        ATOM atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name_or_atom));
        {
            std::lock_guard lock(s.mutex);
            for (auto& [name, c] : s.classes)
                if (c->atom == atom) return c;
        }
        std::lock_guard lock(system_classes().mutex);
        for (auto& [name, c] : system_classes().by_name)
            if (c->atom == atom) return c;
        return nullptr;
    }
    std::string key = lower(name_or_atom);
    {
        std::lock_guard lock(s.mutex);
        auto it = s.classes.find(key);
        if (it != s.classes.end()) return it->second;
    }
    std::lock_guard lock(system_classes().mutex);
    auto it = system_classes().by_name.find(key);
    return it == system_classes().by_name.end() ? nullptr : it->second;
}

void register_system_class(const WNDCLASS& wc) {
    if (!wc.lpszClassName || IS_INTRESOURCE(wc.lpszClassName)) return;
    auto c = std::make_shared<WindowClass>();
    c->name = wc.lpszClassName;
    c->style = wc.style;
    c->proc = wc.lpfnWndProc;
    c->cls_extra = wc.cbClsExtra;
    c->wnd_extra = wc.cbWndExtra;
    c->instance = wc.hInstance;
    c->icon = wc.hIcon;
    c->cursor = wc.hCursor;
    c->background = wc.hbrBackground;
    c->system = true;
    std::lock_guard lock(system_classes().mutex);
    auto& slot = system_classes().by_name[lower(wc.lpszClassName)];
    // System classes have atoms below the range RegisterClass hands out.
    c->atom = slot ? slot->atom : static_cast<ATOM>(0x8000 + system_classes().by_name.size());
    slot = c;
}

void drop_thread_windows(ProcessState& s, DWORD tid) {
    std::vector<std::shared_ptr<Window>> gone;
    {
        std::lock_guard lock(s.mutex);
        for (auto it = s.windows.begin(); it != s.windows.end();) {
            if (it->second->tid == tid) {
                gone.push_back(it->second);
                it = s.windows.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Done after s.mutex is released, so the process lock is not held during the table calls;
    // `gone` keeps the windows alive until then.
    for (auto& w : gone) wintable::remove(w->hwnd);
}

LRESULT call_window(const std::shared_ptr<Window>& w, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == kAutomationMessage) {
        AutomationHandler h = g_automation.load(std::memory_order_acquire);
        const auto* call = reinterpret_cast<const AutomationCall*>(lparam);
        if (!h || !call || !call->reply) return 0;
        return h(w->hwnd, call->request, call->request_len, call->reply);
    }
    WNDPROC proc;
    {
        std::lock_guard lock(w->mutex);
        // Copied under the lock and called outside it, since a window procedure may re-enter this
        // facility for the same window.
        proc = w->proc;
    }
    if (!proc) return DefWindowProc(w->hwnd, msg, wparam, lparam);
    return proc(w->hwnd, msg, wparam, lparam);
}

void set_window_gone_handler(WindowGoneHandler handler) {
    g_window_gone.store(handler, std::memory_order_release);
}

// Null until a handler has been set, so the caller must test the result.
WindowGoneHandler window_gone_handler() {
    return g_window_gone.load(std::memory_order_acquire);
}

void set_automation_handler(AutomationHandler handler) {
    g_automation.store(handler, std::memory_order_release);
}

bool is_own_window(HWND hwnd) {
    return own_window(hwnd) != nullptr;
}

std::vector<HWND> child_windows(HWND parent) {
    ProcessState& s = state();
    std::vector<std::pair<std::uint64_t, HWND>> found;
    {
        std::lock_guard lock(s.mutex);
        for (auto& [h, w] : s.windows) {
            // The window's mutex is taken inside the state's; code that needs both must keep this
            // order.
            std::lock_guard wl(w->mutex);
            if (w->parent == parent) found.emplace_back(w->seq, h);
        }
    }
    // Pairs sort by sequence number first: children with numbers 7 and 3 come back as 3, then 7,
    // whatever their handles.
    std::sort(found.begin(), found.end());
    std::vector<HWND> out;
    for (auto& [seq, h] : found) out.push_back(h);
    return out;
}

}  // namespace mv::platform::win
