// PvDrv as a program outside the system loads it, in sessions of NT4, XP
// and 98, on the simulated serial adapter behind the session's kernel host:
// LmNtDrv on NT4, the serial model's WDM interface on XP, the 9x virtual
// device on 98.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "devapi/testing/pvdrv_session.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"

namespace {

using mv::platform::OsClass;
using mv::pvdrv::client::Api;
using mv::pvdrv::client::Recorder;
using mv::pvdrv::testing::is_9x;
using mv::pvdrv::testing::kDeviceReset;
using mv::pvdrv::testing::kWaitMs;
using mv::pvdrv::testing::Session;

// Each test of this fixture runs once for each Windows class in the list at the end, with a
// Session of its own.
class PvDrvSession : public ::testing::TestWithParam<OsClass> {};

// Every export's checks, in order, before PvInitialize, with the device
// closed and with it open.
TEST_P(PvDrvSession, EveryExportChecksItsArgumentsAndStateInOrder) {
    Recorder r;
    Session s(GetParam());
    const Api& a = s.api;
    const bool vxd = is_9x(s.os);
    std::vector<std::uint8_t> buffer(400);
    // -1 is a value that none of the output checks expects, so an export that fails to write its
    // output is noticed.
    LONG out = -1;
    LONG result = 0;
    // Makes a check to be run later: `out` is taken by reference and read after the call, while
    // the expected value is copied now.
    auto written = [&](LONG v) { return [&out, v] { return out == v; }; };
    // The level after a success, 0 after a failure.
    auto level_or_0 = [&](LONG v) {
        return [&out, &result, v] { return out == (result == PV_OK ? v : 0); };
    };
    // One call with its expected result in each of three states: before PvInitialize, initialised
    // with the device closed, and with it open. The reserved, guard, null buffer and zero length
    // rows give the same error in all three, which shows that those checks come before the state
    // check.
    struct Row {
        const char* what;
        std::function<LONG()> call;
        LONG before, closed, open;
        std::function<bool()> output = nullptr;  // what it left in its output
    };
    const LONG n = PV_ERR_NOT_INITIALISED;
    // PvCheckIrq: the kernel drivers refuse the 9x function (ERROR_INVALID_FUNCTION);
    // the virtual device knows the machine's lines (IRQ 3 serves COM2).
    const LONG irq_used = vxd ? PV_ERR_FAILED : ERROR_INVALID_FUNCTION;
    const LONG irq_free = vxd ? PV_OK : ERROR_INVALID_FUNCTION;
    // The kernel drivers always answer 0; the virtual device 0 only while a
    // PC card is in, and this machine has none.
    const LONG dev_type = vxd ? PV_ERR_FAILED : PV_OK;
    // The order of the rows matters: the rows that set the volumes to 20 and 7 come before those
    // that read them back. Before PvInitialize the sets fail, and the reads must then leave 0.
    const std::vector<Row> rows = {
        {"shutdown reserved", [&] { return a.shutdown(1); }, -14, -14, -14},
        {"open reserved", [&] { return a.open(0, 1); }, -14, -14, -14},
        {"openex reserved", [&] { return a.open_ex(0, 1); }, -14, -14, -14},
        {"close reserved", [&] { return a.close(1); }, -14, -14, -14},
        {"closeex reserved", [&] { return a.close_ex(1); }, -14, -14, -14},
        {"read reserved first", [&] { return a.read(1, 0, nullptr, 1); }, -14, -14, -14},
        {"read null buffer before length", [&] { return a.read(1, 0, nullptr, 0); }, -1, -1, -1},
        {"read length 0", [&] { return a.read(1, 0, buffer.data(), 0); }, -2, -2, -2},
        {"write null buffer", [&] { return a.write(1, 10, nullptr, 0); }, -1, -1, -1},
        {"write length 0", [&] { return a.write(1, 0, buffer.data(), 0); }, -2, -2, -2},
        {"command", [&] { return a.command(1, 0, 0, 0); }, n, PV_ERR_NOT_OPEN, PV_OK},
        {"softreset reserved", [&] { return a.software_reset(1); }, -14, -14, -14},
        {"softreset", [&] { return a.software_reset(0); }, n, PV_ERR_NOT_OPEN, PV_OK},
        {"hardreset reserved", [&] { return a.hardware_reset(1); }, -14, -14, -14},
        {"hardreset", [&] { return a.hardware_reset(0); }, n, PV_ERR_NOT_OPEN, PV_OK},
        {"version null", [&] { return a.driver_version(nullptr); }, n, PV_OK, PV_OK},
        {"volume reserved", [&] { return a.set_volume(0, 16, 1); }, -14, -14, -14},
        {"volume direction", [&] { return a.set_volume(2, 16, 0); }, n, -2, -2},
        {"volume level 33", [&] { return a.set_volume(0, 33, 0); }, n, -2, -2},
        {"volume receive 20", [&] { return a.set_volume(0, 20, 0); }, n, PV_OK, PV_OK},
        {"volume transmit 7", [&] { return a.set_volume(1, 7, 0); }, n, PV_OK, PV_OK},
        {"get volume reserved writes 0 first", [&] { return a.get_volume(0, &out, 1); }, -14, -14,
         -14, written(0)},
        {"get volume direction", [&] { return a.get_volume(5, &out, 0); }, n, -2, -2, written(0)},
        {"get volume receive", [&] { return a.get_volume(0, &out, 0); }, n, PV_OK, PV_OK,
         level_or_0(20)},
        {"get volume transmit", [&] { return a.get_volume(1, &out, 0); }, n, PV_OK, PV_OK,
         level_or_0(7)},
        {"flow reserved", [&] { return a.suspend(0, 1, 1); }, -14, -14, -14},
        {"flow direction", [&] { return a.suspend(2, 1, 0); }, n, -2, -2},
        {"flow value", [&] { return a.suspend(0, 2, 0); }, n, -2, -2},
        {"flow on", [&] { return a.suspend(1, 1, 0); }, n, PV_OK, PV_OK},
        {"update guard first", [&] { return a.update_initialize(7, 0, 1); }, -14, -14, -14},
        {"update mode", [&] { return a.update_initialize(3, 0, PV_UPDATE_GUARD); }, n, -2, -2},
        {"update write guard", [&] { return a.update_write(0, 0, 0); }, -14, -14, -14},
        {"update verify guard", [&] { return a.update_verify(0, 0, 0); }, -14, -14, -14},
        {"update shutdown guard", [&] { return a.update_shutdown(0); }, -14, -14, -14},
        {"driver callback", [&] { return a.driver_callback(&out); }, n, PV_OK, PV_OK},
        {"irq of COM2", [&] { return a.check_irq(3); }, n, irq_used, irq_used},
        {"irq 5", [&] { return a.check_irq(5); }, n, irq_free, irq_free},
        {"device type", [&] { return a.dev_type(1); }, n, dev_type, dev_type},
    };
    auto run_rows = [&](int state) {
        for (const Row& r : rows) {
            // Reset for every row, so that a value left by an earlier row cannot satisfy this
            // one's check.
            out = -1;
            LONG expected = state == 0 ? r.before : state == 1 ? r.closed : r.open;
            result = r.call();
            EXPECT_EQ(result, expected) << r.what << " in state " << state;
            if (r.output) {
                EXPECT_TRUE(r.output()) << r.what << " left " << out;
            }
        }
    };

    LONG version = 0;
    auto user = reinterpret_cast<LONG_PTR>(&version);
    // The reserved argument is refused before the version is written, so `version` stays 0.
    EXPECT_EQ(a.initialize(nullptr, user, nullptr, 0, nullptr, 0, 17, &version, 1), -14);
    EXPECT_EQ(version, 0);
    // All five types give -2, but at different points. 8, 9 and 10 pass the first check, get the
    // version written and then find no back end; 11 and 0 are refused before the version is
    // written.
    for (LONG type : {8, 9, 10, 11, 0}) {
        version = 0;
        EXPECT_EQ(a.initialize(nullptr, 0, nullptr, 0, nullptr, 0, type, &version, 0), -2) << type;
        EXPECT_EQ(version, type == 11 || type == 0 ? 0 : PV_LIBRARY_VERSION) << type;
    }
    // `out` goes from -1 to 0 although the call fails, because the export clears it before looking
    // at the state.
    EXPECT_EQ(a.driver_version(&out), n);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(a.open(0, 0), n);
    EXPECT_EQ(a.close(0), n);
    EXPECT_EQ(a.shutdown(0), n);
    EXPECT_EQ(a.read(1, 10, buffer.data(), 0), n);
    run_rows(0);

    ASSERT_EQ(r.initialize(a), PV_OK);
    // The refused second call leaves the first engine in place, and the rows for state 1 run on
    // it.
    EXPECT_EQ(r.initialize(a), PV_ERR_ALREADY_INITIALISED);
    EXPECT_EQ(a.close(0), PV_ERR_NOT_OPEN);
    EXPECT_EQ(a.close_ex(0), PV_ERR_NOT_OPEN);
    run_rows(1);
    EXPECT_EQ(a.driver_version(&out), PV_OK);
    // The virtual device and the kernel drivers number their versions differently, so the two
    // expected values cannot be compared with each other.
    EXPECT_EQ(out, vxd ? 3025 : 0x01000019);

    ASSERT_EQ(a.open(0, 0), PV_OK);
    // Waits for the device to report its reset before the rows send it commands.
    ASSERT_TRUE(r.wait_event(kDeviceReset, kWaitMs));
    EXPECT_EQ(a.open(0, 0), PV_ERR_ALREADY_OPEN);
    EXPECT_EQ(a.open_ex(0, 0), PV_ERR_ALREADY_OPEN);
    run_rows(2);
    EXPECT_EQ(a.close(0), PV_OK);
    EXPECT_EQ(a.shutdown(0), PV_OK);
    // The engine is gone after a successful shutdown, so a repeat gets the same answer as a
    // library that was never initialised.
    EXPECT_EQ(a.shutdown(0), n);
    // Initialised again after the shutdown.
    EXPECT_EQ(r.initialize(a), PV_OK);
    EXPECT_EQ(a.shutdown(0), PV_OK);
}

TEST_P(PvDrvSession, EventsReachTheCallbackFoldedAndLongOnesWithTheirPayload) {
    Recorder r;
    Session s(GetParam());
    s.start(r);
    ASSERT_TRUE(s.ok({"serialsim", "ring", "500,500", "1"}));
    EXPECT_TRUE(r.wait_event(118, kWaitMs));
    ASSERT_TRUE(s.ok({"serialsim", "key", "7"}));
    auto digit = r.wait_event(0x40, kWaitMs);
    ASSERT_TRUE(digit);
    EXPECT_EQ(digit->parameter, 7);
    // next_event takes whatever comes next, where wait_event looks for a given code, so this also
    // checks that nothing comes between the digit and its end event.
    auto end = r.next_event(kWaitMs);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->code, 0x5F);
    ASSERT_TRUE(s.ok({"serialsim", "long", "0xE1", "0102030405"}));
    auto longer = r.wait_event(0xE1, kWaitMs);
    ASSERT_TRUE(longer);
    EXPECT_TRUE(longer->long_event);
    // For a long event the parameter is the payload's length, here the five bytes sent, and not a
    // value from the device.
    EXPECT_EQ(longer->parameter, 5);
    EXPECT_EQ(longer->payload, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    // A command and its reply.
    EXPECT_EQ(s.api.command(33, 0, 0, 0), PV_OK);
    auto caps = r.wait_event(226, kWaitMs);
    ASSERT_TRUE(caps);
    // The reply to command 33 is a long event too, so 8 is the number of bytes in its payload.
    EXPECT_EQ(caps->parameter, 8);
}

TEST_P(PvDrvSession, AudioGoesBothWaysThroughTheSlots) {
    Recorder r;
    Session s(GetParam());
    ASSERT_TRUE(s.ok({"serialsim", "say", "counter"}));
    s.start(r);
    // Buffers 0 to 31 fill the slots, 32 is for the read that must be refused, and 33 for the one
    // queued after a slot has come free. Each read has its own buffer because they are all pending
    // together.
    std::vector<std::vector<std::uint8_t>> buffers(34, std::vector<std::uint8_t>(4000));
    for (int i = 0; i < 32; ++i) ASSERT_EQ(s.api.read(i, 4000, buffers[i].data(), 0), PV_OK) << i;
    EXPECT_EQ(s.api.read(32, 4000, buffers[32].data(), 0), PV_ERR_NO_SLOT);
    auto first = r.next_read(kWaitMs);
    ASSERT_TRUE(first);
    // The reads finish in the order they were queued, so the first to come back has tag 0.
    EXPECT_EQ(first->tag, 0);
    EXPECT_EQ(first->bytes, 4000);
    // The device's counter, every byte one more than the last.
    int steps = 0;
    // The cast makes the counter's wrap from 255 to 0 count as a step of one; without it the sum
    // would be 256 and never match.
    for (std::size_t i = 1; i < first->data.size(); ++i)
        steps += first->data[i] == static_cast<std::uint8_t>(first->data[i - 1] + 1);
    // 4000 bytes have 3999 neighbouring pairs, so the limit allows up to 98 breaks in the count.
    EXPECT_GT(steps, 3900);

    // Accepted where tag 32 was refused: the slot of a finished read is free by the time its
    // callback runs.
    EXPECT_EQ(s.api.read(33, 4000, buffers[33].data(), 0), PV_OK);

    std::vector<std::uint8_t> tone(800);
    // The cast keeps the low byte, so the pattern wraps: index 100 gives 300, stored as 44.
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::uint8_t>(i * 3);
    ASSERT_EQ(s.api.write(7, 800, tone.data(), 0), PV_OK);
    auto done = r.next_write(kWaitMs);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->tag, 7);
    EXPECT_EQ(done->bytes, 800);
    EXPECT_EQ(s.api.close(0), PV_OK);
}

