// The phone device through the telephony service across the real processes:
// the service loads PvTsp32, the console TAPI application steers the phone,
// and PvHide32 drives the simulated USB adapter in the kernel host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/wdmaud/registration.h"
#include "tsp/testing/console_session.h"

namespace mv::tsp {
namespace {

// The Zu@r as it reports itself, with handset hook switching added to its
// extended word.
constexpr char kExtendedWord[] = "0x2000";
// Its buttons: the twelve keys, "Flash" and the message-waiting lamp.
constexpr char kLampButton[] = "13";

using mv::tsp::testing::eventually;
using mv::tsp::testing::HiddenLog;

bool hidden_logged(const std::string& text) {
    return HiddenLog().find(text) != std::string::npos;
}

// The request ID a console command printed ("...: request 12").
std::string request_of(const std::string& out) {
    const auto at = out.find("request ");
    if (at == std::string::npos) return "?";
    return out.substr(at + 8, out.find_first_not_of("0123456789", at + 8) - (at + 8));
}

class PhoneInService : public testing::ConsoleSession {
  protected:
    void SetUp() override {
        ConsoleSession::SetUp();
        // The caller-ID and message-waiting signals to the set go out
        // through the adapter's audio, which the system's wave driver finds.
        ASSERT_TRUE(wdmaud::register_system_wave_driver());
    }
    // PvHide32 on a plugged Zu@r, and the console with this script run.
    void start(const std::vector<std::string>& script, const std::string& ready) {
        start_console({"plug", "6", "ext", kExtendedWord}, script, ready);
    }
    // The flags byte of the last state report the adapter was sent.
    int last_state_flags() {
        int flags = -1;
        for (const auto& r : device_.reports()) {
            const auto at = r.text.find(" flags=");
            if (r.text.rfind("state ", 0) == 0 && at != std::string::npos)
                flags = static_cast<int>(std::stoul(r.text.substr(at + 7, 2), nullptr, 16));
        }
        return flags;
    }
    bool state_has(const std::string& text) {
        return device_.state().find(text) != std::string::npos;
    }
};

TEST_F(PhoneInService, TheHandsetTheRingerAndTheKeysOfTheSet) {
    ASSERT_NO_FATAL_FAILURE(start({"phone", "open", "0"}, "phone 0 open"));
    // The handset taken off hook reaches the device (bit 0x10 of the state
    // report's flags), and the phone application hears of it.
    auto off = send({"phone", "hook", "off"});
    ASSERT_EQ(off.exit_code, 0) << off.out;
    EXPECT_TRUE(out_->wait_for("phone state 00000200 8")) << out_->text();
    EXPECT_TRUE(eventually([this] {
        return last_state_flags() >= 0 && (last_state_flags() & 0x10);
    })) << device_.state();
    auto on = send({"phone", "hook", "on"});
    ASSERT_EQ(on.exit_code, 0) << on.out;
    EXPECT_TRUE(out_->wait_for("phone state 00000200 1")) << out_->text();
    EXPECT_TRUE(eventually([this] {
        return last_state_flags() >= 0 && !(last_state_flags() & 0x10);
    })) << device_.state();

    // Ring mode 1 rings the set; 0 stops it.
    auto ring = send({"phone", "ring", "1"});
    ASSERT_EQ(ring.exit_code, 0) << ring.out;
    EXPECT_TRUE(eventually([this] { return state_has("ringer=on"); })) << device_.state();
    auto quiet = send({"phone", "ring", "0"});
    ASSERT_EQ(quiet.exit_code, 0) << quiet.out;
    EXPECT_TRUE(eventually([this] { return state_has("ringer=off") && state_has("bell=off"); }))
        << device_.state();

    // Key 5 on the set, lifted, is button 5, keypad, down and up.
    ASSERT_TRUE(device_.off_hook());
    ASSERT_TRUE(eventually([this] { return out_->count("phone state 00000200 8") >= 2; }))
        << out_->text();
    ASSERT_TRUE(device_.key("5"));
    EXPECT_TRUE(out_->wait_for("phone button 5 mode 8 state 2")) << out_->text();
    EXPECT_TRUE(out_->wait_for("phone button 5 mode 8 state 1")) << out_->text();
}

TEST_F(PhoneInService, TheLampLightsUntilTheAdapterIsUnplugged) {
    ASSERT_NO_FATAL_FAILURE(start({"phone", "open", "0"}, "phone 0 open"));
    auto lamp = send({"phone", "lamp", kLampButton, "on"});
    ASSERT_EQ(lamp.exit_code, 0) << lamp.out;
    EXPECT_TRUE(eventually([] { return hidden_logged(" **** Generate CID/MW (00000001) !"); }))
        << HiddenLog();
    EXPECT_TRUE(out_->wait_for("reply " + request_of(lamp.out) + " ok")) << out_->text();
    // Any other lamp is only a dummy.
    auto dummy = send({"phone", "lamp", "3", "on"});
    EXPECT_NE(dummy.out.find("PHONEERR_OPERATIONUNAVAIL"), std::string::npos) << dummy.out;

    ASSERT_TRUE(device_.unplug());
    ASSERT_TRUE(eventually([] { return hidden_logged("Device plugged OUT (closing phone)"); }))
        << HiddenLog();
    auto after = send({"phone", "lamp", kLampButton, "on"});
    EXPECT_NE(after.exit_code, 0) << after.out;
    EXPECT_NE(after.out.find("PHONEERR_OPERATIONFAILED"), std::string::npos) << after.out;
}

// The capabilities wait for the device's part and serial record while a PBX
// command on the delayed-action thread waits for a ring: each wait ends by
// its own event.
TEST_F(PhoneInService, CapabilitiesCarryTheRecordWhileAPbxCommandWaits) {
    ASSERT_TRUE(testing::DefineCurrentPbx(provider_id_, "PhoneTest", {{"User1", "^R"}}));
    ASSERT_NO_FATAL_FAILURE(start({"open", "0", ",", "phone", "open", "0"}, "phone 0 open"));
    auto user = send({"special", "tapi/pbx/user1"});
    ASSERT_EQ(user.exit_code, 0) << user.out;
    ASSERT_TRUE(eventually([] { return hidden_logged("PvTsp === WaitForEvent ;E76"); }))
        << HiddenLog();
    auto caps = send({"phone", "caps"});
    ASSERT_EQ(caps.exit_code, 0) << caps.out;
    EXPECT_NE(caps.out.find("buttons 14 "), std::string::npos) << caps.out;
    EXPECT_NE(caps.out.find("MV-06-000001"), std::string::npos) << caps.out;
    EXPECT_TRUE(hidden_logged("PvTsp === WaitForEvent ;Ee3")) << HiddenLog();
    // The PBX command still waits; a ring ends it with success.
    auto pending = send({"wait", "reply", "500"});
    EXPECT_NE(pending.exit_code, 0) << pending.out;
    ASSERT_TRUE(device_.ring("1500,500", 1));
    auto replied = send({"wait", "reply"});
    EXPECT_EQ(replied.exit_code, 0) << replied.out;
    EXPECT_TRUE(out_->wait_for("reply " + request_of(user.out) + " ok")) << out_->text();
}

}  // namespace
}  // namespace mv::tsp
