// The plug-and-play devices of the family: finding them by system, removing
// them, and the INF files that go with the last device that needs them.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/os_class.h"
#include "install/uninst/pnp_devices.h"
#include "install/uninst/testing/uninst_test_support.h"
#include "install/uninst/uninst_state.h"
#include "install/uninst/uninstall_app.h"
#include "platform/core/file_attributes.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/loader/install_layout.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/os_version.h"
#include "platform/sysinfo/session_user.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/ui/message_box.h"
#include "sim/usb/usbsim_client.h"

namespace {

using namespace mv::uninst;
using namespace mv::uninst::testing;
using mv::platform::OsClass;
using mv::sim::usb::UsbSimClient;
namespace automation = mv::ui::automation;

constexpr const char* kFamilyClass =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{FF646F80-8DEF-11D2-9449-00105A075F6B}";
constexpr const char* kClass98 =
    "SYSTEM\\CurrentControlSet\\Services\\Class\\KadrixTelephonyAdapters";

// Each test starts from a fresh state() on XP in a test root, with the inf folders already made;
// tests for another system call set_os() themselves. Devices are described by registry values or
// by the USB simulator.
class PnpDevicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(mv::platform::install_system_files(mv::testing::program_dir()));
        set_os(OsClass::XP);
        // Presence checks write INF names into this state, so a leftover from an earlier test
        // would change what a removal deletes.
        state() = UninstState{};
        CreateDirectory((mv::platform::windows_directory() + "\\inf").c_str(), nullptr);
        CreateDirectory((mv::platform::windows_directory() + "\\inf\\other").c_str(), nullptr);
    }
    static void set_os(OsClass os) {
        mv::platform::set_session_os(os);
        mv::win32::forget_os_class();
    }
    static std::string inf(const std::string& name) {
        return mv::platform::windows_directory() + "\\inf\\" + name;
    }
    static void set(const std::string& key_path, const char* name, const std::string& text) {
        set_string(HKEY_LOCAL_MACHINE, key_path, name, text);
    }

    mv::testing::ScopedTestRoot root_;
};

