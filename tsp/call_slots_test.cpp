// The line object's call slots, the call reports and what a call is given
// from TAPI's structures, with recording event procedures in place of TAPI.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/os_class.h"
#include "platform/core/session_root.h"
#include "platform/sysinfo/os_version.h"
#include "platform/tapi/tapi.h"
#include "platform/testing/test_root.h"
#include "tsp/call_reports.h"
#include "tsp/call_settings.h"
#include "tsp/call_slots.h"
#include "tsp/line_data.h"
#include "tsp/phone_data.h"
#include "tsp/provider_lock.h"
#include "tsp/testing/tapi_recorder.h"
#include "tsp/testing/test_registry.h"
#include "tsp/testing/test_text.h"
#include "tsp/tspi_version.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

using namespace testing;

constexpr HTAPILINE kHtLine = 0x4711;
// Together 0x3C, so a call offered with one of these four modes passes NewCall's check for a
// common mode.
constexpr DWORD kVoiceModes = LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_AUTOMATEDVOICE |
                              LINEMEDIAMODE_DATAMODEM | LINEMEDIAMODE_G3FAX;

// The NUMCALLS notices in the recorded messages.
std::size_t numcalls_notices() {
    // The two messages carry the state in different parameters: the address message in the second,
    // the line device message in the first. With both masks set, one report therefore adds 2.
    std::size_t n = 0;
    for (const auto& e : LineEvents())
        n += (e.message == LINE_ADDRESSSTATE && e.param2 == LINEADDRESSSTATE_NUMCALLS) ||
             (e.message == LINE_LINEDEVSTATE && e.param1 == LINEDEVSTATE_NUMCALLS);
    return n;
}

// The tests share the one global line object, so SetUp brings it to a known open state and a test
// may then change its fields directly.
class LineObjectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetTapiRecorder();
        // Initialisation comes before the assignments below, which replace some of its initial
        // values with those of an open line. Both NUMCALLS masks are set so that a report yields
        // both notices unless a test clears one.
        InitLineData(7, RecordCompletion);
        ATSPLineData& line = TheLineData();
        line.htLine = kHtLine;
        line.line_event_proc = RecordLineEvent;
        line.default_media_modes = kVoiceModes;
        line.address_state_mask = LINEADDRESSSTATE_NUMCALLS;
        line.line_dev_state_mask = LINEDEVSTATE_NUMCALLS;
        AssignLineHandle();
    }
    void TearDown() override {
        // The negotiated version and the remembered system class live outside the line object, so
        // SetUp does not restore them; a test that changes them would otherwise affect the next
        // one.
        SetNegotiatedTspiVersion(0);
        win32::forget_os_class();
    }
    ATSPLineData& line() { return TheLineData(); }
    // A call that TAPI made (handle `ht`) put into a slot.
    ATSPCallData* place(int slot, HTAPICALL ht) {
        // When all objects are in use the slot is left as it was and null comes back. A call
        // already in the slot is not freed, it only loses this pointer.
        ATSPCallData* call = AllocCall(ht, LINECALLORIGIN_OUTBOUND, LINECALLREASON_DIRECT);
        if (call) *SlotOf(slot) = call;
        return call;
    }
    // Every slot variable's call, for asserting that none names a call.
    std::vector<ATSPCallData*> slots() {
        std::vector<ATSPCallData*> out{line().active, line().consult, line().conf};
        for (auto* other : line().other) out.push_back(other);
        return out;
    }

    // The order of these two members matters: the guard is made after the test root and released
    // before it.
    mv::testing::ScopedTestRoot root_;
    ProviderGuard guard_;
};

// Checks three groups of fields: values given by initialisation, values that the reset restores,
// and values that survive it.
TEST_F(LineObjectTest, InitialisationAndResetGiveTheInitialValues) {
    ATSPLineData& l = line();
    EXPECT_EQ(l.line_device_id, 7u);
    EXPECT_EQ(l.completion_proc, &RecordCompletion);
    EXPECT_EQ(l.in_service, 1);
    EXPECT_EQ(l.device_open, 0);
    EXPECT_EQ(l.check_dialtone, 1u);
    EXPECT_EQ(l.dial_tone_timeout, 6u);
    EXPECT_EQ(l.pass_through_entry, 999u);
    EXPECT_EQ(l.manual_dialing_timeout, 4u);
    EXPECT_EQ(l.default_dtmf_from_local, 1);
    EXPECT_EQ(l.max_conference_size, 3u);
    EXPECT_EQ(Narrow(l.line_name), "Mervanto Device");
    EXPECT_EQ(Narrow(l.line_address_name), "Mervanto Device, Address 0");
    EXPECT_EQ(Narrow(l.port_name), "COM0");

    // Values that differ from the expected ones after the reset, so that a field the reset passes
    // over shows up. The last checks rely on the same idea: 9 and 2 must still be there.
    l.switching = 26;
    l.call_param_flags = 1;
    l.media_terminal_modes = 0;
    l.terminal_modes = 0;
    l.request_to_post = 9;
    l.dial_tone_mode = 2;
    l.audio_to_line_muted = 1;
    // Gives the reset a call to let go; afterwards neither the slot nor the count may show it.
    place(kSlotActive, 0x10);
    ResetLineData();
    EXPECT_EQ(l.line_event_proc, nullptr);
    EXPECT_EQ(l.htLine, 0u);
    EXPECT_EQ(l.active, nullptr);
    EXPECT_EQ(CountCalls(0), 0u);
    EXPECT_EQ(l.switching, 58u);
    EXPECT_EQ(l.call_param_flags, 10u);
    EXPECT_EQ(l.media_terminal_modes, 96u);
    EXPECT_EQ(l.terminal_modes, 24u);
    EXPECT_EQ(l.audio_to_line_muted, 0);
    // Kept by the reset.
    EXPECT_EQ(l.request_to_post, 9u);
    EXPECT_EQ(l.dial_tone_mode, 2u);

    InitPhoneData(3, RecordCompletion);
    EXPECT_EQ(ThePhoneData().phone_device_id, 3u);
    EXPECT_EQ(Narrow(ThePhoneData().name), "Mervanto Device");
    EXPECT_EQ(ThePhoneData().line, &TheLineData());
}

