// A whole uninstall in a session where the system is installed, as a user
// runs it: the hidden application runs with a client holding the device, a
// multimedia program holds the wave driver and a helper holds Vostrel's mail
// extension. Then the machine restarts, the user logs on, and the deferred
// run removes what was in use.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/command_block.h"
#include "common/command_results.h"
#include "common/hidden_channel.h"
#include "common/os_class.h"
#include "common/system_commands.h"
#include "install/uninst/remove_path.h"
#include "install/uninst/testing/uninst_test_support.h"
#include "platform/core/file_attributes.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/loader/install_layout.h"
#include "platform/loader/process.h"
#include "platform/paths/file_find.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"
#include "platform/session/session.h"
#include "platform/sysinfo/os_version.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/ui/message_box.h"

namespace {

using mv::platform::OsClass;
namespace automation = mv::ui::automation;
using namespace mv::uninst::testing;

// The caption by which the test finds the uninstaller's component dialog among the session's
// windows.
constexpr const char* kCaption = "Mervanto Uninstall:";
constexpr const char* kInstall = "C:\\Program Files\\Mervanto";
constexpr const char* kMachineKey = "SOFTWARE\\Porvent\\Lumora\\PvHide32";
// The list of wave and mixer drivers. The fixture writes two entries that name PvWave32.dll and
// one that names wdmaud.drv, so the test can see the first two go and the third stay.
constexpr const char* kDrivers32 = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";

// The system's own files in the system folder (and its drivers).
const char* const kSystemFiles[] = {
    "PvHide32.exe", "PvDrv.dll",  "PvWave32.dll", "PvPhCtrl.ocx",   "KdxUSB.dll",
    "PvTsp32.tsp",  "Vetwiz.exe", "kdxPhone.exe", "VostrelExt.dll", "Drivers\\LmNtDrv.sys"};

// Runs once for each OS class it is given. The pids of the started programs gather in children_,
// so that a test that stops halfway leaves no process behind.
class UninstallSession : public ::testing::TestWithParam<OsClass> {
  protected:
    void SetUp() override {
        // The session's class is set before anything is installed, and the remembered one is
        // dropped so that a run does not go on with the class of the run before. A fatal assertion
        // in install_system leaves only that method, but gtest then skips the test body.
        mv::platform::set_session_os(GetParam());
        mv::win32::forget_os_class();
        install_system();
    }
    void TearDown() override {
        // The kill comes first and the wait then collects the child. TearDown runs before the
        // members are destroyed, so the helpers are gone before root_ is.
        for (pid_t p : children_) {
            kill(p, SIGKILL);
            mv::testing::wait_child(p, 5000);
        }
    }

    static std::string system(const std::string& name) { return system_file(name); }
    static void set(HKEY root, const std::string& key_path, const char* name,
                    const std::string& text) {
        set_string(root, key_path, name, text);
    }
    static void set(HKEY root, const std::string& key_path, const char* name, DWORD value) {
        set_dword(root, key_path, name, value);
    }
    // NT4 keeps the common profile under the Windows folder, the later systems under Documents and
    // Settings, so the group's path follows the class under test.
    std::string start_menu_group() const {
        return GetParam() == OsClass::NT4
                   ? mv::platform::windows_directory() +
                         "\\profiles\\All Users\\Start Menu\\Programs\\Mervanto"
                   : "C:\\Documents and Settings\\All Users\\Start Menu\\Programs\\Mervanto";
    }

