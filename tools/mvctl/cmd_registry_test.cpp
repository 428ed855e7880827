// The session tool's registry commands, run as a user runs them: the built
// mvctl program against the hives that this test program writes and reads.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"

namespace {

using ToolRun = mv::testing::ProgramRun;

// Runs mvctl with these arguments (no shell) and collects its output.
ToolRun mvctl(const std::vector<std::string>& args) {
    return mv::testing::run_program("mvctl", args);
}

// The tool takes the root as part of the path in its short form, while the API calls in this file
// pass the root as a handle and repeat only the rest.
const char* const kKey = "HKLM\\SOFTWARE\\Porvent\\Lumora\\PvHide32";

// Creates the key when it is absent and opens it otherwise, so it also works on an empty test
// root. A failure is only recorded, because a fatal ASSERT needs a function that returns void. The
// caller closes the handle.
HKEY open_hide(DWORD sam = KEY_ALL_ACCESS) {
    HKEY k = 0;
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Porvent\\Lumora\\PvHide32", 0, nullptr,
                             0, sam, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    return k;
}

}  // namespace

TEST(MvctlRegistry, QueryShowsWhatAProgramWrote) {
    mv::testing::ScopedTestRoot root;
    HKEY k = open_hide();
    DWORD port = 99;
    ASSERT_EQ(RegSetValueEx(k, "Com-Port", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&port), 4),
              ERROR_SUCCESS);
    const char path[] = "C:\\Program Files\\Mervanto\\PvHide32.exe";
    // sizeof counts the terminating null, which belongs to the stored REG_SZ data. The tool's
    // listing below shows the text without it.
    ASSERT_EQ(RegSetValueEx(k, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path), sizeof path),
              ERROR_SUCCESS);
    HKEY init = 0;
    ASSERT_EQ(RegCreateKey(k, "Initialization", &init), ERROR_SUCCESS);
    RegCloseKey(init);
    // Both handles are closed before the tool starts, so what it prints comes from the stored hive
    // as another process sees it.
    RegCloseKey(k);

    // The name is asked for in lower case, but the output must show the stored spelling Com-Port.
    // HKLM is printed in its long form, and 99 appears as 0x63.
    ToolRun one = mvctl({"reg", "query", kKey, "com-port"});
    EXPECT_EQ(one.exit_code, 0);
    EXPECT_EQ(one.out,
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Porvent\\Lumora\\PvHide32\n"
              "    Com-Port    REG_DWORD    0x63\n");

    // Without a value name the query lists the values, then an empty line and the path of each
    // subkey. The root is printed in capitals, the rest of the path stays as typed, and the subkey
    // keeps its stored spelling.
    ToolRun all =
        mvctl({"reg", "query", "hkey_local_machine\\software\\porvent\\lumora\\pvhide32"});
    EXPECT_EQ(all.exit_code, 0);
    EXPECT_EQ(all.out,
              "HKEY_LOCAL_MACHINE\\software\\porvent\\lumora\\pvhide32\n"
              "    Com-Port    REG_DWORD    0x63\n"
              "    Path    REG_SZ    C:\\Program Files\\Mervanto\\PvHide32.exe\n"
              "\n"
              "HKEY_LOCAL_MACHINE\\software\\porvent\\lumora\\pvhide32\\Initialization\n");

    // A missing value or key gives exit code 1, while a root name that does not exist counts as a
    // wrong command line and gives 2.
    EXPECT_EQ(mvctl({"reg", "query", kKey, "Missing"}).exit_code, 1);
    EXPECT_EQ(mvctl({"reg", "query", "HKLM\\SOFTWARE\\Nowhere"}).exit_code, 1);
    EXPECT_EQ(mvctl({"reg", "query", "HKXX\\SOFTWARE"}).exit_code, 2);
}

