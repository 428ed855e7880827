// The provider in the telephony service across the real processes: the
// service loads PvTsp32, the test is the TAPI application, and PvHide32
// drives the simulated USB adapter in the kernel host.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/hidden_channel.h"
#include "hidden/log/hide_log.h"
#include "platform/core/session_root.h"
#include "platform/kernelhost/khost_client.h"
#include "platform/loader/install_layout.h"
#include "platform/mm/mmsystem.h"
#include "platform/registry/registry.h"
#include "platform/tapi/provider_registry.h"
#include "platform/tapi/tapi.h"
#include "platform/tapi/ui_side.h"
#include "platform/testing/child_output.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/wdmaud/registration.h"
#include "platform/window/window.h"
#include "sim/usb/usbsim_client.h"
#include "tsp/config_dialogs.h"
#include "tsp/dialog_block.h"
#include "tsp/testing/hidden_stand_in.h"
#include "tsp/testing/test_registry.h"

namespace mv::tsp {
namespace {

using namespace std::chrono_literals;

constexpr char kProviderFile[] = "C:\\Program Files\\Mervanto\\PvTsp32.tsp";

using mv::tsp::testing::eventually;

// Reads the file afresh on each call, which lets a test poll a log that another process is still
// writing.
std::string session_file(const std::string& name) {
    std::string text;
    platform::read_file(platform::session_path(name), text);
    return text;
}

std::string hidden_log() {
    std::string log;
    platform::read_file(hidden::hide_log_path(), log);
    return log;
}

// Turns little-endian 16-bit text inside a TAPI structure into a narrow string. Offset and size
// are in bytes: 4D 00 65 00 gives "Me". It stops at a zero character or at the size, and an odd
// last byte is ignored. Each character is cut to one byte, so it suits plain ASCII text.
std::string wide_text(const BYTE* base, DWORD offset, DWORD size) {
    std::string out;
    for (DWORD i = 0; i + 1 < size; i += 2) {
        const char16_t c = static_cast<char16_t>(base[offset + i] | base[offset + i + 1] << 8);
        if (c == 0) break;
        out += static_cast<char>(c);
    }
    return out;
}

// A structure of `size` bytes with guard bytes after it.
std::vector<BYTE> room(DWORD size) {
    // room(252) makes 268 bytes: 252 zeroed ones and 16 of 0xEE. Byte 252 is then the first guard,
    // and a changed value there shows a write past the size the caller gave.
    std::vector<BYTE> bytes(size + 16, 0xEE);
    std::memset(bytes.data(), 0, size);
    // TAPI's variable-size structures begin with dwTotalSize, which the caller must fill in before
    // the call.
    std::memcpy(bytes.data(), &size, sizeof size);
    return bytes;
}

// Gives each test its own root with the provider registered, and helpers that start the hidden
// application, the TAPI application and a ringing call. Tests pick the parts they need, since the
// provider must also answer while the hidden application is absent. The handles and the process ID
// kept here tell TearDown what is left to undo.
class ProviderInService : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(platform::install_system_files(mv::testing::program_dir()));
        // The free ID is taken first because the registration is made under it; tests later build
        // the provider's key name and expected line ID from it.
        ASSERT_TRUE(tapi::next_provider_id(&provider_id_));
        ASSERT_TRUE(tapi::register_provider(kProviderFile, provider_id_));
    }
    void TearDown() override {
        // The application leaves first, while the hidden process and the kernel host still run.
        // The logs are printed next, and the host is stopped last, after the processes that use
        // it.
        if (app_) lineShutdown(app_);
        if (HasFailure())
            std::fprintf(stderr, "--- service:\n%s--- hidden:\n%s",
                         session_file("tapi/tapisrv.log").c_str(), hidden_log().c_str());
        if (hidden_ > 0) {
            kill(hidden_, SIGTERM);
            // Waiting after the signal reaps the child, so it does not outlive the test's root.
            mv::testing::wait_child(hidden_, 5000);
        }
        khost::host_control({"host", "stop"}, false);
    }
    // PvHide32 set to a USB adapter, with a Zu@r plugged.
    void start_hidden_application() {
        HKEY key = 0;
        // The settings are written and the device plugged before the program is spawned, so both
        // are in place when it starts.
        ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, hidden_channel::kMachineKey, &key), 0);
        for (const auto& [name, value] : {std::pair{"Com-Port", 96u}, std::pair{"Handle USB", 1u}})
            RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
        RegCloseKey(key);
        ASSERT_EQ(device_.run({"plug", "6"}).error, 0u) << "the kernel host did not plug";
        hidden_ = mv::testing::spawn_program("PvHide32", {});
        ASSERT_GT(hidden_, 0);
        // The window is the sign that the program is up. Without this wait a test could open the
        // line before there is a hidden application to find.
        ASSERT_TRUE(eventually([] { return FindWindow(hidden_channel::kWindowClass, nullptr); }));
    }
    LONG start_app() {
        DWORD version = TAPI_VERSION_2_0;
        LINEINITIALIZEEXPARAMS params{};
        params.dwTotalSize = sizeof params;
        // The event option is what allows ring_for_offered_call to fetch its messages with
        // lineGetMessage rather than through a callback.
        params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
        return lineInitializeEx(&app_, 0, nullptr, "provider test", &devices_, &version, &params);
    }
    LONG stop_app() {
        const LONG rc = lineShutdown(app_);
        // Cleared so that TearDown does not shut the same handle down a second time.
        app_ = 0;
        return rc;
    }
    // Answers 0 when the open fails. Tests that care about the reason pass rc, which gets the TAPI
    // result in both cases.
    HLINE open_line(LONG* rc = nullptr) {
        HLINE line = 0;
        const LONG r = lineOpen(app_, 0, &line, TAPI_VERSION_2_0, 0, 0, LINECALLPRIVILEGE_OWNER,
                                LINEMEDIAMODE_INTERACTIVEVOICE, nullptr);
        if (rc) *rc = r;
        return r == 0 ? line : 0;
    }
    // PvHide32 and the line open; the line rings and offers a call.
    void ring_for_offered_call(HCALL* call) {
        // A fatal assertion leaves only the function it stands in, so the wrapper is needed to
        // stop this helper when the inner one has failed.
        ASSERT_NO_FATAL_FAILURE(start_hidden_application());
        ASSERT_EQ(start_app(), 0);
        ASSERT_NE(open_line(), 0u);
        ASSERT_TRUE(device_.ring("1500,500", 1));
        // The caller passes *call as 0, or the loop would not run. Other messages may come before
        // the offer, so up to 50 are read, and a failed or timed-out read ends the wait early.
        for (int i = 0; i < 50 && !*call; ++i) {
            LINEMESSAGE m{};
            if (lineGetMessage(app_, &m, 20000) != 0) break;
            // For LINE_CALLSTATE the message's device handle is the call's handle.
            if (m.dwMessageID == LINE_CALLSTATE && m.dwParam1 == LINECALLSTATE_OFFERING)
                *call = static_cast<HCALL>(m.hDevice);
        }
        ASSERT_NE(*call, 0u) << session_file("tapi/tapisrv.log");
    }
    // The device's capabilities with room for all of them.
    std::vector<BYTE> dev_caps() {
        auto bytes = room(kFullRoom);
        EXPECT_EQ(lineGetDevCaps(app_, 0, TAPI_VERSION_2_0, 0,
                                 reinterpret_cast<LINEDEVCAPS*>(bytes.data())),
                  0);
        return bytes;
    }
    static constexpr DWORD kFullRoom = 2048;
    // The dial-tone time-out of line 0's configuration (its third word), 0
    // when it cannot be read.
    DWORD configured_dial_tone_timeout() {
        // VARSTRING has six DWORDs, 24 bytes, and the configuration has three, 12 bytes: together
        // exactly 36.
        auto config = room(36);
        auto* v = reinterpret_cast<VARSTRING*>(config.data());
        EXPECT_EQ(lineGetDevConfig(0, v, "tapi/line"), 0);
        EXPECT_EQ(v->dwStringSize, 12u);
        // The expectation above does not stop the function, so this keeps the copy from using an
        // offset that belongs to no valid answer.
        if (v->dwStringSize != 12u) return 0;
        DWORD values[3];
        std::memcpy(values, config.data() + v->dwStringOffset, sizeof values);
        return values[2];
    }

    mv::testing::ScopedTestRoot root_;
    sim::usb::UsbSimClient device_;
    pid_t hidden_ = -1;
    DWORD provider_id_ = 0;
    HLINEAPP app_ = 0;
    DWORD devices_ = 0;
};

