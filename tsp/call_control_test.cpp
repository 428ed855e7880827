// The call-control entry points in one process: each one's refusals in its
// order with the line logged and nothing changed, and what a request that
// passes its checks leaves for its delayed action (code, PBX command,
// request), against a stand-in of the hidden window with recording TAPI
// procedures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/device_caps.h"
#include "platform/tapi/tapi.h"
#include "tsp/call_control.h"
#include "tsp/call_slots.h"
#include "tsp/delayed_action.h"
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

// Positive and nonzero on purpose: an accepted request returns its own id, so 0x71 cannot be
// mistaken for a negative LINEERR code or for the plain 0 that some rows expect.
constexpr DRV_REQUESTID kRequest = 0x71;
constexpr DWORD kProviderId = 3;
// What fresh() gives the line. Rows that test a missing capability take bits away from this set,
// so that the bit removed is the only difference.
constexpr DWORD kAllCaps = CAPS_HAS_LINE | CAPS_CONTROLS_LINE | CAPS_CAN_ANALIZE_LINE |
                           CAPS_CAN_DIAL_DTMF | CAPS_CAN_FLASH_OFF_HOOK;

constexpr DWORD CONNECTED = LINECALLSTATE_CONNECTED;
constexpr DWORD ONHOLD = LINECALLSTATE_ONHOLD;
constexpr DWORD OFFERING = LINECALLSTATE_OFFERING;
constexpr DWORD CONFERENCED = LINECALLSTATE_CONFERENCED;
constexpr DWORD PENDCONF = LINECALLSTATE_ONHOLDPENDCONF;
constexpr DWORD RINGBACK = LINECALLSTATE_RINGBACK;

// TAPI-side handles, all different, since h() finds a call by this value alone. The row that fills
// the call table uses 0x200 and up to stay clear of them.
constexpr HTAPICALL A = 0xA1, B = 0xB1, C = 0xC1, N = 0xE1, M = 0xE2;

// Several entries share the same text ("!" for Hold, UnHold, SetupTrans and BlindTransfer, "!3"
// for the conference commands). The queued command alone therefore does not show which action was
// chosen, and the tests compare the pending code as well. MaxInConf is the limit the conference
// rows run against.
const PbxCommands kPbx = {
    {"Hold", "!"},
    {"UnHold", "!"},
    {"SwapWaiting", "!2"},
    {"SetupTrans", "!"},
    {"CompleteTrans", "!4"},
    {"SetupConf", "!3"},
    {"AddToConf", "!3"},
    {"RemoveFromConf", "!6"},
    {"CompleteConf", "!3"},
    {"PrepareAddToConf", "!"},
    {"Forward", "*21"},
    {"UnForward", "#21"},
    {"DND", "*26"},
    {"NonDirPark", "*8"},
    {"NonDirParkTarget", "*99"},
    {"Unpark", "#8"},
    {"Pickup", "*7"},
    {"PickupFrom", "*77"},
    {"BlindTransfer", "!"},
    {"MaxInConf", "3"},
};

// The helpers the rows use are public because their lambdas receive a CallControlTest&. A test
// body belongs to a class derived from the fixture, and C++ does not let it reach protected
// members through a reference to the base.
class CallControlTest : public ActionTestBase {
  public:
    using ActionTestBase::line;

  protected:
    // The PBX is defined and the completion recorder installed before the link starts, and fresh()
    // comes last so that a test begins with an emptied recorder. If the ASSERT fails, SetUp
    // returns early and googletest skips the test body but still runs TearDown.
    void SetUp() override {
        ActionTestBase::SetUp();
        ThePhoneData().permanent_provider_id = kProviderId;
        ASSERT_TRUE(DefineCurrentPbx(kProviderId, "Test", kPbx));
        TheHiddenLink().SetCompletionProc(RecordCompletion);
        start_link();
        fresh();
    }
    void TearDown() override {
        // The link is reached through a global accessor, so the recorder is taken out before the
        // base class tears the rest down. Otherwise the pointer would stay set beyond this test.
        TheHiddenLink().SetCompletionProc(nullptr);
        ActionTestBase::TearDown();
    }