TEST_F(LineObjectTest, TenCallsFitTheEleventhIsRefusedAndAFreedObjectComesBackEmpty) {
    for (int i = 0; i < kCallCount; ++i) {
        // Each new call replaces the previous one in `Active`, but the earlier ones stay in use.
        // So the count reaches ten while `Active` names only the tenth.
        ASSERT_TRUE(NewCall(LINECALLORIGIN_EXTERNAL, LINECALLREASON_DIRECT, 4, true)) << i;
        // Leaves a text and a state behind in the object, which the later checks on the reused
        // object must not find.
        StrCopy(line().active->displayable, kAddressChars, u"555");
        line().active->state = LINECALLSTATE_OFFERING;
    }
    EXPECT_EQ(CountCalls(0), 10u);
    EXPECT_EQ(CountCalls(LINECALLSTATE_OFFERING), 10u);
    // Both ways of taking a call must refuse: NewCall with false, AllocCall with null.
    EXPECT_FALSE(NewCall(LINECALLORIGIN_EXTERNAL, LINECALLREASON_DIRECT, 4, true));
    EXPECT_EQ(AllocCall(0x900, LINECALLORIGIN_OUTBOUND, LINECALLREASON_DIRECT), nullptr);
    std::size_t offered = 0;
    for (const auto m : LineMessages()) offered += m == LINE_NEWCALL;
    EXPECT_EQ(offered, 10u);  // the eleventh never reached TAPI

    // The handle is saved before the call is freed, because it is the stale value that is tested
    // afterwards.
    const HDRVCALL old = CallHandle(line().active);
    ASSERT_EQ(CallFromHandle(old), line().active);
    FreeCallSlot(kSlotActive);
    EXPECT_EQ(CallFromHandle(old), nullptr);
    // Just one object is free now, so this call must get the object that `Active` held. That makes
    // the checks below a test of its clearing.
    ATSPCallData* again = AllocCall(0x901, LINECALLORIGIN_OUTBOUND, LINECALLREASON_DIRECT);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->state, 0u);
    EXPECT_EQ(again->displayable[0], 0);
    EXPECT_EQ(again->media_mode, LINEMEDIAMODE_INTERACTIVEVOICE);
    EXPECT_EQ(again->caller_id_flags, LINECALLPARTYID_UNKNOWN);
    EXPECT_EQ(again->bearer_mode, LINEBEARERMODE_VOICE);
    // The same object under a new handle: the old one stays stale.
    EXPECT_NE(CallHandle(again), old);
    EXPECT_EQ(CallFromHandle(old), nullptr);
    EXPECT_EQ(CallFromHandle(CallHandle(again)), again);
}

// The mode 0x14 holds two media classes, 0x04 and 0x10, so the call keeps 0x14 | 0x02 = 0x16. With
// as_active false the call goes to `Consult` and `Active` stays empty.
TEST_F(LineObjectTest, ANewCallIsOfferedComplete) {
    ASSERT_TRUE(NewCall(LINECALLORIGIN_EXTERNAL, LINECALLREASON_DIRECT, 0x14, false));
    ATSPCallData* call = line().consult;
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(line().active, nullptr);
    const auto events = LineEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, LINE_NEWCALL);
    EXPECT_EQ(events[0].htLine, kHtLine);
    // TAPI has no handle for the call yet, so the event carries 0 and names the call by the
    // provider's handle in its first parameter.
    EXPECT_EQ(events[0].htCall, 0u);
    EXPECT_EQ(events[0].param1, reinterpret_cast<DWORD_PTR>(CallHandle(call)));
    // This is the handle the recorder gave back through the second parameter of LINE_NEWCALL.
    EXPECT_EQ(call->htCall, 0x100u);
    EXPECT_EQ(call->media_mode, 0x16u);
    // The line's default modes, 0x3C, and not the call's own 0x16.
    EXPECT_EQ(call->monitored_media, kVoiceModes);
    EXPECT_EQ(call->origin, LINECALLORIGIN_EXTERNAL);
    EXPECT_EQ(call->dial_pause, 2000u);  // default timing
    EXPECT_EQ(call->digit_duration, 95u);
}

