// mvctl install and mvctl com, run as a user runs them: the phone control
// registered with exactly its keys, created by another process, unregistered
// again, and hosted by the tool against a stand-in hidden application.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "phonectrl/testing/hub_log.h"
#include "phonectrl/testing/record_writer.h"
#include "platform/com/apartment.h"
#include "platform/com/control_host.h"
#include "platform/core/win_errors.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"
#include "platform/testing/child_output.h"
#include "platform/testing/test_root.h"
#include "platform/window/window.h"

namespace {

using mv::phonectrl::testing::eventually;
using mv::phonectrl::testing::RecordWriter;
using mv::testing::ChildOutput;

// Paths are relative to HKEY_CLASSES_ROOT, where read_key opens them.
constexpr const char* kClass = "CLSID\\{85D78860-14B2-11D2-877F-0040950374CF}";
constexpr const char* kLibrary = "TypeLib\\{85D78852-14B2-11D2-877F-0040950374CF}";
// The same id as in kClass, in the binary form that CoCreateInstance takes. The two must be
// changed together.
constexpr CLSID kClsid = {
    0x85D78860, 0x14B2, 0x11D2, {0x87, 0x7F, 0x00, 0x40, 0x95, 0x03, 0x74, 0xCF}};

// A key's values ("" for the default) and its subkeys, or nothing.
struct Key {
    // Tells a missing key from one that is there but empty, such as Programmable, which has
    // neither values nor subkeys.
    bool exists = false;
    std::map<std::string, std::string> values;
    std::set<std::string> subkeys;
};

// Reads one level of the registry: the key's own values and the names of its direct subkeys,
// without going down into them. A key that cannot be opened, for whatever reason, comes back with
// exists false and both containers empty.
Key read_key(const std::string& path) {
    Key k;
    HKEY h = 0;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return k;
    k.exists = true;
    char name[256];
    BYTE data[512];
    for (DWORD i = 0;; ++i) {
        // Both sizes go in as the room available and come back as the length used, so they are set
        // afresh for each value. Otherwise a short value would shrink the buffer offered to the
        // next one.
        DWORD chars = sizeof name, bytes = sizeof data, type = 0;
        if (RegEnumValue(h, i, name, &chars, nullptr, &type, data, &bytes) != ERROR_SUCCESS) break;
        // The default value has an empty name and so lands under "". A value that is not REG_SZ
        // becomes "?", so a wrong type shows up as a mismatch when the maps are compared.
        k.values[name] = type == REG_SZ ? reinterpret_cast<const char*>(data) : "?";
    }
    for (DWORD i = 0;; ++i) {
        DWORD chars = sizeof name;
        if (RegEnumKeyEx(h, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        k.subkeys.insert(name);
    }
    RegCloseKey(h);
    return k;
}

using Values = std::map<std::string, std::string>;
using Names = std::set<std::string>;

class ComTool : public ::testing::Test {
  protected:
    ~ComTool() override {
        // Guards the kill as well: with -1 it would signal every process the user may signal, and
        // with 0 the test's own process group.
        if (hub_ > 0) {
            kill(hub_, SIGTERM);
            mv::testing::wait_child(hub_, 5000);
        }
    }
    std::string control_path() const { return mv::platform::system_directory() + "\\PvPhCtrl.ocx"; }
    // A failed ASSERT in a helper leaves only the helper. The test is then marked as failed but
    // carries on after the call.
    void install() {
        const auto run = mv::testing::run_program("mvctl", {"install"});
        ASSERT_EQ(run.exit_code, 0) << run.out;
        ASSERT_NE(run.out.find("registered " + control_path()), std::string::npos) << run.out;
    }
    // Returns once the record shows a nonzero ready field, so that a test does not run the tool
    // against a hub that is still starting.
    void start_hub(const std::vector<std::string>& args = {}) {
        hub_ = mv::testing::spawn_program("phonectrl_fake_hub", args);
        ASSERT_GT(hub_, 0);
        RecordWriter record;
        ASSERT_TRUE(eventually([&] { return record.record()->ready != 0; }));
    }

    mv::testing::ScopedTestRoot root_;
    pid_t hub_ = -1;
};

TEST_F(ComTool, InstallRegistersTheControlWithExactlyItsKeys) {
    install();
    const std::string module = control_path();
    const std::string clsid = "{85D78860-14B2-11D2-877F-0040950374CF}";
    // One row for each key, compared as whole maps and sets, so a surplus value or subkey fails as
    // well as a missing one. The key 1.0\0 has no row: it is seen as a subkey of 1.0 and on the
    // path to win32.
    struct Expected {
        std::string key;
        Values values;
        Names subkeys;
    } keys[] = {
        {"LmoCtrl.LmoCtrl.1", {{"", "LmoCtrl Class"}}, {"CLSID"}},
        {"LmoCtrl.LmoCtrl.1\\CLSID", {{"", clsid}}, {}},
        {"LmoCtrl.LmoCtrl", {{"", "LmoCtrl Class"}}, {"CLSID"}},
        {"LmoCtrl.LmoCtrl\\CLSID", {{"", clsid}}, {}},
        {kClass,
         {{"", "LmoCtrl Class"}},
         {"Control", "InprocServer32", "Insertable", "MiscStatus", "ProgID", "Programmable",
          "ToolboxBitmap32", "TypeLib", "Version", "VersionIndependentProgID"}},
        {std::string(kClass) + "\\ProgID", {{"", "LmoCtrl.LmoCtrl.1"}}, {}},
        {std::string(kClass) + "\\VersionIndependentProgID", {{"", "LmoCtrl.LmoCtrl"}}, {}},
        {std::string(kClass) + "\\Programmable", {}, {}},
        {std::string(kClass) + "\\InprocServer32",
         {{"", module}, {"ThreadingModel", "Apartment"}},
         {}},
        {std::string(kClass) + "\\Control", {}, {}},
        {std::string(kClass) + "\\Insertable", {}, {}},
        {std::string(kClass) + "\\ToolboxBitmap32", {{"", module + ", 200"}}, {}},
        {std::string(kClass) + "\\MiscStatus", {{"", "0"}}, {"1"}},
        {std::string(kClass) + "\\MiscStatus\\1", {{"", "132497"}}, {}},
        {std::string(kClass) + "\\TypeLib", {{"", "{85D78852-14B2-11D2-877F-0040950374CF}"}}, {}},
        {std::string(kClass) + "\\Version", {{"", "1.0"}}, {}},
        {kLibrary, {}, {"1.0"}},
        {std::string(kLibrary) + "\\1.0", {{"", "PVPHCTRLLib"}}, {"0", "FLAGS", "HELPDIR"}},
        {std::string(kLibrary) + "\\1.0\\0\\win32", {{"", module}}, {}},
        {std::string(kLibrary) + "\\1.0\\FLAGS", {{"", "0"}}, {}},
        {std::string(kLibrary) + "\\1.0\\HELPDIR", {{"", mv::platform::system_directory()}}, {}},
    };
    for (const Expected& e : keys) {
        const Key k = read_key(e.key);
        // A missing key ends the test here, while differing contents are only noted, so one run
        // reports them for every row.
        ASSERT_TRUE(k.exists) << e.key;
        EXPECT_EQ(k.values, e.values) << e.key;
        EXPECT_EQ(k.subkeys, e.subkeys) << e.key;
    }

    // This process is not the one that registered it.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    {
        // The inner block ends the control's life before the library is freed and unregistered
        // below.
        mv::com::HostedControl control;
        EXPECT_EQ(control.create("LmoCtrl.LmoCtrl"), S_OK);
        ASSERT_NE(control.type_library(), nullptr);
        EXPECT_EQ(control.type_library()->name, "PVPHCTRLLib");
        const mv::com::MemberInfo* open = control.coclass()->default_interface->find("Open");
        ASSERT_NE(open, nullptr);
        // Compared letter for letter, spelling included, as is the event's text below; a
        // correction made only here would fail the test.
        EXPECT_EQ(open->help, "method Open: Open the Mervanto hardware");
        const mv::com::MemberInfo* event = control.coclass()->source_interface->find("LongEvent");
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->help, "event LongEvent: Nofities a hardware event with a buffer");
    }
    CoFreeUnusedLibraries();

    const auto run = mv::testing::run_program("mvctl", {"com", "unregister", module});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    // The top keys are enough, since a registry key cannot outlive its parent.
    for (const char* key : {"LmoCtrl.LmoCtrl.1", "LmoCtrl.LmoCtrl", kClass, kLibrary})
        EXPECT_FALSE(read_key(key).exists) << key;
    // The shared parent must survive, which catches an unregister that deletes too much.
    EXPECT_TRUE(read_key("CLSID").exists);
    IUnknown* object = nullptr;
    // Creating by class id fails because the class is not registered. Creating by name, below,
    // fails a step earlier, as the name no longer leads to a class id, hence the different error.
    EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    mv::com::HostedControl control;
    EXPECT_EQ(control.create("LmoCtrl.LmoCtrl"), CO_E_CLASSSTRING);
    CoUninitialize();
}

TEST_F(ComTool, RegistrationOfWhatIsNoServerFails) {
    const auto missing = mv::testing::run_program("mvctl", {"com", "register", "C:\\none.dll"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.out.find("CO_E_DLLNOTFOUND"), std::string::npos) << missing.out;
    // Exit code 2 is for wrong usage, here a missing subcommand, and 1 for a command that was
    // understood but failed.
    EXPECT_EQ(mv::testing::run_program("mvctl", {"com"}).exit_code, 2);
}

TEST_F(ComTool, HostRunsMembersAndPrintsEventsAsTheyCome) {
    install();
    // The 2 given here as the answer to 4135 is also the number expected after WaveOutID below.
    start_hub({"--answer", "4135=2"});
    int fd = -1;
    const pid_t host = mv::testing::spawn_program(
        "mvctl",
        {"com", "host", "LmoCtrl.LmoCtrl", "Version", "WaveOutID", "Open", "Dial('12#')",
         "WaveInGain=31", "wait:ShortEvent(118)", "wait:LongEvent(225)", "Close"},
        &fd);
    ASSERT_GT(host, 0);
    ChildOutput out(host, fd);
    // The events are written only once the tool says it is waiting, so the first cannot come too
    // early. The text stops before the closing bracket because the tool prints dots there, as in
    // "ShortEvent(5...)".
    ASSERT_TRUE(out.wait_for("waiting for ShortEvent(118")) << out.text();
    RecordWriter writer;
    ASSERT_TRUE(writer.write(2, 0, 118, 0));
    // Code 225, parameter 7 and the string must come out as LongEvent(225, 7, "5551234"), whereas
    // the record above, written without data, becomes ShortEvent(118, 0).
    ASSERT_TRUE(writer.write(2, 0, 225, 7, std::string("5551234")));
    EXPECT_TRUE(out.wait_for("Close -> S_OK")) << out.text();
    EXPECT_EQ(mv::testing::wait_child(host, 20000), 0) << out.text();
    for (const char* line :
         {"created LmoCtrl.LmoCtrl {85D78860-14B2-11D2-877F-0040950374CF}", "Version -> S_OK 67666",
          "WaveOutID -> S_OK 2", "Open -> S_OK", "Dial('12#') -> S_OK", "WaveInGain=31 -> S_OK",
          "event ShortEvent(118, 0)", "event LongEvent(225, 7, \"5551234\")"})
        EXPECT_TRUE(out.has_line(line)) << line << "\n" << out.text();
    bool dialled = false;
    // The length 4 takes in the terminating zero: three characters plus one. Without it the string
    // would be three long and would not equal the logged data.
    for (const auto& b : mv::phonectrl::testing::read_hub_log())
        if (b.command == 4240 && b.data == std::string("12#", 4)) dialled = true;
    // S_OK from Dial does not show that the digits arrived; the hub's own log does.
    EXPECT_TRUE(dialled);
}

// Several kinds of failure in one run. None of them stops the tool, as Version still answers at
// the end, but together they make the exit code 1.
TEST_F(ComTool, HostTellsWhatFailed) {
    install();
    // In design mode, so that no hidden application is started for the open.
    const auto run = mv::testing::run_program(
        "mvctl", {"com", "host", "--design", "--timeout", "1", "LmoCtrl.LmoCtrl", "Nothing",
                  "Play(1, 2)", "Open", "wait:ShortEvent(5)", "Version"});
    EXPECT_EQ(run.exit_code, 1) << run.out;
    // Each text is searched for in the whole output, so their order is not checked.
    for (const char* line : {"(design mode)", "Nothing: no such member (DISP_E_UNKNOWNNAME)",
                             "Play(1, 2) -> DISP_E_TYPEMISMATCH", "Open -> S_FALSE",
                             "timed out waiting for ShortEvent(5...)", "Version -> S_OK 67666"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    // Without a control there is nothing to run members on, so the tool ends with 1.
    const auto unknown = mv::testing::run_program("mvctl", {"com", "host", "No.Such.Control"});
    EXPECT_EQ(unknown.exit_code, 1);
    EXPECT_NE(unknown.out.find("cannot create No.Such.Control: CO_E_CLASSSTRING"),
              std::string::npos)
        << unknown.out;
}

}  // namespace
