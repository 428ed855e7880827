// The link to the hidden application in one process: a window of the hidden
// application's class on a thread of its own records the command blocks it
// is sent, and the hidden application's event server writes the events.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/command_block.h"
#include "common/event_channel.h"
#include "common/hidden_channel.h"
#include "common/system_commands.h"
#include "hidden/event_server/event_server.h"
#include "hidden/log/hide_log.h"
#include "platform/kobj/file_mapping.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/tapi/tapi.h"
#include "platform/testing/test_root.h"
#include "platform/ui/controls.h"
#include "platform/window/window.h"
#include "tsp/hidden_link.h"
#include "tsp/remote_log.h"
#include "tsp/testing/hidden_stand_in.h"

namespace mv::tsp {
namespace {

using namespace std::chrono_literals;

using testing::eventually;
using testing::HiddenStandIn;

// The device events a link's handler was given.
struct Received {
    DWORD value;
    DWORD code;
    DWORD parameter;
    std::string data;
};

// The handler fills the log on the link's dispatcher thread while the test polls it from its own,
// so both sides take the mutex, and events() answers a copy that can be read without it.
class EventLog {
  public:
    DeviceEventProc handler() {
        return [this](DWORD value, DWORD code, DWORD parameter, const std::uint8_t* data,
                      DWORD length) {
            std::lock_guard lock(mutex_);
            // The bytes are copied with their explicit length, so the log outlasts the buffer it
            // was given and keeps any zero byte inside the data.
            events_.push_back(
                {value, code, parameter, std::string(reinterpret_cast<const char*>(data), length)});
        };
    }
    std::vector<Received> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::size_t size() { return events().size(); }

