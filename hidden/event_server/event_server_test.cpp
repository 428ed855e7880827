// The event server: its records and writing protocol seen from this process,
// and its clients in other processes reading through the shared client.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "common/event_client.h"
#include "common/system_events.h"
#include "hidden/event_server/event_server.h"
#include "hidden/log/hide_log.h"
#include "platform/core/handle_table.h"
#include "platform/kobj/file_mapping.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/kobj/tick_clock.h"
#include "platform/testing/test_root.h"

namespace mv::hidden {
namespace {

// Nothing here opens it as a window: the tests only check that this number is what the server puts
// into its records.
constexpr HWND kWindow = 0x00C0FFEE;
// The upper bound of each guarded wait. A run that works doesn't spend it; a run that hangs fails
// after ten seconds.
constexpr DWORD kGuardMs = 10000;

// A view of one record of this session, kept by the test.
struct RecordView {
    // The mapping is opened by name, or made if it isn't there yet, so a view may be built before
    // the server starts. While the view lives, the record also outlives the server and can be
    // looked at after a stop.
    explicit RecordView(EventChannel channel) {
        mapping = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                    kEventRecordSize, event_record_name(channel));
        record = static_cast<EventRecord*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    }
    ~RecordView() {
        UnmapViewOfFile(record);
        CloseHandle(mapping);
    }
    HANDLE mapping = 0;
    EventRecord* record = nullptr;
};

// Waits (polling the shared record, with a guard) until a condition holds.
template <typename F>
bool wait_until(F condition) {
    // Ticks are unsigned, so the difference stays right when the counter wraps: begun at
    // 0xFFFFFFF0 and read at 0x10, it gives 32. The condition is tried before the guard is looked
    // at, and once more after each sleep, so it may itself do work, such as writing an event
    // again.
    const DWORD begun = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - begun > kGuardMs) return false;
        Sleep(1);
    }
    return true;
}

// A client in another process: it attaches, sets the named event `attached`
// and reads until it has read `expected.size()` events; its exit code is 0
// when it read exactly those codes, in order, each once.
pid_t start_reader(const std::string& attached, std::vector<DWORD> expected,
                   EventChannel channel = EventChannel::Pstn) {
    // The exit codes tell the failures apart: 10 for a failed attach, 11 when the named event
    // can't be opened or set, 12 for an event too many, 13 for wrong codes or a wrong order.
    // Everything is captured by value, since the body runs in the child.
    return mv::testing::start_child([=] {
        EventClient client(channel);
        if (client.attach() != 0) return 10;
        // OpenEvent doesn't create, so the parent must have made the event before it starts the
        // reader. It is set only after the attach: a parent that has waited for it knows that this
        // client will be counted in the next write.
        const HANDLE up = OpenEvent(EVENT_MODIFY_STATE, FALSE, attached.c_str());
        if (!up || !SetEvent(up)) return 11;
        std::vector<DWORD> got;
        std::uint8_t data[kEventDataSize];
        const DWORD begun = GetTickCount();
        // The record is read first and waited on only when it is empty, so an event that came
        // before the wait is not missed. A wait that times out just leads to another read, until
        // enough events are in or the guard runs out.
        while (got.size() < expected.size() && GetTickCount() - begun < kGuardMs) {
            const ClientEvent e = client.read(data, sizeof data);
            if (e.kind != record_kind::kEmpty)
                got.push_back(e.code);
            else
                client.wait(100);
        }
        // Nothing more arrives for this client.
        client.wait(50);
        // A code delivered twice, or one meant for another client, would show up here after the
        // expected ones.
        if (client.read(data, sizeof data).kind != record_kind::kEmpty) return 12;
        return got == expected ? 0 : 13;
    });
}

// Collects the log lines of a test and looks after its child processes. The sink and the log
// helpers share log_mutex_. A child is listed in children_ from track() until finish(), so a test
// that leaves early at a failed ASSERT still gets its children ended.
class EventServerTest : public ::testing::Test {
  protected:
    EventServerTest() {
        set_log_sink([this](const std::string& line) {
            std::lock_guard lock(log_mutex_);
            log_.push_back(line);
        });
    }
    // The sink goes first, because it points at this object. Then only the children not yet passed
    // to finish() are left to kill and wait for.
    ~EventServerTest() override {
        set_log_sink(nullptr);
        for (pid_t pid : children_) {
            kill(pid, SIGKILL);
            mv::testing::wait_child(pid, 5000);
        }
    }

