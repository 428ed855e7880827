// PBX command strings across the real processes: the kernel host with the
// simulated USB adapter, PvHide32 driving it, and a program that runs the
// provider's command language through its link. What the adapter was told
// (the tone codes of its state reports: digits, * 10, # 11, flash 26) is
// compared with what the command asked for.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hidden/log/hide_log.h"
#include "platform/core/session_root.h"
#include "platform/testing/child_output.h"
#include "platform/testing/spandsp_oracle.h"
#include "platform/testing/test_root.h"
#include "platform/wdmaud/registration.h"
#include "sim/usb/testing/usb_session.h"
#include "tsp/testing/probe_process.h"

namespace mv::tsp {
namespace {

using namespace std::chrono_literals;
using Tones = std::vector<int>;

constexpr int kFlash = 26;
constexpr std::chrono::seconds kProbeGuard{120};

std::string hidden_log() {
    std::string log;
    platform::read_file(hidden::hide_log_path(), log);
    return log;
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The probe with its output.
struct Probe : testing::ProbeProcess {
    explicit Probe(const std::vector<std::string>& args)
        : ProbeProcess("mv_tsp_pbx_probe", args, kProbeGuard) {}
};

class PbxProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The adapter's audio functions are found through the system's wave
        // driver: the tone detection listens to the line there.
        ASSERT_TRUE(wdmaud::register_system_wave_driver());
        std::string why;
        ASSERT_TRUE(session_.start(&why)) << why;
        before_ = tones();
    }
    // The tone codes the adapter was told since the test began.
    Tones tones() {
        const std::string state = session_.device().state();
        Tones out;
        const auto at = state.find("tones=");
        if (at == std::string::npos) return out;
        std::istringstream in(state.substr(at + 6));
        int code = 0;
        while (in >> code) {
            out.push_back(code);
            if (in.peek() != ',') break;
            in.get();
        }
        return Tones(out.begin() + static_cast<long>(std::min(before_.size(), out.size())),
                     out.end());
    }
    // Runs the probe to its end.
    void run(Probe& probe, const std::string& answer) {
        ASSERT_GT(probe.pid, 0);
        ASSERT_TRUE(probe.out->wait_for("device open answered 4129")) << probe.out->text();
        ASSERT_TRUE(probe.out->wait_for(answer)) << probe.out->text() << hidden_log();
        ASSERT_TRUE(probe.out->wait_for("device close answered 4130")) << probe.out->text();
        ASSERT_TRUE(probe.out->wait_end());
    }

