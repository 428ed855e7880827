// The late-bound telephony functions: without the library, with it, and
// with a library that lacks some of them. Each case runs in a child process,
// as the binding's state is the process's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "common/tapi_stubs.h"
#include "platform/loader/install_layout.h"
#include "platform/loader/library.h"
#include "platform/paths/win_paths.h"
#include "platform/testing/test_root.h"
#include "platform/ui/automation.h"
#include "platform/ui/ui_session.h"
#include "platform/window/window.h"

namespace {

namespace hide = mv::tapi_stubs::pvhide32;
namespace tsp = mv::tapi_stubs::pvtsp32;
namespace inst = mv::tapi_stubs::pv4tapi;
namespace uninst = mv::tapi_stubs::pvuninst;

// The line-initialising stubs need a callback to pass on; the tests look at return values only.
void no_events(DWORD, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}

// A user who closes every dialing-properties dialog that opens, with Cancel.
class DialogCloser {
  public:
    DialogCloser()
        : thread_([this] {
              while (!stop_) {
                  const HWND dialog = mv::ui::automation::find_window("Dialing Properties");
                  // A dialog that exists but is not shown yet is left for a later round, 2 ms on.
                  // Control 2 is the standard Cancel identifier.
                  if (dialog && IsWindowVisible(dialog))
                      mv::ui::automation::click(mv::ui::automation::find_control(dialog, 2));
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          }) {}
    ~DialogCloser() {
        // The flag must be set before the join: the loop has no other way out, so joining first
        // would wait for ever.
        stop_ = true;
        thread_.join();
    }

  private:
    // Declared before thread_ because members are initialised in declaration order: the thread
    // starts reading the flag as soon as it is constructed.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Every stub of every set, called once; the number of them that answered
// LINEERR_OPERATIONUNAVAIL.
int unavailable_stubs() {
    // The arguments need not be acceptable to a real library. A handle such as 12345 may well be
    // refused, but any answer other than LINEERR_OPERATIONUNAVAIL shows that the stub was bound.
    HLINEAPP app = 0;
    DWORD devices = 0;
    DWORD version = TAPI_VERSION_2_0;
    DWORD id = 0;
    LINEPROVIDERLIST list{};
    list.dwTotalSize = sizeof list;
    const LONG results[] = {
        hide::lineTranslateDialog(0, 0, TAPI_VERSION_2_0, 0, nullptr),
        tsp::lineInitialize(&app, 0, no_events, "t", &devices),
        tsp::lineInitializeEx(&app, 0, no_events, "t", &devices, &version, nullptr),
        tsp::lineShutdown(12345),
        tsp::lineTranslateDialog(0, 0, TAPI_VERSION_2_0, 0, nullptr),
        inst::lineAddProvider("x.tsp", 0, &id),
        inst::lineGetProviderList(TAPI_VERSION_2_0, &list),
        inst::lineInitializeEx(&app, 0, no_events, "t", &devices, &version, nullptr),
        inst::lineShutdown(12345),
        uninst::lineGetProviderList(TAPI_VERSION_2_0, &list),
        uninst::lineRemoveProvider(12345, 0),
    };
    int n = 0;
    for (LONG r : results) n += r == LINEERR_OPERATIONUNAVAIL;
    return n;
}
// Must equal the number of calls in the array above (1 + 4 + 4 + 2 over the four sets); a stub
// added there needs a new count here.
constexpr int kStubCount = 11;

// The library as "TAPI32.DLL" of the system folder, from a build file.
bool install_library_file(const std::string& build_file) {
    return mv::testing::link_into_system_folder(build_file, "TAPI32.DLL");
}

// The body's number is the child's result: 0 when it reached its end, otherwise the number of the
// check that stopped it.
int run(std::function<int()> body) {
    return mv::testing::wait_child(mv::testing::start_child(std::move(body)));
}

TEST(TapiBinding, WithoutTheLibraryEveryStubIsUnavailableAndLoadingIsTriedOnce) {
    mv::testing::ScopedTestRoot root;
    EXPECT_EQ(run([] {
                  // This round marks the library state and all eleven stub states unavailable.
                  if (unavailable_stubs() != kStubCount) return 1;
                  // The library arrives: a process that failed to load it
                  // never tries again.
                  if (!mv::platform::install_system_files(mv::testing::program_dir())) return 2;
                  // The stubs answer from their own states here, without asking the binding for
                  // the library again.
                  if (unavailable_stubs() != kStubCount) return 3;
                  // GetModuleHandle finds a module only if it is already loaded, so null shows
                  // that the newly installed file was not picked up.
                  if (GetModuleHandle("TAPI32.DLL")) return 4;
                  return 0;
              }),
              0);
}

TEST(TapiBinding, WithTheLibraryTheStubsCallItAndItIsLoadedOnce) {
    mv::testing::ScopedTestRoot root;
    ASSERT_TRUE(mv::platform::install_system_files(mv::testing::program_dir(), {"mv_test_tsp.so"}));
    EXPECT_EQ(
        run([] {
            DialogCloser user;
            // Returns only once the dialog is closed, which is why `user` must be running already
            // and must outlive the later calls that can open it.
            if (mv::win32::show_dialing_properties() != 0) return 1;
            // The binding itself can produce only LINEERR_OPERATIONUNAVAIL, so a version error
            // proves that the call reached the library with its arguments.
            if (tsp::lineTranslateDialog(0, 0, 0x00010003, 0, nullptr) !=
                LINEERR_INCOMPATIBLEAPIVERSION)
                return 2;
            DWORD id = 0;
            if (inst::lineAddProvider("mv_test_tsp.dll", 0, &id) != 0 || id == 0) return 3;
            // The id was given out through another set's stub; removing it here shows that both
            // sets reach the same library.
            if (uninst::lineRemoveProvider(id, 0) != 0) return 4;
            // The provider is gone after the first removal, so the same id is now refused by the
            // library.
            if (uninst::lineRemoveProvider(id, 0) != LINEERR_INVALPARAM) return 5;
            HLINEAPP app = 0;
            DWORD devices = 0;
            DWORD version = TAPI_VERSION_2_0;
            if (inst::lineInitializeEx(&app, 0, no_events, "t", &devices, &version, nullptr) != 0)
                return 6;
            if (inst::lineShutdown(app) != 0) return 7;
            if (unavailable_stubs() != 0) return 8;
            // One load for all the stubs: one free unloads the library.
            const HMODULE library = GetModuleHandle("TAPI32.DLL");
            // GetModuleHandle adds no reference, so this free takes back the binding's own. The
            // stubs still hold addresses into the unloaded library afterwards, so no stub may be
            // called past this point.
            if (!library || !FreeLibrary(library)) return 9;
            return GetModuleHandle("TAPI32.DLL") ? 10 : 0;
        }),
        0);
}

TEST(TapiBinding, AMissingFunctionFailsOnlyItsOwnStub) {
    mv::testing::ScopedTestRoot root;
    // This library exports only lineShutdown and lineGetProviderList, so in each set the stubs of
    // other functions must fail.
    ASSERT_TRUE(install_library_file("mv_tapi_partial.so"));
    EXPECT_EQ(run([] {
                  LINEPROVIDERLIST list{};
                  list.dwTotalSize = sizeof list;
                  if (uninst::lineGetProviderList(TAPI_VERSION_2_0, &list) != 0) return 1;
                  // The library writes this size itself, so the check shows that the list pointer
                  // went through the stub intact.
                  if (list.dwUsedSize != sizeof list) return 2;
                  if (uninst::lineRemoveProvider(1, 0) != LINEERR_OPERATIONUNAVAIL) return 3;
                  // The library accepts only handle 7: the 0 for 7 and the handle error for 8 show
                  // that both sets pass the argument on.
                  if (inst::lineShutdown(7) != 0 || tsp::lineShutdown(8) != LINEERR_INVALAPPHANDLE)
                      return 4;
                  if (hide::lineTranslateDialog(0, 0, TAPI_VERSION_2_0, 0, nullptr) !=
                      LINEERR_OPERATIONUNAVAIL)
                      return 5;
                  // Unavailable stays unavailable; the others keep working.
                  if (uninst::lineRemoveProvider(1, 0) != LINEERR_OPERATIONUNAVAIL) return 6;
                  return uninst::lineGetProviderList(TAPI_VERSION_2_0, &list) == 0 ? 0 : 7;
              }),
              0);
}

}  // namespace
