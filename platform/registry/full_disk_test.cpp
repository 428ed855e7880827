// The registry on a full disk: a change that cannot be written fails with
// ERROR_DISK_FULL and loses nothing that was stored.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"
#include "platform/testing/small_disk.h"

namespace {

// The terminator is stored with the text, so "before" goes in as 7 bytes and get_text can read it
// back as a C string.
LONG set_text(HKEY key, const char* name, const std::string& text) {
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1));
}

std::string get_text(HKEY key, const char* name) {
    char buf[256] = {};
    // One byte is held back from the query, so the zeroed buffer still ends in a terminator when
    // the stored data has none.
    DWORD size = sizeof buf - 1;
    DWORD type = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) !=
        ERROR_SUCCESS)
        return "<none>";
    return buf;
}

}  // namespace

TEST(RegistryFullDisk, AChangeThatCannotBeWrittenFailsAndTheStoredValuesStay) {
    std::string why;
    int rc = mv::testing::run_on_small_disk(
        [] {
            HKEY key = 0;
            // Key and value are stored while there is room; 100 and 101 tell a failed setup from a
            // failed check.
            if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kept", 0, nullptr, 0, KEY_ALL_ACCESS,
                               nullptr, &key, nullptr) != ERROR_SUCCESS ||
                set_text(key, "Value", "before") != ERROR_SUCCESS)
                return 100;
            if (!mv::testing::fill_disk()) return 101;
            // The checks share the key and the state of the disk, so their order matters: the
            // first three need it full, the last makes room.
            int failed = mv::testing::run_checks({
                {"a changed value cannot be written",
                 [&] { return set_text(key, "Value", std::string(200, 'n')) == ERROR_DISK_FULL; }},
                {"the stored value stays as it was",
                 [&] { return get_text(key, "Value") == "before"; }},
                {"a hive never used before cannot get its lock word",
                 [] {
                     // The setup uses only HKEY_LOCAL_MACHINE, so this hive meets the full disk on
                     // its first use here.
                     HKEY user = 0;
                     LONG r = RegCreateKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\New", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &user, nullptr);
                     if (r == ERROR_SUCCESS) RegCloseKey(user);
                     return r == ERROR_DISK_FULL;
                 }},
                {"with room again the change is written",
                 [&] {
                     // The write after this goes through the handle opened before the disk was
                     // full, so it also shows that the failed write left the handle usable.
                     unlink(mv::platform::session_path("filler").c_str());
                     return set_text(key, "Value", "after") == ERROR_SUCCESS &&
                            get_text(key, "Value") == "after";
                 }},
            });
            RegCloseKey(key);
            return failed;
        },
        &why);
    if (rc == mv::testing::kNoSmallDisk) GTEST_SKIP() << "no small file system here: " << why;
    EXPECT_EQ(rc, 0) << "the first check that failed (or 128 + the signal that killed it)";
}