TEST_P(PvDrvSession, AReadGoesToTheDriverInTheLengthItTakes) {
    Recorder r;
    Session s(GetParam());
    s.start(r);
    // The virtual device reads whole tens of bytes.
    std::vector<std::uint8_t> buffer(25);
    ASSERT_EQ(s.api.read(1, 25, buffer.data(), 0), PV_OK);
    auto t = r.next_read(kWaitMs);
    ASSERT_TRUE(t);
    // The virtual device's read is cut down to whole tens, 25 to 20; the kernel drivers take the
    // length as it is.
    EXPECT_EQ(t->bytes, is_9x(s.os) ? 20 : 25);
}

TEST_P(PvDrvSession, ASoftwareResetGivesTheQueuedReadsBackEmpty) {
    Recorder r;
    Session s(GetParam());
    s.start(r);
    std::vector<std::uint8_t> a(4000), b(4000);
    ASSERT_EQ(s.api.read(1, 4000, a.data(), 0), PV_OK);
    ASSERT_EQ(s.api.read(2, 4000, b.data(), 0), PV_OK);
    // Must come before the device has filled the first 4000 bytes, or tag 1 would come back with
    // data and the check for 0 bytes would fail.
    ASSERT_EQ(s.api.software_reset(0), PV_OK);
    for (LONG tag : {1, 2}) {
        auto t = r.next_read(kWaitMs);
        ASSERT_TRUE(t);
        // The flushed reads come back in the order they were queued, each with its own tag, so a
        // caller can tell which buffers are its own again.
        EXPECT_EQ(t->tag, tag);
        EXPECT_EQ(t->bytes, 0);
    }
    // The slots are free again and the device still streams.
    ASSERT_EQ(s.api.read(3, 800, a.data(), 0), PV_OK);
    // This read comes back with its full 800 bytes, so it was filled by the device and not
    // flushed.
    auto t = r.next_read(kWaitMs);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->bytes, 800);
}