    // The files and settings of an installed system, as the installer and
    // the hidden application leave them.
    void install_system() {
        const std::string bin = mv::testing::program_dir();
        ASSERT_TRUE(mv::platform::install_system_files(bin, {"uninst_testhelper"}));
        ASSERT_TRUE(mv::platform::install_system_files(bin + "/test_usb"));
        if (GetParam() == OsClass::NT4) {
            // A serial model on NT4: the test mixer driver plays the wave
            // driver's command channel.
            ASSERT_TRUE(mv::platform::install_system_files(bin, {"test_mixer_driver.so"}));
            set(HKEY_LOCAL_MACHINE, kDrivers32, "mixer", "test_mixer_driver.dll");
        }
        // The program folder holds the uninstaller and the setup log only.
        WIN32_FIND_DATA data{};
        // The names are gathered first and deleted after FindClose, so the folder does not change
        // under a running search.
        std::vector<std::string> names;
        HANDLE search = FindFirstFile((std::string(kInstall) + "\\*").c_str(), &data);
        ASSERT_NE(search, INVALID_HANDLE_VALUE);
        // FindFirstFile has already delivered an entry, so the body must run before the first
        // FindNextFile.
        do names.push_back(data.cFileName);
        while (FindNextFile(search, &data));
        FindClose(search);
        for (const std::string& n : names)
            if (n != "PvUninst.exe") DeleteFile((std::string(kInstall) + "\\" + n).c_str());
        put(std::string(kInstall) + "\\Mervanto.isu");
        put(system("kdxPhone.exe"));
        put(system("VostrelExt.dll"));
        CreateDirectory(system("Drivers").c_str(), nullptr);
        // A driver file that the copying above already brought is kept.
        if (!exists(system("Drivers\\LmNtDrv.sys"))) put(system("Drivers\\LmNtDrv.sys"));

        set(HKEY_LOCAL_MACHINE, kMachineKey, "Install Path", kInstall);
        set(HKEY_LOCAL_MACHINE, kMachineKey, "Path", system("PvHide32.exe"));
        set(HKEY_LOCAL_MACHINE, kMachineKey, "Com-Port",
            DWORD{GetParam() == OsClass::NT4 ? 1u : 96u});
        set(HKEY_LOCAL_MACHINE, kMachineKey, "Handle USB", DWORD{1});
        set(HKEY_LOCAL_MACHINE, "SOFTWARE\\Porvent\\Kadrix", "Path", system("kdxPhone.exe"));
        set(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "PvHide32",
            "\"" + system("PvHide32.exe") + "\"");
        set(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mervanto",
            "UninstallString", std::string(kInstall) + "\\PvUninst.exe");
        set(HKEY_LOCAL_MACHINE, kDrivers32, "wave1", "PvWave32.dll");
        set(HKEY_LOCAL_MACHINE, kDrivers32, "mixer9", "PvWave32.dll");
        set(HKEY_LOCAL_MACHINE, kDrivers32, "wave", "wdmaud.drv");
        set(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\LmNtDrv", "ImagePath",
            "System32\\Drivers\\LmNtDrv.sys");
        set(HKEY_CURRENT_USER, "Software\\Kadrix\\PvHide32", "Device Build", DWORD{7});
        const std::string group = start_menu_group();
        std::string folder;
        // Makes each parent in turn, as CreateDirectory makes one level only. In the XP path the
        // backslashes are found at 2 and 25, giving "C:" and then "C:\Documents and Settings"; a
        // call for a folder that exists just fails, which is ignored. The last part has no
        // backslash after it and is made below the loop.
        for (size_t at = 0; (at = group.find('\\', at + 1)) != std::string::npos;)
            CreateDirectory(group.substr(0, at).c_str(), nullptr);
        CreateDirectory(group.c_str(), nullptr);
        put(group + "\\Test Wizard.lnk");
        put(group + "\\Uninstall Mervanto.lnk");
    }

    pid_t spawn(const std::string& program, const std::vector<std::string>& args) {
        const pid_t p = mv::testing::spawn_program(program, args);
        // EXPECT and not ASSERT, because gtest's fatal assertions need a function that returns
        // void.
        EXPECT_GT(p, 0) << program;
        children_.push_back(p);
        return p;
    }
    // A helper that holds a file; waits until it does.
    void hold(const char* how, const std::string& path) {
        // The helper reports through a session file named after its pid, for example held-4211,
        // and the wait ends when that file can be read. A timeout leaves only this method, so the
        // caller still goes on.
        const pid_t p = spawn("uninst_testhelper", {how, path});
        std::string text;
        ASSERT_TRUE(mv::testing::wait_until(
            [&] {
                return mv::platform::read_file(
                    mv::platform::session_path("held-" + std::to_string(p)), text);
            },
            kGuardMs))
            << how << " " << path;
    }
    // Ends a helper early, which closes what it holds. The wait makes sure it is gone before the
    // caller continues, and its pid leaves children_ so that TearDown does not kill a process that
    // got the same number later.
    void release(pid_t p) {
        kill(p, SIGKILL);
        mv::testing::wait_child(p, 5000);
        children_.erase(std::remove(children_.begin(), children_.end(), p), children_.end());
    }

    // Plays a client of the hidden application: the command block travels by WM_COPYDATA and the
    // window's answer comes back as the result. The block may live on the stack because
    // SendMessage returns only after the window has handled it.
    static LRESULT request(HWND hidden, DWORD request_class, DWORD command = 0) {
        mv::CommandBlock b = mv::make_command_block(request_class, command, 0);
        COPYDATASTRUCT data{mv::hidden_channel::kKindPstnRequest, sizeof b, &b};
        return SendMessage(hidden, WM_COPYDATA, static_cast<WPARAM>(hidden),
                           reinterpret_cast<LPARAM>(&data));
    }