    // Manual reset and not signalled: a child may set it before the test begins to wait, and it
    // stays set. Call this before starting the child that opens it by name.
    HANDLE make_event(const std::string& name) {
        const HANDLE e = CreateEvent(nullptr, TRUE, FALSE, name.c_str());
        events_.push_back(e);
        return e;
    }
    pid_t track(pid_t pid) {
        children_.push_back(pid);
        return pid;
    }
    // The pid leaves children_ before the wait, so the destructor won't signal or wait for a
    // process that has already been collected. A child ended by a signal gives 128 plus the signal
    // number, 137 for SIGKILL.
    int finish(pid_t pid) {
        std::erase(children_, pid);
        return mv::testing::wait_child(pid, 20000);
    }
    // Compares whole lines; a part of a line doesn't count as a match.
    bool logged(const std::string& line) {
        std::lock_guard lock(log_mutex_);
        return std::find(log_.begin(), log_.end(), line) != log_.end();
    }
    unsigned logged_count(const std::string& line) {
        std::lock_guard lock(log_mutex_);
        return static_cast<unsigned>(std::count(log_.begin(), log_.end(), line));
    }
    void clear_log() {
        std::lock_guard lock(log_mutex_);
        log_.clear();
    }
    // A slot holds the process id of its client, and its index is also the number used to target
    // that client and to name its event. Returns -1 when no slot holds the pid.
    static LONG slot_of(const EventRecord* r, pid_t pid) {
        for (LONG i = 0; i < static_cast<LONG>(kEventClientSlots); ++i)
            if (r->slots[i] == static_cast<LONG>(pid)) return i;
        return -1;
    }

    mv::testing::ScopedTestRoot root_;
    std::mutex log_mutex_;
    std::vector<std::string> log_;
    std::vector<pid_t> children_;
    std::vector<HANDLE> events_;
};

// Logged by a write that finds the last event still unread. Where a test expects it to be absent,
// each event was read before the next was written.
const std::string kWaitYourTurn = "Hide *** @@@ Hey man - wait your turn !!! @@@ ***";

// The clients attach before there is a server, so the count of three must already stand in the
// shared record when the server starts. Each reader checks the burst for itself and reports by its
// exit code.
TEST_F(EventServerTest, ThreeClientsEachReadEveryEventOfABurstOnce) {
    const std::vector<DWORD> burst = {118, 117, 116, 126, 64, 95, 99, 98};
    std::vector<pid_t> readers;
    for (int i = 0; i < 3; ++i) {
        const std::string up = "attached-" + std::to_string(i);
        const HANDLE e = make_event(up);
        readers.push_back(track(start_reader(up, burst)));
        ASSERT_EQ(WaitForSingleObject(e, kGuardMs), WAIT_OBJECT_0);
    }
    EventServer server;
    ASSERT_EQ(server.start(kWindow, nullptr), 1);
    RecordView view(EventChannel::Pstn);
    EXPECT_EQ(view.record->client_count, 3);
    for (DWORD code : burst) {
        // Each event is written once the last one is read: the readers clear it.
        ASSERT_TRUE(wait_until([&] { return view.record->kind == record_kind::kEmpty; }))
            << "not read before " << code;
        server.write_pstn_event(code, 0);
    }
    ASSERT_TRUE(wait_until([&] { return view.record->kind == record_kind::kEmpty; }));
    // Each of the three readers has taken its share off the count, and the last one emptied the
    // record.
    EXPECT_EQ(view.record->readers_left, 0);
    for (pid_t pid : readers) EXPECT_EQ(finish(pid), 0);
    EXPECT_FALSE(logged(kWaitYourTurn));
    // The third client sits in slot 2, so its line shows that the events of all three slots were
    // reached.
    EXPECT_TRUE(logged("Hide #*#*#*#*# MutexEvent(00000002) SET #*#*#*#*#"));
}

