// The hardware set-up dialogs driven as a user would, in this process: the
// dialog runs on a thread of its own (as on the hidden window's thread) while
// the test reads and clicks it through the automation interface. The device
// libraries and the COM-port probe are stand-ins whose answers each test
// chooses; the probe reads the dialog as the user sees it at each try.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/os_class.h"
#include "hidden/hardware_setup/hardware_setup.h"
#include "hidden/hardware_setup/setup_templates.h"
#include "hidden/settings/settings.h"
#include "platform/core/win_errors.h"
#include "platform/mm/play_sound.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/os_version.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/ui/controls.h"
#include "platform/ui/drawing.h"
#include "platform/window/list_messages.h"

namespace mv::hidden {
namespace {

using namespace setup_control;
namespace automation = mv::ui::automation;
using mv::platform::OsClass;

// The stand-in PvDrv: the PC card is in when `g_pc_card`, and the IRQs in
// `g_free_irqs` are free.
std::atomic<bool> g_pc_card{false};
// Has no lock, unlike the atomics around it, so change it only while no dialog runs; the fixture
// refills it before a test calls open().
std::set<LONG> g_free_irqs;
// Successful initializations less shutdowns. The fixture does not reset it, so each test has to
// leave it balanced at 0.
std::atomic<int> g_pvdrv_users{0};

// Refuses a device type other than 17 before touching the version or the user count, so a wrong
// type shows as a failed start and not as a user left behind.
LONG pvdrv_initialize(PvEventCallback, LONG_PTR, PvIoCallback, LONG_PTR, PvIoCallback, LONG_PTR,
                      LONG device_type, LONG* version, LONG) {
    if (device_type != 17) return -1;
    *version = 1035;
    ++g_pvdrv_users;
    return 0;
}
LONG pvdrv_shutdown(LONG) {
    --g_pvdrv_users;
    return 0;
}
// Answers 0 for a free IRQ and -1 for a taken one: with the fixture's set {3, 4, 5, 7}, IRQ 5
// gives 0 and IRQ 6 gives -1.
LONG pvdrv_check_irq(LONG irq) {
    return g_free_irqs.count(irq) ? 0 : -1;
}
LONG pvdrv_dev_type(LONG query) {
    return query == 1 && g_pc_card ? 0 : -1;
}

// The stand-in KdxUSB: a device of model `g_usb_model` answers when
// `g_usb_there`, raising its events on the caller's thread.
std::atomic<bool> g_usb_there{false};
// Keeps its value from one test to the next, because the fixture does not reset it; a test that
// depends on the model sets it first.
std::atomic<LONG> g_usb_model{6};
// Set by usb_initialize and cleared by usb_shutdown. usb_open and usb_do_command call it
// unchecked, so they belong between those two calls.
PvEventCallback g_usb_callback = nullptr;
LONG_PTR g_usb_user = 0;

// Succeeds even when no device is there; the absence first shows in usb_open.
LONG usb_initialize(PvEventCallback callback, LONG_PTR user, PvIoCallback, LONG_PTR, PvIoCallback,
                    LONG_PTR, LONG, LONG* version, LONG) {
    g_usb_callback = callback;
    g_usb_user = user;
    *version = 2000;
    return 0;
}
LONG usb_shutdown(LONG) {
    g_usb_callback = nullptr;
    return 0;
}
// Event 127 arrives before this call returns, so the caller must be ready for its own callback
// while still inside open.
LONG usb_open() {
    if (!g_usb_there) return -1;
    g_usb_callback(127, 0, g_usb_user, nullptr, 0, 0);
    return 0;
}
LONG usb_close(LONG) {
    return 0;
}
// Each answer is raised inside the call: command 1 gives event 192 with the model, 17 gives event
// 193 with 4, and 33 gives event 226 with a data block. Other commands succeed without an event.
LONG usb_do_command(LONG command, LONG, LONG, LONG) {
    if (command == 1) g_usb_callback(192, g_usb_model, g_usb_user, nullptr, 0, 0);
    if (command == 17) g_usb_callback(193, 4, g_usb_user, nullptr, 0, 0);
    if (command == 33) {
        const unsigned char reply[] = {226, 8, 0x21, 0x43, 0x65, 0x07, 0x01, 0x02, 0x03, 0x2A};
        g_usb_callback(226, 8, g_usb_user, reply, 0, 0);
    }
    return 0;
}
LONG usb_dev_type(LONG, LONG) {
    return g_usb_model;
}

class SetupDialogTest : public ::testing::Test {
  protected:
    SetupDialogTest() {
        // These globals outlive a fixture, so each test begins again with no card, no USB device
        // and four free IRQs.
        g_pc_card = false;
        g_free_irqs = {3, 4, 5, 7};
        g_usb_there = false;
        pvdrv_.initialize = pvdrv_initialize;
        pvdrv_.shutdown = pvdrv_shutdown;
        pvdrv_.check_irq = pvdrv_check_irq;
        pvdrv_.get_dev_type = pvdrv_dev_type;
        usb_.initialize = usb_initialize;
        usb_.shutdown = usb_shutdown;
        usb_.open = usb_open;
        usb_.close = usb_close;
        usb_.do_command = usb_do_command;
        usb_.get_dev_type = usb_dev_type;
        SetupContext ctx;
        ctx.pvdrv = &pvdrv_;
        ctx.usb = &usb_;
        // The lock covers the list of published ports, not state_ itself; a test reads
        // state_.com_port after result() has waited for the dialog's thread.
        ctx.publish_com_port = [this] {
            std::lock_guard lock(mutex_);
            published_.push_back(state_.com_port);
        };
        // The call is logged before the answer is given, so a refused suspend (answer 0) still
        // appears in heard().
        ctx.suspend_port = [this] {
            note("suspend");
            return suspend_answer_;
        };
        ctx.resume_port = [this] { note("resume"); };
        // The mode goes into the log so that a test can check which one was asked for; a version_
        // of 0 plays a device that does not answer.
        ctx.version_word = [this](int mode) {
            note("version " + std::to_string(mode));
            return version_;
        };
        ctx.usb_handling = [this] { return usb_handling_; };
        // Looks the dialog up afresh and reads its prompt at the moment of the probe. The logged
        // line therefore shows that the prompt was already changed for this port before the port
        // was tried; a dialog that cannot be read leaves the prompt empty and the comparison
        // fails.
        ctx.check_com = [this](LONG port) {
            const HWND d = automation::find_window("Mervanto setup:");
            std::string prompt;
            automation::WindowState w;
            if (automation::describe(d, &w))
                for (const auto& c : w.controls)
                    if (c.id == kPrompt) prompt = c.text;
            note("check " + std::to_string(port) + ": " + prompt);
            return answering_.count(port) ? 1L : 0L;
        };
        setup_.set_context(std::move(ctx), kInstance);
        // Message boxes stay open until the test answers them, so a test that expects a box must
        // answer it before it calls result().
        automation::set_message_box_policy(mv::ui::session::BoxPolicy::Wait);
    }
    ~SetupDialogTest() override {
        // A test that stopped early leaves its dialogs to be cancelled.
        automation::set_message_box_policy(mv::ui::session::BoxPolicy::DefaultButton);
        // The future of std::async blocks in its destructor until the thread ends, so a dialog
        // left open would hang the whole run. Each pass waits up to 100 ms and then posts a cancel
        // to whichever dialogs are up, as closing an inner one leaves the outer one still open.
        // Without a call to open() the future is not valid and the loop is skipped.
        while (runner_.valid() &&
               runner_.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            for (const char* title : {"Manual configuration:", "Mervanto", "Mervanto setup:"})
                if (const HWND w = automation::find_window(title))
                    PostMessage(w, WM_COMMAND, IDCANCEL, 0);
        }
        mv::win32::forget_os_class();
    }