// The message count tells the refusals apart: the first two happen before anything is sent, the
// third after one LINE_NEWCALL. In all three the object must be free again and `Active` empty.
TEST_F(LineObjectTest, NewCallRefusals) {
    struct Case {
        const char* name;
        LINEEVENT proc;
        DWORD media;
        HTAPICALL tapi_handle;
        std::size_t messages;
    } cases[] = {
        {"no event procedure", nullptr, 4, 0x100, 0},
        {"no media in common", RecordLineEvent, LINEMEDIAMODE_TDD, 0x100, 0},
        {"TAPI gives no handle", RecordLineEvent, 4, 0, 1},
    };
    for (const auto& c : cases) {
        // Sets the handle the recorder will answer with, and empties its record so that the
        // message count belongs to this case alone.
        ResetTapiRecorder(c.tapi_handle);
        line().line_event_proc = c.proc;
        EXPECT_FALSE(NewCall(LINECALLORIGIN_EXTERNAL, LINECALLREASON_DIRECT, c.media, true))
            << c.name;
        EXPECT_EQ(CountCalls(0), 0u) << c.name;
        EXPECT_EQ(line().active, nullptr) << c.name;
        EXPECT_EQ(LineEvents().size(), c.messages) << c.name;
    }
}

// Starts with A in `Active`, C in `Consult`, x in `Other` 1 and y in `Other` 4. The gaps between
// the filled slots show that the refill searches for a call and does not take a fixed position.
TEST_F(LineObjectTest, FreeingConsultRefillsFromTheLaterOtherCallAndNoSlotOutlivesItsCall) {
    place(kSlotActive, 0xA);
    place(kSlotConsult, 0xC);
    ATSPCallData* x = place(kSlotOtherFirst + 1, 0x1);
    ATSPCallData* y = place(kSlotOtherFirst + 4, 0x4);
    // From here the record holds only what the freeing sends.
    ResetTapiRecorder();

    FreeCallSlot(kSlotConsult);
    EXPECT_EQ(line().consult, y);  // the later one
    EXPECT_EQ(line().other[4], y);
    // One address notice and one line device notice for the one freed call. A, x and y remain,
    // hence the count of 3.
    EXPECT_EQ(numcalls_notices(), 2u);
    EXPECT_EQ(CountCalls(0), 3u);

    // The call that took the refill goes: neither of its slots keeps it.
    FreeCallSlot(kSlotConsult);
    for (auto* slot : slots()) EXPECT_NE(slot, y);
    // Freeing y cleared both `Consult` and `Other` 4, so the search from the top next finds x in
    // `Other` 1.
    EXPECT_EQ(line().consult, x);
    // Frees x by its `Other` number while `Consult` names it as well. Both pointers are cleared,
    // and there is no refill because the slot freed was not `Consult`.
    FreeCallSlot(kSlotOtherFirst + 1);
    EXPECT_EQ(line().consult, nullptr);
    EXPECT_EQ(line().other[1], nullptr);
    EXPECT_EQ(CountCalls(0), 1u);

    // Active goes without notices; an empty slot or a slot number that is
    // none does nothing.
    ResetTapiRecorder();
    // Only the first of these four calls frees something. Slot number 3 lies between the named
    // slots and the `Other` range, and the last one is just past that range.
    FreeCallSlot(kSlotActive);
    FreeCallSlot(kSlotConf);
    FreeCallSlot(3);
    FreeCallSlot(kSlotOtherLast + 1);
    EXPECT_EQ(numcalls_notices(), 0u);
    EXPECT_EQ(CountCalls(0), 0u);
}

// Follows one member through a push and a pop, then through two changes between them: an exchange
// back into `Active`, and the freeing of the member.
TEST_F(LineObjectTest, ConferencePushAndPop) {
    ATSPCallData* a = place(kSlotActive, 0xA);
    ATSPCallData* b = place(kSlotConsult, 0xB);
    ATSPCallData* c = place(kSlotConf, 0xC);
    // Takes `Other` 0, so the push must go on to the first empty slot, `Other` 1.
    place(kSlotOtherFirst, 0x1);  // a member already there

    PushActiveToConference();
    // The calls have shifted by one place: a to `Other` 1, b to `Active`, c to `Consult`. `Conf`
    // still names c too.
    EXPECT_EQ(line().other[1], a);
    EXPECT_EQ(line().active, b);
    EXPECT_EQ(line().consult, c);
    PopConferenceMember();
    // The pop gives `Active` the call from `Consult`, which is c, and `Consult` the member a.
    // After this b is in no slot but still in use, so its pointer can be used again below.
    EXPECT_EQ(line().active, c);
    EXPECT_EQ(line().consult, a);
    EXPECT_EQ(line().other[1], nullptr);
    // The first pop cleared the remembered member, so this one must leave the slots as they are.
    PopConferenceMember();  // nothing remembered
    EXPECT_EQ(line().active, c);

    // A member that went back to Active is exchanged with Consult.
    const auto reset = [&] {
        line().active = a;
        line().consult = b;
        line().conf = c;
    };
    reset();
    PushActiveToConference();
    // The exchange puts a back into `Active` and b into `Other` 1. The pop then finds the member
    // in no `Other` slot and takes its second path, exchanging `Active` and `Consult`.
    SwapActiveOther(1);
    EXPECT_EQ(line().active, a);
    EXPECT_EQ(line().other[1], b);
    PopConferenceMember();
    EXPECT_EQ(line().active, c);
    EXPECT_EQ(line().consult, a);
    // A freed member is forgotten.
    line().other[1] = nullptr;
    // `Other` 1 was emptied by hand just before, as the second path of the pop leaves b there; the
    // next push would otherwise use `Other` 2.
    reset();
    PushActiveToConference();
    // Freeing clears the remembered member along with the slot. The pop therefore does nothing,
    // and b and c stay where the push put them.
    FreeCallSlot(kSlotOtherFirst + 1);
    PopConferenceMember();
    EXPECT_EQ(line().active, b);
    EXPECT_EQ(line().consult, c);
}