    // Answers the tick and, if asked, whether the user could change it. A missing control fails
    // the test but does not stop it.
    static bool checked(HWND dialog, int id, bool* enabled = nullptr) {
        const BoxState state = control_state(dialog, id);
        EXPECT_TRUE(state.found) << id;
        if (enabled) *enabled = state.enabled;
        return state.ticked;
    }

    mv::testing::ScopedTestRoot root_;
    std::vector<pid_t> children_;
};

// The steps depend on their order: each box must be answered as the uninstaller shows it, and the
// holders let go only after a refusal has been seen.
TEST_P(UninstallSession, RemovesEverythingNowOrAtTheNextLogOn) {
    // The hidden application with a client that holds the device.
    spawn("PvHide32", {});
    HWND hidden = 0;
    ASSERT_TRUE(mv::testing::wait_until(
        [&] { return (hidden = FindWindow(mv::hidden_channel::kWindowClass, nullptr)) != 0; },
        kGuardMs));
    ASSERT_EQ(request(hidden, mv::request_class::kOpenPlug),
              static_cast<LRESULT>(mv::cmd_result::kOpened));
    // Answers 1 while a client has the device and 0 once it was let go; the two waits below poll
    // it.
    const auto in_use = [&] {
        return request(hidden, mv::request_class::kCommand, mv::client_command::kDeviceInUse);
    };
    ASSERT_TRUE(mv::testing::wait_until([&] { return in_use() == 1; }, kGuardMs));
    // A multimedia program holds the wave driver; the mail program holds
    // Vostrel's extension.
    hold("load", system("PvWave32.dll"));
    // The helper that has PvWave32.dll loaded. It is not released before the restart, so the wave
    // driver stays in use for the whole removal and has to be deferred.
    const pid_t mail = children_.back();
    hold("hold", system("VostrelExt.dll"));
    const pid_t extension_holder = children_.back();
    (void)mail;

    // The user starts the uninstall command.
    std::string command = "\"" + std::string(kInstall) + "\\PvUninst.exe\"";
    STARTUPINFO si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The path is quoted because "Program Files" has a space, and no argument follows, which
    // selects the component mode. CreateProcess may write into the command line, so it gets the
    // string's own buffer and not a constant.
    ASSERT_TRUE(CreateProcess(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &si, &pi));
    CloseHandle(pi.hThread);
    const HWND dialog = automation::wait_window(kCaption, kGuardMs);
    ASSERT_NE(dialog, 0u);
    // Each call that passes this variable overwrites it; the call for 1002 does not, so only its
    // tick is tested.
    bool enabled = true;
    EXPECT_TRUE(checked(dialog, 1005, &enabled));  // the core: ticked, and fixed
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(checked(dialog, 1004, &enabled));  // Vostrel
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(checked(dialog, 1002));             // the TAPI driver
    EXPECT_FALSE(checked(dialog, 1001, &enabled));  // no Quindrel here
    EXPECT_FALSE(enabled);

    ASSERT_TRUE(automation::click(automation::find_control(dialog, IDOK)));
    // The client still has the device, so this Retry must bring the same box once more.
    answer("Mervanto device is turned ON or being used", IDRETRY);
    // Asked again while the client holds the device; then the client lets it
    // go, and Retry goes on.
    const HWND again = next_box("Mervanto device is turned ON or being used");
    ASSERT_EQ(request(hidden, mv::request_class::kClosePlug),
              static_cast<LRESULT>(mv::cmd_result::kClosed));
    // The box stays open until the device reads as free. A Retry sent earlier could raise the box
    // again, and the answer to the next question would wait in vain.
    ASSERT_TRUE(mv::testing::wait_until([&] { return in_use() == 0; }, kGuardMs));
    reply(again, IDRETRY);
    answer("This will remove ALL Mervanto S/W.", IDYES);
    // The same pattern as with the device: one Retry while the extension is still held, then a
    // second box that stays open until the holder has ended.
    answer("could not uninstall Vostrel because the Vostrel application or MS-Outlook", IDRETRY);
    const HWND vostrel = next_box("could not uninstall Vostrel");
    release(extension_holder);
    reply(vostrel, IDRETRY);
    answer("Do you want to delete your data", IDNO);
    answer("To finish uninstallation you must restart Windows", IDOK);
    // The checks below need the final state, so the uninstaller must have ended first.
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, kGuardMs), WAIT_OBJECT_0);
    CloseHandle(pi.hProcess);

    // Removed now: what was not in use.
    EXPECT_FALSE(IsWindow(hidden));
    // Six of the ten names in kSystemFiles. PvWave32.dll is expected to remain, and the other
    // three are looked at only after the log-on.
    for (const char* name : {"PvHide32.exe", "PvDrv.dll", "Vetwiz.exe", "kdxPhone.exe",
                             "VostrelExt.dll", "Drivers\\LmNtDrv.sys"})
        EXPECT_FALSE(exists(system(name))) << name;
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, "Software\\Porvent"));
    EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, "Software\\Kadrix"));
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\LmNtDrv"));
    EXPECT_FALSE(value_exists(HKEY_LOCAL_MACHINE, kDrivers32, "wave1"));
    EXPECT_FALSE(value_exists(HKEY_LOCAL_MACHINE, kDrivers32, "mixer9"));
    // The entry that names wdmaud.drv belongs to Windows and must survive, though it stands in the
    // same key.
    EXPECT_TRUE(value_exists(HKEY_LOCAL_MACHINE, kDrivers32, "wave"));
    EXPECT_FALSE(exists(start_menu_group()));
    // Left for the next log-on: the wave driver and the running uninstaller.
    const auto places = mv::uninst::deferred_places();
    EXPECT_TRUE(exists(system("PvWave32.dll")));
    EXPECT_TRUE(exists(places.program));
    EXPECT_TRUE(exists(places.list));
    // This value starts the deferred run at the next log-on; without it the files above would stay
    // for good.
    EXPECT_TRUE(value_exists(HKEY_CURRENT_USER, mv::uninst::kRunOnceKey, "PvUninst"));

    // The machine restarts and the user logs on.
    const auto restart = mv::platform::session::restart(false);
    ASSERT_TRUE(restart.restarted);
    // The pids from before the restart are forgotten, since TearDown could otherwise kill
    // strangers that were given the same numbers.
    children_.clear();
    const auto started = mv::platform::session::log_on();
    // The log-on reports what it started under the name of the registry value, the same "PvUninst"
    // that was checked above.
    const auto run = std::find_if(started.begin(), started.end(),
                                  [](const auto& s) { return s.name == "PvUninst"; });
    ASSERT_NE(run, started.end());
    ASSERT_NE(run->pid, 0u) << run->error;
    // Only on XP is a closing box expected; its answer lets the run go on to its end.
    if (GetParam() == OsClass::XP) answer("Mervanto uninstallation done !", IDOK);
    // The vanished folder is the sign that the deferred run has finished, so the checks that
    // follow need no waits of their own.
    EXPECT_TRUE(mv::testing::wait_until([&] { return !exists(places.folder); }, kGuardMs));

    // Nothing of the system is left.
    for (const char* name : kSystemFiles) EXPECT_FALSE(exists(system(name))) << name;
    EXPECT_FALSE(exists(kInstall));
    EXPECT_FALSE(value_exists(HKEY_CURRENT_USER, mv::uninst::kRunOnceKey, "PvUninst"));
    EXPECT_FALSE(value_exists(HKEY_LOCAL_MACHINE,
                              "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "PvHide32"));
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE,
                            "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mervanto"));
    // The temporary copy that removed the uninstaller goes with its last handle.
    char temp[MAX_PATH] = {};
    // GetTempPath ends its result with a backslash, so the pattern can be appended directly.
    GetTempPath(sizeof temp, temp);
    WIN32_FIND_DATA data{};
    EXPECT_TRUE(mv::testing::wait_until(
        [&] {
            // A search that finds nothing means the copy is gone. One that finds something is
            // closed at once, so that repeated polling leaves no handles open.
            HANDLE h = FindFirstFile((std::string(temp) + "Del*.TMP").c_str(), &data);
            if (h == INVALID_HANDLE_VALUE) return true;
            FindClose(h);
            return false;
        },
        kGuardMs));
}

INSTANTIATE_TEST_SUITE_P(Systems, UninstallSession, ::testing::Values(OsClass::NT4, OsClass::XP),
                         [](const auto& info) {
                             // Names each run after its OS class, where gtest would otherwise
                             // number them 0 and 1.
                             return std::string(mv::platform::os_class_name(info.param));
                         });

}  // namespace