TEST_P(PvDrvSession, EventsStillArriveAfterACloseAndAnOpen) {
    Recorder r;
    Session s(GetParam());
    s.start(r);
    ASSERT_EQ(s.api.close(0), PV_OK);
    ASSERT_EQ(s.api.open(0, 0), PV_OK);
    // Each open brings a new reset event. Waiting for it makes sure that the event thread serves
    // the reopened device before the ring is simulated.
    ASSERT_TRUE(r.wait_event(kDeviceReset, kWaitMs));
    ASSERT_TRUE(s.ok({"serialsim", "ring", "300,300", "1"}));
    EXPECT_TRUE(r.wait_event(118, kWaitMs));
    // The same round once more through the Ex forms, which skip the notices to the hidden
    // application but must leave events working just as well.
    ASSERT_EQ(s.api.close_ex(0), PV_OK);
    ASSERT_EQ(s.api.open_ex(0, 0), PV_OK);
    ASSERT_TRUE(r.wait_event(kDeviceReset, kWaitMs));
    ASSERT_TRUE(s.ok({"serialsim", "offhook"}));
    EXPECT_TRUE(r.wait_event(99, kWaitMs));
}

TEST_P(PvDrvSession, ACallbackBlockingPastTheStopWaitFailsShutdownUntilItReturns) {
    Recorder r;
    Session s(GetParam());
    s.start(r);
    // Set before the event is raised, so that the off-hook event is the one whose callback blocks.
    r.block_next_event();
    ASSERT_TRUE(s.ok({"serialsim", "offhook"}));
    // Without this wait the shutdown could stop the event thread before the callback is entered,
    // and it would then succeed.
    ASSERT_TRUE(mv::testing::wait_until([&] { return r.blocked_now(); }, kWaitMs));
    // The failed shutdown keeps the engine and the library initialised; that is why the second
    // call can finish the work once the callback has returned, and only the third finds nothing to
    // shut down.
    EXPECT_EQ(s.api.shutdown(0), PV_ERR_FAILED);
    r.release();
    EXPECT_EQ(s.api.shutdown(0), PV_OK);
    EXPECT_EQ(s.api.shutdown(0), PV_ERR_NOT_INITIALISED);
}