// `Consult` is empty here, so a push that shifted the slots without finding a place would leave
// `Active` null.
TEST_F(LineObjectTest, PushWithEveryOtherSlotTakenKeepsTheCall) {
    ATSPCallData* a = place(kSlotActive, 0xA);
    for (int i = 0; i < kOtherSlotCount; ++i) place(kSlotOtherFirst + i, 0x10 + i);
    PushActiveToConference();
    EXPECT_EQ(line().active, a);
}

// Runs both conditional swaps over each state in the table. The other call is always CONNECTED,
// which is not at rest, so for the resting states a swap that looked at the wrong call would fail.
TEST_F(LineObjectTest, ConditionalSwapsByState) {
    struct Case {
        DWORD state;
        bool at_rest;
    } cases[] = {
        {0, true},
        {LINECALLSTATE_IDLE, true},
        {LINECALLSTATE_OFFERING, false},
        {LINECALLSTATE_ACCEPTED, false},
        {LINECALLSTATE_DIALTONE, false},
        {LINECALLSTATE_DIALING, false},
        {LINECALLSTATE_RINGBACK, false},
        {LINECALLSTATE_BUSY, false},
        {LINECALLSTATE_SPECIALINFO, true},
        {LINECALLSTATE_CONNECTED, false},
        {LINECALLSTATE_PROCEEDING, false},
        {LINECALLSTATE_ONHOLD, true},
        {LINECALLSTATE_CONFERENCED, true},
        {LINECALLSTATE_ONHOLDPENDCONF, true},
        {LINECALLSTATE_ONHOLDPENDTRANSFER, true},
        {LINECALLSTATE_DISCONNECTED, true},
        {LINECALLSTATE_UNKNOWN, true},
    };
    ATSPCallData* a = place(kSlotActive, 0xA);
    ATSPCallData* c = place(kSlotConsult, 0xC);
    for (const auto& k : cases) {
        // Both pointers are set anew before each swap, since the one before may have exchanged
        // them.
        line().active = a;
        line().consult = c;
        a->state = LINECALLSTATE_CONNECTED;
        c->state = k.state;
        SwapIfConsultIdle();
        EXPECT_EQ(line().active, k.at_rest ? c : a) << std::hex << k.state;
        line().active = a;
        line().consult = c;
        a->state = k.state;
        c->state = LINECALLSTATE_CONNECTED;
        SwapIfActiveIdle();
        EXPECT_EQ(line().active, k.at_rest ? c : a) << std::hex << k.state;
    }
    // With a slot empty nothing moves.
    line().active = a;
    line().consult = nullptr;
    // The unconditional and the conditional form both meet the empty `Consult`; the second must
    // not look at the state of a call that is not there.
    SwapActiveConsult();
    SwapIfConsultIdle();
    EXPECT_EQ(line().active, a);
}

// First o and c change places between `Other` 2 and `Consult`, then a and c between `Active` and
// `Other` 2. In the end c is in `Active`, o in `Consult` and a in `Other` 2.
TEST_F(LineObjectTest, OtherCallsMoveIntoConsult) {
    ATSPCallData* a = place(kSlotActive, 0xA);
    ATSPCallData* c = place(kSlotConsult, 0xC);
    ATSPCallData* o = place(kSlotOtherFirst + 2, 0x2);
    // The call is in `Active`, so the search through the `Other` slots finds nothing and `Consult`
    // stays.
    MoveOtherToConsult(a);  // not in an Other slot
    EXPECT_EQ(line().consult, c);
    MoveOtherToConsult(o);
    EXPECT_EQ(line().consult, o);
    EXPECT_EQ(line().other[2], c);
    SwapActiveOther(2);
    EXPECT_EQ(line().active, c);
    EXPECT_EQ(line().other[2], a);
    SwapActiveOther(3);  // empty
    EXPECT_EQ(line().active, c);
}

TEST_F(LineObjectTest, NumcallsFollowsItsSevenStatesOnly) {
    const DWORD with_notices = LINECALLSTATE_IDLE | LINECALLSTATE_OFFERING |
                               LINECALLSTATE_DIALTONE | LINECALLSTATE_CONNECTED |
                               LINECALLSTATE_ONHOLD | LINECALLSTATE_ONHOLDPENDCONF |
                               LINECALLSTATE_ONHOLDPENDTRANSFER;
    // Goes through the single state bits from 0x1 to 0x8000, so a state missing from the list
    // above is checked for sending no notice.
    for (DWORD state = 1; state <= LINECALLSTATE_UNKNOWN; state <<= 1) {
        ResetTapiRecorder();
        // No call object has the handle 0x33: the report goes out by the handle given, whether or
        // not a slot holds such a call.
        ReportCallState(1, 0x33, state, 5, 4);
        const auto events = LineEvents();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events[0].message, LINE_CALLSTATE);
        EXPECT_EQ(events[0].htCall, 0x33u);
        EXPECT_EQ(events[0].param1, state);
        EXPECT_EQ(events[0].param2, 5u);
        EXPECT_EQ(events[0].param3, 4u);
        EXPECT_EQ(numcalls_notices(), (state & with_notices) ? 2u : 0u) << std::hex << state;
    }
    // The masks decide which of the two notices go.
    line().line_dev_state_mask = 0;
    // With the line device mask at 0, IDLE brings the call state and then the address notice
    // alone. The comparison also fixes their order.
    ResetTapiRecorder();
    ReportCallState(1, 0x33, LINECALLSTATE_IDLE, 0, 4);
    EXPECT_EQ(LineMessages(), (std::vector<DWORD>{LINE_CALLSTATE, LINE_ADDRESSSTATE}));
}

