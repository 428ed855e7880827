/*
 * Keeps this process's line and phone applications and carries messages from the link's reader
 * thread to them. deliver_message() first stores any results that belong in the caller's memory,
 * then queue() appends the message and either sets the event or posts a wake message;
 * get_message() or window_proc() takes it out again. The lock in Apps guards the maps, and each
 * application's own lock guards its queue, event and closed flag. The two are never held together,
 * and callbacks and closures run with neither held.
 */
#include "platform/tapi/app_state.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/kobj/kernel_objects.h"
#include "platform/tapi/app_link.h"
#include "platform/window/window.h"

namespace mv::tapi::app {
namespace {

constexpr char kWindowClass[] = "TapiMessageWindow";
// Carries no data; it only tells the window to look at its application's queue.
constexpr UINT kWakeMessage = WM_USER + 1;

// Shared ownership lets a waiting thread or a running callback finish with the object after
// remove_app() has taken it out of the maps. An application has either an event or a window, not
// both.
struct AppState {
    std::uint64_t generation = 0;  // the connection it was made on
    DWORD handle = 0;
    bool phone = false;
    LINECALLBACK callback = nullptr;
    HANDLE event = 0;
    HWND window = 0;
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<LINEMESSAGE> queue;
    // Once set it stays set: later messages are dropped and waiting threads give up.
    bool closed = false;
};
using AppPtr = std::shared_ptr<AppState>;

// The buffer is the caller's and must stay valid until the digits come.
struct Digits {
    LPSTR buffer;
    DWORD count;
};

struct Apps {
    std::mutex mutex;
    // The flag is part of the key, so a line and a phone application may have the same handle
    // number.
    std::map<std::pair<DWORD, bool>, AppPtr> apps;
    std::map<HWND, AppPtr> windows;
    // By request id; an entry is used once and erased.
    std::map<DWORD, std::function<void(LONG, std::string_view)>> replies;
    std::map<DWORD, Digits> digits;
};

Apps* g_apps = new Apps;       // freed when the library goes; replaced in a forked child
Apps* g_parents_apps[8] = {};  // the parent's, in a forked child: kept, never used

AppPtr find(DWORD handle, bool phone) {
    std::lock_guard lock(g_apps->mutex);
    auto it = g_apps->apps.find({handle, phone});
    return it == g_apps->apps.end() ? nullptr : it->second;
}

// The hidden window's procedure: the application's messages, one callback
// each, on the thread that made the window.
LRESULT window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg != kWakeMessage) return DefWindowProc(hwnd, msg, wparam, lparam);
    AppPtr app;
    {
        std::lock_guard lock(g_apps->mutex);
        auto it = g_apps->windows.find(hwnd);
        if (it != g_apps->windows.end()) app = it->second;
    }
    if (!app) return 0;
    // One wake empties the queue. With two messages queued before the first wake is handled, that
    // wake delivers both and the second finds nothing.
    for (;;) {
        LINEMESSAGE m;
        {
            // The lock ends before the callback runs, so the callback may shut down its own
            // application; the next turn then sees `closed` and stops.
            std::lock_guard lock(app->mutex);
            if (app->closed || app->queue.empty()) return 0;
            m = app->queue.front();
            app->queue.pop_front();
        }
        if (app->callback)
            app->callback(m.hDevice, m.dwMessageID, m.dwCallbackInstance, m.dwParam1, m.dwParam2,
                          m.dwParam3);
    }
}

HWND make_window() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = window_proc;
        wc.lpszClassName = kWindowClass;
        RegisterClass(&wc);
    });
    return CreateWindowEx(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, 0, 0, nullptr);
}

void queue(const AppPtr& app, const LINEMESSAGE& m) {
    HWND window = 0;
    {
        std::lock_guard lock(app->mutex);
        if (app->closed) return;
        app->queue.push_back(m);
        window = app->window;
        // Set under the lock, because remove_app() clears the field under the same lock before
        // closing the handle.
        if (app->event) SetEvent(app->event);
    }
    app->arrived.notify_all();
    if (window) PostMessage(window, kWakeMessage, 0, 0);
}

}  // namespace

bool add_app(DWORD handle, bool phone, LINECALLBACK callback, bool use_event, HANDLE* event) {
    auto app = std::make_shared<AppState>();
    // Remembered so that service_lost() can pick out the applications of the connection that
    // ended.
    app->generation = connection_generation();
    app->handle = handle;
    app->phone = phone;
    app->callback = callback;
    if (use_event) {
        // Manual reset: the event stays set until get_message() has emptied the queue.
        app->event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        if (!app->event) return false;
        *event = app->event;
    } else {
        // request() runs its callback on the asking thread, not the reader, so the window belongs
        // to the thread that initialised.
        app->window = make_window();
        if (!app->window) return false;
    }
    std::lock_guard lock(g_apps->mutex);
    g_apps->apps[{handle, phone}] = app;
    if (app->window) g_apps->windows[app->window] = app;
    return true;
}

bool app_known(DWORD handle, bool phone) {
    return find(handle, phone) != nullptr;
}

