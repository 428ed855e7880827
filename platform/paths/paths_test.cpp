/*
 * Checks the paths facility against real files: mapping in both directions, the current directory,
 * the system folders, environment strings, and the calls that copy, move, delete and create. The
 * tests mostly prepare files through host paths and then act through the Windows functions, or the
 * other way round, so that one side verifies the other. The fixture holds a session root of its
 * own and puts the current directory back to the drive's root around each test, because that
 * directory is shared by the whole process. Where SetLastError(0) precedes a refused call, an
 * error left by an earlier call cannot satisfy the check that follows.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/paths/win_paths.h"
#include "platform/sysinfo/os_version.h"
#include "platform/testing/test_root.h"

using namespace mv::platform;

namespace {

// root_ is constructed before SetUp runs and destroyed after TearDown, so both changes of
// directory happen while the test's root is in place.
class PathsTest : public ::testing::Test {
  protected:
    // Changing directory also makes the drive and its standard folders, so test bodies can write
    // below WINDOWS at once.
    void SetUp() override { ASSERT_TRUE(SetCurrentDirectory("C:\\")); }
    void TearDown() override { SetCurrentDirectory("C:\\"); }

    std::string drive() { return drive_c_host_path(); }
    // `relative` takes forward slashes and the spelling on disk, since nothing matches its case.
    std::string host(const std::string& relative) { return drive() + "/" + relative; }

    static bool exists(const std::string& host_path) {
        struct stat st {};
        // lstat counts a link whose target is missing as present.
        return lstat(host_path.c_str(), &st) == 0;
    }
    static void touch(const std::string& host_path, const char* text = "x") {
        // A failed ASSERT leaves this helper only; the test that called it goes on.
        ASSERT_TRUE(write_file_atomic(host_path, text)) << host_path;
    }
    static std::string contents(const std::string& host_path) {
        std::string text;
        EXPECT_TRUE(read_file(host_path, text)) << host_path;
        return text;
    }
    // When the mapping fails the text stays empty, so the caller's comparison fails as well and
    // shows which path was meant.
    std::string mapped(const char* windows_path) {
        std::string out;
        EXPECT_TRUE(to_host_path(windows_path, &out)) << windows_path;
        return out;
    }

    mv::testing::ScopedTestRoot root_;
};

TEST_F(PathsTest, StandardFoldersExistOnTheDrive) {
    // Nothing here creates these folders; they come from making the drive.
    for (const char* folder :
         {"WINDOWS", "WINDOWS/SYSTEM32", "WINDOWS/SYSTEM", "WINDOWS/TEMP", "Program Files"}) {
        struct stat st {};
        ASSERT_EQ(stat(host(folder).c_str(), &st), 0) << folder;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
    }
    EXPECT_EQ(drive(), root_.path() + "/drive_c");
}

TEST_F(PathsTest, ExistingComponentsAreMatchedIgnoringCase) {
    ASSERT_TRUE(CreateDirectory("C:\\Program Files\\Mervanto", nullptr));
    touch(host("Program Files/Mervanto/PvHide.ini"));
    struct Case {
        const char* windows;
        const char* host;
    };
    // The parents take the spelling on disk while a missing last name, "New.txt", keeps the one
    // given; below "Missing" nothing exists, so the whole path stays as typed. "x.ini. . " loses
    // its last four characters. "C:" means the current directory, which SetUp has put at the root.
    const Case cases[] = {
        {"C:\\Program Files\\Mervanto\\PvHide.ini", "Program Files/Mervanto/PvHide.ini"},
        {"c:/program files/MERVANTO/pvhide.INI", "Program Files/Mervanto/PvHide.ini"},
        {"C:\\PROGRAM FILES\\mervanto\\New.txt", "Program Files/Mervanto/New.txt"},
        {"C:\\windows\\system32\\..\\Temp\\a", "WINDOWS/TEMP/a"},
        {"C:\\Missing\\Deeper\\File", "Missing/Deeper/File"},
        {"\\windows\\.\\system32", "WINDOWS/SYSTEM32"},
        {"C:\\WINDOWS\\x.ini. . ", "WINDOWS/x.ini"},
        {"C:", ""},
        {"C:\\", ""},
    };
    for (const Case& c : cases) {
        // The root is compared separately because host("") would end in a slash.
        std::string expected = c.host[0] ? host(c.host) : drive();
        EXPECT_EQ(mapped(c.windows), expected) << c.windows;
    }
    // A new component keeps the case it was created with, and is found again
    // in any case.
    ASSERT_TRUE(CreateDirectory("C:\\NewFolder", nullptr));
    EXPECT_TRUE(exists(host("NewFolder")));
    EXPECT_EQ(mapped("c:\\NEWFOLDER\\x"), host("NewFolder/x"));
    SetLastError(0);
    // The lower-case name resolves to the existing NewFolder, so no second folder appears beside
    // it.
    EXPECT_FALSE(CreateDirectory("c:\\newfolder", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
}

TEST_F(PathsTest, ExactCaseIsPreferredWhenTwoEntriesDifferOnlyInCase) {
    // Two such entries can exist only on a host file system that tells case apart, so this test
    // depends on one. For a spelling that matches neither, byte order picks "DUP.INI".
    touch(host("WINDOWS/Dup.ini"), "mixed");
    touch(host("WINDOWS/DUP.INI"), "upper");
    EXPECT_EQ(mapped("C:\\WINDOWS\\DUP.INI"), host("WINDOWS/DUP.INI"));
    EXPECT_EQ(mapped("C:\\WINDOWS\\Dup.ini"), host("WINDOWS/Dup.ini"));
    // Neither spelling: the same one every time.
    EXPECT_EQ(mapped("C:\\WINDOWS\\dup.ini"), mapped("C:\\WINDOWS\\dUP.ini"));
}

TEST_F(PathsTest, NoPathLeavesTheDrive) {
    // Mapped inside: ".." stops at the root, a host-absolute path is rooted
    // on drive C:.
    struct Inside {
        const char* windows;
        const char* host;
    };
    // Surplus ".." parts are dropped: "C:..\..\WINDOWS" starts from the current directory, here
    // the root, finds nothing to remove twice and then adds WINDOWS.
    const Inside inside[] = {
        {"C:\\..\\..\\etc\\passwd", "etc/passwd"},
        {"/etc/passwd", "etc/passwd"},
        {"..\\..\\..\\x", "x"},
        {"C:..\\..\\WINDOWS", "WINDOWS"},
        {"C:\\WINDOWS\\..\\..\\..\\..", ""},
    };
    for (const Inside& c : inside) {
        std::string out = mapped(c.windows);
        EXPECT_EQ(out, c.host[0] ? host(c.host) : drive()) << c.windows;
        // rfind with position 0 can match only at the start, so this asks whether the result
        // begins with the drive's folder.
        EXPECT_EQ(out.rfind(drive(), 0), 0u) << c.windows;
    }
    struct Refused {
        const char* windows;
        DWORD error;
    };
    // Three characters of root and MAX_PATH letters, 263 in all, exceed the limit even though each
    // character is allowed.
    const std::string long_name = "C:\\" + std::string(MAX_PATH, 'a');
    // Some rows also fix the order of the checks: "//?/C:/x" is refused as a device path before
    // its '?' could be reported as an invalid name. In "C:\a\b:c" the first colon belongs to the
    // drive and the second is the forbidden one.
    const Refused refused[] = {
        {"D:\\setup.ini", ERROR_PATH_NOT_FOUND},
        {"z:/x", ERROR_PATH_NOT_FOUND},
        {"\\\\server\\share\\x", ERROR_PATH_NOT_FOUND},
        {"\\\\.\\LmDevice0", ERROR_PATH_NOT_FOUND},
        {"//?/C:/x", ERROR_PATH_NOT_FOUND},
        {"", ERROR_PATH_NOT_FOUND},
        {"C:\\a<b", ERROR_INVALID_NAME},
        {"C:\\a\\b:c", ERROR_INVALID_NAME},
        {"C:\\what?", ERROR_INVALID_NAME},
        {"C:\\tab\there", ERROR_INVALID_NAME},
        {long_name.c_str(), ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Refused& c : refused) {
        std::string out;
        SetLastError(0);
        EXPECT_FALSE(to_host_path(c.windows, &out)) << c.windows << " -> " << out;
        EXPECT_EQ(GetLastError(), c.error) << c.windows;
        // A function built on the mapping has to refuse the same paths.
        EXPECT_EQ(GetFileAttributes(c.windows), INVALID_FILE_ATTRIBUTES) << c.windows;
    }
}

TEST_F(PathsTest, ALinkIsNeverUsedAsAFolder) {
    // A link that points out of the drive may stand at the end of a path (the
    // install layout's links do) but a path never goes through it.
    ASSERT_EQ(symlink("/etc", host("WINDOWS/outside").c_str()), 0);
    std::string out;
    SetLastError(0);
    // "outside" is not the last component here, so its being a link is enough for refusal, whether
    // or not the target has a passwd.
    EXPECT_FALSE(to_host_path("C:\\WINDOWS\\outside\\passwd", &out));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The link is found under another case too, so a change of spelling does not get past the
    // rule.
    EXPECT_EQ(GetFileAttributes("C:\\WINDOWS\\OUTSIDE\\passwd"), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(CopyFile("C:\\WINDOWS\\outside\\passwd", "C:\\stolen", FALSE));
    // The refused copy must not leave a target behind, not even an empty one.
    EXPECT_FALSE(exists(host("stolen")));
}

TEST_F(PathsTest, RelativeNamesUseTheCurrentDirectory) {
    // The directory is reported as it was typed, in lower case, while the host paths below carry
    // the upper case found on disk.
    ASSERT_TRUE(SetCurrentDirectory("c:\\windows\\system32"));
    char buf[MAX_PATH];
    EXPECT_EQ(GetCurrentDirectory(sizeof buf, buf), std::strlen("C:\\windows\\system32"));
    EXPECT_STREQ(buf, "C:\\windows\\system32");
    EXPECT_EQ(mapped("PvDrv.dll"), host("WINDOWS/SYSTEM32/PvDrv.dll"));
    EXPECT_EQ(mapped("..\\win.ini"), host("WINDOWS/win.ini"));
    // A drive letter without a backslash stays relative to the current directory.
    EXPECT_EQ(mapped("C:x.ini"), host("WINDOWS/SYSTEM32/x.ini"));
    std::string full;
    // "." is dropped, "b" is removed by the ".." after it, and both kinds of slash separate names.
    // Neither "a" nor "c.txt" has to exist.
    ASSERT_TRUE(full_windows_path(".\\a/b\\..\\c.txt", &full));
    EXPECT_EQ(full, "C:\\windows\\system32\\a\\c.txt");

    touch(host("WINDOWS/file.txt"));
    SetLastError(0);
    EXPECT_FALSE(SetCurrentDirectory("C:\\WINDOWS\\file.txt"));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_FALSE(SetCurrentDirectory("C:\\Nowhere"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // Both refused changes above must have left the directory as it was.
    EXPECT_EQ(GetCurrentDirectory(sizeof buf, buf), std::strlen("C:\\windows\\system32"));
    // Too small: the size needed, with the terminator.
    EXPECT_EQ(GetCurrentDirectory(4, buf), std::strlen("C:\\windows\\system32") + 1);
}

TEST_F(PathsTest, HostPathsMapBackIntoWindowsPaths) {
    std::string windows;
    ASSERT_TRUE(to_windows_path(host("Program Files/Mervanto/PvUninst.exe"), &windows));
    EXPECT_EQ(windows, "C:\\Program Files\\Mervanto\\PvUninst.exe");
    // The drive's own folder maps to the root with its backslash, not to a bare "C:".
    ASSERT_TRUE(to_windows_path(drive(), &windows));
    EXPECT_EQ(windows, "C:\\");
    SetLastError(0);
    EXPECT_FALSE(to_windows_path("/etc/passwd", &windows));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(to_windows_path(drive() + "x/y", &windows));  // a sibling of the drive
    // The text begins with the drive's folder, but its ".." parts lead above it, so a matching
    // prefix alone must not be enough.
    EXPECT_FALSE(to_windows_path(host("WINDOWS/../../escape"), &windows));
}

TEST_F(PathsTest, SystemFolderFollowsTheOsClass) {
    struct Case {
        OsClass os;
        const char* system;
        bool has_system_root;
    };
    const Case cases[] = {
        {OsClass::Win95, "C:\\WINDOWS\\SYSTEM", false},
        {OsClass::Win98, "C:\\WINDOWS\\SYSTEM", false},
        {OsClass::NT4, "C:\\WINDOWS\\SYSTEM32", true},
        {OsClass::Win2000, "C:\\WINDOWS\\SYSTEM32", true},
        {OsClass::XP, "C:\\WINDOWS\\SYSTEM32", true},
    };
    for (const Case& c : cases) {
        // The system folder has to follow a change of OS within one running process, so the answer
        // cannot be fixed at first use.
        ASSERT_TRUE(set_session_os(c.os));
        char buf[MAX_PATH] = {};
        EXPECT_EQ(GetSystemDirectory(buf, sizeof buf), std::strlen(c.system));
        EXPECT_STREQ(buf, c.system);
        EXPECT_EQ(system_directory(), c.system);
        // Both possible folders exist whichever OS is set, so the reported one can be opened.
        EXPECT_EQ(GetFileAttributes(buf), FILE_ATTRIBUTE_DIRECTORY) << c.system;
        char expanded[MAX_PATH] = {};
        // On the two systems without the variable the text must come back unchanged, percent signs
        // included.
        ExpandEnvironmentStrings("%SystemRoot%", expanded, sizeof expanded);
        EXPECT_STREQ(expanded, c.has_system_root ? "C:\\WINDOWS" : "%SystemRoot%");
    }
}

TEST_F(PathsTest, FolderFunctionsGiveWindowsBufferResults) {
    struct Case {
        const char* name;
        // A plain function pointer, so each lambda must capture nothing and return exactly DWORD;
        // the first two therefore state their return type. The third also swaps its arguments,
        // because GetTempPath takes the size first.
        DWORD (*get)(LPSTR, DWORD);
        const char* text;
    };
    // No OS is set in this test, so the row for the system folder relies on the session's default
    // being one that uses SYSTEM32. The temporary folder is the only one reported with a trailing
    // backslash.
    const Case cases[] = {
        {"windows", [](LPSTR b, DWORD n) -> DWORD { return GetWindowsDirectory(b, n); },
         "C:\\WINDOWS"},
        {"system", [](LPSTR b, DWORD n) -> DWORD { return GetSystemDirectory(b, n); },
         "C:\\WINDOWS\\SYSTEM32"},
        {"temp", [](LPSTR b, DWORD n) { return GetTempPath(n, b); }, "C:\\WINDOWS\\TEMP\\"},
    };
    for (const Case& c : cases) {
        const DWORD len = static_cast<DWORD>(std::strlen(c.text));
        char buf[64];
        // The filler shows which bytes a call has written.
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(c.get(buf, len), len + 1) << c.name;  // one short: nothing copied
        EXPECT_EQ(buf[0], '#') << c.name;
        EXPECT_EQ(c.get(nullptr, 0), len + 1) << c.name;
        EXPECT_EQ(c.get(buf, len + 1), len) << c.name;  // exact fit
        EXPECT_STREQ(buf, c.text);
        // For "C:\WINDOWS" the length is 10: a size of 10 returns 11 and copies nothing, a size of
        // 11 returns 10 with the terminator at index 10, and index 11 must still hold the filler.
        EXPECT_EQ(buf[len + 1], '#') << c.name;
    }
}

TEST_F(PathsTest, EnvironmentStringsExpandAsOnWindows) {
    setenv("MV_PATHS_TEST_VAR", "value", 1);
    // The host's TEMP never shows through.
    const char* host_temp = std::getenv("TEMP");
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    const std::string saved_temp = host_temp ? host_temp : "";
    // A value unlike the expected "C:\WINDOWS\TEMP", so any use of the host's variable would show
    // in the results.
    setenv("TEMP", root_.path().c_str(), 1);
    struct Case {
        const char* source;
        const char* expanded;
    };
    // Unknown names and unpaired percent signs stay as they are. In "a%%windir%" the first two
    // signs belong together; a scan that used the second one again would give "a%C:\WINDOWS".
    // Adjacent variables, as in "%windir%%windir%", are both expanded.
    const Case cases[] = {
        {"%windir%\\system.ini", "C:\\WINDOWS\\system.ini"},
        {"%WINDIR%", "C:\\WINDOWS"},
        {"%TEMP%\\PvUninst.ini", "C:\\WINDOWS\\TEMP\\PvUninst.ini"},
        {"%tmp%", "C:\\WINDOWS\\TEMP"},
        {"%SystemDrive%\\x", "C:\\x"},
        {"%ProgramFiles%\\Mervanto", "C:\\Program Files\\Mervanto"},
        {"[%mv_paths_test_var%]", "[value]"},
        {"%NoSuchVariable%\\x", "%NoSuchVariable%\\x"},
        {"100%", "100%"},
        {"%%", "%%"},
        {"a%%windir%", "a%%windir%"},
        {"%windir%%windir%", "C:\\WINDOWSC:\\WINDOWS"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char buf[MAX_PATH];
        DWORD n = ExpandEnvironmentStrings(c.source, buf, sizeof buf);
        EXPECT_STREQ(buf, c.expanded) << c.source;
        // The count includes the terminator, so "100%" gives 5 and the empty text gives 1.
        EXPECT_EQ(n, std::strlen(c.expanded) + 1) << c.source;
    }
    // Too small: the size needed and nothing written past the buffer.
    char small[8];
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(ExpandEnvironmentStrings("%windir%\\x", small, 4), std::strlen("C:\\WINDOWS\\x") + 1);
    // The array has 8 bytes but the call is told 4, so a write past the limit lands at index 4,
    // where it can be seen without damaging other memory.
    EXPECT_EQ(small[4], '#');

    char value[MAX_PATH];
    // Unlike the expansion above, a successful read counts without the terminator: 15 for this
    // text.
    EXPECT_EQ(GetEnvironmentVariable("Temp", value, sizeof value),
              std::strlen("C:\\WINDOWS\\TEMP"));
    EXPECT_STREQ(value, "C:\\WINDOWS\\TEMP");
    SetLastError(0);
    EXPECT_EQ(GetEnvironmentVariable("MV_NO_SUCH_VARIABLE", value, sizeof value), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
    unsetenv("MV_PATHS_TEST_VAR");
    // An unset variable and an empty one differ, so TEMP is removed again when the host had none.
    if (host_temp)
        setenv("TEMP", saved_temp.c_str(), 1);
    else
        unsetenv("TEMP");
}

TEST_F(PathsTest, AttributesTellFilesFoldersAndMissingOnes) {
    touch(host("WINDOWS/win.ini"));
    // An ordinary file reports the archive attribute, never zero.
    EXPECT_EQ(GetFileAttributes("C:\\windows\\WIN.INI"), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributes("C:\\Windows"), FILE_ATTRIBUTE_DIRECTORY);
    SetLastError(0);
    // The two errors differ by what is missing: the last name here, a folder on the way to it
    // below.
    EXPECT_EQ(GetFileAttributes("C:\\WINDOWS\\none.ini"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributes("C:\\NoFolder\\none.ini"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(GetFileAttributes(nullptr), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(PathsTest, ReadOnlyFilesResistDeletionUntilTheAttributeIsCleared) {
    touch(host("WINDOWS/TEMP/locked.txt"));
    ASSERT_TRUE(SetFileAttributes("C:\\WINDOWS\\TEMP\\locked.txt", FILE_ATTRIBUTE_READONLY));
    // Read-only is added to the archive attribute and does not replace it.
    EXPECT_EQ(GetFileAttributes("C:\\WINDOWS\\TEMP\\locked.txt"),
              FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    SetLastError(0);
    EXPECT_FALSE(DeleteFile("C:\\WINDOWS\\TEMP\\locked.txt"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Setting FILE_ATTRIBUTE_NORMAL is what clears read-only, after which the same file can be
    // deleted, in any spelling.
    ASSERT_TRUE(SetFileAttributes("C:\\WINDOWS\\TEMP\\locked.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFile("c:\\windows\\temp\\LOCKED.TXT"));
    EXPECT_FALSE(exists(host("WINDOWS/TEMP/locked.txt")));
    SetLastError(0);
    EXPECT_FALSE(DeleteFile("C:\\WINDOWS\\TEMP\\locked.txt"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // DeleteFile works on files; a folder is refused with access denied, not reported as missing.
    EXPECT_FALSE(DeleteFile("C:\\WINDOWS"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(PathsTest, CopyReplacesTheTargetWholeAndKeepsPermissions) {
    touch(host("WINDOWS/a.txt"), "new");
    // The execute bit set here must arrive at c.exe further down.
    chmod(host("WINDOWS/a.txt").c_str(), 0700);
    touch(host("WINDOWS/b.txt"), "old");
    SetLastError(0);
    // The last argument asks to fail if the target exists. "B.TXT" has to be recognised as the
    // existing "b.txt", or the copy would make a second file beside it.
    EXPECT_FALSE(CopyFile("C:\\WINDOWS\\a.txt", "C:\\WINDOWS\\B.TXT", TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(contents(host("WINDOWS/b.txt")), "old");
    ASSERT_TRUE(CopyFile("C:\\WINDOWS\\a.txt", "C:\\WINDOWS\\B.TXT", FALSE));
    // Read under the old spelling, which shows that the replaced file kept its name on disk.
    EXPECT_EQ(contents(host("WINDOWS/b.txt")), "new");
    ASSERT_TRUE(CopyFile("C:\\WINDOWS\\a.txt", "C:\\WINDOWS\\TEMP\\c.exe", TRUE));
    EXPECT_EQ(access(host("WINDOWS/TEMP/c.exe").c_str(), X_OK), 0);  // still a program

    // A link in the target's place is replaced; the file it points at is not
    // written through it.
    std::string outside = root_.path() + "/build-file";
    touch(outside, "build");
    ASSERT_EQ(symlink(outside.c_str(), host("WINDOWS/linked.dll").c_str()), 0);
    ASSERT_TRUE(CopyFile("C:\\WINDOWS\\a.txt", "C:\\WINDOWS\\linked.dll", FALSE));
    // Writing into the opened target would follow the link and change this text, so the copy has
    // to replace the entry itself.
    EXPECT_EQ(contents(outside), "build");
    EXPECT_EQ(contents(host("WINDOWS/linked.dll")), "new");

    struct Refused {
        const char* from;
        const char* to;
        DWORD error;
    };
    // A missing source and a missing target folder give different errors; a folder on either side
    // is refused as access denied.
    const Refused refused[] = {
        {"C:\\WINDOWS\\none.txt", "C:\\WINDOWS\\x.txt", ERROR_FILE_NOT_FOUND},
        {"C:\\WINDOWS\\a.txt", "C:\\NoFolder\\x.txt", ERROR_PATH_NOT_FOUND},
        {"C:\\WINDOWS\\a.txt", "C:\\WINDOWS\\TEMP", ERROR_ACCESS_DENIED},
        {"C:\\WINDOWS", "C:\\x", ERROR_ACCESS_DENIED},
    };
    for (const Refused& c : refused) {
        SetLastError(0);
        EXPECT_FALSE(CopyFile(c.from, c.to, FALSE)) << c.from << " -> " << c.to;
        EXPECT_EQ(GetLastError(), c.error) << c.from << " -> " << c.to;
    }
}

TEST_F(PathsTest, MoveRefusesAnExistingTargetUnlessAskedToReplace) {
    touch(host("WINDOWS/one.txt"), "1");
    touch(host("WINDOWS/two.txt"), "2");
    SetLastError(0);
    EXPECT_FALSE(MoveFile("C:\\WINDOWS\\one.txt", "C:\\WINDOWS\\TWO.txt"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(contents(host("WINDOWS/two.txt")), "2");
    ASSERT_TRUE(
        MoveFileEx("C:\\WINDOWS\\one.txt", "C:\\WINDOWS\\TWO.txt", MOVEFILE_REPLACE_EXISTING));
    // The move must remove the source as well as replace the target, which keeps its own spelling,
    // "two.txt".
    EXPECT_FALSE(exists(host("WINDOWS/one.txt")));
    EXPECT_EQ(contents(host("WINDOWS/two.txt")), "1");
    ASSERT_TRUE(MoveFile("C:\\WINDOWS\\two.txt", "C:\\WINDOWS\\TEMP\\moved.txt"));
    EXPECT_EQ(contents(host("WINDOWS/TEMP/moved.txt")), "1");
    // A change of case only renames.
    ASSERT_TRUE(MoveFile("C:\\WINDOWS\\TEMP\\moved.txt", "C:\\WINDOWS\\TEMP\\Moved.TXT"));
    // Both names resolve to the same entry, so a plain test for an existing target would refuse
    // this move. Checking both spellings shows that the name on disk really changed.
    EXPECT_TRUE(exists(host("WINDOWS/TEMP/Moved.TXT")));
    EXPECT_FALSE(exists(host("WINDOWS/TEMP/moved.txt")));
    // Folders move too.
    ASSERT_TRUE(CreateDirectory("C:\\Old", nullptr));
    ASSERT_TRUE(MoveFile("C:\\Old", "C:\\New"));
    EXPECT_EQ(GetFileAttributes("C:\\New"), FILE_ATTRIBUTE_DIRECTORY);
    SetLastError(0);
    // An unsupported flag must be refused, not ignored, or the folder would be moved at once.
    EXPECT_FALSE(MoveFileEx("C:\\New", "C:\\Other", 4 /* until reboot */));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(MoveFile("C:\\none", "C:\\x"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(PathsTest, FoldersAreMadeOneLevelAndRemovedOnlyWhenEmpty) {
    SetLastError(0);
    // The parent is missing, and it is not created on the way.
    EXPECT_FALSE(CreateDirectory("C:\\A\\B", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    ASSERT_TRUE(CreateDirectory("C:\\A", nullptr));
    ASSERT_TRUE(CreateDirectory("C:\\A\\B", nullptr));
    touch(host("A/B/f.txt"));
    // The refusals come in turn: a folder with content, then a file, then, once emptied and
    // removed, a name that is no longer there.
    EXPECT_FALSE(RemoveDirectory("C:\\a\\b"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_FALSE(RemoveDirectory("C:\\A\\B\\f.txt"));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    ASSERT_TRUE(DeleteFile("C:\\A\\B\\f.txt"));
    EXPECT_TRUE(RemoveDirectory("C:\\a\\b"));
    EXPECT_FALSE(exists(host("A/B")));
    // The parent "A" still exists, so the error speaks of the file and not of the path.
    EXPECT_FALSE(RemoveDirectory("C:\\A\\B"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(RemoveDirectory("C:\\"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    struct stat st {};
    ASSERT_EQ(stat(host("A").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions, which must allow the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
