// The removal engine: path tokens, removing files and folders with their
// flags, the deferred list, registry lines, key trees and the system's
// driver entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/os_class.h"
#include "install/uninst/deferred_run.h"
#include "install/uninst/driver_cleanups.h"
#include "install/uninst/path_tokens.h"
#include "install/uninst/registry_lines.h"
#include "install/uninst/remove_path.h"
#include "install/uninst/testing/uninst_test_support.h"
#include "install/uninst/uninst_state.h"
#include "platform/core/file_attributes.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/ini/profile.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/os_version.h"
#include "platform/sysinfo/session_user.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"

namespace {

using namespace mv::uninst;
using namespace mv::uninst::testing;
using mv::platform::OsClass;

constexpr const char* kInstallFolder = "C:\\Program Files\\Mervanto";

// Each test runs in a test root of its own, created as a member before SetUp fills it. Tests start
// as Windows XP, with an install folder that holds the uninstaller, which the deferred removal
// copies.
class RemovalEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        set_os(OsClass::XP);
        // Message boxes answer themselves with their default button, so no test waits for a user.
        mv::ui::automation::set_message_box_policy(mv::ui::session::BoxPolicy::DefaultButton);
        // The uninstaller's state is shared by the whole process; without the reset a remembered
        // install path would leak into the next test.
        state() = UninstState{};
        CreateDirectory("C:\\Program Files", nullptr);
        CreateDirectory(kInstallFolder, nullptr);
        put(std::string(kInstallFolder) + "\\PvUninst.exe", "the uninstaller");
    }

    // The class of the system is remembered once asked for, so it must be forgotten after the
    // change; otherwise code such as delete_key_tree could go on following the earlier system.
    static void set_os(OsClass os) {
        mv::platform::set_session_os(os);
        mv::win32::forget_os_class();
    }

    // The entries of the deferred list, "path=how".
    static std::vector<std::string> deferred_entries() {
        std::vector<std::string> out;
        char buffer[8192] = {};
        const std::string list = ini_host_path(deferred_places().list);
        // The section comes back as strings that each end in a zero, with one more zero after the
        // last. The loop steps by length plus one and stops at the empty string or at the returned
        // count.
        const DWORD n = GetPrivateProfileSection("do", buffer, sizeof buffer, list.c_str());
        for (DWORD at = 0; at < n && buffer[at];
             at += static_cast<DWORD>(std::strlen(buffer + at)) + 1)
            out.emplace_back(buffer + at);
        return out;
    }
    // The command the user's RunOnce key holds for the uninstaller; a missing key and a missing
    // value both read as empty.
    static std::string run_once_value() {
        HKEY key = 0;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, kRunOnceKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return {};
        char text[1024] = {};
        // One byte less than the buffer, which was filled with zeros, so the text ends in a zero
        // even if the stored value does not.
        DWORD size = sizeof text - 1;
        const LONG rc = RegQueryValueEx(key, kRunValueName, nullptr, nullptr,
                                        reinterpret_cast<BYTE*>(text), &size);
        RegCloseKey(key);
        return rc == ERROR_SUCCESS ? text : "";
    }

    mv::testing::ScopedTestRoot root_;
};