// Follows a line from negotiation to closing and opening again, with the hidden application
// present. Structures are asked at their fixed size first, to check how a too small buffer is
// reported, and with full room where the texts matter.
TEST_F(ProviderInService, TheServiceOpensTheLineAndReadsItsInformation) {
    ASSERT_NO_FATAL_FAILURE(start_hidden_application());
    ASSERT_EQ(start_app(), 0);
    EXPECT_EQ(devices_, 1u);
    DWORD version = 0;
    LINEEXTENSIONID ext{};
    // The application offers 1.4 to 2.2, and the agreed version must be 2.0, inside that range.
    ASSERT_EQ(lineNegotiateAPIVersion(app_, 0, TAPI_VERSION_1_4, TAPI_VERSION_2_2, &version, &ext),
              0);
    EXPECT_EQ(version, TAPI_VERSION_2_0);

    // The capabilities at their fixed size: the needed size, fixed fields only.
    auto fixed = room(252);
    auto* caps = reinterpret_cast<LINEDEVCAPS*>(fixed.data());
    ASSERT_EQ(lineGetDevCaps(app_, 0, TAPI_VERSION_2_0, 0, caps), 0);
    // The texts do not fit in 252 bytes: the needed size must say so, while the used size stays at
    // 252 and the name's size at 0.
    EXPECT_GT(caps->dwNeededSize, 252u);
    EXPECT_EQ(caps->dwUsedSize, 252u);
    EXPECT_EQ(caps->dwLineNameSize, 0u);
    EXPECT_EQ(caps->dwNumAddresses, 1u);
    EXPECT_EQ(caps->dwLineStates, 0x283Au);
    // The provider ID fills the upper 16 bits and the line's number, here 0, the lower: provider 2
    // gives 131072.
    EXPECT_EQ(caps->dwPermanentLineID, provider_id_ * 65536u);
    EXPECT_EQ(fixed[252], 0xEE);
    auto whole = dev_caps();
    // From here caps points into whole, and the offsets in it count from the start of that buffer.
    caps = reinterpret_cast<LINEDEVCAPS*>(whole.data());
    EXPECT_EQ(wide_text(whole.data(), caps->dwLineNameOffset, caps->dwLineNameSize),
              "Mervanto Device");
    EXPECT_EQ(wide_text(whole.data(), caps->dwProviderInfoOffset, caps->dwProviderInfoSize),
              "PvTsp32 (Mervanto Zu@r TAPI driver 1.08.82)");
    EXPECT_EQ(wide_text(whole.data(), caps->dwDeviceClassesOffset, caps->dwDeviceClassesSize),
              "tapi/line");

    LONG rc = -1;
    const HLINE line = open_line(&rc);
    ASSERT_EQ(rc, 0);
    // 0x3a is 58, the switching at rest. The line is logged by another process, so it is polled
    // for rather than expected at once.
    EXPECT_TRUE(eventually([] {
        return hidden_log().find("Default switching=0000003a") != std::string::npos;
    })) << hidden_log();

    auto status = room(88);
    auto* dev_status = reinterpret_cast<LINEDEVSTATUS*>(status.data());
    ASSERT_EQ(lineGetLineDevStatus(line, dev_status), 0);
    // Four bytes more than the 88 given are wanted, so the terminal modes are left out and their
    // size is 0.
    EXPECT_EQ(dev_status->dwNeededSize, 92u);
    EXPECT_EQ(dev_status->dwTerminalModesSize, 0u);
    // Both masked bits must be set; the others are left open.
    EXPECT_EQ(dev_status->dwDevStatusFlags & 0x5u, 0x5u);

    auto address = room(kFullRoom);
    auto* address_caps = reinterpret_cast<LINEADDRESSCAPS*>(address.data());
    ASSERT_EQ(lineGetAddressCaps(app_, 0, 0, TAPI_VERSION_2_0, 0, address_caps), 0);
    EXPECT_EQ(wide_text(address.data(), address_caps->dwAddressOffset, address_caps->dwAddressSize),
              "Mervanto Device, Address 0");
    auto address_status = room(64);
    ASSERT_EQ(
        lineGetAddressStatus(line, 0, reinterpret_cast<LINEADDRESSSTATUS*>(address_status.data())),
        0);
    EXPECT_EQ(reinterpret_cast<LINEADDRESSSTATUS*>(address_status.data())->dwNeededSize, 68u);

    // Identifiers: the line's own and the port of "Com-Port" 96.
    auto id = room(64);
    auto* v = reinterpret_cast<VARSTRING*>(id.data());
    ASSERT_EQ(lineGetID(line, 0, 0, LINECALLSELECT_LINE, v, "tapi/line"), 0);
    EXPECT_EQ(v->dwStringFormat, STRINGFORMAT_BINARY);
    EXPECT_EQ(v->dwStringSize, 4u);
    // A fresh buffer, so that nothing from the first query can pass for the answer to the second.
    id = room(64);
    v = reinterpret_cast<VARSTRING*>(id.data());
    ASSERT_EQ(lineGetID(line, 0, 0, LINECALLSELECT_LINE, v, "comm"), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(id.data() + v->dwStringOffset), "COM96");

    EXPECT_EQ(lineClose(line), 0);
    // The last application leaving shuts the provider down; the next brings
    // it up again.
    ASSERT_EQ(stop_app(), 0);
    // The shutdown must be seen before the next start, or the new application could join the
    // provider that is still running and the restart would go untested.
    ASSERT_TRUE(eventually([] {
        return session_file("tapi/tapisrv.log").find("shut the provider") != std::string::npos;
    }));
    ASSERT_EQ(start_app(), 0);
    EXPECT_EQ(devices_, 1u);
    EXPECT_NE(open_line(), 0u);
}

