// The device's events across the real processes: the kernel host with the
// simulated USB adapter, PvHide32 driving it, and a program standing in for
// the telephony service that hears them through the provider and prints
// what TAPI is told.
#include <gtest/gtest.h>

#include <string>

#include "platform/testing/test_root.h"
#include "platform/wdmaud/registration.h"
#include "sim/usb/testing/usb_session.h"
#include "tsp/testing/probe_process.h"
#include "tsp/testing/test_registry.h"

namespace mv::tsp {
namespace {

class EventProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(wdmaud::register_system_wave_driver());
        std::string why;
        ASSERT_TRUE(session_.start(&why)) << why;
    }

    mv::testing::ScopedTestRoot root_;
    sim::usb::testing::UsbSession session_;
};

TEST_F(EventProcessTest, ARingingCallerIsAnsweredByTheHandsetAndTheUnplugEndsIt) {
    testing::ProbeProcess probe("mv_tsp_event_probe", {});
    ASSERT_GT(probe.pid, 0);
    auto& out = *probe.out;
    ASSERT_TRUE(out.wait_for("device open answered 4129")) << out.text();

    // The line rings with the caller's number and name.
    ASSERT_TRUE(session_.device().ring("2000,4000", 2));
    ASSERT_TRUE(out.wait_for("call 0x000000c1 state 0x00000002")) << out.text();  // OFFERING
    ASSERT_TRUE(session_.device().caller_id("5551234", "JOHN"));
    // ADDRESS | NAME
    EXPECT_TRUE(
        out.wait_for("caller id of 0x000000c1: number \"5551234\" name \"JOHN\" flags 0x0000000c"))
        << out.text();
    EXPECT_TRUE(out.has_line("line state 0x00000002 0x00000001"));  // RINGING, the plain ring
    EXPECT_EQ(out.count("new call"), 1u) << out.text();

    // Lifting the handset answers it.
    ASSERT_TRUE(session_.device().off_hook());
    EXPECT_TRUE(out.wait_for("call 0x000000c1 state 0x00000100")) << out.text();  // CONNECTED
    // HANDSETHOOKSWITCH, MICSPEAKER
    EXPECT_TRUE(out.wait_for("phone message 0x00000012 0x00000200 0x00000008")) << out.text();

    // A key on the set is the phone's keypad button.
    ASSERT_TRUE(session_.device().key("5"));
    EXPECT_TRUE(out.wait_for("phone button 5 mode 0x00000008 state 0x00000002")) << out.text();
    EXPECT_TRUE(out.wait_for("phone button 5 mode 0x00000008 state 0x00000001")) << out.text();

    // Unplugged: the line is out of service and the device closed.
    ASSERT_TRUE(session_.device().unplug());
    EXPECT_TRUE(out.wait_for("line state 0x00000008")) << out.text();  // DISCONNECTED
    EXPECT_TRUE(out.wait_for("device closed")) << out.text();
    EXPECT_TRUE(out.wait_end());
}

TEST_F(EventProcessTest, ACallerIdDuringATalkIsAWaitingCall) {
    // No answer guard: a caller ID on the talking call is a waiting caller's.
    ASSERT_TRUE(testing::SetMachineDword(testing::kHiddenKey, "Caller-ID Threshold", 0));
    testing::ProbeProcess probe("mv_tsp_event_probe", {});
    ASSERT_GT(probe.pid, 0);
    auto& out = *probe.out;
    ASSERT_TRUE(out.wait_for("device open answered 4129")) << out.text();
    ASSERT_TRUE(session_.device().ring("2000,4000", 1));
    ASSERT_TRUE(out.wait_for("call 0x000000c1 state 0x00000002")) << out.text();
    ASSERT_TRUE(session_.device().off_hook());
    ASSERT_TRUE(out.wait_for("call 0x000000c1 state 0x00000100")) << out.text();

    ASSERT_TRUE(session_.device().caller_id("5559876", "MARY", true));
    EXPECT_TRUE(out.wait_for("call 0x000000c2 state 0x00000002")) << out.text();  // OFFERING
    EXPECT_TRUE(
        out.wait_for("caller id of 0x000000c2: number \"5559876\" name \"MARY\" flags 0x0000000c"))
        << out.text();
    EXPECT_EQ(out.count("caller id of 0x000000c1"), 0u) << out.text();

    ASSERT_TRUE(session_.device().unplug());
    EXPECT_TRUE(out.wait_for("device closed")) << out.text();
}

}  // namespace
}  // namespace mv::tsp