// A handle of 0 sends nothing even with the line open. Without an event procedure nothing can be
// sent either, but the state still matters: CONNECTED leaves the call in place, while IDLE frees
// it.
TEST_F(LineObjectTest, ReportsWithoutTheLineOrTheCall) {
    ATSPCallData* a = place(kSlotActive, 0xA);
    ReportCallState(1, 0, LINECALLSTATE_CONNECTED, 0, 4);
    EXPECT_TRUE(LineEvents().empty());
    line().line_event_proc = nullptr;
    ReportCallState(1, 0xA, LINECALLSTATE_CONNECTED, 0, 4);
    EXPECT_EQ(line().active, a);  // not reported, kept
    ReportCallState(1, 0xA, LINECALLSTATE_IDLE, 0, 4);
    EXPECT_EQ(line().active, nullptr);  // the line is closed: the call is let go
    EXPECT_EQ(CountCalls(0), 0u);
}

// Only `Consult` is filled at first, so of the three setters one may store and report.
TEST_F(LineObjectTest, SlotSettersStoreAndReport) {
    ATSPCallData* c = place(kSlotConsult, 0xC);
    SetConsultState(LINECALLSTATE_ONHOLD, 0);
    SetConfState(LINECALLSTATE_CONNECTED, 0);   // empty: nothing
    SetActiveState(LINECALLSTATE_DIALTONE, 1);  // empty: nothing
    EXPECT_EQ(c->state, LINECALLSTATE_ONHOLD);
    const auto events = LineEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].htCall, 0xCu);
    EXPECT_EQ(events[0].param1, LINECALLSTATE_ONHOLD);
    // Counted by message and not by the size of the record, because ONHOLD also brings the
    // NUMCALLS notices.
    std::size_t states = 0;
    for (const auto m : LineMessages()) states += m == LINE_CALLSTATE;
    EXPECT_EQ(states, 1u);

    ATSPCallData* a = place(kSlotActive, 0xA);
    // A running countdown belongs to the state before; setting the new state must bring it to 0.
    a->countdown = 5;
    SetActiveState(LINECALLSTATE_DIALTONE, 1);
    EXPECT_EQ(a->state, LINECALLSTATE_DIALTONE);
    EXPECT_EQ(a->state_mode, 1u);
    EXPECT_EQ(a->countdown, 0u);
    SetActiveMediaMode(0x20);
    EXPECT_EQ(a->media_mode, 0x20u);
}

// The objects are taken in the order a, c, o and then the fourth call, which gives them rising
// indexes. The search for the progress call depends on that order.
TEST_F(LineObjectTest, CountsAndTheProgressCall) {
    ATSPCallData* a = place(kSlotActive, 0xA);
    ATSPCallData* c = place(kSlotConsult, 0xC);
    ATSPCallData* o = place(kSlotOtherFirst, 0x1);
    place(kSlotOtherFirst + 1, 0x2)->state = LINECALLSTATE_CONFERENCED;
    line().other[2] = c;  // an alias of Consult counts once
    a->state = LINECALLSTATE_CONFERENCED;
    c->state = LINECALLSTATE_CONFERENCED;
    o->state = LINECALLSTATE_ONHOLD;
    // Counted are a, c and the call in `Other` 1. `Other` 2 is skipped as an alias of `Consult`,
    // and o is on hold.
    EXPECT_EQ(CountConferenced(), 3u);
    // The same number by another way: this count goes through the objects, where an alias cannot
    // appear.
    EXPECT_EQ(CountCalls(LINECALLSTATE_CONFERENCED), 3u);
    // Neither CONFERENCED nor ONHOLD is a state of call progress.
    EXPECT_EQ(FindProgressCall(), nullptr);
    o->state = LINECALLSTATE_RINGBACK;
    EXPECT_EQ(FindProgressCall(), o);
    c->state = LINECALLSTATE_DISCONNECTED;
    // Both c and o now qualify; c wins because its object comes before that of o.
    EXPECT_EQ(FindProgressCall(), c);  // the first object in use
}