  public:
    // Called by SetUp and again for each table row, so that one row's calls, pending action and
    // recorded messages cannot satisfy or spoil the next. It must run before a row's prepare step,
    // because it sets the line up anew and would undo that step.
    void fresh() {
        init_line();
        // Set after init_line(), which prepares the line. A row may lower the capabilities
        // afterwards in its prepare step.
        line().capabilities = kAllCaps;
        // The handle is assigned anew on each reset, which is why the row lambdas read
        // t.line_handle_ when they run instead of capturing its value when the table is built.
        line_handle_ = AssignLineHandle();
        // Replacing the whole state clears the pending code together with the queued command and
        // argument, so a leftover from the previous row cannot pass as this row's result.
        TheDelayedActions() = DelayedActionState{};
        ResetTapiRecorder(0x100);
        hidden_.clear_blocks();
    }
    // Creates a call directly in the given state, without going through an entry point. A slot is
    // simply overwritten, so use each slot once per fresh(), and leave a free entry in the call
    // table, as the result of AllocCall is used at once.
    ATSPCallData* put(HTAPICALL handle, DWORD state, int slot) {
        ATSPCallData* call = AllocCall(handle, LINECALLORIGIN_OUTBOUND, LINECALLREASON_DIRECT);
        call->state = state;
        // Passing -1 leaves the call in the table but in no slot. The row with all ten calls in
        // use relies on this to keep Active and Consult empty.
        if (ATSPCallData** place = SlotOf(slot)) *place = call;
        return call;
    }
    // Must be called after the call exists, so rows use it in their call step and not while the
    // table is built. An unknown handle gives nullptr, which the entry points answer with
    // INVALCALLHANDLE.
    HDRVCALL h(HTAPICALL handle) {
        for (ATSPCallData& c : line().calls)
            if (c.htCall == handle) return CallHandle(&c);
        return nullptr;
    }
    static std::string queued() { return Narrow(TheDelayedActions().queued.command); }

    HDRVLINE line_handle_ = nullptr;
};

// A refusal: the entry point's result and its log line, with the slots and
// the pending code as they were.
struct Refusal {
    const char* name;
    // May be empty, in which case the row runs on the line just as fresh() left it.
    std::function<void(CallControlTest&)> prepare;
    std::function<LONG(CallControlTest&)> call;
    // Not always an error: holding a held call and unholding a connected one return 0, yet they
    // too must leave everything as it was.
    LONG result;
    const char* log;  // null: none checked
};

