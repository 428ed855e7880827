// The telephony service with the test provider, reached through the
// application side from this process and from child processes.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/session_root.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/loader/install_layout.h"
#include "platform/tapi/locations.h"
#include "platform/tapi/provider_registry.h"
#include "platform/tapi/tapi.h"
#include "platform/testing/test_root.h"
#include "platform/window/window.h"

namespace {

// Registered under the .dll name, while SetUp installs the file mv_test_tsp.so. The two names
// differ on purpose of the calls below and must be changed together.
constexpr const char* kProviderFile = "mv_test_tsp.dll";
// In milliseconds. The same value bounds the log polling, the message waits and the event waits,
// so raising it makes a failing test slower but not a passing one.
constexpr DWORD kWait = 20000;  // a generous deadline for what must come

// Reads the whole file in one go, with its white space kept. A file that can't be opened gives an
// empty string, so callers may poll a log before its writer has created it.
std::string read_log(const char* name) {
    std::ifstream f(mv::platform::session_path(name));
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Waits until the file holds `text` `count` times.
bool log_holds(const char* name, const std::string& text, int count = 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
    for (;;) {
        // The file is read anew each round because other processes append to it while the test
        // waits.
        const std::string log = read_log(name);
        int seen = 0;
        // Counts plain substrings: the search goes on one character after each hit, and text in
        // the middle of a longer log line counts too. A `text` that begins like another entry
        // would match both.
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++seen;
        // This means at least `count` times, not exactly. A test that must rule out an entry
        // searches read_log() itself.
        if (seen >= count) return true;
        // The clock is looked at only after the file, so even a late caller gets one full look.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool provider_logged(const std::string& text, int count = 1) {
    return log_holds("tapi/test_provider.log", text, count);
}

// A line application with the event option.
struct LineApp {
    HLINEAPP app = 0;
    // Filled in by start(). Nothing here waits on it, since wait() blocks inside lineGetMessage
    // instead.
    HANDLE event = 0;
    DWORD devices = 0;
    // Grows only while wait() is pulling messages. To check that something did not come, a test
    // first runs a later request to its reply, which pulls in what was queued before it.
    std::vector<LINEMESSAGE> seen;     // every message that came
    std::vector<LINEMESSAGE> backlog;  // those no wait has taken yet

    LONG start() {
        // The event option needs API version 2.0 or later, and the version is passed in as well as
        // out.
        DWORD version = TAPI_VERSION_2_0;
        LINEINITIALIZEEXPARAMS params{};
        params.dwTotalSize = sizeof params;
        params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
        // No callback is given, because messages are fetched with lineGetMessage. The event handle
        // can be read only after this call, which writes it into `params`.
        const LONG rc = lineInitializeEx(&app, 0, nullptr, "test", &devices, &version, &params);
        event = params.hEvent;
        return rc;
    }
    ~LineApp() {
        // `app` is still 0 if start() never ran, and then there is nothing to shut down. Tests
        // rely on this running at the end of a scope to make an application leave.
        if (app) lineShutdown(app);
    }
    // The first message that `match` takes, of those that came and were not
    // taken yet or of those still to come.
    bool wait(const std::function<bool(const LINEMESSAGE&)>& match, LINEMESSAGE* out = nullptr) {
        // lineGetMessage hands out a message once. One that was pulled while waiting for something
        // else, such as a call state that overtook a reply, can be found only here.
        for (auto it = backlog.begin(); it != backlog.end(); ++it) {
            if (!match(*it)) continue;
            // The copy has to come before the erase, which invalidates the iterator.
            if (out) *out = *it;
            backlog.erase(it);
            return true;
        }
        for (;;) {
            LINEMESSAGE m{};
            // The time limit holds for each message and not for the whole wait: every unrelated
            // message starts a new 20000 ms. A timeout and an error both end the wait with false.
            if (lineGetMessage(app, &m, kWait) != 0) return false;
            // Recorded before matching, so `seen` also holds the messages that a wait takes and
            // count() can find them later.
            seen.push_back(m);
            if (match(m)) {
                if (out) *out = m;
                return true;
            }
            // Kept in order of arrival, so a later wait takes the oldest match first.
            backlog.push_back(m);
        }
    }
    // The next call offered to this application.
    bool offered(LINEMESSAGE* out) {
        // On success `out` carries the call handle in hDevice and the privilege in dwParam3. The
        // message is used up, so the next offered() finds the next call.
        return wait(
            [](const LINEMESSAGE& m) {
                return m.dwMessageID == LINE_CALLSTATE && m.dwParam1 == LINECALLSTATE_OFFERING;
            },
            out);
    }
    bool reply(LONG request, LONG* result = nullptr) {
        LINEMESSAGE m{};
        // LINE_REPLY carries the request id in dwParam1 and the result in dwParam2. Replies to
        // other requests are passed over and stay in the backlog for their own reply() call.
        if (!wait(
                [&](const LINEMESSAGE& x) {
                    return x.dwMessageID == LINE_REPLY && x.dwParam1 == static_cast<DWORD>(request);
                },
                &m))
            return false;
        // dwParam2 can be wider than a LONG. The low 32 bits are taken first and then read as
        // signed, so 0xFFFFFFFF becomes -1 and error codes compare equal to the LINEERR constants.
        if (result) *result = static_cast<LONG>(static_cast<DWORD>(m.dwParam2));
        return true;
    }
    bool state(HCALL call, DWORD state) {
        // A `call` of 0 accepts the state from whichever call reports it. Other states met on the
        // way, such as those before CONNECTED, go to the backlog and are not lost.
        return wait([&](const LINEMESSAGE& x) {
            return x.dwMessageID == LINE_CALLSTATE && (!call || x.hDevice == call) &&
                   x.dwParam1 == state;
        });
    }
    int count(DWORD message, DWORD param1) const {
        // Looks only at messages already pulled and never waits, so the result is meaningful only
        // after a later reply has been taken.
        int n = 0;
        for (const LINEMESSAGE& m : seen)
            if (m.dwMessageID == message && m.dwParam1 == param1) ++n;
        return n;
    }
    HLINE open(DWORD device, DWORD privileges = LINECALLPRIVILEGE_OWNER,
               DWORD media = LINEMEDIAMODE_INTERACTIVEVOICE) {
        HLINE line = 0;
        // EXPECT is used because the function returns a value, which a gtest ASSERT does not
        // allow. After a failed open the test goes on with the handle still 0. The 0x1234 is the
        // callback instance that comes back in this line's messages.
        EXPECT_EQ(
            lineOpen(app, device, &line, TAPI_VERSION_2_0, 0, 0x1234, privileges, media, nullptr),
            0);
        return line;
    }
    // Steers the provider; waits for the request's end.
    LONG steer(HLINE line, const std::string& text) {
        // A writable copy with a closing zero. It has to outlive the request, which is why this
        // method waits for the reply before it returns.
        std::vector<char> params(text.begin(), text.end());
        params.push_back('\0');
        const LONG r =
            lineDevSpecific(line, 0, 0, params.data(), static_cast<DWORD>(params.size()));
        // A positive value is a request id with a reply to follow. Zero or an error is final, and
        // waiting for its reply would only run into the timeout.
        if (r <= 0) return r;
        LONG result = -1;
        // A reply that does not come is turned into an error, so callers need only compare with 0.
        // Taking the reply also pulls in the messages queued before it, which is what the "echo"
        // steps in the tests are for.
        return reply(r, &result) ? result : LINEERR_OPERATIONFAILED;
    }
};

// Gives each test its own root with one registered provider. Tests steer that provider through
// LineApp::steer and check its side of the work in its log.
class TelephonyService : public ::testing::Test {
  protected:
    void SetUp() override {
        // The library is put in place before it is registered. A failed ASSERT in SetUp keeps the
        // test body from running, so the tests can count on provider_id_ being set.
        ASSERT_TRUE(
            mv::platform::install_system_files(mv::testing::program_dir(), {"mv_test_tsp.so"}));
        DWORD id = 0;
        ASSERT_TRUE(mv::tapi::next_provider_id(&id));
        ASSERT_TRUE(mv::tapi::register_provider(kProviderFile, id));
        provider_id_ = id;
    }
    void TearDown() override {
        // What the service and the provider said, for a case that failed.
        if (HasFailure())
            std::fprintf(stderr, "--- service:\n%s--- provider:\n%s",
                         read_log("tapi/tapisrv.log").c_str(),
                         read_log("tapi/test_provider.log").c_str());
    }
    // As a member it is built before SetUp and destroyed after TearDown, so the logs can still be
    // read when a failed case prints them.
    mv::testing::ScopedTestRoot root_;
    DWORD provider_id_ = 0;
};

TEST_F(TelephonyService, ACompletionInsideMakeCallComesOnceAfterItsReply) {
    LineApp a;
    ASSERT_EQ(a.start(), 0);
    // The test provider brings two lines, devices 0 and 1. The other tests use these ids and take
    // higher ones, such as 7 and 9, as bad.
    EXPECT_EQ(a.devices, 2u);
    DWORD version = 0;
    LINEEXTENSIONID ext{};
    // The range offered runs from 1.4 to 2.2, and 2.0 is chosen from inside it, which is the
    // version open() asks for.
    ASSERT_EQ(lineNegotiateAPIVersion(a.app, 0, TAPI_VERSION_1_4, TAPI_VERSION_2_2, &version, &ext),
              0);
    EXPECT_EQ(version, TAPI_VERSION_2_0);
    const HLINE line = a.open(0);

    struct Case {
        const char* number;
        // The prefix reaches the provider as part of the number. Whatever way of completing it
        // brings about, the application must see a single reply.
        int replies;
    } cases[] = {{"5551234", 1}, {"twice5551234", 1}, {"late5551234", 1}, {"zero5551234", 1}};
    for (const Case& c : cases) {
        // Has to stay in scope until the reply is taken, since the handle is written here when the
        // request completes and not when lineMakeCall returns.
        HCALL call = 0;
        const LONG r = lineMakeCall(line, &call, c.number, 0, nullptr);
        ASSERT_GT(r, 0) << c.number;
        LONG result = -1;
        ASSERT_TRUE(a.reply(r, &result)) << c.number;
        EXPECT_EQ(result, 0) << c.number;
        // The call's handle is there once the request has succeeded.
        ASSERT_NE(call, 0u) << c.number;
        LINECALLSTATUS status{};
        status.dwTotalSize = sizeof status;
        EXPECT_EQ(lineGetCallStatus(call, &status), 0) << c.number;
        EXPECT_EQ(status.dwCallPrivilege, LINECALLPRIVILEGE_OWNER);
        // Only the request id is checked. The drop's own reply is left to the backlog, and the
        // wait is for IDLE, because a sole owner can't deallocate a call that is still active.
        ASSERT_EQ(lineDrop(call, nullptr, 0) > 0, true);
        ASSERT_TRUE(a.state(call, LINECALLSTATE_IDLE)) << c.number;
        EXPECT_EQ(lineDeallocateCall(call), 0);
        // A later request's reply shows that no second one came meanwhile.
        ASSERT_EQ(a.steer(line, "echo"), 0);
        EXPECT_EQ(a.count(LINE_REPLY, static_cast<DWORD>(r)), c.replies) << c.number;
    }
}

TEST_F(TelephonyService, ARefusedMakeCallHasNoReplyAndNoCall) {
    LineApp a;
    ASSERT_EQ(a.start(), 0);
    const HLINE line = a.open(0);
    HCALL call = 0;
    // The refusal is the return value itself. No request id was given out, so there is no reply to
    // wait for.
    EXPECT_EQ(lineMakeCall(line, &call, "fail", 0, nullptr), LINEERR_INVALADDRESS);
    EXPECT_EQ(call, 0u);
    ASSERT_EQ(a.steer(line, "echo"), 0);
    // `seen` is filled only by waiting. Without the echo before it this loop would run over an
    // empty list and prove nothing.
    for (const LINEMESSAGE& m : a.seen) EXPECT_NE(m.dwMessageID, LINE_CALLSTATE);
}

TEST_F(TelephonyService, ANewCallFromAProviderThreadReachesTheOwner) {
    LineApp a;
    ASSERT_EQ(a.start(), 0);
    const HLINE line = a.open(1);
    // The offering may arrive before or after this request's reply. If it comes first, steer()
    // leaves it in the backlog, where offered() finds it.
    ASSERT_EQ(a.steer(line, "ring 5551234 Alice"), 0);
    LINEMESSAGE offering{};
    ASSERT_TRUE(a.offered(&offering));
    EXPECT_EQ(offering.dwParam3, LINECALLPRIVILEGE_OWNER);  // a new handle for the application
    EXPECT_EQ(offering.dwCallbackInstance, 0x1234u);
    const HCALL call = offering.hDevice;

    // Larger than LINECALLINFO, because the strings follow the fixed part in the same block and
    // are found by offsets from its start.
    std::vector<BYTE> buffer(1024);
    auto* info = reinterpret_cast<LINECALLINFO*>(buffer.data());
    info->dwTotalSize = static_cast<DWORD>(buffer.size());
    ASSERT_EQ(lineGetCallInfo(call, info), 0);
    EXPECT_EQ(info->hLine, line);
    EXPECT_EQ(info->dwLineDeviceID, 1u);
    EXPECT_EQ(info->dwNumOwners, 1u);
    // Stops the test when there is no caller id, since the offset below means something only if
    // the size is not zero.
    ASSERT_GT(info->dwCallerIDSize, 0u);
    std::u16string number(
        reinterpret_cast<const char16_t*>(buffer.data() + info->dwCallerIDOffset));
    EXPECT_EQ(number, u"5551234");

    const LONG r = lineAnswer(call, nullptr, 0);
    ASSERT_GT(r, 0);
    ASSERT_TRUE(a.reply(r));
    ASSERT_TRUE(a.state(call, LINECALLSTATE_CONNECTED));
    // The sole owner may not let an active call go.
    EXPECT_EQ(lineDeallocateCall(call), LINEERR_INVALCALLSTATE);
    ASSERT_EQ(a.steer(line, "hangup"), 0);
    ASSERT_TRUE(a.state(call, LINECALLSTATE_IDLE));
    EXPECT_EQ(lineDeallocateCall(call), 0);
    // Deallocating the last handle has to reach the provider too. The 1 is the device id opened
    // above.
    EXPECT_TRUE(provider_logged("lineCloseCall line=1"));
    EXPECT_EQ(lineGetCallInfo(call, info), LINEERR_INVALCALLHANDLE);
}

TEST_F(TelephonyService, AStructureTooSmallComesBackWithItsNeededSize) {
    LineApp a;
    ASSERT_EQ(a.start(), 0);
    // With room for the fixed part only, the call still succeeds. It leaves the strings out, gives
    // them size 0 and reports the full size needed, which the second call then allocates.
    LINEDEVCAPS fixed{};
    fixed.dwTotalSize = sizeof fixed;
    ASSERT_EQ(lineGetDevCaps(a.app, 0, TAPI_VERSION_2_0, 0, &fixed), 0);
    EXPECT_GT(fixed.dwNeededSize, sizeof fixed);
    EXPECT_EQ(fixed.dwUsedSize, sizeof fixed);
    EXPECT_EQ(fixed.dwLineNameSize, 0u);

    std::vector<BYTE> buffer(fixed.dwNeededSize);
    auto* caps = reinterpret_cast<LINEDEVCAPS*>(buffer.data());
    caps->dwTotalSize = fixed.dwNeededSize;
    ASSERT_EQ(lineGetDevCaps(a.app, 0, TAPI_VERSION_2_0, 0, caps), 0);
    // The buffer was made exactly as large as asked for, so equal sizes show that the first answer
    // was neither too small nor too large.
    EXPECT_EQ(caps->dwUsedSize, caps->dwNeededSize);
    ASSERT_GT(caps->dwLineNameSize, 0u);
    EXPECT_EQ(
        std::u16string(reinterpret_cast<const char16_t*>(buffer.data() + caps->dwLineNameOffset)),
        u"Test Line 0");

    LINEDEVCAPS small{};
    // Less than the fixed part, so there is no partial answer but an error. The object itself has
    // its full size; only the size it states is smaller.
    small.dwTotalSize = 200;
    EXPECT_EQ(lineGetDevCaps(a.app, 0, TAPI_VERSION_2_0, 0, &small), LINEERR_STRUCTURETOOSMALL);
    EXPECT_EQ(lineGetDevCaps(a.app, 7, TAPI_VERSION_2_0, 0, &fixed), LINEERR_BADDEVICEID);
    EXPECT_EQ(lineGetDevCaps(a.app + 1, 0, TAPI_VERSION_2_0, 0, &fixed), LINEERR_INVALAPPHANDLE);

    // A device id in a VARSTRING of the fixed size only: the needed size.
    const HLINE line = a.open(0);
    VARSTRING id{};
    id.dwTotalSize = sizeof id;
    ASSERT_EQ(lineGetID(line, 0, 0, LINECALLSELECT_LINE, &id, "tapi/line"), 0);
    // The needed size counts the four bytes of the device id that did not fit: a fixed part of 24
    // bytes gives 28.
    EXPECT_EQ(id.dwNeededSize, sizeof id + sizeof(DWORD));
    EXPECT_EQ(id.dwUsedSize, sizeof id);
}

// A child process's line application that opens `device`, says it is ready
// and counts the calls offered to it until it has seen `calls` of them.
int count_calls(DWORD device, int calls, const char* ready_event) {
    LineApp a;
    // Runs in a child process, where a gtest failure would not show in the parent. Each step that
    // can fail returns its own number from 10 to 16 instead, and the parent compares the result
    // with 0.
    if (a.start() != 0) return 10;
    HLINE line = 0;
    if (lineOpen(a.app, device, &line, TAPI_VERSION_2_0, 0, 0, LINECALLPRIVILEGE_OWNER,
                 LINEMEDIAMODE_INTERACTIVEVOICE, nullptr) != 0)
        return 11;
    // Signalled only after the line is open, because a call that rings earlier would not be
    // offered to this application. OpenEvent finds the event only if the parent has already
    // created it.
    const HANDLE ready = OpenEvent(EVENT_ALL_ACCESS, FALSE, ready_event);
    if (!ready || !SetEvent(ready)) return 12;
    for (int i = 0; i < calls; ++i) {
        LINEMESSAGE m{};
        if (!a.wait(
                [](const LINEMESSAGE& x) {
                    return x.dwMessageID == LINE_CALLSTATE && x.dwParam1 == LINECALLSTATE_OFFERING;
                },
                &m))
            return 13;
        // The fixed part is enough here, as dwLineDeviceID lies in it and no string is read.
        LINECALLINFO info{};
        info.dwTotalSize = sizeof info;
        if (lineGetCallInfo(m.hDevice, &info) != 0 || info.dwLineDeviceID != device) return 14;
        // The calls come in the order they were made, each offered before
        // the next one is.
        if (!a.state(m.hDevice, LINECALLSTATE_IDLE)) return 15;
    }
    // Nothing of the other line's calls arrived.
    for (const LINEMESSAGE& m : a.seen)
        if (m.dwMessageID == LINE_CALLSTATE && m.dwParam1 == LINECALLSTATE_OFFERING &&
            m.dwParam3 != LINECALLPRIVILEGE_OWNER)
            return 16;
    return 0;
}

TEST_F(TelephonyService, TwoApplicationsOnTwoLinesSeeOnlyTheirOwnCalls) {
    // Both events exist before the children start, since these open them by name. They are
    // auto-reset and begin unsignalled, so each wait below stands for one child's SetEvent.
    const HANDLE ready0 = CreateEvent(nullptr, FALSE, FALSE, "TapiTestReady0");
    const HANDLE ready1 = CreateEvent(nullptr, FALSE, FALSE, "TapiTestReady1");
    ASSERT_TRUE(ready0 && ready1);
    const pid_t first =
        mv::testing::start_child([] { return count_calls(0, 3, "TapiTestReady0"); });
    const pid_t second =
        mv::testing::start_child([] { return count_calls(1, 2, "TapiTestReady1"); });
    ASSERT_EQ(WaitForSingleObject(ready0, kWait), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(ready1, kWait), WAIT_OBJECT_0);
    // This process steers both lines without owning their calls.
    LineApp steer;
    ASSERT_EQ(steer.start(), 0);
    // With no privilege and no media mode these handles can steer the provider but are not
    // candidates for owning the calls it rings.
    const HLINE line0 = steer.open(0, LINECALLPRIVILEGE_NONE, 0);
    const HLINE line1 = steer.open(1, LINECALLPRIVILEGE_NONE, 0);
    for (int i = 0; i < 3; ++i) {
        const bool both = i < 2;
        ASSERT_EQ(steer.steer(line0, "ring 100" + std::to_string(i) + " Zero"), 0);
        if (both) {
            ASSERT_EQ(steer.steer(line1, "ring 200" + std::to_string(i) + " One"), 0);
        }
        // Each call is offered before the far end hangs up.
        ASSERT_TRUE(provider_logged("offered line=0", i + 1));
        if (both) {
            ASSERT_TRUE(provider_logged("offered line=1", i + 1));
        }
        ASSERT_EQ(steer.steer(line0, "hangup"), 0);
        if (both) {
            ASSERT_EQ(steer.steer(line1, "hangup"), 0);
        }
    }
    EXPECT_EQ(mv::testing::wait_child(first), 0);
    EXPECT_EQ(mv::testing::wait_child(second), 0);
    CloseHandle(ready0);
    CloseHandle(ready1);
}

TEST_F(TelephonyService, TheUiCallbacksBlockReachesTheServiceAndComesBack) {
    LineApp a;
    ASSERT_EQ(a.start(), 0);
    // Room for the fixed part of a VARSTRING and the four-byte setting behind it. The same block
    // is used again for each later read.
    std::vector<BYTE> buffer(64);
    auto* v = reinterpret_cast<VARSTRING*>(buffer.data());
    v->dwTotalSize = static_cast<DWORD>(buffer.size());
    ASSERT_EQ(lineGetDevConfig(0, v, "tapi/line"), 0);
    DWORD before = 0;
    // The setting lies at a byte offset in the block, and copying it out makes no demand on its
    // alignment.
    std::memcpy(&before, buffer.data() + v->dwStringOffset, sizeof before);
    EXPECT_EQ(before, 7u);

    // The UI side adds one to the provider's setting through the block.
    ASSERT_EQ(lineConfigDialog(0, 0, "tapi/line"), 0);
    EXPECT_TRUE(provider_logged("ui lineConfigDialog 0 class=tapi/line read=00000000 value=7"));
    EXPECT_TRUE(provider_logged("dialogData type=1 object=0 set=1 value=8"));
    ASSERT_EQ(lineGetDevConfig(0, v, "tapi/line"), 0);
    DWORD after = 0;
    std::memcpy(&after, buffer.data() + v->dwStringOffset, sizeof after);
    EXPECT_EQ(after, 8u);

    // The provider's own configuration, by its permanent id.
    ASSERT_EQ(lineConfigProvider(0, provider_id_), 0);
    ASSERT_EQ(lineGetDevConfig(0, v, "tapi/line"), 0);
    std::memcpy(&after, buffer.data() + v->dwStringOffset, sizeof after);
    // The setting runs through the whole test: 7 at first, 8 after the line's dialog, and 108
    // after the provider's own configuration, which adds 100. Reordering the steps changes the
    // values expected.
    EXPECT_EQ(after, 108u);

    // The editing form answers a VARSTRING.
    std::vector<BYTE> out(64);
    auto* edited = reinterpret_cast<VARSTRING*>(out.data());
    edited->dwTotalSize = static_cast<DWORD>(out.size());
    const DWORD in = 5;
    // The cast is there because the parameter is not const. The result comes back in `edited`: the
    // 5 passed in is answered with 50.
    ASSERT_EQ(lineConfigDialogEdit(0, 0, "tapi/line", const_cast<DWORD*>(&in), sizeof in, edited),
              0);
    DWORD answer = 0;
    std::memcpy(&answer, out.data() + edited->dwStringOffset, sizeof answer);
    EXPECT_EQ(answer, 50u);
    EXPECT_EQ(lineConfigDialog(9, 0, "tapi/line"), LINEERR_BADDEVICEID);
}

TEST_F(TelephonyService, AddingAndRemovingAProviderRunsBothSides) {
    mv::platform::session_root();
    DWORD id = 0;
    ASSERT_EQ(lineAddProvider(kProviderFile, 0, &id), 0);
    EXPECT_NE(id, provider_id_);
    EXPECT_TRUE(provider_logged("ui providerInstall " + std::to_string(id) + " read=00000000"));
    EXPECT_TRUE(provider_logged("providerInstall " + std::to_string(id)));
    // The fixture's provider is entry 0, and the one added here follows it as entry 1.
    const auto listed = mv::tapi::registered_providers();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].id, id);
    ASSERT_EQ(lineRemoveProvider(id, 0), 0);
    EXPECT_TRUE(provider_logged("ui providerRemove " + std::to_string(id)));
    EXPECT_TRUE(provider_logged("providerRemove " + std::to_string(id)));
    EXPECT_EQ(mv::tapi::registered_providers().size(), 1u);
    // The entry is gone by now, so a second removal with the same id is refused.
    EXPECT_EQ(lineRemoveProvider(id, 0), LINEERR_INVALPARAM);
    // A file that is no provider library is not added.
    EXPECT_NE(lineAddProvider("missing.tsp", 0, &id), 0);
    EXPECT_EQ(mv::tapi::registered_providers().size(), 1u);
}

TEST_F(TelephonyService, KillingAnApplicationClosesItsLinesInTheProvider) {
    LineApp keeper;  // keeps the provider running
    ASSERT_EQ(keeper.start(), 0);
    const HANDLE ready = CreateEvent(nullptr, FALSE, FALSE, "TapiTestKillReady");
    ASSERT_TRUE(ready);
    // The child never leaves its loop, so only the signal ends it. Neither ~LineApp nor
    // lineShutdown runs, and the service has to notice by itself that the process is gone.
    const pid_t child = mv::testing::start_child([] {
        LineApp a;
        if (a.start() != 0) return 1;
        a.open(1);
        const HANDLE r = OpenEvent(EVENT_ALL_ACCESS, FALSE, "TapiTestKillReady");
        if (!r || !SetEvent(r)) return 2;
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    ASSERT_EQ(WaitForSingleObject(ready, kWait), WAIT_OBJECT_0);
    // Makes sure the provider has the line open before the kill, so that the lineClose looked for
    // afterwards belongs to it. It also covers the child's open, whose result is not checked
    // there.
    ASSERT_TRUE(provider_logged("lineOpen 1"));
    kill(child, SIGKILL);
    mv::testing::wait_child(child);
    EXPECT_TRUE(provider_logged("lineClose 1"));
    // Looked up once and not polled, because it must be absent. The provider stays up as long as
    // `keeper` is there.
    EXPECT_EQ(read_log("tapi/test_provider.log").find("providerShutdown"), std::string::npos);
    CloseHandle(ready);
}

TEST_F(TelephonyService, TheLastApplicationLeavingShutsTheProviderDown) {
    {
        // The inner scope ends with ~LineApp, which makes the only application leave.
        LineApp a;
        ASSERT_EQ(a.start(), 0);
        ASSERT_TRUE(provider_logged("providerInit"));
    }
    EXPECT_TRUE(provider_logged("providerShutdown " + std::to_string(provider_id_)));
    LineApp again;
    ASSERT_EQ(again.start(), 0);
    // Both runs write to the same log, so the second start shows as a second entry. The version is
    // negotiated anew as well; 00020000 is 2.0.
    EXPECT_TRUE(provider_logged("providerInit", 2));
    EXPECT_TRUE(provider_logged("negotiate -1 00020000", 2));
    // The library stayed loaded: its state from before is still there.
    EXPECT_EQ(read_log("tapi/tapisrv.log").find("loaded the provider"),
              read_log("tapi/tapisrv.log").rfind("loaded the provider"));
}

TEST_F(TelephonyService, OpeningAndClosingTellsTheProviderTheMediaModesOfAllOpeners) {
    LineApp a, b;
    ASSERT_EQ(a.start(), 0);
    ASSERT_EQ(b.start(), 0);
    a.open(0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE);
    // Interactive voice is 4 and automated voice is 8. With both openers the provider is given
    // their union, 0000000c, and after the second one closes it is back at 00000004.
    EXPECT_TRUE(provider_logged("media 0 00000004"));
    const HLINE second = b.open(0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_AUTOMATEDVOICE);
    EXPECT_TRUE(provider_logged("media 0 0000000c"));
    ASSERT_EQ(lineClose(second), 0);
    // Two entries are needed, since the first was written when `a` opened the line.
    EXPECT_TRUE(provider_logged("media 0 00000004", 2));
    // `a` still has the line open, so closing the second handle must change the media modes
    // without closing the device.
    EXPECT_EQ(read_log("tapi/test_provider.log").find("lineClose 0"), std::string::npos);
}

TEST_F(TelephonyService, DigitsAreGatheredIntoTheApplicationsBuffer) {
    LineApp a;
    ASSERT_EQ(a.start(), 0);
    const HLINE line = a.open(0);
    ASSERT_EQ(a.steer(line, "ring 5551234 Bob"), 0);
    LINEMESSAGE offering{};
    ASSERT_TRUE(a.offered(&offering));
    const HCALL call = offering.hDevice;
    // Has to stay valid until LINE_GATHERDIGITS arrives, as the digits are written here after
    // lineGatherDigits has returned. Eight bytes hold the five digits asked for and a closing
    // zero.
    char digits[8] = {};
    ASSERT_EQ(lineGatherDigits(call, LINEDIGITMODE_DTMF, digits, 5, "#", 0, 0), 0);
    ASSERT_EQ(a.steer(line, "digits 12#"), 0);
    LINEMESSAGE gathered{};
    ASSERT_TRUE(
        a.wait([](const LINEMESSAGE& m) { return m.dwMessageID == LINE_GATHERDIGITS; }, &gathered));
    // Gathering ended at the '#' after three of at most five digits, so the reason is the
    // terminating digit and not a full count. That digit is part of the result.
    EXPECT_EQ(gathered.dwParam1, LINEGATHERTERM_TERMDIGIT);
    EXPECT_STREQ(digits, "12#");

    ASSERT_EQ(lineMonitorDigits(call, LINEDIGITMODE_DTMF), 0);
    ASSERT_EQ(a.steer(line, "digits 7"), 0);
    LINEMESSAGE digit{};
    ASSERT_TRUE(
        a.wait([](const LINEMESSAGE& m) { return m.dwMessageID == LINE_MONITORDIGITS; }, &digit));
    EXPECT_EQ(digit.dwParam1, static_cast<DWORD>('7'));

    // Returns 0 and no request id. The end is reported by a LINE_GENERATE message for the call, so
    // reply() would be the wrong wait here.
    ASSERT_EQ(lineGenerateDigits(call, LINEDIGITMODE_DTMF, "123", 0), 0);
    LINEMESSAGE generated{};
    ASSERT_TRUE(
        a.wait([](const LINEMESSAGE& m) { return m.dwMessageID == LINE_GENERATE; }, &generated));
    EXPECT_EQ(generated.hDevice, call);
    EXPECT_EQ(generated.dwParam1, LINEGENERATETERM_DONE);
}

TEST_F(TelephonyService, ACallHandleKeepsItsToneListAndHearsItsTones) {
    LineApp a;
    ASSERT_EQ(a.start(), 0);
    const HLINE line = a.open(0);
    ASSERT_EQ(a.steer(line, "ring 5551234 Bob"), 0);
    LINEMESSAGE offering{};
    ASSERT_TRUE(a.offered(&offering));
    const HCALL call = offering.hDevice;
    // The first field, 7, is the application's own mark for the tone. It comes back in dwParam1
    // when the tone is heard.
    LINEMONITORTONE tone{7, 200, 440, 0, 0};
    ASSERT_EQ(lineMonitorTones(call, &tone, 1), 0);
    ASSERT_EQ(a.steer(line, "tone"), 0);
    LINEMESSAGE heard{};
    ASSERT_TRUE(
        a.wait([](const LINEMESSAGE& m) { return m.dwMessageID == LINE_MONITORTONE; }, &heard));
    EXPECT_EQ(heard.hDevice, call);
    EXPECT_EQ(heard.dwParam1, 7u);
    // The list watched again, and then no more: the provider is given the
    // same list id each time, so it replaces that list.
    tone.dwAppSpecific = 8;
    ASSERT_EQ(lineMonitorTones(call, &tone, 1), 0);
    // A null list with no entries ends the monitoring.
    ASSERT_EQ(lineMonitorTones(call, nullptr, 0), 0);
    const std::string log = read_log("tapi/test_provider.log");
    const auto first = log.find("tones ");
    ASSERT_NE(first, std::string::npos) << log;
    // "tones " has 6 characters, so the id starts at first + 6 and ends before the next space. In
    // "tones 5 1" at position 0 that space is at 7, and 7 - 0 - 6 gives the one character "5".
    const std::string id = log.substr(first + 6, log.find(' ', first + 6) - first - 6);
    // The list was set twice with one tone, then once with none. Finding all three under one id
    // shows that no second list was made.
    EXPECT_TRUE(provider_logged("tones " + id + " 1", 2)) << log;
    EXPECT_TRUE(provider_logged("tones " + id + " 0")) << log;
}

TEST_F(TelephonyService, ADataModemHandleIsMadeForTheAskingProcess) {
    LineApp a;
    ASSERT_EQ(a.start(), 0);
    const HLINE line = a.open(0);
    std::vector<BYTE> buffer(64);
    auto* v = reinterpret_cast<VARSTRING*>(buffer.data());
    v->dwTotalSize = static_cast<DWORD>(buffer.size());
    ASSERT_EQ(lineGetID(line, 0, 0, LINECALLSELECT_LINE, v, "comm/datamodem"), 0);
    // The provider was handed a handle of this process to duplicate into.
    EXPECT_TRUE(provider_logged("datamodem target: a process"));
    // The line is the same valid one as before, so the error comes from the device class alone.
    EXPECT_EQ(lineGetID(line, 0, 0, LINECALLSELECT_LINE, v, "no/such"), LINEERR_NODEVICE);
}

TEST_F(TelephonyService, AProvidersMessageBoxInTheServiceIsLoggedAndAnswered) {
    LineApp a;
    ASSERT_EQ(a.start(), 0);
    const HLINE line = a.open(0);
    ASSERT_EQ(a.steer(line, "box the line is out of order"), 0);
    // The two logs show two halves: the provider notes that its box returned, and the service
    // notes the text of the box.
    EXPECT_TRUE(provider_logged("box answered"));
    EXPECT_TRUE(log_holds("tapi/tapisrv.log", "the line is out of order"));
}

TEST_F(TelephonyService, AForcedCloseReachesTheOpenersAndEndsTheirHandles) {
    LineApp a;
    ASSERT_EQ(a.start(), 0);
    const HLINE line = a.open(0);
    // The parameters stay the caller's until the request completes.
    char text[] = "close";
    // Sent directly and not through steer(), because the event to wait for is LINE_CLOSE and not
    // the reply. sizeof takes in the closing zero that steer() would have added.
    const LONG r = lineDevSpecific(line, 0, 0, text, sizeof text);
    ASSERT_GT(r, 0);
    ASSERT_TRUE(a.wait(
        [&](const LINEMESSAGE& m) { return m.dwMessageID == LINE_CLOSE && m.hDevice == line; }));
    EXPECT_TRUE(provider_logged("lineClose 0"));
    LINEDEVSTATUS status{};
    status.dwTotalSize = sizeof status;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
    // The handle may still be good for a moment after the message, so it is polled until it is
    // refused. The check after the loop tells the expected error from another one and from a
    // run-out deadline.
    while (lineGetLineDevStatus(line, &status) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(lineGetLineDevStatus(line, &status), LINEERR_INVALLINEHANDLE);
}

TEST_F(TelephonyService, MessagesReachACallbackThroughTheThreadsWindow) {
    // The callback is a plain function pointer, so its lambda can't capture a local. Being static,
    // the list outlives the test and is cleared in case it runs again in the same process.
    static std::vector<DWORD> messages;
    messages.clear();
    HLINEAPP app = 0;
    DWORD devices = 0;
    ASSERT_EQ(lineInitialize(
                  &app, 0,
                  [](DWORD, DWORD message, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
                      messages.push_back(message);
                  },
                  "callback", &devices),
              0);
    HLINE line = 0;
    ASSERT_EQ(lineOpen(app, 0, &line, TAPI_VERSION_1_4, 0, 0, LINECALLPRIVILEGE_OWNER,
                       LINEMEDIAMODE_INTERACTIVEVOICE, nullptr),
              0);
    HCALL call = 0;
    const LONG r = lineMakeCall(line, &call, "5551234", 0, nullptr);
    ASSERT_GT(r, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
    auto connected = [] {
        // Exactly one reply but at least four call states, so the test does not depend on how many
        // states the provider goes through beyond that.
        return std::count(messages.begin(), messages.end(), LINE_REPLY) == 1 &&
               std::count(messages.begin(), messages.end(), LINE_CALLSTATE) >= 4;
    };
    while (!connected() && std::chrono::steady_clock::now() < deadline) {
        // Messages come through a window of this thread, so the callback runs only inside
        // DispatchMessage. Without this loop, which must stay on the thread that called
        // lineInitialize, nothing would arrive.
        MSG msg{};
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(connected());
    EXPECT_NE(call, 0u);
    EXPECT_EQ(lineShutdown(app), 0);
}

TEST_F(TelephonyService, APhonesHookSwitchAndLampAreCompleted) {
    HPHONEAPP app = 0;
    DWORD devices = 0, version = TAPI_VERSION_2_0;
    PHONEINITIALIZEEXPARAMS params{};
    params.dwTotalSize = sizeof params;
    params.dwOptions = PHONEINITIALIZEEXOPTION_USEEVENT;
    ASSERT_EQ(phoneInitializeEx(&app, 0, nullptr, "phone", &devices, &version, &params), 0);
    EXPECT_EQ(devices, 1u);
    HPHONE phone = 0;
    ASSERT_EQ(phoneOpen(app, 0, &phone, TAPI_VERSION_2_0, 0, 7, PHONEPRIVILEGE_OWNER), 0);
    HPHONE second = 0;
    // The first handle owns the phone, and there can be only one owner at a time.
    EXPECT_EQ(phoneOpen(app, 0, &second, TAPI_VERSION_2_0, 0, 7, PHONEPRIVILEGE_OWNER),
              PHONEERR_INUSE);
    // Asks for the hook switch state. Without it no PHONE_STATE would come, and the loop below
    // would end in a timeout.
    ASSERT_EQ(phoneSetStatusMessages(phone, PHONESTATE_HANDSETHOOKSWITCH, 0, 0), 0);
    const LONG hook =
        phoneSetHookSwitch(phone, PHONEHOOKSWITCHDEV_HANDSET, PHONEHOOKSWITCHMODE_MICSPEAKER);
    ASSERT_GT(hook, 0);
    const LONG lamp = phoneSetLamp(phone, 0, PHONELAMPMODE_STEADY);
    ASSERT_GT(lamp, 0);
    bool state = false, hook_reply = false, lamp_reply = false;
    // Two requests are open at once, so their replies are told apart by request id. The lamp's
    // reply may come at any point, while the hook switch's must follow the state change. A missing
    // message ends the loop through the ASSERT on phoneGetMessage.
    while (!(state && hook_reply && lamp_reply)) {
        PHONEMESSAGE m{};
        ASSERT_EQ(phoneGetMessage(app, &m, kWait), 0);
        if (m.dwMessageID == PHONE_STATE) {
            EXPECT_EQ(m.dwParam1, PHONESTATE_HANDSETHOOKSWITCH);
            EXPECT_EQ(m.dwParam2, PHONEHOOKSWITCHMODE_MICSPEAKER);
            EXPECT_EQ(m.hDevice, phone);
            EXPECT_EQ(m.dwCallbackInstance, 7u);
            state = true;
        }
        if (m.dwMessageID == PHONE_REPLY && m.dwParam1 == static_cast<DWORD>(hook)) {
            EXPECT_TRUE(state);  // in the order the provider made them
            hook_reply = true;
        }
        if (m.dwMessageID == PHONE_REPLY && m.dwParam1 == static_cast<DWORD>(lamp)) {
            EXPECT_EQ(m.dwParam2, 0u);
            lamp_reply = true;
        }
    }
    DWORD devs = 0;
    ASSERT_EQ(phoneGetHookSwitch(phone, &devs), 0);
    // The answer is a set of the devices that are off the hook, here the handset alone.
    EXPECT_EQ(devs, PHONEHOOKSWITCHDEV_HANDSET);
    EXPECT_EQ(phoneClose(phone), 0);
    EXPECT_TRUE(provider_logged("phoneClose 0"));
    EXPECT_EQ(phoneShutdown(app), 0);
}

TEST_F(TelephonyService, AChangedCurrentLocationReachesTheProvider) {
    mv::tapi::Location home;
    home.name = "Home";
    ASSERT_TRUE(mv::tapi::write_location(home));
    mv::tapi::Location office;
    office.name = "Office";
    ASSERT_TRUE(mv::tapi::write_location(office));
    LineApp a;
    ASSERT_EQ(a.start(), 0);
    // The id is read from `office` after write_location has stored it. The 999 further down is an
    // id that was not written here.
    ASSERT_EQ(lineSetCurrentLocation(a.app, office.id), 0);
    EXPECT_TRUE(provider_logged("location " + std::to_string(office.id)));
    EXPECT_EQ(lineSetCurrentLocation(a.app, 999), LINEERR_INVALLOCATION);
}

TEST_F(TelephonyService, ACallReportedFromInsideMediaDetectionReachesTheNewOwner) {
    LineApp steer, owner;
    ASSERT_EQ(steer.start(), 0);
    ASSERT_EQ(owner.start(), 0);
    // Steers without owning, so that `owner` is the only application that can be given the call as
    // its owner.
    const HLINE line = steer.open(0, LINECALLPRIVILEGE_NONE, 0);
    ASSERT_EQ(steer.steer(line, "later 5550000"), 0);
    // Opening as owner sets the media modes; the provider reports its call
    // from inside, and the owner hears of it after its open.
    owner.open(0);
    EXPECT_TRUE(provider_logged("newcall line=0 htCall=given"));
    LINEMESSAGE offering{};
    ASSERT_TRUE(owner.offered(&offering));
    EXPECT_EQ(offering.dwParam3, LINECALLPRIVILEGE_OWNER);
}

TEST_F(TelephonyService, LineStatesReachOnlyTheApplicationsThatAskedForThem) {
    LineApp wants, ignores;
    ASSERT_EQ(wants.start(), 0);
    ASSERT_EQ(ignores.start(), 0);
    const HLINE a = wants.open(0);
    const HLINE b = ignores.open(0, LINECALLPRIVILEGE_MONITOR, 0);
    ASSERT_EQ(lineSetStatusMessages(a, LINEDEVSTATE_RINGING, 0), 0);
    DWORD line_states = 0, address_states = 0;
    ASSERT_EQ(lineGetStatusMessages(a, &line_states, &address_states), 0);
    EXPECT_EQ(line_states, LINEDEVSTATE_RINGING);
    // This bit is no line state, so the call is refused. The mask set before has to survive that,
    // as the ringing message below depends on it.
    EXPECT_EQ(lineSetStatusMessages(a, 0x80000000u, 0), LINEERR_INVALLINESTATE);
    // The 2 is the value of LINEDEVSTATE_RINGING, the one state that `wants` asked for.
    ASSERT_EQ(wants.steer(a, "devstate 2"), 0);
    ASSERT_TRUE(wants.wait([&](const LINEMESSAGE& m) {
        return m.dwMessageID == LINE_LINEDEVSTATE && m.hDevice == a &&
               m.dwParam1 == LINEDEVSTATE_RINGING;
    }));
    // The other one's reply to a later request comes with nothing before it.
    ASSERT_EQ(ignores.steer(b, "echo"), 0);
    for (const LINEMESSAGE& m : ignores.seen) EXPECT_NE(m.dwMessageID, LINE_LINEDEVSTATE);
}

}  // namespace
