// The user interface between real processes: a hidden-window-like server
// that shows a message box inside a request, the debug window fed by
// another process, a modal dialog and a tray icon driven from outside.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/ui/debug_window.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "platform/ui/tray.h"
#include "platform/window/test_handshake.h"

namespace {

using mv::testing::Handshake;
using mv::testing::ScopedTestRoot;
using mv::testing::start_child;
using mv::testing::wait_child;
namespace automation = mv::ui::automation;

// Shared by the message-box server and the tray window; each child process registers it with its
// own window procedure.
constexpr char kServerClass[] = "MvTestHiddenWindow";

// Requests of the server window: kind 1 shows a box and answers with its
// result plus 1000; kind 2 answers at once with 4129.
LRESULT server_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_COPYDATA) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
        if (cds->dwData == 1)
            return 1000 + MessageBox(0, "Click \"OK\" to stop...", "Mervanto", MB_OKCANCEL);
        if (cds->dwData == 2) return 4129;
        return 0;
    }
    // WM_CLOSE reaches DefWindowProc, which destroys the window; this then ends the message loop,
    // and the child exits with 0.
    if (m == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProc(h, m, w, l);
}

// Runs in the child process, and its return value becomes the exit code the test checks. 90 stands
// apart from a normal end.
int run_server(Handshake& to_parent) {
    WNDCLASS wc{};
    wc.lpfnWndProc = server_proc;
    wc.lpszClassName = kServerClass;
    RegisterClass(&wc);
    HWND h = CreateWindowEx(0, kServerClass, "Mervanto", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    if (!h) return 90;
    // Sent only once the window exists, so the parent can use the handle as soon as it has it. On
    // the failure path above nothing is put, and the parent's get_or(0) is what shows it.
    to_parent.put(h);
    MSG m;
    while (GetMessage(&m, 0, 0, 0) > 0) DispatchMessage(&m);
    return 0;
}

// Blocks until the server has answered. The request carries no data: its kind travels in dwData
// alone.
LRESULT send_request(HWND h, ULONG_PTR kind) {
    COPYDATASTRUCT cds{kind, 0, nullptr};
    return SendMessage(h, WM_COPYDATA, h, reinterpret_cast<LPARAM>(&cds));
}

class UiCrossProcess : public ::testing::Test {
  protected:
    // The test framework builds a new fixture for each test, so each one runs with its own root.
    ScopedTestRoot root;
};

// While the first request's handler shows a modal box, a second request is
// served inside the box's loop; then the box is answered from outside.
TEST_F(UiCrossProcess, ARequestIsServedInsideAnotherRequestsMessageBox) {
    Handshake to_parent;
    pid_t child = start_child([&] { return run_server(to_parent); });
    HWND server = to_parent.get_or(0);
    ASSERT_NE(server, 0u);

    // Written by the client thread and read by the test while that thread still runs, hence
    // atomic. 0 means unanswered, since a finished request of this kind gives at least 1000.
    std::atomic<LRESULT> first{0};
    // The send does not return until the box is answered, so it needs a thread of its own; made
    // here, it would keep the test from ever answering.
    std::thread client([&] { first = send_request(server, 1); });
    HWND box = 0;
    // The box appears at some moment after the request was sent, so it is polled for.
    ASSERT_TRUE(automation::wait_for(
        [&] { return (box = automation::find_message_box("Mervanto")) != 0; }));
    EXPECT_EQ(send_request(server, 2), 4129);
    EXPECT_EQ(first, 0);  // still waiting for the box
    EXPECT_TRUE(automation::answer_message_box(box, IDCANCEL));
    // Joined before the final check, so that the result has certainly been stored.
    client.join();
    // IDCANCEL is 2, so the reply is 1002.
    EXPECT_EQ(first, 1000 + IDCANCEL);

    // The record outlasts the box: it is read after the box was answered and holds both what was
    // shown and what was chosen.
    auto records = automation::message_boxes();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].pid, static_cast<DWORD>(child));
    EXPECT_EQ(records[0].text, "Click \"OK\" to stop...");
    EXPECT_EQ(records[0].flags, MB_OKCANCEL);
    EXPECT_EQ(records[0].answer, IDCANCEL);
    PostMessage(server, WM_CLOSE, 0, 0);
    EXPECT_EQ(wait_child(child), 0);
}

