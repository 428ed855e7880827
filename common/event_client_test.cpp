// The reading side of the event records against records written here by
// hand, as the writer's protocol lays them out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/debug_log.h"
#include "common/event_client.h"
#include "platform/core/handle_table.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/file_mapping.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/testing/test_root.h"

namespace {

using mv::ClientEvent;
using mv::EventChannel;
using mv::EventClient;
using mv::EventRecord;
namespace kind = mv::record_kind;

// The record as the hidden application sees it, and a writer that follows
// its order: kind 0, the next sequence number, the fields, the kind.
class RecordFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // The handle value asks for memory with no file behind it, and a new mapping starts
        // zeroed: free slots, no clients, sequence 0. EventClient reaches the same bytes through
        // the shared name. The fixture builds root_ before SetUp runs.
        mapping_ = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                     mv::kEventRecordSize, "PvHideEventsSharedMemory");
        ASSERT_NE(mapping_, 0u);
        record_ = static_cast<EventRecord*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        ASSERT_NE(record_, nullptr);
    }
    void TearDown() override {
        UnmapViewOfFile(record_);
        CloseHandle(mapping_);
    }

    // For every client, readers_left is the client count at the moment of writing, so clients must
    // attach before the write to be counted; a targeted record has one reader. data must fit the
    // 512-byte field, because the copy does not check its length.
    void write(DWORD code, DWORD parameter, LONG target = mv::kAllClients,
               const std::string& data = {}, LONG record_kind = kind::kEvent) {
        // Clearing the kind first marks the record as empty while its fields change; setting it
        // last publishes them together.
        record_->kind = 0;
        record_->sequence = mv::next_sequence(record_->sequence);
        record_->size = static_cast<LONG>(mv::kEventRecordSize);
        record_->code = code;
        record_->parameter = parameter;
        record_->value = 7;
        std::memcpy(record_->data, data.data(), data.size());
        record_->data_length = static_cast<DWORD>(data.size());
        record_->target = target;
        record_->readers_left = target == mv::kAllClients ? record_->client_count : 1;
        record_->kind = record_kind;
    }

    // The buffer is refilled before each read, so any byte still 0xEE afterwards was not written
    // by the client. capacity may be at most the 600 bytes allocated here.
    ClientEvent read(EventClient& c, std::size_t capacity = 512) {
        buffer_.assign(600, 0xEE);
        return c.read(buffer_.data(), capacity);
    }

    mv::testing::ScopedTestRoot root_;
    HANDLE mapping_ = 0;
    EventRecord* record_ = nullptr;
    std::vector<std::uint8_t> buffer_;
};

// A process id that is no longer in use: a child that has ended and been
// reaped.
LONG gone_process() {
    const pid_t pid = mv::testing::start_child([] { return 0; });
    // Waiting reaps the child, so its id no longer names even a zombie when it is returned.
    mv::testing::wait_child(pid);
    return static_cast<LONG>(pid);
}

TEST_F(RecordFixture, AttachClaimsTheFirstFreeSlotAndDetachGivesItBack) {
    // Both clients live in this process, so their slots hold the same process id and only the
    // index tells them apart.
    EventClient a(EventChannel::Pstn), b(EventChannel::Pstn);
    ASSERT_EQ(a.attach(), 0u);
    ASSERT_EQ(b.attach(), 0u);
    EXPECT_EQ(a.index(), 0);
    EXPECT_EQ(b.index(), 1);
    EXPECT_EQ(record_->client_count, 2);
    EXPECT_EQ(record_->slots[0], static_cast<LONG>(getpid()));
    EXPECT_EQ(record_->slots[1], static_cast<LONG>(getpid()));
    // Each client's event has its slot's name.
    const HANDLE event = OpenEvent(EVENT_ALL_ACCESS, FALSE, "PvHideEvent00000001");
    ASSERT_NE(event, 0u);
    CloseHandle(event);

    a.detach();
    EXPECT_EQ(a.index(), -1);
    EXPECT_EQ(record_->slots[0], 0);
    EXPECT_EQ(record_->client_count, 1);
    EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, "PvHideEvent00000000"), 0u);
    // Slot 1 is still taken by b, so the new client must search from the start and reuse slot 0
    // instead of going on to slot 2.
    EventClient c(EventChannel::Pstn);
    ASSERT_EQ(c.attach(), 0u);
    EXPECT_EQ(c.index(), 0);
}