  private:
    std::mutex mutex_;
    std::vector<Received> events_;
};

// A link whose handler keeps what it is given, started.
struct ListeningLink {
    // The handler goes in before the start because the setter is a plain assignment, with no lock
    // against a dispatcher that is already running. A failed Attach ends the expression, so the
    // start is not tried.
    bool start() {
        link.SetDeviceEventHandler(log.handler());
        return link.Attach() && link.StartHiddenLink() == 1;
    }
    HiddenLink link;
    EventLog log;
};

class HiddenLinkTest : public ::testing::Test {
  protected:
    // The process's link outlives each test. Detaching it here, while root_ still exists, keeps
    // its threads and its mapping out of the next test.
    void TearDown() override { TheHiddenLink().Detach(); }
    mv::testing::ScopedTestRoot root_;
};

TEST_F(HiddenLinkTest, WithoutTheHiddenApplicationNothingStarts) {
    HiddenLink link;
    // The default result is 0, so LINEERR_NODRIVER can only come from the link's own refusal.
    EXPECT_EQ(link.SendHiddenRequest(request_class::kCommand, 0, 1, 0, nullptr, 0),
              LINEERR_NODRIVER);  // not even mapped
    // Attaching works without the hidden application: the link makes the record itself, and a new
    // record is zero, so the ready flag reads 0.
    ASSERT_TRUE(link.Attach());
    EXPECT_EQ(link.IsHiddenServerReady(), 0);
    EXPECT_EQ(link.SendHiddenRequest(request_class::kCommand, 0, 1, 0, nullptr, 0),
              LINEERR_NODRIVER);
    EXPECT_EQ(link.StartHiddenLink(), 0);
    EXPECT_EQ(link.EnsureHiddenLink(), 0);
    EXPECT_EQ(link.GetHiddenWindowForDialog(), 0u);
    EXPECT_EQ(link.ClientIndex(), -1);
    // No slot was claimed, so there is no event to wait on. The time-out of 0 keeps the test from
    // hanging should that ever change.
    EXPECT_FALSE(link.WaitClientEvent(0));
    LogLine(u"!dropped");  // the process's link is not attached: nothing happens
}

TEST_F(HiddenLinkTest, TheLinkRegistersAndUnregistersItsSlot) {
    HiddenStandIn hidden;
    HiddenLink link;
    ASSERT_TRUE(link.Attach());
    EXPECT_EQ(hidden.record()->client_count, 0);  // mapping claims no slot
    EXPECT_EQ(link.StartHiddenLink(), 1);
    EXPECT_EQ(link.LinkUp(), 1);
    EXPECT_EQ(link.StartHiddenLink(), 1);  // already up: nothing more
    EXPECT_EQ(link.EnsureHiddenLink(), 1);
    // Kept now because ClientIndex answers -1 once the link is stopped, and the blocks are
    // compared with it further down.
    const LONG index = link.ClientIndex();
    ASSERT_EQ(index, 0);
    EXPECT_NE(hidden.record()->slots[0], 0);
    EXPECT_EQ(hidden.record()->client_count, 1);
    link.StopHiddenLink();
    EXPECT_EQ(link.LinkUp(), 0);
    EXPECT_EQ(hidden.record()->slots[0], 0);
    EXPECT_EQ(hidden.record()->client_count, 0);

    const auto blocks = hidden.blocks();
    // One registration and one unregistration: the second StartHiddenLink and the EnsureHiddenLink
    // above sent nothing.
    ASSERT_EQ(blocks.size(), 2u);
    for (const auto& b : blocks) {
        EXPECT_EQ(b.size, kCommandBlockSize);
        // Seven letters and the terminator make the 8 bytes.
        EXPECT_EQ(b.data_length, 8u);
        EXPECT_EQ(std::memcmp(b.data, "PvTsp32\0", 8), 0);
        // The unregistration carries the index too, so it has to be sent before the slot is given
        // back; afterwards the index would be -1.
        EXPECT_EQ(b.client_index, static_cast<DWORD>(index));
    }
    // Class 1 with the pending bit 0x8000 gives 0x8001; class 2 gives 0x8002 in the same way.
    EXPECT_EQ(blocks[0].request_class, 0x8001u);
    EXPECT_EQ(blocks[1].request_class, 0x8002u);
}

TEST_F(HiddenLinkTest, RequestsAndTheirRefusals) {
    HiddenStandIn hidden;
    HiddenLink link;
    ASSERT_TRUE(link.Attach());
    // One byte over the limit of 512, so the same buffer serves for the refused length and for the
    // longest one allowed.
    std::vector<std::uint8_t> data(513, 0x5A);
    EXPECT_EQ(link.SendHiddenRequest(request_class::kCommand, 7, 140, 2, data.data(), 513),
              LINEERR_INVALPARAM);
    EXPECT_EQ(hidden.blocks().size(), 0u);
    EXPECT_EQ(link.SendHiddenRequest(request_class::kCommand, 7, 140, 2, data.data(), 512), 7);
    // This class has the pending bit set already. The length of 40 comes with a null pointer and
    // must not lead to a read, so the block reports 0.
    EXPECT_EQ(link.SendHiddenRequest(0x8003, -5, 26, 1, nullptr, 40), -5);
    const auto blocks = hidden.blocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].request_class, 0x8003u);
    EXPECT_EQ(blocks[0].command, 140u);
    EXPECT_EQ(blocks[0].parameter, 2u);
    EXPECT_EQ(blocks[0].data_length, 512u);
    EXPECT_EQ(blocks[0].data[511], 0x5A);
    // The index of a link that is down, -1, seen as a DWORD. Requests need only the mapped record,
    // not a started link.
    EXPECT_EQ(blocks[0].client_index, 0xFFFFFFFFu);  // the link is not up
    EXPECT_EQ(blocks[1].data_length, 0u);            // no data: no length
    // Before each request the sender marks the record's size and text code.
    EXPECT_EQ(hidden.record()->size, 604);
    EXPECT_EQ(hidden.record()->last_text_code, -1);
}