// Covers the three tokens @P, @S and @W and the order in which the install path is looked up. The
// steps build on one another: first no machine key, then the key without the value, then an empty
// value, then a real one.
TEST_F(RemovalEngineTest, PathTokensExpandOrFail) {
    const std::string system = mv::platform::system_directory();
    const std::string windows = mv::platform::windows_directory();
    struct Case {
        std::string path;
        bool ok;
        std::string expanded;
    };
    state().remembered_install_path = "D:\\Remembered";
    // No key: the remembered install path.
    for (const Case& c : {
             Case{"@P\\PvUninst.exe", true, "D:\\Remembered\\PvUninst.exe"},
             Case{"@P", true, "D:\\Remembered"},
             Case{"@S\\Drivers\\LmNtDrv.sys", true, system + "\\Drivers\\LmNtDrv.sys"},
             Case{"@W\\inf\\oem1.inf", true, windows + "\\inf\\oem1.inf"},
             Case{"C:\\plain.txt", true, "C:\\plain.txt"},
             Case{"@X\\file", false, ""},
             Case{"@s\\lower.dll", false, ""},
             Case{"@", false, ""},
             Case{"@S\\" + std::string(300, 'x'), false, ""},
         }) {
        // A fresh string for each case, so no result can be left over from the case before. The
        // refused ones are an unknown letter, a lower-case token, a lone "@" and a name of 300
        // characters, which is longer than MAX_PATH.
        std::string out;
        EXPECT_EQ(expand_path_tokens(c.path, &out), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(out, c.expanded) << c.path;
        }
    }
    std::string out;
    // The key without the value: the default install path.
    set_string(HKEY_LOCAL_MACHINE, kMachineKey, "Path", "x");
    ASSERT_TRUE(expand_path_tokens("@P\\a", &out));
    EXPECT_EQ(out, std::string(kDefaultInstallPath) + "\\a");
    // An empty value: the remembered one; a value: that value.
    set_string(HKEY_LOCAL_MACHINE, kMachineKey, kInstallPathValue, "");
    ASSERT_TRUE(expand_path_tokens("@P\\a", &out));
    EXPECT_EQ(out, "D:\\Remembered\\a");
    set_string(HKEY_LOCAL_MACHINE, kMachineKey, kInstallPathValue, "E:\\Inst\\");
    ASSERT_TRUE(expand_path_tokens("@P\\a", &out));
    // The stored path ends in a backslash and the rest begins with one; the result must hold just
    // one of them.
    EXPECT_EQ(out, "E:\\Inst\\a");
}