// The session tool as a person uses it: one process runs PvDrv through a
// call, its audio and a firmware image, and the tool then shows the image
// in the controller's flash.
TEST_P(PvDrvSession, TheSessionToolRunsADeviceAndProgramsItsFirmware) {
    // PvDrv is not initialised in this process: the tool started below runs it in a process of its
    // own and holds the device.
    Session s(GetParam());
    s.steer({"serialsim", "say", "counter"});
    // Has to match the mode "1" given to the tool's program step, as each programming mode expects
    // its own wiring.
    s.steer({"serialsim", "avr", "wiring", "1"});
    std::vector<std::uint8_t> image(64);
    // 37 is odd, so the 64 bytes all differ modulo 256 and a swapped or shifted byte would show.
    // The first three are 05, 2a and 4f.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 37 + 5);
    const std::string image_path = s.root() + "/image.bin";
    FILE* f = std::fopen(image_path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);

    // The words are a script that the tool works through in order. Its first waits, for events 127
    // and 118, let this test act at the right moment; the second open is followed by its own wait
    // for 127 before the programming starts.
    mv::kernel::testing::Program tool(
        {"mvctl", "pvdrv", "init",    "open",     "wait", "127",   "wait",    "118",   "command",
         "33",    "wait",  "226",     "read",     "800",  "write", "800",     "close", "open",
         "wait",  "127",   "program", image_path, "1",    "close", "shutdown"});
    ASSERT_EQ(tool.until("init"), "init 0 version 1035");
    ASSERT_EQ(tool.until("event 127"), "event 127 0");
    // Sent only after event 127 has been printed, when the device is up and the tool has gone on
    // to wait for 118.
    s.steer({"serialsim", "ring", "300,300", "1"});
    EXPECT_EQ(tool.until("event 118"), "event 118 0");
    EXPECT_EQ(tool.until("long 226"), "long 226 8 8f89f00f05000000");
    // Only the start of the line is compared, because the audio bytes after the colon depend on
    // where the device's counter stood.
    EXPECT_EQ(tool.until("read-done").rfind("read-done tag 1 bytes 800:", 0), 0u);
    EXPECT_EQ(tool.until("write-done"), "write-done tag 2 bytes 800");
    EXPECT_EQ(tool.until("fw-verify"), "fw-verify 0 64 bytes");
    EXPECT_EQ(tool.until("fw-shutdown"), "fw-shutdown 0");
    EXPECT_EQ(tool.until("shutdown"), "shutdown 0");
    EXPECT_EQ(tool.wait(), 0);

    auto shown = mv::testing::run_program("mvctl", {"serialsim", "avr", "flash"});
    EXPECT_EQ(shown.exit_code, 0);
    std::string expected;
    // Builds the dump the tool should print, sixteen bytes to a line, the first beginning "0000:
    // 05 2a 4f". The image's 64 bytes make four full lines, so the inner loop stays within the
    // image; a length that is not a multiple of 16 would run past it.
    for (std::size_t a = 0; a < image.size(); a += 16) {
        char line[24];
        std::snprintf(line, sizeof line, "%04zx:", a);
        expected += line;
        for (std::size_t i = a; i < a + 16; ++i) {
            // Just large enough for a space, two digits and the terminator, as an image byte never
            // needs more than two hex digits.
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", image[i]);
            expected += hex;
        }
        expected += "\n";
    }
    EXPECT_EQ(shown.out, expected);
    EXPECT_EQ(mv::testing::run_program("mvctl", {"serialsim", "avr", "violations"}).out, "");
}

