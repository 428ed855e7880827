// The mixer functions against driver A's mixer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/mm/mm_test_support.h"
#include "platform/sysinfo/os_version.h"

namespace {

using mv::testing::kDriverA;
using mv::testing::kMuteControl;
using mv::testing::kSpeakerLine;
using mv::testing::kVolumeControl;

// Both test drivers are registered, but only driver A offers a mixer, so id 0 is the one valid
// mixer id and id 1 is the first bad one.
class MixerTest : public mv::testing::MmTest {
  protected:
    void SetUp() override {
        MmTest::SetUp();
        use_both_drivers();
    }

    // A failed open is recorded without stopping the test, and 0 is returned, because mixerOpen
    // leaves no handle behind on failure.
    HMIXER open(DWORD_PTR callback = 0, DWORD_PTR instance = 0, DWORD flags = 0) {
        HMIXER mixer = 0;
        EXPECT_EQ(mixerOpen(&mixer, 0, callback, instance, MIXER_OBJECTF_MIXER | flags),
                  MMSYSERR_NOERROR);
        return mixer;
    }

    // The count is kept inside the driver's library, so it shows that an open or close reached the
    // driver and did not just change the handle table.
    int driver_clients() { return driver_export<int (*)()>(kDriverA, "testdrv_mixer_clients")(); }

    // Sends one DWORD for one channel. `kind` says whether `mixer` is a handle or an id, and the
    // result is returned unchecked so that refusals can be tested as well.
    static MMRESULT set_value(HMIXEROBJ mixer, DWORD control, DWORD value,
                              DWORD kind = MIXER_OBJECTF_HMIXER) {
        MIXERCONTROLDETAILS_UNSIGNED detail{value};
        MIXERCONTROLDETAILS d{};
        d.cbStruct = sizeof d;
        d.dwControlID = control;
        d.cChannels = 1;
        d.cbDetails = sizeof detail;
        d.paDetails = &detail;
        return mixerSetControlDetails(mixer, &d, kind | MIXER_SETCONTROLDETAILSF_VALUE);
    }