    void set_os(OsClass os) {
        // The session's OS is changed first and the remembered class dropped afterwards, so the
        // next query sees the new value. A failed ASSERT here leaves this helper but not the test
        // that called it.
        ASSERT_TRUE(mv::platform::set_session_os(os));
        mv::win32::forget_os_class();
    }
    void note(const std::string& what) {
        std::lock_guard lock(mutex_);
        heard_.push_back(what);
    }
    // Returns a copy made under the lock, because the dialog's thread may add a line while the
    // test compares.
    std::vector<std::string> heard() {
        std::lock_guard lock(mutex_);
        return heard_;
    }
    std::vector<DWORD> published() {
        std::lock_guard lock(mutex_);
        return published_;
    }
    void open() {
        // std::launch::async is required: a deferred task would not start until result() waits for
        // it, and the test would look for a window that is not there. Finish one dialog with
        // result() before opening the next, as both would use the same setup_ and result_.
        runner_ = std::async(std::launch::async, [this] { result_ = setup_.run_setup_dialog(); });
    }
    LRESULT result() {
        // The wait makes result_ readable, since the other thread writes it. wait() is used and
        // not get(), so the future stays valid and result() may be called again. It needs an
        // earlier open().
        runner_.wait();
        return result_;
    }
    static HWND control(HWND dialog, int id) { return automation::find_control(dialog, id); }
    // The device error dialog (a message box shares its caption).
    static HWND wait_error_dialog(HWND other = 0) {
        // Stays 0 when no such dialog appears within 15 seconds, which callers check before using
        // the handle.
        HWND found = 0;
        automation::wait_for(
            [&] {
                const HWND e = automation::find_window("Mervanto");
                // The kMessage control tells the dialog from a message box with the same caption.
                // `other` is the dialog just answered, which may still be closing when its
                // successor is awaited.
                if (!e || e == other || !IsWindowVisible(e) || !control(e, kMessage)) return false;
                found = e;
                return true;
            },
            15000);
        return found;
    }
    // A snapshot taken at the call, so read it again after each click. A control that is not found
    // gives a default state and no failure, which is why tests assert the dialog's handle first.
    static automation::ControlState state_of(HWND dialog, int id) {
        automation::WindowState w;
        automation::describe(dialog, &w);
        for (const auto& c : w.controls)
            if (c.id == id) return c;
        return {};
    }
    // The ports the system's serial driver lists, each "friendly name|port".
    void serial_enumeration(const std::vector<std::pair<std::string, std::string>>& ports) {
        // Two places are linked here: the Serial\Enum key holds Count and one numbered value per
        // port, and each value names the key under Enum that holds the friendly name and, one
        // level down, the port name. Port 0, for example, is ACPI\PNP0501\0. Call this before
        // open().
        HKEY e = 0;
        ASSERT_EQ(
            RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Serial\\Enum",
                           0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &e, nullptr),
            ERROR_SUCCESS);
        DWORD count = static_cast<DWORD>(ports.size());
        RegSetValueEx(e, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), 4);
        for (std::size_t i = 0; i < ports.size(); ++i) {
            const std::string instance = "ACPI\\PNP0501\\" + std::to_string(i);
            // REG_SZ data includes its closing null, hence the size plus one here and below.
            RegSetValueEx(e, std::to_string(i).c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(instance.c_str()),
                          static_cast<DWORD>(instance.size() + 1));
            const std::string path = "SYSTEM\\CurrentControlSet\\Enum\\" + instance;
            HKEY k = 0, p = 0;
            RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &k, nullptr);
            RegSetValueEx(k, "FriendlyName", 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(ports[i].first.c_str()),
                          static_cast<DWORD>(ports[i].first.size() + 1));
            RegCloseKey(k);
            if (ports[i].second.empty()) continue;  // no PortName
            RegCreateKeyEx(HKEY_LOCAL_MACHINE, (path + "\\Device Parameters").c_str(), 0, nullptr,
                           0, KEY_ALL_ACCESS, nullptr, &p, nullptr);
            RegSetValueEx(p, "PortName", 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(ports[i].second.c_str()),
                          static_cast<DWORD>(ports[i].second.size() + 1));
            RegCloseKey(p);
        }
        RegCloseKey(e);
    }

    static constexpr HINSTANCE kInstance = 0x7710;
    // Declared ahead of state_ and setup_, so the test root exists before they are built and is
    // removed after they are gone.
    mv::testing::ScopedTestRoot root_;
    AppState state_;
    HardwareSetup setup_{state_};
    PvDrvLibrary pvdrv_;
    UsbLibrary usb_;
    // Guards heard_ and published_. The answers below are read without it, so set them before
    // open() or while the dialog waits for input.
    std::mutex mutex_;
    std::vector<std::string> heard_;
    std::vector<DWORD> published_;
    int suspend_answer_ = 1;
    DWORD version_ = 0x0105;
    bool usb_handling_ = false;
    std::set<LONG> answering_;
    std::future<void> runner_;
    // A value no test expects, so a run that ended without a result is noticed.
    LRESULT result_ = -99;
};