// Client a expects 999 alone and b expects 500 and then 999. If the targeted 500 reached a, it
// would stop with 500 as its one code and exit with 13.
TEST_F(EventServerTest, ATargetedEventReachesOnlyItsClient) {
    const HANDLE a_up = make_event("attached-a");
    const pid_t a = track(start_reader("attached-a", {999}));
    ASSERT_EQ(WaitForSingleObject(a_up, kGuardMs), WAIT_OBJECT_0);
    const HANDLE b_up = make_event("attached-b");
    const pid_t b = track(start_reader("attached-b", {500, 999}));
    ASSERT_EQ(WaitForSingleObject(b_up, kGuardMs), WAIT_OBJECT_0);

    EventServer server;
    ASSERT_EQ(server.start(kWindow, nullptr), 1);
    RecordView view(EventChannel::Pstn);
    const LONG b_index = slot_of(view.record, b);
    ASSERT_GE(b_index, 0);
    clear_log();
    server.write_pstn_event(500, 0, 0, nullptr, 0, record_kind::kEvent, b_index);
    EXPECT_EQ(view.record->target, b_index);
    // Only the target's event is set.
    EXPECT_EQ(logged_count("Hide #*#*#*#*# MutexEvent(0000000" + std::to_string(b_index) +
                           ") SET #*#*#*#*#"),
              1u);
    // The one line is the target's own, so no other client's event was set and the write didn't
    // have to wait.
    EXPECT_EQ(log_.size(), 1u);
    // The read by b alone must empty the record, though two clients are attached: a is not counted
    // as a reader of this event.
    ASSERT_TRUE(wait_until([&] { return view.record->kind == record_kind::kEmpty; }));
    server.write_pstn_event(999, 0);
    EXPECT_EQ(finish(a), 0);
    EXPECT_EQ(finish(b), 0);
}

TEST_F(EventServerTest, AKilledClientDoesNotJamTheRecordAndItsSlotIsTakenAgain) {
    const HANDLE k_up = make_event("attached-k");
    // This client attaches and then only sleeps, so that SIGKILL ends it with its slot and its
    // share of the count still in the record. No destructor runs to give them back.
    const pid_t killed = track(mv::testing::start_child([] {
        EventClient client(EventChannel::Pstn);
        if (client.attach() != 0) return 10;
        SetEvent(OpenEvent(EVENT_MODIFY_STATE, FALSE, "attached-k"));
        for (;;) pause();
    }));
    ASSERT_EQ(WaitForSingleObject(k_up, kGuardMs), WAIT_OBJECT_0);
    const HANDLE l_up = make_event("attached-l");
    const pid_t live = track(start_reader("attached-l", {1, 2, 3}));
    ASSERT_EQ(WaitForSingleObject(l_up, kGuardMs), WAIT_OBJECT_0);
    RecordView view(EventChannel::Pstn);
    const LONG killed_slot = slot_of(view.record, killed);
    ASSERT_GE(killed_slot, 0);
    kill(killed, SIGKILL);
    EXPECT_EQ(finish(killed), 128 + SIGKILL);

    EventServer server;
    ASSERT_EQ(server.start(kWindow, nullptr), 1);
    EXPECT_EQ(view.record->client_count, 2);  // the killed client never took its share back
    for (DWORD code : {1u, 2u, 3u}) {
        server.write_pstn_event(code, 0);
        // Only the live client is waited for: its read frees the record.
        ASSERT_TRUE(wait_until([&] { return view.record->kind == record_kind::kEmpty; }))
            << "event " << code << " jammed";
    }
    EXPECT_FALSE(logged(kWaitYourTurn));
    EXPECT_EQ(finish(live), 0);

    // The next client takes the killed one's slot, and with it its share of
    // the client count.
    const HANDLE m_up = make_event("attached-m");
    const HANDLE m_go = make_event("release-m");
    const pid_t next = track(mv::testing::start_child([] {
        EventClient client(EventChannel::Pstn);
        if (client.attach() != 0) return 10;
        SetEvent(OpenEvent(EVENT_MODIFY_STATE, FALSE, "attached-m"));
        // Keeps the client attached until the test has looked at its slot and the count.
        WaitForSingleObject(OpenEvent(SYNCHRONIZE, FALSE, "release-m"), INFINITE);
        return 0;
    }));
    ASSERT_EQ(WaitForSingleObject(m_up, kGuardMs), WAIT_OBJECT_0);
    EXPECT_EQ(slot_of(view.record, next), killed_slot);
    // The count was 2, fell to 1 when the live reader left, and stays 1 because the new client
    // takes over the dead one's share. Had it added its own, this would be 2 and could not come
    // down to 0 at the end.
    EXPECT_EQ(view.record->client_count, 1);
    SetEvent(m_go);
    EXPECT_EQ(finish(next), 0);
    EXPECT_EQ(view.record->client_count, 0);
}

