// The OS class in both forms and the everyone-access attributes, for each
// Windows version a session can have.
#include <gtest/gtest.h>

#include "common/os_class.h"
#include "common/security_attributes.h"
#include "platform/sysinfo/os_version.h"
#include "platform/testing/test_root.h"

namespace {

using mv::platform::OsClass;

// One Windows version with the answers expected from both forms and from os_is_nt4.
struct OsCase {
    OsClass os;
    int os_class;
    int os_class_2000;
    bool nt4;
};

// Windows 2000 and XP share class 2 with NT4 in the first form; only the second form separates
// them, which is why nt4 is true in a single row.
constexpr OsCase kOsCases[] = {
    {OsClass::Win95, 95, 95, false},    {OsClass::Win98, 98, 98, false}, {OsClass::NT4, 2, 2, true},
    {OsClass::Win2000, 2, 2000, false}, {OsClass::XP, 2, 2000, false},
};

TEST(OsClass, EachWindowsVersionGivesItsClassInBothForms) {
    mv::testing::ScopedTestRoot root;
    for (const OsCase& c : kOsCases) {
        ASSERT_TRUE(mv::platform::set_session_os(c.os));
        // Without this the classes kept from the previous row would be returned again.
        mv::win32::forget_os_class();
        EXPECT_EQ(mv::win32::os_version_class(), c.os_class) << mv::platform::os_class_name(c.os);
        EXPECT_EQ(mv::win32::os_version_class_2000(), c.os_class_2000)
            << mv::platform::os_class_name(c.os);
        EXPECT_EQ(mv::win32::os_is_nt4(), c.nt4) << mv::platform::os_class_name(c.os);
    }
}

TEST(OsClass, TheClassIsAskedOncePerProcess) {
    mv::testing::ScopedTestRoot root;
    ASSERT_TRUE(mv::platform::set_session_os(OsClass::Win98));
    mv::win32::forget_os_class();
    EXPECT_EQ(mv::win32::os_version_class(), 98);
    // The session changes but the kept class is not forgotten, so the first form must go on
    // answering 98.
    ASSERT_TRUE(mv::platform::set_session_os(OsClass::XP));
    EXPECT_EQ(mv::win32::os_version_class(), 98);
    // The second form is kept apart and asked at its own first call.
    EXPECT_EQ(mv::win32::os_version_class_2000(), 2000);
}

TEST(SecurityAttributes, BuiltOnTheNtFamilyAndFreedByTheLastUser) {
    mv::testing::ScopedTestRoot root;
    // The kept class belongs to the process, not to the test root, so an answer left by an earlier
    // test, such as 98, has to be dropped first.
    mv::win32::forget_os_class();
    ASSERT_EQ(mv::win32::build_everyone_security(), 1);
    LPSECURITY_ATTRIBUTES sa = mv::win32::everyone_security_attributes();
    ASSERT_NE(sa, nullptr);
    EXPECT_EQ(sa->nLength, sizeof(SECURITY_ATTRIBUTES));
    EXPECT_NE(sa->lpSecurityDescriptor, nullptr);
    EXPECT_EQ(sa->bInheritHandle, FALSE);

    // A second user of the same process shares them until both have freed.
    ASSERT_EQ(mv::win32::build_everyone_security(), 1);
    EXPECT_EQ(mv::win32::everyone_security_attributes(), sa);
    mv::win32::free_everyone_security();
    EXPECT_EQ(mv::win32::everyone_security_attributes(), sa);
    mv::win32::free_everyone_security();
    EXPECT_EQ(mv::win32::everyone_security_attributes(), nullptr);
    mv::win32::free_everyone_security();  // one free too many changes nothing
    EXPECT_EQ(mv::win32::everyone_security_attributes(), nullptr);
}

TEST(SecurityAttributes, Windows95HasNone) {
    mv::testing::ScopedTestRoot root;
    ASSERT_TRUE(mv::platform::set_session_os(OsClass::Win95));
    mv::win32::forget_os_class();
    // The 0 says that nothing was built, so the pointer stays null, and a free without a
    // successful build must do no harm.
    EXPECT_EQ(mv::win32::build_everyone_security(), 0);
    EXPECT_EQ(mv::win32::everyone_security_attributes(), nullptr);
    mv::win32::free_everyone_security();
}

}  // namespace
