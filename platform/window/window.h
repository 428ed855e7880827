// Windows and messages: window classes, windows whose 32-bit handles are unique
// in the session, per-thread message queues, sent and posted messages within a
// thread, across threads and across processes, and timers.
//
// A window belongs to the thread that created it. SendMessage to a window of
// the calling thread calls its procedure directly; to another thread or
// process it queues the message there and waits, and while it waits the
// caller still serves the messages sent to its own windows, so two threads
// (or processes) that send to each other do not deadlock. The owning thread
// serves sent messages whenever it waits: in GetMessage, PeekMessage,
// SendMessage, MsgWaitForMultipleObjects' callers' PeekMessage, and the modal
// loops of dialogs, menus and message boxes. A send to a window that has gone
// (or whose process has died) returns 0 at once with
// ERROR_INVALID_WINDOW_HANDLE.
//
// Two extensions: PeekMessage with a window filter naming a window of another
// thread of the same process takes that window's posted messages out of its
// thread's queue, and DispatchMessage then calls the window procedure on the
// calling thread (the hidden application's service thread works this way);
// and mv::platform::win::send_without_waiting (at the end) hands a message,
// its data copied, to a window of another thread of the process without
// waiting for its answer (the debug log hands its lines over so).
#pragma once

#include <functional>

#include "platform/core/win_types.h"
#include "platform/window/list_messages.h"

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUERYENDSESSION = 0x0011;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ENDSESSION = 0x0016;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_COPYDATA = 0x004A;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_CONTEXTMENU = 0x007B;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_INITMENUPOPUP = 0x0117;
inline constexpr UINT WM_CTLCOLOREDIT = 0x0133;
inline constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
inline constexpr UINT WM_CTLCOLORBTN = 0x0135;
inline constexpr UINT WM_CTLCOLORDLG = 0x0136;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_POWERBROADCAST = 0x0218;
inline constexpr UINT WM_DEVICECHANGE = 0x0219;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
using ATOM = WORD;

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HANDLE hCursor;
    HANDLE hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

struct CREATESTRUCT {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

struct POINT {
    LONG x;
    LONG y;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// WM_COPYDATA: lParam points at this; the bytes are valid during the call.
struct COPYDATASTRUCT {
    ULONG_PTR dwData;
    DWORD cbData;
    LPVOID lpData;
};

// Window styles.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000u;
inline constexpr DWORD WS_POPUP = 0x80000000u;
inline constexpr DWORD WS_CHILD = 0x40000000u;
inline constexpr DWORD WS_MINIMIZE = 0x20000000u;
inline constexpr DWORD WS_VISIBLE = 0x10000000u;
inline constexpr DWORD WS_DISABLED = 0x08000000u;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000u;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000u;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000u;
inline constexpr DWORD WS_CAPTION = 0x00C00000u;
inline constexpr DWORD WS_BORDER = 0x00800000u;
inline constexpr DWORD WS_DLGFRAME = 0x00400000u;
inline constexpr DWORD WS_VSCROLL = 0x00200000u;
inline constexpr DWORD WS_HSCROLL = 0x00100000u;
inline constexpr DWORD WS_SYSMENU = 0x00080000u;
inline constexpr DWORD WS_THICKFRAME = 0x00040000u;
inline constexpr DWORD WS_GROUP = 0x00020000u;
inline constexpr DWORD WS_TABSTOP = 0x00010000u;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000u;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000u;
inline constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000u;
inline constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001u;
inline constexpr DWORD WS_EX_NOPARENTNOTIFY = 0x00000004u;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008u;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080u;
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200u;
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000u;
inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr UINT CS_DBLCLKS = 0x0008;

inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_HINSTANCE = -6;
inline constexpr int GWLP_HWNDPARENT = -8;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;
inline constexpr int GWL_ID = GWLP_ID;
inline constexpr int GWL_USERDATA = GWLP_USERDATA;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT PM_NOYIELD = 0x0002;
inline constexpr UINT SMTO_NORMAL = 0x0000;
inline constexpr UINT SMTO_BLOCK = 0x0001;
inline constexpr UINT SMTO_ABORTIFHUNG = 0x0002;
inline constexpr HWND HWND_BROADCAST = 0xFFFF;
// Parent of a message-only window: it gets messages but FindWindow does not
// find it.
inline constexpr HWND HWND_MESSAGE = 0xFFFFFFFDu;
inline constexpr HWND HWND_TOP = 0;
inline constexpr HWND HWND_BOTTOM = 1;
inline constexpr HWND HWND_TOPMOST = 0xFFFFFFFFu;
inline constexpr HWND HWND_NOTOPMOST = 0xFFFFFFFEu;

// Queue-status bits of MsgWaitForMultipleObjects.
inline constexpr DWORD QS_KEY = 0x0001;
inline constexpr DWORD QS_MOUSEMOVE = 0x0002;
inline constexpr DWORD QS_MOUSEBUTTON = 0x0004;
inline constexpr DWORD QS_POSTMESSAGE = 0x0008;
inline constexpr DWORD QS_TIMER = 0x0010;
inline constexpr DWORD QS_PAINT = 0x0020;
inline constexpr DWORD QS_SENDMESSAGE = 0x0040;
inline constexpr DWORD QS_HOTKEY = 0x0080;
inline constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100;
inline constexpr DWORD QS_ALLEVENTS = 0x04BF;
inline constexpr DWORD QS_ALLINPUT = 0x04FF;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;
inline constexpr int SW_SHOWDEFAULT = 10;

// SetWindowPos flags.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;

// Errors of the window facility, with their Win32 numbers.
inline constexpr DWORD ERROR_MESSAGE_SYNC_ONLY = 1159;
inline constexpr DWORD ERROR_INVALID_MENU_HANDLE = 1401;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_WINDOW_OF_OTHER_THREAD = 1408;
inline constexpr DWORD ERROR_INVALID_INDEX = 1413;
inline constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
inline constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// Resource and class-atom names given as numbers.
inline LPCSTR MAKEINTRESOURCE(WORD id) {
    return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(id));
}
inline bool IS_INTRESOURCE(LPCSTR name) {
    return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}
inline LPCSTR MAKEINTATOM(ATOM atom) {
    return MAKEINTRESOURCE(atom);
}
inline constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) {
    return MAKELONG(lo, hi);
}
inline constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
    return static_cast<LPARAM>(MAKELONG(lo, hi));
}

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