// Each row runs on a fresh line, with the slots and call count noted before the entry point and
// compared after it. Order is tested by rows that pass the earlier checks and fail a later one: a
// held call with a bad bearer must get past the call check to end in INVALBEARERMODE.
TEST_F(CallControlTest, RefusalsComeInEachEntryPointsOrderAndChangeNothing) {
    // Builds the call step for a LineMakeCall row. The lambda keeps the two pointers and not
    // copies of what they point to, so the parameter blocks below must hold their final values
    // before the rows run.
    auto make = [](const WCHAR* number, const LINECALLPARAMS* params = nullptr) {
        return [number, params](CallControlTest& t) {
            HDRVCALL out = nullptr;
            return LineMakeCall(kRequest, t.line_handle_, N, &out, number, params);
        };
    };
    static LINECALLPARAMS bad_bearer{}, pass_through{}, bad_flags{};
    bad_bearer.dwTotalSize = sizeof bad_bearer;
    // The shift gives the bearer bit next to voice: 1 << 1 is 2.
    bad_bearer.dwBearerMode = LINEBEARERMODE_VOICE << 1;  // speech
    // Copying bad_bearer carries the filled-in dwTotalSize along, so that only the field changed
    // next decides the refusal.
    pass_through = bad_bearer;
    pass_through.dwBearerMode = LINEBEARERMODE_PASSTHROUGH;
    bad_flags = bad_bearer;
    // The bearer is put back to voice so that the row gets past the bearer check and reaches the
    // flags check.
    bad_flags.dwBearerMode = LINEBEARERMODE_VOICE;
    // 0x11 is binary 10001 and 0xE is 01110, so both bits set here lie outside the accepted mask.
    bad_flags.dwCallParamFlags = 0x11;
    auto connected = [](CallControlTest& t) { t.put(A, CONNECTED, kSlotActive); };
    auto held = [](CallControlTest& t) { t.put(A, ONHOLD, kSlotActive); };
    const Refusal rows[] = {
        {"make call while a PBX command runs", [](CallControlTest& t) { t.line().pbx_state = 1; },
         make(u"5551234"), LINEERR_OPERATIONUNAVAIL, "!Executing previous command !"},
        {"make call out of service", [](CallControlTest& t) { t.line().in_service = 0; },
         make(u"5551234"), LINEERR_INVALLINESTATE, nullptr},
        {"make call on a device that cannot dial",
         [](CallControlTest& t) { t.line().capabilities = 0x400C; }, make(u"5551234"),
         LINEERR_OPERATIONUNAVAIL, nullptr},
        {"make call to a number with a prompt", nullptr, make(u"555?"), LINEERR_DIALPROMPT,
         "!TSPI_lineMakeCall: Exiting line (ADRESSCHECKED)"},
        {"make call with a talking call", connected, make(u"5551234"), LINEERR_RESOURCEUNAVAIL,
         "!TSPI_lineMakeCall: Exiting line (RESOURCEUNAVAIL)"},
        {"make call with a held call and a bad bearer", held, make(u"5551234", &bad_bearer),
         LINEERR_INVALBEARERMODE, "!TSPI_lineMakeCall: Exiting line (INVALBEARERMODE)"},
        {"make call through a pass-through without an entry", nullptr,
         make(u"5551234", &pass_through), LINEERR_INVALBEARERMODE, nullptr},
        {"make call with flags outside 0xE", nullptr, make(u"5551234", &bad_flags),
         LINEERR_INVALCALLPARAMS, "!TSPI_lineMakeCall: Exiting line (INVALCALLPARAMS)"},
        {"make call with all ten calls in use",
         [](CallControlTest& t) {
             // Fills the table with calls that are in no slot. With Active empty, the refusal
             // comes from the lack of a free entry and not from a call already talking.
             for (int i = 0; i < kCallCount; ++i) t.put(0x200 + i, OFFERING, -1);
         },
         make(u"5551234"), LINEERR_CALLUNAVAIL, nullptr},
        {"answer of a talking call", connected,
         [](CallControlTest& t) { return LineAnswer(kRequest, t.h(A)); }, LINEERR_INVALCALLSTATE,
         "!TSPI_lineAnswer: Exiting line (INVALCALLSTATE)"},
        {"answer of a stale handle", nullptr,
         [](CallControlTest&) { return LineAnswer(kRequest, nullptr); }, LINEERR_INVALCALLHANDLE,
         nullptr},
        {"hold of a call not in Active",
         [](CallControlTest& t) {
             // Both calls are connected and both handles are valid. Only the slot of the second
             // one differs, so INVALCALLHANDLE here means "not the active call".
             t.put(A, CONNECTED, kSlotActive);
             t.put(B, CONNECTED, kSlotConsult);
         },
         [](CallControlTest& t) { return LineHold(kRequest, t.h(B)); }, LINEERR_INVALCALLHANDLE,
         "!TSPI_lineHold: Exiting line (INVALCALLHANDLE)"},
        {"hold of a held call", held, [](CallControlTest& t) { return LineHold(kRequest, t.h(A)); },
         0, "!TSPI_lineHold: Already held..."},
        {"hold with a waiting call",
         [](CallControlTest& t) {
             t.put(A, CONNECTED, kSlotActive);
             // The offering call in Consult is what blocks the hold. The active call is connected
             // and could be held on its own.
             t.put(B, OFFERING, kSlotConsult);
         },
         [](CallControlTest& t) { return LineHold(kRequest, t.h(A)); }, LINEERR_OPERATIONUNAVAIL,
         "!TSPI_lineHold: Exiting line (OPERATIONUNAVAIL - too many calls)"},
        {"hold without the flash",
         [](CallControlTest& t) {
             t.put(A, CONNECTED, kSlotActive);
             // Takes away a single bit from the full set, so the refusal hangs on the flash alone.
             t.line().capabilities = kAllCaps & ~CAPS_CAN_FLASH_OFF_HOOK;
         },
         [](CallControlTest& t) { return LineHold(kRequest, t.h(A)); }, LINEERR_OPERATIONUNAVAIL,
         nullptr},
        {"unhold of a talking call", connected,
         [](CallControlTest& t) { return LineUnhold(kRequest, t.h(A)); }, 0,
         " TSPI_lineUnhold: Already CONNECTED !"},
        {"unhold of a waiting call", [](CallControlTest& t) { t.put(A, OFFERING, kSlotActive); },
         [](CallControlTest& t) { return LineUnhold(kRequest, t.h(A)); }, LINEERR_INVALCALLSTATE,
         "!TSPI_lineUnhold: Exiting line (Regular) (INVALCALLSTATE)"},
        {"four parties against a conference of three", connected,
         [](CallControlTest& t) {
             // Asks for 4 parties where MaxInConf in kPbx is 3. The row in the next test that asks
             // for 3 passes, which puts the limit between the two.
             HDRVCALL conf = nullptr, consult = nullptr;
             return LineSetupConference(kRequest, t.h(A), C, &conf, B, &consult, 4, nullptr);
         },
         LINEERR_CONFERENCEFULL, "!TSPI_lineSetupConference: Exiting line (CONFERENCEFULL)"},
        {"prepare add of a call that is no conference", connected,
         [](CallControlTest& t) {
             HDRVCALL consult = nullptr;
             return LinePrepareAddToConference(kRequest, t.h(A), B, &consult, nullptr);
         },
         LINEERR_INVALCONFCALLHANDLE, nullptr},
        {"complete transfer with the consultation call still held",
         [](CallControlTest& t) {
             // The first call meets the held-state check, so the refusal must come from the second
             // one. The "(consult)" in the log line tells this from the same error code given for
             // the first call.
             t.put(A, ONHOLD, kSlotActive);
             t.put(B, ONHOLD, kSlotConsult);
         },
         [](CallControlTest& t) {
             return LineCompleteTransfer(kRequest, t.h(A), t.h(B), 0, nullptr,
                                         LINETRANSFERMODE_TRANSFER);
         },
         LINEERR_INVALCALLSTATE,
         "!TSPI_lineCompleteTransfer: Exiting line (consult) (INVALCALLSTATE)"},
        {"blind transfer with two calls",
         [](CallControlTest& t) {
             // The active call would pass the handle check and the connected check. It is the
             // count of two that refuses the transfer.
             t.put(A, CONNECTED, kSlotActive);
             t.put(B, ONHOLD, kSlotConsult);
         },
         [](CallControlTest& t) { return LineBlindTransfer(kRequest, t.h(A), u"200"); },
         LINEERR_OPERATIONUNAVAIL,
         "!TSPI_lineBlindTransfer: Exiting line (OPERATIONUNAVAIL - too many calls)"},
        {"park in an unknown mode", connected,
         [](CallControlTest& t) { return LinePark(kRequest, t.h(A), 3, nullptr, nullptr); },
         LINEERR_INVALPARKMODE, nullptr},
        {"unpark with a call", connected,
         [](CallControlTest& t) {
             HDRVCALL out = nullptr;
             return LineUnpark(kRequest, t.line_handle_, 0, N, &out, u"7");
         },
         LINEERR_OPERATIONUNAVAIL, nullptr},
        {"pickup of a group", nullptr,
         [](CallControlTest& t) {
             // A group id that is not null is enough for the refusal. The pickup rows that succeed
             // pass nullptr there.
             HDRVCALL out = nullptr;
             return LinePickup(kRequest, t.line_handle_, 0, N, &out, nullptr, u"5");
         },
         LINEERR_INVALGROUPID, "!TSPI_linePickup: Exiting line (INVALGROUPID)"},
        {"pickup on a stale line", nullptr,
         [](CallControlTest&) {
             HDRVCALL out = nullptr;
             return LinePickup(kRequest, nullptr, 0, N, &out, nullptr, nullptr);
         },
         LINEERR_INVALLINEHANDLE, nullptr},
        {"forward with a call", connected,
         [](CallControlTest& t) {
             return LineForward(kRequest, t.line_handle_, 1, 0, nullptr, 0, nullptr, nullptr);
         },
         LINEERR_INVALCALLSTATE, nullptr},
    };
    for (const Refusal& r : rows) {
        SCOPED_TRACE(r.name);
        fresh();
        if (r.prepare) {
            // The guard covers only the preparation and ends with this block. The entry point
            // called below takes its own.
            const ProviderGuard guard;
            r.prepare(*this);
        }
        // Noted after the preparation and before the call, so the comparison covers just what the
        // entry point did.
        const ATSPCallData* active = line().active;
        const ATSPCallData* consult = line().consult;
        const DWORD active_state = active ? active->state : 0;
        const DWORD in_use = CountCalls(0);
        EXPECT_EQ(r.call(*this), r.result);
        if (r.log) {
            EXPECT_TRUE(hidden_.has_line(r.log));
        }
        EXPECT_EQ(line().active, active);
        EXPECT_EQ(line().consult, consult);
        if (active) {
            EXPECT_EQ(active->state, active_state);
        }
        // An entry point that took a call entry and then refused without giving it back would
        // raise this count, even if the slots looked right.
        EXPECT_EQ(CountCalls(0), in_use);
        EXPECT_EQ(PendingAction(), kNoPendingAction);
        EXPECT_EQ(line().remembered_request_id, 0u);
        // A refusal is told through the return value alone. Neither a line message nor a
        // completion may follow for a request that was never accepted.
        EXPECT_TRUE(LineMessages().empty());
        EXPECT_TRUE(Completions().empty());
    }
}

