// The TAPI provider search of the uninstaller, over a telephony library
// whose list does not fit the first buffer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "install/uninst/presence.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"

namespace {

// Runs the body in a child process and gives back its result, so the test process itself does not
// load the telephony library. A body reports by number: 0 for success, another value for the step
// that failed.
int run(std::function<int()> body) {
    return mv::testing::wait_child(mv::testing::start_child(std::move(body)));
}

// A removed provider is recognised by a session file named after its id, "removed-777" for
// provider 777.
bool removed(DWORD id) {
    std::string text;
    return mv::platform::read_file(mv::platform::session_path("removed-" + std::to_string(id)),
                                   text);
}

TEST(ProviderSearch, ALongListIsAskedForAgainAndItsLastProviderFound) {
    mv::testing::ScopedTestRoot root;
    ASSERT_TRUE(mv::testing::link_into_system_folder("mv_uninst_big_tapi.so", "TAPI32.DLL"));
    const std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Provider777";
    HKEY k = 0;
    // The "Lines" subkey makes the provider key a tree, so its deletion has to go below the top
    // level.
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, (key + "\\Lines").c_str(), &k), ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(run([] {
                  if (mv::uninst::find_tapi_provider("pvtsp32.TSP", false) != 1) return 1;
                  if (mv::uninst::find_tapi_provider("PvTspIp.tsp", true) != 0) return 2;
                  return mv::uninst::find_tapi_provider("PvTsp32.tsp", true) == 1 ? 0 : 3;
              }),
              0);
    EXPECT_TRUE(removed(777));
    EXPECT_NE(RegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
}

// No TAPI32.DLL is linked into the system folder here; the search must answer 0 even when asked to
// remove.
TEST(ProviderSearch, WithoutTelephonyNoProviderIsFound) {
    mv::testing::ScopedTestRoot root;
    EXPECT_EQ(run([] { return mv::uninst::find_tapi_provider("PvTsp32.tsp", true); }), 0);
}

}  // namespace
