/*
 * Checks the loader's public calls against a session whose simulated drive holds the install
 * layout and a small test library. That library logs its attach and detach calls to a file, and
 * the tests read the file back to see when DllMain ran. The log's path and the switch that makes
 * an attach fail reach the library through environment variables, which the fixture sets up before
 * a test and clears after it. The tests share one process and so one set of loaded libraries: a
 * test that loads a library must free it, or the next one starts with it attached.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/loader/library.h"
#include "platform/loader/loader_test_support.h"
#include "platform/paths/win_paths.h"
#include "platform/sysinfo/os_version.h"

namespace {

using mv::platform::read_file;

class LibraryTest : public mv::testing::InstalledSession {
  protected:
    void SetUp() override {
        InstalledSession::SetUp();
        log_ = root_.path() + "/dllmain.log";
        setenv("MV_TESTDLL_LOG", log_.c_str(), 1);
        // A refusal inherited from the shell that started the tests would make their loads fail.
        unsetenv("MV_TESTDLL_REFUSE");
    }
    void TearDown() override {
        unsetenv("MV_TESTDLL_LOG");
        unsetenv("MV_TESTDLL_REFUSE");
        InstalledSession::TearDown();
    }
    // Reads the whole file anew at each call, so the expected text accumulates: one load and its
    // last free give "attach\ndetach\n".
    std::string log() {
        std::string text;
        read_file(log_, text);
        return text;
    }
    // Fits only exports that take no arguments and return int. A missing export records a failure
    // and gives -1, so the test goes on without calling through null.
    static int call(HMODULE module, const char* name) {
        FARPROC f = GetProcAddress(module, name);
        EXPECT_NE(f, nullptr) << name;
        return f ? reinterpret_cast<int (*)()>(f)() : -1;
    }
    // The buffer starts zeroed, so a call that writes nothing gives an empty string.
    static std::string file_name(HMODULE module) {
        char buf[MAX_PATH] = {};
        GetModuleFileName(module, buf, sizeof buf);
        return buf;
    }

    std::string log_;
};

TEST_F(LibraryTest, AttachesOnceForTwoLoadsAndDetachesAtTheLastFree) {
    HMODULE first = LoadLibrary("mv_loader_testdll.dll");
    ASSERT_NE(first, 0u);
    EXPECT_EQ(log(), "attach\n");
    // The same library under other spellings and from another folder.
    HMODULE again = LoadLibrary("MV_LOADER_TESTDLL");
    // This path names another folder than the one a bare name is found in, but it leads to the
    // same file, so it must give the same handle.
    HMODULE by_path = LoadLibrary("C:\\Program Files\\Mervanto\\mv_loader_testdll.dll");
    EXPECT_EQ(again, first);
    EXPECT_EQ(by_path, first);
    EXPECT_EQ(log(), "attach\n");
    EXPECT_EQ(call(first, "testdll_attached"), 1);

    // Three loads were counted, so these two frees leave one reference and DllMain must not run
    // yet.
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(log(), "attach\n");
    EXPECT_EQ(GetModuleHandle("mv_loader_testdll.dll"), first);
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(log(), "attach\ndetach\n");
    // Cleared first, so the check below cannot pass on an error left by an earlier call.
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetModuleHandle("mv_loader_testdll.dll"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(LibraryTest, EntryPointsAreFoundByNameAndOnlyInTheLibraryItself) {
    HMODULE module = LoadLibrary("mv_loader_testdll.dll");
    ASSERT_NE(module, 0u);
    EXPECT_EQ(call(module, "testdll_answer"), 42);
    // Names match by exact case, and malloc and printf belong to the C library, which the test
    // library merely uses, so a lookup that followed its dependencies would wrongly find them.
    const char* missing[] = {"testdll_missing", "TESTDLL_ANSWER", "", "malloc", "printf"};
    for (const char* name : missing) {
        SetLastError(0);
        EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << name;
    }
    // By ordinal: through the library's table only.
    const auto by_ordinal = [](std::uintptr_t n) { return reinterpret_cast<LPCSTR>(n); };
    // An ordinal travels as a small number in place of the name pointer, so it must not be read as
    // text. Number 7 is the table's entry for testdll_answer.
    EXPECT_EQ(GetProcAddress(module, by_ordinal(7)), GetProcAddress(module, "testdll_answer"));
    for (std::uintptr_t ordinal : {1u, 8u, 0xFFFFu}) {
        SetLastError(0);
        EXPECT_EQ(GetProcAddress(module, by_ordinal(ordinal)), nullptr) << ordinal;
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << ordinal;
    }
    EXPECT_EQ(GetProcAddress(0x7FFF0000u, "testdll_answer"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(LibraryTest, MissingOrBrokenLibrariesFailWithTheirErrors) {
    // The file exists where a bare name is searched, so the failure comes from its contents and
    // not from the search.
    ASSERT_TRUE(
        mv::platform::write_file_atomic(host("WINDOWS/SYSTEM32/Text.dll"), "not a library"));
    struct Case {
        const char* name;
        DWORD error;
    };
    // PvDrv.dll does exist on drive C, but a name with a folder is not searched elsewhere, so the
    // D: path fails.
    const Case cases[] = {
        {"NoSuchLib.dll", ERROR_MOD_NOT_FOUND},
        {"NoSuchLib", ERROR_MOD_NOT_FOUND},
        {"C:\\WINDOWS\\NoSuchLib.dll", ERROR_MOD_NOT_FOUND},
        {"D:\\PvDrv.dll", ERROR_MOD_NOT_FOUND},
        {"", ERROR_MOD_NOT_FOUND},
        {"Text.dll", ERROR_BAD_EXE_FORMAT},
        {"mv_loader_testdll.", ERROR_MOD_NOT_FOUND},  // explicitly no extension
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(LoadLibrary(c.name), 0u) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    // A null name is a bad argument, while the empty name above is merely one that is not found.
    EXPECT_EQ(LoadLibrary(nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(LibraryTest, ARefusedAttachUnloadsTheLibrary) {
    setenv("MV_TESTDLL_REFUSE", "1", 1);
    SetLastError(0);
    EXPECT_EQ(LoadLibrary("mv_loader_testdll.dll"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
    EXPECT_EQ(log(), "attach\ndetach\n");
    EXPECT_EQ(GetModuleHandle("mv_loader_testdll.dll"), 0u);
    // Must go before the second load, which would otherwise be refused too.
    unsetenv("MV_TESTDLL_REFUSE");
    HMODULE module = LoadLibrary("mv_loader_testdll.dll");
    ASSERT_NE(module, 0u);
    EXPECT_EQ(call(module, "testdll_attached"), 1);  // a fresh copy of the library
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(LibraryTest, BareNamesAreSearchedInTheSystemFolderBeforeTheWindowsFolder) {
    // The links below all lead to this one library file. As one file is one library whatever its
    // name, each load is freed before the next; otherwise the next load would return the module
    // already present, with its old path.
    std::string target = mv::testing::program_dir() + "/" + mv::testing::kTestDll;
    ASSERT_EQ(symlink(target.c_str(), host("WINDOWS/OnlyHere.dll").c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), host("WINDOWS/Both.dll").c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), host("WINDOWS/SYSTEM32/Both.dll").c_str()), 0);

    HMODULE only = LoadLibrary("onlyhere.dll");
    ASSERT_NE(only, 0u);
    // The path keeps the spelling given to LoadLibrary, not that of the link OnlyHere.dll.
    EXPECT_EQ(file_name(only), "C:\\WINDOWS\\onlyhere.dll");
    EXPECT_TRUE(FreeLibrary(only));

    HMODULE both = LoadLibrary("Both.dll");
    ASSERT_NE(both, 0u);
    EXPECT_EQ(file_name(both), "C:\\WINDOWS\\SYSTEM32\\Both.dll");
    EXPECT_TRUE(FreeLibrary(both));

    // On 95/98 the system folder is SYSTEM, where the library is not.
    ASSERT_TRUE(mv::platform::set_session_os(mv::platform::OsClass::Win98));
    // The same name now resolves to the link in the Windows folder, the next one searched.
    HMODULE old = LoadLibrary("Both.dll");
    ASSERT_NE(old, 0u);
    EXPECT_EQ(file_name(old), "C:\\WINDOWS\\Both.dll");
    EXPECT_TRUE(FreeLibrary(old));
}

TEST_F(LibraryTest, ModuleFileNameIsCutToTheBufferAndTerminated) {
    HMODULE module = LoadLibrary("mv_loader_testdll.dll");
    ASSERT_NE(module, 0u);
    const std::string path = "C:\\WINDOWS\\SYSTEM32\\mv_loader_testdll.dll";
    char buf[MAX_PATH];
    EXPECT_EQ(GetModuleFileName(module, buf, sizeof buf), path.size());
    EXPECT_EQ(buf, path);
    // The filler shows which bytes the next call writes: with size 8 it is the seven characters
    // "C:\WIND" and a terminator, so buf[8] keeps its '#'.
    std::memset(buf, '#', sizeof buf);
    SetLastError(0);
    EXPECT_EQ(GetModuleFileName(module, buf, 8), 8u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_STREQ(buf, path.substr(0, 7).c_str());
    EXPECT_EQ(buf[8], '#');
    // The path has 41 characters and needs 42 bytes. With 41 the result equals that of a full
    // copy, so only the last error tells them apart.
    EXPECT_EQ(GetModuleFileName(module, buf, static_cast<DWORD>(path.size())), path.size());
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(GetModuleFileName(module, buf, sizeof buf), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(LibraryTest, TheRunningProgramHasAWindowsPath) {
    // A program started from outside the session is named as if it were in
    // the system folder; a path given for another program is not taken.
    std::string exe = mv::testing::program_dir() + "/platform_loader_tests";
    const std::string expected = "C:\\WINDOWS\\SYSTEM32\\platform_loader_tests.exe";
    // The variable names a program other than the running one, so it must be ignored.
    setenv("MERVANTO_PROGRAM", "C:\\WINDOWS\\SYSTEM32\\mv_loader_testchild.exe", 1);
    EXPECT_EQ(file_name(0), expected);
    EXPECT_EQ(file_name(kProgramModule), expected);
    unsetenv("MERVANTO_PROGRAM");
    EXPECT_EQ(GetModuleHandle(nullptr), kProgramModule);
    EXPECT_EQ(GetModuleHandle("platform_loader_tests.exe"), kProgramModule);
    // Through its own link in the install folder it is named there.
    ASSERT_EQ(
        symlink(exe.c_str(), host("Program Files/Mervanto/platform_loader_tests.exe").c_str()), 0);
    // The link was made after the earlier calls, so the answer may not be remembered from them.
    EXPECT_EQ(file_name(0), "C:\\Program Files\\Mervanto\\platform_loader_tests.exe");
}

TEST_F(LibraryTest, TheSystemsOwnLibrariesLoadFromTheInstallLayout) {
    HMODULE module = LoadLibrary("PvDrv.dll");
    ASSERT_NE(module, 0u) << GetLastError();
    EXPECT_EQ(file_name(module), "C:\\WINDOWS\\SYSTEM32\\PvDrv.dll");
    EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