// What a request that passed leaves for its delayed action.
struct Scheduled {
    const char* name;
    std::function<void(CallControlTest&)> prepare;
    std::function<LONG(CallControlTest&)> call;
    // The number PendingAction() must give, written out instead of named, so a changed action
    // constant fails here.
    LONG code;
    const char* command;
    // Stays empty for requests that queue a command without a number, so those rows also check
    // that no argument was queued.
    const char* argument = "";
};

// A request that passes returns its id and leaves three things behind: the pending code, the
// queued command with its argument, and the remembered request id. The rows check these and do not
// wait for the action to run.
TEST_F(CallControlTest, ARequestThatPassesQueuesItsCommandForItsAction) {
    // The extra bytes behind the structure are room for the destination text, which TAPI lists
    // keep outside the entry and reach by offset and size.
    static std::vector<BYTE> dnd_list(sizeof(LINEFORWARDLIST) + 8, 0);
    static std::vector<BYTE> forward_list(sizeof(LINEFORWARDLIST) + 16, 0);
    {
        // Offset and size of the destination stay 0 from the buffer's fill, and this empty
        // destination is what turns the forward into the "*26" command.
        auto* l = reinterpret_cast<LINEFORWARDLIST*>(dnd_list.data());
        l->dwTotalSize = static_cast<DWORD>(dnd_list.size());
        l->dwNumEntries = 1;
        l->ForwardList[0].dwForwardMode = LINEFORWARDMODE_UNCOND;
        auto* f = reinterpret_cast<LINEFORWARDLIST*>(forward_list.data());
        f->dwTotalSize = static_cast<DWORD>(forward_list.size());
        f->dwNumEntries = 1;
        f->ForwardList[0].dwForwardMode = LINEFORWARDMODE_UNCOND;
        f->ForwardList[0].dwDestAddressOffset = sizeof(LINEFORWARDLIST);
        // "200" with its terminator is four 16-bit units, so 8 bytes, the same as sizeof dest
        // below. It fits the 16 spare bytes.
        f->ForwardList[0].dwDestAddressSize = 8;
        const char16_t dest[] = u"200";
        std::memcpy(forward_list.data() + sizeof(LINEFORWARDLIST), dest, sizeof dest);
    }
    auto connected = [](CallControlTest& t) { t.put(A, CONNECTED, kSlotActive); };
    // A null list stands for cancelling the forward and must queue "#21" under code 320, while a
    // list with a destination queues "*21" under 321.
    auto forward = [](std::vector<BYTE>* list) {
        return [list](CallControlTest& t) {
            return LineForward(kRequest, t.line_handle_, 1, 0,
                               list ? reinterpret_cast<LINEFORWARDLIST*>(list->data()) : nullptr, 0,
                               nullptr, nullptr);
        };
    };
    const Scheduled rows[] = {
        {"hold", connected, [](CallControlTest& t) { return LineHold(kRequest, t.h(A)); }, 300,
         "!"},
        {"unhold", [](CallControlTest& t) { t.put(A, ONHOLD, kSlotActive); },
         [](CallControlTest& t) { return LineUnhold(kRequest, t.h(A)); }, 301, "!"},
        {"setup transfer", connected,
         [](CallControlTest& t) {
             HDRVCALL out = nullptr;
             return LineSetupTransfer(kRequest, t.h(A), N, &out, nullptr);
         },
         306, "!"},
        {"complete transfer",
         [](CallControlTest& t) {
             // The held call sits in Consult and the new one in Active, the arrangement
             // LineMakeCall leaves behind. Completing must accept the pair this way round too.
             t.put(A, LINECALLSTATE_ONHOLDPENDTRANSFER, kSlotConsult);
             t.put(N, CONNECTED, kSlotActive);
         },
         [](CallControlTest& t) {
             return LineCompleteTransfer(kRequest, t.h(A), t.h(N), 0, nullptr,
                                         LINETRANSFERMODE_TRANSFER);
         },
         307, "!4"},
        {"complete transfer as a conference",
         [](CallControlTest& t) {
             t.put(A, LINECALLSTATE_ONHOLDPENDTRANSFER, kSlotConsult);
             // The consulted party is still ringing, which is accepted as well as a connected one.
             // The Conf slot is left empty because the conference call is created there.
             t.put(N, RINGBACK, kSlotActive);
         },
         [](CallControlTest& t) {
             HDRVCALL conf = nullptr;
             return LineCompleteTransfer(kRequest, t.h(A), t.h(N), C, &conf,
                                         LINETRANSFERMODE_CONFERENCE);
         },
         308, "!3"},
        {"blind transfer", connected,
         [](CallControlTest& t) { return LineBlindTransfer(kRequest, t.h(A), u"200"); }, 313, "!",
         "200"},
        {"setup conference", connected,
         [](CallControlTest& t) {
             // Three parties equal MaxInConf, the highest number that passes.
             HDRVCALL conf = nullptr, consult = nullptr;
             return LineSetupConference(kRequest, t.h(A), C, &conf, B, &consult, 3, nullptr);
         },
         309, "!3"},
        {"add to conference",
         [](CallControlTest& t) {
             t.put(A, CONFERENCED, kSlotActive);
             t.put(B, RINGBACK, kSlotConsult);
             t.put(C, PENDCONF, kSlotConf);
         },
         [](CallControlTest& t) { return LineAddToConference(kRequest, t.h(C), t.h(B)); }, 311,
         "!3"},
        {"remove from conference",
         [](CallControlTest& t) {
             t.put(A, CONFERENCED, kSlotActive);
             t.put(B, CONFERENCED, kSlotConsult);
             t.put(C, CONNECTED, kSlotConf);
         },
         [](CallControlTest& t) { return LineRemoveFromConference(kRequest, t.h(B)); }, 312, "!6"},
        {"unpark", nullptr,
         [](CallControlTest& t) {
             HDRVCALL out = nullptr;
             return LineUnpark(kRequest, t.line_handle_, 0, N, &out, u"7");
         },
         319, "#8", "7"},
        {"pickup", nullptr,
         [](CallControlTest& t) {
             HDRVCALL out = nullptr;
             return LinePickup(kRequest, t.line_handle_, 0, N, &out, nullptr, nullptr);
         },
         303, "*7"},
        {"pickup from", nullptr,
         [](CallControlTest& t) {
             // The address alone selects the other command: "21" gives code 304 with "*77", while
             // the null address in the row before gives 303 with "*7".
             HDRVCALL out = nullptr;
             return LinePickup(kRequest, t.line_handle_, 0, N, &out, u"21", nullptr);
         },
         304, "*77", "21"},
        {"forward", nullptr, forward(&forward_list), 321, "*21", "200"},
        {"forward with an empty destination is do not disturb", nullptr, forward(&dnd_list), 321,
         "*26"},
        {"forward while forwarded cancels first",
         [](CallControlTest& t) { t.line().forward_state = 1; }, forward(&forward_list), 320,
         "#21"},
        {"forward cancelled", nullptr, forward(nullptr), 320, "#21"},
    };
    for (const Scheduled& r : rows) {
        SCOPED_TRACE(r.name);
        fresh();
        if (r.prepare) {
            const ProviderGuard guard;
            r.prepare(*this);
        }
        // An asynchronous TAPI request is accepted by returning its positive id. Zero or a
        // negative value here would mean that it was finished or refused.
        EXPECT_EQ(r.call(*this), static_cast<LONG>(kRequest));
        EXPECT_EQ(PendingAction(), r.code);
        EXPECT_EQ(queued(), r.command);
        EXPECT_EQ(Narrow(TheDelayedActions().queued.argument), r.argument);
        EXPECT_EQ(line().remembered_request_id, kRequest);
    }
}

