// Files that programs use: a running program's file and a loaded library
// cannot be deleted; a child started with inheritance holds the starter's
// inheritable handles under the same values, and a delete-on-close file it
// inherited goes when the child ends.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/loader/library.h"
#include "platform/loader/loader_test_support.h"
#include "platform/loader/process.h"
#include "platform/paths/win_paths.h"

namespace {

constexpr DWORD kGuardMs = 10000;  // only a failure guard

// Runs the test child from the system folder and reads back what it saw. A test starts the child,
// waits with finish, and only then calls report, so that the child is done writing.
class FilesInUseTest : public mv::testing::InstalledSession {
  protected:
    std::string child_path() {
        return mv::platform::system_directory() + "\\mv_loader_testchild.exe";
    }

    // Starts the test child with these arguments.
    PROCESS_INFORMATION start(const std::string& args, BOOL inherit) {
        // The application name is passed as null below, so the program is taken from the first
        // word of this line, quoted in case the folder has blanks. CreateProcess takes a writable
        // buffer, hence a local string.
        std::string line = "\"" + child_path() + "\" " + args;
        STARTUPINFO si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        EXPECT_TRUE(CreateProcess(nullptr, line.data(), nullptr, nullptr, inherit, 0, nullptr,
                                  nullptr, &si, &pi))
            << GetLastError();
        return pi;
    }

    void finish(PROCESS_INFORMATION& pi) {
        // EXPECT rather than ASSERT, so the handles are closed even when the wait runs out.
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, kGuardMs), WAIT_OBJECT_0);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }

    // Reads lines of the form key=value, split at the first '='; lines without one are skipped. A
    // key the child did not write reads as an empty string through operator[], which differs from
    // the "none" the tests expect for a handle that was not passed.
    std::map<std::string, std::string> report() {
        std::string text;
        mv::platform::read_file(mv::platform::session_path("child-report.txt"), text);
        std::map<std::string, std::string> out;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            auto eq = line.find('=');
            if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return out;
    }

    // The same text serves as the child's argument and as the key in its report, so both sides
    // must write handles in lower-case hex without a prefix.
    static std::string hex(HANDLE h) {
        char text[16];
        std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(h));
        return text;
    }

    HANDLE make_file(const char* path, const char* text, SECURITY_ATTRIBUTES* sa, DWORD share,
                     DWORD flags = 0) {
        // The text is written through a separate handle that is closed first. The sharing,
        // inheritance and flags under test thus belong to the second open alone; with
        // FILE_FLAG_DELETE_ON_CLOSE on this one, the file would go before the test began.
        HANDLE w = CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, 0);
        DWORD done = 0;
        WriteFile(w, text, static_cast<DWORD>(std::strlen(text)), &done, nullptr);
        CloseHandle(w);
        return CreateFile(path, GENERIC_READ, share, sa, OPEN_EXISTING, flags, 0);
    }
};