// Each row stores a file in the system folder, prepares its count, attribute or lock, removes it
// once, and then checks the result, the file, the count and the deferred list together.
TEST_F(RemovalEngineTest, RemovePathHonoursCountsAttributesLocksAndTheDeferFlag) {
    const std::string shared_key = kSharedDllsKey;
    struct Case {
        const char* name;
        unsigned flags;
        int count;       // shared count to store, -1: none
        bool read_only;  // the file is read-only
        bool locked;     // the file is held open without delete sharing
        bool result;
        bool file_stays;
        int count_after;  // -1: the value is gone
        bool scheduled;
    };
    // A shared count of 3 drops to 2 and the file stays, which is still a success. A count of 1,
    // or none, lets the file go and leaves no value behind. Without kShared the count does not
    // protect the file: a stored 5 goes along with it. A locked file is a success only with
    // kDefer, which schedules it.
    const Case cases[] = {
        {"count3.dll", kShared, 3, false, false, true, true, 2, false},
        {"count1.dll", kShared, 1, false, false, true, false, -1, false},
        {"nocount.dll", kShared, -1, false, false, true, false, -1, false},
        {"unshared.dll", 0, 5, false, false, true, false, -1, false},
        {"readonly.dll", 0, -1, true, false, true, false, -1, false},
        {"locked-defer.dll", kDefer, -1, false, true, true, true, -1, true},
        {"locked.dll", 0, -1, false, true, false, true, -1, false},
    };
    for (const Case& c : cases) {
        const std::string path = system_file(c.name);
        put(path, "x");
        // A count of -1 stores nothing, which is not the same as storing 0.
        if (c.count >= 0) {
            set_dword(HKEY_LOCAL_MACHINE, shared_key, path, static_cast<DWORD>(c.count));
        }
        if (c.read_only) {
            ASSERT_TRUE(SetFileAttributes(path.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        // The handle shares reading but not deletion, so DeleteFile fails for as long as it is
        // open.
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.locked)
            held = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, 0);
        EXPECT_EQ(remove_path(c.flags, std::string("@S\\") + c.name), c.result) << c.name;
        // Closed before the checks: a locked file must still be there once nothing holds it, which
        // shows that it was left and not merely marked for deletion.
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        EXPECT_EQ(exists(path), c.file_stays) << c.name;
        DWORD count = 0;
        const bool has_count = value_exists(HKEY_LOCAL_MACHINE, shared_key, path, &count);
        EXPECT_EQ(has_count, c.count_after >= 0) << c.name;
        if (c.count_after >= 0) {
            EXPECT_EQ(count, static_cast<DWORD>(c.count_after)) << c.name;
        }
        const auto entries = deferred_entries();
        // A scheduled file is an entry of its full expanded path with "del", not of the "@S" form
        // that was passed in.
        const bool scheduled =
            std::find(entries.begin(), entries.end(), path + "=del") != entries.end();
        EXPECT_EQ(scheduled, c.scheduled) << c.name;
    }
    // What was scheduled runs at the user's next log-on: the copy of the
    // uninstaller and its list, both quoted.
    const DeferredPlaces places = deferred_places();
    EXPECT_TRUE(exists(places.program));
    EXPECT_EQ(run_once_value(), "\"" + places.program + "\" -U\"" + places.list + "\"");
}

// The steps share one deferred list, so the later checks count on what the earlier steps did or
// did not schedule.
TEST_F(RemovalEngineTest, WildcardsBadTokensMissingFilesAndFolders) {
    put(system_file("kdx_us1.inf"), "1");
    put(system_file("kdx_us2.inf"), "2");
    put(system_file("other.inf"), "3");
    // One call removes both matching files; "other.inf" shows that the pattern is not taken more
    // widely.
    EXPECT_TRUE(remove_path(0, "@S\\kdx_us*.inf"));
    EXPECT_FALSE(exists(system_file("kdx_us1.inf")));
    EXPECT_FALSE(exists(system_file("kdx_us2.inf")));
    EXPECT_TRUE(exists(system_file("other.inf")));
    EXPECT_TRUE(deferred_entries().empty());

    // A missing file is no failure to defer: nothing is scheduled for it.
    EXPECT_FALSE(remove_path(kDefer, "@S\\missing.dll"));
    EXPECT_TRUE(deferred_entries().empty());
    // The uninstaller's copy is not made either as long as nothing has been scheduled.
    EXPECT_FALSE(exists(deferred_places().program));

    // A pattern that matches nothing, with the defer flag, is scheduled itself.
    EXPECT_TRUE(remove_path(kDefer, "@S\\kdx_hi*.inf"));
    // The entry keeps its star, so the pattern is matched again when the deferred list runs.
    EXPECT_EQ(deferred_entries(), std::vector<std::string>{system_file("kdx_hi*.inf") + "=del"});

    // Another token fails and touches nothing.
    EXPECT_FALSE(remove_path(kDefer, "@Q\\other.inf"));
    EXPECT_TRUE(exists(system_file("other.inf")));
    // The one entry is still that of the pattern above; the failed token added none, although
    // kDefer was set.
    EXPECT_EQ(deferred_entries().size(), 1u);

    // A folder goes when it is empty; a full one is scheduled with the flag.
    const std::string folder = std::string(kInstallFolder) + "\\bin";
    ASSERT_TRUE(CreateDirectory(folder.c_str(), nullptr));
    // The file keeps the folder from being empty, so it cannot be removed yet.
    put(folder + "\\left.txt", "x");
    EXPECT_FALSE(remove_path(kFolder, "@P\\bin"));
    EXPECT_TRUE(remove_path(kFolder | kDefer, "@P\\bin"));
    EXPECT_TRUE(exists(folder));
    // Folders are scheduled with "rd" where files have "del". The entry also shows that "@P" means
    // the default install path here, where no test step has set another.
    EXPECT_EQ(deferred_entries().back(), std::string(kDefaultInstallPath) + "\\bin=rd");
    ASSERT_TRUE(DeleteFile((folder + "\\left.txt").c_str()));
    // Once the folder is empty it goes at once, without the defer flag.
    EXPECT_TRUE(remove_path(kFolder, "@P\\bin"));
    EXPECT_FALSE(exists(folder));
}

// The value names "a,b,c" and "a" differ only after the first comma, so a name cut at a later
// comma would remove the wrong one or none.
TEST_F(RemovalEngineTest, RegistryLinesRemoveKeysAndValuesByTheirWholeName) {
    const std::string base = "SOFTWARE\\Test";
    set_string(HKEY_LOCAL_MACHINE, base, "a,b,c", "x");
    set_string(HKEY_LOCAL_MACHINE, base, "a", "y");
    set_string(HKEY_LOCAL_MACHINE, base + "\\Sub\\Deeper", "v", "z");
    set_string(HKEY_CURRENT_USER, "Software\\Kadrix\\PvHide32", "v", "z");
    set_string(HKEY_USERS, ".DEFAULT\\Software\\Kadrix", "v", "z");

    EXPECT_TRUE(remove_registry_line("V,HKLM\\" + base + ",a,b,c"));
    EXPECT_FALSE(value_exists(HKEY_LOCAL_MACHINE, base, "a,b,c"));
    // The shorter name must survive, which proves that the whole rest of the line was taken as the
    // value name.
    EXPECT_TRUE(value_exists(HKEY_LOCAL_MACHINE, base, "a"));
    // Another root, a missing key, a line without a value name: nothing.
    for (const char* line : {"K,HKCR\\SOFTWARE\\Test", "K,HKXX\\SOFTWARE\\Test",
                             "V,HKLM\\SOFTWARE\\Nowhere,a", "V,HKLM\\SOFTWARE\\Test", "K", ""})
        EXPECT_TRUE(remove_registry_line(line)) << line;
    // Checked again after the lines that must do nothing. The one without a value name is the
    // closest call, since it names this very key.
    EXPECT_TRUE(value_exists(HKEY_LOCAL_MACHINE, base, "a"));
    // The key still has the value "a" and the subkeys "Sub\Deeper", so this removes a real tree
    // and not an empty key.
    EXPECT_TRUE(remove_registry_line("K,HKLM\\" + base));
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, base));
    EXPECT_TRUE(remove_registry_line("K,HKCU\\Software\\Kadrix"));
    EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, "Software\\Kadrix"));
    // The first backslash ends the root's name, so ".DEFAULT" is already part of the key path.
    EXPECT_TRUE(remove_registry_line("K,HKU\\.DEFAULT\\Software\\Kadrix"));
    EXPECT_FALSE(key_exists(HKEY_USERS, ".DEFAULT\\Software\\Kadrix"));
}

