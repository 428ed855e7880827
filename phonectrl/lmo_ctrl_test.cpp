// The phone control through its dispatch interface, against a stand-in of
// the hidden application in a process of its own: what the hidden window
// receives for each member, what the control fires for each event, and the
// link's open, close, start and teardown.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/hidden_channel.h"
#include "phonectrl/testing/control_fixture.h"
#include "platform/com/apartment.h"
#include "platform/com/ole_control.h"
#include "platform/core/session_root.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"
#include "platform/testing/child_output.h"
#include "platform/ui/drawing.h"
#include "platform/ui/gdi.h"
#include "platform/window/window.h"

namespace mv::phonectrl::testing {
namespace {

using com::Variant;

// Builds the string argument of a member call; the cases below use it wherever the interface takes
// a BSTR.
Variant text(const std::string& s) {
    return Variant(std::string_view(s));
}
Variant number(LONG n) {
    return Variant(n);
}

// Strings travel in a block with their terminating zero, and the expected data must hold it too:
// "123#" becomes 5 bytes, and an empty string would become one.
std::string with_zero(const std::string& s) {
    return s + std::string(1, '\0');
}

// Lays the numbers of the tone entries end to end as raw 4-byte words in the machine's byte order.
// An entry of six words gives 24 bytes, so two entries give the 48 that a case below expects as
// parameter.
std::string tone_bytes(std::vector<std::vector<DWORD>> entries) {
    std::string out;
    for (const auto& e : entries)
        for (DWORD w : e) out.append(reinterpret_cast<const char*>(&w), 4);
    return out;
}

// The part of a block that differs from member to member. The length needs no field, because the
// test expects it to equal the size of data.
struct Sent {
    DWORD command;
    DWORD parameter;
    std::string data;
};

// One call and what must follow from it: the result, the value given back and the blocks sent. An
// empty list of blocks is a check of its own, as it demands that the call send nothing.
struct MemberCase {
    const char* what;
    const char* member;
    std::vector<Variant> args;
    // Chooses between a property put, which passes args[0] as its new value, and a call with the
    // whole list; a put case therefore needs exactly one argument.
    bool is_put;
    HRESULT hr;
    std::vector<Sent> sent;  // every block is a command (0x8003)
    // Checked for methods, puts and refused calls as well, where it keeps the 0 the test starts
    // from.
    LONG value = 0;          // what a get gives
};

// Adds a mark to the fixture, so that a test can look at the blocks of its last step without
// counting those before it.
class PhoneControl : public ControlFixture {
  protected:
    // Opens through the stand-in and forgets the blocks of the open.
    void open(const std::vector<std::string>& hub_args = {}) {
        // A failed ASSERT in this helper returns from the helper and not from the test; the test
        // is marked as failed but runs on with the mark still at its old place.
        start_hub(hub_args);
        ASSERT_EQ(create(), S_OK);
        ASSERT_EQ(call("Open"), S_OK);
        mark_ = blocks().size();
    }
    // Gives each block once: it copies those past the mark and then moves the mark to the end.
    // Tests also call it just to drop the blocks of a preparation step. It relies on blocks()
    // giving the whole list from the start each time.
    std::vector<HubBlock> new_blocks() {
        auto all = blocks();
        std::vector<HubBlock> out(all.begin() + static_cast<long>(mark_), all.end());
        mark_ = all.size();
        return out;
    }

    // How many blocks have been handed out or skipped so far; new_blocks() starts copying at this
    // index.
    std::size_t mark_ = 0;
};

// Pins the handshake: first the greeting, class 0x8001, then the open of the device, class 0x8004.
// The greeting has 25 characters and its zero, hence the length of 26. Both blocks must carry the
// same client index, as the hub knows the sender by it.
TEST_F(PhoneControl, OpenSaysHelloAndOpensTheDevice) {
    start_hub();
    ASSERT_EQ(create(), S_OK);
    EXPECT_EQ(call("Open"), S_OK);
    const auto b = blocks();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].request_class, 0x8001u);
    EXPECT_EQ(b[0].data, with_zero("Hello - I am PvPhCtrl !!!"));
    EXPECT_EQ(b[0].length, 26u);
    EXPECT_EQ(b[1].request_class, 0x8004u);
    EXPECT_EQ(b[1].client, b[0].client);
    LONG open = 0;
    EXPECT_EQ(call("IsOpen", {}, &open), S_OK);
    EXPECT_EQ(open, 1);
}