TEST_F(HiddenLinkTest, RequestsGoOnlyToTheHiddenWindowsClass) {
    HiddenStandIn hidden;
    HiddenLink link;
    ASSERT_TRUE(link.Attach());
    // A live window of another class. It shows that an existing handle is not enough: the class
    // name decides.
    const HWND other = CreateWindowEx(0, WC_LISTBOX, "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    auto* record = const_cast<EventRecord*>(hidden.record());
    const HWND real = record->window;
    record->window = other;
    EXPECT_EQ(link.SendHiddenRequest(request_class::kCommand, 0, 1, 0, nullptr, 0),
              LINEERR_NODRIVER);
    DestroyWindow(other);
    record->window = other;  // a window that has gone
    EXPECT_EQ(link.SendHiddenRequest(request_class::kCommand, 0, 1, 0, nullptr, 0),
              LINEERR_NODRIVER);
    record->window = real;
    EXPECT_EQ(link.SendHiddenRequest(request_class::kCommand, 3, 1, 0, nullptr, 0), 3);
    // Only the request sent after the real window was put back arrived; the two refused ones left
    // no block.
    EXPECT_EQ(hidden.blocks().size(), 1u);
}

TEST_F(HiddenLinkTest, LogLinesAsTheHiddenApplicationShowsThem) {
    HiddenStandIn hidden;
    // Log lines go through the process's link, which is attached but not started here: a mapped
    // record and a hidden window are enough for them.
    ASSERT_TRUE(TheHiddenLink().Attach());
    LogLine(u"!x");
    LogLine(u" %s%n%x ");  // a text is never a format
    LogLine(std::u16string(300, u'y').c_str());
    // The width of 8 pads the five digits of 20000 with three spaces, and a wide string argument
    // comes out as plain text.
    LogLineF(u" Version=%8lX line %s", 0x20000u, u"L1");
    const auto blocks = hidden.blocks();
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0].request_class, 0x8003u);
    EXPECT_EQ(blocks[0].command, 0x10FFu);
    EXPECT_EQ(blocks[0].parameter, 8u);  // "PvTsp!x" and its terminator
    EXPECT_EQ(blocks[0].data_length, 8u);
    EXPECT_EQ(std::memcmp(blocks[0].data, "PvTsp!x\0", 8), 0);
    EXPECT_EQ(block_text(blocks[1]), "PvTsp %s%n%x ");
    // The prefix counts towards the limit: 5 characters of "PvTsp" and 144 of the 300 make 149,
    // and the terminator brings the parameter to 150.
    EXPECT_EQ(block_text(blocks[2]), "PvTsp" + std::string(144, 'y'));  // the one limit: 149
    EXPECT_EQ(blocks[2].parameter, 150u);
    EXPECT_EQ(block_text(blocks[3]), "PvTsp Version=   20000 line L1");
}

TEST_F(HiddenLinkTest, EventsReachTheHandlerInOrderAndOnlyTheirs) {
    HiddenStandIn hidden;
    ListeningLink mine;
    ListeningLink other;
    ASSERT_TRUE(mine.start());
    ASSERT_TRUE(other.start());
    // Slots are claimed in the order of the starts, so `mine` is client 0 and `other` client 1;
    // the addressed events below rely on that.
    ASSERT_EQ(mine.link.ClientIndex(), 0);
    ASSERT_TRUE(hidden.write_event(118, 0));
    ASSERT_TRUE(hidden.write_event(225, 3, 0,
                                   "\x04\x01"
                                   "A",
                                   3));
    // A text record is consumed but not handed on; an event for another
    // client is left to it; one for this client arrives.
    ASSERT_TRUE(hidden.write_event(4099, 0, 0, "text", 5, record_kind::kText));
    ASSERT_TRUE(hidden.write_event(64, 5, 2, nullptr, 0, record_kind::kEvent, 1));
    ASSERT_TRUE(hidden.write_event(64, 7, 1, nullptr, 0, record_kind::kEvent, 0));
    // Each client ends with three: the two events for all and the one addressed to it. A text
    // record handed on by mistake would make four.
    ASSERT_TRUE(eventually([&] { return mine.log.size() == 3 && other.log.size() == 3; }));
    EXPECT_EQ(other.log.events()[2].parameter, 5u);
    other.link.StopHiddenLink();
    const auto events = mine.log.events();
    EXPECT_EQ(events[0].code, 118u);
    EXPECT_EQ(events[1].code, 225u);
    EXPECT_EQ(events[1].data, std::string("\x04\x01"
                                          "A",
                                          3));
    EXPECT_EQ(events[2].code, 64u);
    EXPECT_EQ(events[2].parameter, 7u);
    EXPECT_EQ(events[2].value, 1u);
    // Once the link is stopped no further delivery can come, so the count read next is final and
    // would show a late extra event.
    mine.link.StopHiddenLink();
    EXPECT_EQ(mine.log.size(), 3u);
}

TEST_F(HiddenLinkTest, LongEventDataIsCutToTheRingsEntry) {
    HiddenStandIn hidden;
    ListeningLink client;
    ASSERT_TRUE(client.start());
    const std::string payload(300, 'p');
    ASSERT_TRUE(hidden.write_event(226, 300, 0, payload.data(), payload.size()));
    ASSERT_TRUE(eventually([&] { return client.log.size() == 1; }));
    // The handler is given the cut length as well: of 300 bytes written, the string built from
    // pointer and length has 200.
    EXPECT_EQ(client.log.events()[0].data, std::string(200, 'p'));
}

