// Calls, line switching and device events of the hidden application as a
// program in a session, reached from this test process through its real
// window. The device behind it is the test USB device library, which
// records every command; the stand-in IP-telephony application is a third
// process; this process is also a client of both event records.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/command_block.h"
#include "common/command_results.h"
#include "common/device_event_codes.h"
#include "common/event_client.h"
#include "common/hidden_channel.h"
#include "common/system_commands.h"
#include "common/system_events.h"
#include "common/wm_user2_codes.h"
#include "hidden/log/hide_log.h"
#include "hidden/settings/settings.h"
#include "hidden/testing/debug_log_text.h"
#include "hidden/testing/test_usb_control.h"
#include "hidden/win32/registry_access.h"
#include "platform/core/handle_table.h"
#include "platform/core/session_root.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/loader/install_layout.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"
#include "platform/window/window.h"

extern char** environ;

namespace mv::hidden {
namespace {

using namespace std::chrono_literals;

constexpr auto kGuard = 10s;  // failure guard of every wait
constexpr LRESULT kOpened = cmd_result::kOpened;
constexpr LRESULT kClosed = cmd_result::kClosed;

namespace cc = client_command;
namespace de = device_event;
namespace se = system_event;

pid_t spawn(const std::string& program) {
    std::string path = mv::testing::program_dir() + "/" + program;
    char* argv[] = {path.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns an error number and may leave pid undefined, so a failure is turned into
    // -1 for the callers' check that pid is above 0.
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid = -1;
    return pid;
}

template <typename F>
bool wait_until(F condition) {
    // The condition is tried before the clock is looked at, so one that already holds returns
    // without a sleep. Otherwise it is tried again after pauses of 5 ms until 10 s have passed.
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::string session_file(const std::string& name) {
    std::string text;
    platform::read_file(platform::session_path(name), text);
    return text;
}

unsigned count_of(const std::string& text, const std::string& what) {
    unsigned n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

struct SeenEvent {
    bool ip;
    DWORD code;
    DWORD parameter;
    DWORD value;
    std::string data;
};

class CallProcessTest : public ::testing::Test {
  protected:
    // This also runs when an assertion ended the test early. The reader is joined first, since
    // destroying a std::thread that is still joinable ends the program; then each child gets
    // SIGTERM and is waited for.
    ~CallProcessTest() override {
        stop_reading();
        for (pid_t pid : children_) {
            kill(pid, SIGTERM);
            mv::testing::wait_child(pid, 5000);
        }
    }

    // Starts the hidden application on the test USB device library.
    void start_hidden(const std::string& program = "PvHide32") {
        // The library and the settings are put in place before the spawn, so the program finds
        // them from its start. An ASSERT in a helper ends the helper alone, not the test that
        // called it.
        ASSERT_TRUE(platform::install_system_files(mv::testing::program_dir() + "/test_usb"));
        write_setting(Setting::HandleUsb, 1);
        write_setting(Setting::ComPort, 96);
        write_setting(Setting::AutoStartTimeout, 0);
        const pid_t pid = spawn(program);
        ASSERT_GT(pid, 0);
        children_.push_back(pid);
        ASSERT_TRUE(wait_until([&] {
            return (window_ = FindWindow(hidden_channel::kWindowClass, nullptr)) != 0;
        })) << program
            << " did not create its window";
        start_reading();
    }

    // The tests that need this program start it before the hidden application. The setting holds
    // the path in the Windows form, while the process itself is spawned from the test's program
    // directory.
    void start_ip_app() {
        ASSERT_TRUE(platform::install_system_files(mv::testing::program_dir(), {"ip_app_standin"}));
        write_setting_text(Setting::IpAppPath, "C:\\Program Files\\Mervanto\\ip_app_standin.exe");
        const pid_t pid = spawn("ip_app_standin");
        ASSERT_GT(pid, 0);
        children_.push_back(pid);
        ASSERT_TRUE(wait_until(
            [&] { return FindWindow(hidden_channel::kIpAppWindowClass, nullptr) != 0; }));
    }

    // This process as a client of both records: every event is kept.
    void start_reading() {
        ASSERT_EQ(pstn_.attach(), 0u);
        ASSERT_EQ(ip_.attach(), 0u);
        // Set before the thread starts, or its loop could find false and end at once.
        reading_ = true;
        reader_ = std::thread([this] {
            char data[kEventDataSize];
            while (reading_) {
                // The wait watches the PSTN record alone; since it is limited, the IP record gets
                // its turn as well. One turn takes at most one entry from either record.
                pstn_.wait(20);
                for (EventClient* c : {&pstn_, &ip_}) {
                    const ClientEvent e = c->read(data, sizeof data);
                    if (e.kind != record_kind::kEvent) continue;
                    std::lock_guard lock(events_mutex_);
                    events_.push_back(
                        {c == &ip_, e.code, e.parameter, e.value, std::string(data, e.length)});
                }
            }
        });
    }
    void stop_reading() {
        // The order matters: the thread uses both clients until it is joined, so they are detached
        // after that. With no thread started, joinable is false and the join is skipped.
        reading_ = false;
        if (reader_.joinable()) reader_.join();
        pstn_.detach();
        ip_.detach();
    }
    std::vector<SeenEvent> events() {
        std::lock_guard lock(events_mutex_);
        // The copy lets a caller walk the list while the reader thread goes on appending.
        return events_;
    }
    void forget_events() {
        std::lock_guard lock(events_mutex_);
        events_.clear();
    }
    bool seen(bool ip, DWORD code, DWORD parameter) {
        const auto all = events();
        return std::any_of(all.begin(), all.end(), [&](const SeenEvent& e) {
            return e.ip == ip && e.code == code && e.parameter == parameter;
        });
    }
    bool wait_event(bool ip, DWORD code, DWORD parameter) {
        return wait_until([&] { return seen(ip, code, parameter); });
    }
    SeenEvent find_event(bool ip, DWORD code) {
        for (const SeenEvent& e : events())
            if (e.ip == ip && e.code == code) return e;
        // No match gives an event of zeros with empty data, so the tests wait for the event before
        // they look it up.
        return {};
    }

    LRESULT request(DWORD cls, DWORD command = 0, DWORD parameter = 0, bool ip = false,
                    const std::string& text = {}) {
        // The block lives on the stack: SendMessage returns after the window has handled the
        // message, so the pointer stays good for that long. The kind tells the receiver whether
        // the PSTN or the IP side asks.
        const CommandBlock b = make_text_block(cls, command, parameter, text);
        COPYDATASTRUCT cds{ip ? hidden_channel::kKindIpRequest : hidden_channel::kKindPstnRequest,
                           sizeof b, const_cast<CommandBlock*>(&b)};
        return SendMessage(window_, WM_COPYDATA, window_, reinterpret_cast<LPARAM>(&cds));
    }
    LRESULT command(DWORD cmd, DWORD parameter = 0, bool ip = false, const std::string& text = {}) {
        return request(request_class::kCommand, cmd, parameter, ip, text);
    }
    // A device event as the wave driver reports it.
    LRESULT user2(DWORD code, DWORD parameter = 0) {
        // The return means that the window has handled the message, not that the clients have read
        // the event; the tests use wait_event for that.
        return SendMessage(window_, wm_user2::kMessage, code, static_cast<LPARAM>(parameter));
    }
    // Long-event data as the wave driver hands it before the event.
    void long_event_data(DWORD code, const std::string& data) {
        // Here the first field is the event code itself, where request puts a kind. The data have
        // to go first, as the event that follows carries no bytes.
        COPYDATASTRUCT cds{code, static_cast<DWORD>(data.size()), const_cast<char*>(data.data())};
        SendMessage(window_, WM_COPYDATA, window_, reinterpret_cast<LPARAM>(&cds));
    }
    // Events raised by the USB device through the application's callback
    // (usb_event_host).
    void raise_usb(const std::string& lines) {
        // The lines, such as "64 5 2" for code, parameter and origin, are written before the event
        // is set, so the other process finds them complete when it wakes.
        ASSERT_TRUE(
            platform::write_file_atomic(platform::session_path("test_usb/raise.txt"), lines));
        // The names connect the two processes to the same objects. Both are auto-reset, so one
        // SetEvent lets one wait through and has to be repeated for the next.
        const HANDLE go = CreateEvent(nullptr, FALSE, FALSE, "TestUsbRaise");
        const HANDLE done = CreateEvent(nullptr, FALSE, FALSE, "TestUsbRaised");
        SetEvent(go);
        EXPECT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
        CloseHandle(go);
        CloseHandle(done);
    }
    // The open debounce has ended (timer 8 after 750 ms) and what its end
    // sends is sent: the hook and headset queries, the last of them 24.
    bool debounce_ended() {
        return wait_until([] {
            const std::string calls = device_calls();
            // rfind takes the last open, so a command 24 from before it does not count. A test
            // that marks the log after this wait gets its own commands without the debounce
            // queries.
            const std::size_t open = calls.rfind("PvOpen\n");
            return open != std::string::npos &&
                   calls.find("PvDoCommand 24 0\n", open) != std::string::npos;
        });
    }

    static std::string log_text() { return hidden::testing::debug_log_text(); }
    static unsigned logged(const std::string& line) { return count_of(log_text(), line); }
    static std::string device_calls() { return session_file(kTestUsbCallsLog); }
    static std::string ip_requests() { return session_file("log/ipapp.log"); }
    // The device commands ("<c> <p>") after the first `from` line of the
    // calls, or after the first `skip` bytes of them.
    static std::vector<std::string> commands_in(const std::string& calls) {
        std::vector<std::string> out;
        std::istringstream lines(calls);
        std::string line;
        // The prefix has 12 characters, so "PvDoCommand 10 0" leaves "10 0".
        while (std::getline(lines, line))
            if (line.rfind("PvDoCommand ", 0) == 0) out.push_back(line.substr(12));
        return out;
    }
    static std::vector<std::string> commands_after(const std::string& from) {
        const std::string calls = device_calls();
        const std::size_t at = calls.find(from);
        if (at == std::string::npos) return {};
        return commands_in(calls.substr(at + from.size()));
    }
    static std::vector<std::string> commands_since(std::size_t skip) {
        return commands_in(device_calls().substr(skip));
    }

    // Declared first, so it is set up before the other members and taken down after them.
    mv::testing::ScopedTestRoot root_;
    std::vector<pid_t> children_;
    HWND window_ = 0;
    EventClient pstn_{EventChannel::Pstn};
    EventClient ip_{EventChannel::Ip};
    std::thread reader_;
    std::atomic<bool> reading_{false};
    std::mutex events_mutex_;
    std::vector<SeenEvent> events_;
};

TEST_F(CallProcessTest, SecondPstnOpenAnswersWithoutOpeningAgain) {
    start_hidden();
    ASSERT_EQ(request(request_class::kOpenPlug), kOpened);
    EXPECT_EQ(count_of(device_calls(), "PvOpen\n"), 1u);
    EXPECT_EQ(logged(" ==================>>> Start debouncing <<<================="), 1u);
    EXPECT_EQ(request(request_class::kOpenPlug), kOpened);
    EXPECT_EQ(count_of(device_calls(), "PvOpen\n"), 1u);
    // The second open leaves the device alone but starts the debounce again, so this line is there
    // twice while PvOpen stays at one.
    EXPECT_EQ(logged(" ==================>>> Start debouncing <<<================="), 2u);
}

TEST_F(CallProcessTest, LastCloseClosesTheDeviceAndASecondCloseFindsItClosed) {
    start_hidden();
    ASSERT_EQ(request(request_class::kOpenPlug), kOpened);
    EXPECT_EQ(request(request_class::kClosePlug), kClosed);
    EXPECT_EQ(count_of(device_calls(), "PvClose"), 1u);
    // Closing again still answers kClosed; the difference is the log line, and the library gets no
    // second PvClose.
    EXPECT_EQ(request(request_class::kClosePlug), kClosed);
    EXPECT_EQ(count_of(device_calls(), "PvClose"), 1u);
    EXPECT_EQ(logged("Hide *** Already closed !!! ***"), 1u);
}

TEST_F(CallProcessTest, IpRequestForCommand26Sends10) {
    start_ip_app();
    start_hidden();
    ASSERT_EQ(request(request_class::kOpenPlug, 0, 0, true), kOpened);
    // The check is limited to the calls after this point, since opening the device may have sent a
    // 10 of its own.
    const std::string before = device_calls();
    EXPECT_EQ(command(26, 0, true), 0);
    const std::string after = device_calls().substr(before.size());
    EXPECT_NE(after.find("PvDoCommand 10 0\n"), std::string::npos) << after;
    EXPECT_EQ(after.find("PvDoCommand 26"), std::string::npos) << after;
}

TEST_F(CallProcessTest, InitialisationAfterTheFirstOpenInItsOrder) {
    const std::string init = std::string(kMachinePrefix) + "PvHide32\\Initialization";
    write_setting(Setting::InitializationTotal, 2);
    reg_write_dword(HKEY_LOCAL_MACHINE, init.c_str(), "Code0", 219);
    reg_write_dword(HKEY_LOCAL_MACHINE, init.c_str(), "Data0", 3);
    // Code1 has no Data1, and the command is expected with parameter 0, as "45 0".
    reg_write_dword(HKEY_LOCAL_MACHINE, init.c_str(), "Code1", 45);
    start_hidden();
    ASSERT_EQ(request(request_class::kOpenPlug), kOpened);
    std::vector<std::string> commands = commands_after("PvOpen\n");
    const std::vector<std::string> expected = {"219 3", "45 0",   "57 0",   "137 128",
                                               "153 0", "169 0",  "141 70", "199 95",
                                               "215 2", "142 15", "126 0",  "14 0"};
    // What the open sends before 219 is cut off, and so is whatever follows the twelve expected
    // commands. The two commands from the registry must come ahead of the other ten, in their
    // numbered order.
    const auto first = std::find(commands.begin(), commands.end(), "219 3");
    ASSERT_NE(first, commands.end()) << device_calls();
    commands.erase(commands.begin(), first);
    commands.resize(std::min(commands.size(), expected.size()));
    EXPECT_EQ(commands, expected) << device_calls();
}

TEST_F(CallProcessTest, DialStringWithDigitsCommaAndFlash) {
    write_setting(Setting::WaitWhenDialingComma, 1000);
    write_setting(Setting::WaitAfterDialingFlash, 100);
    start_hidden();
    ASSERT_EQ(request(request_class::kOpenPlug), kOpened);
    ASSERT_TRUE(debounce_ended());
    const std::size_t mark = device_calls().size();
    // The command returns when the string has been dialled, so the time around it covers the
    // pauses: at least 195 + 1000 + 815 + 195 + 30 = 2235 ms. The bound is a lower one, since a
    // busy machine adds to the time. The comma is a pause without a command, and the flash goes
    // out as 140 26.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(command(cc::kDialDigits, 0, false, "1,!2"), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    // 1: 95 * 2 + 5; comma 1000; flash 10 + 700 + 100 + 5; 2: 195; the end 30.
    EXPECT_GE(took, 195ms + 1000ms + 815ms + 195ms + 30ms);
    EXPECT_EQ(commands_since(mark), (std::vector<std::string>{"140 1", "140 26", "140 2"}));
}

TEST_F(CallProcessTest, RingWhileThePstnCallIsConnectedWritesNothing) {
    start_hidden();
    ASSERT_EQ(request(request_class::kOpenPlug), kOpened);
    ASSERT_TRUE(debounce_ended());
    user2(de::kRing);
    ASSERT_TRUE(wait_event(false, de::kRing, 0));
    EXPECT_EQ(command(cc::kGetPstnCallState), 2);  // offering
    EXPECT_EQ(command(cc::kAnswer), 0);
    EXPECT_EQ(command(cc::kGetPstnCallState), 256);  // connected
    // The first ring is still in the list and would be taken for the second one by the check
    // below.
    forget_events();
    user2(de::kRing);
    // Events are handled in their order: once the next one is read, the
    // ring would have been too.
    user2(de::kLineCurrentRestored);
    ASSERT_TRUE(wait_event(false, de::kLineCurrentRestored, 0));
    EXPECT_FALSE(seen(false, de::kRing, 0));
}

TEST_F(CallProcessTest, DtmfWithTheLineOriginReachesThePstnRecordAndDialsNothing) {
    start_ip_app();
    start_hidden("pvhide32_usb_event_host");
    SendMessage(window_, WM_COMMAND, 40019, 0);  // turned on: the IP line is active
    ASSERT_EQ(command(cc::kDeviceInUse), 1);
    ASSERT_TRUE(debounce_ended());
    raise_usb("64 5 2\n");
    ASSERT_TRUE(wait_event(false, de::kDtmf, 5));
    // The clients get the bare digit 5 as the parameter and the origin apart from it in value,
    // although the USB callback passes the two on as one number, 0x10005.
    EXPECT_EQ(find_event(false, de::kDtmf).value, de::kOriginLine);
    const std::string asked = ip_requests();
    // The newline in front ties each number to the start of a log line, so the same digits inside
    // a parameter do not count.
    for (const char* c : {"4240 ", "4241 ", "4244 "})
        EXPECT_EQ(asked.find(std::string("\n") + c), std::string::npos) << asked;
}

TEST_F(CallProcessTest, CallerIdIsLoggedAndReachesTheClients) {
    start_hidden();
    ASSERT_EQ(request(request_class::kOpenPlug), kOpened);
    // The literal is split because \x07 would otherwise take the digits 5551234 into the escape.
    // 0x0F is 15: 2 + 4 for the name and 2 + 7 for the number; with the two header bytes that
    // makes the 17 given as the length.
    const std::string mdmf = std::string(
        "\x80\x0F\x07\x04JOHN\x02\x07"
        "5551234",
        17);
    long_event_data(de::kCallerId, mdmf);
    user2(de::kCallerId);
    ASSERT_TRUE(wait_event(false, de::kCallerId, 17));
    EXPECT_EQ(find_event(false, de::kCallerId).data, mdmf);
    EXPECT_EQ(logged("Hide Caller-ID: [80][0F][07][04]JOHN[02][07]5551234\n"), 1u);
}

// The request records that reached the USB library, each as its 116 bytes.
std::vector<std::string> caller_id_records(const std::string& calls) {
    std::vector<std::string> out;
    std::istringstream lines(calls);
    std::string line;
    const std::string prefix = "PvGenerateETSI_CID ";
    while (std::getline(lines, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::string bytes;
        // Two hex digits make one byte, so a record of 116 bytes is 232 characters after the
        // prefix; a single digit left at the end is not read.
        for (std::size_t i = prefix.size(); i + 1 < line.size(); i += 2)
            bytes.push_back(static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
        out.push_back(bytes);
    }
    return out;
}

TEST_F(CallProcessTest, CallerIdAndMessageWaitingRequestsReachTheLibraryAsRecords) {
    write_setting(Setting::GenerateCallerIdAsMdmf, 1);
    start_hidden();
    ASSERT_EQ(request(request_class::kOpenPlug), kOpened);
    struct Case {
        DWORD command;
        DWORD parameter;
        std::string text;
        std::uint8_t flags;
        std::string number;
        std::string date;  // empty: the current time
        std::string name;
        std::uint8_t message_waiting;
    };
    // The "*-*" in front of the number does not reach the record, and a date such as 0102, not
    // eight digits long, gives way to the current time. For message waiting the parameter counts:
    // 1 becomes 0xFF in the record and 0 stays 0.
    const Case cases[] = {
        {cc::kGenerateCallerId, 0, "5551234|01021530|JOHN", 0x47, "5551234", "01021530", "JOHN", 0},
        {cc::kGenerateCallerId, 0, "*-*5551234|0102|JOHN", 0x07, "5551234", "", "JOHN", 0},
        {cc::kGenerateCallerId, 0, "P||", 0x66, "P", "", "", 0},
        {cc::kGenerateMessageWaiting, 1, "", 0x08, "", "", "", 0xFF},
        {cc::kGenerateMessageWaiting, 0, "", 0x08, "", "", "", 0},
    };
    for (const Case& c : cases) command(c.command, c.parameter, false, c.text);
    std::vector<std::string> records;
    // The records are polled for until there are as many as cases; the loop below then relies on
    // both being in the same order.
    ASSERT_TRUE(wait_until([&] {
        records = caller_id_records(device_calls());
        return records.size() == std::size(cases);
    })) << device_calls();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string& r = records[i];
        SCOPED_TRACE(c.text);
        ASSERT_EQ(r.size(), 116u);
        EXPECT_EQ(r[0], 1) << "MDMF";
        EXPECT_EQ(static_cast<std::uint8_t>(r[112]), c.flags);
        // The layout as checked here: the name from 1 with its length at 51, the number from 52
        // with its length at 102, the date at 103 to 110, then single bytes, and at 114 a 16-bit
        // value, low byte first: 0x80, 0x3E is 16000.
        EXPECT_EQ(r.substr(52, static_cast<std::uint8_t>(r[102])), c.number);
        EXPECT_EQ(r.substr(1, static_cast<std::uint8_t>(r[51])), c.name);
        // The current time cannot be foretold, so such a date is left unchecked.
        if (!c.date.empty()) {
            EXPECT_EQ(r.substr(103, 8), c.date);
        }
        EXPECT_EQ(static_cast<std::uint8_t>(r[111]), c.message_waiting);
        EXPECT_EQ(r[113], 0) << "on hook, no acknowledgement";
        EXPECT_EQ(static_cast<std::uint8_t>(r[114]) | static_cast<std::uint8_t>(r[115]) << 8,
                  16000);
    }
    EXPECT_EQ(logged("Hide *** CID >>> number=5551234\n"), 2u);
    EXPECT_EQ(logged("Hide *** CID >>> MW=000000ff\n"), 1u);
    EXPECT_EQ(logged("Hide *** CID returned 00000000\n"), std::size(cases));
}

TEST_F(CallProcessTest, LinesSwitchingDigitMovesAPstnCallToTheIpLine) {
    write_setting_text(Setting::LinesSwitchingDigit, "#");
    // With PSTN as the default handler, going off hook takes the PSTN line, so there is a PSTN
    // call to move.
    write_setting(Setting::DefaultHandlerIsIp, 0);
    start_ip_app();
    start_hidden();
    SendMessage(window_, WM_COMMAND, 40019, 0);
    ASSERT_EQ(command(cc::kDeviceInUse), 1);
    ASSERT_TRUE(debounce_ended());
    // Off hook: the set takes the PSTN line.
    user2(de::kOffHook);
    ASSERT_TRUE(wait_event(false, de::kOffHook, se::kLinePstn));
    ASSERT_EQ(command(cc::kGetPstnCallState), 256);
    // '#' pressed and released.
    const std::size_t mark = device_calls().size();
    // 15 is the '#' set as the switching digit above; the release carries the same 15.
    user2(de::kDtmfRawFirst + 15);
    user2(de::kDtmfEnd, 15);
    // The set stays off hook throughout. Each side is told of the move by a virtual event: on hook
    // for the PSTN clients, off hook for the IP clients.
    ASSERT_TRUE(wait_event(false, se::kVirtualOnHook, se::kLinePstn));
    ASSERT_TRUE(wait_event(true, se::kVirtualOffHook, se::kLineIp));
    EXPECT_EQ(command(cc::kGetPstnCallState), 1);
    EXPECT_EQ(command(cc::kGetIpCallState), 256);
    EXPECT_EQ(commands_since(mark), (std::vector<std::string>{"10 0", "12 0"}))  // the dial tone
        << device_calls();
}

// A client opens the device, places a call, gets the events of the line and
// the set, and hangs up.
TEST_F(CallProcessTest, AClientCallsGetsItsEventsAndHangsUp) {
    start_hidden();
    ASSERT_EQ(request(request_class::kOpenPlug), kOpened);
    ASSERT_TRUE(debounce_ended());
    const std::size_t mark = device_calls().size();
    EXPECT_EQ(command(cc::kMakeCall, 0, false, "12"), 0);
    EXPECT_EQ(commands_since(mark),
              (std::vector<std::string>{"106 0", "140 1", "140 2", "140 31"}));
    EXPECT_EQ(command(cc::kGetPstnCallState), 256);

    user2(de::kDtmfRawFirst + 7);  // a digit of the far end
    ASSERT_TRUE(wait_event(false, de::kDtmf, 7));
    user2(de::kOffHook);
    ASSERT_TRUE(wait_event(false, de::kOffHook, 1));
    // The eight bytes are two of header and six of parameter: type 7, length 4 and the four
    // letters.
    const std::string cid = std::string("\x80\x06\x07\x04JANE", 8);
    long_event_data(de::kCallerId, cid);
    user2(de::kCallerId);
    ASSERT_TRUE(wait_event(false, de::kCallerId, 8));

    const std::string before = device_calls();
    EXPECT_EQ(command(cc::kHangUp), 0);
    const std::string hang_up = device_calls().substr(before.size());
    // Comparing with position 0 demands that these two commands are the first after the hang-up,
    // in this order and with nothing between them.
    EXPECT_EQ(hang_up.find("PvDoCommand 140 30\nPvDoCommand 10 0\n"), 0u) << hang_up;
    EXPECT_EQ(logged(" **** HangUpDevice(Normal) ****"), 1u);
    user2(de::kOnHook);
    ASSERT_TRUE(wait_event(false, de::kOnHook, 1));
    EXPECT_EQ(request(request_class::kClosePlug), kClosed);
    EXPECT_NE(device_calls().find("PvClose"), std::string::npos);
}

}  // namespace
}  // namespace mv::hidden