// Unloaded while initialised, the library closes its engine: the device is
// free for the next client.
TEST(PvDrvLibrary, UnloadingItWhileInitialisedLetsTheDeviceGo) {
    Recorder r;
    Session s(OsClass::NT4);
    s.start(r);
    // Shows that the library holds the device exclusively. Without this, the successful open after
    // the unload would prove nothing.
    HANDLE busy = CreateFile("\\\\.\\LmDevice0", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, 0, 0);
    EXPECT_EQ(busy, INVALID_HANDLE_VALUE);
    // Unloading without PvShutdown leaves the closing to DllMain's detach branch.
    s.api.unload();
    HANDLE h = INVALID_HANDLE_VALUE;
    // Tried repeatedly, as the device need not be free at the very moment the unload returns. `h`
    // keeps the handle of the attempt that succeeds, and it is closed below.
    EXPECT_TRUE(mv::testing::wait_until([&] {
        h = CreateFile("\\\\.\\LmDevice0", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       0, 0);
        return h != INVALID_HANDLE_VALUE;
    }));
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    // The adapter is no longer powered by its port, so the library's close has reached the device
    // itself.
    EXPECT_EQ(s.steer({"serialsim", "state"}).rfind("state=off", 0), 0u);
}

// On 2000 and XP the hidden application's "Com-Port" picks the interface:
// 0 (or none) the PC card's, which this machine does not have.
TEST(PvDrvLibrary, TheWdmBackEndLooksForThePcCardWithoutAComPort) {
    Recorder r;
    Session s(OsClass::XP);
    HKEY key = 0;
    RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Porvent\\Lumora\\PvHide32", 0, KEY_ALL_ACCESS,
                 &key);
    // Removes the value altogether, so the first attempt covers a missing "Com-Port" and the
    // second an explicit 0.
    RegDeleteValue(key, "Com-Port");
    RegCloseKey(key);
    EXPECT_EQ(r.initialize(s.api), PV_ERR_DEVICE);
    mv::pvdrv::testing::set_com_port(0);
    // PV_ERR_DEVICE again and not PV_ERR_ALREADY_INITIALISED: a failed PvInitialize leaves no
    // engine behind, so the same process can simply try again.
    EXPECT_EQ(r.initialize(s.api), PV_ERR_DEVICE);
    mv::pvdrv::testing::set_com_port(2);
    EXPECT_EQ(r.initialize(s.api), PV_OK);
    EXPECT_EQ(s.api.shutdown(0), PV_OK);
}

