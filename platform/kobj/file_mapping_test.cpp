/*
 * Checks that file mappings behave as shared memory with a name: data passes between views and
 * processes, and the name lasts as long as a handle or view holds it. Most tests create a mapping,
 * map views of it, write through one view and read through another. Handles close with their scope
 * while views are unmapped by hand, so scopes and the order of unmaps decide when a name
 * disappears. The tables of bad requests pair each call with the exact last error it must leave.
 */
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/kobj/file_mapping.h"
#include "platform/kobj/kobj_test_util.h"

using namespace mv::kobj_test;
using mv::testing::ScopedTestRoot;

namespace {

// At 4 bytes a DWORD this is 151 of them, with indexes 0 to 150.
constexpr DWORD kRecordBytes = 604;

bool all_zero(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

}  // namespace

TEST(FileMapping, WrittenByOneProcessReadByAnother) {
    ScopedTestRoot root;
    Handle m(CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kRecordBytes,
                               "PvHideEventsSharedMemory"));
    ASSERT_NE(m.get(), 0u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // A size of 0 maps from the offset to the end, here all 604 bytes. FILE_MAP_ALL_ACCESS
    // contains the FILE_MAP_WRITE bit, so the view is writable.
    auto* view = static_cast<DWORD*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(all_zero(view, kRecordBytes)) << "a new mapping is zeroed";
    view[0] = kRecordBytes;
    view[150] = 0xA5A5A5A5u;  // the last word of the record

    // The child's return values 1 to 3 tell apart a failed open, a failed map and wrong data.
    run_in_child([] {
        HANDLE h = OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE, "PvHideEventsSharedMemory");
        if (!h) return 1;
        auto* v = static_cast<DWORD*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, kRecordBytes));
        if (!v) return 2;
        if (v[0] != kRecordBytes || v[150] != 0xA5A5A5A5u) return 3;
        v[1] = 1;  // the child writes back
        return 0;
    });
    // The view was mapped before the child wrote. Views are MAP_SHARED over the same file, so the
    // change shows here without mapping again.
    EXPECT_EQ(view[1], 1u);
    UnmapViewOfFile(view);
}

TEST(FileMapping, CreateOfAnExistingNameSharesItsData) {
    ScopedTestRoot root;
    Handle a(CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "Data"));
    auto* va = static_cast<char*>(MapViewOfFile(a, FILE_MAP_WRITE, 0, 0, 0));
    std::strcpy(va, "kept");
    // A larger size asked later does not grow it.
    Handle b(CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1 << 20, "Data"));
    ASSERT_NE(b.get(), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    auto* vb = static_cast<char*>(MapViewOfFile(b, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(vb, nullptr);
    EXPECT_STREQ(vb, "kept");
    // 8192 bytes would fit in the 1 MiB asked for by the second create but not in the 4096 the
    // name really has, so the refusal shows that `b` took on the original size.
    EXPECT_EQ(MapViewOfFile(b, FILE_MAP_READ, 0, 0, 8192), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    UnmapViewOfFile(va);
    UnmapViewOfFile(vb);
}

TEST(FileMapping, NameMadeAnewIsZeroedAgain) {
    ScopedTestRoot root;
    {
        // The name must be gone before the second create. The unmap drops the view and the end of
        // this scope closes the handle; if either remained, the old data would be opened again.
        Handle m(
            CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, "Reused"));
        auto* v = static_cast<char*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
        // Fills every byte with a nonzero value, so that old data cannot pass for a zeroed
        // mapping.
        std::memset(v, 0x5A, 100);
        UnmapViewOfFile(v);
    }
    Handle m(CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, "Reused"));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    auto* v = MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0);
    EXPECT_TRUE(all_zero(v, 100));
    UnmapViewOfFile(v);
}

