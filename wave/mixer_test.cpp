// The mixer's lines, controls and values, and the command channel's answers
// that need no device, in one process.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/hidden_channel.h"
#include "platform/core/win_errors.h"
#include "platform/mm/mmddk.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"
#include "platform/window/window.h"
#include "wave/driver_state.h"
#include "wave/mixer_channel.h"
#include "wave/mixer_lines.h"
#include "wave/trace.h"
#include "wave/wave_messages.h"

using namespace mv::wave;

namespace {

// The test root is a member, so it stands before SetUp attaches the driver and is still there when
// TearDown detaches it. Each test body starts with a freshly attached driver.
struct Mixer : ::testing::Test {
    mv::testing::ScopedTestRoot root;
    void SetUp() override { ASSERT_TRUE(attach_process(0)); }
    void TearDown() override { detach_process(); }
};

// Widens byte by byte with no decoding, so it fits the plain ASCII names of the expectation tables
// and nothing beyond them.
std::u16string wide(const char* text) {
    std::u16string w;
    for (; *text; ++text) w += static_cast<char16_t>(*text);
    return w;
}

// A zeroed record with its full size set. The tests rely on the zeros: a destination query with
// nothing else filled in asks for destination 0, and a refused record must still read 0.
MIXERLINEW line_request() {
    MIXERLINEW l{};
    l.cbStruct = sizeof l;
    return l;
}

TEST_F(Mixer, LineInformationByEachQueryKind) {
    // Each case fills in the fields its query kind reads. A destination asked by its number comes
    // back with source 0, while the same line found by identifier, component type or target comes
    // back with 0xFFFF. Cases that fail leave the expected fields at their defaults, which are not
    // compared.
    struct Case {
        const char* what;
        DWORD kind;
        void (*ask)(MIXERLINEW&);
        DWORD result;
        // A destination line's identifier is 0xFFFF0000 plus its number, a source line's is the
        // number of the destination it feeds: 0xFFFF0001 is Rec and 1 is Mic.
        DWORD line_id = 0, destination = 0, source = 0;
        const char* short_name = "";
    } cases[] = {
        {"destination 0", MIXER_GETLINEINFOF_DESTINATION,
         [](MIXERLINEW& l) { l.dwDestination = 0; }, 0, 0xFFFF0000u, 0, 0, "Vol"},
        {"destination 1", MIXER_GETLINEINFOF_DESTINATION,
         [](MIXERLINEW& l) { l.dwDestination = 1; }, 0, 0xFFFF0001u, 1, 0, "Rec"},
        {"destination 2", MIXER_GETLINEINFOF_DESTINATION,
         [](MIXERLINEW& l) { l.dwDestination = 2; }, MIXERR_INVALLINE},
        {"source of 0", MIXER_GETLINEINFOF_SOURCE, [](MIXERLINEW& l) { l.dwDestination = 0; }, 0, 0,
         0, 0, "Wave"},
        {"source of 1", MIXER_GETLINEINFOF_SOURCE, [](MIXERLINEW& l) { l.dwDestination = 1; }, 0, 1,
         1, 0, "Mic"},
        {"source 1 of 0", MIXER_GETLINEINFOF_SOURCE,
         [](MIXERLINEW& l) {
             // Destination 0 has one source, numbered 0, so 1 is the first number that must be
             // refused.
             l.dwDestination = 0;
             l.dwSource = 1;
         },
         MIXERR_INVALLINE},
        {"id 0", MIXER_GETLINEINFOF_LINEID, [](MIXERLINEW& l) { l.dwLineID = 0; }, 0, 0, 0, 0,
         "Wave"},
        {"id 1", MIXER_GETLINEINFOF_LINEID, [](MIXERLINEW& l) { l.dwLineID = 1; }, 0, 1, 1, 0,
         "Mic"},
        {"id 0xFFFF0001", MIXER_GETLINEINFOF_LINEID,
         [](MIXERLINEW& l) { l.dwLineID = 0xFFFF0001u; }, 0, 0xFFFF0001u, 1, 0xFFFF, "Rec"},
        {"id 2", MIXER_GETLINEINFOF_LINEID, [](MIXERLINEW& l) { l.dwLineID = 2; },
         MIXERR_INVALLINE},
        {"speakers", MIXER_GETLINEINFOF_COMPONENTTYPE, [](MIXERLINEW& l) { l.dwComponentType = 4; },
         0, 0xFFFF0000u, 0, 0xFFFF, "Vol"},
        {"component 6", MIXER_GETLINEINFOF_COMPONENTTYPE,
         [](MIXERLINEW& l) { l.dwComponentType = 6; }, 0, 0xFFFF0000u, 0, 0xFFFF, "Vol"},
        {"wave-in", MIXER_GETLINEINFOF_COMPONENTTYPE, [](MIXERLINEW& l) { l.dwComponentType = 7; },
         0, 0xFFFF0001u, 1, 0xFFFF, "Rec"},
        {"telephone", MIXER_GETLINEINFOF_COMPONENTTYPE,
         [](MIXERLINEW& l) { l.dwComponentType = 0x1006; }, 0, 1, 1, 0, "Mic"},
        {"wave-out source", MIXER_GETLINEINFOF_COMPONENTTYPE,
         [](MIXERLINEW& l) { l.dwComponentType = 0x1008; }, 0, 0, 0, 0, "Wave"},
        {"compact disc", MIXER_GETLINEINFOF_COMPONENTTYPE,
         [](MIXERLINEW& l) { l.dwComponentType = 0x1005; }, MMSYSERR_INVALPARAM},
        {"target wave-out", MIXER_GETLINEINFOF_TARGETTYPE,
         [](MIXERLINEW& l) {
             // A target has to fit in type and product together: type 1 goes with product 6, type
             // 2 with product 7.
             l.Target.dwType = 1;
             l.Target.wMid = 1;
             l.Target.wPid = 6;
         },
         0, 0xFFFF0000u, 0, 0xFFFF, "Vol"},
        {"target wave-in", MIXER_GETLINEINFOF_TARGETTYPE,
         [](MIXERLINEW& l) {
             l.Target.dwType = 2;
             l.Target.wMid = 1;
             l.Target.wPid = 7;
         },
         0, 0xFFFF0001u, 1, 0xFFFF, "Rec"},
        {"target wave-out of another product", MIXER_GETLINEINFOF_TARGETTYPE,
         [](MIXERLINEW& l) {
             // Type 1 with the product that belongs to type 2: matching on the type alone would
             // wrongly find the Vol line.
             l.Target.dwType = 1;
             l.Target.wMid = 1;
             l.Target.wPid = 7;
         },
         MIXERR_INVALLINE},
        {"target aux", MIXER_GETLINEINFOF_TARGETTYPE, [](MIXERLINEW& l) { l.Target.dwType = 5; },
         MIXERR_INVALLINE},
        {"kind 5", 5, [](MIXERLINEW&) {}, MMSYSERR_INVALFLAG},
    };
    for (const Case& c : cases) {
        MIXERLINEW l = line_request();
        c.ask(l);
        // Planted after the request is filled: the 77 must come back as 0, which shows that the
        // driver writes the field, while the device number set next must survive.
        l.dwUser = 77;
        l.Target.dwDeviceID = 0x55;
        // MIXER_OBJECTF_HMIXER lies outside the low 4 bits that choose the query kind, so each
        // case also checks that it does not disturb the choice.
        const DWORD rc = mixer_message(MXDM_GETLINEINFO, 0, reinterpret_cast<DWORD_PTR>(&l),
                                       c.kind | MIXER_OBJECTF_HMIXER);
        EXPECT_EQ(rc, c.result) << c.what;
        // The fields mean something only after a success that was also expected; a wrong return
        // code has been reported just above.
        if (rc != 0 || c.result != 0) continue;
        EXPECT_EQ(l.cbStruct, 280u) << c.what;
        EXPECT_EQ(l.dwUser, 0u) << c.what;
        EXPECT_EQ(l.dwLineID, c.line_id) << c.what;
        EXPECT_EQ(l.dwDestination, c.destination) << c.what;
        EXPECT_EQ(l.dwSource, c.source) << c.what;
        EXPECT_EQ(std::u16string(l.szShortName), wide(c.short_name)) << c.what;
        EXPECT_EQ(l.cChannels, 1u) << c.what;
        EXPECT_EQ(l.cControls, 2u) << c.what;
        EXPECT_EQ(l.Target.dwDeviceID, 0x55u) << c.what << ": left as it was passed";
    }
    // What the lines are.
    MIXERLINEW l = line_request();
    l.dwLineID = 1;
    ASSERT_EQ(get_line_info(&l, MIXER_GETLINEINFOF_LINEID), 0u);
    EXPECT_EQ(std::u16string(l.szName), u"Microphone");
    // The source bit 0x80000000 together with the active bit 1; the destination line checked below
    // carries the active bit alone.
    EXPECT_EQ(l.fdwLine, 0x80000001u);
    // The line calls itself 0x1003, a microphone, although the table above finds it by component
    // type 0x1006.
    EXPECT_EQ(l.dwComponentType, 0x1003u);
    EXPECT_EQ(l.cConnections, 0u);
    EXPECT_EQ(l.Target.dwType, 2u);
    l = line_request();
    ASSERT_EQ(get_line_info(&l, MIXER_GETLINEINFOF_DESTINATION), 0u);
    EXPECT_EQ(std::u16string(l.szName), u"Volume Control");
    EXPECT_EQ(l.fdwLine, 1u);
    EXPECT_EQ(l.cConnections, 1u);
    // A record shorter than the driver writes is refused untouched.
    l = line_request();
    l.cbStruct = 200;
    EXPECT_EQ(get_line_info(&l, MIXER_GETLINEINFOF_DESTINATION), MMSYSERR_INVALPARAM);
    // A filled record for destination 0 would hold 0xFFFF0000 here, so 0 proves that the size is
    // checked before this field is written.
    EXPECT_EQ(l.dwLineID, 0u);
}

// The request points into this object's own records, so an instance is used where it is made and
// must not be copied. The records start zeroed, which makes an unwritten one show as identifier 0.
struct ControlsAsked {
    MIXERCONTROLW records[3]{};
    MIXERLINECONTROLSW request{};
    explicit ControlsAsked(DWORD room = 2) {
        // Larger than the 24 that the driver writes back, so a later check for 24 shows that the
        // field is rewritten and not just kept.
        request.cbStruct = 32;
        request.cControls = room;
        request.cbmxctrl = sizeof(MIXERCONTROLW);
        request.pamxctrl = records;
    }
};

TEST_F(Mixer, LineControlsAllByIdentifierAndByType) {
    ControlsAsked all;
    all.request.dwLineID = 0xFFFF0000u;
    ASSERT_EQ(get_line_controls(&all.request, MIXER_GETLINECONTROLSF_ALL), 0u);
    EXPECT_EQ(all.request.cbStruct, 24u);
    EXPECT_EQ(all.request.cControls, 2u);
    EXPECT_EQ(all.records[0].dwControlID, 0x110u);
    EXPECT_EQ(all.records[0].dwControlType, 0x50030001u);
    EXPECT_EQ(std::u16string(all.records[0].szName), u"Master Volume Level");
    EXPECT_EQ(all.records[0].Bounds.dwMaximum, 0xFFFFu);
    EXPECT_EQ(all.records[1].dwControlID, 0x120u);
    EXPECT_EQ(all.records[1].dwControlType, 0x20010002u);
    // A mute is on or off, so its range ends at 1, where the volume's runs to 0xFFFF.
    EXPECT_EQ(all.records[1].Bounds.dwMaximum, 1u);
    EXPECT_EQ(all.records[1].cbStruct, 228u);
    // 1 marks a uniform control: one value stands for all channels of the line.
    EXPECT_EQ(all.records[1].fdwControl, 1u);

    // Room for one: one is written.
    ControlsAsked one(1);
    one.request.dwLineID = 1;
    ASSERT_EQ(get_line_controls(&one.request, MIXER_GETLINECONTROLSF_ALL), 0u);
    EXPECT_EQ(one.request.cControls, 1u);
    EXPECT_EQ(one.records[0].dwControlID, 0x11u);
    // The line has a second control and the array has space for it, but cControls said 1, so the
    // record must stay zero.
    EXPECT_EQ(one.records[1].dwControlID, 0u);

    // By identifier the line is an answer, not an input: it comes back in the request. The two
    // failing cases try an unknown low byte both without and with the 0x100 of a destination
    // control.
    struct ById {
        DWORD control;
        DWORD result;
        DWORD line = 0;
        const char* short_name = "";
    } by_id[] = {
        {0x10, 0, 0, "Wave Volume"},
        {0x21, 0, 1, "Mic Mute"},
        {0x110, 0, 0xFFFF0000u, "Master Volume"},
        {0x121, 0, 0xFFFF0001u, "Mixer Mute"},
        {0x12, MIXERR_INVALCONTROL},
        {0x130, MIXERR_INVALCONTROL},
    };
    for (const ById& c : by_id) {
        ControlsAsked a(1);
        a.request.dwControlID = c.control;
        EXPECT_EQ(get_line_controls(&a.request, MIXER_GETLINECONTROLSF_ONEBYID), c.result)
            << c.control;
        if (c.result) {
            // The request went in with room for 1, so 0 shows that a refusal clears the count.
            EXPECT_EQ(a.request.cControls, 0u);
            continue;
        }
        EXPECT_EQ(a.request.cControls, 1u);
        EXPECT_EQ(a.request.dwLineID, c.line) << c.control << ": the line it belongs to";
        EXPECT_EQ(std::u16string(a.records[0].szShortName), wide(c.short_name));
    }

    // By type, line and type are both read. A known line without such a control gives a control
    // error; an unknown line gives a line error even for a type that other lines have.
    struct ByType {
        DWORD line;
        DWORD type;
        DWORD result;
        DWORD control = 0;
    } by_type[] = {
        {0, 0x50030001u, 0, 0x10},
        {0xFFFF0001u, 0x20010002u, 0, 0x121},
        {1, 0x30010000u, MIXERR_INVALCONTROL},
        {7, 0x50030001u, MIXERR_INVALLINE},
    };
    for (const ByType& c : by_type) {
        ControlsAsked a(1);
        a.request.dwLineID = c.line;
        a.request.dwControlType = c.type;
        EXPECT_EQ(get_line_controls(&a.request, MIXER_GETLINECONTROLSF_ONEBYTYPE), c.result)
            << c.line << " " << c.type;
        if (!c.result) {
            EXPECT_EQ(a.records[0].dwControlID, c.control);
        }
    }

    ControlsAsked other;
    other.request.dwLineID = 7;
    EXPECT_EQ(get_line_controls(&other.request, MIXER_GETLINECONTROLSF_ALL), MIXERR_INVALLINE);
    EXPECT_EQ(get_line_controls(&other.request, 3), MMSYSERR_INVALFLAG);
    // Records shorter than the driver writes, or none: refused.
    ControlsAsked short_records;
    // The record's size with 8-bit names: its two names hold 16 + 64 = 80 characters, and 228 - 80
    // = 148. Writing full records into such an array would run past its end.
    short_records.request.cbmxctrl = 148;
    EXPECT_EQ(get_line_controls(&short_records.request, MIXER_GETLINECONTROLSF_ALL),
              MMSYSERR_INVALPARAM);
    ControlsAsked none;
    // Identifier 0 belongs to no control, so getting MMSYSERR_INVALPARAM and not
    // MIXERR_INVALCONTROL shows that the pointer is checked before the lookup.
    none.request.pamxctrl = nullptr;
    EXPECT_EQ(get_line_controls(&none.request, MIXER_GETLINECONTROLSF_ONEBYID),
              MMSYSERR_INVALPARAM);
}

// A hidden window of this thread that answers the mixer's value requests
// and keeps what it was told.
struct ValueWindow {
    // Static because the window procedure is a lambda without captures and has no object to reach.
    // All instances share the list, so a test keeps one window at a time.
    static inline std::vector<std::pair<WPARAM, LPARAM>> asked;
    HWND window = 0;
    ValueWindow() {
        WNDCLASS wc{};
        wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            if (m == kHiddenMessage) {
                asked.emplace_back(wp, lp);
                // A different answer for each value, 1000 for 4192 up to 1003 for 4195, so that a
                // mix-up between controls shows in the number returned.
                if (wp >= 4192 && wp <= 4195) return 1000 + (wp - 4192);
                return 0;
            }
            return DefWindowProc(w, m, wp, lp);
        };
        wc.lpszClassName = mv::hidden_channel::kWindowClass;
        RegisterClass(&wc);
        window = CreateWindowEx(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
        // The list outlives the test that filled it; without this a test would start with the
        // messages of the one before.
        asked.clear();
    }
    ~ValueWindow() { DestroyWindow(window); }
    // Posted messages wait in this thread's queue until they are dispatched here. Sent ones reach
    // the procedure without it, so reading a value needs no pump and checking a change does.
    void pump() {
        MSG m{};
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    }
};

// Asks for one value through the message entry. The channel count of 2 and detail size of 1 do not
// describe a single DWORD, and the tests still expect success, so neither field may become a
// reason to refuse.
DWORD details(UINT message, DWORD control, DWORD* value, DWORD flags = 0) {
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = control;
    d.cChannels = 2;
    d.cbDetails = 1;
    d.paDetails = value;
    return mixer_message(message, 0, reinterpret_cast<DWORD_PTR>(&d), flags);
}

TEST_F(Mixer, ControlValuesLiveInTheHiddenApplication) {
    DWORD value = 0;
    EXPECT_EQ(details(MXDM_GETCONTROLDETAILS, 0x10, &value), MMSYSERR_ERROR)
        << "no hidden window to ask";
    ValueWindow hidden;
    // Command 4097 tells the driver which window to ask. Before it the read above fails; after it
    // the same read succeeds.
    mixer_message(DRV_USER, 0, 4097, hidden.window);
    struct Case {
        DWORD control;
        WPARAM asked;
    } cases[] = {{0x10, 4192}, {0x110, 4192}, {0x11, 4193}, {0x111, 4193},
                 {0x20, 4194}, {0x120, 4194}, {0x21, 4195}, {0x121, 4195}};
    for (const Case& c : cases) {
        ValueWindow::asked.clear();
        value = 0;
        ASSERT_EQ(details(MXDM_GETCONTROLDETAILS, c.control, &value), 0u) << c.control;
        // Control 0x121, for example, must ask 4195 and so return 1003, the same as control 0x21.
        EXPECT_EQ(value, 1000 + (c.asked - 4192)) << c.control;
        ASSERT_EQ(ValueWindow::asked.size(), 1u);
        EXPECT_EQ(ValueWindow::asked[0], (std::pair<WPARAM, LPARAM>{c.asked, 0}));
        ValueWindow::asked.clear();
        value = 321;
        ASSERT_EQ(details(MXDM_SETCONTROLDETAILS, c.control, &value), 0u);
        hidden.pump();
        ASSERT_EQ(ValueWindow::asked.size(), 1u) << "posted";
        // The code for a change is the code for the question plus 4, with the new value as the
        // second parameter: 0x121 posts 4199 with 321.
        EXPECT_EQ(ValueWindow::asked[0], (std::pair<WPARAM, LPARAM>{c.asked + 4, 321}));
    }
    ValueWindow::asked.clear();
    EXPECT_EQ(details(MXDM_GETCONTROLDETAILS, 0x12, &value), MIXERR_INVALCONTROL);
    EXPECT_EQ(details(MXDM_SETCONTROLDETAILS, 0x30, &value), MIXERR_INVALCONTROL);
    EXPECT_EQ(details(MXDM_GETCONTROLDETAILS, 0x10, &value, 1), MMSYSERR_INVALFLAG);
    EXPECT_EQ(details(MXDM_GETCONTROLDETAILS, 0x10, nullptr), MMSYSERR_INVALPARAM);
    // Dispatches first, because a change posted by mistake would still be in the queue and the
    // list would look empty.
    hidden.pump();
    EXPECT_TRUE(ValueWindow::asked.empty());
}

// Creates the key or opens the one already there, so a test can switch the setting back and forth.
// A failed ASSERT in here leaves this helper, not the test that called it.
void set_demo_mode(DWORD on) {
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kWaveDriverKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(key, kDemoModeValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
    RegCloseKey(key);
}

// Signed, so that an answer of -1 can be compared as such.
LONG command(DWORD code, DWORD parameter) {
    return static_cast<LONG>(mixer_message(DRV_USER, 0, code, parameter));
}

TEST_F(Mixer, CommandsWithTheDeviceClosed) {
    ValueWindow hidden;
    command(4097, hidden.window);
    // The cases run in order against one driver record, and the checks after the loop read what
    // they leave together: command 27 stays as the line mode, and 231 with 12 becomes the
    // requested recording volume.
    struct Case {
        DWORD code;
        DWORD parameter;
        LONG result;
    } cases[] = {
        {4112, 2, 0}, {4293, 0, 0},  {4311, 0, 0},
        {4294, 0, 0}, {4105, 3, 1},  // a plain command: nothing is sent
        {26, 0, 1},   {1, 0, 0},     {56, 0, 0},
        {33, 0, 0},   {49, 0, 0},  // queries are not sent
        {27, 5, 0},   {140, 28, 1},  {4229, 0, 0},
        {4232, 0, 0}, {4272, 0, -1},  // no streams to hold
        {4273, 0, 0}, {231, 12, 0},  {4208, 1, 0},
        {4147, 0, 0}, {4148, 0, 0},  {4160 + 0x10000, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(command(c.code, c.parameter), c.result) << c.code << " " << c.parameter;
    const DriverRecord& r = record();
    EXPECT_EQ(r.line_mode_command, 27) << "kept for the next open";
    EXPECT_EQ(r.recording_volume_requested, 12);
    EXPECT_EQ(r.open_with_command_10, 1);
    EXPECT_EQ(r.diagnostics_state, 30) << "nothing was sent";
    EXPECT_EQ(r.voice_suspended, 0u);
    EXPECT_EQ(r.commands_pending, 0u);
}

TEST_F(Mixer, ADemoApplicationStandsInForTheDeviceOnlyWhenTheSettingIsOn) {
    ValueWindow hidden;
    command(4097, hidden.window);
    set_demo_mode(0);
    EXPECT_EQ(mixer_message(DRV_USER, 0, 0x80001001u, hidden.window), MMSYSERR_NOTSUPPORTED);
    EXPECT_EQ(mixer_message(DRV_USER, 0, 0x800000C0u, 2), MMSYSERR_NOTSUPPORTED);
    // The driver was attached before this write, so the success below shows that the setting is
    // looked up when demo mode is asked for, not just at attach.
    set_demo_mode(1);
    // The demo window here is the hidden window itself, which keeps what it
    // is posted.
    ASSERT_EQ(mixer_message(DRV_USER, 0, 0x80001001u, hidden.window), 0u);
    EXPECT_EQ(record().demo_window, hidden.window);
    ValueWindow::asked.clear();
    EXPECT_EQ(command(4160, 0), 0) << "the demo window opens";
    // 4105 is 0x1009 and arrives as 0x09; the parameter 0x1203 arrives as 0x03.
    EXPECT_EQ(command(4105, 0x1203), 0) << "a command goes to the demo window";
    hidden.pump();
    // An ASSERT, because front and back need a filled list. Only the two ends are compared, which
    // leaves room for other messages between them.
    ASSERT_GE(ValueWindow::asked.size(), 2u);
    EXPECT_EQ(ValueWindow::asked.front(), (std::pair<WPARAM, LPARAM>{63, 0}));
    EXPECT_EQ(ValueWindow::asked.back(), (std::pair<WPARAM, LPARAM>{0x09, 0x03}));
    // Pseudo-events: 192 tells whether voice and call progress go together;
    // another is a device event for the hidden window.
    {
        // Starts from 1 so that the change to 0 can be seen. The inner block releases the lock
        // before the mixer is called.
        DriverLock lock;
        record().voice_and_call_progress = 1;
    }
    EXPECT_EQ(mixer_message(DRV_USER, 0, 0x800000C0u, 0x102), 0u);
    EXPECT_EQ(record().voice_and_call_progress, 0u);
    EXPECT_EQ(mixer_message(DRV_USER, 0, 0x800000C0u, 1), 0u);
    EXPECT_EQ(record().voice_and_call_progress, 1u);
    ValueWindow::asked.clear();
    // The event number is what remains without the top bit: 0x80000076 arrives as 0x76, and the
    // parameter 0x200 as 0.
    EXPECT_EQ(mixer_message(DRV_USER, 0, 0x80000076u, 0x200), 0u);
    hidden.pump();
    EXPECT_NE(std::find(ValueWindow::asked.begin(), ValueWindow::asked.end(),
                        std::pair<WPARAM, LPARAM>{0x76, 0}),
              ValueWindow::asked.end());
    // A window that is none is refused; 0 ends demo mode.
    EXPECT_EQ(static_cast<LONG>(mixer_message(DRV_USER, 0, 0x80001001u, 0x7777)), -1);
    EXPECT_EQ(command(4161, 0), 0);
    EXPECT_EQ(mixer_message(DRV_USER, 0, 0x80001001u, 0), 0u);
    EXPECT_EQ(record().demo_window, 0u);
}

}  // namespace
