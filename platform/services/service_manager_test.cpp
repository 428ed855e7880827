/*
 * Tests the service functions end to end, against a scratch registry and a real kernel host
 * process that loads a test driver. The fixture sets up the session and opens a manager with full
 * rights; its helpers create the "KitTest" service and read its state through the public
 * functions, while service_key_exists() looks into the registry directly. The tests cover the
 * normal life of a service, a failing driver entry, a stop and deletion held up by an open device,
 * the administrator rule and refused arguments.
 */
#include "platform/services/service_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/kernelhost/khost_client.h"
#include "platform/loader/install_layout.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/os_version.h"
#include "platform/testing/test_root.h"

namespace {

using namespace std::chrono_literals;

// A session whose kernel host is the framework's test host, with the test
// driver in the install layout.
class ServiceManager : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set before the first call that can need the host, so that the kit host is the one used.
        setenv("MERVANTO_KHOST", (mv::testing::program_dir() + "/mvkhost_kit").c_str(), 1);
        ASSERT_TRUE(mv::platform::install_system_files(mv::testing::program_dir(),
                                                       {"mv_kit_test_driver.so"}));
        image_ = mv::platform::system_directory() + "\\mv_kit_test_driver.dll";
        manager_ = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(manager_, 0u);
    }
    void TearDown() override {
        // TearDown also runs when an assertion in SetUp failed, and the handle may then still be
        // 0.
        if (manager_) CloseServiceHandle(manager_);
        // Ends the host with whatever driver a test left loaded, so the next test starts from an
        // empty one.
        mv::khost::host_control({"host", "stop"}, false);
        unsetenv("MERVANTO_KHOST");
    }

    // The handle has full access, so tests can start, stop and delete through it. Without an
    // ASSERT it returns 0 on a refusal, which several tests want.
    SC_HANDLE create(DWORD start = SERVICE_DEMAND_START) {
        return CreateService(manager_, "KitTest", "Kit test", SERVICE_ALL_ACCESS,
                             SERVICE_KERNEL_DRIVER, start, SERVICE_ERROR_NORMAL, image_.c_str(),
                             nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    static DWORD state(SC_HANDLE service) {
        // Zeroed first: a failed query then returns 0, which is none of the service states,
        // besides failing the expectation.
        SERVICE_STATUS s{};
        EXPECT_TRUE(QueryServiceStatus(service, &s));
        return s.dwCurrentState;
    }
    static bool service_key_exists() {
        HKEY key = 0;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\KitTest", 0,
                         KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    // Polls every 10 ms for up to 20 seconds. The state is tested before the deadline, so a state
    // already reached returns at once.
    static bool wait_for_state(SC_HANDLE service, DWORD wanted) {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (state(service) != wanted)
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                std::this_thread::sleep_for(10ms);
        return true;
    }

    // Declared first, so it is constructed before the other members and destroyed after them;
    // SetUp already writes files and registry keys and relies on it.
    mv::testing::ScopedTestRoot root_;
    std::string image_;
    SC_HANDLE manager_ = 0;
};

TEST_F(ServiceManager, AKernelDriverServiceStartsStopsAndGoes) {
    SC_HANDLE service = create();
    ASSERT_NE(service, 0u) << GetLastError();
    EXPECT_EQ(state(service), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(create(), 0u);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);

    ASSERT_TRUE(StartService(service, 0, nullptr)) << GetLastError();
    EXPECT_EQ(state(service), static_cast<DWORD>(SERVICE_RUNNING));
    // The list holds just this driver, under its service name.
    EXPECT_EQ(mv::khost::host_control({"driver", "list"}).text, "KitTest\n");
    EXPECT_FALSE(StartService(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

    // Another handle of the same service, read only, sees the same state.
    SC_HANDLE reader = OpenService(manager_, "kittest", SERVICE_QUERY_STATUS);
    // The lower-case name opens the same service, as registry key names ignore case. The handle
    // keeps that spelling, so the next query also shows that the host matches names without regard
    // to case.
    ASSERT_NE(reader, 0u);
    EXPECT_EQ(state(reader), static_cast<DWORD>(SERVICE_RUNNING));
    // The service runs already, yet the error is about access: the handle's rights are tested
    // before the host is asked.
    EXPECT_FALSE(StartService(reader, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseServiceHandle(reader);

    SERVICE_STATUS s{};
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &s)) << GetLastError();
    EXPECT_EQ(s.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(s.dwServiceType, static_cast<DWORD>(SERVICE_KERNEL_DRIVER));
    EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &s));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
    // The handle has every service right, so the refusal is about the control code itself.
    EXPECT_FALSE(ControlService(service, 200, &s));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SERVICE_CONTROL);

    ASSERT_TRUE(DeleteService(service));
    EXPECT_FALSE(service_key_exists());
    CloseServiceHandle(service);
    // The key went at once because the service was stopped; closing the handle was not needed for
    // that.
    EXPECT_EQ(OpenService(manager_, "KitTest", SERVICE_QUERY_STATUS), 0u);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(ServiceManager, TheDriverEntrysStatusIsTheStartsError) {
    SC_HANDLE service = create();
    ASSERT_NE(service, 0u);
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE,
                             "SYSTEM\\CurrentControlSet\\Services\\KitTest\\Parameters", 0, nullptr,
                             0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The test driver's entry reads this value from its "Parameters" key and fails when it is set.
    const DWORD fail = 1;
    RegSetValueEx(key, "FailEntry", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&fail), 4);
    RegCloseKey(key);
    EXPECT_FALSE(StartService(service, 0, nullptr));
    // STATUS_UNSUCCESSFUL.
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    // A failed entry must leave nothing loaded, so the service still counts as stopped.
    EXPECT_EQ(state(service), static_cast<DWORD>(SERVICE_STOPPED));
    CloseServiceHandle(service);
}

TEST_F(ServiceManager, AStopWaitsForTheLastHandleAndADeletionForTheStop) {
    SC_HANDLE service = create();
    ASSERT_TRUE(StartService(service, 0, nullptr));
    // This open handle is what holds the driver in the host through the steps below.
    HANDLE device = CreateFile("\\\\.\\KitTest0", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, 0);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);

    SERVICE_STATUS s{};
    // The stop itself succeeds; only the reported state tells that the driver is still there.
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &s));
    EXPECT_EQ(s.dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
    // The service is not stopped yet, so this deletion only marks the key, and the repeat below
    // finds the mark.
    ASSERT_TRUE(DeleteService(service));
    EXPECT_TRUE(service_key_exists());
    EXPECT_FALSE(DeleteService(service));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
    // The key still exists, but the mark takes precedence over ERROR_SERVICE_EXISTS.
    EXPECT_EQ(create(), 0u);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
    EXPECT_FALSE(StartService(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);

    // The device still serves its open handle.
    char in[2] = {'x', 'y'}, out[2] = {};
    DWORD n = 0;
    constexpr DWORD kEcho = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);
    EXPECT_TRUE(DeviceIoControl(device, kEcho, in, 2, out, 2, &n, nullptr));

    // Closing the last handle lets the pending stop finish, and the marked key goes with it.
    CloseHandle(device);
    // The unload is waited for, not expected at once. The query keeps working after the key has
    // gone, since a service without a key reads as stopped.
    ASSERT_TRUE(wait_for_state(service, SERVICE_STOPPED));
    EXPECT_FALSE(service_key_exists());
    CloseServiceHandle(service);
}

