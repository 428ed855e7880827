// The installer support library as the installer calls it. Each call runs in
// a child process that loads the library, as the installer's process would:
// the late-bound telephony functions are the process's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/pv4tapi/pv4tapi.h"
#include "platform/core/win_errors.h"
#include "platform/loader/export_ordinals.h"
#include "platform/loader/install_layout.h"
#include "platform/loader/library.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/session_user.h"
#include "platform/tapi/provider_registry.h"
#include "platform/testing/test_root.h"
#include "wave/driver_registration.h"

namespace {

using mv::pv4tapi::kUninstallKey;
using mv::pv4tapi::kUninstallValue;

constexpr const char* kExports[] = {"CheckIfAdministrator", "CheckIfDriversInstalled",
                                    "CheckIfTapi21",        "InstallBrennix",
                                    "InstallVuDov",         "InstallPvTsp"};
constexpr int kLoadFailed = 200;

void set_string(const char* key_path, const char* name, const std::string& text) {
    HKEY key = 0;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, key_path, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// The value's text, or "(none)".
std::string read_string(const char* key_path, const char* name) {
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "(none)";
    char text[600] = {};
    DWORD size = sizeof text - 1;
    const LONG rc =
        RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::string(text) : "(none)";
}

int count_registered(const std::string& file) {
    int n = 0;
    for (const auto& p : mv::tapi::registered_providers())
        n += mv::platform::equal_ignoring_case(p.file, file);
    return n;
}

class InstallerSupport : public ::testing::Test {
  protected:
    // The build installed, with the test provider standing in for the
    // system's provider under its file name.
    void install() {
        ASSERT_TRUE(mv::platform::install_system_files(mv::testing::program_dir()));
        ASSERT_TRUE(mv::testing::link_into_system_folder("mv_test_tsp.so", "PvTsp32.tsp"));
    }
    // The library alone, without the telephony library.
    void library_only() {
        ASSERT_TRUE(mv::testing::link_into_system_folder("Pv4Tapi.so", "Pv4Tapi.dll"));
    }
    // Calls the exports one after the other in one process: their results.
    std::vector<LONG> call_all(const std::vector<std::string>& names) {
        std::vector<LONG> results;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto run = mv::testing::run_child_to_end([&] {
                HMODULE library = LoadLibrary("Pv4Tapi.dll");
                if (!library) return kLoadFailed;
                LONG result = 0;
                for (std::size_t k = 0; k <= i; ++k) {
                    auto fn =
                        reinterpret_cast<LONG (*)()>(GetProcAddress(library, names[k].c_str()));
                    if (!fn) return kLoadFailed;
                    result = fn();
                }
                return static_cast<int>(result + 10);
            });
            EXPECT_NE(run.exit_code, kLoadFailed) << run.said;
            results.push_back(run.exit_code - 10);
        }
        return results;
    }
    LONG call(const std::string& name) { return call_all({name}).back(); }

    mv::testing::ScopedTestRoot root_;
};

TEST_F(InstallerSupport, EachExportIsFoundByItsOrdinal) {
    library_only();
    const auto run = mv::testing::run_child_to_end([] {
        HMODULE library = LoadLibrary("Pv4Tapi.dll");
        if (!library) return 1;
        for (std::uintptr_t ordinal = 1; ordinal <= 6; ++ordinal) {
            FARPROC by_name = GetProcAddress(library, kExports[ordinal - 1]);
            if (!by_name || GetProcAddress(library, reinterpret_cast<LPCSTR>(ordinal)) != by_name)
                return 10 + static_cast<int>(ordinal);
        }
        return GetProcAddress(library, reinterpret_cast<LPCSTR>(std::uintptr_t{7})) ? 2 : 0;
    });
    EXPECT_EQ(run.exit_code, 0) << run.said;
}

TEST_F(InstallerSupport, WithoutTheTelephonyLibraryEveryTelephonyStepFails) {
    library_only();
    set_string(mv::pv4tapi::kInstallKey, "Install Path", "C:\\Program Files\\Mervanto");
    set_string(kUninstallKey, kUninstallValue, "old");
    // A second call fails at once, as the first failure is kept.
    EXPECT_EQ(call_all({"CheckIfTapi21", "CheckIfTapi21"}), (std::vector<LONG>{-1, -1}));
    EXPECT_EQ(call_all({"InstallPvTsp", "InstallVuDov"}), (std::vector<LONG>{-1, -1}));
    EXPECT_EQ(read_string(kUninstallKey, kUninstallValue), "old");
    EXPECT_EQ(call("InstallBrennix"), 0);
    EXPECT_EQ(read_string(kUninstallKey, kUninstallValue),
              "\"C:\\Program Files\\Mervanto\\PvUninst.exe\"");
}

TEST_F(InstallerSupport, TheTelephonyVersionCheckPassesWithTheTelephonyService) {
    install();
    EXPECT_EQ(call("CheckIfTapi21"), 0);
}

TEST_F(InstallerSupport, TheProviderIsAddedOnceAndItsLineIsListed) {
    install();
    set_string(mv::pv4tapi::kInstallKey, "Install Path", "C:\\Program Files\\Mervanto\\");
    set_string(kUninstallKey, kUninstallValue, "old");
    EXPECT_EQ(call_all({"InstallPvTsp", "InstallPvTsp"}), (std::vector<LONG>{0, 0}));
    EXPECT_EQ(count_registered("PvTsp32.tsp"), 1);
    EXPECT_EQ(read_string(kUninstallKey, kUninstallValue),
              "\"C:\\Program Files\\Mervanto\\PvUninst.exe\"");
    const auto lines = mv::testing::run_program("mvtapi", {"lines"});
    EXPECT_EQ(lines.exit_code, 0) << lines.out;
    EXPECT_NE(lines.out.find("line 0: Test Line 0 (Test Provider)"), std::string::npos)
        << lines.out;
}

TEST_F(InstallerSupport, AProviderListedInAnyLetterCaseIsNotAddedAgain) {
    install();
    for (const char* listed : {"PvTsp32.tsp", "pvtsp32.TSP", "PVTSP32.TSP"}) {
        SCOPED_TRACE(listed);
        for (const auto& p : mv::tapi::registered_providers())
            ASSERT_EQ(mv::tapi::unregister_provider(p.id), 0);
        DWORD id = 0;
        ASSERT_TRUE(mv::tapi::next_provider_id(&id));
        ASSERT_TRUE(mv::tapi::register_provider(listed, id));
        EXPECT_EQ(call("InstallPvTsp"), 0);
        ASSERT_EQ(mv::tapi::registered_providers().size(), 1u);
        EXPECT_EQ(mv::tapi::registered_providers()[0].id, id);
    }
}

TEST_F(InstallerSupport, AProviderBeyondTheFirstBufferIsNotAddedAgain) {
    install();
    // Providers whose names fill more than the first ask, the system's last.
    for (int i = 0; i < 30; ++i) {
        DWORD id = 0;
        ASSERT_TRUE(mv::tapi::next_provider_id(&id));
        const std::string name = "Missing" + std::to_string(i) + std::string(200, 'x') + ".tsp";
        ASSERT_TRUE(mv::tapi::register_provider(name, id));
    }
    DWORD id = 0;
    ASSERT_TRUE(mv::tapi::next_provider_id(&id));
    ASSERT_TRUE(mv::tapi::register_provider("PvTsp32.tsp", id));
    EXPECT_EQ(call("InstallPvTsp"), 0);
    EXPECT_EQ(count_registered("PvTsp32.tsp"), 1);
}

TEST_F(InstallerSupport, AProviderThatCannotBeAddedFails) {
    install();
    // No such provider file in the system folder.
    EXPECT_EQ(call("InstallVuDov"), -1);
    EXPECT_EQ(count_registered("PvTspIP.tsp"), 0);
}

TEST_F(InstallerSupport, TheUninstallCommandReplacesOnlyAValueThatIsThere) {
    library_only();
    struct Case {
        const char* install_path;  // null: none
        bool value_there;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\Program Files\\Mervanto", true, "\"C:\\Program Files\\Mervanto\\PvUninst.exe\""},
        {"D:\\Pv\\", true, "\"D:\\Pv\\PvUninst.exe\""},
        // No install path: the value stays as the installer wrote it.
        {nullptr, true, "old"},
        {"", true, "old"},
        {"C:\\Program Files\\Mervanto", false, "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.install_path ? c.install_path : "(no install path)");
        RegDeleteKey(HKEY_LOCAL_MACHINE, mv::pv4tapi::kInstallKey);
        RegDeleteKey(HKEY_LOCAL_MACHINE, kUninstallKey);
        if (c.install_path) set_string(mv::pv4tapi::kInstallKey, "Install Path", c.install_path);
        if (c.value_there)
            set_string(kUninstallKey, kUninstallValue, "old");
        else
            set_string(kUninstallKey, "DisplayName", "Mervanto");
        EXPECT_EQ(call("InstallBrennix"), 0);
        EXPECT_EQ(read_string(kUninstallKey, kUninstallValue), c.expected);
    }
    // A missing key is not made.
    RegDeleteKey(HKEY_LOCAL_MACHINE, kUninstallKey);
    EXPECT_EQ(call("InstallBrennix"), 0);
    HKEY key = 0;
    EXPECT_NE(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key), ERROR_SUCCESS);
}

TEST_F(InstallerSupport, TheAdministratorCheckFollowsTheUsersRights) {
    library_only();
    EXPECT_EQ(call("CheckIfAdministrator"), 1);
    mv::platform::set_session_administrator(false);
    EXPECT_EQ(call("CheckIfAdministrator"), 0);
}

TEST_F(InstallerSupport, TheDriverCheckLooksForTheFamilysWaveOutput) {
    install();
    EXPECT_EQ(call("CheckIfDriversInstalled"), 0);
    ASSERT_TRUE(mv::wave::register_wave_driver());
    EXPECT_EQ(call("CheckIfDriversInstalled"), 1);
}

}  // namespace