    mv::testing::ScopedTestRoot root_;
    sim::usb::testing::UsbSession session_;
    Tones before_;
};

TEST_F(PbxProcessTest, FlashFeatureCodeAndNumberReachTheAdapterInOrder) {
    Probe probe({"--command", "!*72^X", "--argument", "5551234"});
    run(probe, "pbx command answered 0x00000000");
    const std::string log = hidden_log();
    EXPECT_EQ(count_of(log, " **** Dial "), 1u) << log;
    EXPECT_NE(log.find(" **** Dial !*725551234;"), std::string::npos) << log;
    EXPECT_TRUE(mv::testing::wait_until([&] { return tones().size() >= 11; }, 20000));
    EXPECT_EQ(tones(), (Tones{kFlash, 10, 7, 2, 5, 5, 5, 1, 2, 3, 4}));
}

TEST_F(PbxProcessTest, WaitsForDialToneThenDialsWithTheSwitchingRestored) {
    Probe probe({"--command", "W9", "--dialtone-wait", "20"});
    ASSERT_TRUE(probe.out->wait_for("waiting for a device event")) << probe.out->text();
    EXPECT_TRUE(tones().empty());  // nothing dialed before the dial tone
    std::vector<std::int16_t> dial_tone = mv::testing::silence(300);
    const auto tone = mv::testing::spandsp_tones(350, 440, -13, 3000, 0, 3000);
    dial_tone.insert(dial_tone.end(), tone.begin(), tone.end());
    ASSERT_TRUE(session_.device().say(true, dial_tone));
    run(probe, "pbx command answered 0x00000000");
    EXPECT_TRUE(probe.out->has_line("event 104 ")) << probe.out->text();
    EXPECT_TRUE(probe.out->has_line("switching now 58")) << probe.out->text();
    // Analysis for the wait, the switching before it given back, then the digit.
    const std::string log = hidden_log();
    const auto analysis = log.find("Command from PSTN: ;C0000007a");
    ASSERT_NE(analysis, std::string::npos) << log;
    const auto back = log.find("Command from PSTN: ;C0000003a", analysis);
    const auto dial = log.find(" **** Dial 9;");
    EXPECT_LT(back, dial) << log;
    EXPECT_NE(dial, std::string::npos) << log;
    EXPECT_TRUE(mv::testing::wait_until([&] { return !tones().empty(); }, 20000));
    EXPECT_EQ(tones(), Tones{9});
}

TEST_F(PbxProcessTest, WithoutDialToneNothingIsDialed) {
    Probe probe({"--command", "W9", "--dialtone-wait", "2"});
    run(probe, "pbx command answered 0x80000009");  // LINEERR_DIALDIALTONE
    EXPECT_EQ(hidden_log().find(" **** Dial "), std::string::npos) << hidden_log();
    EXPECT_TRUE(tones().empty());
}

TEST_F(PbxProcessTest, HangUpKeepsTheCallsAndARingEndsTheWait) {
    Probe probe({"--call", "--switch", "26", "--command", "^H^R"});
    ASSERT_TRUE(probe.out->wait_for("switching 26 answered 0")) << probe.out->text();
    ASSERT_TRUE(mv::testing::wait_until([&] { return session_.received("line seized"); }, 20000));
    ASSERT_TRUE(probe.out->wait_for("waiting for a device event")) << probe.out->text();
    EXPECT_TRUE(mv::testing::wait_until([&] { return session_.received("line released"); }, 20000))
        << "the hang-up did not release the line";
    // A ring counts once PvHide32's call is idle again (a ring during a
    // call is not the clients'). The new state is logged before it is taken:
    // the line that follows it here (the switching was set already) says it
    // has been taken.
    ASSERT_TRUE(mv::testing::wait_until(
        [] {
            const std::string log = hidden_log();
            const auto hang_up = log.find("Command from PSTN: ;C00001093");
            if (hang_up == std::string::npos) return false;
            const auto idle = log.find("PSTN CallState=;S1", hang_up);
            return idle != std::string::npos &&
                   log.find("Skipping SetIdleSwitching to prevent two clicks", idle) !=
                       std::string::npos;
        },
        20000))
        << hidden_log();
    ASSERT_TRUE(session_.device().ring("1500,500", 1));
    run(probe, "pbx command answered 0x00000000");
    EXPECT_TRUE(probe.out->has_line("event 118 ")) << probe.out->text();
    // Hung up, not dropped: the call is still there as it was.
    EXPECT_TRUE(probe.out->has_line("active call 0x000000a1 state 0x00000100"))
        << probe.out->text();
    EXPECT_EQ(hidden_log().find("FullDrop"), std::string::npos) << hidden_log();
}

TEST_F(PbxProcessTest, AnEightyDigitArgumentReachesTheAdapterWhole) {
    std::string digits;
    Tones expected;
    for (int i = 0; i < 80; ++i) {
        digits += static_cast<char>('0' + i % 10);
        expected.push_back(i % 10);
    }
    Probe probe({"--command", "^X", "--argument", digits});
    run(probe, "pbx command answered 0x00000000");
    EXPECT_EQ(count_of(hidden_log(), " **** Dial "), 3u) << hidden_log();
    EXPECT_TRUE(mv::testing::wait_until([&] { return tones().size() >= 80; }, 60000));
    EXPECT_EQ(tones(), expected);
}

TEST_F(PbxProcessTest, ADelayedActionRunsItsCommandAndCompletesOnce) {
    Probe probe({"--call", "--action", "314", "--command", "!5"});
    run(probe, "completed request 1 with 0x00000000");
    EXPECT_EQ(probe.out->count("completed request"), 1u) << probe.out->text();
    EXPECT_TRUE(mv::testing::wait_until([&] { return tones().size() >= 2; }, 20000));
    EXPECT_EQ(tones(), (Tones{kFlash, 5}));
}

}  // namespace
}  // namespace mv::tsp