TEST_F(RecordFixture, ASlotOfAGoneProcessIsTakenOverWithItsCount) {
    // The count already includes the ended owner. Taking over its slot replaces one client with
    // another, so the count must stay 2; adding one would give 3 for two occupied slots.
    record_->slots[0] = gone_process();
    record_->client_count = 1;
    record_->slots[1] = static_cast<LONG>(getpid());  // a live client of this process
    record_->client_count = 2;
    EventClient c(EventChannel::Pstn);
    ASSERT_EQ(c.attach(), 0u);
    EXPECT_EQ(c.index(), 0);
    EXPECT_EQ(record_->client_count, 2);
}

TEST_F(RecordFixture, WithNoFreeSlotTheClientDoesNotAttachAndSaysSo) {
    // Each slot names a live process, so none can be taken over as abandoned.
    for (std::size_t i = 0; i < mv::kEventClientSlots; ++i)
        record_->slots[i] = static_cast<LONG>(getpid());
    record_->client_count = 10;
    std::vector<std::string> log;
    mv::win32::set_debug_line_sink([&](const std::string& line) { log.push_back(line); });
    EventClient c(EventChannel::Pstn);
    EXPECT_EQ(c.attach(), ERROR_NO_MORE_ITEMS);
    // The sink holds a reference to the local log, so it must be removed before the test returns.
    mv::win32::set_debug_line_sink(nullptr);
    EXPECT_FALSE(c.attached());
    EXPECT_EQ(record_->client_count, 10);
    EXPECT_EQ(
        log,
        (std::vector<std::string>{"Hide!*** No free client slot in PvHideEventsSharedMemory ***"}));
}

TEST_F(RecordFixture, EachClientReadsARecordOnceAndTheLastClearsIt) {
    EventClient a(EventChannel::Pstn), b(EventChannel::Pstn);
    ASSERT_EQ(a.attach(), 0u);
    ASSERT_EQ(b.attach(), 0u);
    // Two clients are attached, so readers_left starts at 2. The read by a takes it to 1 and
    // leaves the kind set for b; the read by b takes it to 0 and clears the kind.
    write(118, 3);
    ClientEvent e = read(a);
    EXPECT_EQ(e.kind, kind::kEvent);
    EXPECT_EQ(e.code, 118u);
    EXPECT_EQ(e.parameter, 3u);
    EXPECT_EQ(e.value, 7u);
    EXPECT_EQ(e.sequence, record_->sequence);
    EXPECT_EQ(read(a).kind, kind::kEmpty);  // the same sequence number again
    EXPECT_EQ(record_->readers_left, 1);
    EXPECT_EQ(record_->kind, kind::kEvent);
    EXPECT_EQ(read(b).code, 118u);
    EXPECT_EQ(record_->readers_left, 0);
    EXPECT_EQ(record_->kind, kind::kEmpty);
    EXPECT_EQ(read(b).kind, kind::kEmpty);
}

TEST_F(RecordFixture, ARecordForAnotherClientIsNeitherCopiedNorCounted) {
    EventClient a(EventChannel::Pstn), b(EventChannel::Pstn);
    ASSERT_EQ(a.attach(), 0u);
    ASSERT_EQ(b.attach(), 0u);
    // The target is slot index 1, so readers_left is 1. If a's read lowered it, the record would
    // be cleared before b had seen it.
    write(99, 0, b.index());
    EXPECT_EQ(read(a).kind, kind::kEmpty);
    EXPECT_EQ(record_->readers_left, 1);
    EXPECT_EQ(read(b).code, 99u);
    EXPECT_EQ(record_->kind, kind::kEmpty);
}