// Runs one table of calls over a single link. The order of the cases matters for the tones, whose
// table lives on in the control: silence adds entry 5, the next case adds entry 6 and sends both,
// the removal of 5 leaves 6, and the second "remove all" finds nothing and sends nothing.
TEST_F(PhoneControl, MembersSendTheirCommandsAndRefusedOnesSendNothing) {
    open({"--answer", "33=4660", "--answer", "104=2047", "--answer", "120=65535", "--answer",
          "4135=2", "--answer", "4134=-1", "--answer", "4136=0", "--answer", "4103=1"});
    // Two of these with a date of 8 characters, two bars and the zero come to 259 + 1 + 8 + 1 +
    // 259 + 1 = 529 bytes, which is more than a block takes.
    const std::string long_part(259, '7');
    // 259 characters of two bytes each in the session's code page.
    std::string wide_name;
    // Each pass adds one accented letter as its two UTF-8 bytes, 518 bytes in the end. A length
    // check that counted characters would see 259 and let the name through.
    for (int i = 0; i < 259; ++i) wide_name += "\xC3\xA9";
    // Numbers that are derived: Record packs format and time into one word, 1 * 65536 + 30 =
    // 65566, so neither may be negative and the time must stay below 65536. Gain 31 is sent as 31
    // * 2048 = 63488, while 32 would give 65536 and is sent as 0xFFFF. Texts send their size with
    // the zero as parameter. In the caller ID, the 4-character date is dropped but its bar stays:
    // "5551234|" and the zero make 9; all three parts make 7 + 1 + 8 + 1 + 4 + 1 = 22.
    const MemberCase cases[] = {
        {"command", "Command", {number(7), number(9)}, false, S_OK, {{7, 9, ""}}},
        {"play", "Play", {text("a.wav"), number(3)}, false, S_OK, {{4224, 3, with_zero("a.wav")}}},
        {"play a name that does not fit a block",
         "Play",
         {text(wide_name), number(1)},
         false,
         S_FALSE,
         {}},
        {"stop playing", "StopPlaying", {}, false, S_OK, {{4225, 0, ""}}},
        {"record",
         "Record",
         {text("r.wav"), number(1), number(30)},
         false,
         S_OK,
         {{4226, 65566, with_zero("r.wav")}}},
        {"record format too big",
         "Record",
         {text("r.wav"), number(4096), number(30)},
         false,
         S_FALSE,
         {}},
        {"record time too long",
         "Record",
         {text("r.wav"), number(1), number(65536)},
         false,
         S_FALSE,
         {}},
        {"record negative format",
         "Record",
         {text("r.wav"), number(-1), number(5)},
         false,
         S_FALSE,
         {}},
        {"record negative time",
         "Record",
         {text("r.wav"), number(1), number(-5)},
         false,
         S_FALSE,
         {}},
        {"stop recording", "StopRecording", {}, false, S_OK, {{4227, 0, ""}}},
        {"dial", "Dial", {text("123#")}, false, S_OK, {{4240, 5, with_zero("123#")}}},
        {"call", "Call", {text("5551234")}, false, S_OK, {{4241, 8, with_zero("5551234")}}},
        {"answer", "Answer", {}, false, S_OK, {{4242, 0, ""}}},
        {"hang up", "HangUp", {}, false, S_OK, {{4243, 0, ""}}},
        {"tone", "PlayTone", {number(2)}, false, S_OK, {{4228, 2, ""}}},
        {"volume dialog", "ConfigWave", {}, false, S_OK, {{4099, 2, ""}}},
        {"device dialog", "ConfigDevice", {}, false, S_OK, {{4099, 1, ""}}},
        {"gain 32", "WaveInGain", {number(32)}, true, S_OK, {{231, 0xFFFF, ""}}},
        {"gain 31", "WaveInGain", {number(31)}, true, S_OK, {{231, 63488, ""}}},
        {"gain 33", "WaveInGain", {number(33)}, true, S_FALSE, {}},
        {"gain negative", "WaveInGain", {number(-1)}, true, S_FALSE, {}},
        {"volume 0", "WaveOutVolume", {number(0)}, true, S_OK, {{247, 0, ""}}},
        {"volume negative", "WaveOutVolume", {number(-3)}, true, S_FALSE, {}},
        {"pause playing", "PausePlaying", {}, false, S_OK, {{4210, 0, ""}}},
        {"restart playing", "RestartPlaying", {}, false, S_OK, {{4211, 0, ""}}},
        {"reset playing", "ResetPlaying", {}, false, S_OK, {{4212, 0, ""}}},
        {"pause recording", "PauseRecording", {}, false, S_OK, {{4213, 0, ""}}},
        {"restart recording", "RestartRecording", {}, false, S_OK, {{4214, 0, ""}}},
        {"reset recording", "ResetRecording", {}, false, S_OK, {{4215, 0, ""}}},
        {"caller ID with a short date",
         "GenerateCallerID",
         {text("5551234"), text("0102"), text("")},
         false,
         S_OK,
         {{4322, 9, with_zero("5551234|")}}},
        {"caller ID of all three",
         "GenerateCallerID",
         {text("5551234"), text("01021230"), text("JOHN")},
         false,
         S_OK,
         {{4322, 22, with_zero("5551234|01021230|JOHN")}}},
        {"caller ID too long for a block",
         "GenerateCallerID",
         {text(long_part), text("01021230"), text(long_part)},
         false,
         S_FALSE,
         {}},
        {"lamp on", "SetVMW", {number(1)}, false, S_OK, {{4323, 255, ""}}},
        {"lamp off", "SetVMW", {number(0)}, false, S_OK, {{4323, 0, ""}}},
        {"silence",
         "MonitorSilence",
         {number(5)},
         false,
         S_OK,
         {{4320, 24, tone_bytes({{5, 5, 700, 0, 0, 0}})}}},
        {"a tone",
         "MonitorTonesAdd",
         {number(6), number(100), number(350), number(440), number(0)},
         false,
         S_OK,
         {{4320, 48, tone_bytes({{5, 5, 700, 0, 0, 0}, {6, 6, 100, 350, 440, 0}})}}},
        {"remove a tone",
         "MonitorTonesRemove",
         {number(5)},
         false,
         S_OK,
         {{4320, 24, tone_bytes({{6, 6, 100, 350, 440, 0}})}}},
        {"remove all", "MonitorTonesRemoveAll", {}, false, S_OK, {{4320, 0, ""}}},
        {"remove all of nothing", "MonitorTonesRemoveAll", {}, false, S_OK, {}},
        {"version", "Version", {}, false, S_OK, {}, 67666},
        {"query", "Query", {number(33)}, false, S_OK, {{33, 0, ""}}, 4660},
        {"gain level", "WaveInGain", {}, false, S_OK, {{104, 0, ""}}, 0},
        {"volume level", "WaveOutVolume", {}, false, S_OK, {{120, 0, ""}}, 32},
        {"wave-out device", "WaveOutID", {}, false, S_OK, {{4135, 0, ""}}, 2},
        {"wave-in device missing", "WaveInID", {}, false, S_FALSE, {{4134, 0, ""}}, -1},
        {"mixer device 0", "MixerID", {}, false, S_OK, {{4136, 0, ""}}, 0},
        {"device in use", "IsMervantoDeviceOpen", {}, false, S_OK, {{4103, 0, ""}}, 1},
    };
    for (const MemberCase& c : cases) {
        // Starts fresh for each case, so a value left by an earlier getter cannot satisfy a later
        // one.
        LONG value = 0;
        const HRESULT hr =
            c.is_put ? put(c.member, c.args[0].as_long()) : call(c.member, c.args, &value);
        EXPECT_EQ(hr, c.hr) << c.what;
        EXPECT_EQ(value, c.value) << c.what;
        // Taken after each call, even a refused one, so that a stray block is charged to the case
        // that caused it.
        const auto sent = new_blocks();
        // Must stop the test on a mismatch, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(sent.size(), c.sent.size()) << c.what;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].request_class, 0x8003u) << c.what;
            EXPECT_EQ(sent[i].command, c.sent[i].command) << c.what;
            EXPECT_EQ(sent[i].parameter, c.sent[i].parameter) << c.what;
            EXPECT_EQ(sent[i].data, c.sent[i].data) << c.what << ": " << sent[i].describe();
            EXPECT_EQ(sent[i].length, c.sent[i].data.size()) << c.what;
        }
    }
}