// The writer keeps a client's event open while the slot names the same
// process, and lets it go when the slot is freed; a client that dies while
// its event is kept stops being waited for.
TEST_F(EventServerTest, AClientsEventIsKeptWhileItsSlotNamesItsProcess) {
    EventServer server;
    ASSERT_EQ(server.start(kWindow, nullptr), 1);
    RecordView view(EventChannel::Pstn);
    // The slot is claimed by hand, without an EventClient, so the test decides which handles to
    // the event are open at each step.
    const LONG slot = EventClient::claim_slot(view.record);
    ASSERT_GE(slot, 0);
    const std::string name = client_event_name(EventChannel::Pstn, slot);
    HANDLE mine = CreateEvent(nullptr, TRUE, FALSE, name.c_str());
    server.write_pstn_event(118, 0);
    EXPECT_EQ(WaitForSingleObject(mine, 0), WAIT_OBJECT_0);
    // A named event exists as long as some handle to it is open. With this one closed, an open by
    // name can succeed only through the handle the writer has kept.
    CloseHandle(mine);
    // Only the writer holds it now.
    HANDLE again = OpenEvent(EVENT_ALL_ACCESS, FALSE, name.c_str());
    EXPECT_NE(again, 0u);
    CloseHandle(again);
    // Nobody reads here, so the test empties the record itself; otherwise the next write would
    // wait its turn. The slot and the client count are separate fields, and both must be given
    // back as a leaving client would do.
    view.record->kind = record_kind::kEmpty;
    InterlockedExchange(&view.record->slots[slot], 0);
    InterlockedDecrement(&view.record->client_count);
    // The writer looks at the slots during a write, so it takes this one to make it drop the
    // handle of the freed slot.
    server.write_pstn_event(119, 0);
    EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, name.c_str()), 0u) << "the writer kept it";

    const HANDLE up = make_event("attached-d");
    const pid_t dying = track(mv::testing::start_child([] {
        EventClient client(EventChannel::Pstn);
        if (client.attach() != 0) return 10;
        SetEvent(OpenEvent(EVENT_MODIFY_STATE, FALSE, "attached-d"));
        std::uint8_t data[16];
        for (;;) {
            client.wait(INFINITE);
            while (client.read(data, sizeof data).kind != record_kind::kEmpty) {
            }
        }
    }));
    ASSERT_EQ(WaitForSingleObject(up, kGuardMs), WAIT_OBJECT_0);
    // A first event that gets read shows that the writer has reached this client while it was
    // alive.
    server.write_pstn_event(1, 0);
    ASSERT_TRUE(wait_until([&] { return view.record->kind == record_kind::kEmpty; }));
    kill(dying, SIGKILL);
    EXPECT_EQ(finish(dying), 128 + SIGKILL);
    // Once its end is known, its share is no longer waited for.
    EXPECT_TRUE(wait_until([&] {
        // The write is repeated at each try because readers_left is set anew by each write, and
        // the client's end may not be known at the first one.
        server.write_pstn_event(2, 0);
        return view.record->readers_left == 0;
    }));
}

TEST_F(EventServerTest, WithNoClientAnEventWaitsForNobody) {
    EventServer server;
    ASSERT_EQ(server.start(kWindow, nullptr), 1);
    RecordView view(EventChannel::Pstn);
    clear_log();
    server.write_pstn_event(118, 0);
    EXPECT_EQ(view.record->kind, record_kind::kEvent);
    EXPECT_EQ(view.record->readers_left, 0);
    // No client event is set, and the next event does not wait.
    server.write_pstn_event(119, 0);
    // No one emptied the record, yet 119 has replaced 118: an unread event holds up the next one
    // only while readers are still owed.
    EXPECT_EQ(view.record->code, 119u);
    EXPECT_TRUE(log_.empty()) << log_.front();
}

