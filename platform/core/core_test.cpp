/*
 * Exercises the core layer through its public calls: session root paths, the handle table, last
 * errors, status mapping, APCs, wake words and GUID text. Handle tests insert Dummy objects, which
 * report each closed handle through a counter the test supplies. Several tests reset the last
 * error before a call meant to fail, so the code read afterwards must come from that call. The
 * wake word tests take their snapshots before the waker starts, since a sleep is judged against
 * the value seen earlier.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "platform/core/apc_queue.h"
#include "platform/core/guid.h"
#include "platform/core/handle_table.h"
#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/core/wake_word.h"
#include "platform/core/win_errors.h"
#include "platform/testing/test_root.h"

using namespace mv::platform;

namespace {

// Counts closed handles in an int owned by the test, which must outlive the object's handles.
struct Dummy : KernelObject {
    int* closed;
    explicit Dummy(int* c) : closed(c) {}
    const char* kind() const override { return "dummy"; }
    void on_handle_closed(HANDLE) override { ++*closed; }
};

}  // namespace

TEST(SessionRoot, IsPrivateAndHoldsPaths) {
    mv::testing::ScopedTestRoot root;
    EXPECT_EQ(session_root(), root.path());
    std::string p = session_path("reg/sub/file.txt");
    ASSERT_TRUE(write_file_atomic(p, "hello"));
    std::string back;
    ASSERT_TRUE(read_file(p, back));
    EXPECT_EQ(back, "hello");
    struct stat st {};
    ASSERT_EQ(stat(root.path().c_str(), &st), 0);
    // The mask keeps only the permission bits: the directory is open to its owner alone, and so is
    // the file written through write_file_atomic.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Threads keep the reference session_root() gave them; a move of the process
// to another root (one per test case) must not change it under them.
TEST(SessionRoot, AReferenceKeepsItsRootWhenTheProcessMovesOn) {
    mv::testing::ScopedTestRoot outer;
    // Bound as a reference on purpose; a copy of the string would pass the later checks whatever
    // session_root() did.
    const std::string& held = session_root();
    {
        mv::testing::ScopedTestRoot inner;
        EXPECT_EQ(session_root(), inner.path());
        EXPECT_EQ(held, outer.path());
    }
    EXPECT_EQ(session_root(), outer.path());
    EXPECT_EQ(held, outer.path());
}

TEST(Handles, AreSmallDistinctMultiplesOfFour) {
    int closed = 0;
    std::set<HANDLE> seen;
    for (int i = 0; i < 100; ++i) {
        HANDLE h = handle_insert(std::make_shared<Dummy>(&closed));
        EXPECT_NE(h, 0u);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(h % 4, 0u);
        // insert() reports false for a value already in the set, so a handle given out twice while
        // still open fails here.
        EXPECT_TRUE(seen.insert(h).second);
    }
    for (HANDLE h : seen) EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(closed, 100);
    SetLastError(0);
    // This handle was closed in the loop above, so a second close must be refused.
    EXPECT_FALSE(CloseHandle(*seen.begin()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(LastError, IsPerThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    std::thread([] {
        // A new thread starts from ERROR_SUCCESS, not from the value its creator set; the check
        // after the join shows that nothing leaks back either.
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        SetLastError(ERROR_MORE_DATA);
    }).join();
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(ErrorMapping, NtStatusToWin32) {
    struct Case {
        NTSTATUS status;
        DWORD error;
    };
    const Case cases[] = {
        {STATUS_SUCCESS, ERROR_SUCCESS},
        {STATUS_PENDING, ERROR_IO_PENDING},
        {STATUS_CANCELLED, ERROR_OPERATION_ABORTED},
        {STATUS_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {STATUS_BUFFER_TOO_SMALL, ERROR_INSUFFICIENT_BUFFER},
        {STATUS_UNSUCCESSFUL, ERROR_GEN_FAILURE},
        {STATUS_DEVICE_POWERED_OFF, ERROR_NOT_READY},
        {STATUS_NO_MORE_ENTRIES, ERROR_NO_MORE_ITEMS},
        {STATUS_DEVICE_NOT_CONNECTED, ERROR_DEVICE_NOT_CONNECTED},
        {STATUS_INVALID_BUFFER_SIZE, ERROR_INVALID_USER_BUFFER},
        {STATUS_SHARING_VIOLATION, ERROR_SHARING_VIOLATION},
        {STATUS_OBJECT_NAME_NOT_FOUND, ERROR_FILE_NOT_FOUND},
    };
    // The status is streamed so that a failure names the table row it came from.
    for (const Case& c : cases) EXPECT_EQ(win32_error_from_ntstatus(c.status), c.error) << c.status;
}

TEST(Apc, RunsOnTheRegisteredThreadOnly) {
    mv::testing::ScopedTestRoot root;
    register_apc_thread();
    DWORD me = GetCurrentThreadId();
    int ran_on = 0;
    std::thread([&] {
        // Joined before anything is drained, so the APC is still queued at the next check, and its
        // write to `ran_on` happens on this thread.
        EXPECT_TRUE(queue_apc(me, [&] { ran_on = static_cast<int>(GetCurrentThreadId()); }));
    }).join();
    EXPECT_TRUE(apcs_pending());
    EXPECT_EQ(run_pending_apcs(), 1);
    EXPECT_EQ(ran_on, static_cast<int>(me));
    // No thread registered under this id, so there is no queue to take the function.
    EXPECT_FALSE(queue_apc(0x7FFFFFF0u, [] {}));
}

// A word in memory that two processes map: the waker in the child ends the
// parent's sleep.
TEST(WakeWord, WakesASleeperInAnotherProcess) {
    // MAP_SHARED is essential: with a private mapping the child would move its own copy and the
    // parent would sleep on.
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    const WakeWord word = shared_wake_word(static_cast<std::uint32_t*>(page));
    // Read before the child starts; taken later, it might already include the wake, and the loop
    // below would wait for a second one that never comes.
    const std::uint32_t seen = wake_seen(word);
    pid_t child = mv::testing::start_child([word] {
        wake_word(word);
        return 0;
    });
    // The word itself decides when to stop, so a sleep that returns early only goes round again.
    while (wake_seen(word) == seen) {
        WakeWatch watch{word, seen};
        sleep_on_words(&watch, 1, nullptr);
    }
    // One wake moves the word by exactly one.
    EXPECT_EQ(wake_seen(word), seen + 1);
    EXPECT_EQ(mv::testing::wait_child(child), 0);
    munmap(page, 4096);
}

// A sleep on several words ends when any of them moves, also one that moved
// before the sleep began; with none moving it ends at its deadline.
TEST(WakeWord, ASleepOnSeveralWordsEndsWhenAnyMoves) {
    LocalWakeWord words[3];
    for (int moved = 0; moved < 3; ++moved) {
        WakeWatch watches[3];
        // The snapshots are renewed in each round, because the words moved in earlier rounds no
        // longer hold their old values.
        for (int i = 0; i < 3; ++i) watches[i] = {words[i].ref(), wake_seen(words[i].ref())};
        std::thread waker([&] { wake_word(words[moved].ref()); });
        while (wake_seen(words[moved].ref()) == watches[moved].seen)
            sleep_on_words(watches, 3, nullptr);
        // The waker holds references to `moved` and `words`, so it must finish before the round
        // ends.
        waker.join();
        // Moved already: the sleep returns without waiting.
        sleep_on_words(watches, 3, nullptr);
    }
    WakeWatch still[3];
    for (int i = 0; i < 3; ++i) still[i] = {words[i].ref(), wake_seen(words[i].ref())};
    const timespec deadline = monotonic_after(monotonic_now(), 1);
    while (!monotonic_reached(deadline)) sleep_on_words(still, 3, &deadline);
    // Running into the deadline must leave the words as they were.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(wake_seen(words[i].ref()), still[i].seen);
}

namespace {

// Kept at namespace scope because the resolver receives nothing but the handle value and has no
// other place to report.
int g_resolved = 0;
int g_resolver_closed = 0;

std::shared_ptr<KernelObject> resolve_test_handle(HANDLE h) {
    // Answers for a single value; any other gets null, which the lookup turns into an invalid
    // handle.
    if (h != kForeignHandleBase + 0x100) return nullptr;
    ++g_resolved;
    return std::make_shared<Dummy>(&g_resolver_closed);
}

}  // namespace

TEST(Handles, ForeignValuesAreResolvedOnceAndNeverHandedOut) {
    add_handle_resolver(resolve_test_handle);
    const HANDLE foreign = kForeignHandleBase + 0x100;
    g_resolved = 0;
    g_resolver_closed = 0;
    auto first = handle_lookup(foreign);
    ASSERT_NE(first, nullptr);
    // The same object comes back and the resolver count stays at 1, so the first lookup must have
    // stored its result.
    EXPECT_EQ(handle_lookup(foreign), first);
    EXPECT_EQ(g_resolved, 1);
    // Counts handles, not owners: `first` also holds the object, yet the result is 1.
    EXPECT_EQ(handle_reference_count(first.get()), 1u);
    EXPECT_TRUE(CloseHandle(foreign));
    EXPECT_EQ(g_resolver_closed, 1);
    // Closing a foreign value that was never looked up resolves it and closes it.
    EXPECT_TRUE(CloseHandle(foreign));
    // The earlier close removed the stored entry, so this one had to ask the resolver again and
    // closed a second object.
    EXPECT_EQ(g_resolved, 2);
    EXPECT_EQ(g_resolver_closed, 2);
    SetLastError(0);
    // A well-formed multiple of four, refused only because the resolver does not know it.
    EXPECT_EQ(handle_lookup(kForeignHandleBase + 0x104), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Handles, InsertAtRefusesTakenAndMalformedValues) {
    int closed = 0;
    auto object = std::make_shared<Dummy>(&closed);
    const HANDLE h = kForeignHandleBase + 0x2000;
    EXPECT_TRUE(handle_insert_at(h, object));
    EXPECT_FALSE(handle_insert_at(h, object));
    EXPECT_FALSE(handle_insert_at(0, object));
    EXPECT_FALSE(handle_insert_at(INVALID_HANDLE_VALUE, object));
    // One past a multiple of four, so malformed even though nobody holds it.
    EXPECT_FALSE(handle_insert_at(h + 1, object));
    HANDLE local = handle_insert(object);
    EXPECT_LT(local, kForeignHandleBase);
    // Two handles now name the object, `h` and `local`; the four refused inserts added none.
    EXPECT_EQ(handle_reference_count(object.get()), 2u);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(handle_reference_count(object.get()), 1u);
    EXPECT_TRUE(CloseHandle(local));
    EXPECT_EQ(handle_reference_count(object.get()), 0u);
}

TEST(Guid, TextFormRoundTrips) {
    const char* hid = "{4D1E55B2-F16F-11CF-88CB-001111000030}";
    auto g = guid_from_string(hid);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Data1, 0x4D1E55B2u);
    EXPECT_EQ(g->Data2, 0xF16Fu);
    EXPECT_EQ(g->Data4[7], 0x30u);
    EXPECT_EQ(guid_to_string(*g), hid);
    EXPECT_EQ(guid_to_string(*g, true), "{4d1e55b2-f16f-11cf-88cb-001111000030}");
    // Braces are optional and the digits may be in either case.
    EXPECT_EQ(guid_from_string("4d1e55b2-f16f-11cf-88cb-001111000030"), g);
    // In order: empty, one digit short, a wrong separator, a character that is no hex digit, and a
    // closing brace without its opening one.
    for (const char* bad :
         {"", "{4D1E55B2-F16F-11CF-88CB-00111100003}", "{4D1E55B2+F16F-11CF-88CB-001111000030}",
          "{4D1E55B2-F16F-11CF-88CB-00111100003G}", "4D1E55B2-F16F-11CF-88CB-001111000030}"})
        EXPECT_FALSE(guid_from_string(bad)) << bad;
}

namespace {
int g_pulled_closes = 0;
std::shared_ptr<KernelObject> pull_test_handle(DWORD pid, HANDLE h) {
    // Both the process and the handle must match, so 0x14 in the same process is refused below.
    if (pid != 4242 || h != 0x10) return nullptr;
    return std::make_shared<Dummy>(&g_pulled_closes);
}
}  // namespace

TEST(Handles, PullersAnswerForHandlesOfOtherProcesses) {
    add_handle_puller(pull_test_handle);
    EXPECT_NE(pull_handle_from_process(4242, 0x10), nullptr);
    SetLastError(0);
    EXPECT_EQ(pull_handle_from_process(4242, 0x14), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}