// Fills the table to its limit. An entry takes 24 bytes, so 21 entries make 504 bytes and are
// still accepted, while a 22nd would make 528 and is refused.
TEST_F(PhoneControl, ToneTableRefusesWhatABlockCannotCarryAndRemovesFromAFullOne) {
    open();
    for (LONG id = 1; id <= 21; ++id)
        ASSERT_EQ(
            call("MonitorTonesAdd", {number(id), number(10), number(1), number(2), number(3)}),
            S_OK);
    // Drops the blocks of the 21 adds, each of which sent the whole table as it then stood.
    new_blocks();
    EXPECT_EQ(call("MonitorTonesAdd", {number(22), number(10), number(1), number(2), number(3)}),
              S_FALSE);
    EXPECT_TRUE(new_blocks().empty());
    // Removing from the full table also shows that the refused entry was not kept: 20 entries, 480
    // bytes, go out and not 21.
    EXPECT_EQ(call("MonitorTonesRemove", {number(1)}), S_OK);
    const auto sent = new_blocks();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].parameter, 20u * 24u);
    EXPECT_EQ(sent[0].data.size(), 20u * 24u);
}

// Codes 8 and 24 are asked again when the answer signals failure, and both -1 and -65536 count as
// such. For 8 the failure never ends, and after 11 asks the control itself answers 71 with S_OK.
TEST_F(PhoneControl, QueryOfTheHookKeepsAskingAFailingDeviceThenAnswers71) {
    // A list of answers is used up one by one and its last one repeats: 8 gets -1 each time, 24
    // gets -65536 first and 3 from then on.
    open({"--answer", "8=-1", "--answer", "24=-65536,3"});
    LONG value = 0;
    EXPECT_EQ(call("Query", {number(8)}, &value), S_OK);
    EXPECT_EQ(value, 71);
    EXPECT_EQ(new_blocks().size(), 11u);  // the first ask and ten more
    // The first answer fails and the second is good, so the retries stop at once: two blocks, and
    // the 3 goes to the caller unchanged.
    EXPECT_EQ(call("Query", {number(24)}, &value), S_OK);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(new_blocks().size(), 2u);
}

// A record as the hub writes it, and the events the host must see for it. The list may be empty,
// for a record that is dropped, or hold two, where the control adds an event of its own.
struct EventCase {
    const char* what;
    LONG kind;
    DWORD value;
    DWORD code;
    DWORD parameter;
    std::string data;
    std::vector<std::string> fired;
};