TEST_F(SetupDialogTest, Nt4ListsTheSixPortsAndAsksForARestartOnlyAfterAFirstConfiguration) {
    set_os(OsClass::NT4);
    // Going from 99 to COM3 asks nothing, from COM2 to COM3 asks for a restart, and COM3 to COM3
    // changes nothing and asks nothing.
    const struct {
        DWORD at_open;
        int pick;  // COM1 is entry 0
        DWORD port;
        bool restart;
    } cases[] = {{99, 2, 3, false}, {2, 2, 3, true}, {3, 2, 3, false}};
    for (const auto& c : cases) {
        state_.com_port = c.at_open;
        open();
        const HWND d = automation::wait_window("Mervanto setup:");
        ASSERT_NE(d, 0u);
        const auto list = state_of(d, kList);
        EXPECT_EQ(list.items, (std::vector<std::string>{"Desktop on COM1", "Desktop on COM2",
                                                        "Desktop on COM3", "Desktop on COM4",
                                                        "Desktop on COM5", "Desktop on COM6"}));
        EXPECT_FALSE(state_of(d, kManual).visible);
        EXPECT_FALSE(state_of(d, kConfigure).visible);
        EXPECT_EQ(state_of(d, kPrompt).text.substr(0, 52),
                  "Please select the type and location of your Mervanto");
        ASSERT_TRUE(automation::pick(control(d, kList), c.pick));
        ASSERT_TRUE(automation::click(control(d, IDOK)));
        // The dialog's thread waits in the box, so result() would not return until the box is
        // answered.
        if (c.restart) {
            const HWND box = automation::find_message_box("Mervanto setup:");
            ASSERT_NE(box, 0u);
            ASSERT_TRUE(automation::answer_message_box(box, IDOK));
        }
        EXPECT_EQ(result(), 0);
        EXPECT_EQ(state_.com_port, c.port);
        // A port picked from the list must not leave a manual address behind.
        EXPECT_EQ(read_setting(Setting::ComAddress), 0u);
    }
    // Counts over the boxes of all three rounds, so a restart question in the first or third round
    // fails here too. The whole text is compared, so a change of wording must be made in both
    // places.
    int restarts = 0;
    for (const auto& b : automation::message_boxes())
        restarts += b.text == "You must restart Windows or your computer to accept this chage.";
    EXPECT_EQ(restarts, 1);
}