// Runs once for each way of deleting a tree: NT4 walks entry by entry, while Windows 98 leaves the
// whole tree to one RegDeleteKey call.
TEST_F(RemovalEngineTest, AKeyTreeWalkEndsWhenEntriesCannotBeDeleted) {
    for (OsClass os : {OsClass::NT4, OsClass::Win98}) {
        set_os(os);
        const std::string base = "SOFTWARE\\Porvent";
        // Values on two levels and a second branch give the walk both subkeys and values to step
        // past.
        set_string(HKEY_LOCAL_MACHINE, base + "\\Lumora\\PvHide32", "Path", "x");
        set_string(HKEY_LOCAL_MACHINE, base + "\\Lumora", "v1", "x");
        set_string(HKEY_LOCAL_MACHINE, base + "\\Other", "v2", "x");
        // Without administrator rights nothing of HKLM can be deleted: the
        // walk steps past every entry and ends.
        mv::platform::set_session_administrator(false);
        delete_key_tree(HKEY_LOCAL_MACHINE, base);
        mv::platform::set_session_administrator(true);
        // The deepest value is the first thing the NT walk would reach, so its survival shows that
        // the refused pass deleted nothing there.
        EXPECT_TRUE(value_exists(HKEY_LOCAL_MACHINE, base + "\\Lumora\\PvHide32", "Path"));
        // With the rights restored the same call removes everything, so the first pass left the
        // tree in a state that can be retried.
        delete_key_tree(HKEY_LOCAL_MACHINE, base);
        EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, base)) << mv::platform::os_class_name(os);
    }
}

