// Files on the drive through CreateFile: share modes and delete-on-close
// across processes, a killed holder, the machine's folders for a user
// without administrator rights, links of the install layout, temporary
// file names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/ini/profile.h"
#include "platform/paths/disk_file.h"
#include "platform/paths/win_paths.h"
#include "platform/sysinfo/session_user.h"
#include "platform/testing/test_root.h"

namespace {

// Every test starts with C:\data.txt holding the five bytes "hello" in a test root of its own.
class DiskFileTest : public ::testing::Test {
  protected:
    void SetUp() override { put("C:\\data.txt", "hello"); }

    // Returns void because the ASSERT macros need it; a failed one leaves only this function, and
    // the test goes on. The open shares nothing, so it fails while anyone else has the file open.
    static void put(const char* path, const std::string& text) {
        HANDLE h = CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, 0);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << path << " " << GetLastError();
        DWORD done = 0;
        ASSERT_TRUE(WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr));
        ASSERT_EQ(done, text.size());
        CloseHandle(h);
    }

    static bool exists(const char* path) {
        return GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES;
    }

    // Inside the fixture this name hides the POSIX open. It uses OPEN_EXISTING, so it creates
    // nothing and leaves the content as it is.
    static HANDLE open(DWORD access, DWORD share, DWORD flags = 0,
                       const char* path = "C:\\data.txt") {
        return CreateFile(path, access, share, nullptr, OPEN_EXISTING, flags, 0);
    }

    // Built before SetUp runs, so that put already writes below the test root.
    mv::testing::ScopedTestRoot root_;
};

