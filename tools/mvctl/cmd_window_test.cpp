// The session tool's window and ui commands, run as a user runs them: the
// built mvctl program against windows of this test program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/ui/common_controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/window/window.h"

namespace {

using ToolRun = mv::testing::ProgramRun;

// Runs mvctl with these arguments (no shell) and collects its output.
ToolRun mvctl(const std::vector<std::string>& args) {
    return mv::testing::run_program("mvctl", args);
}

// What the target window saw of the last WM_COPYDATA.
struct Seen {
    std::vector<std::uint8_t> bytes;
    ULONG_PTR dw = 0;
    WPARAM wparam = 0;
};
// Each WM_COPYDATA overwrites this on the window's thread. The tests read it after the mvctl run
// that sent the message has ended.
Seen g_seen;

LRESULT target_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_COPYDATA) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
        const auto* p = static_cast<const std::uint8_t*>(cds->lpData);
        // The block belongs to the sender and is valid only while the message is handled, so its
        // bytes are copied rather than the pointer kept.
        g_seen.bytes.assign(p, p + cds->cbData);
        g_seen.dw = cds->dwData;
        g_seen.wparam = w;
        // An unusual result, so that the tool's output shows it came from here: 4129 is 0x1021,
        // the text the copydata test expects.
        return 4129;
    }
    // The answer depends on wParam, which proves that the argument went in and the result came
    // back: 4144 gives 4145.
    if (m == WM_USER + 2) return static_cast<LRESULT>(w + 1);
    // The default procedure keeps the window's text, so the gettext, settext, WM_GETTEXT and
    // WM_SETTEXT checks rest on this call.
    return DefWindowProc(h, m, w, l);
}