// Feeds one record after another and compares the complete list of events. The order of the cases
// counts for DTMF: the end (95) of digit 5 comes with no start before it, so the control fires the
// missing start (64) first; for digit 3 the start has been seen and its end fires alone.
TEST_F(PhoneControl, EventsReachTheHostInOrderOnTheThreadThatOpened) {
    open();
    RecordWriter writer;
    // Shows two limits at once: the event still reports the full size of 512, but the text it
    // carries stops at 200 characters.
    const std::string data512(512, 'a');
    // Levels come back in steps of 2048: 4096 fires volume 2, and 0xFFFF fires the top gain 32. A
    // record of kind 1 with value 33 turns into event 226 carrying its code, 0x77 = 119; with
    // value 5 it fires nothing. Event 229 takes its data from the first 4 bytes of the buffer, 9
    // here, even though no more bytes follow.
    const EventCase cases[] = {
        {"ring", 2, 0, 118, 0, "", {"ShortEvent(118, 0)"}},
        {"caller ID",
         2,
         0,
         225,
         7,
         std::string("5551234\0", 8),
         {"LongEvent(225, 7, \"5551234\")"}},
        {"caller ID bytes that are no text",
         2,
         0,
         225,
         4,
         std::string("\x80\x02\x41\xE9", 4),
         {"LongEvent(225, 4, \"\\x80\\x02A\\xE9\")"}},
        {"a record of 512 bytes reaches the host with its first 200",
         2,
         0,
         224,
         512,
         data512,
         {"LongEvent(224, 512, \"" + std::string(200, 'a') + "\")"}},
        {"DTMF end without its digit", 2, 1, 95, 5, "", {"ShortEvent(64, 5)", "ShortEvent(95, 5)"}},
        {"DTMF digit", 2, 1, 64, 3, "", {"ShortEvent(64, 3)"}},
        {"DTMF end after its digit", 2, 1, 95, 3, "", {"ShortEvent(95, 3)"}},
        {"query answer as a text record", 1, 33, 0x77, 0, "", {"ShortEvent(226, 119)"}},
        {"text record without meaning", 1, 5, 0x200, 0, "", {}},
        {"playback finished", 2, 0, 4145, 800, "", {"PlayDone(800)"}},
        {"recording finished", 2, 0, 4146, 900, "", {"RecordDone(900)"}},
        {"gain changed", 2, 0, 4114, 0xFFFF, "", {"WaveInGainChanged(32)"}},
        {"volume changed", 2, 0, 4113, 4096, "", {"WaveOutVolumeChanged(2)"}},
        {"tone detected with half its data",
         2,
         0,
         229,
         4,
         std::string("\x09\0\0\0", 4),
         {"ShortEvent(229, 9)"}},
        {"hang-up", 2, 0, 98, 0, "", {"ShortEvent(98, 0)"}},
    };
    // Gathered from the cases in the order they are written, so adding a case needs no second
    // list.
    std::vector<std::string> expected;
    // All written before the loop runs: they queue in the ring.
    for (const EventCase& c : cases) {
        ASSERT_TRUE(writer.write(c.kind, c.value, c.code, c.parameter, c.data)) << c.what;
        expected.insert(expected.end(), c.fired.begin(), c.fired.end());
    }
    // Waits for the expected number of events; the short pump after it gives surplus ones time to
    // show up, which the comparison of the lists then catches.
    ASSERT_TRUE(pump_until_events(expected.size())) << ::testing::PrintToString(event_texts());
    // Nothing more comes of them.
    com::pump_messages([] { return false; }, 200);
    EXPECT_EQ(event_texts(), expected);
    // The host's sink belongs to the thread that opened the control, so an event fired directly
    // from another thread would break the apartment rule even if its text were right.
    for (const SeenEvent& e : events_) EXPECT_EQ(e.thread, GetCurrentThreadId()) << e.text;
}

// No event may get lost or change places while the host does not pump. Each record carries its
// number as parameter, which makes a gap or a swap visible.
TEST_F(PhoneControl, EventsQueuedWhileTheHostIsBusyAllArrive) {
    open();
    constexpr int kEvents = 45;
    // Atomic because the writing thread counts up while the host's thread polls it.
    std::atomic<int> written{0};
    // Plays the hub from a second thread, since a write may have to wait for room in the ring
    // while the host's thread is deliberately idle.
    std::thread hub([&] {
        RecordWriter writer;
        for (int i = 0; i < kEvents; ++i) {
            // Ends the thread when a write fails; the wait for 45 events then runs out and the
            // test fails instead of hanging in join().
            if (!writer.write(2, 0, 118, static_cast<DWORD>(i))) return;
            ++written;
        }
    });
    // The host runs no loop: the ring fills, and the record after it stays
    // unread until the host is back.
    EXPECT_TRUE(eventually([&] { return written >= 40; }));
    // Nothing may have been fired yet, because delivery needs the host's message loop. An EXPECT
    // and not an ASSERT, as leaving the test here would destroy a thread that is not joined.
    EXPECT_TRUE(events_.empty());
    // Keeps the result and joins before asserting on it: a std::thread destroyed while joinable
    // ends the whole process.
    const bool all = pump_until_events(kEvents);
    hub.join();
    ASSERT_TRUE(all) << events_.size() << " of " << kEvents;
    for (int i = 0; i < kEvents; ++i)
        EXPECT_EQ(events_[i].text, "ShortEvent(118, " + std::to_string(i) + ")");
}

