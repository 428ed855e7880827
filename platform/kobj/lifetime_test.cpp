/*
 * Checks how long a named kernel object can be found: until its last handle closes, whether that
 * handle is a duplicate, lives in another process or belonged to a process that was killed. A
 * table of create and open functions runs the same steps for events, mutexes, semaphores and
 * mappings. Results are read from an open by name plus the last error, and in one test also from
 * the files in the session's namespace directory. Parent and child order their steps through named
 * events, so handles close and processes die at known points.
 */
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "platform/kobj/file_mapping.h"
#include "platform/kobj/kobj_test_util.h"

using namespace mv::kobj_test;
using mv::testing::ScopedTestRoot;

namespace {

// With the error_code overload a directory that does not exist gives an end iterator instead of an
// exception, so the count is 0.
size_t object_files(const ScopedTestRoot& root) {
    std::filesystem::path ns = std::filesystem::path(root.path()) / "kobj" / "ns";
    std::error_code ec;
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(ns, ec)) n += e.is_regular_file();
    return n;
}

struct Kind {
    const char* what;
    HANDLE (*create)(const char* name);
    HANDLE (*open)(const char* name);
};

const Kind kKinds[] = {
    {"event", [](const char* n) { return CreateEvent(nullptr, TRUE, FALSE, n); },
     [](const char* n) { return OpenEvent(EVENT_ALL_ACCESS, FALSE, n); }},
    {"mutex", [](const char* n) { return CreateMutex(nullptr, FALSE, n); },
     [](const char* n) { return OpenMutex(MUTEX_ALL_ACCESS, FALSE, n); }},
    {"semaphore", [](const char* n) { return CreateSemaphore(nullptr, 0, 1, n); },
     [](const char* n) { return OpenSemaphore(SEMAPHORE_ALL_ACCESS, FALSE, n); }},
    {"mapping",
     [](const char* n) {
         return CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, n);
     },
     [](const char* n) { return OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE, n); }},
};

}  // namespace

TEST(Lifetime, ObjectGoesWithItsLastHandle) {
    ScopedTestRoot root;
    for (const Kind& k : kKinds) {
        HANDLE a = k.create("Object");
        ASSERT_NE(a, 0u) << k.what;
        HANDLE b = k.open("Object");
        HANDLE c = 0;
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), a, GetCurrentProcess(), &c, 0, FALSE,
                                    DUPLICATE_SAME_ACCESS));
        CloseHandle(a);
        CloseHandle(b);
        EXPECT_EQ(object_files(root), 1u) << k.what << ": a duplicate is still open";
        CloseHandle(c);
        // Cleared so that the code checked below can only come from the failed open.
        SetLastError(0);
        EXPECT_EQ(k.open("Object"), 0u) << k.what;
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << k.what;
        EXPECT_EQ(object_files(root), 0u) << k.what;
    }
}

TEST(Lifetime, ANameFreedMayBeTakenByAnotherKind) {
    ScopedTestRoot root;
    // The only handle closes at once; were the name still an event's, CreateMutex would fail with
    // ERROR_INVALID_HANDLE.
    CloseHandle(CreateEvent(nullptr, TRUE, FALSE, "Name"));
    Handle m(CreateMutex(nullptr, FALSE, "Name"));
    ASSERT_NE(m.get(), 0u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
}

TEST(Lifetime, HandleInAnotherProcessKeepsTheObject) {
    ScopedTestRoot root;
    Handle opened(CreateEvent(nullptr, TRUE, FALSE, "ChildOpened"));
    Handle release(CreateEvent(nullptr, TRUE, FALSE, "ReleaseChild"));
    HANDLE obj = CreateSemaphore(nullptr, 0, 9, "Kept");
    pid_t child = mv::testing::start_child([] {
        // The child opens the name itself, since a handle inherited through fork does not keep it
        // alive.
        HANDLE s = OpenSemaphore(SEMAPHORE_ALL_ACCESS, FALSE, "Kept");
        if (!s) return 1;
        SetEvent(OpenEvent(EVENT_ALL_ACCESS, FALSE, "ChildOpened"));
        if (WaitForSingleObject(OpenEvent(SYNCHRONIZE, FALSE, "ReleaseChild"), kGuardMs) !=
            WAIT_OBJECT_0)
            return 2;
        // The parent closed its handle long ago; the count is still here.
        if (WaitForSingleObject(s, 0) != WAIT_OBJECT_0) return 3;
        CloseHandle(s);
        return 0;
    });
    // The parent may close its handle only after the child has its own, or the semaphore would
    // vanish. The release then raises the count from 0 to 1, which the child later takes.
    ASSERT_EQ(WaitForSingleObject(opened, kGuardMs), WAIT_OBJECT_0);
    ReleaseSemaphore(obj, 1, nullptr);
    CloseHandle(obj);
    Handle still(OpenSemaphore(SEMAPHORE_ALL_ACCESS, FALSE, "Kept"));
    EXPECT_NE(still.get(), 0u) << "the child holds it";
    // Closed now so that the child holds the last handle; release() keeps the destructor from
    // closing it again.
    CloseHandle(still.release());
    SetEvent(release);
    EXPECT_EQ(mv::testing::wait_child(child), 0);
    EXPECT_EQ(OpenSemaphore(SEMAPHORE_ALL_ACCESS, FALSE, "Kept"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Lifetime, ProcessThatDiesGivesUpItsReferences) {
    ScopedTestRoot root;
    for (const Kind& k : kKinds) {
        std::string name = std::string("Orphan-") + k.what;
        Handle made(CreateEvent(nullptr, TRUE, FALSE, "Made"));
        pid_t child = mv::testing::start_child([&] {
            if (!k.create(name.c_str())) return 1;
            SetEvent(OpenEvent(EVENT_ALL_ACCESS, FALSE, "Made"));
            pause();
            return 0;
        });
        ASSERT_EQ(WaitForSingleObject(made, kGuardMs), WAIT_OBJECT_0) << k.what;
        Handle seen(k.open(name.c_str()));
        EXPECT_NE(seen.get(), 0u) << k.what;
        // Leaves the child as the only holder before the kill.
        CloseHandle(seen.release());
        kill(child, SIGKILL);
        // SIGKILL lets the child run no cleanup, so its reference is dropped only when the name is
        // next used, by the open below.
        EXPECT_EQ(mv::testing::wait_child(child), 128 + SIGKILL);
        SetLastError(0);
        EXPECT_EQ(k.open(name.c_str()), 0u) << k.what;
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << k.what;
    }
}