// The channels differ: a PSTN write gives a slow reader a limited time and then overwrites, while
// an IP write overwrites at once.
TEST_F(EventServerTest, AnUnreadEventMakesTheNextWaitOnceThenItIsWrittenAnyway) {
    EventServer server;
    ASSERT_EQ(server.start(kWindow, nullptr), 1);
    RecordView view(EventChannel::Pstn);
    EventClient slow(EventChannel::Pstn);  // attached, never reads
    ASSERT_EQ(slow.attach(), 0u);
    server.write_pstn_event(118, 0);
    EXPECT_EQ(view.record->readers_left, 1);
    EXPECT_FALSE(logged(kWaitYourTurn));
    const DWORD before = GetTickCount();
    server.write_pstn_event(119, 0);
    // One millisecond of slack is left for the coarse tick clock.
    EXPECT_GE(GetTickCount() - before, EventServer::kWaitYourTurnMs - 1);
    EXPECT_EQ(logged_count(kWaitYourTurn), 1u);
    EXPECT_EQ(view.record->code, 119u);

    // The IP record never waits.
    EventClient ip(EventChannel::Ip);
    ASSERT_EQ(ip.attach(), 0u);
    clear_log();
    server.write_ip_event(118, 0);
    server.write_ip_event(119, 0);
    EXPECT_FALSE(logged(kWaitYourTurn));
    // The IP record has its own slots, so its first client is number 0 although a PSTN client is
    // attached too. Both writes set its event, but only the second code is left to read.
    EXPECT_EQ(logged_count("Hide #*#*#*#*# IP_MutexEvent(00000000) SET #*#*#*#*#"), 2u);
    std::uint8_t data[16];
    EXPECT_EQ(ip.read(data, sizeof data).code, 119u);
}

TEST_F(EventServerTest, ALineLoggedByAWriteMayLeadToAnotherWrite) {
    // A line goes to the debug window by a sent message, and while it waits
    // the thread serves messages sent to it, whose handlers write events: no
    // line is logged with the writer's lock held.
    EventServer server;
    ASSERT_EQ(server.start(kWindow, nullptr), 1);
    RecordView view(EventChannel::Pstn);
    EventClient client(EventChannel::Pstn);
    ASSERT_EQ(client.attach(), 0u);
    bool nested = false;
    // The first line about a client's event triggers a write from inside the log call. The flag is
    // set before that write, since the nested write may log such a line too and would otherwise
    // recurse without end.
    set_log_sink([&](const std::string& line) {
        if (!nested && line.find("MutexEvent") != std::string::npos) {
            nested = true;
            server.write_pstn_event(777, 0);
        }
    });
    server.post_tone_after_playback(3);
    server.set_tone_player([&](DWORD) { server.write_pstn_event(778, 0); });
    server.write_pstn_event(system_event::kPlaybackFinished, 0);
    EXPECT_TRUE(nested);
    // The outer event is the one left in the record, and the client reads it, despite the writes
    // started from within its call.
    EXPECT_EQ(view.record->code, system_event::kPlaybackFinished);
    std::uint8_t data[16];
    EXPECT_EQ(client.read(data, sizeof data).code, system_event::kPlaybackFinished);
    server.write_pstn_event(118, 0);
    EXPECT_EQ(view.record->code, 118u);
}

TEST_F(EventServerTest, TheSequenceNumberSkipsMinusOne) {
    EventServer server;
    ASSERT_EQ(server.start(kWindow, nullptr), 1);
    RecordView view(EventChannel::Pstn);
    // Placed just before the gap, so three writes show it: -3 goes to -2, then past -1 to 0, then
    // to 1.
    view.record->sequence = -3;
    server.write_pstn_event(1, 0);
    EXPECT_EQ(view.record->sequence, -2);
    server.write_pstn_event(2, 0);
    EXPECT_EQ(view.record->sequence, 0);
    server.write_pstn_event(3, 0);
    EXPECT_EQ(view.record->sequence, 1);
}