// Entries are chosen by the driver they hold, not by their own name, and case is ignored: "mixer1"
// goes with "pvwave2k.DLL", while "wave2" stays because it names PvWave32.dll.
TEST_F(RemovalEngineTest, DriverEntriesOfTheWaveDriverGoAndOthersStay) {
    const std::string drivers32 = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";
    set_string(HKEY_LOCAL_MACHINE, drivers32, "wave", "wdmaud.drv");
    set_string(HKEY_LOCAL_MACHINE, drivers32, "wave1", "PvWave2K.dll");
    set_string(HKEY_LOCAL_MACHINE, drivers32, "mixer1", "pvwave2k.DLL");
    set_string(HKEY_LOCAL_MACHINE, drivers32, "wave2", "PvWave32.dll");
    remove_wave_driver_entries("PvWave2K.dll");
    EXPECT_TRUE(value_exists(HKEY_LOCAL_MACHINE, drivers32, "wave"));
    EXPECT_FALSE(value_exists(HKEY_LOCAL_MACHINE, drivers32, "wave1"));
    EXPECT_FALSE(value_exists(HKEY_LOCAL_MACHINE, drivers32, "mixer1"));
    EXPECT_TRUE(value_exists(HKEY_LOCAL_MACHINE, drivers32, "wave2"));
    // An entry that cannot be deleted ends the walk all the same.
    mv::platform::set_session_administrator(false);
    // This time the driver does match "wave2", but the deletion is refused; the call has to return
    // with the entry still in place.
    remove_wave_driver_entries("PvWave32.dll");
    mv::platform::set_session_administrator(true);
    EXPECT_TRUE(value_exists(HKEY_LOCAL_MACHINE, drivers32, "wave2"));
}

// Cleans a long system.ini and then reads it back section by section, to show that only the
// driver's own lines are lost.
TEST_F(RemovalEngineTest, TheSystemIniOf98KeepsEveryOtherLine) {
    set_os(OsClass::Win98);
    std::string text = "[boot]\nshell=Explorer.exe\n[386Enh]\n";
    // The other devices fill the file to 3000 characters or more, so a section cut short by a
    // small buffer would show up as lost lines.
    for (int i = 0; text.size() < 3000; ++i) text += "device=other" + std::to_string(i) + ".vxd\n";
    // The device stands here twice in different case. One cleaning takes out the first line only,
    // and the line after them must keep its place at the end.
    text += "device=LUMO16.VXD\ndevice=lumo16.vxd\nkeyboard=*vkd\n";
    text += "[Drivers]\nwave=mmsndsys.drv\nwave1=PvWave16.dll\nmidi1=pvwave16.DLL\n";
    const std::string ini = mv::platform::windows_directory() + "\\system.ini";
    put(ini, text);
    // The Windows 98 counterpart of the wave1 entry lives in the registry; it must go together
    // with the line in the file.
    set_string(HKEY_LOCAL_MACHINE,
               "SYSTEM\\CurrentControlSet\\Control\\MediaResources\\wave\\wave1", "mappable", "1");
    clean_system_ini_386enh();
    clean_system_ini_drivers();

    const std::string host = ini_host_path(ini);
    // 65536 bytes hold the whole section, so a missing line cannot be the fault of the reading.
    std::vector<char> buffer(1 << 16);
    const DWORD n = GetPrivateProfileSection("386Enh", buffer.data(),
                                             static_cast<DWORD>(buffer.size()), host.c_str());
    std::vector<std::string> lines;
    for (DWORD at = 0; at < n && buffer[at]; at += static_cast<DWORD>(std::strlen(&buffer[at])) + 1)
        lines.emplace_back(&buffer[at]);
    // Only the first line of the virtual device went.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], "device=lumo16.vxd");
    EXPECT_EQ(lines.back(), "keyboard=*vkd");
    EXPECT_EQ(lines.front(), "device=other0.vxd");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "device=LUMO16.VXD"), 0);
    char value[64];
    // The returned number is the length of the text: "mmsndsys.drv" has 12 characters, so the
    // foreign driver is still there.
    EXPECT_EQ(GetPrivateProfileString("Drivers", "wave", "", value, sizeof value, host.c_str()),
              12u);
    // 4 is the length of the default "gone", which is returned only when the entry no longer
    // exists.
    EXPECT_EQ(
        GetPrivateProfileString("Drivers", "wave1", "gone", value, sizeof value, host.c_str()), 4u);
    EXPECT_EQ(
        GetPrivateProfileString("Drivers", "midi1", "gone", value, sizeof value, host.c_str()), 4u);
    EXPECT_FALSE(value_exists(HKEY_LOCAL_MACHINE,
                              "SYSTEM\\CurrentControlSet\\Control\\MediaResources\\wave\\wave1",
                              "mappable"));
    // A section that neither cleaning touches must read as before: "Explorer.exe" has 12
    // characters.
    EXPECT_EQ(GetPrivateProfileString("boot", "shell", "", value, sizeof value, host.c_str()), 12u);
}

