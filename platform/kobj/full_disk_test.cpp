// Kernel objects on a full disk: what needs room fails with its error, what
// exists goes on working, and nothing faults.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/core/session_root.h"
#include "platform/kobj/file_mapping.h"
#include "platform/kobj/kobj_test_util.h"
#include "platform/testing/small_disk.h"

using namespace mv::kobj_test;
using mv::testing::run_checks;

namespace {

// Reads the last error first, because closing an unexpected handle could change it. Closing such a
// handle also keeps a failed check from holding its object during the checks that follow.
bool fails_with(HANDLE h, DWORD error) {
    DWORD got = GetLastError();
    if (h) CloseHandle(h);
    return h == 0 && got == error;
}

// A process that starts a session on the full disk: how it ends, and what
// it says.
mv::testing::ChildRun join_fresh_session(const std::string& root) {
    return mv::testing::run_child_to_end([&] {
        // The environment changes in the child alone, so the parent's checks go on using their own
        // session.
        setenv("MERVANTO_ROOT", root.c_str(), 1);
        mv::platform::reset_session_root_for_tests();
        // Unnamed, so the event has no named object file that could fail; what needs room is the
        // session itself. Reaching the return of 0 counts as a failure for the caller, which
        // expects kSessionRefusedExit.
        HANDLE e = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        SetEvent(e);  // takes the session's wait lock
        return 0;
    });
}

}  // namespace

TEST(FullDisk, NamedObjectsFailWithTheirErrorAndWhatExistsStillWorks) {
    std::string why;
    // The result separates the stages: 100 and 101 mean that the preparation failed, kNoSmallDisk
    // that there was no disk to test on, and otherwise it comes from run_checks.
    int rc = mv::testing::run_on_small_disk(
        [] {
            // Both objects and the view must be made before the disk is filled; the later checks
            // use them to show that what already has its room keeps working.
            HANDLE before = CreateEvent(nullptr, TRUE, FALSE, "Before");
            HANDLE held =
                CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, "Held");
            auto* view = static_cast<char*>(MapViewOfFile(held, FILE_MAP_ALL_ACCESS, 0, 0, 0));
            if (!before || !view) return 100;
            if (!mv::testing::fill_disk()) return 101;
            // Names a folder beside the current session root: a root of /d/s would give /d/fresh.
            std::string fresh = std::filesystem::path(mv::platform::session_root())
                                    .parent_path()
                                    .append("fresh")
                                    .string();
            // The order matters: the check for leftovers needs the failed create of the same name
            // before it, and the last check frees the disk, so whatever needs it full must come
            // earlier.
            return run_checks({
                {"a named mapping needs room",
                 [] {
                     return fails_with(CreateFileMapping(INVALID_HANDLE_VALUE, nullptr,
                                                         PAGE_READWRITE, 0, 65536, "New"),
                                       ERROR_DISK_FULL);
                 }},
                {"a named event needs room",
                 [] {
                     return fails_with(CreateEvent(nullptr, TRUE, FALSE, "NewEvent"),
                                       ERROR_DISK_FULL);
                 }},
                {"a named mutex needs room",
                 [] {
                     return fails_with(CreateMutex(nullptr, FALSE, "NewMutex"), ERROR_DISK_FULL);
                 }},
                {"a named semaphore needs room",
                 [] {
                     return fails_with(CreateSemaphore(nullptr, 0, 1, "NewSemaphore"),
                                       ERROR_DISK_FULL);
                 }},
                {"a name that failed leaves nothing behind",
                 [] {
                     // A half-made object would give a handle or some other error; not found shows
                     // that the failed create left no name to open.
                     return fails_with(OpenEvent(EVENT_ALL_ACCESS, FALSE, "NewEvent"),
                                       ERROR_FILE_NOT_FOUND);
                 }},
                {"an event made before is set and waited for",
                 [&] {
                     return SetEvent(before) &&
                            WaitForSingleObject(before, kGuardMs) == WAIT_OBJECT_0;
                 }},
                {"a mapping made before is written and opened again",
                 [&] {
                     // Touches the whole view while the disk is full. A page that the file system
                     // could not back would raise SIGBUS and kill the process here.
                     std::memset(view, 0x5A, 65536);
                     Handle again(OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE, "Held"));
                     auto* v =
                         again ? static_cast<char*>(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 0))
                               : nullptr;
                     // Looks at the last of the 65536 bytes through a second view, so the writes
                     // must have reached the shared data up to its end.
                     bool same = v && v[65535] == 0x5A;
                     if (v) UnmapViewOfFile(v);
                     return same;
                 }},
                {"an unnamed event needs no disk",
                 [] {
                     Handle e(CreateEvent(nullptr, FALSE, TRUE, nullptr));
                     return e && WaitForSingleObject(e, 0) == WAIT_OBJECT_0;
                 }},
                {"a process that starts a session on the full disk says so and ends",
                 [&] {
                     auto r = join_fresh_session(fresh);
                     // The exit code alone would not show what was refused; the message must also
                     // name a path in the fresh session's own kobj folder.
                     if (r.exit_code != mv::platform::kSessionRefusedExit ||
                         r.said.find(fresh + "/kobj/") == std::string::npos) {
                         std::fprintf(stderr, "exit %d: %s\n", r.exit_code, r.said.c_str());
                         return false;
                     }
                     return true;
                 }},
                {"with room again, the mapping is made",
                 [] {
                     unlink(mv::platform::session_path("filler").c_str());
                     // Repeats the request of the first check, name and size included, so the
                     // freed room is what makes the difference.
                     Handle m(CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                65536, "New"));
                     return m.get() != 0;
                 }},
            });
        },
        &why);
    // Tested before the result is compared with 0, so that a machine unable to provide such a disk
    // skips the test and does not fail it.
    if (rc == mv::testing::kNoSmallDisk) GTEST_SKIP() << "no small file system here: " << why;
    EXPECT_EQ(rc, 0) << "the first check that failed (or 128 + the signal that killed it)";
}