// With no client attached, no write here has to wait, so the cases can follow each other without
// anyone emptying the record.
TEST_F(EventServerTest, DataLengths) {
    EventServer server;
    ASSERT_EQ(server.start(kWindow, nullptr), 1);
    RecordView view(EventChannel::Pstn);
    std::vector<std::uint8_t> bytes(600);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    struct Case {
        // The expected length is the smallest of the low 15 bits of the parameter, the bytes given
        // and the 512-byte field. For 0x8010 the low bits are 0x10, so 16 bytes are kept; for 100
        // with 30 given, 30.
        DWORD parameter;
        std::size_t given;
        DWORD length;
    };
    const Case cases[] = {
        {40, 600, 40},       // the parameter says how much
        {0x8010, 600, 16},   // its low 15 bits
        {600, 600, 512},     // cut to the field
        {0x7FFF, 600, 512},  //
        {100, 30, 30},       // cut to the bytes given
        {0, 600, 0},
    };
    for (const Case& c : cases) {
        server.write_pstn_event(225, c.parameter, 0, bytes.data(), c.given);
        EXPECT_EQ(view.record->data_length, c.length) << c.parameter << "/" << c.given;
        // The parameter itself is stored whole, high bit included; only the length is masked and
        // cut.
        EXPECT_EQ(view.record->parameter, c.parameter);
        EXPECT_EQ(std::memcmp(view.record->data, bytes.data(), c.length), 0);
    }
    server.write_pstn_event(118, 0);
    EXPECT_EQ(view.record->data_length, 0u);
    EXPECT_EQ(view.record->data[0], 0);

    // A text record: its length, its code kept at offset 560, terminated.
    view.record->last_text_code = -1;
    const std::string text = "Hello";
    server.write_pstn_event(4099, 0, 0, text.c_str(), text.size() + 1, record_kind::kText);
    EXPECT_EQ(view.record->kind, record_kind::kText);
    // The size passed in counts the terminator, the stored length doesn't: 6 given, 5 kept. The
    // parameter is 0, so a text takes its length from the text and not from there.
    EXPECT_EQ(view.record->data_length, 5u);
    EXPECT_EQ(view.record->last_text_code, 4099);
    EXPECT_STREQ(reinterpret_cast<const char*>(view.record->data), "Hello");
    const std::string long_text(700, 't');
    server.write_pstn_event(4099, 0, 0, long_text.c_str(), long_text.size() + 1,
                            record_kind::kText);
    // Of 700 characters 511 fit, because the last of the 512 bytes is kept for the terminator.
    EXPECT_EQ(view.record->data_length, 511u);
    EXPECT_EQ(view.record->data[511], 0);
    // The value field is written as given (the DTMF origin).
    server.write_pstn_event(64, 5, 2);
    EXPECT_EQ(view.record->value, 2u);
    EXPECT_EQ(view.record->size, 604);
}

TEST_F(EventServerTest, StartPublishesTheWindowAndStopClearsItInBothRecords) {
    // Both views are opened before the server and outlive it, so the cleared fields can still be
    // read after its end.
    RecordView pstn(EventChannel::Pstn), ip(EventChannel::Ip);
    {
        EventServer server;
        ASSERT_EQ(server.start(kWindow, nullptr), 1);
        EXPECT_TRUE(server.running());
        for (const EventRecord* r : {pstn.record, ip.record}) {
            EXPECT_EQ(r->ready, 1);
            EXPECT_EQ(r->window, kWindow);
        }
        server.stop();
        EXPECT_FALSE(server.running());
        server.write_pstn_event(118, 0);  // not mapped: nothing happens
        EXPECT_EQ(pstn.record->kind, record_kind::kEmpty);
    }
    for (const EventRecord* r : {pstn.record, ip.record}) {
        EXPECT_EQ(r->ready, 0);
        EXPECT_EQ(r->window, 0u);
    }
}

TEST_F(EventServerTest, TheServiceThreadTicksEveryPeriod) {
    const HANDLE ticked = make_event("ticked");
    // Atomic because the callback counts on the service thread. The event is set at exactly the
    // second tick, so at least one full period must have passed since the start.
    std::atomic<int> ticks{0};
    EventServer server;
    ASSERT_EQ(server.start(kWindow,
                           [&] {
                               if (++ticks == 2) SetEvent(ticked);
                           }),
              1);
    const DWORD begun = GetTickCount();
    ASSERT_EQ(WaitForSingleObject(ticked, kGuardMs), WAIT_OBJECT_0);
    EXPECT_GE(GetTickCount() - begun, EventServer::kPeriodMs);
    server.stop();  // returns once the thread has ended
}

// A server whose service thread never comes, or cannot be made.
class StillbornServer : public EventServer {
  public:
    explicit StillbornServer(bool made) : made_(made) {}

  protected:
    // Drops the function it is given, so the service never runs. With true the start believes in a
    // thread and waits for it until its guard ends; with false it learns at once that there is
    // none.
    bool launch_service_thread(std::function<void()>) override { return made_; }

  private:
    bool made_;
};