// The answer 4133 means busy and makes the control send the close again; 4130 ends the series.
// Each attempt uses up one answer, so four answers make four blocks of class 0x8005.
TEST_F(PhoneControl, CloseRetriesWhileTheHubIsBusy) {
    open({"--close", "4133,4133,4133,4130"});
    EXPECT_EQ(call("Close"), S_OK);
    const auto sent = new_blocks();
    // Stop playing, stop recording, three busy closes, the close, the bye.
    ASSERT_EQ(sent.size(), 7u);
    // Playing and recording are stopped before the first close, whether or not anything was
    // running.
    EXPECT_EQ(sent[0].command, 4225u);
    EXPECT_EQ(sent[1].command, 4227u);
    for (int i = 2; i < 6; ++i) EXPECT_EQ(sent[i].request_class, 0x8005u);
    EXPECT_EQ(sent[6].request_class, 0x8002u);
    EXPECT_EQ(sent[6].data, with_zero("Bye Bye - I am PvPhCtrl !!!"));
    LONG open_flag = 1;
    EXPECT_EQ(call("IsOpen", {}, &open_flag), S_OK);
    EXPECT_EQ(open_flag, 0);
    // The client slot in the shared record is given back along with the link.
    EXPECT_EQ(RecordWriter().clients(), 0);
}

// A single 4133 repeats for good, so this shows where the control gives up: after five attempts.
// Close then fails without the goodbye, and the control remains open and usable.
TEST_F(PhoneControl, CloseThatStaysBusyFailsAndKeepsTheLink) {
    open({"--close", "4133"});
    EXPECT_EQ(call("Close"), S_FALSE);
    const auto sent = new_blocks();
    ASSERT_EQ(sent.size(), 7u);  // the two stops and five closes, no bye
    for (int i = 2; i < 7; ++i) EXPECT_EQ(sent[i].request_class, 0x8005u);
    LONG open_flag = 0;
    EXPECT_EQ(call("IsOpen", {}, &open_flag), S_OK);
    EXPECT_EQ(open_flag, 1);
    // Proves that the link really works after the failed Close, and that IsOpen is not merely a
    // stale flag: the command is accepted and arrives as one block.
    EXPECT_EQ(call("Answer"), S_OK);
    EXPECT_EQ(new_blocks().size(), 1u);
    EXPECT_EQ(RecordWriter().clients(), 1);
}

// Destroying the control closes the device as Close does, but there is no caller left to tell of a
// failure. The goodbye must not be sent then, and the client slot stays taken.
TEST_F(PhoneControl, TeardownThatCannotCloseTheDeviceLeavesTheLinkUp) {
    open({"--close", "4133"});
    // Destroys the control without a call to Close, so that whatever is sent from here on comes
    // from its teardown.
    host_.destroy();
    const auto sent = new_blocks();
    for (const HubBlock& b : sent) EXPECT_NE(b.request_class, 0x8002u) << "no bye";
    EXPECT_EQ(RecordWriter().clients(), 1);
}

// Covers two opens with one list of answers: the first uses 4133, 4133 and 4129, that is, busy
// twice and then open; the second meets 0x80000048, which is a refusal.
TEST_F(PhoneControl, OpenRetriesWhileBusyAndARefusedOpenDisconnects) {
    start_hub({"--open", "4133,4133,4129,0x80000048"});
    ASSERT_EQ(create(), S_OK);
    EXPECT_EQ(call("Open"), S_OK);
    auto b = blocks();
    ASSERT_EQ(b.size(), 4u);  // hello and three opens
    for (int i = 1; i < 4; ++i) EXPECT_EQ(b[i].request_class, 0x8004u);

    // Needed so that the next Open builds a new link and reaches the fourth answer.
    ASSERT_EQ(call("Close"), S_OK);
    EXPECT_EQ(call("Open"), S_FALSE);
    b = blocks();
    // The refused device leaves no half-open state: the control has already said hello, so it must
    // say goodbye and free its slot before it returns S_FALSE.
    EXPECT_EQ(b.back().request_class, 0x8002u) << "the refused open says bye";
    EXPECT_EQ(RecordWriter().clients(), 0);
    LONG open_flag = 1;
    EXPECT_EQ(call("IsOpen", {}, &open_flag), S_OK);
    EXPECT_EQ(open_flag, 0);
    // Commands while the link is down are not delivered.
    EXPECT_EQ(call("Answer"), S_FALSE);
}