TEST_F(DiskFileTest, ReadsWhatWasWrittenAndTellsTheDispositions) {
    HANDLE h = open(GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[16] = {};
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &got, nullptr));
    // ReadFile adds no terminator, so the count sets the length. Asking for 16 bytes and getting 5
    // is a success.
    EXPECT_EQ(std::string(buf, got), "hello");
    // Writing needs the access.
    EXPECT_FALSE(WriteFile(h, "x", 1, &got, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(h);

    struct Case {
        const char* path;
        DWORD disposition;
        bool opens;
        DWORD error;
    };
    const Case cases[] = {
        {"C:\\data.txt", CREATE_NEW, false, ERROR_FILE_EXISTS},
        {"C:\\data.txt", OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS},
        {"C:\\data.txt", CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS},
        {"C:\\new.txt", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND},
        {"C:\\missing\\new.txt", OPEN_EXISTING, false, ERROR_PATH_NOT_FOUND},
        {"C:\\new.txt", OPEN_ALWAYS, true, ERROR_SUCCESS},
        {"C:\\WINDOWS", OPEN_EXISTING, false, ERROR_ACCESS_DENIED},
    };
    // The rows run in order and build on each other. C:\new.txt is missing for OPEN_EXISTING and
    // is created by the later OPEN_ALWAYS, and the CREATE_ALWAYS row leaves data.txt empty for the
    // check after the loop.
    for (const Case& c : cases) {
        HANDLE f = CreateFile(c.path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition, 0, 0);
        EXPECT_EQ(f != INVALID_HANDLE_VALUE, c.opens) << c.path << " " << c.disposition;
        // Checked for successful opens too, because the error is the only sign of whether the file
        // was already there. It is read before CloseHandle can change it.
        EXPECT_EQ(GetLastError(), c.error) << c.path << " " << c.disposition;
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    }
    // CREATE_ALWAYS emptied the file.
    HANDLE again = open(GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(ReadFile(again, buf, sizeof buf, &got, nullptr));
    // Reading at the end of a file succeeds with a count of 0.
    EXPECT_EQ(got, 0u);
    CloseHandle(again);
}

// Sharing is checked both ways: each open must share what the other one does. In {W, SR, R, SR}
// the first shares reading, which suits the second, but the second does not share the writing the
// first has, so it is refused.
TEST_F(DiskFileTest, ShareModesDecideWhetherASecondOpenIsAllowed) {
    struct Case {
        DWORD first_access, first_share, second_access, second_share;
        bool allowed;
    };
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE;
    const DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SD = FILE_SHARE_DELETE;
    const Case cases[] = {
        {R, SR, R, SR, true},
        {R, 0, R, SR, false},          // the first allows no reading
        {R, SR, R, 0, false},          // the second does not allow the first's reading
        {R, SR, W, SR, false},         // writing not shared
        {R, SR | SW, W, SR | SW, true},
        {W, SR, R, SR | SW, true},
        {W, SR, R, SR, false},         // the second must share the first's writing
        {0, 0, R | W, 0, true},        // an open for attributes only conflicts with nothing
        {R, SR, DELETE, SR, false},    // deleting not shared
        {R, SR | SD, DELETE, SR, true},
    };
    // Both opens are made by this process, so the rules hold within one process as well as between
    // two.
    for (const Case& c : cases) {
        HANDLE a = open(c.first_access, c.first_share);
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        HANDLE b = open(c.second_access, c.second_share);
        EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.allowed)
            << std::hex << c.first_access << "/" << c.first_share << " then " << c.second_access
            << "/" << c.second_share;
        if (b == INVALID_HANDLE_VALUE)
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        else
            CloseHandle(b);
        // Closed in every round, so that the next row starts with a file nobody holds.
        CloseHandle(a);
    }
}

TEST_F(DiskFileTest, AnOpenWithoutDeleteSharingKeepsTheFileFromOtherProcesses) {
    HANDLE h = open(GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The child returns a different number for each step that goes wrong, so the exit code tells
    // which one. Its write open shares reading, as the holder needs, and is refused only because
    // the holder does not share writing.
    const auto other = mv::testing::run_child_to_end([] {
        if (DeleteFile("C:\\data.txt")) return 1;
        if (GetLastError() != ERROR_SHARING_VIOLATION) return 2;
        if (MoveFile("C:\\data.txt", "C:\\moved.txt")) return 3;
        HANDLE w = CreateFile("C:\\data.txt", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, 0);
        return w == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION ? 0 : 4;
    });
    EXPECT_EQ(other.exit_code, 0) << other.said;
    CloseHandle(h);
    // The same deletion works once the handle is closed, so the refusals came from that handle.
    EXPECT_TRUE(DeleteFile("C:\\data.txt"));
}

TEST_F(DiskFileTest, DeleteOnCloseWaitsForTheLastHandleAnywhere) {
    // Both this open and the child's share reading and deleting, so that the two can hold the file
    // together.
    HANDLE doc = open(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(doc, INVALID_HANDLE_VALUE);
    // Another process holds the file too; it outlives this handle.
    int to_child[2], to_parent[2];
    // One pipe tells this process that the child has the file open; the other tells the child to
    // let go. Without them the order of the two closes would be left to chance.
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(to_parent), 0);
    pid_t child = mv::testing::start_child([&] {
        HANDLE h = CreateFile("C:\\data.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, 0);
        char c = h == INVALID_HANDLE_VALUE ? 'n' : 'y';
        if (write(to_parent[1], &c, 1) != 1) return 1;
        if (read(to_child[0], &c, 1) != 1) return 2;
        CloseHandle(h);
        return 0;
    });
    char c = 0;
    ASSERT_EQ(read(to_parent[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    // The handle with the flag is closed first, while the child is known to hold the file.
    CloseHandle(doc);
    EXPECT_TRUE(exists("C:\\data.txt"));  // the other process still has it open
    ASSERT_EQ(write(to_child[1], "x", 1), 1);
    // Waiting for the exit makes sure that the child has closed its handle before the file is
    // looked for.
    EXPECT_EQ(mv::testing::wait_child(child), 0);
    // The child opened without the flag, yet its close removed the file: the wish to delete stays
    // with the file until its last handle goes.
    EXPECT_FALSE(exists("C:\\data.txt"));
    for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) close(fd);
}

TEST_F(DiskFileTest, AKilledHolderHoldsNothing) {
    // The child tells when it holds the file (an open of this process in
    // between would make its own open fail).
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    pid_t child = mv::testing::start_child([&] {
        // A share mode of 0 refuses every other open that reads, writes or deletes.
        HANDLE h = CreateFile("C:\\data.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 0);
        const char c = h == INVALID_HANDLE_VALUE ? 'n' : 'y';
        if (write(held[1], &c, 1) != 1 || c != 'y') return 1;
        // The child never returns from here, so only the signal ends it, and no destructor gets to
        // give up its use.
        for (;;) pause();
    });
    char c = 0;
    ASSERT_EQ(read(held[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    HANDLE h = CreateFile("C:\\data.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          0, 0);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(DeleteFile("C:\\data.txt"));
    kill(child, SIGKILL);
    // The child must be gone for certain before the deletion is tried again.
    mv::testing::wait_child(child);
    // Nobody closed the child's handle, so this succeeds only if the use of a dead process no
    // longer counts.
    EXPECT_TRUE(DeleteFile("C:\\data.txt"));
    close(held[0]);
    close(held[1]);
}

TEST_F(DiskFileTest, AReadOnlyFileIsNotOpenedForChangesAndALinkIsNotWrittenThrough) {
    ASSERT_TRUE(SetFileAttributes("C:\\data.txt", FILE_ATTRIBUTE_READONLY));
    // Each round has one reason to be refused: the first asks for writing without the flag, the
    // second only for reading but with delete-on-close.
    for (DWORD flags : {0u, static_cast<DWORD>(FILE_FLAG_DELETE_ON_CLOSE)}) {
        EXPECT_EQ(open(flags ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_DELETE, flags),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    // The read-only attribute leaves plain reading alone.
    HANDLE r = open(GENERIC_READ, FILE_SHARE_READ);
    EXPECT_NE(r, INVALID_HANDLE_VALUE);
    CloseHandle(r);

    // A link in the drive (as the install layout makes them) to a file outside.
    const std::string outside = root_.path() + "/build-file";
    { std::ofstream(outside) << "build"; }
    std::string link;
    ASSERT_TRUE(mv::platform::to_host_path("C:\\link.dll", &link));
    ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
    EXPECT_EQ(open(GENERIC_WRITE, 0, 0, "C:\\link.dll"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The same access that was refused a moment ago now succeeds, because CREATE_ALWAYS removes
    // the link and makes a new file.
    HANDLE replaced = CreateFile("C:\\link.dll", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, 0);
    ASSERT_NE(replaced, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    WriteFile(replaced, "new", 3, &done, nullptr);
    CloseHandle(replaced);
    std::string text;
    std::getline(std::ifstream(outside), text);
    // The bytes "new" went into the new file; the target of the former link still holds its old
    // text.
    EXPECT_EQ(text, "build");
    struct stat st {};
    // lstat does not follow links, so a link left in place would show up here.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(DiskFileTest, AUserWithoutAdministratorRightsChangesNothingOfTheMachine) {
    // The folder and the files are made while the session still has administrator rights; after
    // the switch below these calls would be refused.
    ASSERT_TRUE(CreateDirectory("C:\\Program Files\\Mervanto", nullptr));
    put("C:\\Program Files\\Mervanto\\x.ini", "[a]\r\nb=1\r\n");
    put("C:\\WINDOWS\\system.ini", "[drivers]\r\n");
    mv::platform::set_session_administrator(false);
    struct Case {
        const char* path;
        bool writable;
    };
    const Case cases[] = {
        {"C:\\WINDOWS\\new.txt", false},
        {"c:\\windows\\system32\\new.dll", false},
        {"C:\\Program Files\\Mervanto\\new.txt", false},
        {"C:\\WINDOWS\\TEMP\\new.tmp", true},  // every user's
        {"C:\\Documents\\new.txt", true},
        {"C:\\WINDOWSX.txt", true},            // not below the Windows folder
    };
    // Made after the rights are gone, which works because it lies outside the machine's folders.
    // The row for C:\Documents\new.txt needs it.
    CreateDirectory("C:\\Documents", nullptr);
    for (const Case& c : cases) {
        // CREATE_NEW needs names that do not exist yet, so a refusal can come only from the place.
        HANDLE h = CreateFile(c.path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, 0);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.writable) << c.path;
        if (h == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << c.path;
        } else {
            CloseHandle(h);
        }
        // The ".d" gives the folder a name of its own, since in the writable rows the file has
        // just been created.
        EXPECT_EQ(CreateDirectory((std::string(c.path) + ".d").c_str(), nullptr) != FALSE,
                  c.writable)
            << c.path;
    }
    // Reading stays allowed; changing, moving and deleting do not.
    HANDLE r = open(GENERIC_READ, FILE_SHARE_READ, 0, "C:\\Program Files\\Mervanto\\x.ini");
    EXPECT_NE(r, INVALID_HANDLE_VALUE);
    CloseHandle(r);
    EXPECT_FALSE(DeleteFile("C:\\Program Files\\Mervanto\\x.ini"));
    EXPECT_FALSE(MoveFile("C:\\Program Files\\Mervanto\\x.ini", "C:\\x.ini"));
    // The source may be read by anyone; it is the destination that is refused.
    EXPECT_FALSE(CopyFile("C:\\data.txt", "C:\\WINDOWS\\data.txt", FALSE));
    EXPECT_FALSE(RemoveDirectory("C:\\Program Files\\Mervanto"));
    EXPECT_FALSE(SetFileAttributes("C:\\WINDOWS\\system.ini", FILE_ATTRIBUTE_READONLY));
    std::string ini;
    // The profile functions are given the host path here, and the rule has to hold for that form
    // of the name too.
    ASSERT_TRUE(mv::platform::to_host_path("C:\\WINDOWS\\system.ini", &ini));
    EXPECT_FALSE(WritePrivateProfileString("drivers", "wave", "x.dll", ini.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    char value[16];
    // The 4 is the length of "none". The default comes back, so the refused write left no such
    // key.
    EXPECT_EQ(GetPrivateProfileString("drivers", "wave", "none", value, sizeof value, ini.c_str()),
              4u);
    // Gives the rights back for the tests that follow. The deletion that was refused before now
    // succeeds, so the missing rights were the only obstacle.
    mv::platform::set_session_administrator(true);
    EXPECT_TRUE(DeleteFile("C:\\Program Files\\Mervanto\\x.ini"));
}

TEST_F(DiskFileTest, TemporaryFileNamesAreNewFiles) {
    char a[MAX_PATH], b[MAX_PATH];
    // The two calls differ in the closing backslash and in the prefix, which is cut to "Del" in
    // both. They therefore draw their numbers for the same folder and the same start of the name.
    const UINT na = GetTempFileName("C:\\WINDOWS\\TEMP", "Delete", 0, a);
    const UINT nb = GetTempFileName("C:\\WINDOWS\\TEMP\\", "Del", 0, b);
    ASSERT_NE(na, 0u);
    ASSERT_NE(nb, 0u);
    EXPECT_STRNE(a, b);
    // The folder with its backslash takes 16 characters and the prefix 3, which makes 19. A fourth
    // letter of "Delete" would begin just after them.
    EXPECT_EQ(std::string(a).substr(0, 19), "C:\\WINDOWS\\TEMP\\Del");
    EXPECT_EQ(std::string(a).substr(std::strlen(a) - 4), ".TMP");
    EXPECT_TRUE(exists(a));
    EXPECT_TRUE(exists(b));
    // A number given makes the name and nothing else.
    EXPECT_EQ(GetTempFileName("C:\\WINDOWS\\TEMP", "x", 0x1A2B, a), 0x1A2Bu);
    // The number appears as upper-case hex, and a prefix shorter than three characters is not
    // padded.
    EXPECT_STREQ(a, "C:\\WINDOWS\\TEMP\\x1A2B.TMP");
    EXPECT_FALSE(exists(a));
    EXPECT_EQ(GetTempFileName("C:\\nowhere", "x", 0, a), 0u);
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

}  // namespace
