/*
 * Exercises event objects through the Windows-style calls, first unnamed and then named, checking
 * both wait results and the last error. Each test begins with a ScopedTestRoot, under whose path
 * the files of named objects appear. State is probed with a zero-timeout wait, which itself
 * consumes an auto-reset signal, so the order of the waits is part of what is tested. Waits that
 * depend on another thread or process are bounded by kGuardMs. The cross-process tests create
 * their events before starting the child, which then finds them by name.
 */
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/kobj/kobj_test_util.h"
#include "platform/kobj/named_object_store.h"

using namespace mv::kobj_test;
using mv::testing::ScopedTestRoot;

TEST(Event, ManualResetStaysSignalledUntilReset) {
    ScopedTestRoot root;
    // The second argument asks for manual reset and the third gives the starting state, here
    // unsignalled, so the first probe must time out.
    Handle e(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    ASSERT_NE(e.get(), 0u);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    // Succeeding twice shows that a wait does not consume a manual-reset signal; an auto-reset
    // event would time out here.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
}

TEST(Event, AutoResetReleasesOneWait) {
    ScopedTestRoot root;
    // Starts signalled, so the first wait succeeds without any SetEvent and uses up that signal.
    Handle e(CreateEvent(nullptr, FALSE, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    SetEvent(e);
    SetEvent(e);  // does not count
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
}

TEST(Event, SetWakesAWaiterOnAnotherThread) {
    ScopedTestRoot root;
    Handle e(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    // The starting value differs from WAIT_OBJECT_0, so the final check passes only if the wait
    // itself returned success.
    std::atomic<DWORD> result{0xDEAD};
    std::thread waiter([&] { result = WaitForSingleObject(e, kGuardMs); });
    // This may run before the waiter has begun to wait. The test holds either way, because an
    // auto-reset event stays signalled until a wait takes it.
    SetEvent(e);
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
}

TEST(Event, PulseWithoutWaitersOnlyResets) {
    ScopedTestRoot root;
    // Both kinds start signalled. With no thread to release, the pulse must still clear that
    // state, whether or not the event is manual-reset.
    for (BOOL manual : {TRUE, FALSE}) {
        Handle e(CreateEvent(nullptr, manual, TRUE, nullptr));
        ASSERT_TRUE(PulseEvent(e));
        EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT) << "manual " << manual;
    }
}

// Pulses until the waiters have all returned: a pulse only releases threads
// already waiting, and a waiter may not have begun yet.
static int pulse_until(HANDLE e, std::atomic<int>& released, int wanted) {
    int pulses = 0;
    // The cap ends the loop if a waiter has timed out and can no longer raise the count. With at
    // least 1 ms of sleep a turn, 100000 pulses last 100 seconds or more; the caller then joins
    // its threads and fails on the count.
    while (released.load() < wanted && pulses < 100000) {
        PulseEvent(e);
        ++pulses;
        Sleep(1);
    }
    return pulses;
}

TEST(Event, PulseReleasesWaitersAndLeavesTheEventReset) {
    ScopedTestRoot root;
    Handle manual(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    std::atomic<int> released{0};
    // The comparison adds 1 for a released wait and 0 for a timeout, so the count reaches 2 only
    // when both threads were released.
    std::thread a([&] { released += WaitForSingleObject(manual, kGuardMs) == WAIT_OBJECT_0; });
    std::thread b([&] { released += WaitForSingleObject(manual, kGuardMs) == WAIT_OBJECT_0; });
    // Both threads may leave on one pulse or on different ones; the count comes to 2 either way.
    pulse_until(manual, released, 2);
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 2);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    Handle automatic(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    // Threads a and b are joined, so nothing else adds to the counter when it is reused.
    released = 0;
    std::thread c([&] { released += WaitForSingleObject(automatic, kGuardMs) == WAIT_OBJECT_0; });
    pulse_until(automatic, released, 1);
    c.join();
    EXPECT_EQ(released.load(), 1);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
}

TEST(Event, InvalidHandlesFail) {
    ScopedTestRoot root;
    Handle m(CreateMutex(nullptr, FALSE, nullptr));
    // Covers the null handle, an arbitrary number and a live handle of the wrong kind; the mutex
    // shows that the kind is checked, not just that the handle exists.
    for (HANDLE h : {HANDLE{0}, HANDLE{0x1234}, m.get()}) {
        SetLastError(0);
        EXPECT_FALSE(SetEvent(h));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(ResetEvent(h));
        EXPECT_FALSE(PulseEvent(h));
    }
}

// --- Names ---------------------------------------------------------------

TEST(NamedObjects, CreateOpenAndLastError) {
    ScopedTestRoot root;
    // Plants an old error, so the check below proves that a fresh create writes ERROR_SUCCESS.
    // Callers depend on that: creating and opening both return a handle, and only the last error
    // tells them apart.
    SetLastError(ERROR_ACCESS_DENIED);
    Handle a(CreateEvent(nullptr, TRUE, FALSE, "PvHideEvent00000000"));
    ASSERT_NE(a.get(), 0u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    // The second create opens the same event; its arguments are ignored.
    Handle b(CreateEvent(nullptr, FALSE, TRUE, "PvHideEvent00000000"));
    ASSERT_NE(b.get(), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // Had the second create's arguments applied, the event would be signalled and this wait would
    // succeed.
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
    SetEvent(b);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0) << "still manual reset";

    Handle c(OpenEvent(EVENT_ALL_ACCESS, FALSE, "PvHideEvent00000000"));
    ASSERT_NE(c.get(), 0u);
    ResetEvent(c);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);

    SetLastError(0);
    EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, "PvHideEvent00000001"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(NamedObjects, OneNamespaceForEveryKind) {
    ScopedTestRoot root;
    Handle e(CreateEvent(nullptr, FALSE, FALSE, "Shared"));
    ASSERT_NE(e.get(), 0u);
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        HANDLE (*make)();
    };
    const Case cases[] = {
        {"CreateMutex", [] { return CreateMutex(nullptr, FALSE, "Shared"); }},
        {"OpenMutex", [] { return OpenMutex(MUTEX_ALL_ACCESS, FALSE, "Shared"); }},
        {"CreateSemaphore", [] { return CreateSemaphore(nullptr, 1, 1, "Shared"); }},
        {"OpenSemaphore", [] { return OpenSemaphore(SEMAPHORE_ALL_ACCESS, FALSE, "Shared"); }},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the error left by the case before cannot satisfy the
        // check.
        SetLastError(0);
        EXPECT_EQ(c.make(), 0u) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << c.what;
    }
    // The event itself is untouched.
    Handle again(OpenEvent(EVENT_ALL_ACCESS, FALSE, "Shared"));
    EXPECT_NE(again.get(), 0u);
}

TEST(NamedObjects, PrefixesNameTheSameObjectAndCaseMatters) {
    ScopedTestRoot root;
    Handle plain(CreateEvent(nullptr, TRUE, FALSE, "KdxUsbDllDataFile"));
    // The prefix does not make a separate name: this create finds the event made without one, and
    // so reports that it exists.
    Handle global(CreateEvent(nullptr, TRUE, FALSE, "Global\\KdxUsbDllDataFile"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    Handle local(OpenEvent(EVENT_ALL_ACCESS, FALSE, "Local\\KdxUsbDllDataFile"));
    ASSERT_NE(local.get(), 0u);
    SetEvent(global);
    EXPECT_EQ(WaitForSingleObject(local, 0), WAIT_OBJECT_0);

    // A different spelling makes a new event, which stays unsignalled although the first one has
    // been set.
    Handle other_case(CreateEvent(nullptr, TRUE, FALSE, "kdxusbdlldatafile"));
    ASSERT_NE(other_case.get(), 0u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(other_case, 0), WAIT_TIMEOUT);
}

TEST(NamedObjects, AnyNameStaysInsideTheSessionFolder) {
    ScopedTestRoot root;
    // These names would upset a simple use of the object name as a file name: separators, dot
    // entries, control bytes and lengths beyond the usual 255-byte limit. The two percent names
    // would catch an encoding that leaves the percent sign itself unescaped. 260 characters is the
    // longest name accepted; NamesThatCannotBe refuses 261.
    const std::string names[] = {
        "../../escape",
        "/etc/passwd",
        "a/b\\c",
        "..",
        ".",
        "%2F",
        "%252F",
        "name with spaces",
        "\x01\x7f\xff",
        std::string(260, 'x'),
        std::string(200, '/'),
    };
    std::vector<Handle> open;  // all kept open, so every name must be distinct
    for (const std::string& name : names) {
        open.emplace_back(CreateEvent(nullptr, TRUE, FALSE, name.c_str()));
        ASSERT_NE(open.back().get(), 0u) << name;
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << name << " collided with an earlier name";
        Handle again(OpenEvent(EVENT_ALL_ACCESS, FALSE, name.c_str()));
        EXPECT_NE(again.get(), 0u) << name;
    }
    // Every object file is a plain file directly in the namespace folder.
    std::filesystem::path ns = std::filesystem::path(root.path()) / "kobj" / "ns";
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path())) {
        if (!entry.is_regular_file()) continue;
        // Files directly in the parent folder are allowed but not counted; a file anywhere else
        // fails the check below.
        if (entry.path().parent_path() == ns) ++files;
        EXPECT_TRUE(entry.path().parent_path() == ns ||
                    entry.path().parent_path() == ns.parent_path())
            << entry.path();
        struct stat st {};
        ASSERT_EQ(stat(entry.path().c_str(), &st), 0);
        // The mask drops the file type bits; 0600 leaves reading and writing to the owner and
        // nothing to group or others.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << entry.path();
    }
    // Eleven names must give eleven files, which holds only while the handles in `open` keep their
    // objects alive.
    EXPECT_EQ(files, std::size(names));
}

TEST(NamedObjects, NamesThatCannotBe) {
    ScopedTestRoot root;
    // Declared outside the table because a Case keeps only the pointer from c_str().
    std::string too_long(261, 'n');
    struct Case {
        const char* name;
        DWORD error;
    };
    // A prefix with nothing after it is refused as a bad name; it does not fall back to making an
    // unnamed event.
    const Case cases[] = {
        {too_long.c_str(), ERROR_FILENAME_EXCED_RANGE},
        {"Global\\", ERROR_INVALID_NAME},
        {"Local\\", ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(CreateEvent(nullptr, TRUE, FALSE, c.name), 0u) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    SetLastError(0);
    // A null name means an unnamed event to CreateEvent, but leaves an open with nothing to look
    // up.
    EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(NamedObjects, HashedLongNamesAreToldApart) {
    ScopedTestRoot root;
    // Both escape to more than a file name may hold; they differ at the end.
    std::string a(250, '#');
    std::string b = a;
    a += "a";
    b += "b";
    Handle ea(CreateEvent(nullptr, TRUE, FALSE, a.c_str()));
    Handle eb(CreateEvent(nullptr, TRUE, FALSE, b.c_str()));
    ASSERT_NE(ea.get(), 0u);
    ASSERT_NE(eb.get(), 0u);
    // The names share their first 250 characters. If only a common beginning were kept, the second
    // create would report ERROR_ALREADY_EXISTS.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    SetEvent(ea);
    EXPECT_EQ(WaitForSingleObject(eb, 0), WAIT_TIMEOUT);
}

TEST(NamedObjects, EventSetByAnotherProcessWakesTheWaiter) {
    ScopedTestRoot root;
    Handle ready(CreateEvent(nullptr, TRUE, FALSE, "ChildReady"));
    Handle client(CreateEvent(nullptr, TRUE, FALSE, "PvHideEvent00000003"));
    pid_t child = mv::testing::start_child([] {
        // The child opens by name, as the event server does.
        HANDLE e = OpenEvent(EVENT_ALL_ACCESS, FALSE, "PvHideEvent00000003");
        HANDLE r = OpenEvent(EVENT_ALL_ACCESS, FALSE, "ChildReady");
        if (!e || !r) return 1;
        // Set before the other event, so once the parent's wait on `client` succeeds, `ready` must
        // already be signalled and a zero timeout is enough to check it.
        SetEvent(r);
        if (!SetEvent(e)) return 2;
        CloseHandle(e);
        CloseHandle(r);
        return 0;
    });
    EXPECT_EQ(WaitForSingleObject(client, kGuardMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(ready, 0), WAIT_OBJECT_0);
    EXPECT_EQ(mv::testing::wait_child(child), 0);
}

TEST(NamedObjects, WaiterInAnotherProcessIsWoken) {
    ScopedTestRoot root;
    Handle go(CreateEvent(nullptr, FALSE, FALSE, "Go"));
    Handle waiting(CreateEvent(nullptr, TRUE, FALSE, "Waiting"));
    pid_t child = mv::testing::start_child([] {
        // Each handle asks only for the right it uses: SYNCHRONIZE to wait, EVENT_MODIFY_STATE to
        // set.
        HANDLE g = OpenEvent(SYNCHRONIZE, FALSE, "Go");
        HANDLE w = OpenEvent(EVENT_MODIFY_STATE, FALSE, "Waiting");
        SetEvent(w);
        return WaitForSingleObject(g, kGuardMs) == WAIT_OBJECT_0 ? 0 : 3;
    });
    // The child signals just before it starts its own wait, so `go` may be set first. Its signal
    // then stays until the child's wait takes it.
    ASSERT_EQ(WaitForSingleObject(waiting, kGuardMs), WAIT_OBJECT_0);
    SetEvent(go);
    EXPECT_EQ(mv::testing::wait_child(child), 0);
    // The auto-reset event was consumed by the child's wait.
    EXPECT_EQ(WaitForSingleObject(go, 0), WAIT_TIMEOUT);
}