// Open does not wait for a hub it has to start: the first call launches it and returns S_FALSE,
// and the host must call again once the hub is ready.
TEST_F(PhoneControl, MissingHubIsStartedByItsPathAndTheNextOpenSucceeds) {
    // The hidden application's published path names the stand-in.
    const std::string path = platform::system_directory() + "\\phonectrl_fake_hub.exe";
    HKEY key = 0;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, hidden_channel::kMachineKey, &key), 0);
    // The size includes the terminating zero, as the registry expects for a REG_SZ value.
    RegSetValueEx(key, hidden_channel::kValuePath, 0, REG_SZ,
                  reinterpret_cast<const BYTE*>(path.c_str()), static_cast<DWORD>(path.size() + 1));
    RegCloseKey(key);

    // The hub that the control starts waits to serve until the test lets it.
    const std::string hold = platform::session_path("fake_hub.hold");
    ASSERT_TRUE(platform::write_file_atomic(hold, ""));

    ASSERT_EQ(create(), S_OK);
    EXPECT_EQ(call("Open"), S_FALSE);
    // Looks at the shared record from the test's side and stays in use to the end, first for the
    // client count and then for the ready flag.
    RecordWriter record;
    EXPECT_EQ(record.clients(), 0) << "the failed connect gives its slot back";
    // The window appears while the hub is still held back, so a window alone does not tell that
    // the hub serves; the ready flag further down does.
    EXPECT_TRUE(eventually([] { return FindWindow(hidden_channel::kWindowClass, nullptr) != 0; }))
        << "the hub was not started";
    // Removing the file lets the hub go on to serve.
    std::remove(hold.c_str());
    ASSERT_TRUE(eventually([&] { return record.record()->ready != 0; }))
        << "the hub did not come up";
    EXPECT_GT(hub_pid(), 0);

    EXPECT_EQ(call("Open"), S_OK);
    // Two blocks in total means that the first, failed Open left none behind, neither a greeting
    // nor a goodbye.
    const auto b = blocks();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].request_class, 0x8001u);
    EXPECT_EQ(b[0].data, with_zero("Hello - I am PvPhCtrl !!!"));
    EXPECT_EQ(b[0].length, 26u);
    EXPECT_EQ(b[1].request_class, 0x8004u);
    EXPECT_EQ(record.clients(), 1);
}

// A link needs one of the ten slots of the shared record. With none free, Open fails before it
// sends anything.
TEST_F(PhoneControl, NoFreeClientSlotMeansNoLink) {
    start_hub();
    RecordWriter record;
    // Ten clients of a process that runs (the hub's own pid marks them).
    for (auto& slot : record.record()->slots) slot = static_cast<LONG>(hub_);
    ASSERT_EQ(create(), S_OK);
    EXPECT_EQ(call("Open"), S_FALSE);
    EXPECT_TRUE(blocks().empty()) << "nothing is sent without a slot";
    // Frees a slot in the middle, so that the client index 7 in the next block can only come from
    // the position of the slot.
    record.record()->slots[7] = 0;
    EXPECT_EQ(call("Open"), S_OK);
    ASSERT_FALSE(blocks().empty());
    EXPECT_EQ(blocks()[0].client, 7);
}

// The device properties work without Open: the control greets, asks its one question and says
// goodbye, and the device itself is never opened, as no block of class 0x8004 appears.
TEST_F(PhoneControl, PropertiesBringTheLinkUpForTheirOneQuery) {
    start_hub({"--answer", "4135=3"});
    ASSERT_EQ(create(), S_OK);
    LONG id = 0;
    EXPECT_EQ(call("WaveOutID", {}, &id), S_OK);
    EXPECT_EQ(id, 3);
    const auto b = blocks();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].request_class, 0x8001u);
    EXPECT_EQ(b[1].command, 4135u);
    EXPECT_EQ(b[2].request_class, 0x8002u);
    // The short link leaves no slot taken behind it.
    EXPECT_EQ(RecordWriter().clients(), 0);
    // A plain query does not: the link is down.
    LONG value = 5;
    // Unlike WaveOutID, Query needs a link that is already up: it fails and the number of blocks
    // stays at 3.
    EXPECT_EQ(call("Query", {number(33)}, &value), S_FALSE);
    EXPECT_EQ(blocks().size(), 3u);
}

// Created with false, the control is in design mode, and neither Open nor a property that would
// otherwise bring up its own link may reach the running hub.
TEST_F(PhoneControl, DesignModeMakesNoLink) {
    start_hub();
    ASSERT_EQ(create(false), S_OK);
    EXPECT_EQ(call("Open"), S_FALSE);
    LONG id = 0;
    EXPECT_EQ(call("WaveOutID", {}, &id), S_FALSE);
    EXPECT_TRUE(blocks().empty());
}

// The link belongs to the process and not to the control: a second control opens the device again
// over it, with the same client index and one slot. Events go to one control at a time, the one
// that opened last.
TEST_F(PhoneControl, ControlsOfOneProcessShareOneLinkAndTheLastOpenGetsTheEvents) {
    open();
    com::HostedControl second;
    ASSERT_EQ(second.create("LmoCtrl.LmoCtrl"), S_OK);
    std::vector<std::string> second_events;
    // Notes the dispatch id and the first argument of each event, so ShortEvent(118, 0) becomes "1
    // 118".
    ASSERT_EQ(second.advise([&](DISPID id, const std::vector<Variant>& args) {
        second_events.push_back(std::to_string(id) + " " + com::describe(args[0].value()));
    }),
              S_OK);
    DISPID open_id = 0;
    ASSERT_EQ(second.id_of("Open", &open_id), S_OK);
    EXPECT_EQ(second.invoke(open_id, DISPATCH_METHOD, {}, nullptr), S_OK);
    // Drops nothing of interest: the mark was set at the end of open(), so this holds what the
    // second Open sent and no more.
    const auto sent = new_blocks();
    ASSERT_EQ(sent.size(), 1u) << "no second hello";
    EXPECT_EQ(sent[0].request_class, 0x8004u);
    EXPECT_EQ(sent[0].client, blocks()[0].client);
    EXPECT_EQ(RecordWriter().clients(), 1);

    ASSERT_TRUE(RecordWriter().write(2, 0, 118, 0));
    EXPECT_TRUE(com::pump_messages([&] { return !second_events.empty(); }, 20000));
    EXPECT_EQ(second_events, (std::vector<std::string>{"1 118"}));
    // The first control is still open, yet it must not receive a copy.
    EXPECT_TRUE(events_.empty());
    // Done by hand while second_events still exists. Locals die in reverse order, so the vector
    // that the sink writes to would otherwise go before the control.
    second.destroy();
}

