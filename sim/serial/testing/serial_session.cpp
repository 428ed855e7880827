// A serial-road session with PvHide32 running, for the tests.
#include "sim/serial/testing/serial_session.h"

#include <sstream>

#include "platform/loader/install_layout.h"
#include "platform/registry/registry.h"
#include "platform/services/service_manager.h"
#include "platform/sysinfo/os_version.h"
#include "platform/testing/test_root.h"
#include "sim/testing/hub_process.h"

namespace mv::sim::serial::testing {
namespace {

constexpr const char* kDriverParameters =
    "SYSTEM\\CurrentControlSet\\Services\\LmNtDrv\\Parameters";

// Creates the key when it isn't there yet and closes it whether or not the value could be written.
bool set_driver_port(const char* port) {
    HKEY key = 0;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kDriverParameters, 0, nullptr, 0, KEY_ALL_ACCESS,
                       nullptr, &key, nullptr) != 0)
        return false;
    // The size of a REG_SZ value includes the final zero, so "COM2" is written as 5 bytes.
    const bool set = RegSetValueEx(key, "ComPort", 0, REG_SZ, reinterpret_cast<const BYTE*>(port),
                                   static_cast<DWORD>(std::string(port).size() + 1)) == 0;
    RegCloseKey(key);
    return set;
}

// Stops LmNtDrv when it runs and starts it again, so that it looks for its
// port with the hardware as it is now.
bool restart_driver() {
    const SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) return false;
    const SC_HANDLE service = OpenService(manager, "LmNtDrv", SERVICE_ALL_ACCESS);
    bool started = false;
    if (service) {
        SERVICE_STATUS status{};
        // The result is not looked at, since the driver may not be running; only the start that
        // follows decides success.
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        started = StartService(service, 0, nullptr) != 0;
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return started;
}

}  // namespace

// The application goes first, because it works through the host that is stopped after it. This
// also runs after a start that failed early, when hidden_ is still -1.
SerialSession::~SerialSession() {
    sim::testing::end_hidden_application(hidden_);
    if (host_) khost::host_control({"host", "stop"}, false);
}

// Each step builds on the ones before it, and the first to fail ends the start: the comma
// expressions set *why and then return false.
bool SerialSession::start(SerialModel model, const std::string& caps_hex, std::string* why) {
    const bool card = model == SerialModel::PcCard;
    port_ = card ? "COM3" : "COM2";
    // The install layout's system folder is the class's own.
    if (!platform::set_session_os(platform::OsClass::NT4))
        return *why = "the session's Windows version was not set", false;
    if (!platform::install_system_files(mv::testing::program_dir()))
        return *why = "the build's files were not installed", false;
    if (!sim::testing::set_hidden_settings({{"Com-Port", card ? 0u : 2u}}))
        return *why = "the hidden application's settings were not written", false;
    // The card sits in COM3, yet the driver gets "COM0" and the application 0; only the desktop
    // model is named by its real port, COM2.
    if (!set_driver_port(card ? "COM0" : "COM2"))
        return *why = "LmNtDrv's port was not written", false;
    // Set before the first request to the host, so that the destructor stops it even when putting
    // in the adapter fails.
    host_ = true;
    const auto placed = card ? khost::host_control({"pccard", "insert", port_})
                             : khost::host_control({"serialsim", "plug", port_});
    if (placed.error != 0) return *why = "the adapter was not put in: " + placed.text, false;
    // Done before the driver is restarted and the application started, so that the adapter already
    // has this record when they come up.
    if (!caps_hex.empty() && !ok({"identity", "caps", caps_hex}))
        return *why = "the adapter did not take the capability record", false;
    // The kernel host started LmNtDrv before the card was in its slot.
    if (!restart_driver()) return *why = "LmNtDrv did not start", false;
    return sim::testing::start_hidden_application(&hidden_, why);
}

// Names the session's port outright, so {"ring"} on the desktop model becomes serialsim -p COM2
// ring. port_ is empty until start has run.
khost::ControlResult SerialSession::steer(const std::vector<std::string>& args) const {
    std::vector<std::string> full = {"serialsim", "-p", port_};
    full.insert(full.end(), args.begin(), args.end());
    return khost::host_control(full);
}

// Splits the reply into lines and drops blank ones, so an empty reply gives an empty list.
std::vector<std::string> SerialSession::commands() const {
    std::vector<std::string> out;
    std::istringstream lines(steer({"commands"}).text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

}  // namespace mv::sim::serial::testing
