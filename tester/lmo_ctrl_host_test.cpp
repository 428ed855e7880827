// The wrapper against the installed phone control, with the tests' stand-in
// for the hidden application: members reach the control by their ids with
// their types, and the four events reach the sink on this thread.
#include "tester/lmo_ctrl_host.h"

#include <gtest/gtest.h>

#include "phonectrl/testing/control_fixture.h"
#include "phonectrl/testing/record_writer.h"

namespace mv::vetwiz {
namespace {

using mv::phonectrl::testing::ControlFixture;
using mv::phonectrl::testing::HubBlock;
using mv::phonectrl::testing::RecordWriter;

// Adds a control and an event record to the shared fixture. The control is destroyed before the
// base class tears down its own part.
class LmoCtrlHost : public ControlFixture {
  protected:
    CLmoCtrl control_;
    std::vector<std::string> seen_;
    void TearDown() override {
        control_.destroy();
        ControlFixture::TearDown();
    }
};

TEST_F(LmoCtrlHost, MembersReachTheControlByTheirIds) {
    start_hub({"--answer", "33=4660", "--answer", "4103=1"});
    ASSERT_EQ(control_.create(), S_OK);
    EXPECT_EQ(control_.IsOpen(), 0);
    control_.Open();
    EXPECT_EQ(control_.IsOpen(), 1);
    // Marks how many blocks were there after Open, so the checks below look at what the three
    // calls added.
    const std::size_t mark = blocks().size();
    control_.Command(7, 9);
    control_.Play("a.wav", 0);
    control_.Record("r.wav", 0, 0);
    EXPECT_EQ(control_.Query(33), 4660);
    EXPECT_EQ(control_.IsMervantoDeviceOpen(), 1);
    const auto all = blocks();
    // At least three, because the queries after them may add blocks of their own. The assertion
    // also guards the indexing that follows.
    ASSERT_GE(all.size(), mark + 3);
    const HubBlock& command = all[mark];
    EXPECT_EQ(command.request_class, 0x8003u);
    EXPECT_EQ(command.command, 7u);
    EXPECT_EQ(command.parameter, 9u);
    EXPECT_EQ(all[mark + 1].command, 4224u);
    // The explicit length of 6 keeps the terminator in the expected string; a plain literal would
    // compare five characters.
    EXPECT_EQ(all[mark + 1].data, std::string("a.wav\0", 6));
    EXPECT_EQ(all[mark + 2].command, 4226u);
    EXPECT_EQ(all[mark + 2].data, std::string("r.wav\0", 6));
    control_.Close();
    EXPECT_EQ(control_.IsOpen(), 0);
}

TEST_F(LmoCtrlHost, EventsReachTheSink) {
    start_hub();
    ASSERT_EQ(control_.create(), S_OK);
    LmoCtrlSink sink;
    sink.short_event = [this](long c, long d) {
        seen_.push_back("short " + std::to_string(c) + " " + std::to_string(d));
    };
    sink.long_event = [this](long c, long s, const std::string& d) {
        seen_.push_back("long " + std::to_string(c) + " " + std::to_string(s) + " " + d);
    };
    sink.play_done = [this](long b) { seen_.push_back("played " + std::to_string(b)); };
    sink.record_done = [this](long b) { seen_.push_back("recorded " + std::to_string(b)); };
    // The sink is bound before Open, so that it is in place when the first record is written.
    ASSERT_EQ(control_.bind(std::move(sink)), S_OK);
    control_.Open();
    RecordWriter writer;
    ASSERT_TRUE(writer.write(2, 0, 118, 0, ""));
    // Eight bytes are written with a size of 7, and the text expected below has no terminator in
    // it.
    ASSERT_TRUE(writer.write(2, 0, 225, 7, std::string("5551234\0", 8)));
    ASSERT_TRUE(writer.write(2, 0, 4145, 800, ""));
    ASSERT_TRUE(writer.write(2, 0, 4146, 900, ""));
    // Events are delivered through this thread's message loop, so the test has to pump it. Waiting
    // for four or more lets the comparison catch an extra event already received, as well as a
    // wrong order.
    ASSERT_TRUE(com::pump_messages([this] { return seen_.size() >= 4; }, 20000));
    EXPECT_EQ(seen_, (std::vector<std::string>{"short 118 0", "long 225 7 5551234", "played 800",
                                               "recorded 900"}));
}

}  // namespace
}  // namespace mv::vetwiz