TEST(FileMapping, ViewKeepsTheNameAliveAfterItsHandleIsClosed) {
    ScopedTestRoot root;
    HANDLE m = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, "Viewed");
    auto* v = static_cast<char*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
    v[0] = 'x';
    // The view's table entry shares ownership of the mapping object, which in turn holds the named
    // node, so the name outlives its only handle.
    CloseHandle(m);
    Handle again(OpenFileMapping(FILE_MAP_READ, FALSE, "Viewed"));
    ASSERT_NE(again.get(), 0u);
    auto* w = static_cast<char*>(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 0));
    EXPECT_EQ(w[0], 'x');
    UnmapViewOfFile(w);
    // Closed now and not at the end of the test, so that only the view `v` holds the name when the
    // probe opens it.
    CloseHandle(again.release());
    {
        Handle probe(OpenFileMapping(FILE_MAP_READ, FALSE, "Viewed"));
        EXPECT_NE(probe.get(), 0u) << "the first view is mapped";
    }
    // The probe's handle closed with its scope, so this view is the last holder and the name goes
    // during this call.
    UnmapViewOfFile(v);
    SetLastError(0);
    EXPECT_EQ(OpenFileMapping(FILE_MAP_READ, FALSE, "Viewed"), 0u) << "the last view went";
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(FileMapping, ViewsAtAnOffset) {
    ScopedTestRoot root;
    Handle m(
        CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 3 * 65536, nullptr));
    ASSERT_NE(m.get(), 0u);
    auto* whole = static_cast<char*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
    // Marks the first byte of the second 64 KiB block and the last byte of the mapping: 2 * 65536
    // + 65535 = 196607, one below the size of 196608.
    whole[65536] = 'b';
    whole[2 * 65536 + 65535] = 'z';
    auto* second = static_cast<char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 65536, 10));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second[0], 'b');
    // From offset 131072 a size of 0 leaves 196608 - 131072 = 65536 bytes, so the last index is
    // 65535.
    auto* tail = static_cast<char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 2 * 65536, 0));
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail[65535], 'z');
    UnmapViewOfFile(whole);
    UnmapViewOfFile(second);
    UnmapViewOfFile(tail);
}