TEST_F(RecordFixture, DataIsCutToTheStoredLengthTheFieldAndTheBuffer) {
    EventClient a(EventChannel::Pstn);
    ASSERT_EQ(a.attach(), 0u);
    // The copied length is the smallest of the stored length, the field size and the capacity:
    // here 40 out of 40, 512 and 200. Byte 40 keeps its 0xEE, so event data gets no terminator,
    // unlike text.
    write(225, 40, mv::kAllClients, std::string(40, 'c'));
    ClientEvent e = read(a, 200);
    EXPECT_EQ(e.length, 40u);
    EXPECT_EQ(buffer_[39], 'c');
    EXPECT_EQ(buffer_[40], 0xEE);

    write(225, 512, mv::kAllClients, std::string(512, 'd'));
    e = read(a, 200);  // the ring of the readers holds 200 bytes
    EXPECT_EQ(e.length, 200u);
    EXPECT_EQ(buffer_[200], 0xEE);

    write(225, 0, mv::kAllClients, std::string(10, 'e'));
    // The length is overwritten after write() has set it to 10. The smallest of 99999, 512 and 600
    // is 512, so the read must stop at the end of the field.
    record_->data_length = 99999;  // more than the field holds
    e = read(a, 600);
    EXPECT_EQ(e.length, 512u);
    EXPECT_EQ(buffer_[512], 0xEE);
}

TEST_F(RecordFixture, TextIsAlwaysTerminated) {
    EventClient a(EventChannel::Pstn);
    ASSERT_EQ(a.attach(), 0u);
    write(4099, 0, mv::kAllClients, "hello", kind::kText);
    // A capacity of 3 leaves room for two characters and the zero; the reported length does not
    // count the zero.
    ClientEvent e = read(a, 3);
    EXPECT_EQ(e.kind, kind::kText);
    EXPECT_EQ(e.length, 2u);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer_.data()), "he");
    // The text is written again because the first read consumed the record; the new sequence
    // number makes it readable once more.
    write(4099, 0, mv::kAllClients, "hello", kind::kText);
    e = read(a, 64);
    EXPECT_EQ(e.length, 5u);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer_.data()), "hello");
}

TEST_F(RecordFixture, ARecordWithoutItsSizeIsTakenAtOnce) {
    EventClient a(EventChannel::Pstn), b(EventChannel::Pstn);
    ASSERT_EQ(a.attach(), 0u);
    ASSERT_EQ(b.attach(), 0u);
    write(101, 0, b.index());
    // write() stores 604 as the size, so it has to be zeroed afterwards. The record is aimed at b,
    // yet a gets it and b then finds nothing.
    record_->size = 0;
    // Neither the target nor readers-left count: the first reader takes it.
    EXPECT_EQ(read(a).code, 101u);
    EXPECT_EQ(record_->kind, kind::kEmpty);
    EXPECT_EQ(read(b).kind, kind::kEmpty);
}

TEST_F(RecordFixture, AnEventWrittenBeforeTheAttachIsNotTheClientsToRead) {
    // The kind stays set although nobody is counted as a reader. A client that attaches now must
    // skip this record and still accept the next one, which has a new sequence number.
    write(118, 0);  // no client: readers left 0
    EventClient a(EventChannel::Pstn);
    ASSERT_EQ(a.attach(), 0u);
    EXPECT_EQ(read(a).kind, kind::kEmpty);
    write(119, 0);
    EXPECT_EQ(read(a).code, 119u);
}

TEST_F(RecordFixture, DetachReadsOffTheEventThatWaitsForTheClient) {
    EventClient a(EventChannel::Pstn), b(EventChannel::Pstn);
    ASSERT_EQ(a.attach(), 0u);
    ASSERT_EQ(b.attach(), 0u);
    write(118, 0);
    EXPECT_EQ(read(a).code, 118u);
    // b has not read the event, so one reader is still outstanding. Leaving must count b off, 1 to
    // 0, and clear the kind; otherwise the record would wait for a client that is gone.
    b.detach();
    EXPECT_EQ(record_->readers_left, 0);
    EXPECT_EQ(record_->kind, kind::kEmpty);
}

TEST_F(RecordFixture, ReadersLeftNeverGoesBelowZero) {
    EventClient a(EventChannel::Pstn);
    ASSERT_EQ(a.attach(), 0u);
    write(118, 0);
    // The read must still deliver the event and clear the kind, but leave the count at 0 instead
    // of taking it to -1.
    record_->readers_left = 0;  // written while the client was not yet counted
    EXPECT_EQ(read(a).code, 118u);
    EXPECT_EQ(record_->readers_left, 0);
    EXPECT_EQ(record_->kind, kind::kEmpty);
}

