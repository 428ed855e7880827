// The registry helpers under the machine and the user key: defaults, round
// trips, bounded string reads and the logged key creation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/debug_log.h"
#include "common/registry_helpers.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"

namespace {

using mv::win32::RegKeyBase;

// Fixture that collects the debug lines in log, so that tests can check what opening a key
// reported as well as what it returned.
class RegistryHelpersTest : public ::testing::Test {
  protected:
    RegistryHelpersTest() {
        mv::win32::set_debug_line_sink([this](const std::string& line) { log.push_back(line); });
    }
    // The sink holds a pointer to this fixture, so it is removed before log is destroyed.
    ~RegistryHelpersTest() override { mv::win32::set_debug_line_sink(nullptr); }

    // Writes a value with a free choice of type and size, which the helpers under test do not
    // allow, to set up data they must reject.
    void set_raw(HKEY root, const char* path, const char* name, DWORD type, const void* data,
                 DWORD bytes) {
        HKEY key = 0;
        ASSERT_EQ(RegCreateKey(root, path, &key), 0);
        ASSERT_EQ(RegSetValueEx(key, name, 0, type, static_cast<const BYTE*>(data), bytes), 0);
        RegCloseKey(key);
    }

    mv::testing::ScopedTestRoot root_;
    std::vector<std::string> log;
};

// Reads, writes and reads again under each base. The default 99 differs from the stored 3, so the
// results show which of the two was returned.
TEST_F(RegistryHelpersTest, DwordsRoundTripUnderBothKeys) {
    for (RegKeyBase base : {RegKeyBase::Machine, RegKeyBase::User}) {
        // The key does not exist yet. A read-only open that fails logs nothing, so the four lines
        // expected below come from the two writes, two lines each.
        EXPECT_EQ(mv::win32::reg_read_dword(base, "PvHide32", "Com-Port", 99), 99u);
        EXPECT_EQ(mv::win32::reg_write_dword(base, "PvHide32", "Com-Port", 3), 1);
        EXPECT_EQ(mv::win32::reg_read_dword(base, "PvHide32", "Com-Port", 99), 3u);
    }
    // Each under its own key.
    HKEY key = 0;
    // Opens the full paths directly, so a wrong base in the helpers would show even though their
    // own round trip agrees.
    ASSERT_EQ(
        RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Porvent\\Lumora\\PvHide32", 0, KEY_READ, &key),
        0);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\Kadrix\\PvHide32", 0, KEY_READ, &key), 0);
    RegCloseKey(key);
    // The keys were created, with the two lines that say so.
    EXPECT_EQ(log,
              (std::vector<std::string>{
                  "Hide Could not open registry key (00000002)", "Hide Trying to create key...",
                  "Hide Could not open registry key (00000002)", "Hide Trying to create key..."}));
}

// Covers mismatches in both directions: text and short binary data read as a number, and a number
// read as text.
TEST_F(RegistryHelpersTest, AValueOfAnotherTypeGivesTheDefault) {
    set_raw(HKEY_LOCAL_MACHINE, "SOFTWARE\\Porvent\\Lumora\\PvHide32", "Com-Port", REG_SZ, "3", 2);
    EXPECT_EQ(mv::win32::reg_read_dword(RegKeyBase::Machine, "PvHide32", "Com-Port", 99), 99u);
    const BYTE two[2] = {1, 2};
    // Two bytes fit into the DWORD that is read, so the query itself succeeds and the check after
    // it has to reject the value.
    set_raw(HKEY_LOCAL_MACHINE, "SOFTWARE\\Porvent\\Lumora\\PvHide32", "Short", REG_BINARY, two, 2);
    EXPECT_EQ(mv::win32::reg_read_dword(RegKeyBase::Machine, "PvHide32", "Short", 7), 7u);
    const DWORD four = 4;
    set_raw(HKEY_CURRENT_USER, "SOFTWARE\\Kadrix\\PvHide32", "Number", REG_DWORD, &four, 4);
    char buffer[16];
    // The four bytes would fit into the buffer, so it is the type that keeps them out.
    EXPECT_EQ(mv::win32::reg_read_string(RegKeyBase::User, "PvHide32", "Number", "dflt", buffer,
                                         sizeof buffer),
              0u);
    EXPECT_STREQ(buffer, "dflt");
}

// Tries buffers larger than, smaller than and equal to the stored size. "abcdef" takes 7 bytes
// with its zero, which is the count a successful read answers.
TEST_F(RegistryHelpersTest, StringsAreReadIntoTheirBufferOrLeaveTheDefault) {
    EXPECT_EQ(mv::win32::reg_write_user_string("PvHide32", "Name", "abcdef"), 1);
    char buffer[16];
    // The filling has no zero in it, so the text can only end where the helper put the terminator.
    std::memset(buffer, 'Q', sizeof buffer);
    EXPECT_EQ(mv::win32::reg_read_string(RegKeyBase::User, "PvHide32", "Name", "dflt", buffer,
                                         sizeof buffer),
              7u);
    EXPECT_STREQ(buffer, "abcdef");

    // Too long for the buffer: the default stays, terminated.
    char small[5];
    // The 7 stored bytes do not fit into 5. The default is itself cut to four letters and a zero.
    EXPECT_EQ(mv::win32::reg_read_string(RegKeyBase::User, "PvHide32", "Name", "default-text",
                                         small, sizeof small),
              0u);
    EXPECT_STREQ(small, "defa");
    // Exactly the text and its zero fit.
    char exact[7];
    // Here bytes equals size, the largest stored size that is accepted; the six letters leave room
    // for the zero.
    EXPECT_EQ(
        mv::win32::reg_read_string(RegKeyBase::User, "PvHide32", "Name", "", exact, sizeof exact),
        7u);
    EXPECT_STREQ(exact, "abcdef");
    // A missing value, a missing key, no buffer.
    EXPECT_EQ(mv::win32::reg_read_string(RegKeyBase::User, "PvHide32", "None", "d", buffer,
                                         sizeof buffer),
              0u);
    EXPECT_STREQ(buffer, "d");
    EXPECT_EQ(mv::win32::reg_read_string(RegKeyBase::Machine, "Nowhere", "None", "e", buffer,
                                         sizeof buffer),
              0u);
    EXPECT_STREQ(buffer, "e");
    // Answers 0 before the registry is touched, although the value exists.
    EXPECT_EQ(mv::win32::reg_read_string(RegKeyBase::User, "PvHide32", "Name", "d", nullptr, 8),
              0u);
    EXPECT_EQ(mv::win32::reg_read_text(RegKeyBase::User, "PvHide32", "Name", "x"), "abcdef");
    EXPECT_EQ(mv::win32::reg_read_text(RegKeyBase::User, "PvHide32", "None", "x"), "x");
}

// Takes away the right to change the machine key, so that opening for writing and creating both
// fail.
TEST_F(RegistryHelpersTest, AKeyThatCannotBeMadeIsLoggedAndAnswersNone) {
    mv::platform::set_session_administrator(false);
    EXPECT_EQ(mv::win32::reg_write_dword(RegKeyBase::Machine, "PvHide32", "Com-Port", 3), 0);
    EXPECT_EQ(mv::win32::reg_open_key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Porvent", true), 0u);
    // The second call logs lines of its own, so the count is only a lower bound; the three lines
    // checked come from the first call.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "Hide Could not open registry key (00000005)");
    EXPECT_EQ(log[1], "Hide Trying to create key...");
    EXPECT_EQ(log[2], "Hide Could not create registry key (00000005)");
    // Reading needs no right to change and still works.
    EXPECT_EQ(mv::win32::reg_read_dword(RegKeyBase::Machine, "PvHide32", "Com-Port", 99), 99u);
    mv::win32::reg_close_key(0);  // closing none does nothing
}

}  // namespace
