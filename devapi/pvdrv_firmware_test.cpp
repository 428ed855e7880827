// Firmware programming through PvDrv on the open port of an NT4 session,
// against the serial adapter's controller with the wiring of each mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "devapi/testing/pvdrv_session.h"

namespace {

using mv::platform::OsClass;
using mv::pvdrv::client::Recorder;
using mv::pvdrv::testing::kDeviceReset;
using mv::pvdrv::testing::kWaitMs;
using mv::pvdrv::testing::Session;

constexpr LONG kGuard = PV_UPDATE_GUARD;

// The controller's flash as the session tool shows it.
std::vector<std::uint8_t> flash_of(const std::string& text) {
    // Takes lines of an address, a colon and hex bytes, drops everything up to the colon and
    // gathers the rest: "0000: 05 2a" adds 5 and 42. A line without a colon is read whole, as npos
    // + 1 wraps to 0.
    std::vector<std::uint8_t> bytes;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line.substr(line.find(':') + 1));
        unsigned v;
        while (words >> std::hex >> v) bytes.push_back(static_cast<std::uint8_t>(v));
    }
    return bytes;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// An NT4 session whose device is open, its controller wired for `mode`.
struct Programming : Session {
    explicit Programming(int mode) : Session(OsClass::NT4), mode(mode) {
        // Modes 1 and 2 share a wiring, so anything but mode 0 selects "1". It is set before
        // start() opens the device.
        steer({"serialsim", "avr", "wiring", mode == 0 ? "0" : "1"});
        start(events);
    }
    // The library calls back into `events` until it is unloaded, which the
    // base would do only after the member is gone.
    ~Programming() { api.unload(); }
    std::vector<std::string> instructions() {
        return lines_of(steer({"serialsim", "avr", "instructions"}));
    }
    std::string violations() { return steer({"serialsim", "avr", "violations"}); }

    const int mode;
    Recorder events;
};

class FirmwareMode : public ::testing::TestWithParam<int> {};

TEST_P(FirmwareMode, AnImageWrittenAndVerifiedIsWhatTheFlashHolds) {
    Programming p(GetParam());
    // The fixed seed gives the same 256 bytes on each run, so a failure can be repeated.
    std::vector<std::uint8_t> image(256);
    std::mt19937 random(12345);
    for (auto& b : image) b = static_cast<std::uint8_t>(random());
    p.steer({"serialsim", "avr", "load", "/dev/null"});  // anything from before goes
    ASSERT_EQ(p.api.update_initialize(p.mode, 0, kGuard), PV_OK);
    for (std::size_t a = 0; a < image.size(); ++a)
        ASSERT_EQ(p.api.update_write(static_cast<LONG>(a), image[a], kGuard), PV_OK) << a;
    // Verifying starts only after the last write, so a write that disturbed an earlier byte would
    // show up here.
    for (std::size_t a = 0; a < image.size(); ++a)
        ASSERT_EQ(p.api.update_verify(static_cast<LONG>(a), image[a], kGuard), PV_OK) << a;
    ASSERT_EQ(p.api.update_shutdown(kGuard), PV_OK);

    EXPECT_EQ(flash_of(p.steer({"serialsim", "avr", "flash", "0", "256"})), image);
    EXPECT_EQ(p.violations(), "");
    auto instructions = p.instructions();
    ASSERT_FALSE(instructions.empty());
    EXPECT_EQ(instructions.front(), "ac 53 ff 00");  // programming enable
    // Holds for modes 0 and 1 only; mode 2 sends no erase and has its own test below.
    EXPECT_EQ(instructions[1], "ac 80 00 00");       // chip erase
    EXPECT_EQ(instructions.back(), "ac e0 00 00");   // the lock bits
    EXPECT_EQ(p.steer({"serialsim", "avr", "show"}).find("lock=0xf9") != std::string::npos, true);

    // Let go of, the device starts again: its reset event comes with the
    // next open, and it takes commands.
    ASSERT_EQ(p.api.close(0), PV_OK);
    ASSERT_EQ(p.api.open(0, 0), PV_OK);
    ASSERT_TRUE(p.events.wait_event(kDeviceReset, kWaitMs));
    EXPECT_EQ(p.api.command(33, 0, 0, 0), PV_OK);
    EXPECT_TRUE(p.events.wait_event(226, kWaitMs));
}