// With the session's default answer set, nobody has to be there.
TEST_F(UiCrossProcess, AnUnattendedBoxTakesTheSessionDefault) {
    // Set before the request, as nobody answers this box and the send below would otherwise wait
    // for someone who does not come.
    automation::set_message_box_policy(mv::ui::session::BoxPolicy::DefaultButton);
    Handshake to_parent;
    pid_t child = start_child([&] { return run_server(to_parent); });
    HWND server = to_parent.get_or(0);
    ASSERT_NE(server, 0u);
    // OK is the first and so the default button of MB_OKCANCEL; the reply is 1001.
    EXPECT_EQ(send_request(server, 1), 1000 + IDOK);
    PostMessage(server, WM_CLOSE, 0, 0);
    EXPECT_EQ(wait_child(child), 0);
}

TEST_F(UiCrossProcess, ALineFromAnotherProcessLandsAtTheTop) {
    Handshake to_parent;
    pid_t child = start_child([&] {
        HWND w = mv::ui::create_debug_window();
        if (!w) return 90;
        to_parent.put(w);
        MSG m;
        while (GetMessage(&m, 0, 0, 0) > 0) DispatchMessage(&m);
        return 0;
    });
    ASSERT_NE(to_parent.get_or(0), 0u);
    // Looked up by title, as a program that was never given the handle would do it. The handshake
    // above only makes sure that the window exists by now.
    HWND w = FindWindow(nullptr, mv::ui::kDebugWindowTitle);
    ASSERT_NE(w, 0u);
    for (const char* line : {"Hide older line", "Wave newer line"})
        EXPECT_EQ(SendMessage(w, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(line)), 0);
    HWND list = mv::ui::debug_list_box(w);
    char top[64] = {};
    // The reply is the length without the terminator: "Wave newer line" has 15 characters.
    EXPECT_EQ(SendMessage(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(top)), 15);
    EXPECT_STREQ(top, "Wave newer line");
    automation::WindowState s;
    ASSERT_TRUE(automation::describe(w, &s));
    ASSERT_EQ(s.controls.size(), 1u);
    EXPECT_EQ(s.controls[0].items,
              (std::vector<std::string>{"Wave newer line", "Hide older line"}));
    std::string log;
    ASSERT_TRUE(mv::platform::read_file(mv::ui::debug_log_path(), log));
    // The older line is looked for in the log, which shows that lines reach the file as well as
    // the list.
    EXPECT_NE(log.find("Hide older line"), std::string::npos);
    PostMessage(w, WM_CLOSE, 0, 0);
    EXPECT_EQ(wait_child(child), 0);
}

enum Ids {
    kThreshold = 1084,
    kCallWaiting = 1092,
    kSdmf = 1089,
    kMdmf = 1090,
    kCountry = 1100,
    kLevel = 1032
};