// The line is still counted and described without the hidden application, but with no media modes,
// and opening it fails with LINEERR_NODRIVER.
TEST_F(ProviderInService, WithoutTheHiddenApplicationTheLineHasItsPlainValues) {
    ASSERT_EQ(start_app(), 0);
    EXPECT_EQ(devices_, 1u);
    auto whole = dev_caps();
    auto* caps = reinterpret_cast<LINEDEVCAPS*>(whole.data());
    EXPECT_EQ(caps->dwMediaModes, 0u);
    EXPECT_EQ(caps->dwLineFeatures, LINEFEATURE_SETTERMINAL);
    auto address = room(kFullRoom);
    auto* address_caps = reinterpret_cast<LINEADDRESSCAPS*>(address.data());
    ASSERT_EQ(lineGetAddressCaps(app_, 0, 0, TAPI_VERSION_2_0, 0, address_caps), 0);
    EXPECT_EQ(address_caps->dwCallStates, 0x8003u);
    EXPECT_EQ(address_caps->dwCallFeatures,
              LINECALLFEATURE_MONITORMEDIA | LINECALLFEATURE_SETTERMINAL);
    // Starts at 0, a success, so the error expected below can only come from the open.
    LONG rc = 0;
    EXPECT_EQ(open_line(&rc), 0u);
    EXPECT_EQ(rc, LINEERR_NODRIVER);
}