// The virtual device finds the PC card in whichever slot it is, and leaves
// alone the adapter it is serving on COM2.
TEST(PvDrvLibrary, TheVirtualDeviceTellsWhetherAPcCardIsIn) {
    Recorder r;
    Session s(OsClass::Win98);
    s.start(r);
    // The adapter on COM2 is open at this point and must not be mistaken for a PC card.
    EXPECT_EQ(s.api.dev_type(1), PV_ERR_FAILED);
    for (const char* slot : {"COM3", "COM4"}) {
        ASSERT_TRUE(s.ok({"pccard", "insert", slot}));
        EXPECT_EQ(s.api.dev_type(1), PV_OK) << slot;
        // The second call passes a different query value and must give the same answer while the
        // card is still in.
        EXPECT_EQ(s.api.dev_type(0), PV_OK) << slot << ", asked again";
        ASSERT_TRUE(s.ok({"pccard", "eject", slot}));
        EXPECT_EQ(s.api.dev_type(1), PV_ERR_FAILED) << slot << " empty";
    }
    // An event from COM2 after all the slot queries shows that they did not disturb the device
    // being served.
    ASSERT_TRUE(s.ok({"serialsim", "ring", "300,300", "1"}));
    EXPECT_TRUE(r.wait_event(118, kWaitMs));
}

