/*
 * Tests the simulated adapter from outside, through the same device interfaces a program would
 * use. One part runs the session tool and a reader as separate processes, the others steer the
 * adapter through UsbSimClient and watch its HID reports, its state text and its audio. Each test
 * has a test root of its own, made before the adapter is plugged. Most checks depend on order: a
 * steering request is followed by blocking reads that must bring its reports one by one.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/hid/hid.h"
#include "platform/hid/setupapi.h"
#include "platform/testing/spandsp_oracle.h"
#include "platform/testing/test_root.h"
#include "sim/usb/audio_model.h"
#include "sim/usb/usb_device_names.h"
#include "sim/usb/usbsim_client.h"

namespace {

// A program of the build, run as a person runs it: its exit code and what
// it printed.
struct Program {
    pid_t pid = -1;
    int out = -1;

    explicit Program(const std::vector<std::string>& argv) {
        pid = mv::testing::spawn_program(argv[0], {argv.begin() + 1, argv.end()}, &out);
        EXPECT_GE(pid, 0);
    }
    ~Program() {
        if (out >= 0) close(out);
    }
    // Reads a byte at a time so that nothing after the newline is taken from the pipe and the next
    // call starts at the next line. At the end of the output it returns what it has, so "" can
    // mean an empty line or no output at all.
    std::string line() {
        std::string s;
        char c;
        while (read(out, &c, 1) == 1 && c != '\n') s.push_back(c);
        return s;
    }
    int wait() { return mv::testing::wait_child(pid, 30000); }
};

int tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"mvctl"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The temporary Program lives until the end of the statement, so the pipe stays open until the
    // tool has exited.
    return Program(argv).wait();
}

}  // namespace

TEST(UsbSimAcrossProcesses, AnotherProcessReadsTheRingTheToolStarts) {
    mv::testing::ScopedTestRoot root;
    ASSERT_EQ(tool({"usbsim", "plug", "6"}), 0);
    Program reader({"usbsim_reader", "3"});
    // The ring may start only after the reader reports that it is ready; otherwise the first
    // bursts could pass before its device is open and the count would fall short of 3.
    ASSERT_EQ(reader.line(), "ready");
    ASSERT_EQ(tool({"usbsim", "ring", "100,100", "3"}), 0);
    EXPECT_EQ(reader.line(), "saw 3 bursts");
    EXPECT_EQ(reader.wait(), 0);
}

TEST(UsbSimAcrossProcesses, ToolShowsWhatTheDeviceReceived) {
    mv::testing::ScopedTestRoot root;
    ASSERT_EQ(tool({"usbsim", "plug"}), 0);
    Program reports({"mvctl", "usbsim", "reports"});
    // Nothing has been written to the device yet, so the tool prints no line and still exits with
    // 0.
    EXPECT_EQ(reports.line(), "");
    EXPECT_EQ(reports.wait(), 0);
    EXPECT_NE(tool({"usbsim", "key", "X"}), 0);
    EXPECT_NE(tool({"usbsim", "-u", "3", "offhook"}), 0);  // no such unit
    EXPECT_EQ(tool({"usbsim", "unplug"}), 0);
    // With its adapter unplugged the session has none left, so a request without a unit is refused
    // too.
    EXPECT_NE(tool({"usbsim", "offhook"}), 0);
}

// The first HID device of the session, opened for synchronous reads and
// writes as the USB library opens it; INVALID_HANDLE_VALUE when none.
HANDLE open_first_hid() {
    GUID hid;
    HidD_GetHidGuid(&hid);
    HDEVINFO list = SetupDiGetClassDevs(&hid, nullptr, 0, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    char buffer[512];
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA*>(buffer);
    // SetupAPI expects the size of the fixed structure here, not of the buffer behind it; the
    // buffer's size is passed to the call itself. The path is copied into the buffer, so it can
    // still be used after the list is destroyed.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA);
    const bool found =
        SetupDiEnumDeviceInterfaces(list, nullptr, &hid, 0, &data) &&
        SetupDiGetDeviceInterfaceDetail(list, &data, detail, sizeof buffer, nullptr, nullptr);
    SetupDiDestroyDeviceInfoList(list);
    if (!found) return INVALID_HANDLE_VALUE;
    return CreateFile(detail->DevicePath, GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, 0);
}

// The next input report the device sends.
std::vector<unsigned char> next_report(HANDLE h) {
    // A read must have room for the whole report: the report id in byte 0 and 64 bytes of data.
    // The byte numbers used by the masks below count from that id.
    std::vector<unsigned char> report(65, 0);
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(h, report.data(), 65, &n, nullptr));
    EXPECT_EQ(n, 65u);
    return report;
}

// This bit is inverted: it is clear during a burst and set when the line does not ring.
constexpr unsigned char kRingIdle = 0x40;     // input byte 1
constexpr unsigned char kKeyCodeMask = 0x1F;  // input byte 1
constexpr unsigned char kParallel = 0x80;     // input byte 2

// A Lite plugged in a session of its own, and its HID device opened as the
// USB library opens it.
class UsbSimSteering : public ::testing::Test {
  protected:
    // The root is a member and so exists before this runs; the adapter is plugged into this test's
    // own session. If a step fails here, the test body is not run.
    void SetUp() override {
        sim = mv::sim::usb::UsbSimClient::plug(5);
        ASSERT_TRUE(sim);
        h = open_first_hid();
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
    }
    // The destructor's body runs before the members are destroyed, so the handle is closed while
    // the session root still exists.
    ~UsbSimSteering() override {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }

    mv::testing::ScopedTestRoot root;
    std::optional<mv::sim::usb::UsbSimClient> sim;
    HANDLE h = INVALID_HANDLE_VALUE;
};

TEST_F(UsbSimSteering, TakingTheLineStopsTheRing) {
    // A long first burst, so that it is on when the PC answers.
    ASSERT_TRUE(sim->ring("60000,1000"));
    unsigned char report[65];
    DWORD n = 0;
    // This read blocks until the first burst begins, so the answer below is sure to meet a ringing
    // line.
    ASSERT_TRUE(ReadFile(h, report, 65, &n, nullptr));
    EXPECT_EQ(report[1] & 0x40, 0);
    // The PC answers with switching 26 (mode 1): the exchange stops ringing.
    unsigned char answer[65] = {0, 0x10, 0x20, '@', 8, 0x01, 0x1F, 0x72};
    ASSERT_TRUE(WriteFile(h, answer, 65, &n, nullptr));
    ASSERT_TRUE(ReadFile(h, report, 65, &n, nullptr));
    EXPECT_EQ(report[1] & 0x40, 0x40);
    std::string state = sim->state();
    // The device's ring detector, its line switch and the exchange's cadence are separate entries
    // of the state text; taking the line has to change all three.
    EXPECT_NE(state.find("ring=idle"), std::string::npos) << state;
    EXPECT_NE(state.find("line=seized"), std::string::npos) << state;
    EXPECT_NE(state.find("line-ring=stopped"), std::string::npos) << state;
    // A cadence that cannot be parsed is refused by the host and shows up as false.
    EXPECT_FALSE(sim->ring("nonsense"));
}

TEST_F(UsbSimSteering, PickingUpTheParallelTelephoneStopsTheRing) {
    ASSERT_TRUE(sim->ring("60000,1000"));
    EXPECT_EQ(next_report(h)[1] & kRingIdle, 0);
    ASSERT_TRUE(sim->parallel_phone(true));
    // One steering request gives two reports in a fixed order: first the parallel telephone's bit,
    // then the end of the ring. Reading them the other way round would fail both checks.
    auto report = next_report(h);
    EXPECT_EQ(report[2] & kParallel, kParallel);
    report = next_report(h);
    EXPECT_EQ(report[1] & kRingIdle, kRingIdle);
    EXPECT_NE(sim->state().find("line-ring=stopped"), std::string::npos) << sim->state();
    // Put down again, it rings no more: the exchange's call was answered.
    ASSERT_TRUE(sim->parallel_phone(false));
    EXPECT_EQ(next_report(h)[2] & kParallel, 0);
}

TEST_F(UsbSimSteering, AKeyIsHeldForItsTimeOrUntilTheNextKey) {
    // Held far longer than the test: only the next key releases it.
    ASSERT_TRUE(sim->key("volup", false, 60000));
    EXPECT_EQ(next_report(h)[1] & kKeyCodeMask, 18);
    EXPECT_NE(sim->state().find("key=18"), std::string::npos) << sim->state();
    ASSERT_TRUE(sim->key("5"));
    // The new key first releases the held one, so three reports follow: code 0 for the release of
    // 18, code 5 for the press, code 0 for its own release.
    EXPECT_EQ(next_report(h)[1] & kKeyCodeMask, 0);
    EXPECT_EQ(next_report(h)[1] & kKeyCodeMask, 5);
    EXPECT_EQ(next_report(h)[1] & kKeyCodeMask, 0);
    // A short hold ends by itself.
    ASSERT_TRUE(sim->key("voldown", false, 50));
    EXPECT_EQ(next_report(h)[1] & kKeyCodeMask, 19);
    EXPECT_EQ(next_report(h)[1] & kKeyCodeMask, 0);
    // A hold time must be a whole number from 1 to 60000 with nothing after it: 60000 was taken
    // above, while 60001 and "5ms" are refused.
    for (const char* bad : {"0", "60001", "x", "5ms"})
        EXPECT_FALSE(sim->ok({"key", "1", bad})) << bad;
    // The second telephone's word comes before the time, and any word after the time makes the
    // request invalid.
    EXPECT_FALSE(sim->ok({"key", "1", "second", "100", "more"}));
    EXPECT_TRUE(sim->ok({"key", "1", "second", "100"}));
}

TEST_F(UsbSimSteering, AWrittenSerialNumberIsTheSerialStringFromThenOn) {
    unsigned char report[65] = {0, 'K', 'D', 'X', '!', 0x10};
    const std::string serial = "MV05-424242";
    // The 11 characters go into bytes 6 to 16, after the report id and the five command bytes; the
    // zeros that fill the rest of the report end the string.
    std::copy(serial.begin(), serial.end(), report + 6);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, report, 65, &n, nullptr));
    WCHAR text[64] = {};
    ASSERT_TRUE(HidD_GetSerialNumberString(h, text, sizeof text));
    std::string got;
    for (std::size_t i = 0; i < 64 && text[i]; ++i) got.push_back(static_cast<char>(text[i]));
    EXPECT_EQ(got, serial);
}

// An adapter plugged with an extended capability word reports it in bytes
// 4 to 6 of its capabilities; a word beyond 24 bits is refused.
TEST(UsbSimPlug, TheExtendedWordIsTheOneAskedFor) {
    struct Case {
        const char* ext;
        bool plugged;
        unsigned char bytes[3];
    } cases[] = {{nullptr, true, {0x01, 0x00, 0x00}},
                 {"0x12402", true, {0x02, 0x24, 0x01}},
                 {"0x1000000", false, {}},
                 {"x", false, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext ? c.ext : "none");
        // A fresh root for each case gives it a session without adapters, so the first HID device
        // found is the one just plugged.
        mv::testing::ScopedTestRoot root;
        std::vector<std::string> args = {"plug", "5"};
        if (c.ext) args.insert(args.end(), {"ext", c.ext});
        // This client has unit -1, so the plug request goes out without "-u", as it must before an
        // adapter exists.
        mv::sim::usb::UsbSimClient sim;
        ASSERT_EQ(sim.ok(args), c.plugged);
        if (!c.plugged) continue;
        HANDLE h = open_first_hid();
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        unsigned char feature[65] = {};
        EXPECT_TRUE(HidD_GetFeature(h, feature, sizeof feature));
        CloseHandle(h);
        const int at = mv::sim::usb::feature::kCapabilities + 4;
        EXPECT_EQ(feature[at], c.bytes[0]);
        EXPECT_EQ(feature[at + 1], c.bytes[1]);
        EXPECT_EQ(feature[at + 2], c.bytes[2]);
    }
}

namespace {

std::vector<std::string> audio_paths() {
    std::vector<std::string> out;
    const GUID& audio = mv::sim::usb::kAudioInterfaceClass;
    HDEVINFO list = SetupDiGetClassDevs(&audio, nullptr, 0, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    // The enumeration ends at the first index that has no interface. The tests rely on its order:
    // path 0 is the function that plays and records, path 1 the Aux function.
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(list, nullptr, &audio, i, &data); ++i) {
        char buffer[512];
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA*>(buffer);
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA);
        if (SetupDiGetDeviceInterfaceDetail(list, &data, detail, sizeof buffer, nullptr, nullptr))
            out.push_back(detail->DevicePath);
    }
    SetupDiDestroyDeviceInfoList(list);
    return out;
}

HANDLE open_path(const std::string& path) {
    return CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, 0);
}

int heard_samples(const mv::sim::usb::UsbSimClient& sim, const char* side, double* level) {
    // Without a file name the host answers with a summary. The count stays -1 when the reply
    // cannot be parsed, so a refusal is not mistaken for silence, which gives 0.
    std::string text = sim.run({"audio", "heard", side}).text;
    int samples = -1;
    std::sscanf(text.c_str(), "samples=%d rms=%lf", &samples, level);
    return samples;
}

}  // namespace

TEST(UsbSimAudio, PlaysToTheSetOrTheLineAsTheSwitchingSays) {
    mv::testing::ScopedTestRoot root;
    auto sim = mv::sim::usb::UsbSimClient::plug(5);
    ASSERT_TRUE(sim);
    auto paths = audio_paths();
    ASSERT_EQ(paths.size(), 2u);
    HANDLE audio = open_path(paths[0]);
    ASSERT_NE(audio, INVALID_HANDLE_VALUE);
    // 40 ms at 8000 samples per second are 320 samples, or 640 bytes.
    auto tone = mv::sim::usb::sine_tone(1000, 40);  // two 20 ms steps
    DWORD n = 0;
    // Idle switching: the PC plays to the telephone set. The write completes
    // once it has played.
    ASSERT_TRUE(WriteFile(audio, tone.data(), static_cast<DWORD>(tone.size() * 2), &n, nullptr));
    EXPECT_EQ(n, tone.size() * 2);
    double level = 0;
    EXPECT_EQ(heard_samples(*sim, "set", &level), 320);
    EXPECT_GT(level, 4000);
    // Each query returns what a side heard since the last one, so after these two both counts
    // start again from nothing. That is why the line's count after the switch is 320 and not a
    // running total.
    EXPECT_EQ(heard_samples(*sim, "line", &level), 0);
    // Switching 26 joins the PC to the line.
    HANDLE hid = open_path(
        mv::sim::usb::device_names(mv::sim::usb::UsbIdentity::for_product(5, "MV05-000001"))
            .hid_path);
    ASSERT_NE(hid, INVALID_HANDLE_VALUE);
    unsigned char take_line[65] = {0, 0x10, 0x20, '@', 8, 0x01, 0x1F, 0x72};
    ASSERT_TRUE(WriteFile(hid, take_line, 65, &n, nullptr));
    ASSERT_TRUE(WriteFile(audio, tone.data(), static_cast<DWORD>(tone.size() * 2), &n, nullptr));
    EXPECT_EQ(heard_samples(*sim, "line", &level), 320);
    // The caller speaks; the PC records it from the line, 20 ms a read.
    ASSERT_EQ(sim->run({"audio", "say", "line", "500", "100"}).error, 0u);
    // The read asks for 800 bytes but completes with one 20 ms step: 160 samples, 320 bytes. The
    // level is therefore measured over the first 160 samples only.
    std::vector<std::int16_t> recorded(400);
    ASSERT_TRUE(ReadFile(audio, recorded.data(), 800, &n, nullptr));
    EXPECT_EQ(n, 320u);
    EXPECT_GT(mv::sim::usb::rms(std::span<const std::int16_t>(recorded.data(), 160)), 4000);
    // The Aux function records the line and plays nothing.
    HANDLE aux = open_path(paths[1]);
    ASSERT_TRUE(ReadFile(aux, recorded.data(), 320, &n, nullptr));
    EXPECT_EQ(n, 320u);
    EXPECT_FALSE(WriteFile(aux, tone.data(), 320, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    CloseHandle(aux);
    CloseHandle(hid);
    CloseHandle(audio);
}

TEST(UsbSimAudio, TheToneGeneratorSoundsItsCodeTowardTheSwitchedSide) {
    mv::testing::ScopedTestRoot root;
    auto sim = mv::sim::usb::UsbSimClient::plug(5);
    ASSERT_TRUE(sim);
    HANDLE hid = open_path(
        mv::sim::usb::device_names(mv::sim::usb::UsbIdentity::for_product(5, "MV05-000001"))
            .hid_path);
    ASSERT_NE(hid, INVALID_HANDLE_VALUE);
    // Tone code 12 (A) for 70 ms, idle switching: toward the set.
    unsigned char report[65] = {0, 0x10, 0x20, '@', 8, 0x03, 12, 0x72, 2, 70};
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(hid, report, 65, &n, nullptr));
    std::vector<std::int16_t> set;
    ASSERT_TRUE(mv::testing::wait_until([&] {
        // Each call takes away what it returns, so the pieces are joined until the whole tone has
        // arrived.
        auto more = sim->heard(false);
        set.insert(set.end(), more.begin(), more.end());
        return set.size() >= 560;
    }));
    EXPECT_EQ(set.size(), 560u);
    // The 400 zeros add 50 ms of silence, so that the detector also sees the tone end.
    set.resize(set.size() + 400, 0);
    EXPECT_EQ(mv::testing::spandsp_dtmf(set), "A");
    EXPECT_TRUE(sim->heard(true).empty());
    CloseHandle(hid);
}

TEST(UsbSimAudio, TheLineSaysAWavFile) {
    mv::testing::ScopedTestRoot root;
    auto sim = mv::sim::usb::UsbSimClient::plug(5);
    ASSERT_TRUE(sim);
    std::vector<std::int16_t> speech(480);
    // A rising ramp gives every sample its own value, so a lost, repeated or swapped block would
    // show in the comparison. The largest value, 4790, fits 16 bits.
    for (std::size_t i = 0; i < speech.size(); ++i) speech[i] = static_cast<std::int16_t>(i * 10);
    // The line is given its samples before the Aux function is even opened; they have to wait for
    // the first read, which must start at sample 0.
    ASSERT_TRUE(sim->say(true, speech));
    auto paths = audio_paths();
    ASSERT_EQ(paths.size(), 2u);
    HANDLE aux = open_path(paths[1]);
    std::vector<std::int16_t> got;
    // Each read brings one step of 160 samples, so three reads collect the 480. The byte count is
    // halved to get samples.
    while (got.size() < speech.size()) {
        std::int16_t block[160];
        DWORD n = 0;
        ASSERT_TRUE(ReadFile(aux, block, sizeof block, &n, nullptr));
        got.insert(got.end(), block, block + n / 2);
    }
    EXPECT_EQ(got, speech);
    // A file that is not a sound is refused with its reason.
    auto r = sim->run({"audio", "say", "line", root.path() + "/missing.wav"});
    EXPECT_NE(r.error, 0u);
    EXPECT_NE(r.text.find("missing.wav"), std::string::npos) << r.text;
    CloseHandle(aux);
}