// A host in a process of its own: opens, asks `queries` queries from `base`
// on (the stand-in answers each with its command * 100 + the sender's client
// index), prints "ok <index>" when every answer was its own, then, with
// `stay`, keeps its loop running until it is ended. Hosts that stay begin
// asking once two are attached, so their requests cross.
pid_t start_host(int base, int queries, bool stay, int* out_fd) {
    // Carries the child's report to the test. O_CLOEXEC keeps the two ends out of programs that
    // either process starts later, such as a hub, which could otherwise hold the pipe open.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    // The body runs in the child, and its return value is the exit status; each kind of failure
    // has its own number from 1 to 7, so a failed run shows how far the host got.
    const pid_t pid = mv::testing::start_child([=] {
        close(fds[0]);
        auto say = [&](const std::string& line) {
            const std::string l = line + "\n";
            return write(fds[1], l.data(), l.size()) == static_cast<ssize_t>(l.size());
        };
        if (FAILED(CoInitialize(nullptr))) return 1;
        com::HostedControl control;
        DISPID open = 0, query = 0;
        if (control.create("LmoCtrl.LmoCtrl") != S_OK || control.id_of("Open", &open) != S_OK ||
            control.id_of("Query", &query) != S_OK)
            return 2;
        if (control.invoke(open, DISPATCH_METHOD, {}, nullptr) != S_OK) return 3;
        // The hosts that stay start asking together.
        if (stay && !eventually([] { return RecordWriter().clients() >= 2; })) return 7;
        // Taken from the first answer and then fixed: the client index must stay the same for as
        // long as the link is up.
        LONG index = -1;
        for (int i = 0; i < queries; ++i) {
            Variant answer;
            const LONG code = base + i;
            if (control.invoke(query, DISPATCH_PROPERTYGET, {Variant(code)}, &answer) != S_OK)
                return 4;
            // Splits the echoed answer: client 1 asking 1000 gets 1000 * 100 + 1 = 100001, so /
            // 100 gives back the command and % 100 the client. This holds because the ten slots
            // keep the index far below 100. A different command means that the answer was meant
            // for another request.
            if (answer.as_long() / 100 != code)
                return say("answer " + std::to_string(answer.as_long()) + " to " +
                           std::to_string(code)),
                       5;
            if (index == -1) index = answer.as_long() % 100;
            if (answer.as_long() % 100 != index) return 6;
        }
        say("ok " + std::to_string(index));
        // Keeps the link and its slot in use until a signal ends the process, so no orderly
        // teardown takes place.
        if (stay) com::pump_messages([] { return false; }, INFINITE);
        return 0;
    });
    // The parent must close its copy of the writing end, or a reader would never see the end of
    // the pipe when the child dies.
    close(fds[1]);
    *out_fd = fds[0];
    return pid;
}

// Two processes send 500 queries each through the same hub at the same time. Their commands, 1000
// to 1499 and 5000 to 5499, do not overlap, so an answer that reaches the wrong host is recognised
// at once.
TEST_F(PhoneControl, TwoHostsGetTheirOwnAnswersAndAKilledOneFreesItsSlot) {
    start_hub({"--echo"});
    int fd_a = -1, fd_b = -1;
    const pid_t a = start_host(1000, 500, true, &fd_a);
    const pid_t b = start_host(5000, 500, true, &fd_b);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    mv::testing::ChildOutput out_a(a, fd_a), out_b(b, fd_b);
    ASSERT_TRUE(out_a.wait_for("ok ")) << out_a.text();
    ASSERT_TRUE(out_b.wait_for("ok ")) << out_b.text();
    // Cuts off "ok " and leaves the index with its line break; the comparisons below hold because
    // each of the texts is cut the same way.
    const std::string index_a = out_a.text().substr(3), index_b = out_b.text().substr(3);
    EXPECT_NE(index_a, index_b);
    RecordWriter record;
    EXPECT_EQ(record.clients(), 2);
    kill(a, SIGKILL);
    // Also reaps the child: until then its pid still exists in the system, and its slot could pass
    // for that of a living process.
    EXPECT_EQ(mv::testing::wait_child(a), 128 + SIGKILL);
    // The killed host had no chance to give its slot back, so the count falls because its process
    // is gone.
    EXPECT_EQ(record.clients(), 1);
    // The next host takes the killed one's slot.
    int fd_c = -1;
    // Does not stay, and so does not wait for a second host either; it asks once, leaves and must
    // end with status 0.
    const pid_t c = start_host(9000, 1, false, &fd_c);
    mv::testing::ChildOutput out_c(c, fd_c);
    ASSERT_TRUE(out_c.wait_for("ok ")) << out_c.text();
    EXPECT_EQ(out_c.text().substr(3), index_a);
    EXPECT_EQ(mv::testing::wait_child(c), 0);
    kill(b, SIGTERM);
    mv::testing::wait_child(b);
}