    static DWORD get_value(HMIXEROBJ mixer, DWORD control, DWORD kind = MIXER_OBJECTF_HMIXER) {
        // The preset value makes a call that reports success without writing anything show up as a
        // wrong reading.
        MIXERCONTROLDETAILS_UNSIGNED detail{0xDEADu};
        MIXERCONTROLDETAILS d{};
        d.cbStruct = sizeof d;
        d.dwControlID = control;
        d.cChannels = 1;
        d.cbDetails = sizeof detail;
        d.paDetails = &detail;
        EXPECT_EQ(mixerGetControlDetails(mixer, &d, kind | MIXER_GETCONTROLDETAILSF_VALUE),
                  MMSYSERR_NOERROR);
        return detail.dwValue;
    }
};

TEST_F(MixerTest, OpenAndCloseReachTheDriver) {
    HMIXER first = open();
    EXPECT_GE(first, 0x10000u);  // never a device id
    EXPECT_EQ(driver_clients(), 1);
    // A second open of the same device, named by the first one's handle.
    HMIXER second = 0;
    // mixerOpen takes only the device from `first`; the driver is opened a second time, hence the
    // count of 2 below.
    ASSERT_EQ(mixerOpen(&second, first, 0, 0, MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);
    EXPECT_NE(second, first);
    EXPECT_EQ(driver_clients(), 2);

    // The handle the second open was made from is closed first. The second must still close
    // normally, so it does not depend on the first.
    EXPECT_EQ(mixerClose(first), MMSYSERR_NOERROR);
    EXPECT_EQ(mixerClose(second), MMSYSERR_NOERROR);
    EXPECT_EQ(driver_clients(), 0);
    // The handle left the table with its close, so both functions refuse it without reaching the
    // driver.
    EXPECT_EQ(mixerClose(first), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mixerMessage(first, DRV_USER, 1, 2), MMSYSERR_INVALHANDLE);
}

TEST_F(MixerTest, OpenRefusals) {
    HWND not_a_window = 0x7FFF1234u;
    HMIXER mixer = 0;
    struct Case {
        const char* what;
        MMRESULT result;
        MMRESULT expected;
    };
    // The calls run while this array is being filled, and the loop below only compares their
    // results. The two callback cases name no object kind, which means MIXER_OBJECTF_MIXER because
    // that flag is 0; they get past the device lookup and fail at check_callback.
    const Case cases[] = {
        {"id past the last", mixerOpen(&mixer, 1, 0, 0, MIXER_OBJECTF_MIXER), MMSYSERR_BADDEVICEID},
        {"handle never opened", mixerOpen(&mixer, 0x54321, 0, 0, MIXER_OBJECTF_HMIXER),
         MMSYSERR_INVALHANDLE},
        {"no place for the handle", mixerOpen(nullptr, 0, 0, 0, MIXER_OBJECTF_MIXER),
         MMSYSERR_INVALPARAM},
        {"window callback that is no window",
         mixerOpen(&mixer, 0, not_a_window, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM},
        {"function callback that is null", mixerOpen(&mixer, 0, 0, 0, CALLBACK_FUNCTION),
         MMSYSERR_INVALPARAM},
        {"an object kind not offered", mixerOpen(&mixer, 0, 0, 0, 0x10000000u), MMSYSERR_INVALFLAG},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
    // Checked after all the refusals together: none may leave a handle in the variable or a client
    // in the driver.
    EXPECT_EQ(mixer, 0u);
    EXPECT_EQ(driver_clients(), 0);
}

TEST_F(MixerTest, MixerMessagePassesDriverCommandsAndTheirResults) {
    HMIXER mixer = open();
    // This export gives the parameters and the instance of the last DRV_USER as the driver
    // received them. The returned sum alone could not show the instance.
    auto last_user =
        driver_export<void (*)(DWORD_PTR*, DWORD_PTR*, DWORD_PTR*)>(kDriverA, "testdrv_last_user");
    DWORD_PTR p1 = 0, p2 = 0, instance = 0;

    // The driver answers parameter 1 * 2 + parameter 2.
    EXPECT_EQ(mixerMessage(mixer, DRV_USER, 4160, 7), 4160u * 2 + 7);
    // The sum above is 4160 * 2 + 7 = 8327; now the two parameters are checked separately.
    last_user(&p1, &p2, &instance);
    EXPECT_EQ(p1, 4160u);
    EXPECT_EQ(p2, 7u);
    EXPECT_EQ(instance, 1u);  // the driver's value for this open

    // Named by its id, the driver gets instance 0.
    EXPECT_EQ(mixerMessage(static_cast<HMIXER>(0), DRV_USER, 33, 0), 66u);
    // No open stands behind an id, so there is no driver value to pass along.
    last_user(&p1, &p2, &instance);
    EXPECT_EQ(instance, 0u);

    // A negative result comes back as it was given.
    EXPECT_EQ(static_cast<LONG>(mixerMessage(mixer, DRV_USER, 0x7FFFFFFF, 0)), -2);

    // The standard messages go only through their functions.
    EXPECT_EQ(mixerMessage(mixer, MXDM_CLOSE, 0, 0), MMSYSERR_INVALPARAM);
    // The refused MXDM_CLOSE must not have reached the driver. Had it done so, the driver would
    // have dropped a client whose handle is still in the table.
    EXPECT_EQ(driver_clients(), 1);
    // 1 is below 0x10000 and so counts as an id, which is why the error differs from that of a
    // closed handle.
    EXPECT_EQ(mixerMessage(static_cast<HMIXER>(1), DRV_USER, 1, 1), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(mixerClose(mixer), MMSYSERR_NOERROR);
}

// A caller asks for the size first and then for the path. Both queries are made here with the
// mixer's id, without an open.
TEST_F(MixerTest, DeviceInterfaceQueriesReachTheDriver) {
    ULONG size = 0;
    ASSERT_EQ(mixerMessage(static_cast<HMIXER>(0), DRV_QUERYDEVICEINTERFACESIZE,
                           reinterpret_cast<DWORD_PTR>(&size), 0),
              MMSYSERR_NOERROR);
    const std::u16string path = u"\\\\?\\testdrv_a#mixer0";
    // The size is in bytes and includes the terminator: 20 characters plus 1, times 2, is 42.
    EXPECT_EQ(size, (path.size() + 1) * sizeof(WCHAR));
    WCHAR buffer[256] = {};
    ASSERT_EQ(mixerMessage(static_cast<HMIXER>(0), DRV_QUERYDEVICEINTERFACE,
                           reinterpret_cast<DWORD_PTR>(buffer), sizeof buffer),
              MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(buffer), path);
}

// DRV_QUERYDRVENTRY is answered with the entry's library name: 8-bit text on
// 95/98, 16-bit text on the NT family.
TEST_F(MixerTest, DriverEntryQueryNamesTheLibraryAsRegistered) {
    // The NT half uses a handle and the 98 half an id, because closing the drivers in between
    // makes handles invalid.
    HMIXER mixer = open();
    WCHAR wide[64] = {};
    ASSERT_EQ(
        mixerMessage(mixer, DRV_QUERYDRVENTRY, reinterpret_cast<DWORD_PTR>(wide), sizeof wide),
        MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(wide), u"mv_mm_testdrv_a.dll");
    // Cut to the buffer and terminated.
    WCHAR small[4] = {1, 1, 1, 1};
    // The size is in bytes: 8 bytes hold three characters and the terminator. The buffer starts
    // filled with ones, so a missing terminator would not pass unnoticed.
    ASSERT_EQ(
        mixerMessage(mixer, DRV_QUERYDRVENTRY, reinterpret_cast<DWORD_PTR>(small), sizeof small),
        MMSYSERR_NOERROR);
    EXPECT_EQ(std::u16string(small), u"mv_");
    // A null buffer is refused even though a size is given.
    EXPECT_EQ(mixerMessage(mixer, DRV_QUERYDRVENTRY, 0, 64), MMSYSERR_INVALPARAM);
    mixerClose(mixer);
    // The entries are read once and then kept. Without this call the change to 98 below would have
    // no effect, as the lists read on NT would still be in use. The mixer is closed first because
    // this call does not tell the driver about open handles.
    mv::platform::close_installed_drivers();

    set_os(mv::platform::OsClass::Win98);
    set_ini_entry("mixer", "mv_mm_testdrv_a.dll");
    char narrow[512] = {};
    // This is the first multimedia call after the close, so it loads the driver again, this time
    // from the system.ini entry.
    ASSERT_EQ(mixerMessage(static_cast<HMIXER>(0), DRV_QUERYDRVENTRY,
                           reinterpret_cast<DWORD_PTR>(narrow), sizeof narrow),
              MMSYSERR_NOERROR);
    EXPECT_STREQ(narrow, "mv_mm_testdrv_a.dll");
}

// Four ways of asking, each by handle and by id, must all lead to the same line with the same
// contents.
TEST_F(MixerTest, LineInformationInEveryQueryKind) {
    HMIXER mixer = open();
    struct Case {
        const char* what;
        DWORD flags;
        void (*fill)(MIXERLINE*);
    };
    // Each `fill` sets just the field its query searches by. A field lost on the way to the
    // driver's wide record would make its case fail, except for the destination, where 0 is also
    // the value of an empty record.
    const Case cases[] = {
        {"destination", MIXER_GETLINEINFOF_DESTINATION, [](MIXERLINE* l) { l->dwDestination = 0; }},
        {"line id", MIXER_GETLINEINFOF_LINEID, [](MIXERLINE* l) { l->dwLineID = kSpeakerLine; }},
        {"component type", MIXER_GETLINEINFOF_COMPONENTTYPE,
         [](MIXERLINE* l) { l->dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS; }},
        {"target type", MIXER_GETLINEINFOF_TARGETTYPE,
         [](MIXERLINE* l) { l->Target.dwType = MIXERLINE_TARGETTYPE_WAVEOUT; }},
    };
    for (const Case& c : cases) {
        // MIXER_OBJECTF_MIXER is 0, so a zero `object` means the mixer is named by its id, 0, and
        // a nonzero one means by handle.
        for (DWORD object : {MIXER_OBJECTF_HMIXER, MIXER_OBJECTF_MIXER}) {
            SCOPED_TRACE(std::string(c.what) + (object ? " by handle" : " by id"));
            MIXERLINE line{};
            line.cbStruct = sizeof line;
            c.fill(&line);
            ASSERT_EQ(mixerGetLineInfo(object ? mixer : 0, &line, object | c.flags),
                      MMSYSERR_NOERROR);
            // The driver worked on the larger wide record, but the caller's own size must come
            // back unchanged.
            EXPECT_EQ(line.cbStruct, sizeof line);
            EXPECT_EQ(line.dwLineID, kSpeakerLine);
            EXPECT_EQ(line.fdwLine, MIXERLINE_LINEF_ACTIVE);
            // This value and the ones after it come from the driver; the request left them zero,
            // apart from the field being searched by.
            EXPECT_EQ(line.dwUser, 0x5Au);
            EXPECT_EQ(line.dwComponentType, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
            EXPECT_EQ(line.cChannels, 1u);
            EXPECT_EQ(line.cControls, 2u);
            EXPECT_STREQ(line.szShortName, "Vol");
            EXPECT_STREQ(line.szName, "Volume Control");
            EXPECT_EQ(line.Target.dwType, MIXERLINE_TARGETTYPE_WAVEOUT);
            EXPECT_EQ(line.Target.wPid, 6);
            EXPECT_STREQ(line.Target.szPname, "Test Wave Out A0");
        }
    }
    mixerClose(mixer);
}

TEST_F(MixerTest, LineInformationRefusals) {
    HMIXER mixer = open();
    MIXERLINE line{};
    line.cbStruct = sizeof line;
    line.dwDestination = 1;
    // No query kind is given, which means a query by destination. The driver has no destination 1,
    // and its own error is passed on.
    EXPECT_EQ(mixerGetLineInfo(mixer, &line, MIXER_OBJECTF_HMIXER), MIXERR_INVALLINE);
    line.dwDestination = 0;
    // 0x100 lies outside the accepted masks and is refused before the driver is called. The 7 in
    // the next call is inside the query mask, so there the refusal comes from the driver.
    EXPECT_EQ(mixerGetLineInfo(mixer, &line, MIXER_OBJECTF_HMIXER | 0x100), MMSYSERR_INVALFLAG);
    EXPECT_EQ(mixerGetLineInfo(mixer, &line, MIXER_OBJECTF_HMIXER | 7), MMSYSERR_INVALFLAG);
    // A real handle with the id flag: its value is too large to be an id.
    EXPECT_EQ(mixerGetLineInfo(mixer, &line, MIXER_OBJECTF_MIXER), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(mixerGetLineInfo(0x99999, &line, MIXER_OBJECTF_HMIXER), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mixerGetLineInfo(mixer, nullptr, MIXER_OBJECTF_HMIXER), MMSYSERR_INVALPARAM);
    // One byte short is enough to be refused.
    line.cbStruct = sizeof line - 1;
    EXPECT_EQ(mixerGetLineInfo(mixer, &line, MIXER_OBJECTF_HMIXER), MMSYSERR_INVALPARAM);
    mixerClose(mixer);
}

TEST_F(MixerTest, AllControlsOfALineWithTheCallersRecordSize) {
    HMIXER mixer = open();
    // Records larger than MIXERCONTROL: the controls land at the caller's
    // stride and the bytes past each record stay as they were.
    constexpr size_t kStride = sizeof(MIXERCONTROL) + 12;
    // The fill value marks the bytes that mixerGetLineControls must leave alone.
    std::vector<BYTE> records(2 * kStride, 0xEE);
    MIXERLINECONTROLS lc{};
    lc.cbStruct = sizeof lc;
    lc.dwLineID = kSpeakerLine;
    lc.cControls = 2;
    lc.cbmxctrl = kStride;
    lc.pamxctrl = reinterpret_cast<MIXERCONTROL*>(records.data());
    ASSERT_EQ(mixerGetLineControls(mixer, &lc, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ALL),
              MMSYSERR_NOERROR);
    EXPECT_EQ(lc.cControls, 2u);

    MIXERCONTROL volume, mute;
    // The records sit in a plain byte vector, so they are copied out before their fields are read.
    std::memcpy(&volume, records.data(), sizeof volume);
    std::memcpy(&mute, records.data() + kStride, sizeof mute);
    // The size is that of the 8-bit record, although the driver filled a wide one.
    EXPECT_EQ(volume.cbStruct, sizeof(MIXERCONTROL));
    EXPECT_EQ(volume.dwControlID, kVolumeControl);
    EXPECT_EQ(volume.dwControlType, MIXERCONTROL_CONTROLTYPE_VOLUME);
    EXPECT_EQ(volume.fdwControl, MIXERCONTROL_CONTROLF_UNIFORM);
    EXPECT_STREQ(volume.szShortName, "Volume");
    EXPECT_STREQ(volume.szName, "Speaker Volume");
    EXPECT_EQ(volume.Bounds.dwMinimum, 0u);
    EXPECT_EQ(volume.Bounds.dwMaximum, 0xFFFFu);
    EXPECT_EQ(mute.dwControlID, kMuteControl);
    EXPECT_EQ(mute.dwControlType, 0x20010002u);
    EXPECT_STREQ(mute.szName, "Speaker Mute");
    EXPECT_EQ(mute.Bounds.dwMaximum, 1u);
    // Checks the 12 bytes after each of the two records, the last of them at the very end of the
    // buffer.
    for (size_t i = sizeof(MIXERCONTROL); i < kStride; ++i) {
        EXPECT_EQ(records[i], 0xEE) << i;
        EXPECT_EQ(records[kStride + i], 0xEE) << i;
    }
    mixerClose(mixer);
}

TEST_F(MixerTest, OneControlByIdOrByType) {
    MIXERCONTROL control{};
    MIXERLINECONTROLS lc{};
    lc.cbStruct = sizeof lc;
    lc.cbmxctrl = sizeof control;
    lc.pamxctrl = &control;

    // The line id is still 0 in this request. A query by control id does not need it, and the
    // driver fills it in.
    lc.dwControlID = kMuteControl;
    ASSERT_EQ(mixerGetLineControls(0, &lc, MIXER_GETLINECONTROLSF_ONEBYID), MMSYSERR_NOERROR);
    EXPECT_EQ(lc.dwLineID, kSpeakerLine);  // the driver names the control's line
    EXPECT_EQ(control.dwControlType, MIXERCONTROL_CONTROLTYPE_MUTE);

    // dwControlType shares its word with dwControlID and overwrites the mute control's id.
    // dwLineID still holds the speaker line from the previous answer, and a query by type looks on
    // that line.
    lc.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    ASSERT_EQ(mixerGetLineControls(0, &lc, MIXER_GETLINECONTROLSF_ONEBYTYPE), MMSYSERR_NOERROR);
    EXPECT_EQ(control.dwControlID, kVolumeControl);
    EXPECT_EQ(lc.cControls, 1u);

    // Written to the same shared word, now read as an id again.
    lc.dwControlID = 77;
    EXPECT_EQ(mixerGetLineControls(0, &lc, MIXER_GETLINECONTROLSF_ONEBYID), MIXERR_INVALCONTROL);
}

TEST_F(MixerTest, LineControlsRefusals) {
    MIXERCONTROL controls[2];
    // Builds a valid request each time, so every case below differs from a good one in a single
    // field and its error can have just one cause.
    auto request = [&] {
        MIXERLINECONTROLS lc{};
        lc.cbStruct = sizeof lc;
        lc.dwLineID = kSpeakerLine;
        lc.cControls = 2;
        lc.cbmxctrl = sizeof(MIXERCONTROL);
        lc.pamxctrl = controls;
        return lc;
    };
    MIXERLINECONTROLS no_count = request();
    no_count.cControls = 0;
    MIXERLINECONTROLS small_records = request();
    small_records.cbmxctrl = sizeof(MIXERCONTROL) - 4;
    MIXERLINECONTROLS no_records = request();
    no_records.pamxctrl = nullptr;
    MIXERLINECONTROLS small_request = request();
    small_request.cbStruct = 8;
    MIXERLINECONTROLS other_line = request();
    other_line.dwLineID = 5;
    struct Case {
        const char* what;
        MIXERLINECONTROLS* lc;
        MMRESULT expected;
    };
    // The unknown line is the one case here that reaches the driver; the others are refused by
    // mixerGetLineControls itself. All of them name the mixer by id 0.
    const Case cases[] = {
        {"no controls asked for", &no_count, MMSYSERR_INVALPARAM},
        {"records smaller than a control", &small_records, MMSYSERR_INVALPARAM},
        {"no records", &no_records, MMSYSERR_INVALPARAM},
        {"request smaller than its record", &small_request, MMSYSERR_INVALPARAM},
        {"a line the driver does not have", &other_line, MIXERR_INVALLINE},
        {"no request", nullptr, MMSYSERR_INVALPARAM},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mixerGetLineControls(0, c.lc, MIXER_GETLINECONTROLSF_ALL), c.expected) << c.what;
}

TEST_F(MixerTest, ControlValuesAreSetAndRead) {
    HMIXER mixer = open();
    EXPECT_EQ(set_value(mixer, kVolumeControl, 0x1234), MMSYSERR_NOERROR);
    EXPECT_EQ(set_value(mixer, kMuteControl, 1), MMSYSERR_NOERROR);
    // Both values are read after both were set, so a driver that kept a single value for the two
    // controls would fail here.
    EXPECT_EQ(get_value(mixer, kVolumeControl), 0x1234u);
    EXPECT_EQ(get_value(mixer, kMuteControl), 1u);
    // The same values through the mixer's id.
    EXPECT_EQ(get_value(0, kVolumeControl, MIXER_OBJECTF_MIXER), 0x1234u);
    EXPECT_EQ(set_value(0, kMuteControl, 0, MIXER_OBJECTF_MIXER), MMSYSERR_NOERROR);
    // Set by id and read by handle: the value belongs to the device, not to one open of it.
    EXPECT_EQ(get_value(mixer, kMuteControl), 0u);
    mixerClose(mixer);
}

TEST_F(MixerTest, ControlDetailsRefusals) {
    HMIXER mixer = open();
    MIXERCONTROLDETAILS_UNSIGNED value{};
    auto request = [&] {
        MIXERCONTROLDETAILS d{};
        d.cbStruct = sizeof d;
        d.dwControlID = kVolumeControl;
        d.cChannels = 1;
        d.cbDetails = sizeof value;
        d.paDetails = &value;
        return d;
    };
    // This request has no fault, so the list text case can fail only because of its query bits.
    MIXERCONTROLDETAILS fine = request();
    MIXERCONTROLDETAILS no_details = request();
    no_details.paDetails = nullptr;
    MIXERCONTROLDETAILS no_detail_size = request();
    no_detail_size.cbDetails = 0;
    MIXERCONTROLDETAILS small = request();
    small.cbStruct = 12;
    MIXERCONTROLDETAILS other_control = request();
    other_control.dwControlID = 9;
    struct Case {
        const char* what;
        MIXERCONTROLDETAILS* d;
        DWORD query;
        MMRESULT expected;
    };
    // The first case is refused for its query, the next four for the request itself, and the last
    // by the driver, whose error comes back unchanged.
    const Case cases[] = {
        {"list texts are not offered", &fine, 1, MMSYSERR_NOTSUPPORTED},
        {"no detail records", &no_details, 0, MMSYSERR_INVALPARAM},
        {"detail records of no size", &no_detail_size, 0, MMSYSERR_INVALPARAM},
        {"request smaller than its record", &small, 0, MMSYSERR_INVALPARAM},
        {"no request", nullptr, 0, MMSYSERR_INVALPARAM},
        {"a control the driver does not have", &other_control, 0, MIXERR_INVALCONTROL},
    };
    // Getting and setting share their checks, so every request must be refused the same way by
    // both.
    for (const Case& c : cases) {
        EXPECT_EQ(mixerGetControlDetails(mixer, c.d, MIXER_OBJECTF_HMIXER | c.query), c.expected)
            << "get: " << c.what;
        EXPECT_EQ(mixerSetControlDetails(mixer, c.d, MIXER_OBJECTF_HMIXER | c.query), c.expected)
            << "set: " << c.what;
    }
    mixerClose(mixer);
}

TEST_F(MixerTest, ControlChangeReachesTheCallbackWindow) {
    HWND window = mv::testing::make_test_window();
    // For CALLBACK_WINDOW the callback argument is the window handle itself.
    HMIXER watching = open(window, 0, CALLBACK_WINDOW);
    HMIXER silent = open();  // a client without a callback is passed over
    ASSERT_EQ(set_value(silent, kVolumeControl, 0x4000), MMSYSERR_NOERROR);

    MSG msg{};
    ASSERT_TRUE(mv::testing::wait_message(window, MM_MIXM_CONTROL_CHANGE, &msg));
    EXPECT_EQ(msg.hwnd, window);
    // The change was made through `silent`, yet wParam names `watching`: a notice carries the
    // handle of the client being told, not of the one that made the change.
    EXPECT_EQ(msg.wParam, watching);
    EXPECT_EQ(msg.lParam, static_cast<LPARAM>(kVolumeControl));

    // From a thread of the driver's own, as its notify thread does.
    auto notify = driver_export<void (*)(DWORD)>(kDriverA, "testdrv_notify_control");
    // The thread has ended before the wait begins, so the driver has already sent its notice by
    // then.
    std::thread([notify] { notify(kMuteControl); }).join();
    ASSERT_TRUE(mv::testing::wait_message(window, MM_MIXM_CONTROL_CHANGE, &msg));
    EXPECT_EQ(msg.wParam, watching);
    EXPECT_EQ(msg.lParam, static_cast<LPARAM>(kMuteControl));
    // The two changes gave exactly two messages. One more would mean a notice sent twice, or one
    // sent for the client without a callback.
    EXPECT_FALSE(PeekMessage(&msg, window, 0, 0, PM_REMOVE));

    // The mixers are closed before the window goes, so the driver never holds a callback to a
    // destroyed window.
    mixerClose(watching);
    mixerClose(silent);
    DestroyWindow(window);
}

// What one callback call received; its last parameter is not kept.
struct Notice {
    HDRVR device;
    UINT msg;
    DWORD_PTR instance;
    DWORD_PTR param1;
};
// Global because the driver calls a plain function pointer, which cannot capture anything. It has
// no lock: the test reads it after the call that caused the notice has returned.
std::vector<Notice> g_notices;

void record_notice(HDRVR device, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    g_notices.push_back({device, msg, instance, param1});
}

TEST_F(MixerTest, ControlChangeReachesTheCallbackFunction) {
    // The vector outlives a single test run, so notices from an earlier run must be dropped first.
    g_notices.clear();
    HMIXER mixer = open(reinterpret_cast<DWORD_PTR>(&record_notice), 0xC0FFEE, CALLBACK_FUNCTION);
    ASSERT_EQ(set_value(mixer, kMuteControl, 1), MMSYSERR_NOERROR);
    // Unlike the window test this one does not wait: the driver calls the function before
    // mixerSetControlDetails returns.
    ASSERT_EQ(g_notices.size(), 1u);
    // The first callback argument is the handle from mixerOpen, which the driver got in
    // MIXEROPENDESC; it is not the driver's own handle.
    EXPECT_EQ(g_notices[0].device, mixer);
    EXPECT_EQ(g_notices[0].msg, MM_MIXM_CONTROL_CHANGE);
    // The instance given to mixerOpen comes back untouched, so a caller can use it to find its own
    // data.
    EXPECT_EQ(g_notices[0].instance, 0xC0FFEEu);
    EXPECT_EQ(g_notices[0].param1, kMuteControl);
    mixerClose(mixer);
}

}  // namespace