// Port 1 has to select "Desktop on COM1" although "Desktop on COM10" begins with the same text.
TEST_F(SetupDialogTest, TheEntryOfTheComPortIsFoundByItsWholeNumber) {
    set_os(OsClass::Win2000);
    serial_enumeration({{"Communications Port", "COM10"},
                        {"Communications Port", "COM1"},
                        {"MERVANTO PCMCIA Card", "COM4"},
                        {"Communications Port", ""}});
    state_.com_port = 1;
    open();
    const HWND d = automation::wait_window("Mervanto setup:");
    ASSERT_NE(d, 0u);
    const auto list = state_of(d, kList);
    // Sorted: the plug-and-play entries first; a port without its name is
    // COM and its place in the list.
    EXPECT_EQ(list.items, (std::vector<std::string>{"A PCMCIA card on COM4", "Desktop on COM1",
                                                    "Desktop on COM10", "Desktop on COM4"}));
    EXPECT_EQ(list.selection, 1);
    // The port stays suspended while the dialog is open; "resume" must not appear until it closes.
    EXPECT_EQ(heard(), std::vector<std::string>{"suspend"});

    // The entries are drawn by the dialog: the selected one on navy with its
    // selected picture, the others on white.
    mv::ui::Drawing drawing;
    ASSERT_TRUE(automation::read_drawing(control(d, kList), &drawing));
    const std::string text = mv::ui::format_drawing(drawing);
    // Rows are 16 high: row 0 starts at y 0, the selected row 1 at y 16 with its text at 17, and
    // row 2 has its text at 33. The pixel at (100, 20) therefore lies in row 1.
    EXPECT_NE(text.find("bitmap 0,0 129 16x16"), std::string::npos) << text;
    EXPECT_NE(text.find("bitmap 0,16 131 16x16"), std::string::npos) << text;
    EXPECT_NE(text.find("text 18,17 #ffffff \"Desktop on COM1\""), std::string::npos) << text;
    EXPECT_NE(text.find("text 18,33 #000000 \"Desktop on COM10\""), std::string::npos) << text;
    EXPECT_EQ(drawing.pixel_at(100, 20), RGB(0, 0, 128));

    // Cancel: the values at open come back.
    ASSERT_TRUE(automation::click(control(d, IDCANCEL)));
    EXPECT_EQ(result(), -1);
    EXPECT_EQ(state_.com_port, 1u);
    EXPECT_EQ(heard(), (std::vector<std::string>{"suspend", "resume"}));
}

