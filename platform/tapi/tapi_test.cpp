// The telephony library loaded by name from the install layout, as the
// deliverables bind it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/handle_table.h"
#include "platform/loader/install_layout.h"
#include "platform/loader/library.h"
#include "platform/registry/registry.h"
#include "platform/tapi/provider_registry.h"
#include "platform/tapi/tapi.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_session.h"

namespace {

// The cast checks nothing: F has to match the exported function's real signature. A name that is
// not exported gives null, which SetUp looks for.
template <typename F>
F bind(HMODULE library, const char* name) {
    return reinterpret_cast<F>(GetProcAddress(library, name));
}

// Loads the library anew for each test and calls it only through looked-up pointers. The tests
// count on a provider list that is empty at the start.
class TapiLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Has to come before LoadLibrary, which finds the library by name in the installed files.
        // The test provider put there as mv_test_tsp.so is what the tests add as mv_test_tsp.dll.
        ASSERT_TRUE(
            mv::platform::install_system_files(mv::testing::program_dir(), {"mv_test_tsp.so"}));
        library_ = LoadLibrary("TAPI32.DLL");
        ASSERT_NE(library_, 0u);
        add_ = bind<lineAddProviderProc>(library_, "lineAddProvider");
        remove_ = bind<lineRemoveProviderProc>(library_, "lineRemoveProvider");
        list_ = bind<lineGetProviderListProc>(library_, "lineGetProviderList");
        init_ex_ = bind<lineInitializeExProc>(library_, "lineInitializeEx");
        init_ = bind<lineInitializeProc>(library_, "lineInitialize");
        shutdown_ = bind<lineShutdownProc>(library_, "lineShutdown");
        dialog_ = bind<lineTranslateDialogProc>(library_, "lineTranslateDialog");
        // A fatal failure here keeps the test body from running and calling a null pointer.
        ASSERT_TRUE(add_ && remove_ && list_ && init_ex_ && init_ && shutdown_ && dialog_);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when there may be no library to free.
        if (library_) FreeLibrary(library_);
    }

    // The providers' ids and file names as a list of `bytes` bytes shows them.
    std::vector<std::pair<DWORD, std::string>> providers(DWORD bytes = 4096,
                                                         DWORD* needed = nullptr) {
        // Filling with 0xCC instead of zeros makes a count, offset or terminator that the library
        // did not write show up as a wrong value.
        std::vector<BYTE> buffer(bytes, 0xCC);
        auto* list = reinterpret_cast<LINEPROVIDERLIST*>(buffer.data());
        list->dwTotalSize = bytes;
        EXPECT_EQ(list_(TAPI_VERSION_2_0, list), 0);
        if (needed) *needed = list->dwNeededSize;
        EXPECT_LE(list->dwUsedSize, bytes);
        std::vector<std::pair<DWORD, std::string>> out;
        auto* entries =
            reinterpret_cast<const LINEPROVIDERENTRY*>(buffer.data() + list->dwProviderListOffset);
        // Trusts the count to cover only entries that are present, which is what the short-list
        // test relies on.
        for (DWORD i = 0; i < list->dwNumProviders; ++i) {
            const LINEPROVIDERENTRY& e = entries[i];
            // Name and terminator have to end within the used part; the next check then reads the
            // last byte the size covers.
            EXPECT_LE(e.dwProviderFilenameOffset + e.dwProviderFilenameSize, list->dwUsedSize);
            const char* name =
                reinterpret_cast<const char*>(buffer.data() + e.dwProviderFilenameOffset);
            EXPECT_EQ(name[e.dwProviderFilenameSize - 1], '\0');
            out.emplace_back(e.dwPermanentProviderID, name);
        }
        return out;
    }

    // Members are destroyed after TearDown has run, so the root outlasts the loaded library.
    mv::testing::ScopedTestRoot root_;
    HMODULE library_ = 0;
    lineAddProviderProc add_ = nullptr;
    lineRemoveProviderProc remove_ = nullptr;
    lineGetProviderListProc list_ = nullptr;
    lineInitializeExProc init_ex_ = nullptr;
    lineInitializeProc init_ = nullptr;
    lineShutdownProc shutdown_ = nullptr;
    lineTranslateDialogProc dialog_ = nullptr;
};

// A callback for calls that insist on one; no test expects an event through it.
void no_events(DWORD, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}

