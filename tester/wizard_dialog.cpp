/*
 * Builds the wizard's dialog, runs it modally and carries events between the window, the device
 * control and the stage machine. The dialog procedure creates a WizardDialog at WM_INITDIALOG and
 * hands it the clicks and edits, which it passes on to the StageMachine; the control's events
 * reach the machine through the same after() helper. While handling them the machine calls back
 * through WizardHost for the device, registry, files and prompts. When a handler returns, the
 * machine's view is copied onto the controls, so the state of a stage lives in the machine and not
 * in the window. Once end_dialog() has run, commands are dropped and the view is no longer drawn.
 */
#include "tester/wizard_dialog.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "common/busy_wait.h"
#include "common/registry_helpers.h"
#include "platform/com/apartment.h"
#include "platform/core/file_attributes.h"
#include "platform/devio/devio.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/loader/library.h"
#include "platform/mm/play_sound.h"
#include "platform/paths/disk_file.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"
#include "platform/ui/common_controls.h"
#include "platform/ui/controls.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "platform/window/list_messages.h"
#include "tester/lmo_ctrl_host.h"
#include "tester/stage_machine.h"

namespace mv::vetwiz {

namespace {
constexpr const char* kSettingsKey = "Vetwiz";
// Adds just the tab stop; items without it, such as the labels, are passed over by the Tab key.
constexpr DWORD kChild = WS_TABSTOP;
// Asked of a minimised window for the image to drag.
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT EM_SETSEL = 0x00B1;
}  // namespace

// Positions and sizes are in dialog units, and the order of the items is also the Tab order. The
// dial-tone box (13 to 153 across) and the number field (13 to 113) both start at row 96, so a
// view has to show at most one of them. The log ends at 138 + 56 = 194, just above the bottom
// buttons at 198; making it taller means moving those too.
DialogTemplate wizard_template() {
    DialogTemplate t{
        kCaption,
        DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
        WS_EX_APPWINDOW,
        0,
        0,
        264,
        219,
        {}};
    t.items = {
        {id::kHeadset, WC_BUTTON, "Headset", BS_AUTOCHECKBOX | kChild, 0, 40, 10, 50, 10},
        {IDC_STATIC, WC_STATIC, "", SS_BITMAP, 0, 7, 4, 28, 22},
        {id::kHandset, WC_BUTTON, "Handset", BS_AUTOCHECKBOX | kChild, 0, 125, 10, 50, 10},
        {IDC_STATIC, WC_STATIC, "", SS_BITMAP, 0, 95, 4, 28, 22},
        {id::kLine, WC_BUTTON, "Line", BS_AUTOCHECKBOX | kChild, 0, 210, 10, 45, 10},
        {IDC_STATIC, WC_STATIC, "", SS_BITMAP, 0, 180, 4, 28, 22},
        {id::kSelectAll, WC_BUTTON, "Select all", BS_PUSHBUTTON | kChild, 0, 7, 30, 50, 14},
        {id::kStageGroup, WC_BUTTON, "", BS_GROUPBOX, 0, 7, 46, 250, 70},
        {IDC_STATIC, WC_STATIC, "Instructions:", SS_LEFT, 0, 13, 56, 60, 8},
        {id::kInstruction, WC_STATIC, "", SS_LEFT, 0, 13, 66, 210, 26},
        {id::kStageCode, WC_BUTTON, "", BS_PUSHBUTTON | WS_DISABLED, 0, 230, 90, 20, 10, true},
        {id::kControl, WC_STATIC, "", SS_LEFT | kChild, 0, 228, 51, 21, 20},
        {id::kCheckDialTone, WC_BUTTON, "Wait for a dial-tone before dialing.",
         BS_AUTOCHECKBOX | kChild, 0, 13, 96, 140, 10},
        {id::kAction, WC_BUTTON, "?", BS_PUSHBUTTON | WS_DISABLED | kChild, 0, 200, 96, 50, 14,
         true},
        {id::kNumber, WC_EDIT, "", WS_BORDER | ES_AUTOHSCROLL | kChild, 0, 13, 96, 100, 12},
        {id::kFail, WC_BUTTON, "Fail", BS_PUSHBUTTON | kChild, 0, 150, 120, 50, 14},
        {id::kGo, WC_BUTTON, "Go !", BS_DEFPUSHBUTTON | WS_DISABLED | kChild, 0, 207, 120, 50, 14},
        {id::kLog, WC_LISTBOX, "", WS_BORDER | WS_VSCROLL | kChild, 0, 7, 138, 250, 56},
        {id::kRestart, WC_BUTTON, "Restart", BS_PUSHBUTTON | kChild, 0, 150, 198, 50, 14},
        {id::kClose, WC_BUTTON, "Close", BS_PUSHBUTTON | kChild, 0, 207, 198, 50, 14},
    };
    return t;
}

namespace {

// The dialog's side of the wizard: the control, the settings, the files and
// the user, and the stage machine's view put onto the controls.
class WizardDialog : public WizardHost {
  public:
    explicit WizardDialog(HWND dialog) : dialog_(dialog) {}