// Uses one block in three steps: a read while the provider is not running, a refused call with a
// wrong size, and a write to the running provider.
TEST_F(ProviderInService, TheDialogSidesBlockReachesTheProvider) {
    // A stored setting, read while no application runs the provider.
    HKEY key = 0;
    const std::string provider_key =
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Provider" +
        std::to_string(provider_id_);
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, provider_key.c_str(), &key), 0);
    // Differs from the default of 6 seconds, so a 13 in the block proves that the stored value was
    // read.
    const DWORD timeout = 13;
    RegSetValueEx(key, "DialToneTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&timeout),
                  sizeof timeout);
    RegCloseKey(key);
    ASSERT_NO_FATAL_FAILURE(start_hidden_application());

    GenericDialogBlock block{};
    block.dwSize = kDialogBlockSize;
    ASSERT_EQ(tapi::app::ui_callback(provider_id_, 3, &block, sizeof block), 0);
    EXPECT_EQ(block.bProviderRunning, 0);
    EXPECT_EQ(block.dwDialToneTimeout, 13u);
    EXPECT_EQ(block.hHiddenWindow, FindWindow(hidden_channel::kWindowClass, nullptr));

    // A cut block is left as it was.
    GenericDialogBlock cut = block;
    cut.dwSize = 291;
    // Copied after the size was changed, so the comparison covers the whole block, the wrong size
    // included.
    const GenericDialogBlock before = cut;
    EXPECT_EQ(tapi::app::ui_callback(provider_id_, 3, &cut, sizeof cut), LINEERR_INVALPARAM);
    EXPECT_EQ(std::memcmp(&cut, &before, sizeof cut), 0);

    // A write to the running provider changes its configuration.
    ASSERT_EQ(start_app(), 0);
    // The block still holds the values read above, so the time-out is the one setting this write
    // alters.
    block.bSet = 1;
    block.dwDialToneTimeout = 21;
    ASSERT_EQ(tapi::app::ui_callback(0, 1, &block, sizeof block), 0);
    // Read back through lineGetDevConfig, a different path from the block that wrote it.
    EXPECT_EQ(configured_dial_tone_timeout(), 21u);
}

