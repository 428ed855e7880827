// The kernel host's steering verb for drivers.
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/driverkit/kernel.h"
#include "platform/kernelhost/host.h"

namespace mv::dk {

void install_driver_loader(khost::Host& host) {
    Kernel::get().attach_host(&host);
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