// Classes. Names compare without case; a class of the process hides a system
// class (the controls of platform/ui) of the same name.
ATOM RegisterClass(const WNDCLASS* wc);
BOOL UnregisterClass(LPCSTR class_name, HINSTANCE instance);
BOOL GetClassInfo(HINSTANCE instance, LPCSTR class_name, WNDCLASS* wc);
int GetClassName(HWND hwnd, LPSTR name, int max_chars);

// WM_NCCREATE and WM_CREATE are delivered inside the call; FALSE from the
// first or -1 from the second fails the creation (the window is destroyed
// and 0 returned). For a child window (WS_CHILD) `menu` is its control id.
HWND CreateWindowEx(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                    LPVOID param);
inline HWND CreateWindow(LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int width,
                         int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    return CreateWindowEx(0, class_name, title, style, x, y, width, height, parent, menu, instance,
                          param);
}
// Only the owning thread destroys a window (ERROR_ACCESS_DENIED otherwise).
// WM_DESTROY goes to the window, then its children and owned windows are
// destroyed, then WM_NCDESTROY; its timers go with it.
BOOL DestroyWindow(HWND hwnd);
// WM_CLOSE destroys the window; WM_SETTEXT/WM_GETTEXT/WM_GETTEXTLENGTH keep
// the window's text; WM_NCCREATE and WM_QUERYENDSESSION answer TRUE.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Indexes are the GWL(P)_ values or byte offsets into the class's window
// extra bytes. Windows of other processes answer GWL_STYLE, GWL_EXSTYLE,
// GWLP_ID and GWLP_HWNDPARENT only.
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG SetWindowLong(HWND hwnd, int index, LONG value);
LONG GetWindowLong(HWND hwnd, int index);
BOOL IsWindow(HWND hwnd);
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD process_id);
// By class, by title, or both (null matches any), across the session; the
// newest match first. Message-only windows and child windows are not found.
HWND FindWindow(LPCSTR class_name, LPCSTR title);
// parent 0: top-level windows; HWND_MESSAGE: message-only windows; else the
// children of `parent`. Searches after `child_after` (0: from the start).
HWND FindWindowEx(HWND parent, HWND child_after, LPCSTR class_name, LPCSTR title);
// Windows of this process get WM_SETTEXT/WM_GETTEXT; windows of other
// processes are set by a sent WM_SETTEXT and read from the session's copy of
// their text (its first 383 characters; WM_GETTEXT gets all of it).
BOOL SetWindowText(HWND hwnd, LPCSTR text);
int GetWindowText(HWND hwnd, LPSTR text, int max_chars);
int GetWindowTextLength(HWND hwnd);
HWND GetParent(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
int GetDlgCtrlID(HWND hwnd);

// Visibility and enabling (no pixels: they are states that automation reads).
// ShowWindow answers whether the window was visible before; EnableWindow
// whether it was disabled before. WM_SHOWWINDOW and WM_ENABLE are sent. They
// change windows of this process; the Is... functions read any window.
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL IsWindowVisible(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);

// Geometry and focus, kept as states of the windows of this process. The
// focus is the thread's; SetFocus sends WM_KILLFOCUS to the window that
// loses it and WM_SETFOCUS to the one that gains it.
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();

// HWND_BROADCAST is not offered (ERROR_INVALID_WINDOW_HANDLE). A message
// whose lParam points at a structure that is not copied (WM_CREATE, WM_NOTIFY,
// the list and tree views' messages ...) is refused from another process
// (ERROR_INVALID_PARAMETER); posted, it is dropped.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// 0 with ERROR_TIMEOUT when the receiver did not answer in time (its later
// answer is dropped), 0 with ERROR_INVALID_WINDOW_HANDLE when the window has
// gone. SMTO_BLOCK: the caller serves no sent messages while it waits.
LRESULT SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT flags,
                           UINT timeout_ms, DWORD_PTR* result);
