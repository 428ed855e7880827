/*
 * Drives the wizard's stage machine through its button handlers and device events, and checks the
 * stage, the view, the log and the commands that come out. An in-memory host takes the place of
 * the device, the settings store and the dialogs. It answers queries from tables and records what
 * it is asked to do, and nothing in it waits, so a test itself delivers the events a device would
 * send. The fixture starts one machine on one such host before each test. Tests that need other
 * settings at start, or a fresh run per case, build their own pair.
 */
#include "tester/stage_machine.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace mv::vetwiz {
namespace {

using Commands = std::vector<std::pair<long, long>>;

// Answers queries from a table and records what the wizard did.
class FakeHost : public WizardHost {
  public:
    // Query code to answer; a code that is not listed answers 0. Tests change single entries: 33
    // is the capability word, 4101 the extended one and 1 the model. With 8 set to 0 the handset
    // counts as already off-hook, and with 24 set to 0x18 the headset counts as unplugged.
    std::map<long, long> answers{{33, 0x0400501D}, {4101, 0}, {1, 0},
                                 {17, 3},          {8, 0x04}, {24, 0x10}};
    // Nonzero makes startup stop with an error before open() is called.
    long device_in_use = 0;
    // When false, open() is still recorded but is_open() goes on answering 0, which is how the
    // machine learns of the failure.
    bool opens = true;
    // The user's answer when asked whether to drop the call.
    bool yes = true;
    bool writable = true;
    // Without a value it stands for a save dialog that gave no path.
    std::optional<std::string> save_path = std::string("C:\\Mervanto.log");
    bool opened = false;
    // Numeric commands are kept apart from the named calls below, so the two lists do not show how
    // a command and a call were ordered between them.
    Commands commands;
    std::vector<std::string> calls;
    // Together with numbers this is the settings store: what the machine writes can be read back,
    // and a test can fill it in beforehand.
    std::map<std::string, std::string> texts;
    std::map<std::string, DWORD> numbers;
    std::map<std::string, std::string> files;
    std::vector<std::string> errors;
    bool ended = false;

    void open() override {
        opened = opens;
        calls.push_back("Open");
    }
    void close() override {
        opened = false;
        calls.push_back("Close");
    }
    long is_open() override { return opened ? 1 : 0; }
    long is_device_open() override { return device_in_use; }
    // Logged as 1.08.02, one byte for each part: 0x01, 0x08, 0x02.
    long version() override { return 0x00010802; }
    // count() comes first because operator[] would insert an entry for an unknown code.
    long query(long code) override { return answers.count(code) ? answers[code] : 0; }
    void command(long code, long data) override { commands.emplace_back(code, data); }
    void record(const std::string& f) override { calls.push_back("Record " + f); }
    void stop_recording() override { calls.push_back("StopRecording"); }
    void play(const std::string& f) override { calls.push_back("Play " + f); }
    void stop_playing() override { calls.push_back("StopPlaying"); }
    void call(const std::string& n) override { calls.push_back("Call " + n); }
    void hang_up() override { calls.push_back("HangUp"); }
    // Returns at once, as does wait_for_done(), so tests take no real time and a wait never
    // depends on signal_done().
    void delay(DWORD) override {}
    void wait_for_done() override {}
    void signal_done() override { calls.push_back("signal"); }
    bool ask_drop_call() override {
        calls.push_back("ask");
        return yes;
    }
    std::optional<std::string> ask_log_path() override { return save_path; }
    void show_error(const std::string& t) override { errors.push_back(t); }
    void end_dialog() override { ended = true; }
    void play_on_pc(const std::string& f) override { calls.push_back("PlayPC " + f); }
    // A refused write stores nothing, so a test can tell failure from an empty file.
    bool write_file(const std::string& p, const std::string& b) override {
        if (!writable) return false;
        files[p] = b;
        return true;
    }
    void delete_file(const std::string& p) override { calls.push_back("Delete " + p); }
    DWORD read_number(const char* v, DWORD d) override { return numbers.count(v) ? numbers[v] : d; }
    void write_number(const char* v, DWORD d) override { numbers[v] = d; }
    std::string read_text(const char* v, const std::string& d) override {
        return texts.count(v) ? texts[v] : d;
    }
    void write_text(const char* v, const std::string& t) override { texts[v] = t; }
    // Becomes the last part of the logged firmware version, after the 3 that query 17 answers:
    // 0.03.07.
    DWORD device_build() override { return 7; }

