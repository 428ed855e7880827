/*
 * Installs the build's files into a fresh test root and checks where each link points. Windows
 * paths are turned into host paths and the link is read there, then compared with the resolved bin
 * folder. The first test covers the default system folder and a repeated install; the second
 * covers another OS class, test files and the two failures. Both need a build that has PvHide32,
 * while most other files are checked only when present.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/loader/install_layout.h"
#include "platform/paths/win_paths.h"
#include "platform/sysinfo/os_version.h"
#include "platform/testing/test_root.h"

namespace {

using namespace mv::platform;

// Failures come back as texts in angle brackets, which equal no real target and show in the test
// output which step failed.
std::string link_target(const char* windows_path) {
    std::string host;
    if (!to_host_path(windows_path, &host)) return "<refused>";
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report the build's file instead.
    if (lstat(host.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return "<no link>";
    char buf[PATH_MAX];
    // readlink adds no terminating null, so the length it returns must be used to build the
    // string.
    ssize_t n = readlink(host.c_str(), buf, sizeof buf - 1);
    return n < 0 ? "<unreadable>" : std::string(buf, static_cast<size_t>(n));
}

// Resolved with realpath because install_system_files resolves its folder too; otherwise a
// symbolic link in the build path would make equal targets differ as text.
std::string bin() {
    char real[PATH_MAX];
    return realpath(mv::testing::program_dir().c_str(), real) ? real : "";
}

TEST(InstallLayout, PutsTheBuildsFilesWhereTheSystemLooksForThem) {
    mv::testing::ScopedTestRoot root;
    ASSERT_TRUE(install_system_files(mv::testing::program_dir()));
    struct Case {
        const char* windows;
        const char* build_file;
    };
    // The lower-case row checks that a name is found whatever its case.
    const Case cases[] = {
        {"C:\\WINDOWS\\SYSTEM32\\PvHide32.exe", "PvHide32"},
        {"C:\\Program Files\\Mervanto\\PvHide32.exe", "PvHide32"},
        {"c:\\windows\\system32\\pvdrv.dll", "PvDrv.so"},
        {"C:\\Program Files\\Mervanto\\PvDrv.dll", "PvDrv.so"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(link_target(c.windows), bin() + "/" + c.build_file) << c.windows;
        EXPECT_NE(GetFileAttributes(c.windows), INVALID_FILE_ATTRIBUTES) << c.windows;
    }
    // Every name the system uses, where the build made the file.
    const Case all[] = {
        {"PvHide32.exe", "PvHide32"},          {"Vetwiz.exe", "Vetwiz"},
        {"PvUninst.exe", "PvUninst"},          {"setup.exe", "setup"},
        {"PvFixWav.exe", "PvFixWav"},          {"PvDrv.dll", "PvDrv.so"},
        {"KdxUSB.dll", "KdxUSB.so"},           {"PvWave32.dll", "PvWave32.so"},
        {"PvTsp32.tsp", "PvTsp32.so"},         {"PvPhCtrl.ocx", "PvPhCtrl.so"},
        {"Pv4Tapi.dll", "Pv4Tapi.so"},         {"LmNtDrv.sys", "LmNtDrv.so"},
        {"KdxVelorand.sys", "KdxVelorand.so"}, {"wdmaud.drv", "wdmaud.so"},
    };
    for (const Case& c : all) {
        // The installer leaves such files out as well, so there is no link to check.
        if (access((bin() + "/" + c.build_file).c_str(), F_OK) != 0) continue;
        std::string path = std::string("C:\\WINDOWS\\SYSTEM32\\") + c.windows;
        EXPECT_EQ(link_target(path.c_str()), bin() + "/" + c.build_file) << path;
    }
    // No check for presence here: this line needs a build with LmNtDrv.so.
    EXPECT_EQ(link_target("C:\\WINDOWS\\SYSTEM32\\DRIVERS\\LmNtDrv.sys"), bin() + "/LmNtDrv.so");
    // Again, over the links already there.
    EXPECT_TRUE(install_system_files(mv::testing::program_dir()));
    EXPECT_EQ(link_target("C:\\WINDOWS\\SYSTEM32\\PvHide32.exe"), bin() + "/PvHide32");
}

TEST(InstallLayout, FollowsTheOsClassAndNamesTestFiles) {
    mv::testing::ScopedTestRoot root;
    // Must come before the install, which asks for the system folder when it is called.
    ASSERT_TRUE(set_session_os(OsClass::Win95));
    ASSERT_TRUE(install_system_files(mv::testing::program_dir(),
                                     {"mv_loader_testchild", "mv_loader_testdll.so"}));
    EXPECT_EQ(link_target("C:\\WINDOWS\\SYSTEM\\PvHide32.exe"), bin() + "/PvHide32");
    EXPECT_EQ(link_target("C:\\WINDOWS\\SYSTEM\\mv_loader_testchild.exe"),
              bin() + "/mv_loader_testchild");
    EXPECT_EQ(link_target("C:\\WINDOWS\\SYSTEM\\mv_loader_testdll.dll"),
              bin() + "/mv_loader_testdll.so");
    // The SYSTEM32 folder of the other OS class must have received nothing.
    EXPECT_EQ(GetFileAttributes("C:\\WINDOWS\\SYSTEM32\\PvHide32.exe"), INVALID_FILE_ATTRIBUTES);

    // Cleared so that the error checked below can only come from the next call.
    SetLastError(0);
    // The system's files are linked first, so the call fails only when it reaches the test file.
    EXPECT_FALSE(install_system_files(mv::testing::program_dir(), {"no_such_test_program"}));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Fails when the bin folder is resolved, before a folder or link is made.
    EXPECT_FALSE(install_system_files(root.path() + "/no-such-bin"));
}

}  // namespace