// A single held call does not stop a new one: it goes from Active to Consult and waits there as
// pending transfer, while the new call takes Active. The other half of the rule is in the refusal
// table, where a held call with a bad bearer stays where it was.
TEST_F(CallControlTest, TheHeldCallMovesOnlyWhenTheNewCallIsMade) {
    put(A, ONHOLD, kSlotActive);
    HDRVCALL out = nullptr;
    line().check_dialtone = 0;
    EXPECT_EQ(LineMakeCall(kRequest, line_handle_, N, &out, u"5551234", nullptr),
              static_cast<LONG>(kRequest));
    ASSERT_NE(line().consult, nullptr);
    EXPECT_EQ(line().consult->htCall, A);
    EXPECT_EQ(line().consult->state, LINECALLSTATE_ONHOLDPENDTRANSFER);
    ASSERT_NE(line().active, nullptr);
    EXPECT_EQ(line().active->htCall, N);
    // The handle given back to the caller must resolve to the very call now in Active.
    EXPECT_EQ(CallFromHandle(out), line().active);
    // Completed at once, before the call is dialled.
    ASSERT_EQ(Completions().size(), 1u);
    EXPECT_EQ(Completions()[0].request, kRequest);
    EXPECT_EQ(Completions()[0].result, 0);
    EXPECT_EQ(line().dial_incomplete, 0);
    // The request is already completed although an action is still pending, so a completion does
    // not mean that the dialling is done.
    EXPECT_EQ(PendingAction(), 130);
}