TEST_F(TapiLibraryTest, ProvidersAreAddedListedAndRemovedWithPermanentIds) {
    EXPECT_TRUE(providers().empty());
    // The same provider library, once by name in the system folder and once
    // by its full path.
    const std::string by_name = "mv_test_tsp.dll";
    const std::string by_path = "C:\\WINDOWS\\SYSTEM32\\mv_test_tsp.dll";
    DWORD first = 0, second = 0, third = 0;
    ASSERT_EQ(add_(by_name.c_str(), 0, &first), 0);
    ASSERT_EQ(add_(by_path.c_str(), 0, &second), 0);
    EXPECT_NE(first, second);
    using List = std::vector<std::pair<DWORD, std::string>>;
    // Both entries stay, in the order of adding and with the text as the caller gave it, although
    // they lead to one library.
    EXPECT_EQ(providers(), (List{{first, by_name}, {second, by_path}}));

    ASSERT_EQ(remove_(first, 0), 0);
    EXPECT_EQ(providers(), (List{{second, by_path}}));
    // The id is gone after the first removal, so a second one is an error, not a silent success.
    EXPECT_EQ(remove_(first, 0), LINEERR_INVALPARAM);
    // A permanent id is never given twice.
    ASSERT_EQ(add_(by_name.c_str(), 0, &third), 0);
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
}

// Checks that a short buffer is no error: it gets whole entries only, plus the size to ask for
// next time.
TEST_F(TapiLibraryTest, AShortListHoldsTheProvidersThatFitWhole) {
    DWORD id = 0;
    // Writing the registrations directly avoids the need for real libraries behind the two names,
    // which lineAddProvider would demand.
    ASSERT_TRUE(mv::tapi::next_provider_id(&id));
    ASSERT_TRUE(mv::tapi::register_provider("first.tsp", id));
    ASSERT_TRUE(mv::tapi::register_provider("second.tsp", id + 1));
    DWORD needed = 0;
    // The fixed part, one entry, one name ("first.tsp" and its zero) and a
    // bit: the second provider does not fit.
    const DWORD room = sizeof(LINEPROVIDERLIST) + sizeof(LINEPROVIDERENTRY) + 10 + 15;
    // The room is 24 + 12 + 10 + 15 = 61 bytes. A second entry and its name take 12 + 11 = 23 more
    // than the first 46, so 69 are needed and 8 are lacking.
    auto shown = providers(room, &needed);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].second, "first.tsp");
    EXPECT_EQ(needed, sizeof(LINEPROVIDERLIST) + 2 * sizeof(LINEPROVIDERENTRY) + 10 + 11);
    // Exactly the reported 69 bytes must be enough for both.
    EXPECT_EQ(providers(needed).size(), 2u);

    LINEPROVIDERLIST small{};
    // One byte less than the fixed part: there is not even room to report the needed size.
    small.dwTotalSize = sizeof small - 1;
    EXPECT_EQ(list_(TAPI_VERSION_2_0, &small), LINEERR_STRUCTURETOOSMALL);
    small.dwTotalSize = sizeof small;
    EXPECT_EQ(list_(0x00010003, &small), LINEERR_INCOMPATIBLEAPIVERSION);
}

TEST_F(TapiLibraryTest, BadProviderArgumentsAreRefused) {
    DWORD id = 0;
    EXPECT_EQ(add_(nullptr, 0, &id), LINEERR_INVALPOINTER);
    EXPECT_EQ(add_("x.tsp", 0, nullptr), LINEERR_INVALPOINTER);
    EXPECT_EQ(add_("", 0, &id), LINEERR_INVALPARAM);
    // The name is refused for its length before it matters whether such a file exists.
    EXPECT_EQ(add_(std::string(300, 'x').c_str(), 0, &id), LINEERR_INVALPARAM);
    EXPECT_EQ(add_("x.tsp", 0x12345, &id), LINEERR_INVALPARAM);  // not a window
    EXPECT_EQ(add_("x.tsp", 0, &id), LINEERR_INVALPARAM);        // no such provider library
    // None of the refused calls may leave an entry behind.
    EXPECT_TRUE(providers().empty());
}

TEST_F(TapiLibraryTest, ANonAdministratorCannotChangeTheList) {
    mv::platform::set_session_administrator(false);
    DWORD id = 0;
    EXPECT_EQ(add_("mv_test_tsp.dll", 0, &id), LINEERR_OPERATIONFAILED);
    EXPECT_TRUE(providers().empty());
}

