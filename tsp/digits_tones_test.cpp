// Digits and tones on the `Active` call in one process: the entry points'
// refusals, gathering, generating and watching as the LINE_ messages TAPI
// was told and the commands the hidden window got, against a stand-in of
// the hidden window with recording TAPI procedures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/device_caps.h"
#include "common/device_command_codes.h"
#include "common/device_event_codes.h"
#include "common/system_commands.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/call_slots.h"
#include "tsp/delayed_action.h"
#include "tsp/delayed_action_event.h"
#include "tsp/device_session.h"
#include "tsp/digits_tones.h"
#include "tsp/hidden_link.h"
#include "tsp/phone_data.h"
#include "tsp/provider_lock.h"
#include "tsp/testing/event_test_base.h"
#include "tsp/testing/test_registry.h"
#include "tsp/testing/test_text.h"
#include "tsp/tone_lists.h"
#include "tsp/tone_table.h"
#include "tsp/wide_string.h"

namespace mv::tsp {

// Drives the digit and tone entry points in one process and compares three things: the messages
// and completions TAPI was told, the commands and log lines the hidden window got, and the fields
// of the line. fresh() brings back one connected active call before each table row. Digits come in
// through key(), seconds through tick(), and scheduled dialling happens when run_action() is
// called. Entry points are called under a ProviderGuard, but waits for a finished tone timer stand
// outside it, because the timer's callback needs the same lock.
bool operator==(const ToneSegment& a, const ToneSegment& b) {
    return a.frequency == b.frequency && a.volume == b.volume && a.on_ms == b.on_ms &&
           a.off_ms == b.off_ms;
}

// googletest finds PrintTo by argument-dependent lookup, so it stands outside the unnamed
// namespace below. Without it, a failed comparison would show the segments as raw bytes.
void PrintTo(const ToneSegment& s, std::ostream* os) {
    *os << "{" << s.frequency << "," << s.volume << "," << s.on_ms << "," << s.off_ms << "}";
}

namespace {

using namespace testing;
namespace de = device_event;
namespace cc = client_command;

constexpr HTAPICALL A = 0xA1, B = 0xB1;
constexpr DRV_REQUESTID kRequest = 0x71;
constexpr DWORD kProviderId = 3;
// Pulse detection is left out on purpose of the refusal rows: a request for pulse digits fails
// unless a test adds that bit.
constexpr DWORD kCaps = CAPS_HAS_LINE | CAPS_CONTROLS_LINE | CAPS_CAN_ANALIZE_LINE |
                        CAPS_CAN_DIAL_DTMF | CAPS_REMOTE_DTMF_DETECT;
constexpr DWORD CONNECTED = LINECALLSTATE_CONNECTED;

// A LINE_ message as TAPI was told it: message, first and second parameter.
using Told = std::tuple<DWORD, DWORD_PTR, DWORD_PTR>;

// The helpers are public, and line() is made public again, because the lambdas in the tables reach
// the fixture through a DigitsTonesTest reference and could not use protected members.
class DigitsTonesTest : public EventTestBase {
  public:
    using EventTestBase::line;

  protected:
    void SetUp() override {
        EventTestBase::SetUp();
        ThePhoneData().permanent_provider_id = kProviderId;
        ASSERT_TRUE(DefineCurrentPbx(kProviderId, "Test", {{"SetupTransEX", "!9"}}));
        TheHiddenLink().SetCompletionProc(RecordCompletion);
        start_link();
        fresh();
    }
    void TearDown() override {
        {
            // The guard has its own block so that the lock is free during the wait below. A
            // callback that has already started needs the lock to finish, and waiting for it while
            // holding the lock would never succeed.
            const ProviderGuard guard;
            KillToneTimer();
        }
        // The completion procedure and the base fixture are taken down after this wait, so a late
        // callback does not run into a half-dismantled test.
        eventually([] { return !ToneTimerCallbackRuns(); });
        TheHiddenLink().SetCompletionProc(nullptr);
        EventTestBase::TearDown();
    }