// A trailing semicolon, an empty number and a null one all count as a number still to be
// continued. The call is accepted in each case, and dial_incomplete is 1 where the full number in
// the test before leaves 0.
TEST_F(CallControlTest, ANumberEndingInASemicolonLeavesTheDialIncomplete) {
    const char16_t* numbers[] = {u"5551234;", u"", nullptr};
    for (const char16_t* number : numbers) {
        // A null number is named by hand so that Narrow is not given a null pointer.
        SCOPED_TRACE(number ? Narrow(number) : "null");
        fresh();
        HDRVCALL out = nullptr;
        EXPECT_EQ(LineMakeCall(kRequest, line_handle_, N, &out, number, nullptr),
                  static_cast<LONG>(kRequest));
        EXPECT_EQ(line().dial_incomplete, 1);
    }
}

TEST_F(CallControlTest, AnswerConnectsTheOfferedCallAndCompletesAtOnce) {
    put(A, OFFERING, kSlotActive);
    EXPECT_EQ(LineAnswer(kRequest, h(A)), static_cast<LONG>(kRequest));
    EXPECT_EQ(line().active->state, CONNECTED);
    // The call is already connected and the request completed while this action is still pending.
    EXPECT_EQ(PendingAction(), 106);
    ASSERT_EQ(Completions().size(), 1u);
    EXPECT_EQ(Completions()[0].result, 0);
    // The hidden application took the switching to the line.
    EXPECT_EQ(line().switching, 26u);
    EXPECT_TRUE(LineInUse());
}