TEST_F(TapiLibraryTest, InitialisingGivesAnApplicationUntilItShutsDown) {
    HLINEAPP app = 0;
    // Starts at 99 so that the 0 expected below must have been written by the call.
    DWORD devices = 99;
    DWORD version = TAPI_VERSION_2_0;
    LINEINITIALIZEEXPARAMS params{};
    params.dwTotalSize = sizeof params;
    params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
    // The callback may be null here because the event option delivers messages through hEvent and
    // lineGetMessage.
    ASSERT_EQ(init_ex_(&app, 0, nullptr, "test", &devices, &version, &params), 0);
    EXPECT_NE(app, 0u);
    EXPECT_EQ(devices, 0u);
    EXPECT_GE(version, TAPI_VERSION_2_0);
    EXPECT_NE(params.hEvent, 0u);
    EXPECT_EQ(shutdown_(app), 0);
    EXPECT_EQ(shutdown_(app), LINEERR_INVALAPPHANDLE);
    // The event was TAPI's: lineShutdown closed it.
    EXPECT_FALSE(CloseHandle(params.hEvent));

    HLINEAPP old_app = 0;
    ASSERT_EQ(init_(&old_app, 0, no_events, "test", &devices), 0);
    // The handle of an application that was shut down is not handed out again at once, so a stale
    // one does not reach its successor.
    EXPECT_NE(old_app, app);
    EXPECT_EQ(shutdown_(old_app), 0);
}

TEST_F(TapiLibraryTest, InitialisingRefusesWhatItCannotServe) {
    HLINEAPP app = 0;
    DWORD devices = 0;
    // Version 1.4, below what lineInitializeEx accepts; no parameters are passed, which selects
    // the hidden-window option.
    DWORD version = 0x00010004;
    EXPECT_EQ(init_ex_(&app, 0, no_events, "t", &devices, &version, nullptr),
              LINEERR_INCOMPATIBLEAPIVERSION);
    version = TAPI_VERSION_2_0;
    // The hidden-window option needs a callback.
    EXPECT_EQ(init_ex_(&app, 0, nullptr, "t", &devices, &version, nullptr), LINEERR_INVALPOINTER);
    LINEINITIALIZEEXPARAMS params{};
    // 20 bytes instead of 24, cutting off dwCompletionKey.
    params.dwTotalSize = sizeof params - 4;
    params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
    EXPECT_EQ(init_ex_(&app, 0, no_events, "t", &devices, &version, &params),
              LINEERR_STRUCTURETOOSMALL);
    params.dwTotalSize = sizeof params;
    // Names none of the options, while size, version and callback are valid, so the option alone
    // causes the refusal.
    params.dwOptions = 7;
    EXPECT_EQ(init_ex_(&app, 0, no_events, "t", &devices, &version, &params), LINEERR_INVALPARAM);
    EXPECT_EQ(init_(&app, 0, nullptr, "t", &devices), LINEERR_INVALPOINTER);
}

TEST_F(TapiLibraryTest, DialingPropertiesShowTheCurrentLocation) {
    HKEY key = 0;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE,
                           "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations\\"
                           "Location3",
                           &key),
              0);
    // The size counts the terminating zero: four letters and one.
    RegSetValueEx(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>("Home"), 5);
    RegCloseKey(key);
    ASSERT_EQ(
        RegCreateKey(HKEY_LOCAL_MACHINE,
                     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations", &key),
        0);
    // Refers to the key Location3 by its number, not by its place among the locations.
    const DWORD current = 3;
    const DWORD version = 2;
    RegSetValueEx(key, "CurrentID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&current), 4);
    RegSetValueEx(key, "LocationListVersion", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&version),
                  4);
    RegCloseKey(key);

    LONG rc = -1;
    // The dialog call returns only when the dialog closes, so it needs its own thread while this
    // one finds and clicks the window.
    std::thread user([&] { rc = dialog_(0, 0, TAPI_VERSION_2_0, 0, nullptr); });
    const HWND dialog = mv::ui::automation::wait_window("Dialing Properties");
    ASSERT_NE(dialog, 0u);
    mv::ui::automation::WindowState state;
    ASSERT_TRUE(mv::ui::automation::describe(dialog, &state));
    for (const auto& c : state.controls) {
        // Control 100 lists the location names with the current one selected; 103 shows the name
        // of that location.
        if (c.id == 100) {
            EXPECT_EQ(c.items, std::vector<std::string>{"Home"});
            EXPECT_EQ(c.selection, 0);
        }
        if (c.id == 103) {
            EXPECT_EQ(c.text, "Home");
        }
    }
    EXPECT_TRUE(mv::ui::automation::click(mv::ui::automation::find_control(dialog, IDCANCEL)));
    // rc is written by the other thread and may be read only after the join. Cancelling still
    // counts as success, hence 0.
    user.join();
    EXPECT_EQ(rc, 0);

    EXPECT_EQ(dialog_(0, 0, 0x00010003, 0, nullptr), LINEERR_INCOMPATIBLEAPIVERSION);
    // Application 0 was accepted above, as the dialog needs no initialised application; another
    // handle has to be a known one.
    EXPECT_EQ(dialog_(77, 0, TAPI_VERSION_2_0, 0, nullptr), LINEERR_INVALAPPHANDLE);
    EXPECT_EQ(dialog_(0, 0, TAPI_VERSION_2_0, 0x4321, nullptr), LINEERR_INVALPARAM);
}

}  // namespace