// Messages that carry data (WM_COPYDATA, WM_SETTEXT, the list-box strings
// ...) cannot be posted: ERROR_MESSAGE_SYNC_ONLY. A queue holds at most
// 10000 posted messages (ERROR_NOT_ENOUGH_QUOTA). Posted messages from one
// thread to one queue keep their order, across processes too.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL PostThreadMessage(DWORD thread_id, UINT msg, WPARAM wparam, LPARAM lparam);
// hwnd 0: every message of the thread; (HWND)-1: thread messages only; else
// that window's messages. Filter 0, 0: every message number. Sent messages
// are served first, then posted messages in order, then WM_QUIT, then due
// timers. GetMessage answers 0 for WM_QUIT and -1 for a bad window filter.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max);
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove);
BOOL WaitMessage();
// WM_TIMER with a timer procedure calls the procedure, but only one that the
// thread registered with SetTimer for that window and id.
LRESULT DispatchMessage(const MSG* msg);
// There is no keyboard: nothing is translated (FALSE).
BOOL TranslateMessage(const MSG* msg);
void PostQuitMessage(int exit_code);
// TRUE while the thread handles a message sent by another thread or process.
BOOL InSendMessage();
// Answers the message sent by another thread or process that the calling
// thread is handling, so that the sender goes on; the handler's own result
// is then dropped. FALSE when the thread is not handling such a message.
BOOL ReplyMessage(LRESULT result);
// Waits for the handles or for input to the thread's queue of the kinds in
// `wake_mask` (WAIT_OBJECT_0 + count), with the rules of
// WaitForMultipleObjects; `count` may be 0. Input is what is waiting, not only
// what came since the last look. Sent messages count as input (QS_SENDMESSAGE);
// they are served by the PeekMessage or GetMessage that follows. With
// `wait_all`, the wait also ends when input comes before all the objects are
// signalled.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout_ms,
                                DWORD wake_mask);

// hwnd 0: a thread timer, whose id is chosen here (an id of an existing
// thread timer re-arms it). Re-arming an existing id changes its period and
// restarts it. Periods below 10 ms count as 10 ms. WM_TIMER is generated
// when the queue has nothing else; one per timer at a time.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

namespace mv::platform::win {

// Queues a message for a window of another thread of this process, as
// SendMessage would, with the data of a message that carries any (a text,
// WM_COPYDATA) copied now, and returns at once; the result of the window
// procedure is dropped. `undelivered` runs (on the window's thread or the
// one that ends it) when the window has gone before the message is served.
// False, with nothing queued, when the window is not one of another thread
// of this process, its data cannot be copied, or its thread holds a
// thousand sent messages already: the caller then sends it as usual.
bool send_without_waiting(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam,
                          std::function<void()> undelivered = {});

}  // namespace mv::platform::win