TEST_F(CallControlTest, ParkAddressTakesTheTargetWhereThereIsRoom) {
    struct Case {
        DWORD total;
        LONG result;
        DWORD needed;
        DWORD used;
    };
    // Three characters and a terminator at one byte each: the park address is returned as narrow
    // text, unlike the wide strings passed in.
    const DWORD needed = sizeof(VARSTRING) + 3 + 1;  // "*99"
    // A bare header works as a size query and returns 0, one byte too few is an error that still
    // reports the needed size, and an exact fit is accepted. With less than a header, the size
    // fields are left untouched at 0.
    const Case cases[] = {
        {sizeof(VARSTRING), 0, needed, sizeof(VARSTRING)},
        {needed - 1, LINEERR_STRUCTURETOOSMALL, needed, sizeof(VARSTRING)},
        {needed, static_cast<LONG>(kRequest), needed, needed},
        {sizeof(VARSTRING) - 4, LINEERR_STRUCTURETOOSMALL, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        fresh();
        put(A, CONNECTED, kSlotActive);
        // The fill byte shows any write beyond the given size. At 64 bytes the buffer is larger
        // than each total in the table, so reading the byte after it stays in range.
        std::vector<BYTE> room(64, 0xEE);
        auto* v = reinterpret_cast<VARSTRING*>(room.data());
        // Clears the header so that the 0 expected for the smallest case means "not written" and
        // is not the fill byte.
        std::memset(v, 0, sizeof *v);
        v->dwTotalSize = c.total;
        EXPECT_EQ(LinePark(kRequest, h(A), LINEPARKMODE_NONDIRECTED, nullptr, v), c.result);
        EXPECT_EQ(v->dwNeededSize, c.needed);
        EXPECT_EQ(v->dwUsedSize, c.used);
        // Only the accepted request is positive. The size query returns 0 and must not schedule
        // the park.
        if (c.result > 0) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(room.data()) + sizeof(VARSTRING)), "*99");
            EXPECT_EQ(PendingAction(), 318);
        } else {
            EXPECT_EQ(PendingAction(), kNoPendingAction);
        }
        // Nothing past the lent room is written.
        if (c.total >= sizeof(VARSTRING)) {
            // Checks the first byte after the stated size. A total below the header size is left
            // out because that byte lies in the header cleared above and no longer holds 0xEE.
            EXPECT_EQ(room[c.total], 0xEE);
        }
    }
}