    // Hands over the commands so far and leaves the list empty, so the next comparison covers just
    // what was sent in between.
    Commands take() { return std::exchange(commands, {}); }
};

// Holds the host, a started machine and the list of stages visited. start() has already run when a
// test body begins, so a body can still change what go() and later handlers ask for, but not what
// start() has read.
class StageMachineTest : public ::testing::Test {
  protected:
    // Must stay above m: the machine keeps a reference to the host, and members are built in this
    // order and destroyed in reverse.
    FakeHost host;
    StageMachine m{host, "/tmp/T_W1.tmp"};
    std::vector<int> stages;

    void SetUp() override { m.start(); }
    // Adds the current stage unless it is the last one noted. It sees where a handler ended, so
    // stages passed inside a single handler leave no entry. Handlers called directly on m need a
    // note() of their own.
    void note() {
        if (stages.empty() || stages.back() != m.stage()) stages.push_back(m.stage());
    }
    // Ticks the boxes before the click, because Go with nothing ticked does nothing. The first
    // note() puts stage 0 at the head of the list.
    void go(bool headset, bool handset, bool line) {
        if (headset) m.on_test_box(1009, true);
        if (handset) m.on_test_box(1010, true);
        if (line) m.on_test_box(1011, true);
        note();
        m.on_go_skip();
        note();
    }
    void event(long code, long data = 0) {
        m.on_short_event(code, data);
        note();
    }
    void action() {
        m.on_action();
        note();
    }
    // Codes 0 to 9 are the digits, 14 is * and 15 is #. The list also holds 10 and 13, which must
    // be ignored, and 5 twice, so a repeated key is covered too. The closing 15 completes the set.
    void press_all_keys() {
        for (long k : {3, 1, 10, 2, 4, 5, 5, 6, 7, 8, 9, 0, 14, 13, 15}) event(64, k);
    }
    // Compares whole lines, so a text that is merely part of a longer line does not count.
    bool logged(const std::string& line) const {
        for (const auto& l : m.view().log)
            if (l == line) return true;
        return false;
    }
};

// Walks the longest path, with headset, handset and line all ticked, from Go to the saved log.
TEST_F(StageMachineTest, FullRunWithAllThreeTests) {
    go(true, true, true);
    EXPECT_EQ(host.take(), (Commands{{10, 0}, {30, 0}}));
    EXPECT_EQ(m.stage(), 1);
    EXPECT_EQ(m.view().stage_code, "HEADSET1 OUT");
    // Unplugging leads from stage 1 to 2, and plugging in again from 2 to 5.
    event(100);
    event(101);
    EXPECT_EQ(m.stage(), 5);
    action();  // record
    action();  // stop
    action();  // play
    EXPECT_EQ(m.view().instruction, "Playing...");
    EXPECT_FALSE(m.view().action_visible);
    // Playing does not change the stage; the end of playback does, here from 7 to 8. This call
    // bypasses the helpers, so the stage is noted by hand.
    m.on_play_done(8000);
    note();
    EXPECT_EQ(host.take(), (Commands{{14, 0}}));
    EXPECT_EQ(m.view().stage_code, "Off-Hook0");
    event(99);
    EXPECT_EQ(m.view().log.front(), "Dialed: xxxxxxxxxxxx");
    press_all_keys();
    EXPECT_TRUE(logged("***** OK: All DTMF keys detected"));
    EXPECT_EQ(m.stage(), 10);
    event(97);  // flash: the line can take the call, so 11-13 go to the call
    EXPECT_EQ(m.stage(), 14);
    event(98);
    action();  // ring
    EXPECT_EQ(m.view().stage_code, "STOPRING");
    action();  // OK
    EXPECT_EQ(m.stage(), 17);
    m.on_number_change("5551234");
    action();  // dial, box ticked by default
    EXPECT_EQ(m.view().instruction, "Checking dial-tone...");
    // The number is not dialled until the dial tone is reported.
    event(104);
    EXPECT_EQ(m.view().instruction, "Dialing 5551234...");
    event(109);
    event(108);
    EXPECT_EQ(m.stage(), 18);
    event(99);
    action();
    action();
    action();
    m.on_play_done(100);
    note();
    event(98);
    EXPECT_EQ(m.stage(), 23);
    EXPECT_EQ(m.view().stage_code, "END");
    EXPECT_FALSE(m.view().go_enabled);
    EXPECT_FALSE(m.view().fail_enabled);
    EXPECT_EQ(m.view().action_caption, "Save log");
    // 11 to 13 are absent because the flash at 10 leads to 14 in one step, and 3 and 4 because
    // plugging in leads from 2 to 5.
    EXPECT_EQ(stages, (std::vector<int>{0, 1, 2, 5, 6, 7, 8, 9, 10, 14, 15, 16, 17, 18, 19, 20, 21,
                                        22, 23}));
    // Holds what was sent since the take() after the first playback, in exact order. Recording,
    // playing and calling go to host.calls and so do not show here.
    EXPECT_EQ(host.take(), (Commands{{10, 0},
                                     {10, 0},
                                     {43, 0},
                                     {20, 0},
                                     {4, 0},
                                     {4, 0},
                                     {122, 0},
                                     {59, 0},
                                     {140, 28},
                                     {140, 30},
                                     {122, 0},
                                     {59, 0},
                                     {140, 30},
                                     {106, 0},
                                     {43, 0},
                                     {106, 0},
                                     {43, 0},
                                     {43, 0},
                                     {14, 0}}));
    EXPECT_EQ(host.texts[kLastNumber], "5551234");
    action();
    const std::string& saved = host.files["C:\\Mervanto.log"];
    EXPECT_EQ(saved, log_file_text(m.view().log));
    // rfind with position 0 can match at the very start alone, so this says that the file does not
    // begin with that line.
    EXPECT_EQ(saved.rfind("H/W Ext. Capabilities word=00000000\r\n", 0), std::string::npos);
    // The last event's line ends the file, since the list has its newest line on top and the file
    // reverses it.
    EXPECT_TRUE(saved.ends_with("***** OK: Handset On-Hook\r\n"));
}

// An empty line still gets its CR LF, while an empty log gives an empty text.
TEST(LogFile, OldestFirstWithCrLf) {
    EXPECT_EQ(log_file_text({"newest", "", "oldest"}), "oldest\r\n\r\nnewest\r\n");
    EXPECT_EQ(log_file_text({}), "");
}

TEST_F(StageMachineTest, GoWithNothingTickedDoesNothing) {
    m.on_go_skip();
    EXPECT_EQ(m.stage(), 0);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(m.view().test_boxes_enabled);
}

// The in-use check comes before opening, so the host sees neither a call nor a command, and events
// stay ignored.
TEST_F(StageMachineTest, DeviceInUseNeverOpens) {
    host.device_in_use = 1;
    go(false, true, false);
    EXPECT_EQ(m.stage(), 0);
    EXPECT_EQ(m.view().instruction, "ERROR - Mervanto device is in use !");
    EXPECT_EQ(m.view().group_caption, "Error:");
    EXPECT_FALSE(m.view().go_enabled);
    EXPECT_FALSE(m.view().fail_enabled);
    EXPECT_EQ(m.view().focus, Focus::Close);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(host.commands.empty());
    EXPECT_TRUE(m.events_ignored());
}

// Here open() is tried, but no command may follow once the device reports that it is not open.
TEST_F(StageMachineTest, DeviceNotOpenable) {
    host.opens = false;
    go(false, true, false);
    EXPECT_EQ(m.view().instruction, "ERROR - Could not open device !");
    EXPECT_TRUE(host.commands.empty());
}

// After the user agrees, 42 goes out ahead of the usual first command 10. The handset is already
// up, so stage 8 is passed within the same click and the run stands at 9.
TEST_F(StageMachineTest, OffHookAtStartYesSends42Then10) {
    host.answers[8] = 0;
    go(false, true, false);
    EXPECT_EQ(host.take(), (Commands{{42, 0}, {10, 0}, {14, 0}, {10, 0}}));
    EXPECT_TRUE(logged("***** Handset already Off-Hook"));
    EXPECT_TRUE(logged("***** OK: Handset already Off-Hook"));
    EXPECT_EQ(m.stage(), 9);
}

// A refusal ends the dialog from stage 0, with the device closed again and no command sent.
TEST_F(StageMachineTest, OffHookAtStartNoCloses) {
    host.answers[8] = 0;
    host.yes = false;
    go(false, true, false);
    EXPECT_TRUE(host.ended);
    EXPECT_EQ(m.stage(), 0);
    EXPECT_TRUE(host.commands.empty());
    EXPECT_FALSE(host.opened);
}

// The restart lands at 5, although a run with the handset alone begins at 8.
TEST_F(StageMachineTest, OnHookDuringHandsetStagesReturnsToFive) {
    go(false, true, false);
    event(99);
    EXPECT_EQ(m.stage(), 9);
    event(98);
    EXPECT_EQ(m.stage(), 5);
    EXPECT_TRUE(logged("Handset On-Hook, restarting test stage..."));
}

TEST_F(StageMachineTest, OffHookWhileRingingReturnsToFifteen) {
    go(false, true, false);
    event(99);
    press_all_keys();
    event(97);  // no line test: record and play follow
    EXPECT_EQ(m.stage(), 11);
    action();
    action();
    action();
    m.on_play_done(1);
    event(98);
    action();  // ring
    EXPECT_EQ(m.stage(), 16);
    host.take();
    // Lifting the handset during the ring sends 4 and falls back to 15. The handset is still up,
    // so the next ring request goes to 14 instead of ringing.
    event(99);
    EXPECT_EQ(m.stage(), 15);
    EXPECT_EQ(host.take(), (Commands{{4, 0}}));
    action();  // off hook: asked to hang up first
    EXPECT_EQ(m.stage(), 14);
}

TEST_F(StageMachineTest, KeysInAnyOrderAndAtoDIgnored) {
    go(false, true, false);
    event(99);
    // Codes 10 to 13 leave the record untouched.
    for (long k : {10, 11, 12, 13}) event(64, k);
    EXPECT_EQ(m.dialled_keys(), kNoKeys);
    for (long k : {15, 9, 9, 8, 7, 6, 5, 4, 3, 2, 1}) event(64, k);
    EXPECT_EQ(m.stage(), 9);
    // Each key has a fixed place in the record whatever the order of pressing. After 15 and 9 down
    // to 1, the places of 0 and * still show x; the stage holds until both have come.
    EXPECT_EQ(m.dialled_keys(), "x123456789x#");
    event(64, 0);
    EXPECT_EQ(m.stage(), 9);
    event(64, 14);
    EXPECT_EQ(m.stage(), 10);
    // One "Dialed:" line, replaced at each key.
    int dialed = 0;
    // Adds 1 for each matching line, as the bool converts to int.
    for (const auto& l : m.view().log) dialed += l.starts_with("Dialed: ");
    EXPECT_EQ(dialed, 1);
}

// With another line on top, a key adds a new "Dialed:" line instead of replacing the top one, so
// the incoming call stays in the log.
TEST_F(StageMachineTest, KeyAfterOtherLineKeepsThatLine) {
    go(false, true, false);
    event(99);
    event(118);
    event(64, 1);
    EXPECT_TRUE(logged("***** Incoming Call ! *****"));
    EXPECT_EQ(m.view().log.front(), "Dialed: x1xxxxxxxxxx");
}

TEST_F(StageMachineTest, FamilyEightNeverAtFlashStage) {
    // 8 & 0x0E is 8, which selects the family. Its first command is 58 instead of 10, and a full
    // set of keys leads straight to 11, past the flash stage.
    host.answers[1] = 8;
    go(false, true, false);
    EXPECT_EQ(host.take().front(), (std::pair<long, long>{58, 0}));
    event(99);
    press_all_keys();
    EXPECT_EQ(m.stage(), 11);
    action();
    action();
    action();
    m.on_play_done(1);
    host.take();
    event(98);
    EXPECT_EQ(host.take(), (Commands{{58, 0}, {43, 0}}));
}

// Clicks through without doing the tests, to show which stages the boxes and the capability word
// leave in.
TEST_F(StageMachineTest, SkipPaths) {
    struct Case {
        DWORD caps;
        bool headset, handset, line;
        std::vector<int> stages;
    };
    // Rows two and three differ in 0x04000000, without which the ringer stage 15 drops out. Rows
    // four and five differ in 0x5000, without which the call stage 17 drops out and Go leads
    // straight to the end.
    const std::vector<Case> cases = {
        {0x0400501D, true, false, false, {0, 1, 23}},
        {0x0400501D, false, true, false, {0, 8, 15, 23}},
        {0x0000501D, false, true, false, {0, 8, 23}},
        {0x0400501D, false, false, true, {0, 17, 23}},
        {0x0400001D, false, false, true, {0, 23}},
    };
    for (const Case& c : cases) {
        FakeHost h;
        h.answers[33] = static_cast<long>(c.caps);
        StageMachine sm(h, "f");
        sm.start();
        if (c.headset) sm.on_test_box(1009, true);
        if (c.handset) sm.on_test_box(1010, true);
        if (c.line) sm.on_test_box(1011, true);
        std::vector<int> seen{sm.stage()};
        // The bound turns a stage that never moves on into a failed comparison instead of an
        // endless loop.
        for (int i = 0; i < 10 && sm.stage() != kLastStage; ++i) {
            sm.on_go_skip();
            seen.push_back(sm.stage());
        }
        EXPECT_EQ(seen, c.stages) << std::hex << c.caps;
    }
}

// With the check off, the action places the call at once, without waiting for a tone event.
TEST_F(StageMachineTest, DialWithoutDialToneCheck) {
    host.texts[kCheckDialTone] = "No";
    host.texts[kLastNumber] = "42";
    go(false, false, true);
    EXPECT_EQ(m.stage(), 17);
    EXPECT_EQ(m.view().number_text, "42");
    EXPECT_FALSE(m.view().dial_tone_box_checked);
    EXPECT_TRUE(m.view().dial_tone_box_shown);
    host.take();
    action();
    EXPECT_EQ(m.view().log.front(), "Dial-Tone...");
    EXPECT_EQ(host.take(), (Commands{{122, 0}, {59, 0}, {140, 30}, {122, 0}, {59, 0}}));
    EXPECT_EQ(host.calls.back(), "Call 42");
}

// The call's recording is played on the device, and on the PC's own output
// too when neither the headset nor the handset takes part.
TEST(StageMachinePlay, TheCallsRecordingSoundsOnThePcOnlyWithoutHeadsetAndHandset) {
    struct Case {
        bool headset, handset;
        bool on_pc;
    };
    for (const Case& c : {Case{false, false, true}, Case{true, false, false},
                          Case{false, true, false}, Case{true, true, false}}) {
        SCOPED_TRACE(::testing::Message() << c.headset << c.handset);
        FakeHost host;
        host.answers[33] = 0x0000500D;  // no headset jack, no ringer
        StageMachine m{host, "C:\\T_W1.tmp"};
        m.start();
        if (c.headset) m.on_test_box(1009, true);
        if (c.handset) m.on_test_box(1010, true);
        m.on_test_box(1011, true);
        m.on_go_skip();
        // The handset's own stages have to be finished before the call. With no ringer, going
        // on-hook at the end leads straight to 17.
        if (c.handset) {
            m.on_short_event(99, 0);
            for (long k : {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 14, 15}) m.on_short_event(64, k);
            m.on_short_event(97, 0);
            m.on_short_event(98, 0);
        }
        ASSERT_EQ(m.stage(), 17);
        m.on_number_change("5551234");
        m.on_action();
        m.on_short_event(104, 0);
        m.on_short_event(108, 0);
        // With the handset in the test, the connected call waits at 18 until it is lifted;
        // otherwise the run is at 19 already.
        if (c.handset) m.on_short_event(99, 0);
        ASSERT_EQ(m.stage(), 19);
        m.on_action();
        m.on_action();
        ASSERT_EQ(m.stage(), 21);
        // Drops the earlier calls, so the comparison sees playback alone.
        host.calls.clear();
        m.on_action();
        std::vector<std::string> played = {"Play C:\\T_W1.tmp"};
        if (c.on_pc) played.push_back("PlayPC C:\\T_W1.tmp");
        EXPECT_EQ(host.calls, played);
    }
}

// The same event has two meanings. While the wizard waits for a dial tone, 114 lets it dial; once
// it has dialled, 114 ends the call as failed, hangs up and stays at 17 for another try.
TEST_F(StageMachineTest, ReorderWhileWaitingDials) {
    host.texts[kLastNumber] = "7";
    go(false, false, true);
    action();
    host.take();
    event(114);
    EXPECT_EQ(m.view().log.front(), "Reorder Tone...");
    EXPECT_EQ(host.calls.back(), "Call 7");
    EXPECT_EQ(host.take(), (Commands{{122, 0}, {59, 0}}));
    event(114);  // no longer waiting: a failed call
    EXPECT_EQ(m.view().instruction, "ERROR - Reorder !");
    EXPECT_EQ(host.take(), (Commands{{140, 30}, {43, 0}, {14, 0}}));
    EXPECT_EQ(host.calls.back(), "HangUp");
    EXPECT_EQ(m.stage(), 17);
    EXPECT_TRUE(m.view().go_enabled);
}

TEST_F(StageMachineTest, CallFailuresKeepTheirText) {
    struct Case {
        long code;
        bool waiting;
        const char* log;
        const char* instruction;
    };
    // Event 106 depends on the moment: during the wait for a tone it means no dial tone, after
    // dialling it means no answer.
    const std::vector<Case> cases = {
        {106, true, "***** ERROR: No Dial-Tone !", "ERROR - No Dial-Tone !"},
        {106, false, "***** ERROR: No Answer !", "ERROR - No Answer !"},
        {107, true, "***** ERROR: Busy !", "ERROR - Busy !"},
        {111, false, "***** ERROR: FAX Answered !", "ERROR - FAX Answered !"},
    };
    for (const Case& c : cases) {
        FakeHost h;
        h.texts[kLastNumber] = "1";
        // With the check off, the action dials at once, so the event arrives when nothing is
        // waiting for a tone.
        if (!c.waiting) h.texts[kCheckDialTone] = "No";
        StageMachine sm(h, "f");
        sm.start();
        sm.on_test_box(1011, true);
        sm.on_go_skip();
        sm.on_action();
        sm.on_short_event(c.code, 0);
        EXPECT_EQ(sm.view().log.front(), c.log);
        EXPECT_EQ(sm.view().instruction, c.instruction);
        EXPECT_EQ(sm.stage(), 17);
        EXPECT_EQ(h.calls.back(), "HangUp");
    }
}

// The refused dial sends no command and disables the button; going on-hook enables it again, so
// the user can retry without leaving the stage.
TEST_F(StageMachineTest, DialWhileOffHookAsksToHangUp) {
    go(false, false, true);
    event(99);
    host.take();
    action();
    EXPECT_EQ(m.view().instruction, "Please place the handset on-hook to continue !");
    EXPECT_FALSE(m.view().action_enabled);
    EXPECT_TRUE(host.take().empty());
    event(98);
    EXPECT_TRUE(m.view().action_enabled);
}

TEST_F(StageMachineTest, HeadsetUnpluggedAtStartBeginsAtTwo) {
    // Differs from the default 0x10 in bit 0x08. With the headset already out, stage 1 has nothing
    // to wait for and the run starts at 2.
    host.answers[24] = 0x18;
    go(true, false, false);
    EXPECT_EQ(m.stage(), 2);
    EXPECT_FALSE(logged("Headset no. 1 in"));
    event(100);  // out of its stage: logged only
    EXPECT_EQ(m.view().log.front(), "Headset no. 1 out !");
}

TEST_F(StageMachineTest, StartupLogsVersionsAndCaps) {
    // Must appear in the log as eight hex digits with leading zeros.
    host.answers[4101] = 0x180000;
    go(true, false, false);
    EXPECT_TRUE(logged("S/W Version=1.08.02"));
    EXPECT_TRUE(logged("F/W Version=0.03.07"));
    EXPECT_TRUE(logged("H/W Ext. Capabilities word=00180000"));
    int empty = 0;
    for (const auto& l : m.view().log) empty += l.empty();
    EXPECT_EQ(empty, 2);
}

// Restart closes the device and forgets the hook, the flash and the log, but keeps the ticked
// boxes, so a second Go repeats the same selection.
TEST_F(StageMachineTest, RestartClearsFlashAndHook) {
    go(false, true, false);
    event(99);
    press_all_keys();
    event(97);
    m.on_restart();
    EXPECT_EQ(m.stage(), 0);
    EXPECT_FALSE(m.off_hook());
    EXPECT_TRUE(m.view().log.empty());
    EXPECT_FALSE(host.opened);
    EXPECT_TRUE(m.view().test_boxes_enabled);
    EXPECT_TRUE(m.view().handset_checked);
    m.on_go_skip();
    event(99);
    press_all_keys();
    EXPECT_EQ(m.stage(), 10);  // the flash is tested again
}

// A failed write shows one error. With no path chosen, nothing is attempted, so the error count
// stays at 1.
TEST_F(StageMachineTest, SaveLogUnwritableSaysSo) {
    host.writable = false;
    go(true, false, false);
    while (m.stage() != kLastStage) m.on_go_skip();
    m.on_action();
    EXPECT_TRUE(host.files.empty());
    ASSERT_EQ(host.errors.size(), 1u);
    host.save_path.reset();
    m.on_action();
    EXPECT_EQ(host.errors.size(), 1u);
}

// start() alone does not let events in: until Go has brought the device up, an off-hook neither
// reaches the log nor changes the hook state.
TEST_F(StageMachineTest, EventsIgnoredBeforeStartup) {
    event(99);
    EXPECT_TRUE(m.view().log.empty());
    EXPECT_FALSE(m.off_hook());
}

// At stage 0 a failure report is not logged. At 8 it is logged and the run moves on to 15, as a
// skip would, and while ringing it has a text of its own.
TEST_F(StageMachineTest, FailAndUnknownEvents) {
    m.on_fail();
    EXPECT_TRUE(m.view().log.empty());
    go(false, true, false);
    m.on_fail();
    EXPECT_TRUE(logged("*** User reported failure at stage 8 ***"));
    EXPECT_EQ(m.stage(), 15);
    // A code without a handler is logged in hex, so 200 becomes 000000c8.
    event(200, 5);
    EXPECT_EQ(m.view().log.front(), "Short Event: Code=000000c8 Data=00000005");
    m.on_record_done(12);
    EXPECT_EQ(m.view().log.front(), "Recording done (12 bytes recorded) !");
    action();
    m.on_fail();
    EXPECT_TRUE(logged("*** Ringer test failed !!! ***"));
}

// The test boxes are stored as the numbers 1 and 0, the dial-tone box as text.
TEST_F(StageMachineTest, SettingsFollowBoxes) {
    m.on_select_all();
    EXPECT_EQ(host.numbers[kHeadsetOnly], 1u);
    EXPECT_EQ(host.numbers[kLineOnly], 1u);
    m.on_test_box(1010, false);
    EXPECT_EQ(host.numbers[kHandsetOnly], 0u);
    m.on_dial_tone_box(false);
    EXPECT_EQ(host.texts[kCheckDialTone], "No");
    // Needs a fresh pair, because the fixture's machine read its boxes in start(), before this
    // body ran.
    FakeHost h;
    h.numbers[kLineOnly] = 1;
    StageMachine sm(h, "f");
    sm.start();
    EXPECT_TRUE(sm.view().line_checked);
    EXPECT_FALSE(sm.view().headset_checked);
    EXPECT_EQ(sm.view().instruction, "Select the items to test above, and click \"Go !\"");
    EXPECT_FALSE(sm.view().fail_visible);
}

TEST_F(StageMachineTest, NumberEditEnablesDial) {
    go(false, false, true);
    m.on_number_change("");
    EXPECT_FALSE(m.view().action_enabled);
    // 150 digits are cut to the limit of 99, and the shortened number can still be dialled.
    m.on_number_change(std::string(150, '9'));
    EXPECT_TRUE(m.view().action_enabled);
    EXPECT_EQ(m.view().number_text.size(), kNumberMax);
}

// Ending the dialog is not entered in calls, so the last check says that closing was the final
// recorded request to the device.
TEST_F(StageMachineTest, CloseReleasesDevice) {
    go(true, false, false);
    m.on_close();
    EXPECT_TRUE(host.ended);
    EXPECT_FALSE(host.opened);
    EXPECT_EQ(host.calls.back(), "Close");
}

}  // namespace
}  // namespace mv::vetwiz