// A handle is a number that fits in 32 bits and not the address of the object, so a stale or made
// up value can be looked up without touching memory through it.
TEST_F(LineObjectTest, HandlesAreIdsThatGoStale) {
    ATSPCallData* a = place(kSlotActive, 0xA);
    const HDRVCALL h = CallHandle(a);
    const auto value = reinterpret_cast<std::uintptr_t>(h);
    EXPECT_NE(value, reinterpret_cast<std::uintptr_t>(a));
    EXPECT_LE(value, 0xFFFFFFFFu);
    EXPECT_EQ(CallFromHandle(h), a);
    EXPECT_EQ(CallFromHandle(nullptr), nullptr);
    // Changing the handle by 1 or by 16 spoils one part of it at a time, and each part alone must
    // be enough for a refusal.
    EXPECT_EQ(CallFromHandle(reinterpret_cast<HDRVCALL>(value + 1)), nullptr);  // another index
    EXPECT_EQ(CallFromHandle(reinterpret_cast<HDRVCALL>(value + 16)),
              nullptr);  // another generation
    // A value beyond 32 bits must not be cut down to a valid handle.
    EXPECT_EQ(CallFromHandle(reinterpret_cast<HDRVCALL>(std::uintptr_t{1} << 40)), nullptr);

    // A line has one current handle: assigning another makes the first stale, and the reset leaves
    // none valid. Null is refused too, also after the reset.
    const HDRVLINE first = AssignLineHandle();
    EXPECT_TRUE(IsLineHandle(first));
    EXPECT_FALSE(IsLineHandle(reinterpret_cast<HDRVLINE>(h)));  // a call's is no line's
    const HDRVLINE second = AssignLineHandle();
    EXPECT_FALSE(IsLineHandle(first));
    EXPECT_TRUE(IsLineHandle(second));
    ResetLineData();  // closed
    EXPECT_FALSE(IsLineHandle(second));
    EXPECT_FALSE(IsLineHandle(nullptr));

    // The phone's handle follows the same rule; the second assignment is made only to outdate the
    // first.
    const HDRVPHONE phone = AssignPhoneHandle();
    EXPECT_TRUE(IsPhoneHandle(phone));
    AssignPhoneHandle();
    EXPECT_FALSE(IsPhoneHandle(phone));
}

// The class is judged by the bits 0x3C alone. 0x104 has the single class 0x04 and is kept with its
// extra bit, 0x24 has two classes and becomes 0x26, and 0x40 has none and becomes 0x42. 0x02 has
// none either, but already carries the bit that would be added.
TEST(CallMediaModeTest, KeepsOneMediaClassAndMarksTheRestUnknown) {
    struct Case {
        DWORD given, kept;
    } cases[] = {
        {0x14, 0x16}, {0x20, 0x20}, {0x04, 0x04}, {0x08, 0x08},   {0x10, 0x10},
        {0x24, 0x26}, {0x00, 0x02}, {0x02, 0x02}, {0x104, 0x104}, {0x40, 0x42},
    };
    for (const auto& c : cases) EXPECT_EQ(CallMediaMode(c.given), c.kept) << std::hex << c.given;
}

// CONNECTED together with IDLE is 0x101, whose highest bit names CONNECTED. Bits above the last
// known state, such as 0x10000, read as UNKNOWN, while 0 has a text of its own.
TEST(CallStateNameTest, NamesByTheHighestBit) {
    struct Case {
        DWORD state;
        const char* name;
    } cases[] = {
        {0, "0"},
        {LINECALLSTATE_IDLE, "IDLE"},
        {LINECALLSTATE_SPECIALINFO, "SPECIALINF"},
        {LINECALLSTATE_CONNECTED, "CONNECTED"},
        {LINECALLSTATE_CONNECTED | LINECALLSTATE_IDLE, "CONNECTED"},
        {LINECALLSTATE_ONHOLDPENDTRANSFER, "HOLDTRAN"},
        {LINECALLSTATE_DISCONNECTED, "DISCONNECT"},
        {LINECALLSTATE_UNKNOWN, "UNKNOWN"},
        {0x10000, "UNKNOWN"},
        {0x80000000u, "UNKNOWN"},
    };
    for (const auto& c : cases) EXPECT_EQ(Narrow(CallStateName(c.state)), c.name);
}

// The expected numbers show the bounds: a pause from 1000 to 255000, speed and duration from 50 to
// 255, and a dial tone wait from 2000 to 255000. A parameter of 0, or no parameters at all, takes
// the settings, and these are bounded as well.
TEST_F(LineObjectTest, DialTimingIsBoundedGivenOrSet) {
    struct Case {
        const char* name;
        bool settings;  // "Wait When dialing ..." present
        DWORD pause_setting, dtmf_setting;
        // In the order of the structure: pause, speed, digit duration, dial tone wait. So {500,
        // 300, 40, 1500} is brought to 1000, 255, 50 and 2000.
        LINEDIALPARAMS params;
        bool none;  // no parameters at all
        DWORD pause, speed, duration, dialtone;
    } cases[] = {
        {"missing settings", false, 0, 0, {}, true, 2000, 95, 95, 6000},
        {"zero takes the settings", true, 3000, 120, {}, false, 3000, 120, 120, 6000},
        {"low pause, high speed",
         true,
         3000,
         120,
         {500, 300, 40, 1500},
         false,
         1000,
         255,
         50,
         2000},
        {"high values",
         true,
         3000,
         120,
         {300000, 255, 256, 300000},
         false,
         255000,
         255,
         255,
         255000},
        {"settings out of range", true, 500, 20, {}, true, 1000, 50, 50, 6000},
        {"settings too high", true, 999999, 999, {}, true, 255000, 255, 255, 6000},
    };
    ATSPCallData* a = place(kSlotActive, 0xA);
    for (const auto& c : cases) {
        // Settings written for one case stay for the following ones, so the case without settings
        // has to be the first. Its dial tone wait of 6000 is the line's timeout of 6 seconds in
        // milliseconds.
        if (c.settings) {
            SetMachineDword(kHiddenKey, "Wait When dialing comma(Pause)", c.pause_setting);
            SetMachineDword(kHiddenKey, "Wait When dialing DTMF", c.dtmf_setting);
        }
        SetCallTiming(a, c.none ? nullptr : &c.params);
        EXPECT_EQ(a->dial_pause, c.pause) << c.name;
        EXPECT_EQ(a->dial_speed, c.speed) << c.name;
        EXPECT_EQ(a->digit_duration, c.duration) << c.name;
        EXPECT_EQ(a->wait_for_dialtone, c.dialtone) << c.name;
    }
    // The product in milliseconds does not fit in 32 bits; the result must still be the upper
    // bound.
    line().dial_tone_timeout = 0xFFFFFFFFu;  // seconds beyond the clock
    SetCallTiming(a, nullptr);
    EXPECT_EQ(a->wait_for_dialtone, 255000u);
}