// A thread of this program that owns a window and runs a message loop, or
// runs `body` (a modal dialog, a message box).
class UiThread {
  public:
    // The window is made on the new thread because a window's messages go to the thread that
    // created it. The constructor returns once the handle is known, so hwnd() is valid from then
    // on. With a body, that body must run its own message loop, as a modal dialog or message box
    // does.
    explicit UiThread(std::function<void()> body = nullptr) {
        thread_ = std::thread([this, body] {
            WNDCLASS wc{};
            wc.lpfnWndProc = target_proc;
            wc.lpszClassName = "MvToolTarget";
            // The result is not checked: a later UiThread in the same process finds the class
            // already registered and uses it.
            RegisterClass(&wc);
            HWND h =
                CreateWindowEx(0, "MvToolTarget", "tool target", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
            {
                std::lock_guard lock(mutex_);
                hwnd_ = h;
            }
            cv_.notify_all();
            if (body) {
                body();
            } else {
                // GetMessage gives 0 for WM_QUIT and -1 for an error; both end the loop.
                MSG m;
                while (GetMessage(&m, 0, 0, 0) > 0) DispatchMessage(&m);
            }
            // A window can be destroyed only by the thread that created it, so this stands here
            // and not in the destructor.
            DestroyWindow(h);
        });
        std::unique_lock lock(mutex_);
        // The condition also covers a thread that set the handle and notified before this wait
        // began.
        cv_.wait(lock, [this] { return hwnd_ != 0; });
    }
    ~UiThread() {
        // Ends a message loop that is still running. A body that has already returned needs no
        // message, and the join then just waits for the thread to finish.
        PostMessage(hwnd_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND hwnd() const { return hwnd_; }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    HWND hwnd_ = 0;
    std::thread thread_;
};

// Gives "0x" and eight digits, the form that window list prints and that the tests pass back to
// mvctl to name a window. That is ten characters and the terminator, within the 16 of the buffer.
std::string hex(HWND h) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", h);
    return buf;
}

TEST(MvctlWindow, SendsACommandBlockAndPrintsTheResult) {
    mv::testing::ScopedTestRoot root;
    UiThread ui;
    ToolRun r = mvctl({"window", "copydata", "MvToolTarget", "--block", "4", "0", "0", "--default",
                       "7", "--block-text", "PvTsp", "--client", "3"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, "4129 (0x1021)\n");
    // The block is five 32-bit fields (20 bytes), 512 bytes of text, then two 32-bit fields at 532
    // and 536, which makes 540.
    ASSERT_EQ(g_seen.bytes.size(), 540u);
    EXPECT_EQ(g_seen.dw, 0x8000u);
    // The customary wParam of WM_COPYDATA is the sender's window; the tool is expected to pass the
    // target's own handle here.
    EXPECT_EQ(g_seen.wparam, ui.hwnd());
    std::uint32_t f[5];
    // The fields are copied out, as a byte vector promises no alignment or type for reading them
    // in place.
    std::memcpy(f, g_seen.bytes.data(), sizeof f);
    EXPECT_EQ(f[0], 540u);
    EXPECT_EQ(f[1], 0x8004u);  // the pending bit is set
    EXPECT_EQ(f[2], 7u);
    EXPECT_STREQ(reinterpret_cast<const char*>(g_seen.bytes.data() + 20), "PvTsp");
    std::uint32_t len, client;
    std::memcpy(&len, g_seen.bytes.data() + 532, 4);
    std::memcpy(&client, g_seen.bytes.data() + 536, 4);
    // The length counts the terminator: five letters of "PvTsp" and one zero byte.
    EXPECT_EQ(len, 6u);
    EXPECT_EQ(client, 3u);

    // The same command with raw bytes and the window named by handle instead of class. The three
    // bytes must replace the 540 of the first run.
    r = mvctl({"window", "copydata", hex(ui.hwnd()), "--dwdata", "0x2000", "--hex", "01 02 ff"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(g_seen.bytes, (std::vector<std::uint8_t>{1, 2, 0xff}));
    EXPECT_EQ(g_seen.dw, 0x2000u);
}

TEST(MvctlWindow, ListsSendsAndPosts) {
    mv::testing::ScopedTestRoot root;
    UiThread ui;
    ToolRun r = mvctl({"window", "list"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find(hex(ui.hwnd()) + " "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"tool target\""), std::string::npos) << r.out;
    r = mvctl({"window", "send", "MvToolTarget", "WM_USER+2", "4144"});
    EXPECT_EQ(r.out, "4145 (0x1031)\n");
    // Finds the window by its title and changes that title, so the later commands name it by class
    // or handle.
    r = mvctl({"window", "settext", "--title", "tool target", "renamed"});
    EXPECT_EQ(r.exit_code, 0);
    r = mvctl({"window", "gettext", "MvToolTarget"});
    EXPECT_EQ(r.out, "renamed\n");
    // The first 64 is wParam, the room WM_GETTEXT may fill, and --out gives the size of the
    // buffer. The result 7 counts the letters of "renamed" without the terminator.
    r = mvctl({"window", "send", "MvToolTarget", "WM_GETTEXT", "64", "--out", "64"});
    EXPECT_EQ(r.out, "7 (0x7)\nrenamed\n");
    r = mvctl({"window", "send", "MvToolTarget", "WM_SETTEXT", "0", "--text", "by text"});
    EXPECT_EQ(r.out, "1 (0x1)\n");
    r = mvctl({"window", "gettext", hex(ui.hwnd())});
    EXPECT_EQ(r.out, "by text\n");
    // A window that is not found gives exit code 1, while a message name the tool does not know
    // gives 2, as wrong usage does.
    r = mvctl({"window", "send", "NoSuchClass", "WM_CLOSE"});
    EXPECT_EQ(r.exit_code, 1);
    r = mvctl({"window", "send", "MvToolTarget", "WM_BOGUS"});
    EXPECT_EQ(r.exit_code, 2);
}

enum { kValue = 100 };

// Closes the dialog with the number in its edit field as the result. An empty field would give 0,
// which the test could not tell from a dialog still open, so the number typed must not be 0.
INT_PTR tool_dialog_proc(HWND h, UINT m, WPARAM w, LPARAM) {
    if (m == WM_INITDIALOG) return TRUE;
    if (m == WM_COMMAND && LOWORD(w) == IDOK) {
        EndDialog(h, static_cast<INT_PTR>(GetDlgItemInt(h, kValue, nullptr, FALSE)));
        return TRUE;
    }
    return FALSE;
}

TEST(MvctlUi, PrintsAndDrivesADialog) {
    mv::testing::ScopedTestRoot root;
    // Declared before the UiThread, whose destructor joins the thread, so the variable outlives
    // the body that writes to it.
    std::atomic<INT_PTR> result{0};
    UiThread ui([&] {
        DialogTemplate t;
        t.caption = "Tool dialog";
        t.style = WS_POPUP | WS_CAPTION;
        // IDOK is 1 and kValue is 100, hence the paths "Tool dialog/1" and "Tool dialog/100"
        // below.
        t.items = {{IDOK, WC_BUTTON, "OK", BS_DEFPUSHBUTTON}, {kValue, WC_EDIT, "", ES_NUMBER}};
        result = DialogBoxIndirectParam(0, &t, 0, tool_dialog_proc, 0);
    });
    ASSERT_NE(mv::ui::automation::wait_window("Tool dialog"), 0u);
    ToolRun r = mvctl({"ui", "print"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("dialog 0x"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"Tool dialog\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[1] button"), std::string::npos) << r.out;
    EXPECT_EQ(mvctl({"ui", "type", "Tool dialog/100", "42"}).exit_code, 0);
    EXPECT_EQ(mvctl({"ui", "click", "Tool dialog/1"}).exit_code, 0);
    // The dialog's thread stores the result after EndDialog, perhaps later than the click command
    // ends, so the test waits. A stored result also means the dialog is destroyed, which the last
    // click relies on.
    ASSERT_TRUE(mv::ui::automation::wait_for([&] { return result != 0; }));
    EXPECT_EQ(result, 42);
    EXPECT_EQ(mvctl({"ui", "click", "Tool dialog/1"}).exit_code, 1);  // it has gone
}

TEST(MvctlUi, AnswersAMessageBoxAndListsIt) {
    mv::testing::ScopedTestRoot root;
    std::atomic<int> answer{0};
    // MessageBox blocks until it is answered, so it runs on its own thread while the test drives
    // it.
    UiThread ui([&] { answer = MessageBox(0, "Continue?", "Mervanto", MB_YESNO); });
    ASSERT_TRUE(
        mv::ui::automation::wait_for([] { return mv::ui::automation::find_message_box() != 0; }));
    EXPECT_EQ(mvctl({"ui", "answer", "YES"}).exit_code, 0);
    ASSERT_TRUE(mv::ui::automation::wait_for([&] { return answer != 0; }));
    EXPECT_EQ(answer, IDYES);
    ToolRun r = mvctl({"ui", "boxes"});
    EXPECT_NE(r.out.find("\"Mervanto\" \"Continue?\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("IDYES (user)"), std::string::npos) << r.out;
    // Unattended: the policy answers at once.
    EXPECT_EQ(mvctl({"ui", "box-policy", "default"}).exit_code, 0);
    // MB_DEFBUTTON2 makes No the default of the two buttons. The call is made on the test's own
    // thread, so it returns only if the policy set by the other program reaches this one.
    EXPECT_EQ(MessageBox(0, "Again?", "Mervanto", MB_YESNO | MB_DEFBUTTON2), IDNO);
}

// What the tree and list dialog heard, as a text a line per notice.
std::mutex g_notes_mutex;
// Filled by the dialog's thread and read by the test's, so each access holds g_notes_mutex.
std::vector<std::string> g_notes;

INT_PTR common_dialog_proc(HWND, UINT m, WPARAM, LPARAM l) {
    if (m == WM_INITDIALOG) return TRUE;
    if (m != WM_NOTIFY) return FALSE;
    // Every notification structure used here begins with an NMHDR, so the code is read first and
    // then picks the fuller type.
    const auto* hdr = reinterpret_cast<const NMHDR*>(l);
    std::string note;
    if (hdr->code == TVN_SELCHANGED)
        note = "selected " + std::to_string(reinterpret_cast<const NMTREEVIEW*>(l)->itemNew.lParam);
    // A tree view sends NM_CLICK too, so the control's id keeps its clicks out of the notes.
    if (hdr->code == NM_CLICK && hdr->idFrom == 20) {
        LVHITTESTINFO hit{};
        hit.pt = reinterpret_cast<const NMITEMACTIVATE*>(l)->ptAction;
        // Turns the click's point into a row and column, which shows that the tool clicked inside
        // the cell it was asked for.
        SendMessage(hdr->hwndFrom, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        note = "cell " + std::to_string(hit.iItem) + "," + std::to_string(hit.iSubItem);
    }
    if (hdr->code == LVN_ENDLABELEDIT) {
        // The text is null when the edit was cancelled.
        const char* text = reinterpret_cast<const NMLVDISPINFO*>(l)->item.pszText;
        note = std::string("label ") + (text ? text : "(none)");
    }
    if (!note.empty()) {
        std::lock_guard lock(g_notes_mutex);
        g_notes.push_back(note);
    }
    // In a dialog procedure TRUE only says the message was handled; the control's answer is the
    // separate DWLP_MSGRESULT, not set here. LVN_ENDLABELEDIT is thus refused and row 0 keeps "Bit
    // 0".
    return TRUE;
}

std::vector<std::string> notes() {
    std::lock_guard lock(g_notes_mutex);
    return g_notes;
}

TEST(MvctlUi, DrivesATreeAndAListView) {
    mv::testing::ScopedTestRoot root;
    UiThread ui([] {
        InitCommonControls();
        DialogTemplate t;
        t.caption = "Tool tree";
        // Creating a modeless dialog does not show it unless the style has WS_VISIBLE.
        t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
        t.items = {{10, WC_TREEVIEW, "", TVS_HASLINES},
                   {20, WC_LISTVIEW, "", LVS_REPORT | LVS_SINGLESEL | LVS_EDITLABELS}};
        HWND d = CreateDialogIndirectParam(0, &t, 0, common_dialog_proc, 0);
        HWND tree = GetDlgItem(d, 10), list = GetDlgItem(d, 20);
        TVINSERTSTRUCT in{};
        in.hParent = TVI_ROOT;
        in.hInsertAfter = TVI_LAST;
        in.item.mask = TVIF_TEXT | TVIF_PARAM;
        in.item.pszText = const_cast<char*>("Chips");
        in.item.lParam = 1;
        // The insert runs before the assignment, so "Chips" goes under the root and its handle
        // then becomes the parent for "SLIC".
        in.hParent = reinterpret_cast<HTREEITEM>(
            SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&in)));
        in.item.pszText = const_cast<char*>("SLIC");
        in.item.lParam = 2;
        SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&in));
        for (const char* name : {"Bit Name", "Enable"}) {
            LVCOLUMN c{};
            c.mask = LVCF_TEXT | LVCF_WIDTH;
            c.pszText = const_cast<char*>(name);
            c.cx = 80;
            SendMessage(list, LVM_INSERTCOLUMN, name[0] == 'B' ? 0 : 1,
                        reinterpret_cast<LPARAM>(&c));
        }
        // Only the first column gets a text, so the rows print as "Bit 0" and "Bit 1" with an
        // empty second cell.
        for (int i = 0; i < 2; ++i) {
            std::string text = "Bit " + std::to_string(i);
            LVITEM it{};
            it.mask = LVIF_TEXT;
            it.iItem = i;
            it.pszText = text.data();
            SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it));
        }
        MSG m;
        while (GetMessage(&m, 0, 0, 0) > 0) DispatchMessage(&m);
        DestroyWindow(d);
    });
    ASSERT_NE(mv::ui::automation::wait_window("Tool tree"), 0u);
    ToolRun r = mvctl({"ui", "print"});
    EXPECT_NE(r.out.find("[10] tree"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n        \"SLIC\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("columns \"Bit Name\" 80 \"Enable\" 80 rows 2"), std::string::npos)
        << r.out;
    EXPECT_EQ(mvctl({"ui", "select", "Tool tree/10", "Chips/SLIC"}).exit_code, 0);
    EXPECT_EQ(mvctl({"ui", "cell", "Tool tree/20", "1", "1"}).exit_code, 0);
    EXPECT_EQ(mvctl({"ui", "label", "Tool tree/20", "0", "Ring detect"}).exit_code, 0);
    // There is no "Codec" under "Chips", and the rows are 0 and 1, so both commands must fail with
    // 1.
    EXPECT_EQ(mvctl({"ui", "select", "Tool tree/10", "Chips/Codec"}).exit_code, 1);
    EXPECT_EQ(mvctl({"ui", "cell", "Tool tree/20", "2", "0"}).exit_code, 1);
    // The whole list is compared, so the two failed commands must have caused no notice.
    EXPECT_EQ(notes(), (std::vector<std::string>{"selected 2", "cell 1,1", "label Ring detect"}));
    r = mvctl({"ui", "print"});
    EXPECT_NE(r.out.find("\"SLIC\" selected"), std::string::npos) << r.out;
    // Without full-row selection a click in the second column selects nothing,
    // and the label stays as the dialog did not take the edit.
    EXPECT_NE(r.out.find("1: \"Bit 1\" | \"\"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0: \"Bit 0\" | \"\"\n"), std::string::npos) << r.out;
}

}  // namespace
