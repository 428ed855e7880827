// The kernel host's steering verbs for drivers and their services, the
// start of the system's drivers when the host starts, and the loading of
// virtual devices at their first open.
#include <algorithm>
#include <cctype>
#include <tuple>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/devio/vxd_call.h"
#include "platform/driverkit/kernel.h"
#include "platform/driverkit/kernel_status.h"
#include "platform/kernelhost/host.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/os_version.h"

namespace mv::dk {
namespace {

constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
constexpr DWORD kKernelDriver = 1;
constexpr DWORD kAutoStart = 2;

// Any success status becomes 0, STATUS_PENDING included. A failing status that translates to
// ERROR_SUCCESS is turned into ERROR_GEN_FAILURE, since a caller that sees 0 would take the failed
// verb for done.
DWORD error_of(NTSTATUS status) {
    if (NT_SUCCESS(status)) return 0;
    DWORD error = platform::win32_error_from_ntstatus(status);
    return error == ERROR_SUCCESS ? ERROR_GEN_FAILURE : error;
}

bool same_name(const std::string& a, const char* b) {
    std::string l = a;
    for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string r = b;
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l == r;
}

// The fallback stands in alike for a missing subkey, a missing value and a value of another type,
// so the caller picks one that leads to the right decision for an incomplete service.
DWORD service_dword(HKEY services, const std::string& name, const char* value, DWORD fallback) {
    HKEY key = 0;
    if (RegOpenKeyEx(services, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return fallback;
    DWORD data = fallback, size = sizeof data, type = 0;
    // The type is checked even after a successful read, because a short string or binary value
    // fits into the four bytes too. The fallback is then put back, as the read may have
    // overwritten it.
    if (RegQueryValueEx(key, value, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        data = fallback;
    RegCloseKey(key);
    return data;
}

// The first argument is the verb itself, so "service stop Serial" arrives as three entries and
// "service boot" as two.
khost::ControlReply service_verb(const std::vector<std::string>& args) {
    Kernel& k = Kernel::get();
    // The code is 0 whatever became of the single drivers; a failed load can show in the text
    // alone.
    if (args.size() == 2 && args[1] == "boot") return {0, start_system_drivers()};
    if (args.size() != 3)
        return {ERROR_INVALID_PARAMETER, "usage: service start|stop|status <name> | service boot"};
    const std::string& name = args[2];
    std::string message;
    if (args[1] == "start") {
        NTSTATUS status = k.load_driver(name, &message);
        if (status == STATUS_IMAGE_ALREADY_LOADED) return {ERROR_SERVICE_ALREADY_RUNNING, message};
        return {error_of(status), message};
    }
    if (args[1] == "stop") {
        NTSTATUS status = k.stop_driver(name, &message);
        if (status == STATUS_OBJECT_NAME_NOT_FOUND) return {ERROR_SERVICE_NOT_ACTIVE, message};
        if (status == STATUS_INVALID_DEVICE_STATE) return {ERROR_INVALID_SERVICE_CONTROL, message};
        // STATUS_PENDING counts as success and would give 0 below as well; the branch is here to
        // tell the caller that the driver has not stopped yet.
        if (status == STATUS_PENDING) return {0, "stop pending: " + message};
        return {error_of(status), message};
    }
    if (args[1] == "status") {
        switch (k.driver_state(name)) {
            case Kernel::DriverState::Running:
                return {0, "running"};
            case Kernel::DriverState::StopPending:
                return {0, "stop pending"};
            case Kernel::DriverState::Stopped:
                return {0, "stopped"};
        }
    }
    return {ERROR_INVALID_PARAMETER, "usage: service start|stop|status <name> | service boot"};
}

}  // namespace

// Collects the candidates from the registry first, then loads them in sorted order and returns
// their messages, one line each. An unreadable services key gives an empty report.
std::string start_system_drivers() {
    HKEY services = 0;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kServicesKey, 0, KEY_READ, &services) != ERROR_SUCCESS)
        return "";
    struct Candidate {
        DWORD start;
        bool serial;
        std::string name;
    };
    std::vector<Candidate> list;
    char name[256];
    for (DWORD i = 0;; ++i) {
        // The enumeration call takes the buffer size here and puts the name's length in its place,
        // so the size has to be set again on every pass.
        DWORD chars = sizeof name;
        if (RegEnumKeyEx(services, i, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        // The fallbacks rule out incomplete services: a missing Type reads as 0, which is not
        // kKernelDriver, and a missing Start reads as 4, which is above kAutoStart. Start values
        // 0, 1 and 2 pass.
        const DWORD type = service_dword(services, name, "Type", 0);
        const DWORD start = service_dword(services, name, "Start", 4);
        if (type != kKernelDriver || start > kAutoStart) continue;
        if (service_dword(services, name, "DeleteFlag", 0) != 0) continue;
        list.push_back({start, same_name(name, "Serial"), name});
    }
    // The list holds its own copies of the names, so the key can be closed before the first driver
    // loads.
    RegCloseKey(services);
    // By start type; the serial port driver last, so that it takes the ports
    // the others left.
    std::stable_sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
        // The flag is compared before the start type, and false sorts before true: Serial with
        // start 1 still comes after another driver with start 2. Equal entries keep their registry
        // order.
        return std::tie(a.serial, a.start) < std::tie(b.serial, b.start);
    });
    std::string report;
    for (const Candidate& c : list) {
        std::string message;
        // The status is dropped on purpose of the loop going on: one driver that fails to load
        // does not keep the later ones from their turn.
        Kernel::get().load_driver(c.name, &message);
        report += message + "\n";
    }
    return report;
}

namespace {

// "\\.\lumo.VXD" opened in a session of Windows 95 or 98 loads "lumo.vxd".
void load_named_virtual_device(const std::string& name) {
    platform::OsClass os = platform::session_os();
    if (os != platform::OsClass::Win95 && os != platform::OsClass::Win98) return;
    if (!platform::is_virtual_device_name(name.c_str())) return;
    // Cuts four characters off each end: a 12-character name such as "\\.\lumo.VXD" leaves 12 - 8
    // = 4, "lumo". The check above must come first, as a name shorter than 8 would wrap the
    // unsigned count.
    std::string base = name.substr(4, name.size() - 8);
    std::string message;
    Kernel::get().load_virtual_device(base, &message);
}

}  // namespace

void install_driver_loader(khost::Host& host) {
    // The kernel gets its host before the resolver and the verbs are registered, since those can
    // start loading drivers as soon as they are called.
    Kernel::get().attach_host(&host);
    host.set_name_resolver(load_named_virtual_device);
    host.add_control("driver", [](const std::vector<std::string>& args) -> khost::ControlReply {
        Kernel& k = Kernel::get();
        if (args.size() == 2 && args[1] == "list") {
            std::string text;
            for (const auto& n : k.loaded_drivers()) text += n + "\n";
            return {0, text};
        }
        if (args.size() == 3 && (args[1] == "load" || args[1] == "unload")) {
            std::string message;
            NTSTATUS status = args[1] == "load" ? k.load_driver(args[2], &message)
                                                : k.unload_driver(args[2], &message);
            return {error_of(status), message};
        }
        return {ERROR_INVALID_PARAMETER, "usage: driver load|unload <name> | driver list"};
    });
    host.add_control("service", service_verb);
    host.add_control("power", [](const std::vector<std::string>& args) -> khost::ControlReply {
        if (args.size() == 2 && (args[1] == "sleep" || args[1] == "wake")) {
            std::string message;
            NTSTATUS status = Kernel::get().pnp().set_system_power(
                args[1] == "sleep" ? PowerSystemSleeping3 : PowerSystemWorking, &message);
            return {error_of(status), message};
        }
        return {ERROR_INVALID_PARAMETER, "usage: power sleep|wake"};
    });
}

}  // namespace mv::dk