TEST_F(RecordFixture, TheReadyFlagGoingDownAndUpIsReported) {
    EventClient a(EventChannel::Pstn);
    ASSERT_EQ(a.attach(), 0u);
    EXPECT_FALSE(a.server_ready());
    // poll_server reports a change since the previous poll, not the state itself: a flag that
    // stays at 0 or stays at 1 gives None.
    EXPECT_EQ(a.poll_server(), mv::ServerChange::None);
    record_->window = 0x1234;
    record_->ready = 1;
    EXPECT_EQ(a.poll_server(), mv::ServerChange::Started);
    EXPECT_EQ(a.poll_server(), mv::ServerChange::None);
    EXPECT_EQ(a.server_window(), 0x1234u);
    record_->ready = 0;
    EXPECT_EQ(a.poll_server(), mv::ServerChange::Stopped);
    record_->ready = 1;
    EXPECT_EQ(a.poll_server(), mv::ServerChange::Started);
}

TEST_F(RecordFixture, ARequestIsPreparedInTheRecord) {
    EventClient a(EventChannel::Pstn);
    ASSERT_EQ(a.attach(), 0u);
    // No write() has run, so the fresh record held zeros in both fields before the client set
    // them.
    a.prepare_request();
    EXPECT_EQ(record_->size, 604);
    EXPECT_EQ(record_->last_text_code, -1);
}

TEST_F(RecordFixture, TheClientsEventWakesItsWait) {
    EventClient a(EventChannel::Pstn);
    ASSERT_EQ(a.attach(), 0u);
    // A timeout of 0 only tests the event, which shows that it starts unsignalled.
    EXPECT_FALSE(a.wait(0));
    const HANDLE event = OpenEvent(EVENT_ALL_ACCESS, FALSE, "PvHideEvent00000000");
    ASSERT_NE(event, 0u);
    // This handle was opened by name, as another process would do it; setting it must release the
    // wait on the client's own handle.
    SetEvent(event);
    EXPECT_TRUE(a.wait(5000));
    EXPECT_FALSE(a.wait(0));  // the wait reset it
    a.wake();
    EXPECT_TRUE(a.wait(5000));
    CloseHandle(event);
}

TEST(EventChannel, NamesOfBothRecords) {
    EXPECT_STREQ(mv::event_record_name(EventChannel::Pstn), "PvHideEventsSharedMemory");
    EXPECT_STREQ(mv::event_record_name(EventChannel::Ip), "PvIPEventsSharedMemory");
    // The index is printed as eight lowercase hexadecimal digits, so 10 ends in 0a.
    EXPECT_EQ(mv::client_event_name(EventChannel::Pstn, 10), "PvHideEvent0000000a");
    EXPECT_EQ(mv::client_event_name(EventChannel::Ip, 3), "NetVeilEvent00000003");
    EXPECT_TRUE(mv::slot_owner_alive(static_cast<LONG>(getpid())));
    // 0 marks a free slot, so neither it nor a negative number may pass for a living owner.
    EXPECT_FALSE(mv::slot_owner_alive(0));
    EXPECT_FALSE(mv::slot_owner_alive(-5));
}

TEST(EventChannel, AnEndedChildNotYetReapedCountsAsGone) {
    mv::testing::ScopedTestRoot root;
    const pid_t pid = mv::testing::start_child([] { return 0; });
    // The child ends at once and stays a zombie until it is waited for.
    bool gone = false;
    // The loop allows about ten seconds, 2000 tries of 5 ms, for the child to end.
    for (int i = 0; i < 2000 && !gone; ++i) {
        gone = !mv::slot_owner_alive(static_cast<LONG>(pid));
        if (!gone) Sleep(5);
    }
    EXPECT_TRUE(gone);
    // Reaping comes after the check, because reaping earlier would remove the zombie that this
    // test is about.
    mv::testing::wait_child(pid);
}

}  // namespace