TEST_P(FirmwareMode, AByteAddressGoesOutAsItsWordAddressAndHalf) {
    Programming p(GetParam());
    ASSERT_EQ(p.api.update_initialize(p.mode, 0, kGuard), PV_OK);
    // The byte address is halved and its lowest bit picks the half: 0x0123 gives word 0x91 and the
    // odd half, opcode 48, while 0x0122 gives the same word and the even half, opcode 40.
    ASSERT_EQ(p.api.update_write(0x0123, 0xA5, kGuard), PV_OK);
    EXPECT_EQ(p.instructions().back(), "48 00 91 a5");
    ASSERT_EQ(p.api.update_write(0x0122, 0x5A, kGuard), PV_OK);
    EXPECT_EQ(p.instructions().back(), "40 00 91 5a");
    EXPECT_EQ(p.api.update_verify(0x0122, 0x5A, kGuard), PV_OK);
    // For a read the fourth byte carries no data from the caller; the library sends ff there.
    EXPECT_EQ(p.instructions().back(), "20 00 91 ff");
    EXPECT_EQ(p.api.update_verify(0x0123, 0xA5, kGuard), PV_OK);
    EXPECT_EQ(flash_of(p.steer({"serialsim", "avr", "flash", "0x122", "2"})),
              (std::vector<std::uint8_t>{0x5A, 0xA5}));
    // Without an echo check after the verify: a wrong echo goes unnoticed.
    p.steer({"serialsim", "avr", "fault", "flipecho", "8"});
    EXPECT_EQ(p.api.update_write(0x10, 0x33, kGuard), PV_OK);
    EXPECT_EQ(p.violations(), "");
}

// Mode 2 is left out because the first test expects a chip erase as the second instruction. The
// generated names end in Mode0 and Mode1.
INSTANTIATE_TEST_SUITE_P(Modes, FirmwareMode, ::testing::Values(0, 1),
                         [](const auto& info) { return "Mode" + std::to_string(info.param); });

TEST(Firmware, ModeTwoEntersProgrammingWithoutAnErase) {
    Programming p(2);
    ASSERT_EQ(p.api.update_initialize(PV_UPDATE_MODE_2, 0, kGuard), PV_OK);
    auto instructions = p.instructions();
    // Exactly one instruction: the programming enable, with no erase after it.
    ASSERT_EQ(instructions.size(), 1u);
    EXPECT_EQ(instructions[0], "ac 53 ff 00");
    EXPECT_EQ(p.api.update_write(4, 0x42, kGuard), PV_OK);
    EXPECT_EQ(p.api.update_verify(4, 0x42, kGuard), PV_OK);
}

TEST(Firmware, ControllerFaultsGiveTheirResults) {
    // The expected results of one fault. Where `initialize` is an error the loop stops before the
    // verify, so that row's `verify` of 0 is never compared.
    struct Case {
        const char* what;
        int mode;
        std::vector<std::string> fault;
        LONG initialize;
        LONG verify;  // of 0x5A written at 8
    } cases[] = {
        {"offset of 3 bits", 0, {"offset", "3"}, PV_OK, PV_OK},
        {"offset of 5 bits", 1, {"offset", "5"}, PV_OK, PV_OK},
        {"never in sync", 1, {"nosync"}, PV_ERR_PROG_SYNC, 0},
        {"stuck cell", 1, {"stuck", "8", "0"}, PV_OK, PV_ERR_PROG_VERIFY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new session for each case, so that no fault or half-finished programming carries over
        // into the next.
        Programming p(c.mode);
        std::vector<std::string> steer = {"serialsim", "avr", "fault"};
        // Appends the fault's own words to the command: the last case sends "serialsim avr fault
        // stuck 8 0", naming the address that is written and verified below.
        steer.insert(steer.end(), c.fault.begin(), c.fault.end());
        p.steer(steer);
        ASSERT_EQ(p.api.update_initialize(c.mode, 0, kGuard), c.initialize);
        if (c.initialize != PV_OK) continue;
        EXPECT_EQ(p.api.update_write(8, 0x5A, kGuard), PV_OK);
        // The write to the stuck cell still succeeds, as its echo is right; only reading the cell
        // back reveals the fault.
        EXPECT_EQ(p.api.update_verify(8, 0x5A, kGuard), c.verify);
        EXPECT_EQ(p.violations(), "");
    }
}

// Here the write follows the initialisation directly, so its echo is checked, unlike the write
// after a verify in the byte address test above.
TEST(Firmware, AWrongEchoFailsTheWriteAndProgrammingCanStartAgain) {
    Programming p(0);
    ASSERT_EQ(p.api.update_initialize(0, 0, kGuard), PV_OK);
    p.steer({"serialsim", "avr", "fault", "flipecho"});
    EXPECT_EQ(p.api.update_write(8, 0x5A, kGuard), PV_ERR_PROG_ECHO);
    // Programming is entered again without a shutdown in between, and the write that failed then
    // goes through.
    ASSERT_EQ(p.api.update_initialize(0, 0, kGuard), PV_OK);
    EXPECT_EQ(p.api.update_write(8, 0x5A, kGuard), PV_OK);
    EXPECT_EQ(p.api.update_verify(8, 0x5A, kGuard), PV_OK);
}

}  // namespace
