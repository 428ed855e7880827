// Classes, windows and their attributes.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/core/apc_queue.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/window/window.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_state.h"
#include "platform/window/window_table.h"

using namespace mv::platform;
using namespace mv::platform::win;

namespace {

// Implements the Win32 calls that register classes and create, destroy, search and change windows.
// A window of this process is a Window record in ProcessState, found with own_window, and it also
// has an entry in the session table (wintable), through which other processes see it. Queries try
// the own record first and fall back on the table entry through foreign(). Changes to a record are
// made under its mutex, then copied to the table, and messages go out after the locks are
// released, because window procedures call back into these functions. Creation enters a window in
// both places before its first message, and destroy_tree takes it out of both after its last one.
constexpr DWORD kErrorTopLevelWithChildStyle = 1406;  // ERROR_TLW_WITH_WSCHILD
constexpr DWORD kErrorClassHasWindows = 1412;         // ERROR_CLASS_HAS_WINDOWS
constexpr DWORD kErrorNoSystemResources = 1450;       // ERROR_NO_SYSTEM_RESOURCES

// For calls that work only on windows of this process: a window of another process fails here just
// like a handle that never existed.
std::shared_ptr<Window> window_or_fail(HWND hwnd) {
    auto w = own_window(hwnd);
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// The record of a window of another process, or false.
bool foreign(HWND hwnd, wintable::WindowInfo* info) {
    // The record is filled in even when the answer is then false because the pid is this
    // process's, so callers use it only after true.
    if (!wintable::get(hwnd, info)) return false;
    // A record of this process that is not in its state is of a state left
    // behind (a fork, an old session root): it is gone.
    return info->pid != static_cast<DWORD>(getpid());
}

// Null counts as an empty text. The record and the session table are updated one after the other,
// with the window's mutex already released when the table is written.
void set_text(const std::shared_ptr<Window>& w, const char* text) {
    {
        std::lock_guard lock(w->mutex);
        w->title = text ? text : "";
    }
    wintable::set_title(w->hwnd, text ? text : "");
}

// Copies both style words to the session table, where IsWindowVisible, IsWindowEnabled and other
// processes read them. Call it after every change to style or ex_style, and without holding
// w->mutex, which it takes itself.
void publish_style(const std::shared_ptr<Window>& w) {
    DWORD style, ex;
    {
        std::lock_guard lock(w->mutex);
        style = w->style;
        ex = w->ex_style;
    }
    wintable::set_style(w->hwnd, style, ex);
}

// Destroys a window and everything it parents or owns, without the owner
// check (children of other threads of the process go with their parent).
void destroy_tree(const std::shared_ptr<Window>& w) {
    {
        // Testing and setting the flag under one lock lets a single caller do the work. A
        // WM_DESTROY handler that calls DestroyWindow on its own window comes back here and
        // returns at once, and a loop of parents cannot recurse for ever.
        std::lock_guard lock(w->mutex);
        if (w->destroying) return;
        w->destroying = true;
    }
    // The window is still in both tables during WM_DESTROY and WM_NCDESTROY, so its procedure can
    // go on using the handle. Children go between the two messages: a dialog with one button gets
    // WM_DESTROY, then the button gets both of its messages, then the dialog gets WM_NCDESTROY.
    call_window(w, WM_DESTROY, 0, 0);
    // Each handle is looked up again, since the handlers run for an earlier child may already have
    // destroyed a later one.
    for (HWND child : child_windows(w->hwnd))
        if (auto c = own_window(child)) destroy_tree(c);
    call_window(w, WM_NCDESTROY, 0, 0);
    // Timers go only after the last message, so that one set by a handler during the destruction
    // is removed as well.
    if (w->queue) {
        w->queue->kill_window_timers(w->hwnd);
        HWND expected = w->hwnd;
        if (w->queue->focus == expected) w->queue->focus = 0;
    }
    ProcessState& s = state();
    {
        // From here own_window no longer finds the handle; the caller's shared_ptr keeps the
        // record itself alive until this function is done.
        std::lock_guard lock(s.mutex);
        s.windows.erase(w->hwnd);
    }
    // compare_exchange_strong writes the current value into its first argument when the comparison
    // fails, so it gets a copy and not w->hwnd. The foreground is cleared only if it is still this
    // window.
    HWND fg = w->hwnd;
    s.foreground.compare_exchange_strong(fg, 0);
    // The table entry goes after the process's record. In between, the entry carries this
    // process's pid without a record, which foreign() reports as gone, so IsWindow already answers
    // FALSE.
    wintable::remove(w->hwnd);
    // Told last, when the handle no longer leads to a window: the handler can use it as a key but
    // cannot query the window through it.
    if (WindowGoneHandler gone = window_gone_handler()) gone(w->hwnd);
}

// Used for class names and for titles, so FindWindow ignores case in both. A null `want` matches
// everything.
bool names_match(const std::string& have, LPCSTR want) {
    if (!want) return true;
    return lower(have.c_str()) == lower(want);
}

// The name a class argument stands for (an atom of this process's classes
// is turned into its name).
bool class_name_of(LPCSTR class_name, std::string* out) {
    // Null fails here, so a caller for whom null means "any class", such as FindWindowEx, has to
    // test for it first.
    if (!class_name) return false;
    if (IS_INTRESOURCE(class_name)) {
        auto c = find_class(class_name);
        if (!c) return false;
        *out = c->name;
        return true;
    }
    *out = class_name;
    return true;
}

// Owned popups count as top-level, since only WS_CHILD decides and not whether there is a parent.
bool is_top_level(const wintable::WindowInfo& w) {
    return !(w.style & WS_CHILD) && !(w.flags & wintable::kMessageOnly);
}

}  // namespace

// Keeps its own copy of the class under its lower-case name, so the caller's structure and strings
// need not outlive the call. The name has to be a real string: a number made with MAKEINTATOM is
// refused, because atoms are given out here.
ATOM RegisterClass(const WNDCLASS* wc) {
    if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !wc->lpfnWndProc ||
        wc->cbWndExtra < 0 || wc->cbClsExtra < 0 || !*wc->lpszClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ProcessState& s = state();
    std::string key = lower(wc->lpszClassName);
    // Held from the lookup to the insertion, so of two threads that register the same name one
    // gets the atom and the other ERROR_CLASS_ALREADY_EXISTS.
    std::lock_guard lock(s.mutex);
    if (s.classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_shared<WindowClass>();
    // The name keeps the case it was registered with, and GetClassName returns it so; only the map
    // key is in lower case.
    c->name = wc->lpszClassName;
    c->atom = s.next_atom++;
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    c->cls_extra = wc->cbClsExtra;
    c->wnd_extra = wc->cbWndExtra;
    c->instance = wc->hInstance;
    c->icon = wc->hIcon;
    c->cursor = wc->hCursor;
    c->background = wc->hbrBackground;
    // A menu name below 0x10000 is a resource number and not a pointer, so it must not be copied
    // as a string; menu_name then stays as it was constructed.
    if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) c->menu_name = wc->lpszMenuName;
    s.classes[key] = c;
    return c->atom;
}

// Accepts a name or an atom, but removes only classes found in s.classes. The instance is ignored.
BOOL UnregisterClass(LPCSTR class_name, HINSTANCE) {
    ProcessState& s = state();
    std::string name;
    if (!class_name_of(class_name, &name)) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    std::lock_guard lock(s.mutex);
    auto it = s.classes.find(lower(name.c_str()));
    if (it == s.classes.end()) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // Compares the class objects and not their names, under the lock that CreateWindowEx takes to
    // add a window. One window of the class, on whichever thread, is enough to refuse.
    for (auto& [h, w] : s.windows) {
        if (w->cls == it->second) {
            SetLastError(kErrorClassHasWindows);
            return FALSE;
        }
    }
    s.classes.erase(it);
    return TRUE;
}

// lpszClassName in the result is the caller's own argument, so it lives as long as that does and
// is a number if an atom was passed. The menu name is always returned as null.
BOOL GetClassInfo(HINSTANCE, LPCSTR class_name, WNDCLASS* wc) {
    auto c = find_class(class_name);
    if (!c || !wc) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *wc = WNDCLASS{c->style, c->proc,   c->cls_extra,  c->wnd_extra, c->instance,
                   c->icon,  c->cursor, c->background, nullptr,      class_name};
    return TRUE;
}

int GetClassName(HWND hwnd, LPSTR name, int max_chars) {
    std::string cls;
    if (auto w = own_window(hwnd)) {
        cls = w->cls->name;
    } else {
        wintable::WindowInfo info;
        if (!foreign(hwnd, &info)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        cls = info.cls;
    }
    if (!name || max_chars <= 0) return 0;
    // One place is kept for the terminator: for the class "Button" and max_chars 4, n is 3, the
    // buffer gets "But" and the answer is 3. With max_chars 1 only the terminator is written.
    std::size_t n = std::min(cls.size(), static_cast<std::size_t>(max_chars - 1));
    std::memcpy(name, cls.data(), n);
    name[n] = '\0';
    return static_cast<int>(n);
}

// Checks the arguments, fills the record and its session entry, makes both visible together, then
// lets the window procedure accept or refuse the window. Every refusal before the insertion leaves
// nothing to undo.
HWND CreateWindowEx(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                    LPVOID param) {
    auto cls = find_class(class_name);
    if (!cls) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return 0;
    }
    // HWND_MESSAGE is a marker and not a window, so it becomes a flag before the parent is looked
    // up; own_window could not find it.
    bool message_only = parent == HWND_MESSAGE;
    if (message_only) parent = 0;
    // The parent must belong to this process, though it may be a window of another of its threads.
    if (parent && !own_window(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if ((style & WS_CHILD) && !parent && !message_only) {
        SetLastError(kErrorTopLevelWithChildStyle);
        return 0;
    }
    // The calling thread becomes the owner: its queue receives the window's messages, and only
    // this thread may pass the window to DestroyWindow.
    auto queue = current_queue();
    auto w = std::make_shared<Window>();
    w->tid = queue->tid();
    w->queue = queue;
    w->cls = cls;
    w->message_only = message_only;
    w->proc = cls->proc;
    w->style = style;
    w->ex_style = ex_style;
    w->parent = parent;
    // The one `menu` argument has two meanings: a control id for a WS_CHILD window, a menu handle
    // for others. The unused one is set to 0.
    w->id = (style & WS_CHILD) ? menu : 0;
    w->menu = (style & WS_CHILD) ? 0 : menu;
    w->instance = instance;
    w->title = title ? title : "";
    w->extra.assign(static_cast<std::size_t>(cls->wnd_extra), 0);
    // Negative sizes count as 0, so right is never left of left: x 10 with width -5 gives left 10
    // and right 10.
    w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};

    wintable::WindowInfo info;
    info.pid = static_cast<DWORD>(getpid());
    info.tid = w->tid;
    info.parent = parent;
    info.id = w->id;
    info.style = style;
    info.ex_style = ex_style;
    info.flags = message_only ? wintable::kMessageOnly : 0;
    info.cls = cls->name;
    info.title = w->title;
    // The window joins the session table and the process together: whoever
    // finds it in the table finds it in its process too (own_window takes
    // the same lock).
    ProcessState& s = state();
    HWND hwnd;
    {
        std::lock_guard lock(s.mutex);
        DWORD error = kErrorNoSystemResources;
        hwnd = wintable::add(info, &error);
        if (!hwnd) {
            SetLastError(error);
            return 0;
        }
        // The handle is known only once the session table has given it out, and it is stored
        // before the record enters the map, so no other thread finds a window without its handle.
        w->hwnd = hwnd;
        w->seq = s.next_seq++;
        s.windows[hwnd] = w;
    }

    // Lives on this stack frame and holds the caller's pointers, so a procedure that needs the
    // title or the parameter after WM_CREATE must copy it.
    CREATESTRUCT cs{
        param, instance,   menu,    parent, height, width, y, x, static_cast<LONG>(style),
        title, class_name, ex_style};
    // Sent with s.mutex released, because own_window takes that lock and a procedure reaches it
    // through most calls about its window. A window refused at this stage is just taken out of
    // both tables; it gets no WM_DESTROY or WM_NCDESTROY.
    if (!call_window(w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        {
            std::lock_guard lock(s.mutex);
            s.windows.erase(hwnd);
        }
        wintable::remove(hwnd);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A window that got past WM_NCCREATE may already have children and timers, so a refusal here
    // goes through the whole of destroy_tree, with both destroy messages.
    if (call_window(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        destroy_tree(w);
        // Set after destroy_tree, since the handlers it runs may change the last error.
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
    auto w = own_window(hwnd);
    if (!w) {
        wintable::WindowInfo info;
        // Tells a live window of another process, which may not be destroyed from here, from a
        // handle that leads nowhere.
        SetLastError(foreign(hwnd, &info) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Windows of other threads of this process are refused too; they can go only as part of a tree
    // whose root belongs to the caller.
    if (w->tid != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    destroy_tree(w);
    return TRUE;
}

// What a window procedure calls for messages it does not handle itself. It uses only the handle,
// so a window procedure can call it at any time; a window that is gone gives 0 for the text
// messages.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        case WM_NCCREATE:
            return TRUE;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SETTEXT: {
            auto w = own_window(hwnd);
            if (!w) return FALSE;
            set_text(w, reinterpret_cast<const char*>(lparam));
            return TRUE;
        }
        case WM_GETTEXT: {
            auto w = own_window(hwnd);
            char* buf = reinterpret_cast<char*>(lparam);
            // A size of 0 has to be caught here, because wparam - 1 would wrap round to a huge
            // length.
            if (!w || !buf || wparam == 0) return 0;
            std::lock_guard lock(w->mutex);
            // wparam is the buffer size with the terminator: for the title "Hello" and wparam 4, n
            // is 3, "Hel" is stored and 3 is returned.
            std::size_t n = std::min(w->title.size(), static_cast<std::size_t>(wparam - 1));
            std::memcpy(buf, w->title.data(), n);
            buf[n] = '\0';
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH: {
            auto w = own_window(hwnd);
            if (!w) return 0;
            std::lock_guard lock(w->mutex);
            return static_cast<LRESULT>(w->title.size());
        }
        case WM_QUERYENDSESSION:
        case WM_POWERBROADCAST:
            return TRUE;
        default:
            return 0;
    }
}

// Runs `proc` directly on the calling thread, whoever owns the window. It is meant for the
// previous procedure that SetWindowLongPtr returned for GWLP_WNDPROC, so that a replacement can
// pass messages on.
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (!proc) return 0;
    return proc(hwnd, msg, wparam, lparam);
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
    auto w = own_window(hwnd);
    if (!w) {
        wintable::WindowInfo info;
        if (!foreign(hwnd, &info)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // The session table holds just these four values for a window of another process; its
        // procedure, user data and extra bytes exist only over there.
        switch (index) {
            case GWL_STYLE:
                return static_cast<LONG_PTR>(static_cast<LONG>(info.style));
            case GWL_EXSTYLE:
                return static_cast<LONG_PTR>(static_cast<LONG>(info.ex_style));
            case GWLP_ID:
                return info.id;
            case GWLP_HWNDPARENT:
                return info.parent;
            default:
                SetLastError(ERROR_ACCESS_DENIED);
                return 0;
        }
    }
    std::lock_guard lock(w->mutex);
    switch (index) {
        case GWLP_WNDPROC:
            return reinterpret_cast<LONG_PTR>(w->proc);
        case GWLP_USERDATA:
            return w->user_data;
        case GWL_STYLE:
            // Converted through LONG first, so the value is sign-extended: a style with WS_POPUP
            // (0x80000000) comes back negative, as it does from GetWindowLong.
            return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
        case GWL_EXSTYLE:
            return static_cast<LONG_PTR>(static_cast<LONG>(w->ex_style));
        case GWLP_ID:
            return w->id;
        case GWLP_HWNDPARENT:
            return w->parent;
        case GWLP_HINSTANCE:
            return w->instance;
        default:
            break;
    }
    // A negative index that is none of the known ones is caught before the cast could turn it into
    // a huge offset. The whole value has to fit: with 12 extra bytes and an 8-byte LONG_PTR, index
    // 4 is the last that works (4 + 8 = 12).
    if (index < 0 || static_cast<std::size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    LONG_PTR v;
    // memcpy, because an index is any byte offset and need not be aligned for a LONG_PTR.
    std::memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
}

// Works on windows of this process from any of its threads, and returns the previous value. No
// message is sent about the change.
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
    auto w = own_window(hwnd);
    if (!w) {
        wintable::WindowInfo info;
        SetLastError(foreign(hwnd, &info) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR old = 0;
    // The flags carry the news out of the locked block: publish_style takes w->mutex again, so the
    // session table is updated only after the lock is released.
    bool style_changed = false;
    HWND new_parent = 0;
    bool parent_changed = false;
    {
        std::lock_guard lock(w->mutex);
        switch (index) {
            case GWLP_WNDPROC:
                old = reinterpret_cast<LONG_PTR>(w->proc);
                // Takes effect for messages that look the procedure up after this; the old one is
                // returned for use with CallWindowProc.
                w->proc = reinterpret_cast<WNDPROC>(value);
                break;
            case GWLP_USERDATA:
                old = w->user_data;
                w->user_data = value;
                break;
            case GWL_STYLE:
                old = static_cast<LONG>(w->style);
                w->style = static_cast<DWORD>(value);
                style_changed = true;
                break;
            case GWL_EXSTYLE:
                old = static_cast<LONG>(w->ex_style);
                w->ex_style = static_cast<DWORD>(value);
                style_changed = true;
                break;
            case GWLP_ID:
                old = w->id;
                w->id = static_cast<UINT>(value);
                break;
            case GWLP_HWNDPARENT:
                old = w->parent;
                w->parent = static_cast<HWND>(value);
                new_parent = w->parent;
                parent_changed = true;
                break;
            case GWLP_HINSTANCE:
                old = w->instance;
                w->instance = static_cast<HINSTANCE>(value);
                break;
            default:
                if (index < 0 ||
                    static_cast<std::size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
                    SetLastError(ERROR_INVALID_INDEX);
                    return 0;
                }
                std::memcpy(&old, w->extra.data() + index, sizeof old);
                std::memcpy(w->extra.data() + index, &value, sizeof value);
        }
    }
    if (style_changed) publish_style(w);
    if (parent_changed) wintable::set_parent(hwnd, new_parent);
    // The previous value may well be 0, so a caller tells success from failure by the last error,
    // which is therefore cleared. Done at the end, after the table calls.
    SetLastError(0);
    return old;
}

LONG GetWindowLong(HWND hwnd, int index) {
    // Extra bytes are read here and not through GetWindowLongPtr, because only four bytes have to
    // fit: a class with 4 extra bytes has a valid LONG at index 0, where an 8-byte value would be
    // refused.
    if (index >= 0) {
        auto w = own_window(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        std::lock_guard lock(w->mutex);
        if (static_cast<std::size_t>(index) + sizeof(LONG) > w->extra.size()) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        LONG v;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
    }
    // The named attributes share the wider call, and the result is cut to a LONG.
    return static_cast<LONG>(GetWindowLongPtr(hwnd, index));
}

LONG SetWindowLong(HWND hwnd, int index, LONG value) {
    if (index >= 0) {
        auto w = own_window(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // Reading the old value and writing the new one under one lock means that two threads
        // changing the same bytes each get the value they really replaced.
        std::lock_guard lock(w->mutex);
        if (static_cast<std::size_t>(index) + sizeof(LONG) > w->extra.size()) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        LONG old;
        std::memcpy(&old, w->extra.data() + index, sizeof old);
        std::memcpy(w->extra.data() + index, &value, sizeof value);
        return old;
    }
    // A procedure address does not fit in a LONG on a 64-bit system, so a procedure can be
    // replaced only through SetWindowLongPtr.
    if (index == GWLP_WNDPROC) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return static_cast<LONG>(SetWindowLongPtr(hwnd, index, value));
}

BOOL IsWindow(HWND hwnd) {
    if (own_window(hwnd)) return TRUE;
    wintable::WindowInfo info;
    return foreign(hwnd, &info) ? TRUE : FALSE;
}

// Returns the thread id, or 0 for a window that is gone, in which case *process_id is left
// untouched.
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD process_id) {
    if (auto w = own_window(hwnd)) {
        if (process_id) *process_id = static_cast<DWORD>(getpid());
        return w->tid;
    }
    wintable::WindowInfo info;
    if (!foreign(hwnd, &info)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (process_id) *process_id = info.pid;
    return info.tid;
}

// Walks a snapshot of the session table, so windows of all its processes are candidates, and a
// window found may be gone by the time the caller uses it.
HWND FindWindowEx(HWND parent, HWND child_after, LPCSTR class_name, LPCSTR title) {
    std::string cls;
    bool by_class = class_name != nullptr;
    if (by_class && !class_name_of(class_name, &cls)) return 0;
    std::vector<wintable::WindowInfo> all = wintable::list();
    // Top-level windows newest first (the last made is on top); children in
    // the order they were made.
    if (parent == 0) std::reverse(all.begin(), all.end());
    // Everything up to and including `child_after` is skipped, in the order of this search. With
    // top-level windows made in the order A, B, C the walk is C, B, A, so a search after C starts
    // at B. If `child_after` is not in the list, nothing is found.
    bool started = child_after == 0;
    for (const auto& w : all) {
        if (!started) {
            if (w.hwnd == child_after) started = true;
            continue;
        }
        if (parent == 0) {
            if (!is_top_level(w)) continue;
        } else if (parent == HWND_MESSAGE) {
            if (!(w.flags & wintable::kMessageOnly)) continue;
        } else if (w.parent != parent || !(w.style & WS_CHILD)) {
            // An owned popup also has its owner as parent, so WS_CHILD is asked for as well to
            // leave it out.
            continue;
        }
        if (by_class && !names_match(w.cls, cls.c_str())) continue;
        if (!names_match(w.title, title)) continue;
        return w.hwnd;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
}

HWND FindWindow(LPCSTR class_name, LPCSTR title) {
    return FindWindowEx(0, 0, class_name, title);
}

BOOL SetWindowText(HWND hwnd, LPCSTR text) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Goes through the window procedure, so a control can react to its new text; the result is
    // whatever the procedure answers, as TRUE or FALSE. Null is sent as an empty text.
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE
                                                                                        : FALSE;
}

int GetWindowText(HWND hwnd, LPSTR text, int max_chars) {
    if (!text || max_chars <= 0) return 0;
    // Leaves a valid empty string in the buffer if the window is gone or the message is not
    // answered.
    text[0] = '\0';
    // For a window of another thread of this process this waits until that thread serves the
    // message. A window of another process is read from the table instead, so a process that hangs
    // cannot hold up the caller.
    if (own_window(hwnd))
        return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(max_chars),
                                            reinterpret_cast<LPARAM>(text)));
    wintable::WindowInfo info;
    if (!foreign(hwnd, &info)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::size_t n = std::min(info.title.size(), static_cast<std::size_t>(max_chars - 1));
    std::memcpy(text, info.title.data(), n);
    text[n] = '\0';
    return static_cast<int>(n);
}

int GetWindowTextLength(HWND hwnd) {
    if (own_window(hwnd)) return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
    wintable::WindowInfo info;
    if (!foreign(hwnd, &info)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The length of the table's copy, which matches what GetWindowText can return for such a
    // window.
    return static_cast<int>(info.title.size());
}

// For a window without WS_CHILD this is its owner, since both are kept in the same field.
HWND GetParent(HWND hwnd) {
    if (auto w = own_window(hwnd)) {
        std::lock_guard lock(w->mutex);
        return w->parent;
    }
    wintable::WindowInfo info;
    if (!foreign(hwnd, &info)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return info.parent;
}

BOOL IsChild(HWND parent, HWND hwnd) {
    // SetWindowLongPtr accepts any parent, so the chain could form a loop; the walk gives up after
    // 64 steps. It starts from the parent of `hwnd` and ends at the first window without WS_CHILD,
    // so an owner does not count as a parent.
    for (int depth = 0; depth < 64 && hwnd; ++depth) {
        wintable::WindowInfo info;
        if (!wintable::get(hwnd, &info) || !(info.style & WS_CHILD)) return FALSE;
        if (info.parent == parent) return TRUE;
        hwnd = info.parent;
    }
    return FALSE;
}

int GetDlgCtrlID(HWND hwnd) {
    return static_cast<int>(GetWindowLongPtr(hwnd, GWLP_ID));
}

BOOL ShowWindow(HWND hwnd, int cmd) {
    auto w = window_or_fail(hwnd);
    if (!w) return FALSE;
    // Only the visible bit is kept, so every command except SW_HIDE, the minimizing ones included,
    // just shows the window.
    bool show = cmd != SW_HIDE;
    bool was;
    {
        std::lock_guard lock(w->mutex);
        was = (w->style & WS_VISIBLE) != 0;
        if (show)
            w->style |= WS_VISIBLE;
        else
            w->style &= ~WS_VISIBLE;
    }
    // Published before the message, so a WM_SHOWWINDOW handler that asks IsWindowVisible gets the
    // new state. When nothing changes, no message is sent.
    if (was != show) {
        publish_style(w);
        SendMessage(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    }
    return was ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    // A child is visible only if each window above it is: a visible button in a hidden dialog
    // answers FALSE. The walk ends at the first window that is not a child, so a hidden owner does
    // not hide its popup. The limit of 64 stops a loop of parents.
    for (int depth = 0; depth < 64; ++depth) {
        wintable::WindowInfo info;
        if (!wintable::get(hwnd, &info) || !(info.style & WS_VISIBLE)) return FALSE;
        if (!(info.style & WS_CHILD) || info.parent == 0) return TRUE;
        hwnd = info.parent;
    }
    return FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    auto w = window_or_fail(hwnd);
    if (!w) return FALSE;
    bool was_disabled;
    {
        std::lock_guard lock(w->mutex);
        was_disabled = (w->style & WS_DISABLED) != 0;
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
    }
    // Already in the wanted state: nothing is published or sent. For a disabled window and enable
    // FALSE both sides are 1, so the call returns TRUE at once.
    if (was_disabled == !enable) return was_disabled ? TRUE : FALSE;
    publish_style(w);
    SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return was_disabled ? TRUE : FALSE;
}

// Looks at the window's own bit only; a disabled parent does not make its children count as
// disabled.
BOOL IsWindowEnabled(HWND hwnd) {
    wintable::WindowInfo info;
    if (!wintable::get(hwnd, &info)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return (info.style & WS_DISABLED) ? FALSE : TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
    auto w = window_or_fail(hwnd);
    if (!w) return FALSE;
    {
        std::lock_guard lock(w->mutex);
        RECT& r = w->rect;
        // Moving keeps the size and resizing then keeps the new corner, so the move has to come
        // first. From {10, 20, 110, 70}, a move to 0, 0 with size 30 by 40 gives {0, 0, 100, 50}
        // and then {0, 0, 30, 40}.
        if (!(flags & SWP_NOMOVE)) {
            LONG width = r.right - r.left, height = r.bottom - r.top;
            r = RECT{x, y, x + width, y + height};
        }
        if (!(flags & SWP_NOSIZE)) {
            r.right = r.left + std::max(cx, 0);
            r.bottom = r.top + std::max(cy, 0);
        }
        // No stacking order is kept; only the topmost bit of the extended style changes, and other
        // values of insert_after have no effect.
        if (!(flags & SWP_NOZORDER)) {
            if (insert_after == HWND_TOPMOST) w->ex_style |= WS_EX_TOPMOST;
            if (insert_after == HWND_NOTOPMOST) w->ex_style &= ~WS_EX_TOPMOST;
        }
    }
    publish_style(w);
    // Called with the lock released, since ShowWindow takes it and sends a message. If both flags
    // are given, hiding comes last and wins.
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
    return SetWindowPos(hwnd, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    auto w = window_or_fail(hwnd);
    if (!w || !rect) return FALSE;
    std::lock_guard lock(w->mutex);
    *rect = w->rect;
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    auto w = window_or_fail(hwnd);
    if (!w || !rect) return FALSE;
    std::lock_guard lock(w->mutex);
    *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return TRUE;
}

HWND SetFocus(HWND hwnd) {
    auto q = current_queue();
    HWND old = q->focus;
    // Checked before anything changes, so a bad handle leaves the focus where it was. A handle of
    // 0 is allowed and takes the focus away from all windows of the thread.
    if (hwnd && !own_window(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    q->focus = hwnd;
    // The window that lost the focus hears of it first, then the one that
    // has it; by then GetFocus already answers the new one.
    // Only windows of this thread hear of it: the focus is the thread's.
    if (old != hwnd) {
        const DWORD thread = GetCurrentThreadId();
        // The old window may have gone since it got the focus, and is then skipped. Each message
        // names the other window in wparam.
        if (old && own_window(old) && GetWindowThreadProcessId(old, nullptr) == thread)
            SendMessage(old, WM_KILLFOCUS, hwnd, 0);
        if (hwnd && GetWindowThreadProcessId(hwnd, nullptr) == thread)
            SendMessage(hwnd, WM_SETFOCUS, old, 0);
    }
    return old;
}

HWND GetFocus() {
    auto q = current_queue();
    // Forgets a window that is gone, so that its handle is not returned as the focus.
    if (q->focus && !own_window(q->focus)) q->focus = 0;
    return q->focus;
}

// Accepts windows of other processes too, but the choice is stored in this process's state only,
// and no message is sent.
BOOL SetForegroundWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    state().foreground = hwnd;
    return TRUE;
}

HWND GetForegroundWindow() {
    // Read once, so that the handle tested is the handle returned even if another thread changes
    // it meanwhile. The test matters for a window of another process, whose end does not clear
    // this value.
    HWND h = state().foreground;
    return IsWindow(h) ? h : 0;
}
