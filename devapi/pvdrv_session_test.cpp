// PvDrv as a program outside the system loads it, in sessions of NT4, XP
// and 98, on the simulated serial adapter behind the session's kernel host.
#include <gtest/gtest.h>

#include <string>

#include "devapi/client/pvdrv_client.h"
#include "kernel/testing/hosted_session.h"
#include "platform/loader/install_layout.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/os_version.h"
#include "platform/testing/test_root.h"

namespace {

using mv::platform::OsClass;
using mv::pvdrv::client::Api;
using mv::pvdrv::client::Recorder;

constexpr int kWaitMs = 20000;  // a failure guard only

void set_com_port(DWORD port) {
    HKEY key = 0;
    RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Porvent\\Lumora\\PvHide32", 0, nullptr, 0,
                   KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueEx(key, "Com-Port", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&port), 4);
    RegCloseKey(key);
}

// A session of one Windows class with the adapter on COM2 and the driver
// that class uses for it.
struct Session : mv::kernel::testing::HostedSession {
    explicit Session(OsClass os) {
        mv::platform::set_session_os(os);
        mv::platform::install_system_files(mv::testing::program_dir());
        set_com_port(2);
        EXPECT_TRUE(ok({"serialsim", "plug", "COM2"}));
        if (os != OsClass::Win98 && os != OsClass::Win95) {
            set_parameter("LmNtDrv", "ComPort", "COM2");
            auto loaded = host({"driver", "load", "LmNtDrv"});
            EXPECT_EQ(loaded.error, 0u) << loaded.text;
        }
        EXPECT_TRUE(api.load());
    }
    ~Session() { api.unload(); }
    Api api;
};

class PvDrvSession : public ::testing::TestWithParam<OsClass> {};

TEST_P(PvDrvSession, RingReachesTheEventCallback) {
    Session s(GetParam());
    Recorder events;
    LONG version = 0;
    ASSERT_EQ(events.initialize(s.api, PV_DEVICE_TYPE, &version), PV_OK);
    EXPECT_EQ(version, PV_LIBRARY_VERSION);
    ASSERT_EQ(s.api.open(0, 0), PV_OK);
    ASSERT_TRUE(s.ok({"serialsim", "ring", "500,500", "1"}));
    EXPECT_TRUE(events.wait_event(118, kWaitMs));
    EXPECT_EQ(s.api.close(0), PV_OK);
    EXPECT_EQ(s.api.shutdown(0), PV_OK);
}

INSTANTIATE_TEST_SUITE_P(Classes, PvDrvSession,
                         ::testing::Values(OsClass::NT4, OsClass::XP, OsClass::Win98),
                         [](const auto& info) {
                             return std::string(mv::platform::os_class_name(info.param)) == "NT4"
                                        ? std::string("NT4")
                                        : std::string("Win") +
                                              mv::platform::os_class_name(info.param);
                         });

}  // namespace