// Only one post can be under way at a time. An accept that comes while one is held must be refused
// before the call changes state or TAPI hears of it, and the same accept must work once the post
// is free.
TEST_F(CallControlTest, AcceptWithAPostWaitingIsRefusedAndLeavesTheCallOffered) {
    PostHeld held;
    put(A, OFFERING, kSlotActive);
    ASSERT_TRUE(held.hold_next_post());
    EXPECT_EQ(LineAccept(kRequest, h(A)), LINEERR_RESOURCEUNAVAIL);
    EXPECT_TRUE(hidden_.has_line("!can't <<<POST>>> two async requests at the same time!"));
    EXPECT_EQ(line().active->state, OFFERING);
    EXPECT_TRUE(LineMessages().empty());
    held.release();
    // Waits for the two completions that belong to the held posts. Neither carries kRequest, so
    // the refused accept did not complete late.
    ASSERT_TRUE(eventually([] { return Completions().size() == 2; }));
    for (const Completion& c : Completions()) EXPECT_NE(c.request, kRequest);
    // Once the post is free the accept goes through.
    EXPECT_EQ(LineAccept(kRequest, h(A)), static_cast<LONG>(kRequest));
    EXPECT_EQ(line().active->state, LINECALLSTATE_ACCEPTED);
    // Two completions were there before, so the third is the one for the accept that went through.
    EXPECT_TRUE(eventually([] { return Completions().size() == 3; }));
}

}  // namespace
}  // namespace mv::tsp