TEST_F(SetupDialogTest, UnattendedSearchTriesEachEntryWithItsPromptAndTakesTheOneThatAnswers) {
    set_os(OsClass::Win2000);
    serial_enumeration({{"Communications Port", "COM1"},
                        {"Communications Port", "COM2"},
                        {"Communications Port", "COM3"}});
    state_.com_port = 0;
    // Makes the dialog search by itself on opening, so this test clicks nothing and just waits for
    // the end.
    state_.detection_mode = true;
    answering_ = {3};
    open();
    const HWND d = automation::wait_window("Mervanto setup:");
    ASSERT_NE(d, 0u);
    EXPECT_EQ(state_of(d, kDetecting).text.substr(0, 42),
              "\nSetup is now trying to automaticaly detec");
    EXPECT_EQ(result(), 0);
    // The search stops at the first port that answers. The port is resumed before the version is
    // asked for, since the device is reached again through it.
    EXPECT_EQ(heard(), (std::vector<std::string>{
                           "suspend",
                           "check 1: Testing for a\nDesktop on COM1\n\nPlease wait...",
                           "check 2: Testing for a\nDesktop on COM2\n\nPlease wait...",
                           "check 3: Testing for a\nDesktop on COM3\n\nPlease wait...",
                           "resume",
                           "version 2",
                       }));
    EXPECT_EQ(state_.com_port, 3u);
    EXPECT_EQ(published().back(), 3u);
    EXPECT_FALSE(state_.detection_mode);
    EXPECT_TRUE(automation::message_boxes().empty());  // no question while unattended
}