TEST_F(EventServerTest, AServiceThreadThatNeverRunsFailsTheStart) {
    RecordView pstn(EventChannel::Pstn);
    for (bool made : {true, false}) {
        StillbornServer server(made);
        // Shortens the wait for a thread that will never report. Both ways of failing must end
        // alike: -1, nothing published, and one log line each, two in all.
        server.set_thread_start_guard(50);
        EXPECT_EQ(server.start(kWindow, nullptr), -1);
        EXPECT_FALSE(server.running());
        EXPECT_EQ(pstn.record->ready, 0);
        EXPECT_EQ(pstn.record->window, 0u);
    }
    EXPECT_EQ(logged_count("Hide!*** The event server's service thread did not start ***"), 2u);
}

// Only the end of a playback releases the tone, not the end of a recording. The tone is used up by
// it: the second playback end plays nothing.
TEST_F(EventServerTest, APostedToneStartsWhenThePlaybackHasFinished) {
    EventServer server;
    std::vector<DWORD> played;
    server.set_tone_player([&](DWORD tone) { played.push_back(tone); });
    ASSERT_EQ(server.start(kWindow, nullptr), 1);
    server.post_tone_after_playback(7);
    server.write_pstn_event(system_event::kRecordingFinished, 0);
    EXPECT_TRUE(played.empty());
    server.write_pstn_event(system_event::kPlaybackFinished, 0);
    server.write_pstn_event(system_event::kPlaybackFinished, 0);
    EXPECT_EQ(played, std::vector<DWORD>{7});
    EXPECT_EQ(logged_count("Hide **** Posted tone: ;T7"), 1u);
}

TEST_F(EventServerTest, AClientStaysAttachedWhileTheServerStopsAndStartsAgain) {
    const HANDLE up = make_event("attached-c");
    const HANDLE saw_stop = make_event("saw-stop");
    // Set by the client at each start it sees; each wait takes one.
    const HANDLE saw_start = CreateEvent(nullptr, FALSE, FALSE, "saw-start");
    events_.push_back(saw_start);
    const pid_t client = track(mv::testing::start_child([] {
        EventClient c(EventChannel::Pstn);
        if (c.attach() != 0) return 10;
        SetEvent(OpenEvent(EVENT_MODIFY_STATE, FALSE, "attached-c"));
        std::vector<std::string> seen;
        std::uint8_t data[16];
        const DWORD begun = GetTickCount();
        while (seen.size() < 5 && GetTickCount() - begun < kGuardMs) {
            // The server's state is polled before the record is read in each pass, so a start is
            // noted ahead of the first event that follows it.
            const ServerChange change = c.poll_server();
            if (change == ServerChange::Stopped) {
                seen.push_back("stopped");
                SetEvent(OpenEvent(EVENT_MODIFY_STATE, FALSE, "saw-stop"));
            } else if (change == ServerChange::Started) {
                seen.push_back("started");
                SetEvent(OpenEvent(EVENT_MODIFY_STATE, FALSE, "saw-start"));
            }
            const ClientEvent e = c.read(data, sizeof data);
            if (e.kind != record_kind::kEmpty)
                seen.push_back(std::to_string(e.code));
            else
                c.wait(20);
        }
        const std::vector<std::string> expected = {"started", "1", "stopped", "started", "2"};
        return seen == expected ? 0 : 13;
    }));
    ASSERT_EQ(WaitForSingleObject(up, kGuardMs), WAIT_OBJECT_0);
    RecordView view(EventChannel::Pstn);
    {
        EventServer first;
        ASSERT_EQ(first.start(kWindow, nullptr), 1);
        // The event is written only after the client has noted the start, which fixes the order
        // "started", "1" that the client compares.
        ASSERT_EQ(WaitForSingleObject(saw_start, kGuardMs), WAIT_OBJECT_0);
        first.write_pstn_event(1, 0);
        ASSERT_TRUE(wait_until([&] { return view.record->kind == record_kind::kEmpty; }));
    }
    // The client learns of a stop by polling, so the second server must not start before the stop
    // was seen; a quick stop and start could pass between two polls.
    ASSERT_EQ(WaitForSingleObject(saw_stop, kGuardMs), WAIT_OBJECT_0);
    EventServer second;
    ASSERT_EQ(second.start(kWindow + 4, nullptr), 1);
    // The client never attached again: its slot and its share of the count have lasted from one
    // server to the next.
    EXPECT_EQ(view.record->client_count, 1);
    ASSERT_EQ(WaitForSingleObject(saw_start, kGuardMs), WAIT_OBJECT_0);
    second.write_pstn_event(2, 0);
    EXPECT_EQ(finish(client), 0);
}

}  // namespace
}  // namespace mv::hidden