TEST(InstalledInfName, OnlyAPlainOemNameIsUsed) {
    struct Case {
        const char* name;
        bool plain;
    };
    // Two names pass, in either letter case. The others fail for different reasons: "oem.inf" has
    // no digit, "oem1a.inf" has a letter after it, "oem1.pnf" has the wrong ending and
    // "C:\oem1.inf" does not start with "oem".
    const Case cases[] = {
        {"oem12.inf", true},
        {"OEM3.INF", true},
        {"oem.inf", false},
        {"oem1a.inf", false},
        {"..\\system32\\x.inf", false},
        {"oem1.inf\\..\\..\\x", false},
        {"oem1.pnf", false},
        {"C:\\oem1.inf", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(plain_oem_inf_name(c.name), c.plain) << c.name;
}

// The card's subkey has a plain INF name, which is stored and its file deleted. The serial one
// holds a path to another file: serial_inf stays empty, yet the device still counts as present.
TEST_F(PnpDevicesTest, OnXpTheCardIsFoundByItsClassKeyAndItsInfGoesWithIt) {
    set(std::string(kFamilyClass) + "\\0000", "DriverDesc", "Mervanto Velorand");
    set(std::string(kFamilyClass) + "\\0000", "InfPath", "oem7.inf");
    set(std::string(kFamilyClass) + "\\0001", "DriverDesc", "mervanto desktop");
    set(std::string(kFamilyClass) + "\\0001", "InfPath", "..\\system32\\x.inf");
    for (const char* f : {"oem7.inf", "oem7.pnf"}) put(inf(f));
    put(mv::platform::system_directory() + "\\x.inf");
    // These checks are more than assertions: the card's fills card_inf, which the removal below
    // needs to find oem7.inf.
    EXPECT_TRUE(device_present(DeviceKind::Card));
    EXPECT_TRUE(device_present(DeviceKind::Serial));
    EXPECT_EQ(state().card_inf, "oem7.inf");
    EXPECT_EQ(state().serial_inf, "");  // a path is never taken as the INF name
    EXPECT_TRUE(any_device_present());

    // No adapter was set up here, so the interface removals find nothing to remove; that still
    // counts as success and the INF files go.
    EXPECT_TRUE(remove_card_and_serial_devices(0, true, true));
    EXPECT_FALSE(exists(inf("oem7.inf")));
    EXPECT_FALSE(exists(inf("oem7.pnf")));
    EXPECT_TRUE(exists(mv::platform::system_directory() + "\\x.inf"));
}

// The family class key stays empty, so present_nt5() has to follow the card's service to its
// instance, from there to the class subkey {x}\0003 and so to oem9.inf.
TEST_F(PnpDevicesTest, OnXpTheCardsServiceLeadsToItsInfWhenTheClassKeyDoesNotNameIt) {
    set("SYSTEM\\CurrentControlSet\\Services\\KdxVelorand\\Enum", "0", "PCMCIA\\MERVANTO\\1");
    set("SYSTEM\\CurrentControlSet\\Enum\\PCMCIA\\MERVANTO\\1", "Driver", "{x}\\0003");
    set("SYSTEM\\CurrentControlSet\\Control\\Class\\{x}\\0003", "InfPath", "oem9.inf");
    EXPECT_TRUE(device_present(DeviceKind::Card));
    EXPECT_EQ(state().card_inf, "oem9.inf");
    // The serial model by the serial enumerator, with an INF path that names
    // another file: no name is stored, so it counts as absent.
    set("SYSTEM\\CurrentControlSet\\Enum\\SERENUM\\KRQ0005\\1", "DeviceDesc",
        "Mervanto DESKTOP v2");
    set("SYSTEM\\CurrentControlSet\\Enum\\SERENUM\\KRQ0005\\1", "Driver", "{x}\\0004");
    set("SYSTEM\\CurrentControlSet\\Control\\Class\\{x}\\0004", "InfPath", "..\\x.inf");
    EXPECT_FALSE(device_present(DeviceKind::Serial));
    set("SYSTEM\\CurrentControlSet\\Control\\Class\\{x}\\0004", "InfPath", "oem10.inf");
    // The same device with a plain name now counts; through the enumerator a stored name is the
    // condition for being present.
    EXPECT_TRUE(device_present(DeviceKind::Serial));
    EXPECT_EQ(state().serial_inf, "oem10.inf");
}

// The card has an entry under both class keys, matched by different texts: "Mervanto Veloran"
// under the first and "Mervanto PCMCIA " under nodriver. Both must go before the card counts as
// absent.
TEST_F(PnpDevicesTest, On98TheSharedFilesStayWhileTheOtherModelIsInstalled) {
    set_os(OsClass::Win98);
    set(std::string(kClass98) + "\\0000", "DriverDesc", "Mervanto Velorand PC card");
    set(std::string(kClass98) + "\\0001", "DriverDesc", "Mervanto DESKTOP serial");
    set("SYSTEM\\CurrentControlSet\\Services\\Class\\nodriver\\0000", "DriverDesc",
        "Mervanto PCMCIA adapter");
    // Falls under the "KdxT*.inf" pattern of remove_shared_9x_files().
    const std::string shared =
        mv::platform::windows_directory() + "\\inf\\other\\kadrix Communications Ltd.KdxT1.inf";
    put(shared);
    put(mv::platform::system_directory() + "\\lumo.vxd");
    EXPECT_TRUE(device_present(DeviceKind::Card));
    EXPECT_TRUE(device_present(DeviceKind::Serial));
    EXPECT_FALSE(device_present(DeviceKind::Zuar));  // no SetupAPI search for USB here

    // Only the card is chosen, and present_9x(false) still finds the serial entry at 0001, so the
    // shared files have to stay.
    EXPECT_TRUE(remove_card_and_serial_devices(0, true, false));
    EXPECT_FALSE(device_present(DeviceKind::Card));
    EXPECT_TRUE(device_present(DeviceKind::Serial));
    EXPECT_TRUE(exists(shared));
    EXPECT_TRUE(exists(mv::platform::system_directory() + "\\lumo.vxd"));

    // A device that cannot be removed is a failure.
    mv::platform::set_session_administrator(false);
    // The serial class key cannot be deleted, so opening it again succeeds and
    // remove_class_entries_9x() answers false.
    EXPECT_FALSE(remove_card_and_serial_devices(0, false, true));
    mv::platform::set_session_administrator(true);
    EXPECT_TRUE(device_present(DeviceKind::Serial));

    // With the card gone and the serial device removed, no model needs the shared files, so they
    // go this time.
    EXPECT_TRUE(remove_card_and_serial_devices(0, false, true));
    EXPECT_FALSE(device_present(DeviceKind::Serial));
    EXPECT_FALSE(exists(shared));
    EXPECT_FALSE(key_exists(HKEY_LOCAL_MACHINE, std::string(kClass98) + "\\0001"));
}

// Both kinds of evidence are laid out, a card's class entry and a plugged USB adapter, to show
// that NT4 ignores them.
TEST_F(PnpDevicesTest, NT4HasNoPlugAndPlayDevices) {
    set_os(OsClass::NT4);
    set(std::string(kFamilyClass) + "\\0000", "DriverDesc", "Mervanto Velorand");
    set(std::string(kFamilyClass) + "\\0000", "InfPath", "oem7.inf");
    ASSERT_TRUE(UsbSimClient::plug(7));
    EXPECT_FALSE(any_device_present());
    EXPECT_FALSE(device_present(DeviceKind::MiniZuar));
    // SetupApi does not load its library on NT4, so bound() is false and the answer is 0 although
    // the adapter with this id is plugged in.
    EXPECT_EQ(
        find_or_remove_device_by_hardware_id(
            false, "usb\\vid_0bef&pid_0007",
            GUID{0x4D36E96C, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}),
        0);

    // The device mode says so and ends.
    automation::set_message_box_policy(mv::ui::session::BoxPolicy::DefaultButton);
    // With nothing present the program shows one message and exits with 0; the policy set above
    // answers the box, so the run does not wait for a click.
    const auto run = mv::testing::run_program("PvUninst", {"-pnp"});
    EXPECT_EQ(run.exit_code, 0);
    const auto boxes = automation::message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "No Mervanto Plug and Play information found.");
    EXPECT_EQ(boxes[0].flags & MB_ICONMASK, MB_ICONINFORMATION);
}

// The name oem1.inf matches none of the "kdx_" patterns and has to survive; the other four are
// each covered by one of them.
TEST_F(PnpDevicesTest, TheUsbInfFilesGoOnlyWithTheLastUsbModel) {
    for (const char* f : {"kdx_usb.inf", "kdx_usb.pnf", "kdx_hid.inf", "kdx_wdm.pnf", "oem1.inf"})
        put(inf(f));
    // The number is the USB product id: 7 is the Mini-Zu@r (pid_0007) and 6 the Zu@r (pid_0006).
    auto mini = UsbSimClient::plug(7);
    auto zuar = UsbSimClient::plug(6);
    ASSERT_TRUE(mini && zuar);
    EXPECT_TRUE(device_present(DeviceKind::MiniZuar));
    EXPECT_TRUE(device_present(DeviceKind::Zuar));
    EXPECT_FALSE(device_present(DeviceKind::DesktopUsb));
    EXPECT_EQ(remove_device_by_interface(4), -2);

    // The Zu@r is not chosen and still plugged in, so remove_usb_devices() returns before it
    // deletes the INF files.
    EXPECT_TRUE(remove_usb_devices(0, false, true, false));
    EXPECT_FALSE(device_present(DeviceKind::MiniZuar));
    EXPECT_TRUE(device_present(DeviceKind::Zuar));
    EXPECT_TRUE(exists(inf("kdx_usb.inf")));

    EXPECT_TRUE(remove_usb_devices(0, false, false, true));
    EXPECT_FALSE(device_present(DeviceKind::Zuar));
    for (const char* f : {"kdx_usb.inf", "kdx_usb.pnf", "kdx_hid.inf", "kdx_wdm.pnf"})
        EXPECT_FALSE(exists(inf(f))) << f;
    EXPECT_TRUE(exists(inf("oem1.inf")));
}

TEST_F(PnpDevicesTest, TheDeviceModeRemovesAPluggedAdapterOnXp) {
    put(inf("kdx_usb.inf"));
    ASSERT_TRUE(UsbSimClient::plug(7));
    const pid_t p = mv::testing::spawn_program("PvUninst", {"-pnp"});
    ASSERT_GT(p, 0);
    const HWND dialog = automation::wait_window("Mervanto Plug & Play removal:", 20000);
    ASSERT_NE(dialog, 0u);
    automation::WindowState state;
    ASSERT_TRUE(automation::describe(dialog, &state));
    // The Mini-Zu@r is there, no Zu@r; nothing is ticked yet.
    const std::map<int, bool> enabled = {{1016, true}, {1017, false}, {IDOK, false}};
    for (const auto& c : state.controls) {
        auto it = enabled.find(c.id);
        if (it != enabled.end()) {
            EXPECT_EQ(c.enabled, it->second) << c.id;
        }
    }
    ASSERT_TRUE(automation::click(automation::find_control(dialog, 1016)));
    ASSERT_TRUE(automation::click(automation::find_control(dialog, IDOK)));
    for (const char* text : {"This will remove ALL Mervanto Plug & Play devices.",
                             "To finish uninstallation you must restart Windows"}) {
        HWND box = 0;
        ASSERT_TRUE(mv::testing::wait_until(
            [&] { return (box = automation::find_message_box("", 100)) != 0; }, 20000))
            << text;
        const auto boxes = automation::message_boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_NE(boxes.back().text.find(text), std::string::npos) << boxes.back().text;
        // Both texts begin with T, so the second letter tells them apart: "Th" is the question and
        // gets Yes, "To" is the restart notice and gets OK.
        ASSERT_TRUE(automation::answer_message_box(
            box, boxes.back().text[0] == 'T' && boxes.back().text[1] == 'h' ? IDYES : IDOK));
        // Waits until the box is gone; otherwise the next round could find this one again and
        // answer it with the wrong button.
        ASSERT_TRUE(mv::testing::wait_until([&] { return !IsWindow(box); }, 20000));
    }
    EXPECT_EQ(mv::testing::wait_child(p, 20000), 0);
    EXPECT_FALSE(device_present(DeviceKind::MiniZuar));
    EXPECT_FALSE(exists(inf("kdx_usb.inf")));
}

TEST_F(PnpDevicesTest, ADeviceThatStaysIsReportedAsAnError) {
    // On 98 the class keys are the devices; without the right to change
    // HKLM the card's key stays.
    set_os(OsClass::Win98);
    set(std::string(kClass98) + "\\0000", "DriverDesc", "Mervanto Velorand PC card");
    // Set before the program starts: its deletion of the class key then fails, and the key can
    // still be opened afterwards.
    mv::platform::set_session_administrator(false);
    // Upper case here, where the other tests pass "-pnp": both spellings open the device mode.
    const pid_t p = mv::testing::spawn_program("PvUninst", {"-PNP"});
    ASSERT_GT(p, 0);
    const HWND dialog = automation::wait_window("Mervanto Plug & Play removal:", kGuardMs);
    ASSERT_NE(dialog, 0u);
    // Only the card has a class entry, so 1013 can be ticked and 1014 cannot.
    EXPECT_TRUE(control_state(dialog, 1013).enabled);
    EXPECT_FALSE(control_state(dialog, 1014).enabled);
    click(dialog, 1013);
    click(dialog, IDOK);
    answer("This will remove ALL Mervanto Plug & Play devices.\n\nDo you want to continue ?",
           IDYES);
    answer("There was an error removing the Plug and Play driver/s.", IDOK);
    // The dialog stays for another try, and ends with Cancel.
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_TRUE(control_state(dialog, IDOK).enabled);
    click(dialog, IDCANCEL);
    EXPECT_EQ(mv::testing::wait_child(p, kGuardMs), 0);
    mv::platform::set_session_administrator(true);
    EXPECT_TRUE(device_present(DeviceKind::Card));
    const auto boxes = automation::message_boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().flags & MB_ICONMASK, MB_ICONERROR);
}

}  // namespace
