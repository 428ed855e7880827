// Test support: a session of one Windows class with the simulated serial
// adapter on COM2 and the driver that class uses for it (LmNtDrv on NT4, on
// XP through the serial model's WDM interface, the virtual device on 98),
// and PvDrv loaded by name in the test's process.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devapi/client/pvdrv_client.h"
#include "kernel/testing/hosted_session.h"
#include "platform/sysinfo/os_version.h"

namespace mv::pvdrv::testing {

inline constexpr int kWaitMs = 20000;  // a failure guard only
inline constexpr LONG kDeviceReset = 0x7F;

inline bool is_9x(platform::OsClass os) {
    return os == platform::OsClass::Win95 || os == platform::OsClass::Win98;
}

// The hidden application's "Com-Port" setting.
void set_com_port(DWORD port);

struct Session : kernel::testing::HostedSession {
    explicit Session(platform::OsClass os);
    ~Session();

    // PvInitialize and PvOpen, then the device's reset event: it takes
    // commands from then on. The library calls `r` back until the session
    // unloads it, so `r` must outlive the session (declare it first).
    void start(client::Recorder& r);
    // A steering request that must succeed; its text.
    std::string steer(const std::vector<std::string>& args);

    const platform::OsClass os;
    client::Api api;
};

// "NT4", "WinXP", "Win98": names of parameterised cases.
std::string class_name(const ::testing::TestParamInfo<platform::OsClass>& info);

}  // namespace mv::pvdrv::testing