    // The order matters: the recording file name must exist before the machine that receives it,
    // and the control before its events are bound. The machine's start() comes last because it may
    // use all of them through the host calls.
    void init() {
        const HICON icon = LoadIcon(GetModuleHandle(nullptr), MAKEINTRESOURCE(kIconId));
        SendMessage(dialog_, WM_SETICON, ICON_BIG, static_cast<LPARAM>(icon));
        SendMessage(dialog_, WM_SETICON, ICON_SMALL, static_cast<LPARAM>(icon));
        // Gives for example "Mervanto Test Wizard (Ver. 1.08.82)". The walk test finds the window
        // by this exact title, so the two must change together.
        const std::string caption = std::string(kCaption) + " (Ver. " + kVersionText + ")";
        SetWindowText(dialog_, caption.c_str());
        publish_own_path();
        recording_file_ = temporary_file();
        control_.create();
        LmoCtrlSink sink;
        // The handlers look machine_ up when they fire, not when they are bound. That allows
        // binding before the machine is made, but an event must not arrive until it has been.
        sink.short_event = [this](long c, long d) {
            after([&] { machine_->on_short_event(c, d); });
        };
        sink.long_event = [this](long c, long s, const std::string& d) {
            after([&] {
                // Limits the stated size to the bytes really held: a size of 64 with a 20-byte
                // string is passed on as 20. The pointer is into d, so it is good only during this
                // call.
                machine_->on_long_event(c, std::min<long>(s, static_cast<long>(d.size())),
                                        reinterpret_cast<const BYTE*>(d.data()));
            });
        };
        sink.play_done = [this](long b) { after([&] { machine_->on_play_done(b); }); };
        sink.record_done = [this](long b) { after([&] { machine_->on_record_done(b); }); };
        control_.bind(std::move(sink));
        machine_ = std::make_unique<StageMachine>(*this, recording_file_);
        after([&] { machine_->start(); });
    }

    // Turns a control's notification into one call on the stage machine. After end_dialog() it
    // does nothing, so a late click cannot start a new stage while the dialog is closing.
    void command(int item, WORD notification) {
        if (ending_) return;
        switch (item) {
            case id::kGo:
                return after([&] { machine_->on_go_skip(); });
            case id::kAction:
                return after([&] { machine_->on_action(); });
            case id::kNumber:
                // apply() also raises EN_CHANGE when it writes the number field. Without the
                // applying_ test that echo would enter the machine again as if the user had typed.
                if (notification == EN_CHANGE && !applying_)
                    after([&] { machine_->on_number_change(text_of(id::kNumber)); });
                return;
            case id::kCheckDialTone:
                // An auto checkbox has already flipped when its click is reported, so checked()
                // gives the new state.
                return after([&] { machine_->on_dial_tone_box(checked(item)); });
            case id::kHeadset:
            case id::kHandset:
            case id::kLine:
                return after([&] { machine_->on_test_box(item, checked(item)); });
            case id::kSelectAll:
                return after([&] { machine_->on_select_all(); });
            case id::kRestart:
                return after([&] { machine_->on_restart(); });
            case id::kFail:
                return after([&] { machine_->on_fail(); });
            case id::kClose:
            // Esc and the title bar's close box arrive as IDCANCEL under the usual dialog rules,
            // so they take the same way out as the Close button.
            case IDCANCEL:
                return after([&] { machine_->on_close(); });
            default:
                return;
        }
    }

    void destroy() { control_.destroy(); }