INT_PTR config_proc(HWND h, UINT m, WPARAM w, LPARAM) {
    switch (m) {
        case WM_INITDIALOG:
            // A starting value that differs from the one expected at the end, so the test notices
            // if typing has no effect.
            SetDlgItemInt(h, kThreshold, 15, FALSE);
            CheckRadioButton(h, kSdmf, kMdmf, kSdmf);
            for (const char* c : {"Israel", "Germany", "United States"})
                SendDlgItemMessage(h, kCountry, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c));
            // The range has to include 20, the position the test slides to; otherwise the trackbar
            // would clamp it.
            SendDlgItemMessage(h, kLevel, TBM_SETRANGE, TRUE, MAKELPARAM(0, 32));
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(w) == IDOK) {
                // What the dialog read back, packed in its result.
                BOOL ok = FALSE;
                UINT threshold = GetDlgItemInt(h, kThreshold, &ok, FALSE);
                // The threshold takes the low 16 bits, with the two check states at bits 16 and
                // 17, the country from bit 20 and the level from bit 24. A failed read gives -1,
                // whose bits are all set, so the additions below cannot change it into a plausible
                // result.
                INT_PTR r = ok ? static_cast<INT_PTR>(threshold) : -1;
                r |= static_cast<INT_PTR>(IsDlgButtonChecked(h, kCallWaiting)) << 16;
                r |= static_cast<INT_PTR>(IsDlgButtonChecked(h, kMdmf)) << 17;
                r |= static_cast<INT_PTR>(SendDlgItemMessage(h, kCountry, CB_GETCURSEL, 0, 0))
                     << 20;
                r |= static_cast<INT_PTR>(SendDlgItemMessage(h, kLevel, TBM_GETPOS, 0, 0)) << 24;
                EndDialog(h, r);
            }
            return TRUE;
        default:
            return FALSE;
    }
}

TEST_F(UiCrossProcess, AModalDialogIsDrivenToItsEnd) {
    pid_t child = start_child([] {
        DialogTemplate t;
        t.caption = "Mervanto TAPI driver";
        t.style = WS_POPUP | WS_CAPTION;
        t.items = {
            {IDOK, WC_BUTTON, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP},
            {kThreshold, WC_EDIT, "", ES_NUMBER | WS_TABSTOP},
            {kCallWaiting, WC_BUTTON, "Caller-ID on call waiting", BS_AUTOCHECKBOX},
            {kSdmf, WC_BUTTON, "SDMF", BS_AUTORADIOBUTTON | WS_GROUP},
            {kMdmf, WC_BUTTON, "MDMF", BS_AUTORADIOBUTTON},
            {kCountry, WC_COMBOBOX, "", CBS_DROPDOWNLIST | WS_GROUP},
            {kLevel, TRACKBAR_CLASS, "", 0},
        };
        // Modal: the child stays in this call until config_proc ends the dialog, and the packed
        // value comes back as the result.
        INT_PTR r = DialogBoxIndirectParam(0, &t, 0, config_proc, 0);
        // 127 typed, both marks set, country index 2 and level 20 make 0x1423007F.
        INT_PTR want = 127 | (1 << 16) | (1 << 17) | (2 << 20) | (20 << 24);
        return r == want ? 0 : 1;
    });
    HWND dlg = automation::wait_window("Mervanto TAPI driver");
    ASSERT_NE(dlg, 0u);
    automation::WindowState s;
    ASSERT_TRUE(automation::describe(dlg, &s));
    EXPECT_TRUE(s.modal);
    EXPECT_EQ(s.pid, static_cast<DWORD>(child));
    // Controls are found by id from outside the process; the ids are those in the child's
    // template.
    HWND edit = automation::find_control(dlg, kThreshold);
    // The field takes digits only (ES_NUMBER), so the x is dropped and 127 remains in place of the
    // initial 15.
    EXPECT_TRUE(automation::type(edit, "12x7"));  // digits only
    EXPECT_TRUE(automation::click(automation::find_control(dlg, kCallWaiting)));
    // The two radio buttons form one group, opened by WS_GROUP on the first and closed by WS_GROUP
    // on the combo box, so this choice replaces SDMF.
    EXPECT_TRUE(automation::click(automation::find_control(dlg, kMdmf)));
    // Index 2 is "United States", the third string added.
    EXPECT_TRUE(automation::pick(automation::find_control(dlg, kCountry), 2));
    EXPECT_TRUE(automation::slide(automation::find_control(dlg, kLevel), 20));
    ASSERT_TRUE(automation::describe(dlg, &s));
    std::string text = automation::format(s);
    EXPECT_NE(text.find("\"127\""), std::string::npos) << text;
    EXPECT_NE(text.find("[1090] radio"), std::string::npos) << text;
    // Comes last, because it makes the dialog read its controls and close.
    EXPECT_TRUE(automation::click(automation::find_control(dlg, IDOK)));
    EXPECT_EQ(wait_child(child), 0);
}