// Being on the list is not enough to be deleted: the run checks each place again. Files directly
// in the system folder, in its Drivers folder and in the install folder go; others stay.
TEST_F(RemovalEngineTest, TheDeferredListRemovesOnlyTheSystemsOwnPlacesAndThenItself) {
    const std::string install = "C:\\Program Files\\Mervanto";
    const std::string system = mv::platform::system_directory();
    ASSERT_TRUE(CreateDirectory((system + "\\Drivers").c_str(), nullptr) ||
                exists(system + "\\Drivers"));
    const std::string in_use = system + "\\PvWave2K.dll";
    const std::string driver = system + "\\Drivers\\LmNtDrv.sys";
    const std::string elsewhere = "C:\\precious.doc";
    // Below the system folder, but in a subfolder other than Drivers, so it must be left alone.
    const std::string deeper = system + "\\sub\\deep.dll";
    for (const std::string& f : {in_use, driver, elsewhere}) put(f, "x");
    CreateDirectory((system + "\\sub").c_str(), nullptr);
    put(deeper, "x");
    ASSERT_TRUE(DeleteFile((install + "\\PvUninst.exe").c_str()) || true);
    put(install + "\\PvUninst.exe", "u");
    // Scheduling accepts all of these paths, the foreign ones too; the choice is made only when
    // the list runs.
    for (const std::string& f : {in_use, driver, elsewhere, deeper, install + "\\PvUninst.exe"})
        ASSERT_EQ(schedule_deferred_removal(false, f), 1) << f;
    // The folder is listed after the file inside it, because a folder can be removed only when it
    // is empty.
    ASSERT_EQ(schedule_deferred_removal(true, install), 1);
    // A path that climbs out of the system folder by ".." is taken into the list as well.
    ASSERT_EQ(schedule_deferred_removal(false, system + "\\..\\x.dll"), 1);
    save_install_path_for_deferred_run();
    const DeferredPlaces places = deferred_places();
    // The list is read whole, however long it is.
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(schedule_deferred_removal(false, system + "\\gone" + std::to_string(i) + ".dll"),
                  1);

    // Called directly, with no log-on in between, so the cleaning up checked below is the work of
    // the run itself.
    run_deferred_list(places.list);
    EXPECT_FALSE(exists(in_use));
    EXPECT_FALSE(exists(driver));
    EXPECT_FALSE(exists(install + "\\PvUninst.exe"));
    EXPECT_FALSE(exists(install));
    EXPECT_TRUE(exists(elsewhere));
    EXPECT_TRUE(exists(deeper));
    // List and RunOnce value both go, so the next log-on does not start the removal again.
    EXPECT_FALSE(exists(places.list));
    EXPECT_EQ(run_once_value(), "");
    // The copy that ran goes with the waiting child.
    EXPECT_TRUE(exists(places.program));
}

// The child takes a process handle as text and a program path; it deletes that program only when
// it is the uninstaller's deferred copy.
TEST_F(RemovalEngineTest, TheWaitingChildDeletesOnlyTheDeferredCopy) {
    const DeferredPlaces places = deferred_places();
    ASSERT_TRUE(CreateDirectory(places.folder.c_str(), nullptr));
    put(places.program, "copy");
    put("C:\\other.exe", "x");
    // Not a process handle: the wait returns at once.
    EXPECT_FALSE(run_waiting_child("12", "C:\\other.exe"));
    // A path other than the copy's is refused and its file is left, although the wait was already
    // over.
    EXPECT_TRUE(exists("C:\\other.exe"));
    EXPECT_FALSE(run_waiting_child("-u", ""));
    EXPECT_TRUE(run_waiting_child("12", places.program));
    EXPECT_FALSE(exists(places.program));
    // The folder held nothing but the copy, so it goes as well.
    EXPECT_FALSE(exists(places.folder));
}

}  // namespace