TEST_F(SetupDialogTest, UnattendedSearchWithNothingConnectedOffersRetryAndCancelOnly) {
    set_os(OsClass::XP);
    serial_enumeration({{"Communications Port", "COM1"}, {"Communications Port", "COM2"}});
    // The port and settings are given values that differ from an empty set-up, so that the checks
    // at the end show a real restore after two failed searches.
    state_.com_port = 2;
    write_setting(Setting::EnableManualConfiguration, 0);
    write_setting(Setting::ComAddress, 0x2F8);
    write_setting(Setting::ComIrq, 3);
    state_.detection_mode = true;
    open();
    HWND error = wait_error_dialog();
    ASSERT_NE(error, 0u);
    // An unattended run offers no way to configure or suspend; the attended search in the next
    // test has Configure enabled.
    EXPECT_FALSE(state_of(error, kErrorConfigure).enabled);
    EXPECT_FALSE(state_of(error, kSuspend).enabled);
    EXPECT_TRUE(state_of(error, kRetry).enabled);
    EXPECT_EQ(state_of(error, kMessage).text,
              "Mervanto device not located !\nPlease make sure the device is connected properly.");
    EXPECT_EQ(state_of(error, kInstructions).text.substr(0, 47),
              "If you have not connected the device yet, pleas");
    EXPECT_FALSE(state_of(error, kErrorIcon).visible);
    EXPECT_TRUE(state_of(error, kInformationIcon).visible);
    const auto beeps = mv::platform::speaker_record();
    EXPECT_EQ(std::count(beeps.begin(), beeps.end(), "beep 10"), 1);

    // Retry searches again, from the entry selected at open.
    ASSERT_TRUE(automation::click(control(error, kRetry)));
    // Passing the old handle keeps the dialog that is just closing from being taken for the new
    // one.
    error = wait_error_dialog(error);
    ASSERT_NE(error, 0u);
    ASSERT_TRUE(automation::click(control(error, IDCANCEL)));
    EXPECT_EQ(result(), -1);
    const std::string check2 = "check 2: Testing for a\nDesktop on COM2\n\nPlease wait...";
    const std::string check1 = "check 1: Testing for a\nDesktop on COM1\n\nPlease wait...";
    // COM2 was selected at open, so each search starts there and wraps round to COM1. Both
    // searches run within one suspend and resume, and no version is asked for as nothing was
    // found.
    EXPECT_EQ(heard(),
              (std::vector<std::string>{"suspend", check2, check1, check2, check1, "resume"}));
    // Cancel puts back the values the dialog opened with, exactly.
    EXPECT_EQ(state_.com_port, 2u);
    EXPECT_EQ(published().back(), 2u);
    EXPECT_EQ(read_setting(Setting::EnableManualConfiguration), 0u);
    EXPECT_EQ(read_setting(Setting::ComAddress), 0x2F8u);
    EXPECT_EQ(read_setting(Setting::ComIrq), 3u);
    EXPECT_FALSE(state_.detection_mode);
}

TEST_F(SetupDialogTest, AFoundLocationTheUserDeclinesEndsWithTheNoSelectionMessage) {
    set_os(OsClass::XP);
    serial_enumeration({{"Communications Port", "COM1"}});
    state_.com_port = 1;
    answering_ = {1};
    open();
    const HWND d = automation::wait_window("Mervanto setup:");
    ASSERT_NE(d, 0u);
    ASSERT_TRUE(automation::click(control(d, kAutoDetect)));
    const HWND box = automation::find_message_box("Mervanto");
    ASSERT_NE(box, 0u);
    // Answering No turns a successful search into an error of its own: the found port is not
    // taken, though it is the one already set.
    ASSERT_TRUE(automation::answer_message_box(box, IDNO));
    const HWND error = wait_error_dialog();
    ASSERT_NE(error, 0u);
    EXPECT_EQ(state_of(error, kMessage).text,
              "No selection was made !\nYou must make a selection to work with the device.");
    EXPECT_TRUE(state_of(error, kErrorConfigure).enabled);  // not unattended
    ASSERT_TRUE(automation::click(control(error, kErrorConfigure)));
    // Configure...: the dialog stays open with the prompt by OS.
    ASSERT_TRUE(automation::wait_for([&] { return state_of(d, kAutoDetect).enabled; }));
    // The XP prompt asks for the location, where the one on NT 4 asks for the type and location.
    EXPECT_EQ(state_of(d, kPrompt).text.substr(0, 40), "Please select the location where your Me");
    ASSERT_TRUE(automation::click(control(d, IDOK)));
    EXPECT_EQ(result(), 0);
    EXPECT_EQ(state_.com_port, 1u);
    bool asked = false;
    for (const auto& b : automation::message_boxes())
        asked |= b.text.find("Setup has detected a Desktop on COM1 !") == 0;
    EXPECT_TRUE(asked);
}

