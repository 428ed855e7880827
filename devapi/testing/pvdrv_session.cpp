/*
 * Builds a test session in dependency order: OS class, system files, port setting, simulated
 * adapter, the kernel driver on classes other than 95 and 98, and last the library. After that,
 * start initialises and opens the library and reads events until the reset arrives, while steer
 * passes requests to the host and records a test failure on an error.
 */
#include "devapi/testing/pvdrv_session.h"

#include <cstdio>

#include "platform/loader/install_layout.h"
#include "platform/registry/registry.h"
#include "platform/testing/test_root.h"

namespace mv::pvdrv::testing {

void set_com_port(DWORD port) {
    HKEY key = 0;
    RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Porvent\\Lumora\\PvHide32", 0, nullptr, 0,
                   KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueEx(key, "Com-Port", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&port), 4);
    RegCloseKey(key);
}

Session::Session(platform::OsClass os) : os(os) {
    // The install layout's system folder is the class's own.
    platform::set_session_os(os);
    platform::install_system_files(mv::testing::program_dir());
    // Must name the same port as the COM2 plugged in and given to the driver below.
    set_com_port(2);
    EXPECT_TRUE(ok({"serialsim", "plug", "COM2"}));
    if (!is_9x(os)) {
        set_parameter("LmNtDrv", "ComPort", "COM2");
        set_parameter("LmNtDrv", "TraceDevice", 1u);
        auto loaded = host({"driver", "load", "LmNtDrv"});
        EXPECT_EQ(loaded.error, 0u) << loaded.text;
    }
    EXPECT_TRUE(api.load());
}

Session::~Session() {
    // Runs before the members and the HostedSession base are destroyed, so the library is unloaded
    // while the rest of the session still stands.
    api.unload();
}

void Session::start(client::Recorder& r) {
    // A failed ASSERT only leaves start; the calling test goes on unless it checks for the
    // failure.
    ASSERT_EQ(r.initialize(api), PV_OK);
    ASSERT_EQ(api.open(0, 0), PV_OK);
    std::string seen;
    bool got = false;
    // The time limit is given anew for each event, so it does not bound the whole loop.
    while (auto e = r.next_event(kWaitMs)) {
        seen += " " + std::to_string(e->code) + "/" + std::to_string(e->parameter);
        if (e->code == kDeviceReset) {
            got = true;
            break;
        }
    }
    if (!got) {
        ADD_FAILURE() << "events seen:" << seen;
        std::string trace;
        if (FILE* f = std::fopen((root() + "/log/debug.log").c_str(), "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, f)) trace += line;
            std::fclose(f);
        }
        ADD_FAILURE() << "no reset event: " << host({"serialsim", "state"}).text << trace;
    }
}

std::string Session::steer(const std::vector<std::string>& args) {
    auto r = host(args);
    EXPECT_EQ(r.error, 0u) << args[0] << " " << (args.size() > 1 ? args[1] : "") << ": " << r.text;
    return r.text;
}

std::string class_name(const ::testing::TestParamInfo<platform::OsClass>& info) {
    std::string name = platform::os_class_name(info.param);
    // XP becomes WinXP and 98 becomes Win98, while NT4 stays as it is.
    return name == "NT4" ? name : "Win" + name;
}

}  // namespace mv::pvdrv::testing