    // ---- WizardHost ----
    void open() override { control_.Open(); }
    void close() override { control_.Close(); }
    long is_open() override { return control_.IsOpen(); }
    long is_device_open() override { return control_.IsMervantoDeviceOpen(); }
    long version() override { return control_.Version(); }
    long query(long code) override { return control_.Query(code); }
    void command(long code, long data) override { control_.Command(code, data); }
    void record(const std::string& file) override { control_.Record(file, 0, 0); }
    void stop_recording() override { control_.StopRecording(); }
    void play(const std::string& file) override { control_.Play(file, 0); }
    void stop_playing() override { control_.StopPlaying(); }
    void call(const std::string& number) override { control_.Call(number); }
    void hang_up() override { control_.HangUp(); }
    void delay(DWORD ms) override { win32::busy_wait(ms); }
    // Pumps no messages: PlayDone and RecordDone come on this thread after it.
    void wait_for_done() override {
        // An auto-reset event that exists only during this wait. The wait lasts 300 ms at most and
        // its result is dropped, so the caller is not told whether the signal came or the time ran
        // out.
        done_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        if (done_ == 0) return;
        WaitForSingleObject(done_, 300);
        CloseHandle(done_);
        // Cleared together with the handle, so that a later signal_done() finds 0 and does nothing
        // instead of setting a closed event.
        done_ = 0;
    }
    void signal_done() override {
        if (done_ != 0) SetEvent(done_);
    }
    // No is the default button, so pressing Enter without reading keeps the call; any answer but
    // Yes counts as a refusal.
    bool ask_drop_call() override {
        return MessageBox(dialog_,
                          "Warning - If you are in a call it will be disconnected !\n\nDo you "
                          "want to continue ?",
                          kCaption,
                          MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION | MB_TOPMOST |
                              MB_SETFOREGROUND) == IDYES;
    }
    std::optional<std::string> ask_log_path() override {
        // Serves both ways: it holds the suggested name going in and the chosen path coming out.
        char file[MAX_PATH] = "Mervanto.log";
        OPENFILENAME ofn;
        ofn.hwndOwner = dialog_;
        // Pairs of label and pattern, split by NULs. The list must end in two NULs: the written
        // one and the literal's own terminator.
        ofn.lpstrFilter = "Test Log Files (*.log)\0*.log\0All Files (*.*)\0*.*\0";
        ofn.lpstrFile = file;
        ofn.nMaxFile = sizeof file;
        ofn.Flags = OFN_HIDEREADONLY;
        // Added when the user types a name without an extension, so "result" becomes "result.log".
        ofn.lpstrDefExt = "log";
        // Cancelling and a failure of the dialog look the same to the caller: no path.
        if (!GetSaveFileName(&ofn)) return std::nullopt;
        return std::string(file);
    }
    void show_error(const std::string& text) override {
        MessageBox(dialog_, text.c_str(), kCaption, MB_OK | MB_ICONERROR);
    }
    void end_dialog() override {
        // Set before EndDialog so that the after() call now running skips its redraw. EndDialog
        // only marks the dialog for closing, so this object still exists when the handler returns.
        ending_ = true;
        EndDialog(dialog_, IDOK);
    }
    // The recording on the PC's own sound output too, while the device plays
    // it; PlaySound reads the whole file at once, so the next Record may
    // write it again.
    void play_on_pc(const std::string& file) override {
        // Returns at once while the sound plays, and stays silent rather than playing the system's
        // default sound if the file cannot be found.
        PlaySound(file.c_str(), 0, SND_ASYNC | SND_FILENAME | SND_NODEFAULT);
    }
    // Replaces an existing file and reports success only if the full length was written; empty
    // bytes succeed and give an empty file. After a false result a short file may remain.
    bool write_file(const std::string& path, const std::string& bytes) override {
        const HANDLE file = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, 0);
        if (file == INVALID_HANDLE_VALUE) return false;
        DWORD written = 0;
        const BOOL ok =
            WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
        return ok && written == bytes.size();
    }
    void delete_file(const std::string& path) override { DeleteFile(path.c_str()); }
    DWORD read_number(const char* value, DWORD def) override {
        return win32::reg_read_dword(win32::RegKeyBase::User, kSettingsKey, value, def);
    }
    void write_number(const char* value, DWORD data) override {
        win32::reg_write_dword(win32::RegKeyBase::User, kSettingsKey, value, data);
    }
    std::string read_text(const char* value, const std::string& def) override {
        return win32::reg_read_text(win32::RegKeyBase::User, kSettingsKey, value, def);
    }
    void write_text(const char* value, const std::string& text) override {
        win32::reg_write_user_string(kSettingsKey, value, text.c_str());
    }
    DWORD device_build() override {
        // Read from PvHide32's settings for this user, not from the wizard's own key as in
        // read_number().
        return win32::reg_read_dword(win32::RegKeyBase::User, "PvHide32", "Device Build", 0);
    }