TEST_F(SetupDialogTest, Windows98ManualConfigurationTakesAValidAddressAndAFreeIrq) {
    set_os(OsClass::Win98);
    g_pc_card = true;
    write_setting(Setting::EnableManualConfiguration, 0);
    state_.com_port = 0;
    open();
    const HWND d = automation::wait_window("Mervanto setup:");
    ASSERT_NE(d, 0u);
    // No COM port opens here; the PC card comes through PvDrv.
    EXPECT_EQ(state_of(d, kList).items, std::vector<std::string>{"A PCMCIA device"});
    EXPECT_TRUE(state_of(d, kManual).visible);
    EXPECT_FALSE(state_of(d, kConfigure).enabled);
    ASSERT_TRUE(automation::click(control(d, kManual)));
    const HWND m = automation::wait_window("Manual configuration:");
    ASSERT_NE(m, 0u);
    EXPECT_EQ(state_of(m, kIrq).items, (std::vector<std::string>{"3", "4", "5", "7"}));
    EXPECT_EQ(g_pvdrv_users, 1);  // PvDrv is ready while the dialog is open
    const HWND address = control(m, kAddress);
    // "100" is well-formed hexadecimal and still refused, so form alone is not enough; "2g8" holds
    // a letter that is no hexadecimal digit, and an empty field counts as no address.
    for (const char* refused : {"100", "2g8", ""}) {
        ASSERT_TRUE(automation::type(address, refused));
        EXPECT_FALSE(state_of(m, IDOK).enabled) << refused;
    }
    // The text is read as hexadecimal, so "2f8" is stored as 0x2F8; entry 0 of the IRQ list is IRQ
    // 3.
    ASSERT_TRUE(automation::type(address, "2f8"));
    ASSERT_TRUE(automation::pick(control(m, kIrq), 0));
    ASSERT_TRUE(state_of(m, IDOK).enabled);
    ASSERT_TRUE(automation::click(control(m, kPcCard)));
    ASSERT_TRUE(automation::click(control(m, IDOK)));
    // Back in the set-up: PvDrv is shut down again and the rules follow the
    // manual configuration.
    ASSERT_TRUE(automation::wait_for([&] {
        // The three conditions come true at different moments on the dialog's thread, so they are
        // awaited together before the settings are read.
        return g_pvdrv_users == 0 && state_of(d, kConfigure).enabled && state_of(d, IDOK).enabled;
    }));
    EXPECT_EQ(read_setting(Setting::EnableManualConfiguration), 1u);
    EXPECT_EQ(read_setting(Setting::ComAddress), 0x2F8u);
    EXPECT_EQ(read_setting(Setting::ComIrq), 3u);
    EXPECT_EQ(read_setting(Setting::PnpDevice), 1u);
    EXPECT_EQ(state_of(d, kManual).check, 1);
    EXPECT_TRUE(state_of(d, kConfigure).enabled);
    EXPECT_FALSE(state_of(d, kList).enabled);
    ASSERT_TRUE(automation::click(control(d, IDOK)));
    EXPECT_EQ(result(), 0);
    // 0x2F8 is the customary address of COM2, so the manual configuration ends as port 2 although
    // the list offered no COM port.
    EXPECT_EQ(state_.com_port, 2u);
}

TEST_F(SetupDialogTest, ADeviceThatDoesNotAnswerAfterOkLeavesTheDialogOpen) {
    set_os(OsClass::XP);
    serial_enumeration({{"Communications Port", "COM1"}});
    state_.com_port = 1;
    version_ = 0;
    open();
    const HWND d = automation::wait_window("Mervanto setup:");
    ASSERT_NE(d, 0u);
    ASSERT_TRUE(automation::click(control(d, IDOK)));
    const HWND box = automation::find_message_box("Mervanto");
    ASSERT_NE(box, 0u);
    ASSERT_TRUE(automation::answer_message_box(box, IDOK));
    // The box's owner, the dialog, is enabled again once the box has gone.
    ASSERT_TRUE(automation::wait_for([&] { return IsWindowEnabled(d) != FALSE; }));
    EXPECT_EQ(state_of(d, kPrompt).text.substr(0, 30), "Please select the location whe");
    // Changed while the dialog waits for input, so the second OK on the same dialog meets a device
    // that answers.
    version_ = 0x0105;
    ASSERT_TRUE(automation::click(control(d, IDOK)));
    EXPECT_EQ(result(), 0);
}