// The line is opened by a separate process, since the test cannot kill itself and then look at the
// result.
TEST_F(ProviderInService, AKilledApplicationsLineIsClosed) {
    ASSERT_NO_FATAL_FAILURE(start_hidden_application());
    int fd = -1;
    const pid_t console =
        mv::testing::spawn_program("mvtapi", {"--listen", "open", "0"}, &fd, true);
    ASSERT_GT(console, 0);
    mv::testing::ChildOutput out(console, fd);
    ASSERT_TRUE(out.wait_for("line 0 open")) << out.text();
    // The open must have reached the hidden application before the kill, otherwise there would be
    // no open plug to close.
    EXPECT_TRUE(eventually([] {
        return hidden_log().find(" OPEN_PLUG Command from PSTN") != std::string::npos;
    })) << hidden_log();
    // SIGKILL leaves the console no chance to close the line or shut down, so the close seen below
    // has to come from the service's side.
    kill(console, SIGKILL);
    ASSERT_TRUE(out.wait_end());
    mv::testing::wait_child(console, 5000);
    EXPECT_TRUE(eventually([] {
        return hidden_log().find(" CLOSE_PLUG Command from PSTN") != std::string::npos;
    })) << hidden_log();
}

// A ring offers a call: its status comes with its features and its
// information with its ID, through the service's lent structures.
TEST_F(ProviderInService, AnOfferedCallsStatusAndInformation) {
    HCALL call = 0;
    ASSERT_NO_FATAL_FAILURE(ring_for_offered_call(&call));

    LINECALLSTATUS status{};
    status.dwTotalSize = sizeof status;
    ASSERT_EQ(lineGetCallStatus(call, &status), 0);
    EXPECT_EQ(status.dwCallState, LINECALLSTATE_OFFERING);
    EXPECT_NE(status.dwCallFeatures & LINECALLFEATURE_ACCEPT, 0u);
    EXPECT_NE(status.dwCallFeatures & LINECALLFEATURE_SETTERMINAL, 0u);

    // 324 bytes hold the fixed part alone: the used size stops there while the needed size asks
    // for at least four more.
    auto info = room(324);
    auto* call_info = reinterpret_cast<LINECALLINFO*>(info.data());
    ASSERT_EQ(lineGetCallInfo(call, call_info), 0);
    EXPECT_NE(call_info->dwCallID, 0u);
    EXPECT_EQ(call_info->dwRate, 64000u);
    EXPECT_GE(call_info->dwNeededSize, 328u);
    EXPECT_EQ(call_info->dwUsedSize, 324u);
}

