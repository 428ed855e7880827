// mvctl objects, run as a user runs it, against objects this test holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/kobj/file_mapping.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/testing/test_root.h"

namespace {

// Runs mvctl with these arguments (no shell); its standard output.
std::string mvctl(std::vector<std::string> args, int* exit_code) {
    mv::testing::ProgramRun run = mv::testing::run_program("mvctl", args);
    *exit_code = run.exit_code;
    return run.out;
}

}  // namespace

TEST(MvctlObjects, ListsTheLiveNamedObjectsWithTheirState) {
    // In scope to the end of the test, so the objects made here, the child and both mvctl runs
    // fall within its lifetime.
    mv::testing::ScopedTestRoot root;
    std::string me = std::to_string(getpid());
    // The arguments of these four calls decide the states expected below: manual reset and set,
    // owned by this thread, 2 of 10, and 604 bytes.
    HANDLE e = CreateEvent(nullptr, TRUE, TRUE, "PvHideEvent00000000");
    HANDLE m = CreateMutex(nullptr, TRUE, "PvTspHiddenWindow");
    HANDLE s = CreateSemaphore(nullptr, 2, 10, "Slots");
    HANDLE f = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 604,
                                 "PvHideEventsSharedMemory");
    // An object whose only holder was killed is not listed.
    HANDLE made = CreateEvent(nullptr, TRUE, FALSE, "Made");
    // The child makes Orphan before it sets Made, so once the wait below succeeds Orphan is known
    // to have existed. It then pauses, still holding its handles, until it is killed.
    pid_t child = mv::testing::start_child([] {
        CreateEvent(nullptr, TRUE, FALSE, "Orphan");
        SetEvent(OpenEvent(EVENT_ALL_ACCESS, FALSE, "Made"));
        pause();
        return 0;
    });
    ASSERT_EQ(WaitForSingleObject(made, 10000), WAIT_OBJECT_0);
    kill(child, SIGKILL);
    // Waits for the child to be gone before the listing is taken.
    mv::testing::wait_child(child);

    int code = -1;
    std::string out = mvctl({"objects"}, &code);
    EXPECT_EQ(code, 0);
    const std::string expected[] = {
        "event      PvHideEvent00000000  [manual, set]  held by " + me + "\n",
        "mutex      PvTspHiddenWindow  [owned by " + me + ":" +
            std::to_string(GetCurrentThreadId()) + "]  held by " + me + "\n",
        "semaphore  Slots  [2 of 10]  held by " + me + "\n",
        "mapping    PvHideEventsSharedMemory  [604 bytes]  held by " + me + "\n",
    };
    // Each line is searched for by itself, since the order is not part of the test and Made is
    // listed too.
    for (const std::string& line : expected)
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    EXPECT_EQ(out.find("Orphan"), std::string::npos) << out;
    for (HANDLE h : {e, m, s, f, made}) CloseHandle(h);

    // With the five handles closed nothing is left to list, and the output has no heading either.
    out = mvctl({"objects"}, &code);
    EXPECT_EQ(out, "");
    mvctl({"objects", "extra"}, &code);
    EXPECT_EQ(code, 2);
}