TEST_F(HiddenLinkTest, ABlockedHandlerLosesNothingOfABurst) {
    HiddenStandIn hidden;
    HiddenLink link;
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    std::vector<DWORD> codes;
    link.SetDeviceEventHandler([&](DWORD, DWORD code, DWORD, const std::uint8_t*, DWORD) {
        std::unique_lock lock(m);
        // The code is stored before the wait, so the test can see that the first event has arrived
        // while the handler is still held.
        codes.push_back(code);
        cv.notify_all();
        // Waiting releases the mutex, which lets the test look at `codes`. `released` stays true
        // afterwards, so later events pass straight through.
        cv.wait(lock, [&] { return released; });
    });
    ASSERT_TRUE(link.Attach());
    ASSERT_EQ(link.StartHiddenLink(), 1);
    // The first event holds the handler; the ring takes the next 38 and the
    // 40th waits in the record, unread, until the ring has room.
    constexpr DWORD kBurst = 40;
    for (DWORD i = 1; i <= kBurst; ++i) ASSERT_TRUE(hidden.write_event(1000 + i, i)) << i;
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return !codes.empty(); }));
        // All forty are written, yet one has been delivered: the catch-up reader only queues, and
        // the dispatcher alone calls the handler.
        EXPECT_EQ(codes.size(), 1u);
    }
    EXPECT_NE(hidden.record()->kind, record_kind::kEmpty);  // the 40th is not overwritten
    {
        std::lock_guard lock(m);
        // Set under the mutex, so the handler cannot test the flag, miss the notification and then
        // sleep on.
        released = true;
    }
    cv.notify_all();
    ASSERT_TRUE(hidden.write_event(2000, 0));  // once the ring took the 40th
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(m);
        return codes.size() == kBurst + 1;
    }));
    // Stopping first ends the dispatcher, so `codes` can be read without the lock. It also ends
    // the handler's use of these locals, which are destroyed before `link` because they are
    // declared after it.
    link.StopHiddenLink();
    // The codes run from 1001 to 1040 in the order written, whether an event came through the ring
    // or waited in the record.
    for (DWORD i = 0; i < kBurst; ++i) EXPECT_EQ(codes[i], 1001 + i);
    EXPECT_EQ(codes[kBurst], 2000u);
}

TEST_F(HiddenLinkTest, AnEventForAllIsReadOnceByEachClient) {
    HiddenStandIn hidden;
    ListeningLink first;
    ListeningLink second;
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    EXPECT_NE(first.link.ClientIndex(), second.link.ClientIndex());
    ASSERT_TRUE(hidden.write_event(118, 0));
    ASSERT_TRUE(hidden.write_event(119, 0));
    ASSERT_TRUE(eventually([&] { return first.log.size() == 2 && second.log.size() == 2; }));
    // The last reader emptied the record.
    EXPECT_TRUE(eventually([&] { return hidden.record()->kind == record_kind::kEmpty; }));
    first.link.StopHiddenLink();
    second.link.StopHiddenLink();
    // Counted again after the stop: a client that read the same event twice would have more than
    // two.
    EXPECT_EQ(first.log.size(), 2u);
    EXPECT_EQ(second.log.size(), 2u);
}

TEST_F(HiddenLinkTest, AnEleventhLinkDoesNotStart) {
    HiddenStandIn hidden;
    ASSERT_TRUE(TheHiddenLink().Attach());  // for the log line of the refusal
    // Held by pointer because a HiddenLink can be neither copied nor moved, which a growing vector
    // would need.
    std::vector<std::unique_ptr<HiddenLink>> links;
    for (int i = 0; i < 10; ++i) {
        links.push_back(std::make_unique<HiddenLink>());
        ASSERT_TRUE(links.back()->Attach());
        ASSERT_EQ(links.back()->StartHiddenLink(), 1) << i;
    }
    HiddenLink eleventh;
    ASSERT_TRUE(eleventh.Attach());
    EXPECT_EQ(eleventh.StartHiddenLink(), 0);
    EXPECT_EQ(eleventh.EnsureHiddenLink(), 0);
    EXPECT_EQ(eleventh.ClientIndex(), -1);
    EXPECT_TRUE(hidden.has_line("PvTsp!StartHiddenLink: no free client slot"));
    // The eleventh link tried twice and was refused before registering, so only the ten holders of
    // a slot appear.
    EXPECT_EQ(hidden.count(0x8001), 10u);
    links[4]->StopHiddenLink();
    EXPECT_EQ(eleventh.StartHiddenLink(), 1);
    // Slot 4 is the only free one, so the late link must take it over.
    EXPECT_EQ(eleventh.ClientIndex(), 4);
}