// The wave devices of an offered call are the adapter's own USB audio
// devices, which the system's wave driver serves: each of the two classes
// answers its device, and both are the one device's.
TEST_F(ProviderInService, AnOfferedCallsWaveDevicesAreTheAdaptersAudio) {
    // Done before the call is offered, so that the wave driver is registered when device IDs are
    // asked for.
    ASSERT_TRUE(wdmaud::register_system_wave_driver());
    HCALL call = 0;
    ASSERT_NO_FATAL_FAILURE(ring_for_offered_call(&call));
    std::string names[2];
    const char* classes[2] = {"wave/out", "wave/in"};
    for (int i = 0; i < 2; ++i) {
        auto bytes = room(64);
        auto* v = reinterpret_cast<VARSTRING*>(bytes.data());
        // With LINECALLSELECT_CALL the call handle selects the device; the line and address
        // arguments are left at 0.
        ASSERT_EQ(lineGetID(0, 0, call, LINECALLSELECT_CALL, v, classes[i]), 0) << classes[i];
        EXPECT_EQ(v->dwStringFormat, STRINGFORMAT_BINARY);
        ASSERT_EQ(v->dwStringSize, 4u) << classes[i];
        DWORD id = 0;
        std::memcpy(&id, bytes.data() + v->dwStringOffset, sizeof id);
        // Output and input devices are numbered separately, so equal IDs would prove nothing; the
        // product names are compared instead.
        if (i == 0) {
            WAVEOUTCAPS caps{};
            ASSERT_EQ(waveOutGetDevCaps(id, &caps, sizeof caps), MMSYSERR_NOERROR) << id;
            names[i] = caps.szPname;
        } else {
            WAVEINCAPS caps{};
            ASSERT_EQ(waveInGetDevCaps(id, &caps, sizeof caps), MMSYSERR_NOERROR) << id;
            names[i] = caps.szPname;
        }
    }
    // Two empty names would also be equal, so this check must stand beside the comparison.
    EXPECT_FALSE(names[0].empty());
    EXPECT_EQ(names[0], names[1]);
}

// The console application opens the line's configuration; the OK of its
// dialog reaches the running provider, which this application reads back.
TEST_F(ProviderInService, TheConsolesLineDialogOkIsSeenByAnotherApplication) {
    const std::string provider_key =
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Provider" +
        std::to_string(provider_id_);
    const std::string locations =
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations";
    ASSERT_TRUE(testing::SetMachineDword(provider_key, "DidSetup", 1));
    ASSERT_TRUE(testing::SetMachineDword(provider_key, "DialToneTimeout", 6));
    // These three values make location 1 current: with list version 2 the digits of "Location1"
    // give ID 1, which matches "CurrentID". Without them the provider finds no current location.
    ASSERT_TRUE(testing::SetMachineDword(locations, "LocationListVersion", 2));
    ASSERT_TRUE(testing::SetMachineDword(locations, "CurrentID", 1));
    ASSERT_TRUE(testing::SetMachineText(locations + "\\Location1", "Name", "Home"));
    ASSERT_NO_FATAL_FAILURE(start_hidden_application());
    // This application starts the provider before the console opens its dialog, so the dialog
    // works on a running provider and not just on stored settings.
    ASSERT_EQ(start_app(), 0);

    int fd = -1;
    const pid_t console =
        mv::testing::spawn_program("mvtapi", {"--listen", "config", "line"}, &fd, true);
    ASSERT_GT(console, 0);
    mv::testing::ChildOutput out(console, fd);
    namespace automation = mv::ui::automation;
    // The dialog belongs to the console's process and is found by its title, which takes time to
    // appear; the console's output explains a failure.
    const HWND dialog = automation::wait_window("Mervanto TAPI driver (1.08.82):", 20000);
    ASSERT_NE(dialog, 0u) << out.text();
    char shown[16] = {};
    GetWindowText(automation::find_control(dialog, cfg_id::kTimeout), shown, sizeof shown);
    // The 6 stored above must show before 17 is typed, which proves that the dialog loaded the
    // setting.
    EXPECT_STREQ(shown, "6");
    ASSERT_TRUE(automation::type(automation::find_control(dialog, cfg_id::kTimeout), "17"));
    ASSERT_TRUE(automation::click(automation::find_control(dialog, IDOK)));
    // The console reports once the dialog is done. Reading the configuration before that could
    // still find the old 6.
    ASSERT_TRUE(out.wait_for("config line: ok")) << out.text();
    EXPECT_EQ(configured_dial_tone_timeout(), 17u);

    // The console is asked to quit instead of being killed, so that its own exit code can be
    // checked after its output has ended.
    EXPECT_EQ(mv::testing::run_program("mvctl", {"tapi", "send", "quit"}).exit_code, 0);
    EXPECT_TRUE(out.wait_end()) << out.text();
    EXPECT_EQ(mv::testing::wait_child(console, 5000), 0);
}

}  // namespace
}  // namespace mv::tsp
