// The dialing-properties dialog as a user drives it, and the locations and
// countries as applications read them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/kobj/kernel_objects.h"
#include "platform/loader/install_layout.h"
#include "platform/loader/shell_execute.h"
#include "platform/registry/registry.h"
#include "platform/tapi/locations.h"
#include "platform/tapi/tapi.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/ui/dialog.h"
#include "platform/window/window.h"

namespace {

namespace ui = mv::ui::automation;

// The numbers repeat the control ids of the dialog, which are private to its source file; a change
// there has to be made here too.
enum {
    kList = 100,
    kNew = 101,
    kRemove = 102,
    kName = 103,
    kCountry = 104,
    kArea = 105,
    kOutside = 106,
    kLongDistance = 107,
    kTone = 108,
    kPulse = 109
};

// The dialog on a thread of its own, as an application opens it.
class OpenDialog {
  public:
    // The dialog is modal and lineTranslateDialog does not return before it is closed, so it needs
    // a thread of its own while the test drives it. The constructor returns when the wait for the
    // window is over; tests check window() where a missing one matters.
    OpenDialog()
        : thread_([this] { result_ = lineTranslateDialog(0, 0, TAPI_VERSION_2_0, 0, nullptr); }) {
        window_ = ui::wait_window("Dialing Properties");
    }
    ~OpenDialog() {
        // Still joinable means close() was not called, for instance after a failed ASSERT. The
        // dialog is cancelled so that the thread can end; destroying a joinable std::thread would
        // terminate the whole test program.
        if (thread_.joinable()) {
            if (ui::find_control(window_, IDCANCEL)) ui::click(ui::find_control(window_, IDCANCEL));
            thread_.join();
        }
    }
    HWND window() const { return window_; }
    HWND control(int id) const { return ui::find_control(window_, id); }
    // Takes a fresh snapshot at each call, so a test sees the effect of its last action. An id
    // that is not found gives a default ControlState.
    ui::ControlState state(int id) const {
        ui::WindowState w;
        ui::describe(window_, &w);
        for (const auto& c : w.controls)
            if (c.id == id) return c;
        return {};
    }
    LONG close(int button) {
        EXPECT_TRUE(ui::click(control(button)));
        // Joining first makes result_ final and visible to this thread. It also leaves the
        // destructor nothing to do, and means close() can be called once per dialog.
        thread_.join();
        return result_;
    }