TEST(FileMapping, BadRequests) {
    ScopedTestRoot root;
    Handle rw(CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536 * 2, "Rw"));
    Handle ro(CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 4096, "Ro"));
    // The mapping is writable but this handle did not ask for writing, so its own object is marked
    // read-only and refuses a writable view.
    Handle rw_read(OpenFileMapping(FILE_MAP_READ, FALSE, "Rw"));
    Handle event(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    ASSERT_NE(ro.get(), 0u);
    struct ViewCase {
        const char* what;
        HANDLE mapping;
        DWORD access, offset;
        size_t bytes;
        DWORD error;
    };
    // MapViewOfFile checks the handle, the access, the offset and then the size, and the first
    // failure sets the error. "Past the end" has 131072 - 65536 = 65536 bytes available and asks
    // for one more. "Offset at the end" is refused as a bad parameter before its size is looked
    // at.
    const ViewCase views[] = {
        {"write view of a read-only mapping", ro, FILE_MAP_WRITE, 0, 0, ERROR_ACCESS_DENIED},
        {"write view through a read handle", rw_read, FILE_MAP_WRITE, 0, 0, ERROR_ACCESS_DENIED},
        {"past the end", rw, FILE_MAP_READ, 65536, 65537, ERROR_ACCESS_DENIED},
        {"offset not on 64 KiB", rw, FILE_MAP_READ, 4096, 16, ERROR_INVALID_PARAMETER},
        {"offset at the end", rw, FILE_MAP_READ, 2 * 65536, 0, ERROR_INVALID_PARAMETER},
        {"no access", rw, 0, 0, 0, ERROR_INVALID_PARAMETER},
        {"not a mapping", event, FILE_MAP_READ, 0, 0, ERROR_INVALID_HANDLE},
        {"no handle", 0, FILE_MAP_READ, 0, 0, ERROR_INVALID_HANDLE},
    };
    for (const ViewCase& c : views) {
        SetLastError(0);
        EXPECT_EQ(MapViewOfFile(c.mapping, c.access, 0, c.offset, c.bytes), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    void* readable = MapViewOfFile(ro, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(readable, nullptr);
    EXPECT_TRUE(all_zero(readable, 4096));
    UnmapViewOfFile(readable);

    struct CreateCase {
        const char* what;
        HANDLE file;
        DWORD protect, size;
        DWORD error;
    };
    // The row with a file has a valid protection and size, so only the file argument can cause its
    // error.
    const CreateCase creates[] = {
        {"size 0", INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, ERROR_INVALID_PARAMETER},
        {"protection", INVALID_HANDLE_VALUE, 0x40, 16, ERROR_INVALID_PARAMETER},
        {"a file", 0x1234, PAGE_READWRITE, 16, ERROR_NOT_SUPPORTED},
    };
    for (const CreateCase& c : creates) {
        SetLastError(0);
        EXPECT_EQ(CreateFileMapping(c.file, nullptr, c.protect, 0, c.size, "Bad"), 0u) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    SetLastError(0);
    // A high half of 1 and a low half of 0 make 1 << 32 bytes, or 4 GiB. The mapping is named, so
    // the store's limit refuses it, not kMaxUnnamedBytes.
    EXPECT_EQ(CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 1, 0, "Huge"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    // The last error is not cleared between these calls, but each expects a different value from
    // the one before, so a stale error cannot pass.
    EXPECT_EQ(OpenFileMapping(FILE_MAP_WRITE, FALSE, "Ro"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(OpenFileMapping(FILE_MAP_READ, FALSE, "Missing"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    Handle e(CreateEvent(nullptr, TRUE, FALSE, "AnEvent"));
    EXPECT_EQ(OpenFileMapping(FILE_MAP_READ, FALSE, "AnEvent"), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    char local = 0;
    // Neither address is in the table of views, so both are turned down before munmap is reached.
    for (const void* p : {static_cast<const void*>(&local), static_cast<const void*>(nullptr)}) {
        SetLastError(0);
        EXPECT_FALSE(UnmapViewOfFile(p));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

TEST(FileMapping, SingleInstanceGuardIsFreedByAKilledHolder) {
    ScopedTestRoot root;
    // One process at a time holds the one-byte mapping; a second finds it
    // existing. A holder that is killed does not keep it.
    Handle holding(CreateEvent(nullptr, TRUE, FALSE, "Holding"));
    pid_t holder = mv::testing::start_child([] {
        HANDLE m = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1,
                                     "Global\\KdxUsbDllDataFile");
        // A handle alone does not show that this process came first; only ERROR_SUCCESS does,
        // since an existing name also gives a handle.
        if (!m || GetLastError() != ERROR_SUCCESS) return 1;
        if (!MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 1)) return 2;
        SetEvent(OpenEvent(EVENT_ALL_ACCESS, FALSE, "Holding"));
        // SIGKILL cannot be handled, so the child ends here without closing its handle or
        // unmapping its view.
        pause();
        return 0;
    });
    ASSERT_EQ(WaitForSingleObject(holding, kGuardMs), WAIT_OBJECT_0);
    {
        // Scoped so that this handle closes before the kill. Otherwise the test process would
        // itself keep the name, and the last create would find it existing.
        Handle second(CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1,
                                        "Global\\KdxUsbDllDataFile"));
        ASSERT_NE(second.get(), 0u);
        EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    }
    kill(holder, SIGKILL);
    // Death by a signal is reported as 128 plus its number, 137 here. Waiting also makes sure that
    // the holder is gone before the name is created again.
    EXPECT_EQ(mv::testing::wait_child(holder), 128 + SIGKILL);
    Handle mine(CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1,
                                  "Global\\KdxUsbDllDataFile"));
    ASSERT_NE(mine.get(), 0u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
}