TEST(MvctlRegistry, AddAndDeleteReachThePrograms) {
    mv::testing::ScopedTestRoot root;
    // Holds the words after the key path and the type and raw bytes they must store. The explicit
    // lengths keep the embedded nulls. DWORDs are stored low byte first: 300 is 0x12c, so its
    // bytes are 2c 01 00 00. In the list, the typed characters \0 separate the strings, and two
    // nulls end the data.
    struct Case {
        std::vector<std::string> args;
        DWORD type;
        std::string data;
    } cases[] = {
        {{"/v", "Total", "/t", "REG_DWORD", "/d", "0x10"}, REG_DWORD, std::string("\x10\0\0\0", 4)},
        {{"/v", "Count", "/t", "reg_dword", "/d", "300"},
         REG_DWORD,
         std::string("\x2c\x01\0\0", 4)},
        {{"/v", "Name", "/d", "Mervanto Device"}, REG_SZ, std::string("Mervanto Device\0", 16)},
        {{"/ve", "/d", "default"}, REG_SZ, std::string("default\0", 8)},
        {{"/v", "List", "/t", "REG_MULTI_SZ", "/d", "a\\0bc"},
         REG_MULTI_SZ,
         std::string("a\0bc\0\0", 6)},
        {{"/v", "Blob", "/t", "REG_BINARY", "/d", "01ff,20"},
         REG_BINARY,
         std::string("\x01\xff\x20", 3)},
    };
    // Nothing has made the key in this fresh root, so the first add must also create PvHide32 and
    // Initialization.
    for (const auto& c : cases) {
        std::vector<std::string> args{"reg", "add", std::string(kKey) + "\\Initialization"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(mvctl(args).exit_code, 0) << c.args[1];
    }
    HKEY k = 0;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE,
                           "SOFTWARE\\Porvent\\Lumora\\PvHide32\\Initialization", 0, KEY_READ, &k),
              ERROR_SUCCESS);
    for (const auto& c : cases) {
        // The /ve form addresses the key's default value, whose name is the empty string; the
        // other cases carry the name after /v.
        std::string name = c.args[0] == "/ve" ? "" : c.args[1];
        BYTE buf[64];
        // The size goes in as the capacity of buf and comes back as the stored length, so it must
        // be set anew for each value. The longest case needs 16 of the 64 bytes.
        DWORD type = 0, size = sizeof buf;
        ASSERT_EQ(RegQueryValueEx(k, name.c_str(), nullptr, &type, buf, &size), ERROR_SUCCESS)
            << name;
        EXPECT_EQ(type, c.type) << name;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size), c.data) << name;
    }
    RegCloseKey(k);

    // Data that does not fit its type is refused before anything is written.
    EXPECT_EQ(
        mvctl({"reg", "add", kKey, "/v", "Bad", "/t", "REG_DWORD", "/d", "0x100000000"}).exit_code,
        2);
    // The letter g is no hex digit, and 0x100000000 above is one more than 32 bits can hold.
    EXPECT_EQ(mvctl({"reg", "add", kKey, "/v", "Bad", "/t", "REG_BINARY", "/d", "0g"}).exit_code,
              2);
    EXPECT_EQ(mvctl({"reg", "add", kKey, "/v", "Bad", "/t", "REG_WHAT"}).exit_code, 2);

    EXPECT_EQ(mvctl({"reg", "delete", std::string(kKey) + "\\Initialization", "Total"}).exit_code,
              0);
    // The second delete finds nothing and gives 1, which shows that the first one really removed
    // the value.
    EXPECT_EQ(mvctl({"reg", "delete", std::string(kKey) + "\\Initialization", "Total"}).exit_code,
              1);
    // A whole tree goes, also on the NT family.
    EXPECT_EQ(mvctl({"reg", "delete", "HKLM\\SOFTWARE\\Porvent"}).exit_code, 0);
    // The open must fail, so k, closed above, receives no new handle that would need closing.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Porvent", 0, KEY_READ, &k),
              ERROR_FILE_NOT_FOUND);
    // A root by itself is a well-formed key name that cannot be deleted, hence 1 and not 2.
    EXPECT_EQ(mvctl({"reg", "delete", "HKLM"}).exit_code, 1);

    // A non-administrator session cannot change the machine hive through the tool either.
    mv::platform::set_session_administrator(false);
    // The setting is made in this process and must hold in the tool's process too. The tree was
    // deleted above, so this add would have to create the key.
    EXPECT_EQ(mvctl({"reg", "add", kKey}).exit_code, 1);
}

TEST(MvctlRegistry, ExportPrintsTheTreeAsText) {
    mv::testing::ScopedTestRoot root;
    HKEY k = 0;
    // One call also creates the missing keys above Sub, which is why PvHide32 can be opened below
    // without being created.
    ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "SOFTWARE\\Kadrix\\PvHide32\\Sub", &k),
              ERROR_SUCCESS);
    const char text[] = "say \"hi\"";
    ASSERT_EQ(RegSetValueEx(k, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
              ERROR_SUCCESS);
    RegCloseKey(k);
    ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "SOFTWARE\\Kadrix\\PvHide32", &k), ERROR_SUCCESS);
    DWORD v = 0x8000;
    ASSERT_EQ(
        RegSetValueEx(k, "Wave-Out Volume", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4),
        ERROR_SUCCESS);
    RegCloseKey(k);

    // Each key comes before its subkeys, with its own values directly under it, although Sub was
    // written first here. Kadrix has no values and still gets its line. A DWORD is printed as
    // eight hex digits, and quotes inside a text are escaped with a backslash.
    ToolRun run = mvctl({"reg", "export", "HKCU\\SOFTWARE\\Kadrix"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out,
              "Mervanto Registry 1\n"
              "\n[HKEY_CURRENT_USER\\SOFTWARE\\Kadrix]\n"
              "\n[HKEY_CURRENT_USER\\SOFTWARE\\Kadrix\\PvHide32]\n"
              "\"Wave-Out Volume\"=dword:00008000\n"
              "\n[HKEY_CURRENT_USER\\SOFTWARE\\Kadrix\\PvHide32\\Sub]\n"
              "\"Text\"=\"say \\\"hi\\\"\"\n");
}