  private:
    // Members are initialised in the order of declaration. thread_ has to stay last, because it
    // starts at once and writes result_, which must have its initial value by then.
    LONG result_ = -1;
    HWND window_ = 0;
    std::thread thread_;
};

int index_of(const std::vector<std::string>& items, const std::string& item) {
    const auto it = std::find(items.begin(), items.end(), item);
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

// Starts without stored locations, so the dialog has to offer "My Location" by itself, then checks
// the same data in the dialog, in the store and through lineGetTranslateCaps.
TEST(DialingProperties, AFirstLocationIsMadeAndEditedInTheDialog) {
    mv::testing::ScopedTestRoot root;
    OpenDialog dialog;
    ASSERT_NE(dialog.window(), 0u);
    EXPECT_EQ(dialog.state(kList).items, std::vector<std::string>{"My Location"});
    EXPECT_TRUE(dialog.state(kRemove).enabled);
    ASSERT_TRUE(ui::type(dialog.control(kName), "Office"));
    EXPECT_EQ(dialog.state(kList).items, std::vector<std::string>{"Office"});
    // The country is looked up by name because its index depends on the order of the country
    // table.
    const int germany = index_of(dialog.state(kCountry).items, "Germany");
    ASSERT_GE(germany, 0);
    ASSERT_TRUE(ui::pick(dialog.control(kCountry), germany));
    ASSERT_TRUE(ui::type(dialog.control(kArea), "30"));
    ASSERT_TRUE(ui::type(dialog.control(kOutside), "0"));
    ASSERT_TRUE(ui::type(dialog.control(kLongDistance), "00"));
    ASSERT_TRUE(ui::click(dialog.control(kPulse)));
    // A second one, which becomes the current location.
    ASSERT_TRUE(ui::click(dialog.control(kNew)));
    ASSERT_TRUE(ui::type(dialog.control(kName), "Home"));
    EXPECT_EQ(dialog.state(kList).items, (std::vector<std::string>{"Office", "Home"}));
    EXPECT_EQ(dialog.state(kCountry).selection, germany);  // taken from the one before
    EXPECT_EQ(dialog.close(IDOK), 0);

    DWORD current = 0;
    const auto locations = mv::tapi::read_locations(&current);
    ASSERT_EQ(locations.size(), 2u);
    // The two are told apart by name, so the test does not depend on the order in which they are
    // read back.
    const mv::tapi::Location& office = locations[0].name == "Office" ? locations[0] : locations[1];
    const mv::tapi::Location& home = locations[0].name == "Home" ? locations[0] : locations[1];
    EXPECT_EQ(office.country, 49u);
    EXPECT_EQ(office.area_code, "30");
    EXPECT_EQ(office.outside_access, "0");
    EXPECT_EQ(office.long_distance_access, "00");
    EXPECT_FALSE(office.tone);
    // Office was set to pulse before "New" was pressed; a new location takes over the country but
    // not the dialing mode.
    EXPECT_TRUE(home.tone);
    EXPECT_NE(office.id, home.id);
    EXPECT_EQ(current, home.id);

    // As an application reads them.
    std::vector<BYTE> buffer(2048);
    auto* caps = reinterpret_cast<LINETRANSLATECAPS*>(buffer.data());
    caps->dwTotalSize = static_cast<DWORD>(buffer.size());
    ASSERT_EQ(lineGetTranslateCaps(0, TAPI_VERSION_2_0, caps), 0);
    EXPECT_EQ(caps->dwNumLocations, 2u);
    EXPECT_EQ(caps->dwCurrentLocationID, home.id);
    // Equal sizes show that 2048 bytes were enough and no text was left out.
    EXPECT_EQ(caps->dwUsedSize, caps->dwNeededSize);
    // A buffer with room for just the fixed part takes the branch that adds the sizes up without
    // writing. It must arrive at the same needed size as the branch that wrote the texts.
    LINETRANSLATECAPS small{};
    small.dwTotalSize = sizeof small;
    ASSERT_EQ(lineGetTranslateCaps(0, TAPI_VERSION_2_0, &small), 0);
    EXPECT_EQ(small.dwNeededSize, caps->dwNeededSize);
    EXPECT_EQ(small.dwLocationListSize, 0u);
}

TEST(DialingProperties, CancelWritesNothingAndRemoveTakesALocationAway) {
    mv::testing::ScopedTestRoot root;
    mv::tapi::Location a, b;
    a.name = "A";
    b.name = "B";
    // write_location also fills in the id, which the next lines use to make B current.
    ASSERT_TRUE(mv::tapi::write_location(a));
    ASSERT_TRUE(mv::tapi::write_location(b));
    ASSERT_TRUE(mv::tapi::write_current_location(b.id));
    {
        // The inner scopes end one dialog completely before the store is read and the next is
        // opened.
        OpenDialog dialog;
        EXPECT_EQ(dialog.state(kList).selection, 1);  // the current one
        ASSERT_TRUE(ui::type(dialog.control(kName), "Changed"));
        // Cancel is a success for the caller as well; that nothing was written shows in the names
        // read below.
        EXPECT_EQ(dialog.close(IDCANCEL), 0);
    }
    DWORD current = 0;
    auto locations = mv::tapi::read_locations(&current);
    ASSERT_EQ(locations.size(), 2u);
    EXPECT_EQ(locations[1].name, "B");
    {
        OpenDialog dialog;
        ASSERT_TRUE(ui::pick(dialog.control(kList), 0));
        // A goes away and the selection falls to index 0, which is now B, so OK stores B as the
        // current location.
        ASSERT_TRUE(ui::click(dialog.control(kRemove)));
        EXPECT_EQ(dialog.state(kList).items, std::vector<std::string>{"B"});
        EXPECT_EQ(dialog.close(IDOK), 0);
    }
    locations = mv::tapi::read_locations(&current);
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_EQ(locations[0].name, "B");
    EXPECT_EQ(current, b.id);
}

TEST(DialingProperties, LocationsOfAnOlderListAreFoundByTheirIdValue) {
    mv::testing::ScopedTestRoot root;
    // A list without "LocationListVersion": each key names its id itself.
    HKEY key = 0;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE,
                           "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations\\"
                           "Somewhere",
                           &key),
              0);
    const DWORD id = 12;
    RegSetValueEx(key, "ID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&id), sizeof id);
    // The length 4 covers "Far" and its terminator.
    RegSetValueEx(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>("Far"), 4);
    RegCloseKey(key);
    const auto locations = mv::tapi::read_locations(nullptr);
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_EQ(locations[0].id, 12u);
    EXPECT_EQ(locations[0].name, "Far");
    // 12 comes from the "ID" value and not from the key's name; 13 belongs to no location and is
    // refused.
    EXPECT_EQ(lineSetCurrentLocation(0, 12), 0);
    EXPECT_EQ(lineSetCurrentLocation(0, 13), LINEERR_INVALLOCATION);
}

TEST(DialingProperties, CountriesComeWholeOrByIdWithTheirRules) {
    mv::testing::ScopedTestRoot root;
    std::vector<BYTE> buffer(8192);
    auto* list = reinterpret_cast<LINECOUNTRYLIST*>(buffer.data());
    list->dwTotalSize = static_cast<DWORD>(buffer.size());
    ASSERT_EQ(lineGetCountry(49, TAPI_VERSION_2_0, list), 0);
    ASSERT_EQ(list->dwNumCountries, 1u);
    LINECOUNTRYENTRY e;
    // List and text offsets count from the start of the structure. The entry is copied out rather
    // than read in place.
    std::memcpy(&e, buffer.data() + list->dwCountryListOffset, sizeof e);
    EXPECT_EQ(e.dwCountryCode, 49u);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data() + e.dwCountryNameOffset), "Germany");
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data() + e.dwInternationalRuleOffset),
                 "00EFG");
    // The same buffer is used again; a count above 0 also shows that all entries fitted into it.
    EXPECT_EQ(lineGetCountry(0, TAPI_VERSION_2_0, list), 0);
    EXPECT_GT(list->dwNumCountries, 10u);
    // Refused before the structure is cleared, so `list` still holds the sizes of the full table,
    // which the last check compares with.
    EXPECT_EQ(lineGetCountry(4242, TAPI_VERSION_2_0, list), LINEERR_INVALCOUNTRYCODE);
    LINECOUNTRYLIST small{};
    small.dwTotalSize = sizeof small;
    ASSERT_EQ(lineGetCountry(0, TAPI_VERSION_2_0, &small), 0);
    EXPECT_EQ(small.dwNumCountries, 0u);
    EXPECT_EQ(small.dwNeededSize, list->dwNeededSize);
}