TEST_F(FilesInUseTest, ARunningProgramsFileCannotBeDeletedUntilItEnds) {
    PROCESS_INFORMATION pi = start("block", FALSE);
    // Tried as soon as CreateProcess has returned, so the file must count as in use by then.
    EXPECT_FALSE(DeleteFile(child_path().c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Renaming a running program is allowed, as on Windows; back again.
    const std::string moved = child_path() + ".old";
    EXPECT_TRUE(MoveFile(child_path().c_str(), moved.c_str()));
    // The file in use is followed under its new name; the rename does not free it.
    EXPECT_FALSE(DeleteFile(moved.c_str()));
    EXPECT_TRUE(MoveFile(moved.c_str(), child_path().c_str()));
    // The "block" child is ended from here; finish then waits for its end before the delete is
    // tried again.
    ASSERT_TRUE(TerminateProcess(pi.hProcess, 3));
    finish(pi);
    EXPECT_TRUE(DeleteFile(child_path().c_str()));
}

TEST_F(FilesInUseTest, ALoadedLibrarysFileCannotBeDeletedUntilItIsFreed) {
    const std::string dll = mv::platform::system_directory() + "\\mv_loader_testdll.dll";
    HMODULE m = LoadLibrary(dll.c_str());
    ASSERT_NE(m, 0u);
    // The bare name finds the library already loaded by its full path, and adds a second
    // reference. It therefore takes two FreeLibrary calls to let go of the file.
    HMODULE again = LoadLibrary("mv_loader_testdll.dll");
    EXPECT_EQ(again, m);
    // Another process sees it in use too.
    const auto other = mv::testing::run_child_to_end(
        [&] { return !DeleteFile(dll.c_str()) && GetLastError() == ERROR_ACCESS_DENIED ? 0 : 1; });
    // 0 means that the delete was refused with ERROR_ACCESS_DENIED; a delete that worked, or
    // failed for another reason, gives 1.
    EXPECT_EQ(other.exit_code, 0);
    EXPECT_TRUE(FreeLibrary(again));
    EXPECT_FALSE(DeleteFile(dll.c_str()));  // still loaded once
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_TRUE(DeleteFile(dll.c_str()));
}

TEST_F(FilesInUseTest, AChildGetsTheInheritableHandlesUnderTheSameValues) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // An inheritable handle to the test's own process. It is still running when the child looks,
    // so the expected answer is "process" and not "process signalled".
    HANDLE self = OpenProcess(SYNCHRONIZE, TRUE, GetCurrentProcessId());
    HANDLE passed = make_file("C:\\passed.txt", "passed on", &inheritable, FILE_SHARE_READ);
    // Without security attributes the handle is not inheritable, so the child must not see it even
    // when started with inheritance.
    HANDLE kept = make_file("C:\\kept.txt", "kept", nullptr, FILE_SHARE_READ);
    HANDLE event = CreateEvent(&inheritable, TRUE, FALSE, nullptr);  // not a kind that passes
    ASSERT_NE(self, 0u);
    ASSERT_NE(passed, INVALID_HANDLE_VALUE);
    ASSERT_NE(kept, INVALID_HANDLE_VALUE);
    const std::string args =
        "handles " + hex(self) + " " + hex(passed) + " " + hex(kept) + " " + hex(event);

    struct Case {
        BOOL inherit;
        std::string self, passed, kept;
    };
    // The same handles are used for both starts, so only the inherit argument can make the
    // difference.
    const Case cases[] = {
        {TRUE, "process", "file passed on", "none"},
        {FALSE, "none", "none", "none"},
    };
    for (const Case& c : cases) {
        PROCESS_INFORMATION pi = start(args, c.inherit);
        finish(pi);
        auto r = report();
        EXPECT_EQ(r[hex(self)], c.self) << c.inherit;
        EXPECT_EQ(r[hex(passed)], c.passed) << c.inherit;
        EXPECT_EQ(r[hex(kept)], c.kept) << c.inherit;
        EXPECT_EQ(r[hex(event)], "none") << c.inherit;
    }
    // The child's open of the file has ended with it.
    CloseHandle(passed);
    // The file was opened without FILE_SHARE_DELETE, so one open left over in the test or in a
    // child would make this fail.
    EXPECT_TRUE(DeleteFile("C:\\passed.txt"));
    for (HANDLE h : {self, kept, event}) CloseHandle(h);
}

TEST_F(FilesInUseTest, AnInheritedProcessHandleOfAnEndedProcessIsSignalled) {
    // The process ends after the handle was opened and before the child
    // looks: the child's handle is signalled at once.
    PROCESS_INFORMATION blocker = start("block", FALSE);
    // Opened while the process still runs. This handle stays open when finish closes those in
    // blocker.
    HANDLE watched = OpenProcess(SYNCHRONIZE, TRUE, blocker.dwProcessId);
    ASSERT_NE(watched, 0u);
    ASSERT_TRUE(TerminateProcess(blocker.hProcess, 1));
    // Waits for the end, so the next child cannot start before the watched process is signalled.
    finish(blocker);
    PROCESS_INFORMATION pi = start("handles " + hex(watched), TRUE);
    finish(pi);
    EXPECT_EQ(report()[hex(watched)], "process signalled");
    CloseHandle(watched);
}

TEST_F(FilesInUseTest, AnInheritedDeleteOnCloseFileGoesWhenTheChildEnds) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // FILE_SHARE_DELETE lets other opens live beside one that will delete the file.
    HANDLE doc = make_file("C:\\WINDOWS\\TEMP\\Del1.TMP", "copy", &inheritable,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(doc, INVALID_HANDLE_VALUE);
    // Made before the child starts, so the name exists when the child looks for it. The child
    // stays alive until the event is set, which gives the test time to look at the file.
    HANDLE release = CreateEvent(nullptr, TRUE, FALSE, "mv-files-release");
    PROCESS_INFORMATION pi = start("wait-event mv-files-release", TRUE);
    CloseHandle(doc);
    // The child holds its own open of the file now.
    EXPECT_NE(GetFileAttributes("C:\\WINDOWS\\TEMP\\Del1.TMP"), INVALID_FILE_ATTRIBUTES);
    SetEvent(release);
    finish(pi);
    // The test closed its handle earlier, so the child's end closes the last open and removes the
    // file.
    EXPECT_EQ(GetFileAttributes("C:\\WINDOWS\\TEMP\\Del1.TMP"), INVALID_FILE_ATTRIBUTES);
    CloseHandle(release);
}

}  // namespace