TEST_F(HiddenLinkTest, TheDialogsWindowWithTheLinkDownAndUp) {
    HiddenStandIn hidden;
    HiddenLink link;
    ASSERT_TRUE(link.Attach());
    EXPECT_EQ(link.GetHiddenWindowForDialog(), hidden.window());
    // The link was down, so the question itself cost one registration and one unregistration.
    EXPECT_EQ(hidden.count(0x8001), 1u);
    EXPECT_EQ(hidden.count(0x8002), 1u);
    EXPECT_EQ(link.LinkUp(), 0);
    EXPECT_EQ(hidden.record()->client_count, 0);
    ASSERT_EQ(link.StartHiddenLink(), 1);
    EXPECT_EQ(link.GetHiddenWindowForDialog(), hidden.window());
    EXPECT_EQ(hidden.count(0x8001), 2u);  // no registration of its own
    hidden.stop_server();
    // The link is still up here, but the answer depends on the record's ready flag, not on the
    // link's own state.
    EXPECT_EQ(link.GetHiddenWindowForDialog(), 0u);  // not ready
}

TEST_F(HiddenLinkTest, ARestartedHiddenApplicationGetsANewRegistration) {
    HiddenStandIn hidden;
    ListeningLink client;
    ASSERT_TRUE(client.start());
    EXPECT_EQ(hidden.count(0x8001), 1u);
    hidden.restart();
    // The restart is noticed with the one-second tick of the delayed-action thread, so the second
    // registration takes up to about a second.
    ASSERT_TRUE(eventually([&] { return hidden.count(0x8001) == 2; }));
    ASSERT_TRUE(hidden.write_event(118, 0));
    ASSERT_TRUE(eventually([&] { return client.log.size() == 1; }));
}

TEST_F(HiddenLinkTest, ThePostedCompletionAndTheDelayedActionThread) {
    HiddenStandIn hidden;
    // The completion procedure is a plain function pointer, so its lambda cannot capture and has
    // to reach these through statics. They are reset below because statics keep their values when
    // the test is repeated in one process.
    static std::atomic<DWORD> completed{0};
    static std::atomic<LONG> result{-1};
    completed = 0;
    HiddenLink& link = TheHiddenLink();
    ASSERT_TRUE(link.Attach());
    link.SetCompletionProc([](DWORD request, LONG r) {
        // The result is stored before the request ID, so a test that sees the ID also sees the
        // result that belongs to it.
        result = r;
        completed = request;
    });
    std::atomic<int> actions{0};
    std::atomic<DWORD> last_tick{0};
    link.SetDelayedActionHandlers([&] { ++actions; }, [&](DWORD tick) { last_tick = tick; });
    EXPECT_FALSE(link.SignalDelayedAction());  // no thread yet
    // One completion waits at a time; the dispatcher takes it when it runs.
    EXPECT_TRUE(link.PostAsyncCompletion(5));
    // The link is down and nothing can take request 5, so this refusal does not depend on timing.
    EXPECT_FALSE(link.PostAsyncCompletion(6));
    ASSERT_EQ(link.StartHiddenLink(), 1);
    ASSERT_TRUE(eventually([&] { return completed == 5; }));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(eventually([&] { return hidden.has_line("PvTsp Posted OK"); }));
    EXPECT_TRUE(link.PostAsyncCompletion(6));
    ASSERT_TRUE(eventually([&] { return completed == 6; }));

    // The thread may not be running yet when the start returns, so the signal is tried until it is
    // accepted. The polling ends at the first success, which is why exactly one action is
    // expected.
    ASSERT_TRUE(eventually([&] { return link.SignalDelayedAction(); }));
    ASSERT_TRUE(eventually([&] { return actions == 1; }));
    ASSERT_TRUE(eventually([&] { return last_tick >= 1; }));
    // The stop comes before the handlers are cleared: they may change only while the link is down,
    // and they refer to locals of this test, which the process's link outlives.
    link.StopHiddenLink();
    link.SetCompletionProc(nullptr);
    link.SetDelayedActionHandlers(nullptr, nullptr);
    EXPECT_FALSE(link.SignalDelayedAction());
}

}  // namespace
}  // namespace mv::tsp