  private:
    // Runs a handler of the stage machine, then shows what it left.
    template <typename F>
    void after(F&& handler) {
        handler();
        // The handler may have ended the dialog, in which case the view is left undrawn. A handler
        // that opens a message box lets other messages in, so after() can be nested; the outer
        // call then draws the latest view last.
        if (!ending_) apply(machine_->view());
    }

    // The hidden application starts the wizard from "Test Wizard Path", so
    // only the installed copy (in the system folder) names itself there.
    void publish_own_path() {
        char own[MAX_PATH] = {};
        GetModuleFileName(0, own, sizeof own);
        char system[MAX_PATH] = {};
        const UINT n = GetSystemDirectory(system, sizeof system);
        std::string folder(own);
        const std::size_t slash = folder.find_last_of('\\');
        // "C:\WINNT\System32\Vetwiz.exe" becomes "C:\WINNT\System32". A path without a backslash
        // gives an empty folder, which matches no system folder.
        folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
        auto lower = [](std::string s) {
            std::transform(s.begin(), s.end(), s.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return s;
        };
        // Compared without regard to case, as Windows paths are. If the system folder cannot be
        // read, nothing is published.
        if (n == 0 || lower(folder) != lower(std::string(system, n))) return;
        const HKEY key = win32::reg_open_key(
            HKEY_LOCAL_MACHINE,
            win32::reg_base_path(win32::RegKeyBase::Machine, "PvHide32").c_str(), true);
        // Publishing is optional: if the machine key cannot be opened, for lack of rights say, the
        // wizard runs on without it.
        if (key == 0) return;
        // The length includes the terminating NUL, as REG_SZ data requires.
        RegSetValueEx(key, "Test Wizard Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(own),
                      static_cast<DWORD>(std::strlen(own) + 1));
        RegFlushKey(key);
        win32::reg_close_key(key);
    }

    static std::string temporary_file() {
        char folder[MAX_PATH + 1] = {};
        const DWORD n = GetTempPath(sizeof folder, folder);
        // GetTempPath returns 0 on failure and the needed size when the buffer is too small; both
        // fall back to the current folder.
        const char* where = n == 0 || n > MAX_PATH ? "." : folder;
        char name[MAX_PATH] = {};
        // With 0 as the number, GetTempFileName picks an unused name and creates the file, which
        // reserves it. The fallback is one fixed name that is not created here.
        if (GetTempFileName(where, "T_W", 0, name) == 0) return std::string(where) + "\\T_W.TMP";
        return name;
    }

    std::string text_of(int item) const {
        // Leaves room for one character beyond kNumberMax plus the NUL. With a limit of 20, say,
        // up to 21 characters come through, so a number that is too long can still be told from
        // one that just fits.
        char text[kNumberMax + 2] = {};
        GetDlgItemText(dialog_, item, text, sizeof text);
        return text;
    }
    bool checked(int item) const { return IsDlgButtonChecked(dialog_, item) == BST_CHECKED; }
    void show(int item, bool visible) {
        ShowWindow(GetDlgItem(dialog_, item), visible ? SW_SHOW : SW_HIDE);
    }
    void enable(int item, bool enabled) { EnableWindow(GetDlgItem(dialog_, item), enabled); }
    // Writes only on a difference, which avoids flicker and leaves the caret alone in a number
    // field the user is typing in. The comparison sees at most 511 characters, so a longer text
    // would be rewritten at every call.
    void set_text(int item, const std::string& text) {
        if (text_of_any(item) != text) SetDlgItemText(dialog_, item, text.c_str());
    }
    std::string text_of_any(int item) const {
        char text[512] = {};
        GetDlgItemText(dialog_, item, text, sizeof text);
        return text;
    }
    void check(int item, bool on) {
        CheckDlgButton(dialog_, item, on ? BST_CHECKED : BST_UNCHECKED);
    }

    // Puts the whole view onto the controls after each handler, so it must be cheap and harmless
    // to repeat with an unchanged view. applying_ is set for its full length to mute the edit
    // notifications it causes.
    void apply(const WizardView& v) {
        applying_ = true;
        set_text(id::kInstruction, v.instruction);
        set_text(id::kStageCode, v.stage_code);
        set_text(id::kStageGroup, v.group_caption);
        set_text(id::kGo, v.go_caption);
        enable(id::kGo, v.go_enabled);
        show(id::kFail, v.fail_visible);
        enable(id::kFail, v.fail_enabled);
        set_text(id::kAction, v.action_caption);
        show(id::kAction, v.action_visible);
        enable(id::kAction, v.action_enabled);
        show(id::kCheckDialTone, v.dial_tone_box_shown);
        enable(id::kCheckDialTone, v.dial_tone_box_shown);
        check(id::kCheckDialTone, v.dial_tone_box_checked);
        show(id::kNumber, v.number_shown);
        set_text(id::kNumber, v.number_text);
        // The range 0 to -1 selects the whole text, so the next key typed replaces it.
        if (v.number_selected) SendDlgItemMessage(dialog_, id::kNumber, EM_SETSEL, 0, -1);
        for (int item : {id::kHeadset, id::kHandset, id::kLine, id::kSelectAll})
            enable(item, v.test_boxes_enabled);
        check(id::kHeadset, v.headset_checked);
        check(id::kHandset, v.handset_checked);
        check(id::kLine, v.line_checked);
        // The list is refilled only when the log has changed; refilling at every event would lose
        // the user's scroll position. Lines are appended in the order the view holds them.
        if (v.log != shown_log_) {
            SendDlgItemMessage(dialog_, id::kLog, LB_RESETCONTENT, 0, 0);
            for (const std::string& line : v.log)
                SendDlgItemMessage(dialog_, id::kLog, LB_ADDSTRING, 0,
                                   reinterpret_cast<LPARAM>(line.c_str()));
            shown_log_ = v.log;
        }
        const int focus = v.focus == Focus::Go       ? id::kGo
                          : v.focus == Focus::Action ? id::kAction
                          : v.focus == Focus::Number ? id::kNumber
                                                     : id::kClose;
        // Comes after the show and enable calls because a hidden or disabled control cannot take
        // the focus. It runs on every redraw, so the view must keep its focus on the number while
        // the user types there.
        SetFocus(GetDlgItem(dialog_, focus));
        applying_ = false;
    }

    HWND dialog_;
    CLmoCtrl control_;
    std::unique_ptr<StageMachine> machine_;
    std::string recording_file_;
    std::vector<std::string> shown_log_;
    // Nonzero only while wait_for_done() is waiting.
    HANDLE done_ = 0;
    bool applying_ = false;
    bool ending_ = false;
};

// The WizardDialog is owned by the window through DWLP_USER: made at WM_INITDIALOG, deleted at
// WM_DESTROY. Messages outside that span find a null pointer, hence the checks.
INT_PTR wizard_proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* wizard = reinterpret_cast<WizardDialog*>(GetWindowLongPtr(dialog, DWLP_USER));
    switch (msg) {
        case WM_INITDIALOG: {
            wizard = new WizardDialog(dialog);
            // Stored before init() runs, since init() changes controls and their notifications
            // come back through this procedure.
            SetWindowLongPtr(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(wizard));
            wizard->init();
            // FALSE keeps the focus that init() has already set; TRUE would let the dialog manager
            // move it to its own choice.
            return FALSE;
        }
        case WM_COMMAND:
            if (wizard != nullptr) wizard->command(LOWORD(wparam), HIWORD(wparam));
            return TRUE;
        case WM_QUERYDRAGICON:
            // One of the few messages whose answer a dialog procedure returns directly instead of
            // through DWLP_MSGRESULT.
            return static_cast<INT_PTR>(
                LoadIcon(GetModuleHandle(nullptr), MAKEINTRESOURCE(kIconId)));
        case WM_DESTROY:
            if (wizard != nullptr) {
                // The control is shut down before the delete because its event handlers hold a
                // bare pointer to this object.
                wizard->destroy();
                delete wizard;
                SetWindowLongPtr(dialog, DWLP_USER, 0);
            }
            return FALSE;
        default:
            (void)lparam;
            return FALSE;
    }
}

}  // namespace

// COM is initialised around the whole life of the dialog, since the control is created and
// destroyed inside it. DialogBoxParam blocks until the dialog ends, and its result is ignored: the
// function returns 0 even if the dialog could not be opened.
int run_wizard(HINSTANCE instance) {
    CoInitialize(nullptr);
    const DialogTemplate t = wizard_template();
    RegisterDialogTemplate(instance, MAKEINTRESOURCE(kDialogId), t);
    DialogBoxParam(instance, MAKEINTRESOURCE(kDialogId), 0, wizard_proc, 0);
    CoUninitialize();
    return 0;
}

}  // namespace mv::vetwiz