bool remove_app(DWORD handle, bool phone) {
    AppPtr app;
    {
        // Taken out of the maps first, so no new lookup finds an application that is being closed.
        std::lock_guard lock(g_apps->mutex);
        auto it = g_apps->apps.find({handle, phone});
        if (it == g_apps->apps.end()) return false;
        app = it->second;
        g_apps->apps.erase(it);
        if (app->window) g_apps->windows.erase(app->window);
    }
    HANDLE event = 0;
    {
        std::lock_guard lock(app->mutex);
        app->closed = true;
        app->queue.clear();
        event = app->event;
        app->event = 0;
    }
    app->arrived.notify_all();
    // The event is TAPI's: it goes with the application.
    if (event) CloseHandle(event);
    if (app->window) DestroyWindow(app->window);
    return true;
}

LONG get_message(DWORD handle, bool phone, LINEMESSAGE* message, DWORD timeout_ms) {
    const LONG bad = phone ? PHONEERR_INVALAPPHANDLE : LINEERR_INVALAPPHANDLE;
    if (!message) return phone ? PHONEERR_INVALPOINTER : LINEERR_INVALPOINTER;
    AppPtr app = find(handle, phone);
    // An application with a window is refused: its messages go to the callback.
    if (!app || !app->event) return bad;
    std::unique_lock lock(app->mutex);
    // Closing counts as ready, so remove_app() ends even an INFINITE wait. A time-out of 0 only
    // polls.
    auto ready = [&] { return app->closed || !app->queue.empty(); };
    if (timeout_ms == INFINITE)
        app->arrived.wait(lock, ready);
    else
        app->arrived.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
    if (app->closed) return bad;
    if (app->queue.empty()) return phone ? PHONEERR_OPERATIONFAILED : LINEERR_OPERATIONFAILED;
    *message = app->queue.front();
    app->queue.pop_front();
    // With two messages waiting, the first call leaves the event set and the second resets it.
    if (app->queue.empty() && app->event) ResetEvent(app->event);
    return 0;
}

void expect_reply(DWORD request, std::function<void(LONG, std::string_view)> put) {
    std::lock_guard lock(g_apps->mutex);
    // Filing the same id again replaces the earlier closure.
    g_apps->replies[request] = std::move(put);
}

void expect_digits(DWORD end_to_end, LPSTR buffer, DWORD count) {
    std::lock_guard lock(g_apps->mutex);
    g_apps->digits[end_to_end] = {buffer, count};
}

void deliver_message(const wire::Message& m) {
    const DWORD id = m.message.dwMessageID;
    std::string_view payload = m.payload;
    if (id == LINE_REPLY || id == PHONE_REPLY) {
        std::function<void(LONG, std::string_view)> put;
        {
            std::lock_guard lock(g_apps->mutex);
            auto it = g_apps->replies.find(static_cast<DWORD>(m.message.dwParam1));
            if (it != g_apps->replies.end()) {
                // Moved out and erased under the lock but run after it, so the closure may itself
                // use this table.
                put = std::move(it->second);
                g_apps->replies.erase(it);
            }
        }
        if (put) put(static_cast<LONG>(m.message.dwParam2), payload);
    } else if (id == LINE_GATHERDIGITS && payload.size() >= sizeof(DWORD)) {
        // The payload starts with the number given to expect_digits(); the digits follow. With 10
        // digits and a count of 6, 6 are copied, and no terminator is added.
        DWORD end_to_end = 0;
        std::memcpy(&end_to_end, payload.data(), sizeof end_to_end);
        payload.remove_prefix(sizeof end_to_end);
        Digits d{};
        {
            std::lock_guard lock(g_apps->mutex);
            auto it = g_apps->digits.find(end_to_end);
            if (it != g_apps->digits.end()) {
                d = it->second;
                g_apps->digits.erase(it);
            }
        }
        if (d.buffer)
            std::memcpy(d.buffer, payload.data(), std::min<std::size_t>(d.count, payload.size()));
    }
    // An unknown application's message is dropped here, though its results were stored above.
    if (AppPtr app = find(m.app, m.phone != 0)) queue(app, m.message);
}

void service_lost(std::uint64_t generation) {
    std::vector<AppPtr> apps;
    {
        std::lock_guard lock(g_apps->mutex);
        // Applications of a newer connection are passed over: when connection 1 ends after 2 was
        // made, only those of 1 are told to reinitialise.
        for (auto& [key, app] : g_apps->apps)
            if (app->generation == generation) apps.push_back(app);
    }
    for (const AppPtr& app : apps) {
        LINEMESSAGE m{};
        m.dwMessageID = app->phone ? PHONE_STATE : LINE_LINEDEVSTATE;
        m.dwParam1 = app->phone ? PHONESTATE_REINIT : LINEDEVSTATE_REINIT;
        queue(app, m);
    }
}

void remove_all_apps() {
    std::vector<std::pair<DWORD, bool>> keys;
    {
        std::lock_guard lock(g_apps->mutex);
        // The keys are copied because remove_app() takes this same lock and erases from the map.
        for (auto& [key, app] : g_apps->apps) keys.push_back(key);
    }
    for (const auto& [handle, phone] : keys) remove_app(handle, phone);
    // Comes after the windows are destroyed, since a class with open windows cannot be
    // unregistered.
    UnregisterClass(kWindowClass, 0);
    // The reader thread uses this table up to its last step, service_lost(), so close_link() must
    // have joined it before this point.
    delete g_apps;
    g_apps = nullptr;
}

void reset_apps_after_fork() {
    for (Apps*& kept : g_parents_apps)
        if (!kept) {
            kept = g_apps;
            break;
        }
    // The child starts with no applications and no awaited replies or digits.
    g_apps = new Apps;
}

}  // namespace mv::tapi::app