// Goes through the interfaces a container asks for. Some are present but answer E_NOTIMPL, and a
// container must get exactly that rather than a failed QueryInterface.
TEST_F(PhoneControl, ControlAnswersItsContainerInterfaces) {
    ASSERT_EQ(create(), S_OK);
    IDispatch* d = host_.dispatch();
    ISupportErrorInfo* errors = nullptr;
    ASSERT_EQ(d->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&errors)), S_OK);
    // The id is written out and not taken from the header, so a change of the constant there would
    // show here.
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(
                  {0x85D7885F, 0x14B2, 0x11D2, {0x87, 0x7F, 0x00, 0x40, 0x95, 0x03, 0x74, 0xCF}}),
              S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    errors->Release();

    IOleObject* ole = nullptr;
    ASSERT_EQ(d->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)), S_OK);
    SIZEL size{};
    EXPECT_EQ(ole->GetExtent(DVASPECT_CONTENT, &size), S_OK);
    // The size is in hundredths of a millimetre, 2540 to the inch: 32 pixels at 96 per inch are 32
    // * 2540 / 96 = 846.67, rounded to 847.
    EXPECT_EQ(size.cx, 847);
    EXPECT_EQ(size.cy, 847);
    const SIZEL bigger{1000, 1000};
    // The control has a fixed size and refuses any other with E_FAIL, not with E_NOTIMPL.
    EXPECT_EQ(ole->SetExtent(DVASPECT_CONTENT, &bigger), E_FAIL);
    DWORD status = 0;
    EXPECT_EQ(ole->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
    // Compares the status bits as one number, so a flag added or lost shows up as well.
    EXPECT_EQ(status, 132497u);
    ole->Release();

    IOleInPlaceObject* in_place = nullptr;
    ASSERT_EQ(d->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&in_place)), S_OK);
    EXPECT_EQ(in_place->InPlaceDeactivate(), E_NOTIMPL);
    in_place->Release();
    IPersistStreamInit* persist = nullptr;
    ASSERT_EQ(d->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)), S_OK);
    EXPECT_EQ(persist->InitNew(), E_NOTIMPL);
    persist->Release();
    IQuickActivate* quick = nullptr;
    ASSERT_EQ(d->QueryInterface(IID_IQuickActivate, reinterpret_cast<void**>(&quick)), S_OK);
    EXPECT_EQ(quick->GetContentExtent(&size), E_NOTIMPL);
    quick->Release();

    // The view: the control's icon, 16 x 16 and 8 pixels in.
    IViewObject* view = nullptr;
    ASSERT_EQ(d->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view)), S_OK);
    // Drawing needs a real window whose content can be read back, so the test registers a plain
    // class of its own.
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "MvControlContainer";
    ASSERT_NE(RegisterClass(&wc), 0);
    const HWND window =
        CreateWindowEx(0, "MvControlContainer", "", WS_POPUP, 0, 0, 100, 100, 0, 0, 0, nullptr);
    const HDC dc = GetDC(window);
    // A rectangle of 32 x 32 away from the origin: the icon must land at 10 + 8 = 18 and 20 + 8 =
    // 28, which shows that the offset counts from the bounds and not from the window.
    const RECT bounds{10, 20, 42, 52};
    EXPECT_EQ(view->Draw(DVASPECT_CONTENT, dc, &bounds), S_OK);
    EXPECT_EQ(view->Draw(DVASPECT_CONTENT, dc, nullptr), E_POINTER);
    ReleaseDC(window, dc);
    view->Release();
    ui::Drawing drawing;
    ASSERT_TRUE(ui::window_drawing(window, &drawing));
    // One operation after two calls of Draw: the call without bounds has failed before drawing
    // anything.
    ASSERT_EQ(drawing.ops().size(), 1u) << ui::format_drawing(drawing);
    EXPECT_EQ(ui::format_drawing(drawing),
              "size 100,100 background #ffffff\nicon 18,28 201 16x16\n");
    DestroyWindow(window);

    // Wrong argument types are refused before anything is sent.
    DISPID play = 0;
    ASSERT_EQ(host_.id_of("Play", &play), S_OK);
    // A number in place of the file name is a type mismatch and is not converted to text; the call
    // after it lacks the loop count and fails by its number of arguments.
    EXPECT_EQ(host_.invoke(play, DISPATCH_METHOD, {number(1), number(3)}, nullptr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(host_.invoke(play, DISPATCH_METHOD, {text("a.wav")}, nullptr), DISP_E_BADPARAMCOUNT);
}

}  // namespace
}  // namespace mv::phonectrl::testing
