// The kernel host's steering verb for drivers, and the loading of virtual
// devices at their first open.
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/devio/vxd_call.h"
#include "platform/driverkit/kernel.h"
#include "platform/kernelhost/host.h"
#include "platform/sysinfo/os_version.h"

namespace mv::dk {

namespace {

// "\\.\lumo.VXD" opened in a session of Windows 95 or 98 loads "lumo.vxd".
void load_named_virtual_device(const std::string& name) {
    platform::OsClass os = platform::session_os();
    if (os != platform::OsClass::Win95 && os != platform::OsClass::Win98) return;
    if (!platform::is_virtual_device_name(name.c_str())) return;
    std::string base = name.substr(4, name.size() - 8);
    std::string message;
    Kernel::get().load_virtual_device(base, &message);
}

}  // namespace

void install_driver_loader(khost::Host& host) {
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
            DWORD error = NT_SUCCESS(status) ? 0 : platform::win32_error_from_ntstatus(status);
            if (!NT_SUCCESS(status) && error == ERROR_SUCCESS) error = ERROR_GEN_FAILURE;
            return {error, message};
        }
        return {ERROR_INVALID_PARAMETER, "usage: driver load|unload <name> | driver list"};
    });
}

}  // namespace mv::dk