// A dash becomes a comma in the destination, and T or P is put in front unless the number already
// starts with one. The displayable address keeps the dash and loses an upper case P, but a lower
// case t stays. Version 0x10003 gets no letter.
TEST_F(LineObjectTest, TheActiveDestinationGetsTheDialingMode) {
    struct Case {
        const char* number;
        DWORD version;
        bool tone;
        const char* destination;
        const char* displayable;
    } cases[] = {
        {"555-1234", 0x20000, true, "T555,1234", "555-1234"},
        {"555-1234", 0x20000, false, "P555,1234", "555-1234"},
        {"P5551234", 0x20000, true, "P5551234", "5551234"},
        {"t5551234", 0x20000, true, "t5551234", "t5551234"},
        {"555-1234", 0x10003, true, "555,1234", "555-1234"},
        {"555-1234", 0, true, "T555,1234", "555-1234"},  // none negotiated reads 2.0
    };
    SetMachineDword(kLocationsKey, "LocationListVersion", 2);
    // Selects the location whose key, Location1, receives the dialing flags for each case.
    SetMachineDword(kLocationsKey, "CurrentID", 1);
    ATSPCallData* a = place(kSlotActive, 0xA);
    for (const auto& c : cases) {
        SetMachineDword(std::string(kLocationsKey) + "\\Location1", "Flags", c.tone ? 1 : 0);
        SetNegotiatedTspiVersion(c.version);
        // Needed for each case, since an address that is already set is not replaced and the first
        // case would decide all the others.
        a->displayable[0] = 0;
        SetActiveAddress(Wide(c.number).c_str());
        EXPECT_EQ(Narrow(a->destination), c.destination) << c.number;
        EXPECT_EQ(Narrow(a->displayable), c.displayable) << c.number;
    }
    // A displayable address already set stays; a long number is cut; none
    // empties both.
    StrCopy(a->displayable, kAddressChars, u"Office");
    SetActiveAddress(Wide(std::string(100, '9')).c_str());
    EXPECT_EQ(Narrow(a->displayable), "Office");
    // The letter counts towards the length: T and 78 digits make 79 characters, and the other 22
    // digits are dropped.
    EXPECT_EQ(Narrow(a->destination), "T" + std::string(78, '9'));
    // Null is stronger than the rule above: it also empties the displayable address that a number
    // left alone.
    SetActiveAddress(nullptr);
    EXPECT_EQ(a->destination[0], 0);
    EXPECT_EQ(a->displayable[0], 0);
    line().active = nullptr;
    SetActiveAddress(u"123");  // no Active call: nothing
}

// Call parameters with their texts behind the fixed part.
struct ParamsWithTexts {
    // Has to be the first member: offsets count from the start of the parameters, and this makes
    // them equal to offsets within the whole structure.
    LINECALLPARAMS params;
    std::uint8_t texts[400];
};

template <typename C>
void put_text(ParamsWithTexts& p, DWORD& size, DWORD& offset, std::size_t at, const C* text,
              std::size_t chars) {
    // The size is in bytes and includes a closing zero only if the caller counts it in `chars`.
    offset = static_cast<DWORD>(offsetof(ParamsWithTexts, texts) + at);
    size = static_cast<DWORD>(chars * sizeof(C));
    std::memcpy(p.texts + at, text, size);
}

