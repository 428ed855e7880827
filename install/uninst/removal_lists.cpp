/*
 * Holds the fixed removal sequence of each component: end its program, then take away files,
 * registry entries and start menu items. Files go through remove_path, whose flags say whether a
 * locked one may wait for the next log-on, and registry entries through removal lines. Most steps
 * ignore failure so that the rest still happens; only the Vostrel removal can stop early and
 * return false. The core removal deletes HKLM\Software\Porvent, after which a program keyed there
 * is found only through the system folder.
 */
#include "install/uninst/removal_lists.h"

#include <string>

#include "common/hidden_channel.h"
#include "common/interactive_desktop.h"
#include "common/os_class.h"
#include "common/process_start.h"
#include "common/program_paths.h"
#include "install/uninst/driver_cleanups.h"
#include "install/uninst/path_tokens.h"
#include "install/uninst/presence.h"
#include "install/uninst/registry_lines.h"
#include "install/uninst/remove_path.h"
#include "install/uninst/uninst_state.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/kobj/tick_clock.h"
#include "platform/loader/process.h"
#include "platform/paths/win_paths.h"
#include "platform/sysinfo/os_version.h"
#include "platform/ui/message_box.h"
#include "platform/window/window.h"

namespace mv::uninst {
namespace {

// How long the hidden application may take to close its window after its
// "terminate" run has ended.
constexpr DWORD kHiddenWindowGoneMs = 15000;
constexpr DWORD kPollMs = 50;

using platform::OsClass;

void line(const std::string& text) {
    remove_registry_line(text);
}

// Runs a program of the family with "terminate", hidden, until it ends.
void terminate_program(const std::string& program) {
    if (!program.empty())
        win32::start_process(program, {"terminate"}, SW_HIDE, false, win32::StartWait::UntilEnded);
}

// The core files may go only once the hidden application has closed its
// window and ended (its loaded libraries are in use until then): its
// process, asked before it was told to end, is awaited with a bound.
DWORD hidden_application_process() {
    DWORD pid = 0;
    if (HWND w = win32::find_interactive_window(hidden_channel::kWindowClass, nullptr))
        GetWindowThreadProcessId(w, &pid);
    return pid;
}

// Window and process share one limit of 15 seconds. If the window closes after 4000 ms, the
// process gets the remaining 11000; if the time is used up, it is only checked with a wait of 0.
// The removal goes on whatever the outcome.
void wait_for_hidden_application_to_end(HANDLE process) {
    const DWORD start = GetTickCount();
    // The unsigned difference stays right even when the tick count wraps around to 0.
    while (win32::find_interactive_window(hidden_channel::kWindowClass, nullptr) &&
           GetTickCount() - start < kHiddenWindowGoneMs)
        Sleep(kPollMs);
    // Null when no window was found or the process could not be opened; closing the window is then
    // the only sign there is.
    if (!process) return;
    const DWORD spent = GetTickCount() - start;
    WaitForSingleObject(process, spent < kHiddenWindowGoneMs ? kHiddenWindowGoneMs - spent : 0);
    CloseHandle(process);
}

void multimedia_driver_lines(const std::string& driver) {
    line("V,HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\drivers.desc," + driver);
    line("V,HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Wave Mapper\\" + driver +
         ",mappable");
}

// The wave driver and the kernel driver of NT4 (and of 2000 and XP, where
// the installation put them there too).
void remove_nt4_drivers() {
    remove_path(kDefer, "@S\\pvwave32.dll");
    remove_wave_driver_entries("PvWave32.dll");
    multimedia_driver_lines("PvWave32.dll");
    remove_path(kDefer, "@S\\Drivers\\LmNtDrv.sys");
    line("K,HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\System\\LmNtDrv");
    line("K,HKLM\\SYSTEM\\CurrentControlSet\\Services\\LmNtDrv");
}

void remove_start_menu() {
    remove_start_menu_item("Test Wizard.lnk");
    remove_start_menu_item("Uninstall Mervanto.lnk");
    remove_start_menu_item("");
}

}  // namespace

bool remove_core() {
    // The process is found through its window, which is gone after "terminate". The handle is
    // opened now as well, so it keeps meaning this process even if its id is used again.
    const DWORD pid = hidden_application_process();
    const HANDLE process = pid ? OpenProcess(SYNCHRONIZE, FALSE, pid) : HANDLE{0};
    std::string hidden;
    if (win32::hidden_app_program(hidden)) terminate_program(hidden);
    wait_for_hidden_application_to_end(process);
    line("V,HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run,PvHide32");
    // No defer flag: these files depend on the wait above having seen the application end.
    remove_path(0, "@S\\pvhide32.exe");
    remove_path(0, "@S\\vetwiz.exe");
    remove_path(0, "@S\\pvdrv.dll");
    // Unregistering runs code inside the control, so the file must still be there.
    unregister_control("pvphctrl.ocx");
    remove_path(kDefer, "@S\\pvphctrl.ocx");
    remove_path(kDefer, "@S\\kdxusb.dll");
    const OsClass os = platform::session_os();
    // NT4 has only its own drivers to remove, later NT systems both sets, and Windows 95 and 98
    // their 16-bit driver with the system.ini lines.
    if (os == OsClass::NT4) {
        remove_nt4_drivers();
        remove_start_menu();
    } else if (platform::os_is_nt(os)) {
        remove_path(0, "@S\\pvdrv2k.dll");
        remove_path(kDefer, "@S\\pvwave2K.dll");
        remove_wave_driver_entries("PvWave2K.dll");
        multimedia_driver_lines("PvWave2K.dll");
        remove_nt4_drivers();
        remove_start_menu();
    } else {
        remove_start_menu();
        remove_path(kDefer, "@S\\pvwave16.dll");
        clean_system_ini_drivers();
        clean_system_ini_386enh();
        // Put on the deferred list straight away, without trying to delete it now.
        schedule_deferred_removal(false, platform::system_directory() + "\\lumo16.vxd");
    }
    line("K,HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mervanto");
    // The file comes before its folder, which can go only when it is empty.
    remove_path(kDefer, "@P\\PvUninst.exe");
    remove_path(kFolder | kDefer, "@P");
    // Must come before the next line, which deletes the Porvent key with everything below it.
    save_install_path_for_deferred_run();
    line("K,HKLM\\Software\\Porvent");
    line("K,HKU\\.DEFAULT\\Software\\Kadrix");
    line("K,HKCU\\Software\\Kadrix");
    return true;
}

bool remove_tapi_driver() {
    // TAPI gives up the provider before its file goes, so its list does not name a missing file.
    // The result is not needed: the file is removed even when TAPI did not list it.
    find_tapi_provider("PvTsp32.tsp", true);
    remove_path(kDefer, "@S\\pvtsp32.tsp");
    remove_path(0, "@S\\pvwiz32.exe");
    line("K,HKLM\\Software\\Porvent\\Lumora\\PBX");
    remove_path(0, "@P\\Mervanto.isu");
    return true;
}

bool remove_ip_tapi_driver() {
    find_tapi_provider("PvTspIp.tsp", true);
    remove_path(kDefer, "@S\\pvtspip.tsp");
    return true;
}

bool remove_quindrel() {
    std::string program;
    // The call returns once the "terminate" run has ended, so the program is told to close before
    // its files are deleted.
    if (find_component_exe("SOFTWARE\\Porvent\\Lumora\\NetVeil32", "\\NetVeil32.exe", &program))
        terminate_program(program);
    line("V,HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run,NetVeil32");
    for (const char* background : {"NetVeil32", "NvDialer", "NvMonitor"}) {
        line(std::string("K,HKU\\.DEFAULT\\Software\\Kadrix\\") + background);
        line(std::string("K,HKCU\\Software\\Kadrix\\") + background);
        line(std::string("K,HKLM\\Software\\Porvent\\Lumora\\") + background);
    }
    for (const char* file : {"@S\\NetVeil32.exe", "@S\\Quindrel.exe", "@S\\NvDialer.exe",
                             "@S\\NvMonitor.exe", "@S\\NvSetup.exe"})
        remove_path(0, file);
    remove_path(kDefer, "@S\\NvHook.dll");
    remove_path(0, "@S\\Quindrel.hlp");
    remove_path(0, "@S\\Quindrel.cnt");
    for (const char* skin :
         {"@P\\Skins\\Classic.skn", "@P\\Skins\\Steel.skn", "@P\\Skins\\Night.skn"})
        remove_path(0, skin);
    // Comes after the skins; without the defer flag a folder that still holds other files simply
    // stays.
    remove_path(kFolder, "@P\\Skins");
    remove_start_menu_item("Quindrel.lnk");
    remove_start_menu_item("Quindrel Help.lnk");
    const char* libraries[] = {"NvCore.dll",  "NvAudio.ocx", "NvDial.ocx",
                               "NvPhone.ocx", "NvSkin.ocx",  "NvCodec.dll"};
    for (size_t i = 0; i < 6; ++i) {
        // Indexes 1 to 4 are the .ocx controls; the two .dll files at 0 and 5 are not registered.
        if (i >= 1 && i <= 4) unregister_control(libraries[i]);
        // Other programs may use these libraries: the shared count is lowered, and a file goes
        // only when no other user is counted.
        remove_path(kShared | kDefer, std::string("@S\\") + libraries[i]);
    }
    remove_path(0, "@P\\Quindrel.isu");
    return true;
}

bool remove_vostrel() {
    // Its mail extension: held while the application or the mail program
    // runs. One that is not there is gone already.
    std::string extension;
    expand_path_tokens("@S\\VostrelExt.dll", &extension);
    // This test comes first because a failure here returns before anything else of Vostrel has
    // been touched, so the removal can be repeated later.
    if (GetFileAttributes(extension.c_str()) != INVALID_FILE_ATTRIBUTES &&
        !remove_path(0, "@S\\VostrelExt.dll"))
        return false;
    line("V,HKLM\\Software\\Microsoft\\Exchange\\Client\\Extensions,Vostrel");
    std::string program;
    // Stops when the program is missing or cannot be deleted. The extension is gone by then, which
    // a repeated run accepts.
    if (!find_vostrel_program(&program) || !remove_path(0, program)) return false;
    remove_path(kFolder, "@P\\bin");
    line("K,HKLM\\Software\\Porvent\\Lumora\\Vostrel");
    // "No" is the default button, so pressing Enter keeps the data, which has a key of its own
    // apart from the program's.
    if (show_message(state().main_window,
                     "Do you want to delete your data (speed-dial, queues etc.), too ?",
                     MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES)
        line("K,HKLM\\Software\\Vostrel");
    remove_start_menu_item("Vostrel.lnk");
    remove_start_menu_item("Vostrel Help.lnk");
    remove_start_menu_item("Uninstall Vostrel.lnk");
    remove_path(0, "@P\\Vostrel.isu");
    return true;
}

}  // namespace mv::uninst