TEST_F(ServiceManager, ChangesNeedAnAdministrator) {
    // Created while the session is still an administrator's, so that there is a service to open
    // afterwards.
    SC_HANDLE service = create();
    ASSERT_NE(service, 0u);
    CloseServiceHandle(service);
    mv::platform::set_session_administrator(false);
    EXPECT_EQ(OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    SC_HANDLE reader = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT);
    ASSERT_NE(reader, 0u);
    EXPECT_EQ(OpenService(reader, "KitTest", SERVICE_ALL_ACCESS), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // SERVICE_START alone, a single bit beyond the read rights, is enough to be refused.
    EXPECT_EQ(OpenService(reader, "KitTest", SERVICE_START), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    SC_HANDLE query = OpenService(reader, "KitTest", SERVICE_QUERY_STATUS);
    ASSERT_NE(query, 0u);
    EXPECT_EQ(state(query), static_cast<DWORD>(SERVICE_STOPPED));
    CloseServiceHandle(query);
    // A manager opened to read creates nothing.
    EXPECT_EQ(CreateService(reader, "Other", nullptr, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                            SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr),
              0u);
    // This refusal comes from the manager handle, which was opened without
    // SC_MANAGER_CREATE_SERVICE.
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseServiceHandle(reader);
    mv::platform::set_session_administrator(true);
}

TEST_F(ServiceManager, RefusedRequests) {
    struct Case {
        const char* name;
        DWORD type;
        DWORD start;
        DWORD error;
    } cases[] = {
        {"", SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, ERROR_INVALID_NAME},
        {"a\\b", SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, ERROR_INVALID_NAME},
        {"a/b", SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, ERROR_INVALID_NAME},
        {"Odd", 0x40, SERVICE_DEMAND_START, ERROR_INVALID_PARAMETER},
        {"Odd", SERVICE_KERNEL_DRIVER, 7, ERROR_INVALID_PARAMETER},
    };
    // The requests fail before a key is made, so "Odd" can appear twice without the second one
    // meeting an existing service.
    for (const Case& c : cases) {
        EXPECT_EQ(CreateService(manager_, c.name, nullptr, SERVICE_ALL_ACCESS, c.type, c.start,
                                SERVICE_ERROR_NORMAL, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr),
                  0u)
            << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    // Creating a disabled service is allowed; only its start is refused.
    SC_HANDLE disabled = create(SERVICE_DISABLED);
    ASSERT_NE(disabled, 0u);
    EXPECT_FALSE(StartService(disabled, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DISABLED);
    // Handle values rise by 4 and none was opened since, so this value has not been given out.
    EXPECT_FALSE(CloseServiceHandle(disabled + 4));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(CloseServiceHandle(disabled));
    EXPECT_FALSE(StartService(disabled, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A manager handle is no service handle.
    EXPECT_FALSE(QueryServiceStatus(manager_, nullptr));
    // The null status would be an error too, but the handle is tested first.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(OpenSCManager("\\\\OTHER", nullptr, SC_MANAGER_CONNECT), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);

    // The system is switched last. The manager handle from SetUp can still be closed, because
    // closing does not depend on the system.
    mv::platform::set_session_os(mv::platform::OsClass::Win98);
    EXPECT_EQ(OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT), 0u);
    EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
}

}  // namespace