LRESULT tray_window_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    static int clicks = 0;
    // The message number is the one registered with the icon; lParam carries the mouse message.
    if (m == WM_USER + 96 && l == WM_RBUTTONUP) {
        // The right button shows the popup menu.
        HMENU popup = CreatePopupMenu();
        AppendMenu(popup, MF_STRING, 40013, "&Volume/Gain controls...");
        AppendMenu(popup, MF_STRING, 40014, "&Suspend device");
        SetMenuDefaultItem(popup, 40013, FALSE);
        // With TPM_RETURNCMD the chosen id is the return value and no WM_COMMAND is needed. The
        // call lasts until the menu is answered, here by the test process.
        UINT id = static_cast<UINT>(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, h, nullptr));
        DestroyMenu(popup);
        if (id == 40014) {
            NOTIFYICONDATA d{};
            d.cbSize = sizeof d;
            d.hWnd = h;
            // Only the tip is named, so icon and callback message stay. The zeroed uID is the same
            // id 0 the icon was added with, and the two must match.
            d.uFlags = NIF_TIP;
            std::strcpy(d.szTip, "Mervanto (suspended)");
            Shell_NotifyIcon(NIM_MODIFY, &d);
            ++clicks;
        }
        return 0;
    }
    if (m == WM_DESTROY) {
        // The number of suspend picks becomes the exit code, which lets the test check the count
        // from outside.
        PostQuitMessage(clicks);
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

TEST_F(UiCrossProcess, TheTrayIconOfAnotherProcessIsClickedAndItsMenuPicked) {
    Handshake to_parent;
    pid_t child = start_child([&] {
        WNDCLASS wc{};
        wc.lpfnWndProc = tray_window_proc;
        wc.lpszClassName = kServerClass;
        RegisterClass(&wc);
        HWND h = CreateWindowEx(0, kServerClass, "Mervanto", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
        NOTIFYICONDATA d{};
        d.cbSize = sizeof d;
        d.hWnd = h;
        d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        d.uCallbackMessage = WM_USER + 96;
        d.hIcon = LoadIcon(0, MAKEINTRESOURCE(104));
        std::strcpy(d.szTip, "Mervanto");
        // Added before the handle is handed over, so the test finds the icon in the tray without
        // polling.
        if (!Shell_NotifyIcon(NIM_ADD, &d)) return 90;
        to_parent.put(h);
        MSG m;
        int code = 0;
        while (GetMessage(&m, 0, 0, 0) > 0) DispatchMessage(&m);
        // GetMessage ends the loop on WM_QUIT and leaves it in `m`; its wParam is the value given
        // to PostQuitMessage.
        code = static_cast<int>(m.wParam);
        return code;
    });
    HWND h = to_parent.get_or(0);
    ASSERT_NE(h, 0u);
    auto icons = automation::tray_icons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].tip, "Mervanto");
    EXPECT_EQ(icons[0].icon_resource, 104);
    EXPECT_EQ(icons[0].pid, static_cast<DWORD>(child));
    ASSERT_TRUE(automation::click_tray(h, 0, automation::TrayClick::Right));
    // The click is posted, so it returns before the child has opened its menu.
    ASSERT_TRUE(automation::wait_for([&] { return !automation::open_menus(2000).empty(); }));
    EXPECT_TRUE(automation::pick_menu_item(h, 40014));
    // The child changes the tip only after the menu call has returned to it, so the new text is
    // waited for.
    ASSERT_TRUE(automation::wait_for([&] {
        auto now = automation::tray_icons();
        return !now.empty() && now[0].tip == "Mervanto (suspended)";
    }));
    PostMessage(h, WM_CLOSE, 0, 0);
    // One suspend was picked, so the count is 1; 90 would mean that the icon could not be added.
    EXPECT_EQ(wait_child(child), 1);
    // The icon of a window that has gone is gone.
    EXPECT_TRUE(automation::tray_icons().empty());
}

}  // namespace