// The virtual device's version, as its key gives it.
TEST(PvDrvLibrary, AnOldVirtualDeviceIsRefused) {
    Recorder r;
    Session s(OsClass::Win98);
    // Creates the key if need be and overwrites the version, so it can also be called while the
    // library is initialised.
    auto set_version = [&](DWORD v) {
        HKEY key = 0;
        RegCreateKeyEx(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\VxD\\lumo", 0,
                       nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        RegSetValueEx(key, "Version", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
        RegCloseKey(key);
    };
    // The two versions sit on either side of the limit: 3012 is refused and 3013 is the lowest
    // accepted.
    set_version(3012);
    EXPECT_EQ(r.initialize(s.api), PV_ERR_OLD_DRIVER);
    set_version(3013);
    ASSERT_EQ(r.initialize(s.api), PV_OK);
    LONG result = -1, version = 0;
    // Version 3013 is enough to initialise but not for this call, which has a higher limit of its
    // own and leaves `result` at -1 when it refuses.
    EXPECT_EQ(s.api.driver_callback(&result), PV_ERR_OLD_DRIVER);
    EXPECT_EQ(result, -1);
    // Raised without a new PvInitialize, yet both calls below see it, so the version is not fixed
    // when the library is initialised.
    set_version(3025);
    EXPECT_EQ(s.api.driver_version(&version), PV_OK);
    EXPECT_EQ(version, 3025);
    EXPECT_EQ(s.api.driver_callback(&result), PV_OK);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(s.api.shutdown(0), PV_OK);
}

// One class for each back end: LmNtDrv on NT4, the WDM interface on XP and the virtual device on
// 98. class_name puts the class into each test's name.
INSTANTIATE_TEST_SUITE_P(Classes, PvDrvSession,
                         ::testing::Values(OsClass::NT4, OsClass::XP, OsClass::Win98),
                         mv::pvdrv::testing::class_name);

}  // namespace