// No click is needed as the dialog gives up by itself, and no "resume" may follow because the port
// was not suspended.
TEST_F(SetupDialogTest, APortThatCannotBeSuspendedEndsTheDialogAtOnce) {
    suspend_answer_ = 0;
    open();
    EXPECT_EQ(result(), -1);
    EXPECT_EQ(heard(), std::vector<std::string>{"suspend"});
}

TEST_F(SetupDialogTest, DeviceErrorMessagesByCodeAndShowWarnings) {
    // The first six codes have a text of their own; -5 stands for the codes without one, whose
    // number is put into a general message.
    const struct {
        LONG code;
        const char* message;
    } cases[] = {
        {-198,
         "Mervanto device not responding !\nPlease make sure the device is connected properly."},
        {-200, "ERROR: Serial port is not FIFO !"},
        {-201, "ERROR: Serial port not functioning !"},
        {-202, "ERROR: Resource contention - IRQ in use by another device !"},
        {-203, "ERROR: Invalid IRQ selected !"},
        {-204, "ERROR: Plug & Play information not found !"},
        {-5,
         "Mervanto device returned error (code: -5) !\nPlease make sure the device is connected "
         "properly."},
    };
    for (const auto& c : cases) {
        // Declared before `run`, whose destructor waits for the thread, so the variable outlives
        // the thread even when an ASSERT leaves the loop early.
        std::atomic<int> answer{-99};
        auto run = std::async(std::launch::async,
                              [&] { answer = setup_.show_device_error(0, false, c.code); });
        const HWND e = wait_error_dialog();
        ASSERT_NE(e, 0u);
        EXPECT_EQ(state_of(e, kMessage).text, c.message);
        EXPECT_TRUE(state_of(e, kErrorIcon).visible);
        ASSERT_TRUE(automation::click(control(e, kRetry)));
        run.wait();
        EXPECT_EQ(answer, kRetry);
    }
    // "Show Warnings" 0 silences the unforced dialog.
    write_setting(Setting::ShowWarnings, 0);
    // Called on the test's own thread, since no dialog may open; if one did, nobody would be there
    // to close it and the test would hang.
    EXPECT_EQ(setup_.show_device_error(0, false, 0), IDCANCEL);
}

TEST_F(SetupDialogTest, TheUsbProbeWritesTheFiveProperties) {
    // usb_open fails without a device, so the probe reports 0.
    EXPECT_EQ(setup_.probe_usb_device(), 0);  // nothing there
    g_usb_there = true;
    g_usb_model = 7;
    EXPECT_EQ(setup_.probe_usb_device(), 1);
    EXPECT_EQ(read_setting(Setting::DeviceCapabilities), 0x07654321u);
    EXPECT_EQ(read_setting(Setting::ExtendedDeviceCapabilities), 0x030201u);
    EXPECT_EQ(read_setting(Setting::DeviceBuild), 0x2Au);
    EXPECT_EQ(read_setting(Setting::DeviceModel), 7u);
    EXPECT_EQ(read_setting(Setting::DeviceRevision), 4u);
}

TEST_F(SetupDialogTest, TheUsbEntryNamesTheModelAndAComPortOf96SelectsIt) {
    set_os(OsClass::XP);
    serial_enumeration({{"Communications Port", "COM1"}});
    // The USB entry needs both this flag and a device that answers; the name in the list follows
    // from model 7.
    usb_handling_ = true;
    g_usb_there = true;
    g_usb_model = 7;
    state_.com_port = 96;
    open();
    const HWND d = automation::wait_window("Mervanto setup:");
    ASSERT_NE(d, 0u);
    const auto list = state_of(d, kList);
    EXPECT_EQ(list.items, (std::vector<std::string>{"A USB device: Mini-Zu@r", "Desktop on COM1"}));
    // Sorting puts the USB entry ahead of the desktop one, and port 96 selects it by kind and not
    // by a COM number.
    EXPECT_EQ(list.selection, 0);
    ASSERT_TRUE(automation::click(control(d, IDCANCEL)));
    EXPECT_EQ(result(), -1);
}

}  // namespace
}  // namespace mv::hidden
