/*
 * Exercises the heaps, global blocks, pointer probes, shared sections and shared locks through
 * their public calls. The heap and probe tests run within one process. The section and lock tests
 * each work in a ScopedTestRoot, and where a second process is needed they start a child that
 * attaches the same section through attach_shared. Parent and child then communicate through the
 * Shared struct in that section or through the child's exit code.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/memory/memory.h"
#include "platform/memory/shared_lock.h"
#include "platform/memory/shared_section.h"
#include "platform/testing/test_root.h"

using mv::platform::SharedLock;
using mv::platform::SharedSection;
using mv::testing::ScopedTestRoot;

namespace {

TEST(Heap, BlocksAreZeroedWhenAskedAndFreedWithTheirHeap) {
    // The maximum of 0 sets no limit, so the 100 blocks of 64 bytes below, 6400 in all, fit
    // despite the initial size of 800.
    HANDLE heap = HeapCreate(0, 800, 0);
    ASSERT_NE(heap, 0u);
    auto* block = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 20));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(block[i], 0);
    std::memset(block, 0xAB, 20);
    EXPECT_TRUE(HeapFree(heap, 0, block));
    // Cleared so that the code checked below must come from the second HeapFree.
    SetLastError(0);
    EXPECT_FALSE(HeapFree(heap, 0, block)) << "freed twice";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // What is still allocated goes with the heap.
    for (int i = 0; i < 100; ++i) ASSERT_NE(HeapAlloc(heap, 0, 64), nullptr);
    EXPECT_TRUE(HeapDestroy(heap));
    EXPECT_FALSE(HeapDestroy(heap));
    EXPECT_EQ(HeapAlloc(heap, 0, 8), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Heap, AMaximumAndInjectedFailuresRefuseBlocks) {
    HANDLE heap = HeapCreate(0, 0, 100);
    ASSERT_NE(HeapAlloc(heap, 0, 60), nullptr);
    // 60 bytes are in use, so another 60 would make 120 and pass the maximum of 100.
    EXPECT_EQ(HeapAlloc(heap, 0, 60), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    HeapDestroy(heap);

    heap = HeapCreate(0, 800, 0);
    // The count is shared by the whole process. The two refused calls use it up, so the third
    // succeeds and nothing is left over for later tests.
    mv::platform::fail_next_heap_allocs(2);
    EXPECT_EQ(HeapAlloc(heap, 0, 8), nullptr);
    EXPECT_EQ(HeapAlloc(heap, 0, 8), nullptr);
    EXPECT_NE(HeapAlloc(heap, 0, 8), nullptr);
    HeapDestroy(heap);
}

TEST(GlobalMemory, ABlockIsLockedToItsAddressAndCountsItsLocks) {
    HGLOBAL h = GlobalAlloc(GHND, 100);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(GlobalSize(h), 100u);
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(p[i], 0);
    EXPECT_EQ(GlobalLock(h), p) << "blocks never move";
    EXPECT_TRUE(GlobalUnlock(h));
    // Set to a nonzero value to prove that the last unlock itself clears the error.
    SetLastError(1);
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), NO_ERROR) << "the last lock";
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    EXPECT_EQ(GlobalFree(h), 0u);
    // The handle is unknown by now, so it comes back as the sign of failure.
    EXPECT_EQ(GlobalFree(h), h);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
}

TEST(GlobalMemory, FailuresAndBadFlags) {
    mv::platform::fail_next_global_allocs(1);
    EXPECT_EQ(GlobalAlloc(GHND, 10), 0u);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    // The injected failure went to the call before, so this one fails on its flags alone.
    EXPECT_EQ(GlobalAlloc(0x8000, 10), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    HGLOBAL h = GlobalAlloc(GMEM_FIXED, 0);
    EXPECT_NE(h, 0u) << "a block of no bytes is a block";
    GlobalFree(h);
}

TEST(PointerCheck, TellsReadableAndWritableRangesFromTheMap) {
    const long page = sysconf(_SC_PAGESIZE);
    // Three pages: writable, read-only, none.
    auto* base = static_cast<char*>(
        mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    ASSERT_EQ(mprotect(base + page, page, PROT_READ), 0);
    // The closed page stays mapped, so the probes must judge it by its permissions and not by a
    // missing range.
    ASSERT_EQ(mprotect(base + 2 * page, page, PROT_NONE), 0);
    // A constant array normally lies in read-only memory, which gives the table a range that can
    // be read but not written.
    static const char constant_text[] = "constant";
    std::vector<char> heap_buffer(100);
    struct Case {
        const void* address;
        UINT_PTR bytes;
        BOOL bad_read;
        BOOL bad_write;
    } cases[] = {
        {base, static_cast<UINT_PTR>(page), FALSE, FALSE},
        {base + page - 1, 2, FALSE, TRUE},  // reaches into the read-only page
        {base + page, static_cast<UINT_PTR>(page), FALSE, TRUE},
        {base + 2 * page - 1, 2, TRUE, TRUE},  // reaches into the closed page
        {base + 2 * page, 1, TRUE, TRUE},
        {heap_buffer.data(), heap_buffer.size(), FALSE, FALSE},
        {constant_text, sizeof constant_text, FALSE, TRUE},
        {nullptr, 1, TRUE, TRUE},
        {nullptr, 0, FALSE, FALSE},
        {base + 2 * page, 0, FALSE, FALSE},
        {reinterpret_cast<void*>(~std::uintptr_t{0} - 4), 16, TRUE, TRUE},  // wraps
    };
    // Each range goes to both probes. The two-byte cases start on the last byte of one page and
    // end on the first byte of the next, so a probe that checked only the first byte would fail
    // them.
    for (const Case& c : cases) {
        EXPECT_EQ(IsBadReadPtr(c.address, c.bytes), c.bad_read) << c.address << " " << c.bytes;
        EXPECT_EQ(IsBadWritePtr(const_cast<void*>(c.address), c.bytes), c.bad_write)
            << c.address << " " << c.bytes;
    }
    munmap(base, 3 * page);
}

// The layout placed in the section's bytes. No constructor runs on it: initialise_shared sets the
// lock and the two ints, and the lock test stores step itself before its child reads it.
struct Shared {
    SharedLock lock;
    int initialised_by;
    int value;
    std::atomic<int> step;
};

void initialise_shared(void* data) {
    auto* s = static_cast<Shared*>(data);
    s->lock.initialise();
    // Records which process did the set-up, so a test can tell that it was its own.
    s->initialised_by = getpid();
    s->value = 41;
}

// Every caller must pass the same size and layout number, since a mismatch with a held section is
// refused.
std::unique_ptr<SharedSection> attach_shared() {
    return SharedSection::attach("TestSection.dll", sizeof(Shared), 1, initialise_shared);
}

TEST(SharedSection, ProcessesThatHoldItShareItsBytesAndTheFirstSetsItUp) {
    ScopedTestRoot root;
    auto mine = attach_shared();
    ASSERT_TRUE(mine);
    EXPECT_TRUE(mine->fresh());
    auto* s = static_cast<Shared*>(mine->data());
    EXPECT_EQ(s->initialised_by, getpid());
    EXPECT_EQ(s->value, 41);
    s->value = 42;
    // Another process of the session sees the same bytes and writes to them.
    pid_t child = mv::testing::start_child([] {
        // The checks answer through the exit code, because a gtest failure recorded in the child
        // would not reach the parent. 1 means no section or a fresh one, 2 means the parent's 42
        // was not seen.
        auto theirs = attach_shared();
        if (!theirs || theirs->fresh()) return 1;
        auto* t = static_cast<Shared*>(theirs->data());
        if (t->value != 42) return 2;
        t->value = 43;
        return 0;
    });
    EXPECT_EQ(mv::testing::wait_child(child), 0);
    EXPECT_EQ(s->value, 43);
}

TEST(SharedSection, ASectionNobodyHoldsStartsAgainFromItsInitialValues) {
    ScopedTestRoot root;
    {
        // The section is released at the end of this block, so the 99 must not show up in the next
        // attach.
        auto first = attach_shared();
        ASSERT_TRUE(first);
        static_cast<Shared*>(first->data())->value = 99;
    }
    auto again = attach_shared();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->fresh());
    EXPECT_EQ(static_cast<Shared*>(again->data())->value, 41);
    // A killed holder holds it no more either.
    again.reset();
    // The child pauses while s is still in scope, so it holds the section until it is killed.
    pid_t holder = mv::testing::start_child([] {
        auto s = attach_shared();
        static_cast<Shared*>(s->data())->value = 7;
        pause();
        return 0;
    });
    // Once the child holds it, another attach finds its bytes.
    ASSERT_TRUE(mv::testing::wait_until([] {
        // A poll that comes before the child finds a fresh section, answers false and lets go of
        // it on return, so the wait goes on until the child's 7 is seen.
        auto watch = attach_shared();
        return watch && !watch->fresh() && static_cast<Shared*>(watch->data())->value == 7;
    }));
    // SIGKILL cannot be caught, so no destructor runs in the child and the hold must end with the
    // process itself.
    kill(holder, SIGKILL);
    mv::testing::wait_child(holder);
    auto after = attach_shared();
    EXPECT_TRUE(after->fresh());
    EXPECT_EQ(static_cast<Shared*>(after->data())->value, 41);
}

TEST(SharedSection, RefusesBadNamesOtherLayoutsAndFilesThatAreNotPrivate) {
    ScopedTestRoot root;
    // Names that could leave the sections folder, hide a file or contain a space are refused
    // before anything is attached.
    for (const char* name : {"", "../x", "a/b", ".hidden", "with space"}) {
        EXPECT_FALSE(SharedSection::attach(name, 16, 1, nullptr)) << name;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << name;
    }
    auto held = attach_shared();
    ASSERT_TRUE(held);
    // The section is still held with layout 1 and the size of Shared, so a different layout number
    // or 8 more bytes must not be mapped over it.
    EXPECT_FALSE(SharedSection::attach("TestSection.dll", sizeof(Shared), 2, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BAD_FORMAT) << "another layout";
    EXPECT_FALSE(SharedSection::attach("TestSection.dll", sizeof(Shared) + 8, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BAD_FORMAT) << "another size";
    held.reset();

    const std::string path = mv::platform::session_path("sections/Open.dll");
    std::ofstream(path) << "x";
    // Set explicitly, whatever the umask, so that group and others can read the file; the attach
    // must refuse it.
    chmod(path.c_str(), 0644);
    EXPECT_FALSE(SharedSection::attach("Open.dll", 16, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    const std::string link = mv::platform::session_path("sections/Link.dll");
    // A link to that same file is refused with the same code.
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    EXPECT_FALSE(SharedSection::attach("Link.dll", 16, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(SharedLock, ExcludesOtherProcessesAndSurvivesAHolderKilledWhileHoldingIt) {
    ScopedTestRoot root;
    auto section = attach_shared();
    ASSERT_TRUE(section);
    auto* s = static_cast<Shared*>(section->data());
    // lock returns true only to report a holder that died, so false is the normal result here. The
    // lock is recursive, and two locks need two unlocks.
    EXPECT_FALSE(s->lock.lock());
    EXPECT_FALSE(s->lock.lock()) << "recursive";
    s->lock.unlock();
    s->lock.unlock();

    // Reset before the child starts, because the parent waits for 1 as the sign that the child has
    // the lock.
    s->step = 0;
    pid_t holder = mv::testing::start_child([] {
        auto mine = attach_shared();
        auto* t = static_cast<Shared*>(mine->data());
        // Never unlocked: the child dies with the lock held and its change to value half done.
        t->lock.lock();
        t->value = 1000;  // half done when it dies
        t->step = 1;
        pause();
        return 0;
    });
    ASSERT_TRUE(mv::testing::wait_until([&] { return s->step == 1; }));
    std::atomic<bool> taken{false};
    std::atomic<bool> told{false};
    // The thread may reach the lock before or after the kill. Either way it can only get it once
    // the holder is dead, so told must be true.
    std::thread taker([&] {
        told = s->lock.lock();
        taken = true;
        s->lock.unlock();
    });
    kill(holder, SIGKILL);
    mv::testing::wait_child(holder);
    taker.join();
    EXPECT_TRUE(taken);
    EXPECT_TRUE(told) << "the next taker is told that the holder died";
    // The death is reported once; after the taker's unlock the lock behaves normally again.
    EXPECT_FALSE(s->lock.lock()) << "and the lock is sound again";
    s->lock.unlock();
}

}  // namespace
