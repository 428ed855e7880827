// Dropping calls in one process: the drop's decision from the slots' states,
// the settings and the PBX definition, against a stand-in of the hidden
// window, with recording TAPI procedures that see each request completed.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/system_commands.h"
#include "platform/tapi/tapi.h"
#include "tsp/call_drop.h"
#include "tsp/call_slots.h"
#include "tsp/config_values.h"
#include "tsp/device_commands.h"
#include "tsp/hidden_link.h"
#include "tsp/line_data.h"
#include "tsp/phone_data.h"
#include "tsp/provider_lock.h"
#include "tsp/testing/action_test_base.h"
#include "tsp/testing/held_post.h"
#include "tsp/testing/test_registry.h"
#include "tsp/testing/test_text.h"

namespace mv::tsp {
namespace {

using namespace testing;
namespace cc = client_command;

// Shows up as 00000055 in the log line that the asynchronous test looks for.
constexpr DRV_REQUESTID kRequest = 0x55;
constexpr DWORD kProviderId = 3;

constexpr DWORD IDLE = LINECALLSTATE_IDLE;
constexpr DWORD OFFERING = LINECALLSTATE_OFFERING;
constexpr DWORD DIALING = LINECALLSTATE_DIALING;
constexpr DWORD CONNECTED = LINECALLSTATE_CONNECTED;
constexpr DWORD ONHOLD = LINECALLSTATE_ONHOLD;
constexpr DWORD CONFERENCED = LINECALLSTATE_CONFERENCED;
constexpr DWORD PENDCONF = LINECALLSTATE_ONHOLDPENDCONF;
constexpr DWORD PENDTRANSFER = LINECALLSTATE_ONHOLDPENDTRANSFER;
constexpr LONG kInvalState = LINEERR_INVALCALLSTATE;
constexpr LONG kUnavail = LINEERR_OPERATIONUNAVAIL;

// Calls: A in `Active`, B in `Consult`, C in `Conf`, D in an `Other` slot.
constexpr HTAPICALL A = 0xA1, B = 0xB1, C = 0xC1, D = 0xD1;

using Reported = std::vector<std::pair<HTAPICALL, DWORD>>;
using Settings = std::vector<std::pair<DwordValue, DWORD>>;

// Rows are filled by position, so a new field belongs at the end with a default; put earlier, it
// would shift the values of the existing rows.
struct Row {
    const char* name;
    // States of A, B, C, D (0 for a slot left empty; a call in state 0 is
    // given as kZero).
    DWORD active, consult, conf, other;
    // Found by its TAPI handle, so a row can drop a call from whichever slot it sits in.
    HTAPICALL dropped;
    bool freeing;
    LONG result;  // kOk: the request (0 when freeing)
    Reported states;
    // Applied after both settings have been put back to their defaults, so a row lists only what
    // differs.
    Settings settings = {};
    PbxCommands pbx = {};
    std::vector<DWORD> commands = {};   // client commands sent (of those below)
    std::vector<HTAPICALL> freed = {};  // calls no longer in use
    HTAPICALL active_after = 0;         // 0: not checked
    bool line_in_use = false;           // the line taken by the set before
};

// Keeps the low 32 bits and pads to eight digits, the way the entry points log a call handle, so
// the expected line also matches where handles are 64 bits wide.
std::string Hex8(HDRVCALL hd) {
    char text[16];
    std::snprintf(text, sizeof text, "%.08lx",
                  static_cast<unsigned long>(reinterpret_cast<DWORD_PTR>(hd) & 0xFFFFFFFFu));
    return text;
}

// Needed because 0 in a row means an empty slot. take() turns this value into a real call whose
// state is 0.
constexpr DWORD kZero = 0x80000000;  // a call with no state yet
// LINEERR codes are negative as a LONG, so 1 cannot be mistaken for an expected refusal.
constexpr LONG kOk = 1;

// Fixture that records what TAPI is told and which requests are completed, and builds calls
// directly in a given state without dialling.
class CallDropTest : public ActionTestBase {
  protected:
    void SetUp() override {
        ActionTestBase::SetUp();
        // LoadLocationPbx looks up the location by this id, so it has to match the id under which
        // each PBX is defined below.
        ThePhoneData().permanent_provider_id = kProviderId;
        // Installed before the link starts, so that a completion cannot arrive with nothing to
        // record it.
        TheHiddenLink().SetCompletionProc(RecordCompletion);
        start_link();
    }
    void TearDown() override {
        // Taken away before the base class tears down, so nothing is recorded once the test is
        // over.
        TheHiddenLink().SetCompletionProc(nullptr);
        ActionTestBase::TearDown();
    }
    // Allocates the call but puts it in no slot; the caller assigns the result. Both steps happen
    // under the provider lock in the tests.
    ATSPCallData* take(HTAPICALL handle, DWORD state) {
        if (!state) return nullptr;
        ATSPCallData* call = AllocCall(handle, LINECALLORIGIN_OUTBOUND, LINECALLREASON_DIRECT);
        call->state = state == kZero ? 0 : state;
        return call;
    }
    // Keeps the order of the reports, since the tests check which call went IDLE first as well as
    // which calls did.
    static Reported reported() {
        Reported out;
        for (const auto& e : LineEvents())
            if (e.message == LINE_CALLSTATE) out.emplace_back(e.htCall, e.param1);
        return out;
    }
    // Searches the pool and not the slots, because a call may be in use while no slot names it.
    // The flag is tested with the handle, so an entry that has been freed does not count.
    static bool in_use(HTAPICALL handle) {
        for (int i = 0; i < kCallCount; ++i)
            if (TheLineData().call_in_use[i] && TheLineData().calls[i].htCall == handle)
                return true;
        return false;
    }
    // Drops the commands a test does not watch, keeping order and repeats, so unrelated traffic to
    // the hidden window does not fail a row.
    static std::vector<DWORD> sent_of(const std::vector<DWORD>& watched,
                                      const std::vector<std::pair<DWORD, DWORD>>& sent) {
        std::vector<DWORD> out;
        for (const auto& [command, parameter] : sent)
            for (DWORD w : watched)
                if (command == w) out.push_back(command);
        return out;
    }
};

TEST_F(CallDropTest, TheDropFollowsTheStatesOfBothCalls) {
    // The two commands that change the outcome of cancelling. Without CancelTrans the drop is
    // refused; without CancelConf it becomes a full drop.
    const PbxCommands cancels = {{"CancelTrans", "!1"}, {"CancelConf", "!2"}};
    // Two rows show how the paths meet. In the talking conference C is in `Conf` and CONNECTED, so
    // drop_conf calls FullDrop, which reports C, B and then A. In the joining row A is DIALING
    // beside B, which is CONFERENCED, so the drop asks CancelConf; with no command it ends in the
    // same FullDrop and the same order, and with "!2" C and A go IDLE while B returns to
    // CONNECTED.
    const Row rows[] = {
        {"one talking call drops everything", CONNECTED, 0, 0, 0, A, false, kOk, {{A, IDLE}}},
        {"one call without a state", kZero, 0, 0, 0, A, false, kInvalState, {}},
        {"one IDLE call with \"On-Hook causes IDLE\"", IDLE, 0, 0, 0, A, false, kOk, {}},
        {"one IDLE call without it",
         IDLE,
         0,
         0,
         0,
         A,
         false,
         kInvalState,
         {},
         {{hidden_value::kOnHookIdle, 0}}},
        {"closing the last call frees it", IDLE, 0, 0, 0, A, true, kOk, {}, {}, {}, {}, {A}},
        {"the talking call while the other is held and DropWaiting is empty drops both",
         CONNECTED,
         ONHOLD,
         0,
         0,
         A,
         false,
         kOk,
         {{B, IDLE}, {A, IDLE}}},
        {"the held call of two refused while held drops are not allowed",
         CONNECTED,
         ONHOLD,
         0,
         0,
         B,
         true,
         kUnavail,
         {}},
        {"the held call of two while held drops are allowed",
         CONNECTED,
         ONHOLD,
         0,
         0,
         B,
         true,
         kOk,
         {{B, IDLE}},
         {{hidden_value::kHeldCallDropDisabled, 1}},
         {},
         {},
         {B},
         A},
        {"a held call of three is freed without a command",
         CONNECTED,
         ONHOLD,
         0,
         CONFERENCED,
         B,
         true,
         kOk,
         {{B, IDLE}},
         {},
         {},
         {},
         {B},
         A},
        {"a conference member is not dropped",
         CONNECTED,
         CONFERENCED,
         PENDCONF,
         0,
         B,
         false,
         kInvalState,
         {}},
        {"a talking conference drops every call",
         CONFERENCED,
         CONFERENCED,
         CONNECTED,
         0,
         C,
         false,
         kOk,
         {{C, IDLE}, {B, IDLE}, {A, IDLE}}},
        {"closing the conference call frees it alone",
         CONFERENCED,
         CONFERENCED,
         CONNECTED,
         0,
         C,
         true,
         kOk,
         {{C, IDLE}},
         {},
         {},
         {},
         {C}},
        {"an IDLE conference call with \"On-Hook causes IDLE\"",
         CONNECTED,
         0,
         IDLE,
         0,
         C,
         false,
         kOk,
         {}},
        {"the talking call while another waits leaves the waiting call",
         CONNECTED,
         OFFERING,
         0,
         0,
         A,
         false,
         kOk,
         {{A, IDLE}},
         {},
         {},
         {},
         {},
         B},
        {"the talking call while the other is IDLE releases the line",
         CONNECTED,
         IDLE,
         0,
         0,
         A,
         false,
         kOk,
         {{A, IDLE}, {B, IDLE}},
         {},
         {},
         {cc::kHangUp},
         {},
         0,
         true},
        {"two calls dialling at once", DIALING, DIALING, 0, 0, A, false, kInvalState, {}},
        {"the talking call with a transfer pending cancels it",
         CONNECTED,
         PENDTRANSFER,
         0,
         0,
         A,
         false,
         kOk,
         {{A, IDLE}, {B, CONNECTED}},
         {},
         cancels},
        {"the talking call with a transfer pending and no cancel command",
         CONNECTED,
         PENDTRANSFER,
         0,
         0,
         A,
         false,
         kUnavail,
         {}},
        {"a call joining a conference without a cancel command drops everything",
         DIALING,
         CONFERENCED,
         PENDCONF,
         0,
         A,
         false,
         kOk,
         {{C, IDLE}, {B, IDLE}, {A, IDLE}}},
        {"a call joining a conference with a cancel command cancels it",
         DIALING,
         CONFERENCED,
         PENDCONF,
         0,
         A,
         false,
         kOk,
         {{C, IDLE}, {A, IDLE}, {B, CONNECTED}},
         {},
         cancels},
        {"a waiting call is dropped alone",
         CONNECTED,
         OFFERING,
         0,
         0,
         B,
         false,
         kOk,
         {{B, IDLE}, {A, CONNECTED}}},
    };
    int index = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A name of its own for each row, so commands defined for an earlier row cannot be found
        // by a later one.
        const std::string pbx_name = "Pbx" + std::to_string(index++);
        init_line();
        ResetTapiRecorder(0x100);
        // Delayed actions are shared state: one left by a row that sent a PBX command would affect
        // the next row.
        TheDelayedActions() = DelayedActionState{};
        // Settings outlive a row because they are stored in the registry, so both are reset before
        // the row's own are written.
        for (const DwordValue& v : {hidden_value::kOnHookIdle, hidden_value::kHeldCallDropDisabled})
            ASSERT_TRUE(SetMachineDword(kHiddenKey, Narrow(v.name).c_str(), v.default_value));
        for (const auto& [v, value] : r.settings)
            ASSERT_TRUE(SetMachineDword(kHiddenKey, Narrow(v.name).c_str(), value));
        PbxCommands pbx = r.pbx;
        pbx.emplace_back("MaxInConf", "3");
        ASSERT_TRUE(DefineCurrentPbx(kProviderId, pbx_name, pbx));
        {
            // The slots are filled under the lock, as the provider's own code expects, and the
            // guard ends before the drop takes its turn.
            const ProviderGuard guard;
            line().active = take(A, r.active);
            line().consult = take(B, r.consult);
            line().conf = take(C, r.conf);
            line().other[0] = take(D, r.other);
            SetLineInUse(r.line_in_use);
        }
        // Forgets what the hidden window received during setup, so r.commands is compared with the
        // drop's own commands.
        hidden_.clear_blocks();
        ATSPCallData* call = nullptr;
        for (ATSPCallData& c : line().calls)
            if (c.htCall == r.dropped) call = &c;
        ASSERT_NE(call, nullptr);
        // A close carries no request, as in LineCloseCall, so the expected answer on success is 0.
        const DRV_REQUESTID request = r.freeing ? 0 : kRequest;
        LONG got;
        {
            // DropCall does not take the lock itself, unlike the entry points, so the test holds
            // it for the call.
            const ProviderGuard guard;
            got = DropCall(call, request, r.freeing);
        }
        // kOk stands for the request id: 0x55 for a drop, 0 for a close.
        EXPECT_EQ(got, r.result == kOk ? static_cast<LONG>(request) : r.result);
        EXPECT_EQ(reported(), r.states);
        if (r.result == kOk && request) {
            // The success is posted and arrives later, so the test waits for it before counting.
            EXPECT_TRUE(eventually([] { return !Completions().empty(); }));
            ASSERT_EQ(Completions().size(), 1u);
            EXPECT_EQ(Completions()[0].request, kRequest);
            EXPECT_EQ(Completions()[0].result, 0);
        } else {
            // A refusal is answered by the returned code and a close has no request, so neither
            // may produce a completion.
            EXPECT_TRUE(Completions().empty());
        }
        for (HTAPICALL h : r.freed) {
            EXPECT_FALSE(in_use(h)) << std::hex << h;
        }
        if (r.active_after) {
            // Checked first, since the next line reads through the pointer.
            ASSERT_NE(line().active, nullptr);
            EXPECT_EQ(line().active->htCall, r.active_after);
        }
        // An empty list means not checked, not that no command was sent.
        if (!r.commands.empty()) {
            EXPECT_EQ(sent_of({cc::kHangUp}, hidden_.commands()), r.commands);
        }
        // Covers the row whose other call is IDLE: the line must be given up even though a second
        // call remains.
        if (r.line_in_use) {
            EXPECT_FALSE(LineInUse());
        }
    }
}

// Covers the branch of complete_drop that calls the completion procedure itself because the post
// is refused.
TEST_F(CallDropTest, ADropWhileAnotherPostWaitsCompletesItsRequestOnce) {
    PostHeld held;
    {
        const ProviderGuard guard;
        line().active = take(A, CONNECTED);
    }
    ASSERT_TRUE(held.hold_next_post());
    // Taken before the drop, which may change what `Active` names.
    ATSPCallData* call = line().active;
    {
        const ProviderGuard guard;
        EXPECT_EQ(DropCall(call, kRequest, false), static_cast<LONG>(kRequest));
    }
    // Checked while the other post is still held, so the IDLE report does not depend on its
    // release.
    EXPECT_EQ(reported(), (Reported{{A, IDLE}}));
    held.release();
    // Three completions are expected in all, the drop's own among them. The loop then counts those
    // with kRequest, which must be exactly one.
    ASSERT_TRUE(eventually([] { return Completions().size() == 3; }));
    int ours = 0;
    for (const Completion& c : Completions())
        if (c.request == kRequest) {
            ++ours;
            EXPECT_EQ(c.result, 0);
        }
    EXPECT_EQ(ours, 1);
}

TEST_F(CallDropTest, DroppingAndClosingThroughTheEntryPoints) {
    const HTAPICALL handle = 0x300;
    ATSPCallData* call = nullptr;
    {
        const ProviderGuard guard;
        call = take(handle, CONNECTED);
        line().active = call;
    }
    const HDRVCALL hd = CallHandle(call);
    // No guard here: the entry points take the lock themselves.
    EXPECT_EQ(LineDrop(kRequest, hd), static_cast<LONG>(kRequest));
    EXPECT_TRUE(hidden_.has_line(" Entering TSPI_lineDrop " + Hex8(hd)));
    EXPECT_EQ(reported(), (Reported{{handle, IDLE}}));
    EXPECT_TRUE(eventually([] { return Completions().size() == 1; }));
    // Dropped, the call stays until TAPI closes it; then its handle is stale.
    EXPECT_TRUE(in_use(handle));
    // The call is IDLE and alone, so this goes through FullDrop with freeing, which answers 0 for
    // the missing request.
    EXPECT_EQ(LineCloseCall(hd), 0);
    EXPECT_FALSE(in_use(handle));
    // The handle no longer leads to a call, so both entry points refuse it before DropCall is
    // reached.
    EXPECT_EQ(LineCloseCall(hd), LINEERR_INVALCALLHANDLE);
    EXPECT_EQ(LineDrop(kRequest, hd), LINEERR_INVALCALLHANDLE);
}

TEST_F(CallDropTest, AnAsyncLineDropRunsAsTheDropAction) {
    // Makes LineDrop store the call and start the dropping action where it would otherwise call
    // DropCall directly.
    ASSERT_TRUE(SetMachineDword(kHiddenKey, "TAPI: lineDrop is async", 1));
    ATSPCallData* call = nullptr;
    {
        const ProviderGuard guard;
        call = take(A, CONNECTED);
        line().active = call;
    }
    EXPECT_EQ(LineDrop(kRequest, CallHandle(call)), static_cast<LONG>(kRequest));
    EXPECT_TRUE(hidden_.has_line(" TSPI_lineDrop (ASYNC) returns 00000055"));
    // Checked without waiting: the action has dropped the call by the time LineDrop returns, and
    // only the completion comes later.
    EXPECT_EQ(reported(), (Reported{{A, IDLE}}));
    EXPECT_TRUE(eventually([] { return Completions().size() == 1; }));
    // The action must have ended, or it would still stand in the way of the next request.
    EXPECT_EQ(PendingAction(), kNoPendingAction);
}

}  // namespace
}  // namespace mv::tsp