TEST(DialingProperties, TheControlPanelsTelephonyAppletShowsTheDialog) {
    mv::testing::ScopedTestRoot root;
    // The applet is a program of its own, so the system files have to be installed before the
    // shell is asked for it.
    ASSERT_TRUE(mv::platform::install_system_files(mv::testing::program_dir()));
    // As the provider's dialogs open it, through the shell.
    EXPECT_GT(ShellExecute(0, "open", "rundll32.exe", "shell32.dll,Control_RunDLL telephon.cpl",
                           nullptr, SW_SHOWNORMAL),
              32u);
    const HWND dialog = ui::wait_window("Dialing Properties", 20000);
    ASSERT_NE(dialog, 0u);
    DWORD pid = 0;
    GetWindowThreadProcessId(dialog, &pid);
    EXPECT_NE(pid, GetCurrentProcessId());  // the applet's own process
    ASSERT_TRUE(ui::click(ui::find_control(dialog, IDCANCEL)));
    // The dialog belongs to another process, so there is no thread to join and the test waits for
    // the window to disappear.
    EXPECT_TRUE(ui::wait_for([&] { return !IsWindow(dialog); }, 20000));

    // Three refusals: a verb other than "open" and a document without a program both give
    // SE_ERR_NOASSOC, while a program that does not exist gives SE_ERR_FNF.
    EXPECT_EQ(ShellExecute(0, "print", "rundll32.exe", nullptr, nullptr, SW_SHOWNORMAL),
              SE_ERR_NOASSOC);
    EXPECT_EQ(ShellExecute(0, "open", "readme.txt", nullptr, nullptr, SW_SHOWNORMAL),
              SE_ERR_NOASSOC);
    EXPECT_EQ(ShellExecute(0, nullptr, "nosuchprogram.exe", nullptr, nullptr, SW_SHOWNORMAL),
              SE_ERR_FNF);
}

}  // namespace