  public:
    void fresh() {
        // Takes the lock itself, so the tables can call it between rows. The timer is killed
        // before the reset, or a tone of the row before could end a generation of the next one.
        const ProviderGuard guard;
        KillToneTimer();
        reset();
        // Set after reset(), which would otherwise have the last word on the line's fields.
        line().capabilities = kCaps;
        line().ext_capabilities = kExtCapsTones;
        put_call(A, CONNECTED);
        // The recorder and the blocks are cleared last, so nothing that the setup itself caused is
        // counted as a result of the row.
        ResetTapiRecorder(0x100);
        hidden_.clear_blocks();
    }
    HDRVCALL active() { return CallHandle(line().active); }
    // The messages of these kinds, in order.
    static std::vector<Told> told(std::initializer_list<DWORD> kinds) {
        // Messages of other kinds are left out, so a test of LINE_GATHERDIGITS is not disturbed by
        // other traffic. The order of arrival is kept, which lets a test check that a cancel came
        // before the next end.
        std::vector<Told> out;
        for (const auto& e : LineEvents())
            for (DWORD k : kinds)
                if (e.message == k) out.emplace_back(e.message, e.param1, e.param2);
        return out;
    }
    static std::vector<Told> generated() { return told({LINE_GENERATE}); }
    // The data of each command `command` sent, as segments or entries.
    template <typename T>
    std::vector<std::vector<T>> sent(DWORD command) {
        // Each matching command gives one inner vector, even when it carries no data. An empty
        // inner vector is how the tests see a tone being switched off or a monitor list being
        // emptied.
        std::vector<std::vector<T>> out;
        for (const CommandBlock& b : hidden_.blocks()) {
            if (plain_class(b) != request_class::kCommand || b.command != command) continue;
            // The command states its length twice, as its parameter and as the length of its data,
            // and the two must agree.
            EXPECT_EQ(b.parameter, b.data_length);
            std::vector<T> items(b.data_length / sizeof(T));
            // The bytes are copied rather than cast, as the block's data need not be aligned for
            // T. The copy is skipped for an empty command, where there is nothing to point at.
            if (!items.empty()) std::memcpy(items.data(), b.data, items.size() * sizeof(T));
            out.push_back(items);
        }
        return out;
    }
    // A press and its release, both marked as coming from the line. The codes 1 to 9 stand for
    // their digits, 14 for the star and 15 for the hash, as the expected buffers below show.
    void key(DWORD digit) {
        event(de::kDtmf, digit, de::kOriginLine);
        event(de::kDtmfEnd, digit, de::kOriginLine);
    }
    void tick() { OneSecondTick(0); }
    // The delayed action that was scheduled, run here.
    void run_action() {
        // The action runs on the test's own thread and under the lock. Until a test calls this, a
        // scheduled dial stays pending and can be looked at.
        const ProviderGuard guard;
        TSPI_DelayedActionEvent();
    }
};

// A refusal: the entry point's result and its log line, with nothing
// told, sent or changed.
struct Refusal {
    const char* name;
    // Runs after fresh() and before the call, and spoils what the row is about.
    std::function<void(DigitsTonesTest&)> prepare;
    std::function<LONG(DigitsTonesTest&)> call;
    LONG result;
    // Null where the row checks the result alone and not the log.
    const char* log;
};

TEST_F(DigitsTonesTest, RefusalsComeInEachEntryPointsOrderAndChangeNothing) {
    // Static, so that the lambdas can name the arrays without capturing them and the pointers stay
    // valid until the rows run. Nine tones and 33 entries are counts the entry points must refuse.
    static WCHAR buffer[8];
    static LINEGENERATETONE nine[9] = {};
    static LINEMONITORTONE entries[33] = {};
    const auto gather = [](DWORD modes, WCHAR* into, DWORD n) {
        return [=](DigitsTonesTest& t) {
            return LineGatherDigits(t.active(), 5, modes, into, n, u"#", 0, 0);
        };
    };
    const auto generate = [](const WCHAR* digits, DWORD mode = LINEDIGITMODE_DTMF) {
        return
            [=](DigitsTonesTest& t) { return LineGenerateDigits(t.active(), 5, mode, digits, 0); };
    };
    const auto tone = [](DWORD mode, DWORD n = 0, const LINEGENERATETONE* tones = nullptr) {
        return
            [=](DigitsTonesTest& t) { return LineGenerateTone(t.active(), 5, mode, 0, n, tones); };
    };
    const auto monitor = [](DWORD n) {
        return [=](DigitsTonesTest& t) { return LineMonitorTones(t.active(), 5, entries, n); };
    };
    const auto dial = [](const WCHAR* number) {
        return [=](DigitsTonesTest& t) { return LineDial(kRequest, t.active(), number, 0); };
    };
    const auto state = [](DWORD s) {
        return [=](DigitsTonesTest& t) { t.line().active->state = s; };
    };
    const auto caps = [](DWORD c) {
        return [=](DigitsTonesTest& t) { t.line().capabilities = c; };
    };
    const auto ext = [](DWORD c) {
        return [=](DigitsTonesTest& t) { t.line().ext_capabilities = c; };
    };
    const auto pbx_runs = [](DigitsTonesTest& t) { t.line().pbx_state = 1; };
    const auto out_of_service = [](DigitsTonesTest& t) { t.line().in_service = 0; };
    const auto not_active = [](DigitsTonesTest& t) {
        // The call moves to the consultation slot and leaves the active one empty. active() then
        // makes its handle from a null pointer, which must be refused as an invalid handle.
        t.line().consult = t.line().active;
        t.line().active = nullptr;
    };
    const auto nothing = [](DigitsTonesTest&) {};
    // One digit more than kGenerateDigitsMax. The wide copy is static because the row keeps a
    // pointer into it.
    const std::string forty(40, '1');
    static std::u16string forty_wide(forty.begin(), forty.end());

    // Each row starts from a good connected call, so the result and the log line tell which check
    // refused. The two long tone lists differ: 33 entries fail in lineMonitorTones itself, while
    // 22 get as far as the update of the list, where 22 entries of 24 bytes no longer fit one
    // command.
    const Refusal rows[] = {
        // lineDial
        {"dial while a PBX command runs", pbx_runs, dial(u"5"), LINEERR_OPERATIONUNAVAIL,
         "!Executing previous command !"},
        {"dial out of service", out_of_service, dial(u"5"), LINEERR_INVALLINESTATE, nullptr},
        {"dial without line control", caps(CAPS_HAS_LINE | CAPS_CAN_DIAL_DTMF), dial(u"5"),
         LINEERR_OPERATIONUNAVAIL, "!TSPI_lineDial: Exiting line (OPERATIONUNAVAIL)"},
        {"dial on a call that is not active", not_active, dial(u"5"), LINEERR_INVALCALLHANDLE,
         "!TSPI_lineDial: Exiting line (INVALCALLHANDLE)"},
        {"dial on a disconnected call", state(LINECALLSTATE_DISCONNECTED), dial(u"5"),
         LINEERR_INVALCALLSTATE, "!TSPI_lineDial: Exiting line (INVALCALLSTATE)"},
        {"dial a PBX command", nothing, dial(u"12^H"), LINEERR_INVALADDRESS,
         "!TSPI_lineDial: Exiting line (ADRESSCHECKED)"},
        // lineMonitorDigits
        {"monitor without remote detection", caps(kCaps & ~CAPS_REMOTE_DTMF_DETECT),
         [](DigitsTonesTest& t) { return LineMonitorDigits(t.active(), LINEDIGITMODE_DTMF); },
         LINEERR_OPERATIONUNAVAIL, "!TSPI_lineMonitorDigits: Exiting line (OPERATIONUNAVAIL)"},
        {"monitor modes of 8", nothing,
         [](DigitsTonesTest& t) { return LineMonitorDigits(t.active(), 8); },
         LINEERR_INVALDIGITMODE, "!TSPI_lineMonitorDigits: Exiting line (INVALDIGITMODE)"},
        {"monitor pulses without pulse detection", nothing,
         [](DigitsTonesTest& t) { return LineMonitorDigits(t.active(), LINEDIGITMODE_PULSE); },
         LINEERR_INVALDIGITMODE,
         "!TSPI_lineMonitorDigits: Exiting line (CANT DETECT REMOTE PULSE)"},
        {"monitor on an idle call", state(LINECALLSTATE_IDLE),
         [](DigitsTonesTest& t) { return LineMonitorDigits(t.active(), LINEDIGITMODE_DTMF); },
         LINEERR_INVALCALLSTATE, "!TSPI_lineMonitorDigits: Exiting line (INVALCALLSTATE)"},
        // lineGatherDigits
        {"gather without remote detection", caps(kCaps & ~CAPS_REMOTE_DTMF_DETECT),
         gather(LINEDIGITMODE_DTMF, buffer, 4), LINEERR_OPERATIONUNAVAIL, nullptr},
        {"gather on a call that is not active", not_active, gather(LINEDIGITMODE_DTMF, buffer, 4),
         LINEERR_INVALCALLHANDLE, "!TSPI_lineGatherDigits: Exiting line (INVALCALLHANDLE)"},
        {"gather on a call in state 0", state(0), gather(LINEDIGITMODE_DTMF, buffer, 4),
         LINEERR_INVALCALLSTATE, nullptr},
        {"gather modes of 9", nothing, gather(9, buffer, 4), LINEERR_INVALDIGITMODE, nullptr},
        {"gather pulses", nothing, gather(LINEDIGITMODE_PULSE, buffer, 4), LINEERR_INVALDIGITMODE,
         "!TSPI_lineGatherDigits: Exiting line (CANT DETECT REMOTE PULSE)"},
        {"gather into a buffer of 0 digits", nothing, gather(LINEDIGITMODE_DTMF, buffer, 0),
         LINEERR_INVALPARAM, "!TSPI_lineGatherDigits: Exiting line (INVALPARAM: dwNumDigits=0)"},
        // lineGenerateDigits
        {"digits while a PBX command runs", pbx_runs, generate(u"1"), LINEERR_OPERATIONUNAVAIL,
         "!Executing previous command !"},
        {"digits out of service", out_of_service, generate(u"1"), LINEERR_INVALLINESTATE, nullptr},
        {"digits without DTMF dialing", caps(kCaps & ~CAPS_CAN_DIAL_DTMF), generate(u"1"),
         LINEERR_OPERATIONUNAVAIL, nullptr},
        {"digits on an idle call", state(LINECALLSTATE_IDLE), generate(u"1"),
         LINEERR_INVALCALLSTATE, nullptr},
        {"40 digits", nothing, generate(forty_wide.c_str()), LINEERR_RESOURCEUNAVAIL,
         "!TSPI_lineGenerateDigits: Exiting line (RESOURCEUNAVAIL)"},
        {"digits of mode DTMFEND", nothing, generate(u"1", LINEDIGITMODE_DTMFEND),
         LINEERR_INVALDIGITMODE, nullptr},
        {"digits with a PBX command", nothing, generate(u"12^H"), LINEERR_INVALDIGITS,
         "!TSPI_lineGenerateDigits: Exiting line (INVALDIGITS)"},
        // lineGenerateTone
        {"tone while a PBX command runs", pbx_runs, tone(LINETONEMODE_BEEP),
         LINEERR_OPERATIONUNAVAIL, "!Executing previous command !"},
        {"tone out of service", out_of_service, tone(LINETONEMODE_BEEP), LINEERR_INVALLINESTATE,
         nullptr},
        {"tone on a call that is not active", not_active, tone(LINETONEMODE_BEEP),
         LINEERR_INVALCALLHANDLE, nullptr},
        {"tone without the tone capability", ext(0), tone(LINETONEMODE_BEEP),
         LINEERR_OPERATIONUNAVAIL, "!TSPI_lineGenerateTone: Exiting line (OPERATIONUNAVAIL)"},
        {"custom tone of 9", nothing, tone(LINETONEMODE_CUSTOM, 9, nine), LINEERR_INVALTONE,
         "!TSPI_lineGenerateTone: Exiting line (INVALTONE)"},
        {"custom tone without tones", nothing, tone(LINETONEMODE_CUSTOM), LINEERR_INVALTONE,
         nullptr},
        {"tone mode 32", nothing, tone(0x20), LINEERR_INVALTONEMODE,
         "!TSPI_lineGenerateTone: Exiting line (INVALTONEMODE)"},
        // lineMonitorTones
        {"tones on an idle call", state(LINECALLSTATE_IDLE), monitor(1), LINEERR_INVALCALLSTATE,
         nullptr},
        {"33 tones", nothing, monitor(33), LINEERR_RESOURCEUNAVAIL,
         "!TSPI_lineMonitorTones: Exiting line (RESOURCEUNAVAIL)"},
        {"tones without the tone capability", ext(0), monitor(1), LINEERR_OPERATIONUNAVAIL,
         nullptr},
        {"22 tones", nothing, monitor(22), LINEERR_RESOURCEUNAVAIL,
         "!updateMonitorList: Exiting line (RESOURCEUNAVAIL: 22 entries)"},
    };
    for (const Refusal& r : rows) {
        SCOPED_TRACE(r.name);
        fresh();
        // Taken before prepare runs, since a row may empty the active slot. The pointer goes on
        // naming the same call, whose state and destination are compared afterwards.
        ATSPCallData* const call = line().active ? line().active : line().consult;
        r.prepare(*this);
        // Read after prepare, because several rows set the state themselves. What is tested is
        // that the refusal changes nothing further.
        const DWORD state_before = call->state;
        const std::u16string destination_before = call->destination;
        LONG result = 0;
        {
            // The entry point takes the lock again on the same thread, so the guard has to nest.
            const ProviderGuard guard;
            result = r.call(*this);
        }
        EXPECT_EQ(result, r.result);
        if (r.log) {
            EXPECT_TRUE(hidden_.has_line(r.log)) << r.log;
        }
        EXPECT_TRUE(LineEvents().empty());
        // A refused lineDial answers through its return value. A completion as well would answer
        // the same request twice.
        EXPECT_TRUE(Completions().empty());
        EXPECT_TRUE(hidden_.commands().empty());
        EXPECT_EQ(call->state, state_before);
        EXPECT_EQ(std::u16string(call->destination), destination_before);
        EXPECT_EQ(line().gather_state, 0u);
        EXPECT_EQ(line().generating, 0);
        EXPECT_EQ(line().tone_monitor_count, 0u);
        // -1 means that no delayed action is scheduled.
        EXPECT_EQ(PendingAction(), -1);
    }
}

// A step of a gather: a call of the entry point, a digit from the line or
// a tick of the one-second clock.
struct GatherStep {
    enum Kind { kGather, kCancel, kKey, kTick } kind;
    DWORD value = 0;  // the end-to-end ID, the digit code or the ticks
    DWORD first_ms = 0, inter_ms = 0;
    // Used both as the size of the buffer and as the number of digits asked for.
    DWORD room = 4;
    const char16_t* terminators = u"";
};

// The time-out rows count ticks. With 1001 ms between digits the wait is two ticks: the digit 5
// starts it, one tick leaves one, the digit 6 starts it again at two, and the next two ticks end
// the gather. In the full-buffer row the room is 3, so the fourth key finds no gather and adds no
// message.
TEST_F(DigitsTonesTest, AGatherEndsOnceWithItsOwnIdAndReason) {
    using S = GatherStep;
    const struct {
        const char* name;
        std::vector<GatherStep> steps;
        // Compared as a whole, so a gather that ends twice or with another gather's ID fails the
        // row.
        std::vector<Told> told;
        // Left empty where the buffer is not compared.
        std::u16string digits;  // of the last gather's buffer, up to its room
    } cases[] = {
        {"a termination digit",
         {{S::kGather, 1, 0, 0, 6, u"#*"}, {S::kKey, 1}, {S::kKey, 2}, {S::kKey, 14}},
         {{LINE_GATHERDIGITS, LINEGATHERTERM_TERMDIGIT, 1}},
         std::u16string(u"12*\0\0\0", 6)},
        {"a full buffer",
         {{S::kGather, 2, 0, 0, 3}, {S::kKey, 7}, {S::kKey, 8}, {S::kKey, 9}, {S::kKey, 1}},
         {{LINE_GATHERDIGITS, LINEGATHERTERM_BUFFERFULL, 2}},
         u"789"},
        {"1500 ms wait two ticks for the first digit",
         {{S::kGather, 3, 1500, 0}, {S::kTick}, {S::kTick}},
         {{LINE_GATHERDIGITS, LINEGATHERTERM_FIRSTTIMEOUT, 3}},
         std::u16string(4, u'\0')},
        {"one tick of 1500 ms ends nothing", {{S::kGather, 3, 1500, 0}, {S::kTick}}, {}, {}},
        {"no inter-digit time-out with 0",
         {{S::kGather, 4, 1500, 0}, {S::kKey, 5}, {S::kTick}, {S::kTick}, {S::kTick}},
         {},
         std::u16string(u"5\0\0\0", 4)},
        {"1001 ms between digits are two ticks",
         {{S::kGather, 5, 0, 1001}, {S::kKey, 5}, {S::kTick}, {S::kKey, 6}, {S::kTick}, {S::kTick}},
         {{LINE_GATHERDIGITS, LINEGATHERTERM_INTERTIMEOUT, 5}},
         std::u16string(u"56\0\0", 4)},
        {"1 ms is one tick",
         {{S::kGather, 6, 1, 0}, {S::kTick}},
         {{LINE_GATHERDIGITS, LINEGATHERTERM_FIRSTTIMEOUT, 6}},
         std::u16string(4, u'\0')},
        {"a second gather cancels the first with its id",
         {{S::kGather, 7, 0, 0, 4, u"#"},
          {S::kKey, 1},
          {S::kGather, 8, 0, 0, 4, u"#"},
          {S::kKey, 2},
          {S::kKey, 15}},
         {{LINE_GATHERDIGITS, LINEGATHERTERM_CANCEL, 7},
          {LINE_GATHERDIGITS, LINEGATHERTERM_TERMDIGIT, 8}},
         std::u16string(u"2#\0\0", 4)},
        {"a gather without a buffer only cancels",
         {{S::kGather, 9}, {S::kCancel, 10}, {S::kKey, 1}, {S::kTick}},
         {{LINE_GATHERDIGITS, LINEGATHERTERM_CANCEL, 9}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        std::vector<std::u16string> buffers;
        // The gather keeps a pointer into the string between steps. Short strings hold their
        // characters inside the object, so a growing vector would move them and leave that pointer
        // dangling; the reserve rules this out.
        buffers.reserve(c.steps.size());
        for (const GatherStep& s : c.steps) {
            const ProviderGuard guard;
            switch (s.kind) {
                case S::kGather:
                    // Filled with zeros, so places the gather did not write show up as zeros in
                    // the comparison. The termination digit itself is stored too: 1, 2 and the
                    // star give "12*" and three zeros.
                    buffers.emplace_back(s.room, u'\0');
                    EXPECT_EQ(LineGatherDigits(active(), s.value, LINEDIGITMODE_DTMF,
                                               buffers.back().data(), s.room, s.terminators,
                                               s.first_ms, s.inter_ms),
                              0);
                    break;
                case S::kCancel:
                    // Without a buffer the request arms nothing. It ends the running gather under
                    // that gather's ID, and its own ID 10 is not reported.
                    EXPECT_EQ(LineGatherDigits(active(), s.value, LINEDIGITMODE_DTMF, nullptr, 0,
                                               nullptr, 0, 0),
                              0);
                    break;
                case S::kKey:
                    key(s.value);
                    break;
                case S::kTick:
                    tick();
                    break;
            }
        }
        EXPECT_EQ(told({LINE_GATHERDIGITS}), c.told);
        if (!c.digits.empty()) {
            EXPECT_EQ(buffers.back(), c.digits);
        }
    }
}

TEST_F(DigitsTonesTest, GatherTimeOutsAreLoggedInWholeSecondsRoundedUp) {
    WCHAR buffer[4] = {};
    {
        const ProviderGuard guard;
        ASSERT_EQ(LineGatherDigits(active(), 1, LINEDIGITMODE_DTMF, buffer, 4, nullptr, 1500, 0),
                  0);
    }
    EXPECT_TRUE(hidden_.has_line(" TSPI_lineGatherDigits: FirstDigitTimeout= 2 Sec"));
    EXPECT_TRUE(hidden_.has_line(" TSPI_lineGatherDigits: InterDigitTimeout= 0 Sec"));
    // 1500 ms are 2499 / 1000, which is 2 in whole numbers. The other time-out of 0 stays 0 and is
    // not rounded up to a second.
    EXPECT_EQ(line().gather_first_timeout, 2u);
    EXPECT_EQ(line().gather_inter_timeout, 0u);
    // The largest time-out does not wrap to a short one.
    {
        const ProviderGuard guard;
        ASSERT_EQ(
            LineGatherDigits(active(), 2, LINEDIGITMODE_DTMF, buffer, 4, nullptr, 0xFFFFFFFF, 1000),
            0);
    }
    // 4294967295 + 999 is 4294968294, and a thousandth of that is 4294968. In 32 bits the sum
    // would wrap to 998 and give 0, which means no time-out.
    EXPECT_EQ(line().gather_first_timeout, 4294968u);
    EXPECT_EQ(line().gather_inter_timeout, 1u);
}

TEST_F(DigitsTonesTest, MonitoredModesAreStoredAndZeroStopsThem) {
    // Added because the fixture's capabilities lack it, and the request for pulses would be
    // refused before anything was stored.
    line().capabilities = kCaps | CAPS_REMOTE_PULSE_DETECT;
    const ProviderGuard guard;
    EXPECT_EQ(LineMonitorDigits(active(), LINEDIGITMODE_DTMF | LINEDIGITMODE_PULSE), 0);
    EXPECT_EQ(line().digit_monitor_modes, LINEDIGITMODE_DTMF | LINEDIGITMODE_PULSE);
    EXPECT_EQ(LineMonitorDigits(active(), 0), 0);
    EXPECT_EQ(line().digit_monitor_modes, 0u);
}

TEST_F(DigitsTonesTest, StoppedGatheringAndMonitoringTakeNoMoreDigits) {
    WCHAR buffer[4] = {};
    {
        const ProviderGuard guard;
        ASSERT_EQ(LineMonitorDigits(active(), LINEDIGITMODE_DTMF), 0);
        ASSERT_EQ(LineGatherDigits(active(), 1, LINEDIGITMODE_DTMF, buffer, 4, u"#", 0, 0), 0);
        // Both stops are called with the lock held, as they do not take it themselves.
        StopGathering();
        StopDigitMonitoring();
    }
    key(1);
    // 15 is the hash, the gather's termination digit, so a gather still running would report its
    // end here. The digit 1 before it would have been written to the buffer.
    key(15);
    EXPECT_TRUE(LineEvents().empty());
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(line().gather_buffer, nullptr);
}

// Each row is looked at twice: after the entry point, when the digits are scheduled and nothing is
// reported, and after run_action(), when they are dialled and one LINE_GENERATE has come. The
// durations show the clamp: 100 goes through, 20 is raised to 50, 1000 is lowered to 255, and 0
// falls back to the call's own 95.
TEST_F(DigitsTonesTest, GeneratedDigitsAreDialledAsTheyAreAndReportedOnce) {
    const std::u16string thirty_nine(39, u'7');
    const struct {
        const char* name;
        std::u16string digits;
        DWORD mode;
        DWORD duration;
        std::string dialled;  // the dial strings joined, without their ";"
        DWORD dtmf_duration;  // sent with command 199 (0: none)
    } cases[] = {
        {"DTMF digits", u"123", LINEDIGITMODE_DTMF, 0, "T123", 95},
        {"pulse digits", u"45", LINEDIGITMODE_PULSE, 0, "P45", 95},
        {"39 digits", thirty_nine, LINEDIGITMODE_DTMF, 100, "T" + std::string(39, '7'), 100},
        {"a W among the digits is dialled", u"1W2", LINEDIGITMODE_DTMF, 0, "T1W2", 95},
        {"a short duration", u"5", LINEDIGITMODE_DTMF, 20, "T5", 50},
        {"a long duration", u"5", LINEDIGITMODE_DTMF, 1000, "T5", 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // Set after fresh(), which puts a new call in place. 95 differs from both ends of the
        // clamp, so the fallback cannot be mistaken for them.
        line().active->digit_duration = 95;
        {
            const ProviderGuard guard;
            ASSERT_EQ(LineGenerateDigits(active(), 0x42, c.mode, c.digits.c_str(), c.duration), 0);
        }
        EXPECT_EQ(PendingAction(), kActionGenerateDigits);
        EXPECT_NE(line().generating, 0);
        EXPECT_TRUE(generated().empty());
        run_action();
        std::string dialled;
        // The digits may go out in several pieces, each closed by a semicolon. Joining them
        // without it makes the check independent of where the text was split.
        for (std::string s : hidden_.dial_strings()) {
            if (!s.empty() && s.back() == ';') s.pop_back();
            dialled += s;
        }
        EXPECT_EQ(dialled, c.dialled);
        DWORD duration = 0;
        // The last duration sent counts, and 0 remains if there was none.
        for (const auto& [command, parameter] : hidden_.commands())
            if (command == device_command::kDtmfDuration) duration = parameter;
        EXPECT_EQ(duration, c.dtmf_duration);
        EXPECT_EQ(generated(), (std::vector<Told>{{LINE_GENERATE, LINEGENERATETERM_DONE, 0x42}}));
        EXPECT_EQ(line().generating, 0);
        // Generating digits is not an asynchronous request, so its end is told by LINE_GENERATE
        // and no request is completed.
        EXPECT_TRUE(Completions().empty());
    }
}

TEST_F(DigitsTonesTest, ANewGenerationCancelsTheOneThatRunsAndNoDigitsOnlyStop) {
    {
        const ProviderGuard guard;
        ASSERT_EQ(LineGenerateDigits(active(), 1, LINEDIGITMODE_DTMF, u"12", 0), 0);
        // The first generation is still waiting for the delayed action when the second arrives. It
        // is cancelled under its own ID 1 before the second one begins.
        ASSERT_EQ(LineGenerateDigits(active(), 2, LINEDIGITMODE_DTMF, u"34", 0), 0);
    }
    EXPECT_EQ(generated(), (std::vector<Told>{{LINE_GENERATE, LINEGENERATETERM_CANCEL, 1}}));
    run_action();
    // The digits 12 never went out: the new schedule took the place of the old one, and a single
    // run of the action dials just the second text.
    EXPECT_EQ(hidden_.dial_strings(), std::vector<std::string>{"T34;"});
    EXPECT_EQ(generated(), (std::vector<Told>{{LINE_GENERATE, LINEGENERATETERM_CANCEL, 1},
                                              {LINE_GENERATE, LINEGENERATETERM_DONE, 2}}));
    // No digits: the generation that runs stops, and nothing is dialled.
    fresh();
    {
        const ProviderGuard guard;
        ASSERT_EQ(LineGenerateDigits(active(), 3, LINEDIGITMODE_DTMF, u"56", 0), 0);
        // An empty string passes the checks and stops the running generation, then returns before
        // a new one begins. That is why ID 4 appears in no message.
        ASSERT_EQ(LineGenerateDigits(active(), 4, LINEDIGITMODE_DTMF, u"", 0), 0);
    }
    EXPECT_EQ(generated(), (std::vector<Told>{{LINE_GENERATE, LINEGENERATETERM_CANCEL, 3}}));
    EXPECT_EQ(line().generating, 0);
    EXPECT_EQ(PendingAction(), -1);
}

// A lone w goes the way of a PBX command and returns before a generation is begun. Its outcome is
// therefore the return value, with no LINE_GENERATE and nothing dialled.
TEST_F(DigitsTonesTest, TheDigitsWWaitForDialToneAndReportNothing) {
    for (const bool heard : {true, false}) {
        SCOPED_TRACE(heard);
        fresh();
        // A detection's time-out wakes the wait as a failure.
        std::thread device = raise_when_waited_for(heard ? de::kDialTone : de::kDetectionTimeout);
        LONG result = 0;
        {
            const ProviderGuard guard;
            result = LineGenerateDigits(active(), 1, LINEDIGITMODE_DTMF, u"w", 0);
        }
        // Joined before the checks, so that a failing expectation does not leave a running thread
        // behind to be destroyed.
        device.join();
        EXPECT_EQ(result, heard ? 0 : LINEERR_OPERATIONFAILED);
        EXPECT_TRUE(hidden_.has_line(" TSPI_lineGenerateDigits: Checking for DIALTONE"));
        EXPECT_TRUE(hidden_.has_line(heard ? " TSPI_lineGenerateDigits(W): OK !!!"
                                           : "!TSPI_lineGenerateDigits(W): Exiting line "
                                             "(ERROR occured)"));
        EXPECT_TRUE(generated().empty());
        EXPECT_TRUE(hidden_.dial_strings().empty());
        EXPECT_EQ(line().generating, 0);
    }
}

// A stored tone table of the hidden settings.
void store_tone(const char* name, const std::vector<ToneSegment>& segments, DWORD total) {
    const std::string key = std::string(kHiddenKey) + "\\Tones\\" + name;
    // The total is stored apart from the segments, so a test can give one that the player has to
    // cut down. The values are numbered from zero, as in Frequency0 and Frequency1. A failed
    // ASSERT in here leaves this helper but not the test that called it.
    ASSERT_TRUE(SetMachineDword(key, "Total", total));
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::string n = std::to_string(i);
        ASSERT_TRUE(SetMachineDword(key, ("Frequency" + n).c_str(), segments[i].frequency));
        ASSERT_TRUE(SetMachineDword(key, ("Volume" + n).c_str(), segments[i].volume));
        ASSERT_TRUE(SetMachineDword(key, ("On" + n).c_str(), segments[i].on_ms));
        ASSERT_TRUE(SetMachineDword(key, ("Off" + n).c_str(), segments[i].off_ms));
    }
}

TEST_F(DigitsTonesTest, TonesPlayTheirItemsAndTheTimerEndsThemOnce) {
    std::vector<ToneSegment> twelve;
    // The frequencies run from 300 to 311, so the comparison shows which segments were played and
    // not merely how many.
    for (std::uint16_t i = 0; i < 12; ++i)
        twelve.push_back({static_cast<std::uint16_t>(300 + i), 0x8000, 100, 100});
    // The TAPI structure has frequency, on time, off time and volume, while a segment has the
    // volume second: {350, 200, 300, 0x4000} becomes {350, 0x4000, 200, 300}. In the second tone
    // 70000 and 0x12345 do not fit 16 bits and must come out as 0xFFFF, not as their low halves.
    const LINEGENERATETONE custom[2] = {{350, 200, 300, 0x4000}, {70000, 1, 2, 0x12345}};
    const struct {
        const char* name;
        std::function<void()> store;
        DWORD mode;
        DWORD duration;
        DWORD count;
        const LINEGENERATETONE* tones;
        // What the first command must carry. A stored table of 12 is cut to its first 8 segments,
        // and billing without a duration gets an off time of 0xFFFFFFFF in place of its own, so
        // the tone does not repeat before the timer ends it.
        std::vector<ToneSegment> items;
        bool timed;  // ends by itself with DONE
    } cases[] = {
        {"a beep of 1000 ms without a stored one",
         nullptr,
         LINETONEMODE_BEEP,
         1000,
         0,
         nullptr,
         {{1000, 8000, 700, 0}},
         true},
        {"billing without a duration",
         nullptr,
         LINETONEMODE_BILLING,
         0,
         0,
         nullptr,
         {{1000, 8000, 700, 0xFFFFFFFF}},
         true},
        {"billing with a duration keeps its off time",
         nullptr,
         LINETONEMODE_BILLING,
         300,
         0,
         nullptr,
         {{1000, 8000, 700, 10000}},
         true},
        {"a stored busy with a Total of 12 plays 8", [&] { store_tone("Busy", twelve, 12); },
         LINETONEMODE_BUSY, 200, 0, nullptr,
         std::vector<ToneSegment>(twelve.begin(), twelve.begin() + 8), true},
        {"a stored billing plays its first item",
         [&] {
             // Of the two stored segments the one with 440 is played. Its off time of 60 is
             // replaced, while its volume and on time stay as stored.
             store_tone("Billing", {{440, 100, 40, 60}, {880, 100, 40, 60}}, 2);
         },
         LINETONEMODE_BILLING,
         0,
         0,
         nullptr,
         {{440, 100, 40, 0xFFFFFFFF}},
         true},
        {"ringback until stopped",
         nullptr,
         LINETONEMODE_RINGBACK,
         0,
         0,
         nullptr,
         {{440, 8000, 2000, 4000}, {480, 8000, 2000, 4000}},
         false},
        {"custom tones",
         nullptr,
         LINETONEMODE_CUSTOM,
         100,
         2,
         custom,
         {{350, 0x4000, 200, 300}, {0xFFFF, 0xFFFF, 1, 2}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        if (c.store) c.store();
        {
            const ProviderGuard guard;
            // The guard ends right after this call. The timer's callback needs the lock to end the
            // tone, so the waits below would time out if it were still held.
            ASSERT_EQ(LineGenerateTone(active(), 0x50, c.mode, c.duration, c.count, c.tones), 0);
        }
        const auto played = sent<ToneSegment>(cc::kGenerateTones);
        ASSERT_EQ(played.size(), 1u);
        EXPECT_EQ(played[0], c.items);
        if (c.timed) {
            EXPECT_TRUE(eventually([this] { return !generated().empty(); }));
            // The message can be there while the callback is still finishing. Waiting for it keeps
            // it from reaching into the next row's fresh line.
            EXPECT_TRUE(eventually([] { return !ToneTimerCallbackRuns(); }));
            // Compared again after the callback has gone, so that a second message would be seen
            // too.
            EXPECT_EQ(generated(),
                      (std::vector<Told>{{LINE_GENERATE, LINEGENERATETERM_DONE, 0x50}}));
            EXPECT_TRUE(hidden_.has_line(" TSPI_lineGenerateTone: Timer elapsed !!!"));
            // The end of the tone.
            const auto after = sent<ToneSegment>(cc::kGenerateTones);
            // The first command is the tone and the second, without segments, switches it off.
            ASSERT_EQ(after.size(), 2u);
            EXPECT_TRUE(after[1].empty());
        } else {
            // No timer runs for an endless tone, so StopDialing has to end it, and the reason is
            // CANCEL instead of DONE.
            EXPECT_EQ(line().tone_timer_id, 0u);
            const ProviderGuard guard;
            StopDialing();
            EXPECT_EQ(generated(),
                      (std::vector<Told>{{LINE_GENERATE, LINEGENERATETERM_CANCEL, 0x50}}));
        }
        EXPECT_EQ(line().generating, 0);
    }
}

TEST_F(DigitsTonesTest, ToneModeZeroOnlyStopsAndAnUnknownModeLeavesTheToneOn) {
    {
        const ProviderGuard guard;
        ASSERT_EQ(LineGenerateTone(active(), 1, LINETONEMODE_RINGBACK, 0, 0, nullptr), 0);
        // The unknown mode must be refused before the running tone is touched. If the stop came
        // first, the ringback would already be gone when the error was returned.
        EXPECT_EQ(LineGenerateTone(active(), 2, 0x40, 0, 0, nullptr), LINEERR_INVALTONEMODE);
    }
    EXPECT_TRUE(generated().empty());
    EXPECT_NE(line().generating, 0);
    {
        const ProviderGuard guard;
        // Mode 0 stops the tone and starts nothing, so the cancel carries ID 1 and ID 3 is not
        // reported.
        ASSERT_EQ(LineGenerateTone(active(), 3, 0, 0, 0, nullptr), 0);
    }
    EXPECT_EQ(generated(), (std::vector<Told>{{LINE_GENERATE, LINEGENERATETERM_CANCEL, 1}}));
    EXPECT_EQ(line().generating, 0);
    // The ringback, then the stop.
    const auto played = sent<ToneSegment>(cc::kGenerateTones);
    ASSERT_EQ(played.size(), 2u);
    EXPECT_TRUE(played[1].empty());
}

// The timer and stop dialing both end a tone: whichever takes the
// generation first reports it, the other nothing.
TEST_F(DigitsTonesTest, StopDialingRacingTheTimerGivesOneLineGenerate) {
    // Stop dialing first, while the timer's callback waits for the lock.
    {
        // Held across the wait on purpose. The callback logs that the timer has elapsed and then
        // waits for this lock, so once the line is there the timer has fired and still cannot end
        // the tone. StopDialing then takes the generation first.
        const ProviderGuard guard;
        ASSERT_EQ(LineGenerateTone(active(), 0x61, LINETONEMODE_BEEP, 1, 0, nullptr), 0);
        ASSERT_TRUE(eventually(
            [this] { return hidden_.has_line(" TSPI_lineGenerateTone: Timer elapsed !!!"); }));
        StopDialing();
    }
    // With the lock free again, the callback goes on, finds its generation ended and must add no
    // second message.
    EXPECT_TRUE(eventually([] { return !ToneTimerCallbackRuns(); }));
    EXPECT_EQ(generated(), (std::vector<Told>{{LINE_GENERATE, LINEGENERATETERM_CANCEL, 0x61}}));
    // The timer first: stop dialing finds nothing to end.
    fresh();
    {
        const ProviderGuard guard;
        ASSERT_EQ(LineGenerateTone(active(), 0x62, LINETONEMODE_BEEP, 1, 0, nullptr), 0);
    }
    // The message shows that the callback has taken the generation. StopDialing is called after
    // that, so the reason stays DONE and no cancel follows.
    ASSERT_TRUE(eventually([this] { return !generated().empty(); }));
    EXPECT_TRUE(eventually([] { return !ToneTimerCallbackRuns(); }));
    {
        const ProviderGuard guard;
        StopDialing();
    }
    EXPECT_EQ(generated(), (std::vector<Told>{{LINE_GENERATE, LINEGENERATETERM_DONE, 0x62}}));
    // Both at once, many times: one message each time.
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        fresh();
        {
            const ProviderGuard guard;
            ASSERT_EQ(LineGenerateTone(active(), 0x70, LINETONEMODE_BEEP, 1, 0, nullptr), 0);
        }
        // The delays run from 0 to 1750 microseconds in steps of 250, on both sides of the tone's
        // 1 ms. In 40 rounds each delay comes up five times.
        std::this_thread::sleep_for(std::chrono::microseconds(250 * (i % 8)));
        {
            const ProviderGuard guard;
            StopDialing();
        }
        EXPECT_TRUE(eventually([] { return !ToneTimerCallbackRuns(); }));
        // Either side may win here, so the count is checked and not the reason.
        EXPECT_EQ(generated().size(), 1u);
    }
}

// Entries of a monitor list: (list, application value, frequency 1).
using Entry = std::tuple<DWORD, DWORD, DWORD>;

TEST_F(DigitsTonesTest, MonitorListsShareTheDevicesListWithinOneCommand) {
    struct Layout {
        // Six DWORDs, 24 bytes, laid over the entries of the command. The assertion below fails
        // the build if the size of an entry changes without this picture of it.
        DWORD list, app, duration, f1, f2, f3;
    };
    static_assert(sizeof(Layout) == kToneMonitorEntryBytes);
    const auto entries_of = [](DWORD list, DWORD n, DWORD first_app) {
        std::vector<LINEMONITORTONE> out;
        // The application values count up from first_app, so an entry can be recognised after the
        // lists are merged. The frequencies start at 400 in every list and would not tell them
        // apart.
        for (DWORD i = 0; i < n; ++i) out.push_back({first_app + i, 500, 400 + i, 0, 0});
        (void)list;
        return out;
    };
    const auto monitor = [this](DWORD list, const std::vector<LINEMONITORTONE>& e) {
        const ProviderGuard guard;
        // An empty vector goes in as a null pointer with a count of 0, which is the request to
        // remove the list.
        return LineMonitorTones(active(), list, e.empty() ? nullptr : e.data(),
                                static_cast<DWORD>(e.size()));
    };
    const auto last_list = [this] {
        const auto lists = sent<Layout>(cc::kMonitorTones);
        std::vector<Entry> out;
        if (!lists.empty())
            for (const Layout& l : lists.back()) out.emplace_back(l.list, l.app, l.f1);
        return out;
    };
    // 21 entries fit one command.
    ASSERT_EQ(monitor(1, entries_of(1, 21, 0)), 0);
    EXPECT_EQ(line().tone_monitor_count, 21u);
    // 21 entries of 24 bytes make 504 bytes, which still go into one command.
    EXPECT_EQ(hidden_.commands().back(), (std::pair<DWORD, DWORD>{cc::kMonitorTones, 21 * 24}));
    // One more of another list would not: the list stays as it was.
    hidden_.clear_blocks();
    // Taken alone, one entry would fit. It is refused because the device's list is shared: with
    // the 21 of list 1 it would be 22 entries, or 528 bytes.
    EXPECT_EQ(monitor(2, entries_of(2, 1, 100)), LINEERR_RESOURCEUNAVAIL);
    EXPECT_EQ(line().tone_monitor_count, 21u);
    EXPECT_TRUE(sent<Layout>(cc::kMonitorTones).empty());
    // A list replaced: the others move up in their order, the new ones follow.
    ASSERT_EQ(monitor(1, entries_of(1, 2, 10)), 0);
    // After this the list holds 10 and 11 of list 1, then 20 and 21 of list 2. Replacing list 1 by
    // the single 30 takes out its two entries and adds the new one at the end, which leaves 20,
    // 21, 30.
    ASSERT_EQ(monitor(2, entries_of(2, 2, 20)), 0);
    ASSERT_EQ(monitor(1, entries_of(1, 1, 30)), 0);
    EXPECT_EQ(last_list(), (std::vector<Entry>{{2, 20, 400}, {2, 21, 401}, {1, 30, 400}}));
    {
        const auto lists = sent<Layout>(cc::kMonitorTones);
        const Layout& first = lists.back().front();
        EXPECT_EQ(first.duration, 500u);
        // The second frequency was given as 0 and must arrive as 0, not as leftover bytes.
        EXPECT_EQ(first.f2, 0u);
    }
    // No entries remove a list.
    ASSERT_EQ(monitor(2, {}), 0);
    EXPECT_EQ(last_list(), (std::vector<Entry>{{1, 30, 400}}));
    // A detected tone of the list is told to TAPI.
    const BYTE report[8] = {1, 0, 0, 0, 30, 0, 0, 0};
    event(de::kToneMonitorReport, 0, 0, report, sizeof report);
    EXPECT_EQ(told({LINE_MONITORTONE}), (std::vector<Told>{{LINE_MONITORTONE, 30, 1}}));
    // The hang-up empties the list, and the device is told.
    hidden_.clear_blocks();
    {
        const ProviderGuard guard;
        HangUpLine(false);
    }
    EXPECT_EQ(line().tone_monitor_count, 0u);
    const auto lists = sent<Layout>(cc::kMonitorTones);
    // One command without entries. The device would go on watching for the tones if only the
    // line's own count were cleared.
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_TRUE(lists[0].empty());
}

// The request ID is returned and completed with 0 before anything is dialled, so the success says
// that the dial was accepted. The number itself waits in the pending kActionDial.
TEST_F(DigitsTonesTest, DialingMoreDigitsCompletesAtOnceAndLeavesTheDialToTheAction) {
    const struct {
        const char* name;
        const char16_t* number;
        bool incomplete;
    } cases[] = {
        {"a number", u"5551234", false},
        {"a number TAPI goes on with", u"555;", true},
        {"no number", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        LONG result = 0;
        {
            const ProviderGuard guard;
            // A null number is no error: the check of the dial string is skipped, and the dial is
            // marked as unfinished like one that ends in a semicolon.
            result = LineDial(kRequest, active(), c.number, 0);
        }
        EXPECT_EQ(result, static_cast<LONG>(kRequest));
        ASSERT_EQ(Completions().size(), 1u);
        EXPECT_EQ(Completions()[0].result, 0);
        EXPECT_EQ(told({LINE_CALLINFO}),
                  (std::vector<Told>{{LINE_CALLINFO, LINECALLINFOSTATE_CALLEDID, 0}}));
        EXPECT_EQ(PendingAction(), kActionDial);
        EXPECT_EQ(line().dial_incomplete, c.incomplete ? 1 : 0);
        // Completing the request must also forget its ID, or the delayed action could complete it
        // a second time.
        EXPECT_EQ(line().remembered_request_id, 0u);
    }
}

// An external call with a consultation call on hold for a transfer: the
// PBX's SetupTransEX goes first.
TEST_F(DigitsTonesTest, DialingOnAnExternalCallRunsThePbxPrefixFirst) {
    const std::string location = std::string(kLocationsKey) + "\\Location1";
    // 9 is the digit for an outside line. It is matched by the destination given to the active
    // call below, which has a 9 after its T and so counts as external.
    ASSERT_TRUE(SetMachineText(location, "OutsideAccess", "9"));
    const struct {
        const char* name;
        const char* prefix;
        bool refused;  // by the hidden application
        LONG result;
        // 1 can serve as the mark for no completion because a completion carries 0 or a negative
        // LINEERR code.
        LONG completion;  // 1: none
        std::vector<std::string> dialled;
        LONG pending;
    } cases[] = {
        {"the prefix dialled", "!9", false, static_cast<LONG>(kRequest), 0, {"!9;"}, kActionDial},
        {"a failed prefix fails this request",
         "!9",
         true,
         static_cast<LONG>(kRequest),
         LINEERR_OPERATIONFAILED,
         {"!9;"},
         -1},
        {"a disabled prefix blocks the address",
         "disaBLED",
         false,
         LINEERR_ADDRESSBLOCKED,
         1,
         {},
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Defined anew for each row, since the prefix is read from the settings when the dial is
        // made.
        ASSERT_TRUE(DefineCurrentPbx(kProviderId, "Test", {{"SetupTransEX", c.prefix}}));
        fresh();
        StrCopy(line().active->destination, kAddressChars, u"T95551234");
        // The false keeps this call out of the active slot, and it lands in the consultation one.
        // Its state selects the prefix: on hold for a transfer means SetupTransEX, where a pending
        // conference would take the other slot.
        ATSPCallData* held = put_call(B, LINECALLSTATE_ONHOLDPENDTRANSFER, false);
        ASSERT_EQ(line().consult, held);
        // Makes the hidden side turn down the prefix alone. The responder is removed after the
        // call, so the next row starts without it.
        if (c.refused) refuse_dialing("!9;");
        LONG result = 0;
        {
            const ProviderGuard guard;
            result = LineDial(kRequest, active(), u"5", 0);
        }
        hidden_.set_responder(nullptr);
        // The two failures answer differently. A blocked address is found before anything is sent
        // and comes back as the return value, with no completion. A prefix that fails has been
        // sent already, so the request ID is returned and the completion carries the error.
        EXPECT_EQ(result, c.result);
        if (c.completion == 1) {
            EXPECT_TRUE(Completions().empty());
            EXPECT_TRUE(hidden_.has_line("!TSPI_lineDial: Exiting phone (ADDRESSBLOCKED)"));
        } else {
            ASSERT_EQ(Completions().size(), 1u);
            EXPECT_EQ(Completions()[0].request, kRequest);
            EXPECT_EQ(Completions()[0].result, c.completion);
        }
        // The refused prefix is listed too, as it was sent before it was turned down. The digit 5
        // is in none of the rows, because it waits for the delayed action.
        EXPECT_EQ(hidden_.dial_strings(), c.dialled);
        EXPECT_EQ(PendingAction(), c.pending);
    }
}

}  // namespace
}  // namespace mv::tsp
