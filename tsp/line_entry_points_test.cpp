// The provider's lifecycle, line open and line information in one process:
// the entry points against a stand-in of the hidden window that answers the
// status queries, with recording TAPI procedures.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/command_block.h"
#include "common/command_results.h"
#include "common/device_command_codes.h"
#include "common/system_commands.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/call_slots.h"
#include "tsp/delayed_action.h"
#include "tsp/dialing_done_event.h"
#include "tsp/dialog_block.h"
#include "tsp/line_info.h"
#include "tsp/line_open.h"
#include "tsp/pbx_definition.h"
#include "tsp/phone_data.h"
#include "tsp/provider_lifecycle.h"
#include "tsp/testing/action_test_base.h"
#include "tsp/testing/test_registry.h"
#include "tsp/tspi_version.h"

namespace mv::tsp::testing {
namespace {

namespace dc = device_command;
namespace cc = client_command;

constexpr DWORD kProviderId = 7;
// The last digit is kProviderId, as ProviderKey appends the ID to the path; change the two
// together.
constexpr char kProviderKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Provider7";

// The negotiated version and the phone's open flag belong to the process, not to the fixture, so
// they are put back around each test.
class LineEntryPointsTest : public ActionTestBase {
  protected:
    void SetUp() override {
        ActionTestBase::SetUp();
        SetNegotiatedTspiVersion(0);
        ThePhoneData().open = 0;
    }
    void TearDown() override {
        // Shuts down a provider that a test left running. The negotiated version is passed because
        // a shutdown with another one is refused.
        if (ProviderInitialised()) ProviderShutdown(NegotiatedTspiVersion(), kProviderId);
        SetNegotiatedTspiVersion(0);
        ActionTestBase::TearDown();
    }
    std::size_t blocks_of(DWORD kind) { return hidden_.count(kind | request_class::kPending); }
    // A call in `Active` in this state.
    ATSPCallData* active_call(DWORD state) {
        EXPECT_TRUE(NewCall(LINECALLORIGIN_EXTERNAL, LINECALLREASON_DIRECT,
                            LINEMEDIAMODE_INTERACTIVEVOICE, true));
        // Written straight into the object, so the call gets its state without a state event going
        // to the recorder.
        line().active->state = state;
        return line().active;
    }
};

// --- version negotiation --------------------------------------------------------

TEST_F(LineEntryPointsTest, TheLineNegotiatesWithinItsRangeAndThePhoneTakesTheLinesVersion) {
    // The line accepts versions from 0x10004 to 0x20000 and picks the highest one that both sides
    // have: 0x10004-0x30000 gives 0x20000, and 0x10003-0x10004 gives 0x10004. A range wholly below
    // or above is refused. The device may be 0xFFFFFFFF or the real ID 0, but not 5.
    struct Case {
        DWORD device, low, high;
        LONG result;
        DWORD version;
    } cases[] = {
        {0xFFFFFFFFu, 0x10004, 0x30000, 0, 0x20000},
        {0xFFFFFFFFu, 0x10003, 0x10004, 0, 0x10004},
        {0, 0x10004, 0x20000, 0, 0x20000},
        {0xFFFFFFFFu, 0x10000, 0x10003, LINEERR_INCOMPATIBLEAPIVERSION, 0},
        {0xFFFFFFFFu, 0x20001, 0x30000, LINEERR_INCOMPATIBLEAPIVERSION, 0},
        {5, 0x10004, 0x20000, LINEERR_BADDEVICEID, 0},
    };
    for (const Case& c : cases) {
        // Each row starts with nothing negotiated, so the last check tells whether this very call
        // stored a version. A refused call must also leave the caller's variable at 0.
        SetNegotiatedTspiVersion(0);
        DWORD version = 0;
        EXPECT_EQ(LineNegotiateTspiVersion(c.device, c.low, c.high, &version), c.result)
            << std::hex << c.low << "-" << c.high;
        EXPECT_EQ(version, c.version) << std::hex << c.low << "-" << c.high;
        EXPECT_EQ(TspiVersionNegotiated(), c.result == 0);
    }
    // The phone after the line reports the line's version, whatever its own
    // high version; a range without it is refused.
    SetNegotiatedTspiVersion(0);
    DWORD version = 0;
    ASSERT_EQ(LineNegotiateTspiVersion(0xFFFFFFFFu, 0x10004, 0x10004, &version), 0);
    EXPECT_EQ(PhoneNegotiateTspiVersion(0, 0x10004, 0x20000, &version), 0);
    EXPECT_EQ(version, 0x10004u);
    // The stored 0x10004 lies below this range, so the phone is refused although 0x20000 is a
    // version the line could have taken.
    EXPECT_EQ(PhoneNegotiateTspiVersion(0, 0x10005, 0x20000, &version),
              PHONEERR_INCOMPATIBLEAPIVERSION);
    // First, the phone stores its own; a read before counts for nothing.
    SetNegotiatedTspiVersion(0);
    // The read gives the default 0x20000. If it also stored it, the next call, with 0x10004 as its
    // only version, would fail.
    EXPECT_EQ(NegotiatedTspiVersion(), 0x20000u);
    EXPECT_EQ(PhoneNegotiateTspiVersion(0, 0x10004, 0x10004, &version), 0);
    EXPECT_EQ(version, 0x10004u);
    EXPECT_EQ(PhoneNegotiateTspiVersion(3, 0x10004, 0x20000, &version), PHONEERR_BADDEVICEID);
}

// --- initialisation and shutdown ------------------------------------------------

TEST_F(LineEntryPointsTest, InitialisationIsRefusedTwiceAndShutdownEndsTheLinkBeforeTheEvent) {
    // Stored before the start, for the initialisation to load into check_dialtone.
    SetMachineDword(kProviderKey, "CheckDialtone", 0);
    // Nothing has been negotiated, so the default 0x20000 is the version wanted and 0x10004 is
    // refused before the provider counts as running.
    EXPECT_EQ(ProviderInit(0x10004, kProviderId, 0, 0, RecordCompletion),
              LINEERR_INCOMPATIBLEAPIVERSION);
    EXPECT_FALSE(ProviderInitialised());
    // The 4 and the 2 are the device IDs of the line and the phone. They differ from each other
    // and from zero, so a mix-up would show below.
    ASSERT_EQ(ProviderInit(0x20000, kProviderId, 4, 2, RecordCompletion), 0);
    EXPECT_TRUE(ProviderInitialised());
    EXPECT_EQ(TheHiddenLink().LinkUp(), 1);
    EXPECT_NE(DialingDoneEvent(), 0u);
    EXPECT_EQ(line().line_device_id, 4u);
    EXPECT_EQ(ThePhoneData().phone_device_id, 2u);
    EXPECT_EQ(line().check_dialtone, 0u);
    EXPECT_EQ(LinePermanentProviderId(), kProviderId);
    // The refused second start leaves the first one running, and its reason reaches the hidden
    // window as a log line.
    EXPECT_EQ(ProviderInit(0x20000, kProviderId, 4, 2, RecordCompletion),
              LINEERR_NOMULTIPLEINSTANCE);
    EXPECT_TRUE(hidden_.has_line("PvTsp!TSPI_providerInit: Exiting line (NOMULTIPLEINSTANCE)"));

    // A shutdown with the wrong version must change nothing, so the right one can still follow.
    EXPECT_EQ(ProviderShutdown(0x10004, kProviderId), LINEERR_INCOMPATIBLEAPIVERSION);
    EXPECT_TRUE(ProviderInitialised());
    ASSERT_EQ(ProviderShutdown(0x20000, kProviderId), 0);
    EXPECT_FALSE(ProviderInitialised());
    EXPECT_EQ(TheHiddenLink().LinkUp(), 0);
    EXPECT_EQ(DialingDoneEvent(), 0u);
    EXPECT_EQ(line().completion_proc, nullptr);
    // A start after a full shutdown works again; TearDown ends this one.
    ASSERT_EQ(ProviderInit(0x20000, kProviderId, 4, 2, RecordCompletion), 0);
}

TEST_F(LineEntryPointsTest, EnumerationGivesOneLineAndOnePhone) {
    DWORD lines = 0, phones = 0;
    // Asked without ProviderInit, so the counts do not depend on a running provider.
    EXPECT_EQ(ProviderEnumDevices(kProviderId, &lines, &phones), 0);
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(phones, 1u);
}

// --- the generic dialog block ----------------------------------------------------

GenericDialogBlock block_of(bool set) {
    // The values differ from the defaults, 3 against 999 for the pass-through entry and 9 against
    // 6 for the timeout, so a test can tell whether a write was taken or a read replaced them.
    GenericDialogBlock b{};
    b.dwSize = kDialogBlockSize;
    b.bSet = set ? 1 : 0;
    b.dwPassThroughEntry = 3;
    b.dwCheckDialtone = 0;
    b.dwDialToneTimeout = 9;
    return b;
}

TEST_F(LineEntryPointsTest, ABlockOfAnotherSizeOrObjectIsLeftAsItWas) {
    // The size is checked twice, as the argument and as the block's own dwSize, and both must be
    // 292. The last two rows have the right size but name an object that is not served: they
    // succeed and still leave the block alone.
    struct Case {
        const char* name;
        DWORD type;
        DWORD size;
        DWORD stored_size;
        LONG result;
    } cases[] = {
        {"291 bytes", 3, 291, 292, LINEERR_INVALPARAM},
        {"stored size 291", 3, 292, 291, LINEERR_INVALPARAM},
        {"phone object", 2, 292, 292, 0},
        {"dialog instance", 4, 292, 292, 0},
    };
    for (const Case& c : cases) {
        GenericDialogBlock b = block_of(false);
        b.dwSize = c.stored_size;
        const GenericDialogBlock before = b;
        EXPECT_EQ(ProviderGenericDialogData(kProviderId, c.type, &b, c.size), c.result) << c.name;
        // The comparison is byte by byte, so a change in any field would show, not only in those
        // that block_of sets.
        EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0) << c.name;
    }
}

TEST_F(LineEntryPointsTest, AReadWithoutTheProviderRunningCarriesTheStoredSettings) {
    // Two settings are stored and the pass-through entry is not, so the read has to mix stored
    // values with the default 999.
    SetMachineDword(kProviderKey, "CheckDialtone", 0);
    SetMachineDword(kProviderKey, "DialToneTimeout", 11);
    GenericDialogBlock b = block_of(false);
    ASSERT_EQ(ProviderGenericDialogData(kProviderId, 3, &b, sizeof b), 0);
    EXPECT_EQ(b.bProviderRunning, 0);
    EXPECT_EQ(b.dwCheckDialtone, 0u);
    EXPECT_EQ(b.dwDialToneTimeout, 11u);
    EXPECT_EQ(b.dwPassThroughEntry, 999u);
    EXPECT_EQ(b.dwPermanentProviderID, kProviderId);
    // The hidden window, asked for the dialog.
    EXPECT_EQ(b.hHiddenWindow, hidden_.window());
    // The hidden window was found for this one read; no link may stay up behind it.
    EXPECT_EQ(TheHiddenLink().LinkUp(), 0);
}

TEST_F(LineEntryPointsTest, AWriteChangesOnlyTheRunningProvider) {
    GenericDialogBlock b = block_of(true);
    // The call succeeds although no provider runs, and the line object keeps its initial timeout
    // of 6.
    ASSERT_EQ(ProviderGenericDialogData(kProviderId, 3, &b, sizeof b), 0);
    EXPECT_EQ(line().dial_tone_timeout, 6u);  // not running: nothing taken
    ASSERT_EQ(ProviderInit(0x20000, kProviderId, 0, 1, RecordCompletion), 0);
    b = block_of(true);
    // Object type 1 names the line by its device ID, here the 0 given to ProviderInit, where type
    // 3 above named the provider by its permanent ID.
    ASSERT_EQ(ProviderGenericDialogData(0, 1, &b, sizeof b), 0);
    EXPECT_EQ(line().dial_tone_timeout, 9u);
    EXPECT_EQ(line().check_dialtone, 0u);
    EXPECT_EQ(line().pass_through_entry, 3u);
    // The second block starts with bSet 0 and the same 9 in it, so bProviderRunning is the field
    // that shows it was filled in.
    GenericDialogBlock read = block_of(false);
    ASSERT_EQ(ProviderGenericDialogData(0, 1, &read, sizeof read), 0);
    EXPECT_EQ(read.bProviderRunning, 1);
    EXPECT_EQ(read.dwLineDeviceID, 0u);
    EXPECT_EQ(read.dwDialToneTimeout, 9u);
}

// --- line open and close --------------------------------------------------------

TEST_F(LineEntryPointsTest, TheLineOpensTheDeviceUnlessThePhoneHasItOpen) {
    ASSERT_EQ(ProviderInit(0x20000, kProviderId, 0, 1, RecordCompletion), 0);
    // The capabilities are queried when the line opens the device, and this value must then be in
    // the status cache.
    answer({{dc::kQueryCapabilities, 0x0380F00C}});
    struct Case {
        // The device is shared by line and phone. While the phone has it open, opening the line
        // sends no open request, closing it sends no close request, and device_open stays 1
        // throughout.
        bool phone_open;
        std::size_t opens, closes;
    } cases[] = {{false, 1, 1}, {true, 0, 0}};
    for (const Case& c : cases) {
        ThePhoneData().open = c.phone_open ? 1 : 0;
        line().device_open = c.phone_open ? 1 : 0;
        // The counts below are those of one pass only.
        hidden_.clear_blocks();
        HDRVLINE hd = nullptr;
        ASSERT_EQ(LineOpen(0, 0x55, &hd, 0x20000, RecordLineEvent), 0);
        // The second open is refused and leaves hd as it was, for the close below still succeeds
        // with it.
        EXPECT_EQ(LineOpen(0, 0x55, &hd, 0x20000, RecordLineEvent), LINEERR_ALLOCATED);
        EXPECT_EQ(line().device_open, 1);
        EXPECT_EQ(line().capabilities, c.phone_open ? line().capabilities : 0x0380F00Cu);
        EXPECT_EQ(blocks_of(request_class::kOpenPlug), c.opens);
        // A foreign handle is refused and the line stays open, as the proper close after it shows.
        EXPECT_EQ(LineClose(reinterpret_cast<HDRVLINE>(0x1234)), LINEERR_INVALLINEHANDLE);
        ASSERT_EQ(LineClose(hd), 0);
        EXPECT_EQ(blocks_of(request_class::kClosePlug), c.closes);
        EXPECT_EQ(line().device_open, c.phone_open ? 1 : 0);
        EXPECT_EQ(line().line_event_proc, nullptr);
        EXPECT_EQ(LineClose(hd), LINEERR_INVALLINEHANDLE);  // stale now
    }
    ThePhoneData().open = 0;
}

TEST_F(LineEntryPointsTest, AFailedOpenLeavesTheLineClosed) {
    ASSERT_EQ(ProviderInit(0x20000, kProviderId, 0, 1, RecordCompletion), 0);
    // Two different answers to the open request must both end as the same TAPI error, with the
    // device and the line marked closed.
    struct Case {
        LRESULT answer;
        LONG result;
    } cases[] = {{0x80000048, LINEERR_OPERATIONFAILED}, {4133, LINEERR_OPERATIONFAILED}};
    for (const Case& c : cases) {
        line().device_open = 0;
        line().line_event_proc = nullptr;
        // Copied for the lambda to hold by value, because the responder stays installed after this
        // pass of the loop has ended.
        const LRESULT reply = c.answer;
        hidden_.set_responder([reply](const CommandBlock& b) -> std::optional<LRESULT> {
            if (plain_class(b) == request_class::kOpenPlug) return reply;
            return std::nullopt;
        });
        HDRVLINE hd = nullptr;
        EXPECT_EQ(LineOpen(0, 0x55, &hd, 0x20000, RecordLineEvent), c.result) << c.answer;
        EXPECT_EQ(line().device_open, 0);
        EXPECT_EQ(line().line_event_proc, nullptr);
    }
    // The device ID and the version are checked before the handle is written, so the null pointer
    // is not reached in either call.
    EXPECT_EQ(LineOpen(3, 0x55, nullptr, 0x20000, RecordLineEvent), LINEERR_BADDEVICEID);
    EXPECT_EQ(LineOpen(0, 0x55, nullptr, 0x10004, RecordLineEvent), LINEERR_INCOMPATIBLEAPIVERSION);
}

TEST_F(LineEntryPointsTest, ClosingTheLineReportsItsCallsIdleAndReleasesThem) {
    line().line_id = 0;
    // Makes the line count as open without LineOpen, so the test needs neither a started provider
    // nor an opened device.
    const HDRVLINE hd = AssignLineHandle();
    ATSPCallData* call = active_call(LINECALLSTATE_OFFERING);
    // Kept now, because a released call has its htCall set to 0 and the event could no longer be
    // matched to it.
    const HTAPICALL ht = call->htCall;
    // Drops the events recorded so far, so the idle report found below must come from the close.
    ResetTapiRecorder(0x200);
    ASSERT_EQ(LineClose(hd), 0);
    bool idle = false;
    for (const LineEvent& e : LineEvents())
        idle |= e.htCall == ht && e.message == LINE_CALLSTATE && e.param1 == LINECALLSTATE_IDLE;
    EXPECT_TRUE(idle);
    EXPECT_EQ(line().active, nullptr);
    // The object lies in the line's own array, so it can be read after its release. Its old id is
    // still there, but the object is no longer in use and the handle names nothing.
    EXPECT_EQ(CallFromHandle(CallHandle(call)), nullptr);
}

// --- media, terminal, parameters ------------------------------------------------

TEST_F(LineEntryPointsTest, MediaModesOfACall) {
    ATSPCallData* call = active_call(LINECALLSTATE_OFFERING);
    const HDRVCALL hd = CallHandle(call);
    // Modes 0x2 to 0x20 are known, and several at once are taken only with 0x2 among them: 0x6 and
    // 0x3E pass, while 0x0C (0x4 with 0x8) is refused. 0x40 is refused even together with 0x2, and
    // so is an empty set.
    struct Case {
        DWORD mode;
        LONG result;
        DWORD stored;
    } cases[] = {
        {0x6, 0, 0x6},
        {0x4, 0, 0x4},
        {0x10, 0, 0x10},
        {0x2, 0, 0x2},
        {0x3E, 0, 0x3E},
        {0x0C, LINEERR_INVALMEDIAMODE, 0},
        {0x40, LINEERR_INVALMEDIAMODE, 0},
        {0x42, LINEERR_INVALMEDIAMODE, 0},
        {0, LINEERR_INVALMEDIAMODE, 0},
    };
    for (const Case& c : cases) {
        // A marker that is none of the modes set here, so a refused call can be seen to leave the
        // old value in place.
        call->media_mode = 0x99;
        EXPECT_EQ(LineSetMediaMode(hd, c.mode), c.result) << std::hex << c.mode;
        EXPECT_EQ(call->media_mode, c.result ? 0x99u : c.stored) << std::hex << c.mode;
    }
    EXPECT_EQ(LineSetMediaMode(nullptr, 0x4), LINEERR_INVALCALLHANDLE);
    EXPECT_EQ(LineMonitorMedia(hd, 0x3C), 0);
    EXPECT_EQ(call->monitored_media, 0x3Cu);
    // Monitoring takes the opposite view of 0x2: it can be set as a call's mode but not watched
    // for.
    EXPECT_EQ(LineMonitorMedia(hd, 0x2), LINEERR_INVALMEDIAMODE);
}

TEST_F(LineEntryPointsTest, DefaultDetectionReportsAnOfferedCallOnceModesAreSet) {
    line().line_id = 0;
    const HDRVLINE hd = AssignLineHandle();
    ATSPCallData* call = active_call(LINECALLSTATE_OFFERING);
    call->state_mode = LINEOFFERINGMODE_ACTIVE;
    // With no default modes set, the offered call is one that TAPI has not yet been told of.
    line().default_media_modes = 0;
    ResetTapiRecorder(0x300);
    // The refused mode must report nothing, as the count of two events below covers both calls.
    EXPECT_EQ(LineSetDefaultMediaDetection(hd, 0x40), LINEERR_INVALMEDIAMODE);
    ASSERT_EQ(LineSetDefaultMediaDetection(hd, LINEMEDIAMODE_INTERACTIVEVOICE), 0);
    const std::vector<LineEvent> events = LineEvents();
    ASSERT_EQ(events.size(), 2u);
    // The order matters: LINE_NEWCALL gives TAPI's handle to the call, and the state event after
    // it has to carry that same handle.
    EXPECT_EQ(events[0].message, LINE_NEWCALL);
    EXPECT_EQ(events[1].message, LINE_CALLSTATE);
    EXPECT_EQ(events[1].param1, LINECALLSTATE_OFFERING);
    EXPECT_EQ(call->htCall, events[1].htCall);
    // Set again, nothing new is reported.
    ASSERT_EQ(LineSetDefaultMediaDetection(hd, 0x3E), 0);
    EXPECT_EQ(LineEvents().size(), 2u);
    EXPECT_EQ(LineConditionalMediaDetection(hd, 0x3E), 0);
    EXPECT_EQ(LineConditionalMediaDetection(hd, 0x1), LINEERR_INVALMEDIAMODE);
}

TEST_F(LineEntryPointsTest, TerminalModesAlreadyOnCompleteAtOnce) {
    line().line_id = 0;
    const HDRVLINE hd = AssignLineHandle();
    // 0x18 is the ringer (0x08) with the hookswitch (0x10), the line's default of 24. The accepted
    // row returns its own request ID, as TAPI's asynchronous calls do, and the others return an
    // error.
    struct Case {
        DWORD modes, terminal_id;
        LONG result;
    } cases[] = {
        {0x18, 0, 0x41},  // already on: the request, completed with success
        {0x18, 1, LINEERR_INVALTERMINALID},
        {0x80, 0, LINEERR_INVALTERMINALMODE},
        {0, 0, LINEERR_INVALTERMINALMODE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            LineSetTerminal(0x41, hd, 0, nullptr, LINECALLSELECT_LINE, c.modes, c.terminal_id, 1),
            c.result)
            << std::hex << c.modes;
    // One completion for four calls: a refused request must not be completed as well.
    ASSERT_EQ(Completions().size(), 1u);
    EXPECT_EQ(Completions()[0].request, 0x41u);
    EXPECT_EQ(Completions()[0].result, 0);
}

TEST_F(LineEntryPointsTest, PassThroughParametersNeedAModem) {
    ATSPCallData* call = active_call(LINECALLSTATE_CONNECTED);
    // 0x40 is the pass-through bearer mode. Voice, on the same call, is accepted and answers with
    // its request ID.
    EXPECT_EQ(LineSetCallParams(0x51, CallHandle(call), 0x40, nullptr), LINEERR_BEARERMODEUNAVAIL);
    EXPECT_EQ(LineSetCallParams(0x52, CallHandle(call), LINEBEARERMODE_VOICE, nullptr), 0x52);
    EXPECT_EQ(LineSetCallParams(0x53, nullptr, LINEBEARERMODE_VOICE, nullptr),
              LINEERR_INVALCALLHANDLE);
    EXPECT_EQ(LineSendUserUserInfo(CallHandle(call)), LINEERR_OPERATIONUNAVAIL);
    // A null handle gets its own error, so the handle is checked before the service is refused as
    // unavailable.
    EXPECT_EQ(LineSendUserUserInfo(nullptr), LINEERR_INVALCALLHANDLE);
}

TEST_F(LineEntryPointsTest, DeviceSpecificTextsAreComparedWithinTheirSize) {
    line().line_id = 0;
    const HDRVLINE hd = AssignLineHandle();
    // The given size bounds the comparison. The hangup text has 15 characters, so
    // "tapi/pbx/hangupX" with size 15 matches because the X is out of reach, and size 16 takes in
    // the closing zero. A capital letter or a mere beginning of the text does not match.
    struct Case {
        std::string text;
        DWORD size;
        LONG result;
    } cases[] = {
        {"tapi/pbx/user2", 15, LINEERR_OPERATIONUNAVAIL},  // no user command 2
        {"tapi/pbx/hangupX", 15, 0x61},                    // "tapi/pbx/hangup" within 15
        {"tapi/pbx/Hangup", 16, LINEERR_OPERATIONUNAVAIL},
        {"tapi/pbx/hang", 13, LINEERR_OPERATIONUNAVAIL},
    };
    for (const Case& c : cases) {
        // An accepted text leaves an action pending and a request remembered, which would get in
        // the way of the next row.
        TheDelayedActions() = DelayedActionState{};
        line().remembered_request_id = 0;
        EXPECT_EQ(LineDevSpecific(0x61, hd, c.text.c_str(), c.size), c.result) << c.text;
    }
    // The last row was refused, so it must not have started an action.
    EXPECT_EQ(PendingAction(), kNoPendingAction);
    TheDelayedActions() = DelayedActionState{};
    EXPECT_EQ(LineDevSpecific(0x62, hd, "tapi/pbx/hangup", 16), 0x62);
    EXPECT_EQ(PendingAction(), kActionDevSpecific);
    EXPECT_EQ(LineDevSpecific(0x63, nullptr, "tapi/pbx/hangup", 16), LINEERR_INVALLINEHANDLE);
}

// --- line information -----------------------------------------------------------

std::vector<BYTE> room(DWORD size) {
    // The bytes after the size are a guard: a function that writes beyond the room it was given
    // changes the 0xEE there.
    std::vector<BYTE> bytes(size + 64, 0xEE);
    std::memset(bytes.data(), 0, size);
    // The TAPI structures used with this helper begin with dwTotalSize, so the room is announced
    // in the first four bytes.
    std::memcpy(bytes.data(), &size, sizeof size);
    return bytes;
}

TEST_F(LineEntryPointsTest, DeviceCapabilitiesAtTheirFixedSizeAndWithRoom) {
    // With both capability queries answered by 0, what remains is what the provider offers for any
    // device.
    answer({{dc::kQueryCapabilities, 0}, {cc::kExtendedCapabilities, 0}});
    auto fixed = room(kLineDevCapsFixed);
    auto* caps = reinterpret_cast<LINEDEVCAPS*>(fixed.data());
    ASSERT_EQ(LineGetDevCaps(0, 0x20000, 0, caps), 0);
    // At the fixed size the call succeeds without the texts: their sizes are 0, and dwNeededSize
    // tells the caller what to come back with.
    EXPECT_EQ(caps->dwUsedSize, kLineDevCapsFixed);
    EXPECT_GT(caps->dwNeededSize, kLineDevCapsFixed);
    EXPECT_EQ(caps->dwLineNameSize, 0u);
    EXPECT_EQ(caps->dwSwitchInfoSize, 0u);  // no PBX: an empty name without its zero
    EXPECT_EQ(caps->dwBearerModes, LINEBEARERMODE_VOICE);
    EXPECT_EQ(caps->dwDevSpecificSize, 0u);
    EXPECT_EQ(caps->dwMediaModes, 0u);
    EXPECT_EQ(caps->dwLineFeatures, LINEFEATURE_SETTERMINAL);
    EXPECT_EQ(caps->DefaultDialParams.dwDialPause, 2000u);
    EXPECT_EQ(caps->DefaultDialParams.dwDialSpeed, 95u);
    EXPECT_EQ(fixed[kLineDevCapsFixed], 0xEE);  // nothing beyond the room

    // Asking again with exactly the needed size must fit everything, ask for no more, and leave
    // the first guard byte untouched.
    const DWORD needed = caps->dwNeededSize;
    auto whole = room(needed);
    caps = reinterpret_cast<LINEDEVCAPS*>(whole.data());
    ASSERT_EQ(LineGetDevCaps(0, 0x20000, 0, caps), 0);
    EXPECT_EQ(caps->dwNeededSize, needed);
    EXPECT_GT(caps->dwLineNameSize, 0u);
    EXPECT_GT(caps->dwDeviceClassesSize, 0u);
    EXPECT_EQ(whole[needed], 0xEE);

    // One byte below the fixed part is an error, not a partial answer.
    fixed = room(kLineDevCapsFixed - 1);
    EXPECT_EQ(LineGetDevCaps(0, 0x20000, 0, reinterpret_cast<LINEDEVCAPS*>(fixed.data())),
              LINEERR_STRUCTURETOOSMALL);
    EXPECT_EQ(LineGetDevCaps(1, 0x20000, 0, caps), LINEERR_BADDEVICEID);
    EXPECT_EQ(LineGetDevCaps(0, 0x20000, 1, caps), LINEERR_INCOMPATIBLEEXTVERSION);
}

TEST_F(LineEntryPointsTest, AddressCapabilitiesWithoutCapabilitiesArePlain) {
    answer({{dc::kQueryCapabilities, 0}, {cc::kExtendedCapabilities, 0}});
    auto bytes = room(kAddressCapsFixed);
    auto* caps = reinterpret_cast<LINEADDRESSCAPS*>(bytes.data());
    ASSERT_EQ(LineGetAddressCaps(0, 0, 0x20000, 0, caps), 0);
    // 0x8003 is TAPI's unknown (0x8000), offering (0x2) and idle (0x1), the states left without
    // any line control.
    EXPECT_EQ(caps->dwCallStates, 0x8003u);
    EXPECT_EQ(caps->dwCallFeatures, LINECALLFEATURE_MONITORMEDIA | LINECALLFEATURE_SETTERMINAL);
    EXPECT_EQ(caps->dwAddressFeatures, LINEADDRFEATURE_SETTERMINAL);
    EXPECT_EQ(caps->dwUsedSize, kAddressCapsFixed);
    EXPECT_EQ(LineGetAddressCaps(0, 1, 0x20000, 0, caps), LINEERR_INVALADDRESSID);
    EXPECT_EQ(LineGetAddressCaps(0, 0, 0x20000, 2, caps), LINEERR_INCOMPATIBLEEXTVERSION);
}

TEST_F(LineEntryPointsTest, WaveIdsByTheRoomOfTheVarString) {
    // The device number is in the low word, here 7. The 1 in the high word makes a two-byte answer
    // differ from a four-byte one.
    answer({{dc::kQueryCapabilities, 0x3000000}, {cc::kWaveOutDevice, 0x10007}});
    line().line_id = 0;
    const HDRVLINE hd = AssignLineHandle();
    line().device_open = 0;
    // The header takes 24 bytes. Rooms of 24 and 25 hold no number and are told to bring 28; 26
    // gets the low word alone and counts as complete; 28 gets all four bytes. Below the header the
    // call fails but still names a needed size.
    struct Case {
        DWORD total;
        LONG result;
        DWORD needed, used, size;
    } cases[] = {
        {23, LINEERR_STRUCTURETOOSMALL, 44, 24, 0},
        {24, 0, 28, 24, 0},
        {25, 0, 28, 24, 0},
        {26, 0, 26, 26, 2},
        {28, 0, 28, 28, 4},
    };
    for (const Case& c : cases) {
        // The buffer is never smaller than the header, even for the row of 23, so the fields read
        // back below lie inside it. The smaller room is announced only through dwTotalSize.
        auto bytes = room(c.total < 24 ? 24 : c.total);
        auto* v = reinterpret_cast<VARSTRING*>(bytes.data());
        v->dwTotalSize = c.total;
        EXPECT_EQ(LineGetID(hd, 0, nullptr, LINECALLSELECT_LINE, v, u"wave/out", 0), c.result)
            << c.total;
        EXPECT_EQ(v->dwNeededSize, c.needed) << c.total;
        EXPECT_EQ(v->dwStringSize, c.size) << c.total;
        if (c.size == 2) {
            // The number is stored low byte first, so 0x10007 shows 7 in these two bytes and 1 in
            // the byte after them.
            EXPECT_EQ(bytes[24] | bytes[25] << 8, 7);
        }
        if (c.size == 4) {
            EXPECT_EQ(bytes[26], 1);
        }
        EXPECT_EQ(bytes[c.total < 24 ? 24 : c.total], 0xEE) << c.total;
    }
}

TEST_F(LineEntryPointsTest, IdentifiersByDeviceClass) {
    // The port number in the hidden application's key becomes the port name, here COM3.
    SetMachineDword(kHiddenKey, "Com-Port", 3);
    answer({{dc::kQueryCapabilities, 0}});
    line().line_id = 0;
    const HDRVLINE hd = AssignLineHandle();
    // Different IDs for the line and the phone, so the table can tell which one a class answers
    // with.
    line().line_device_id = 5;
    ThePhoneData().phone_device_id = 2;
    // Case does not matter in a class name, and an empty one means the line. The datamodem class
    // answers with a handle and the port name behind it; for target 0 that handle is 0, hence "0
    // COM3", and a target that cannot be used fails the call.
    struct Case {
        const WCHAR* device_class;
        HANDLE target;
        LONG result;
        std::string value;  // the bytes after the header, as text or the first DWORD
    } cases[] = {
        {u"comm", 0, 0, "COM3"},
        {u"COMM/DATAMODEM/PORTNAME", 0, 0, "COM3"},
        {u"tapi/line", 0, 0, "5"},
        {u"", 0, 0, "5"},
        {u"tapi/phone", 0, 0, "2"},
        {u"tapi/terminal", 0, 0, "2"},
        {u"wave/in", 0, LINEERR_NODEVICE, ""},
        {u"other", 0, LINEERR_NODEVICE, ""},
        {u"comm/datamodem", 0xFFFFFFFFu, LINEERR_OPERATIONFAILED, ""},
        {u"comm/datamodem", 0, 0, "0 COM3"},
    };
    for (const Case& c : cases) {
        auto bytes = room(64);
        auto* v = reinterpret_cast<VARSTRING*>(bytes.data());
        const LONG rc = LineGetID(hd, 0, nullptr, LINECALLSELECT_LINE, v, c.device_class, c.target);
        EXPECT_EQ(rc, c.result);
        // A refused class leaves no identifier to decode.
        if (rc != 0) continue;
        const BYTE* p = bytes.data() + v->dwStringOffset;
        std::string got;
        if (v->dwStringFormat == STRINGFORMAT_ASCII) {
            got = reinterpret_cast<const char*>(p);
        } else {
            // Other formats begin with a DWORD, copied out so that its alignment does not matter.
            // More than four bytes means that a text follows it.
            DWORD first = 0;
            std::memcpy(&first, p, 4);
            got = std::to_string(first);
            if (v->dwStringSize > 4) got += std::string(" ") + reinterpret_cast<const char*>(p + 4);
        }
        EXPECT_EQ(got, c.value);
    }
    auto bytes = room(64);
    EXPECT_EQ(LineGetID(nullptr, 0, nullptr, LINECALLSELECT_LINE,
                        reinterpret_cast<VARSTRING*>(bytes.data()), u"comm", 0),
              LINEERR_INVALLINEHANDLE);
    // The selection decides which handle counts: a valid line handle does not help when a call is
    // asked for and the call handle is null.
    EXPECT_EQ(LineGetID(hd, 0, nullptr, LINECALLSELECT_CALL,
                        reinterpret_cast<VARSTRING*>(bytes.data()), u"comm", 0),
              LINEERR_INVALCALLHANDLE);
}

TEST_F(LineEntryPointsTest, TheDeviceConfigurationByItsRoomAndClass) {
    // The configuration is 12 bytes behind the 24-byte header, so 36 are needed. A room of 24
    // succeeds and only reports that size, 23 is too small for the header, and a wave class has no
    // configuration here.
    struct Case {
        const WCHAR* device_class;
        DWORD total;
        LONG result;
        DWORD needed;
    } cases[] = {
        {u"tapi/line", 23, LINEERR_STRUCTURETOOSMALL, 0},
        {u"comm/datamodem", 24, 0, 36},
        {u"", 36, 0, 36},
        {u"wave/in", 36, LINEERR_NODEVICE, 0},
    };
    for (const Case& c : cases) {
        auto bytes = room(c.total);
        auto* v = reinterpret_cast<VARSTRING*>(bytes.data());
        EXPECT_EQ(LineGetDevConfig(0, v, c.device_class), c.result) << c.total;
        if (c.needed) {
            EXPECT_EQ(v->dwNeededSize, c.needed);
        }
    }
    // Three DWORDs make the 12 bytes. The first is the dial tone check and the third the dial tone
    // timeout, as the checks below show.
    const DWORD values[3] = {0, 999, 17};
    // A wrong size and a wrong class give different errors, and 11 bytes must not be taken as a
    // shorter configuration.
    EXPECT_EQ(LineSetDevConfig(0, values, 11, u"tapi/line"), LINEERR_INVALPARAM);
    EXPECT_EQ(LineSetDevConfig(0, values, 12, u"wave"), LINEERR_INVALDEVICECLASS);
    ASSERT_EQ(LineSetDevConfig(0, values, 12, u"TAPI/LINE"), 0);
    EXPECT_EQ(line().dial_tone_timeout, 17u);
    EXPECT_EQ(line().check_dialtone, 0u);
    EXPECT_EQ(LineSetDevConfig(0, values, 12, u"TAPI/PBX/USER1"), LINEERR_INVALDEVICECLASS);
}

TEST_F(LineEntryPointsTest, CallStatusFeaturesByState) {
    // A device with line control, DTMF detection and generation, and the
    // extended tone functions.
    answer({{dc::kQueryCapabilities, 0x0381F00C}, {cc::kExtendedCapabilities, 0x10000}});
    line().device_open = 0;
    // The PBX state overrides the call's own: a connected call may only be dropped while a command
    // waits for a device event (2), and offers nothing while one executes (1). An idle call keeps
    // a single feature.
    struct Case {
        DWORD state;
        DWORD pbx_state;
        DWORD features;
    } cases[] = {
        {LINECALLSTATE_OFFERING, 0,
         LINECALLFEATURE_DROP | LINECALLFEATURE_ACCEPT | LINECALLFEATURE_ANSWER | 0x200 | 0x400 |
             0x1100 | 0x4000 | 0x2000 | 0x800000},
        {LINECALLSTATE_CONNECTED, 0,
         LINECALLFEATURE_DIAL | LINECALLFEATURE_DROP | 0x200 | 0x400 | 0x1100 | 0x4000 | 0x2000 |
             0x800000},
        {LINECALLSTATE_CONNECTED, 2, LINECALLFEATURE_DROP},
        {LINECALLSTATE_CONNECTED, 1, 0},
        {LINECALLSTATE_IDLE, 0, 0x800000},
    };
    for (const Case& c : cases) {
        // Starts each row with a fresh line object, so the call of the row before is gone from
        // `Active`.
        init_line();
        line().device_open = 0;
        ATSPCallData* call = active_call(c.state);
        line().pbx_state = c.pbx_state;
        LINECALLSTATUS status{};
        status.dwTotalSize = sizeof status;
        // A marker: with full room the field must be overwritten, here with 0.
        status.dwCallFeatures2 = 0xAB;
        ASSERT_EQ(LineGetCallStatus(CallHandle(call), &status), 0);
        EXPECT_EQ(status.dwCallState, c.state);
        EXPECT_EQ(status.dwCallFeatures, c.features) << std::hex << c.state << " " << c.pbx_state;
        EXPECT_EQ(status.dwCallFeatures2, 0u);
    }
    // A structure below 56 bytes keeps its features 2.
    LINECALLSTATUS small{};
    small.dwTotalSize = 40;
    small.dwCallFeatures2 = 0xAB;
    ASSERT_EQ(LineGetCallStatus(CallHandle(line().active), &small), 0);
    EXPECT_EQ(small.dwCallFeatures2, 0xABu);
}

TEST_F(LineEntryPointsTest, CallStatusFeaturesFromThePbxCommands) {
    // PBX control: line control and flash; no media control bits.
    answer({{dc::kQueryCapabilities, 0x0040500C}, {cc::kExtendedCapabilities, 0}});
    // Each row fills only the command slots it names, so the features follow from those commands
    // and the states of the two calls. The one swap command gives hold to the active call and
    // unhold to the held one, and the held call cannot be dropped. Both park commands together
    // give 0x300 in the second set, one bit each.
    struct Case {
        const char* name;
        std::vector<int> commands;
        DWORD active_state, consult_state;
        bool of_consult;  // the status of the Consult call, else of Active
        DWORD features, features2;
    } cases[] = {
        {"one call held by Hold",
         {kPbxHold},
         LINECALLSTATE_CONNECTED,
         0,
         false,
         LINECALLFEATURE_DIAL | LINECALLFEATURE_DROP | LINECALLFEATURE_HOLD | 0x2000 | 0x200 |
             0x800000,
         0},
        {"park both ways",
         {kPbxDirectedPark, kPbxNonDirPark},
         LINECALLSTATE_CONNECTED,
         0,
         false,
         LINECALLFEATURE_DIAL | LINECALLFEATURE_DROP | LINECALLFEATURE_PARK | 0x2000 | 0x200 |
             0x800000,
         0x300},
        {"a waiting call swapped",
         {kPbxSwapWaiting},
         LINECALLSTATE_CONNECTED,
         LINECALLSTATE_ONHOLD,
         false,
         LINECALLFEATURE_DIAL | LINECALLFEATURE_DROP | LINECALLFEATURE_SWAPHOLD |
             LINECALLFEATURE_HOLD | 0x2000 | 0x200 | 0x800000,
         0},
        {"the held waiting call",
         {kPbxSwapWaiting},
         LINECALLSTATE_CONNECTED,
         LINECALLSTATE_ONHOLD,
         true,
         LINECALLFEATURE_DIAL | LINECALLFEATURE_SWAPHOLD | LINECALLFEATURE_UNHOLD | 0x2000 | 0x200 |
             0x800000,
         0},
        {"a transfer to complete, no drop without CancelTransAD",
         {kPbxCompleteTrans},
         LINECALLSTATE_ONHOLDPENDTRANSFER,
         LINECALLSTATE_CONNECTED,
         true,
         LINECALLFEATURE_DIAL | LINECALLFEATURE_COMPLETETRANSF | 0x2000 | 0x200 | 0x800000,
         0x40},
    };
    for (const Case& c : cases) {
        // The PBX definition outlasts a row, so every slot is emptied before the row's own are
        // set. The text itself does not matter here, only that the slot has one.
        for (int slot = 0; slot < static_cast<int>(kPbxSlotCount); ++slot) SetPbxSlot(slot, u"");
        for (int slot : c.commands) SetPbxSlot(slot, u"^F1");
        init_line();
        line().device_open = 0;
        ATSPCallData* active = active_call(c.active_state);
        ATSPCallData* consult = nullptr;
        if (c.consult_state) {
            // With false the new call goes to `Consult` and leaves the active one where it is.
            ASSERT_TRUE(NewCall(LINECALLORIGIN_EXTERNAL, LINECALLREASON_DIRECT,
                                LINEMEDIAMODE_INTERACTIVEVOICE, false));
            consult = line().consult;
            consult->state = c.consult_state;
        }
        LINECALLSTATUS status{};
        status.dwTotalSize = sizeof status;
        ASSERT_EQ(LineGetCallStatus(CallHandle(c.of_consult ? consult : active), &status), 0);
        EXPECT_EQ(status.dwCallFeatures, c.features)
            << c.name << std::hex << " " << status.dwCallFeatures;
        EXPECT_EQ(status.dwCallFeatures2, c.features2) << c.name;
    }
    // Emptied again, because tests after this one count on a line without a PBX.
    for (int slot = 0; slot < static_cast<int>(kPbxSlotCount); ++slot) SetPbxSlot(slot, u"");
}

TEST_F(LineEntryPointsTest, CallInformationCarriesTheCallsIdAndTexts) {
    answer({{dc::kQueryCapabilities, 0}});
    ATSPCallData* call = active_call(LINECALLSTATE_OFFERING);
    // Seven digits and the closing zero are 8 characters of two bytes, the 16 that the sizes below
    // add to the fixed 328.
    std::memcpy(call->caller_number, u"5551234", 16);
    auto bytes = room(kCallInfoFixed);
    auto* info = reinterpret_cast<LINECALLINFO*>(bytes.data());
    ASSERT_EQ(LineGetCallInfo(CallHandle(call), info), 0);
    EXPECT_EQ(info->dwCallID, call->id);
    EXPECT_EQ(info->dwNeededSize, 328u + 16u);
    // The number does not fit into the fixed part, so it is left out and only counted in
    // dwNeededSize, 328 + 16 = 344.
    EXPECT_EQ(info->dwCallerIDSize, 0u);
    // 0x40 is TAPI's flag for a party that is unavailable: no called number was set.
    EXPECT_EQ(info->dwCalledIDFlags, 0x40u);
    EXPECT_EQ(info->dwCallStates, 0x8003u);
    auto whole = room(info->dwNeededSize);
    info = reinterpret_cast<LINECALLINFO*>(whole.data());
    ASSERT_EQ(LineGetCallInfo(CallHandle(call), info), 0);
    EXPECT_EQ(info->dwUsedSize, 328u + 16u);
    EXPECT_EQ(info->dwCallerIDSize, 16u);
    // The number is the only text of this call, so it starts right behind the fixed part.
    EXPECT_EQ(info->dwCallerIDOffset, kCallInfoFixed);
    bytes = room(kCallInfoFixed - 1);
    EXPECT_EQ(LineGetCallInfo(CallHandle(call), reinterpret_cast<LINECALLINFO*>(bytes.data())),
              LINEERR_STRUCTURETOOSMALL);
}

TEST_F(LineEntryPointsTest, TheAddressIsItsTextInItsCase) {
    line().line_id = 0;
    const HDRVLINE hd = AssignLineHandle();
    const std::u16string address = u"Mervanto Device, Address 0";
    // The size is in bytes and includes the closing zero: 26 characters give 27 * 2 = 54.
    const DWORD size = static_cast<DWORD>((address.size() + 1) * 2);
    // Starts at 9 so that the 0 below must have been written by the call.
    DWORD id = 9;
    EXPECT_EQ(LineGetAddressID(hd, &id, address.c_str(), size), 0);
    EXPECT_EQ(id, 0u);
    // Unlike the device classes, the address must match in case as well.
    EXPECT_EQ(LineGetAddressID(hd, &id, u"mervanto device, address 0", size), LINEERR_INVALADDRESS);
    DWORD count = 0;
    EXPECT_EQ(LineGetNumAddressIDs(hd, &count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(LineGetNumAddressIDs(nullptr, &count), LINEERR_INVALLINEHANDLE);
}

}  // namespace
}  // namespace mv::tsp::testing
