// The system's programs on a full disk end with a message or go on without
// what they could not make; none is killed by a fault.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/core/win_errors.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/registry/registry.h"
#include "platform/testing/small_disk.h"
#include "platform/testing/test_root.h"

namespace {

// How a program run ended: its exit code, or 128 + the signal that killed
// it, or -1 when it had not ended in time.
int ended(const std::string& program, const std::vector<std::string>& args, std::string* out) {
    int fd = -1;
    pid_t pid = mv::testing::spawn_program(program, args, &fd, true);
    if (pid < 0) return -2;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        if (out) out->append(buf, static_cast<size_t>(n));
    close(fd);
    return mv::testing::wait_child(pid);
}

}  // namespace

TEST(FullDiskPrograms, EndWithoutAFault) {
    std::string why;
    int rc = mv::testing::run_on_small_disk(
        [] {
            // A session in use: its objects and registry exist.
            HANDLE e = CreateEvent(nullptr, TRUE, FALSE, "InUse");
            HKEY key = 0;
            if (!e || RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\InUse", 0, nullptr, 0,
                                     KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
                return 100;
            if (!mv::testing::fill_disk()) return 101;
            std::string out;
            int values = ended("mvctl", {"hidden", "values"}, &out);
            std::fprintf(stderr, "mvctl hidden values: %d\n%s\n", values, out.c_str());
            out.clear();
            int hide = ended("PvHide32", {}, &out);
            std::fprintf(stderr, "PvHide32: %d\n%s\n", hide, out.c_str());
            return mv::testing::run_checks({
                {"mvctl hidden values answers", [&] { return values == 0; }},
                {"PvHide32 ends without a fault", [&] { return hide >= 0 && hide < 128; }},
            });
        },
        &why);
    if (rc == mv::testing::kNoSmallDisk) GTEST_SKIP() << "no small file system here: " << why;
    EXPECT_EQ(rc, 0) << "the first check that failed (or 128 + the signal that killed it)";
}