TEST_F(LineObjectTest, CallTextsComeFromInsideTheParameters) {
    ParamsWithTexts p{};
    // The total covers the text area too; texts behind the fixed part would otherwise lie outside
    // the structure.
    p.params.dwTotalSize = sizeof p;
    put_text(p, p.params.dwDisplayableAddressSize, p.params.dwDisplayableAddressOffset, 0,
             u"Reception", 10);
    // The texts take bytes 0 to 19, 40 to 161 and 200 to 211 of the area, so they do not overlap.
    const std::u16string long_party(60, u'N');
    put_text(p, p.params.dwCalledPartySize, p.params.dwCalledPartyOffset, 40, long_party.c_str(),
             61);
    put_text(p, p.params.dwCommentSize, p.params.dwCommentOffset, 200, u"About", 6);
    ATSPCallData* a = place(kSlotActive, 0xA);
    SetCallTexts(a, &p.params);
    EXPECT_EQ(Narrow(a->displayable), "Reception");
    EXPECT_EQ(Narrow(a->called_party), std::string(39, 'N'));  // cut to its field
    EXPECT_EQ(Narrow(a->comment), "About");

    // A text that reaches past the structure, or without an offset, is not
    // taken.
    ATSPCallData* b = place(kSlotConsult, 0xB);
    // One kind of bad value for each text. The comment runs to 200 + 500 in an area of 400 bytes,
    // and the called party has no offset. The displayable offset plus its 20 bytes wraps to 4 in
    // 32 bits, so a plain sum would seem to lie inside.
    p.params.dwCommentSize = 500;
    p.params.dwCalledPartyOffset = 0;
    p.params.dwDisplayableAddressOffset = 0xFFFFFFF0u;
    SetCallTexts(b, &p.params);
    EXPECT_EQ(b->displayable[0], 0);
    EXPECT_EQ(b->called_party[0], 0);
    EXPECT_EQ(b->comment[0], 0);
}

// Under this system class the same fields hold single byte text, so put_text is given char strings
// and the sizes equal the number of bytes.
TEST_F(LineObjectTest, CallTextsAreAnsiOnWindows98) {
    ASSERT_TRUE(platform::set_session_os(platform::OsClass::Win98));
    // Drops the class remembered so far, so that the one just set is read.
    win32::forget_os_class();
    ParamsWithTexts p{};
    p.params.dwTotalSize = sizeof p;
    put_text(p, p.params.dwDisplayableAddressSize, p.params.dwDisplayableAddressOffset, 0,
             "Caf\xC3\xA9", 6);
    // The seven bytes leave out the closing zero, so the end of the text has to come from its
    // size.
    put_text(p, p.params.dwCommentSize, p.params.dwCommentOffset, 20, "no zero", 7);
    ATSPCallData* a = place(kSlotActive, 0xA);
    SetCallTexts(a, &p.params);
    // The two bytes C3 A9 become one character.
    EXPECT_EQ(std::u16string(a->displayable), u"Caf\u00E9");
    EXPECT_EQ(Narrow(a->comment), "no zero");
}

// The dialing letter, and a space after it, are passed over before the prefixes are compared.
// Either prefix is enough, and case does not matter: "Ab" matches "ab". Empty prefixes match
// nothing, or every number would be external, and "T9" is too short for the prefix "99".
TEST_F(LineObjectTest, ExternalCallsByTheLocationsPrefixes) {
    struct Case {
        const char* destination;
        const char* outside;
        const char* long_distance;
        bool external;
    } cases[] = {
        {"T9,5551234", "9", "8", true}, {"P 8,0301234", "9", "8", true},
        {"T5551234", "9", "8", false},  {"T5551234", "", "", false},
        {"TAb,123", "ab", "", true},    {"T9", "99", "", false},
    };
    SetMachineDword(kLocationsKey, "LocationListVersion", 2);
    SetMachineDword(kLocationsKey, "CurrentID", 1);
    const std::string location = std::string(kLocationsKey) + "\\Location1";
    ATSPCallData* a = place(kSlotActive, 0xA);
    for (const auto& c : cases) {
        SetMachineText(location, "OutsideAccess", c.outside);
        SetMachineText(location, "LongDistanceAccess", c.long_distance);
        StrCopy(a->destination, kAddressChars, Wide(c.destination).c_str());
        EXPECT_EQ(IsExternalCall(1, a), c.external) << c.destination;
    }
    // A conference member counts as answered, a call on hold does not.
    a->state = LINECALLSTATE_CONFERENCED;
    EXPECT_TRUE(IsAnswered(1, a));
    a->state = LINECALLSTATE_ONHOLD;
    EXPECT_FALSE(IsAnswered(0, a));
}

// Sets one call for each outcome: a disconnected one counts 2, 1, 0, a held one that runs out is
// set to 1 again, and an idle one ends at 0.
TEST_F(LineObjectTest, CallTickEndsCountdownsAndRetriesHeldCalls) {
    ATSPCallData* a = place(kSlotActive, 0xA);
    ATSPCallData* h = place(kSlotConsult, 0xB);
    ATSPCallData* idle = place(kSlotConf, 0xC);
    a->state = LINECALLSTATE_DISCONNECTED;
    a->countdown = 2;
    h->state = LINECALLSTATE_ONHOLD;
    h->countdown = 1;
    idle->state = LINECALLSTATE_IDLE;
    idle->countdown = 1;
    // While this is nonzero the tick must leave the countdowns alone, so a still has 2 afterwards.
    line().pbx_state = 1;  // a PBX command runs: nothing counts
    CallTick();
    EXPECT_EQ(a->countdown, 2u);
    line().pbx_state = 0;
    CallTick();
    EXPECT_EQ(a->countdown, 1u);
    EXPECT_EQ(h->countdown, 1u);  // ran out while held: tried again next second
    EXPECT_EQ(idle->countdown, 0u);
    CallTick();
    EXPECT_EQ(a->countdown, 0u);
    // Another tick at 0 must not count below it, which in an unsigned field would give a huge
    // number.
    CallTick();
    EXPECT_EQ(a->countdown, 0u);  // 0 stays 0
}

}  // namespace
}  // namespace mv::tsp
