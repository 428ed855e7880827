// mvctl install: puts the build's programs and libraries into the session's
// drive as the installer puts them (the system folder, the program folder),
// so that they are found by the names the system loads them by, and
// registers the system's wave driver (wdmaud.drv) and the device's wave and
// mixer driver (PvWave32) in the driver entries, and the phone control, as
// the installer does. On the NT family it also registers the system's serial
// port driver ("Serial") and the kernel driver LmNtDrv as the hidden
// application registers it.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "hidden/hardware_setup/kernel_driver_keys.h"
#include "platform/com/server_module.h"
#include "platform/core/last_error.h"
#include "platform/loader/install_layout.h"
#include "platform/paths/win_paths.h"
#include "platform/services/service_manager.h"
#include "platform/sysinfo/os_version.h"
#include "platform/wdmaud/registration.h"
#include "tools/mvctl/mvctl_commands.h"
#include "wave/driver_registration.h"

namespace mv::tools {
namespace {

// The folder of this program: the build's bin folder.
std::string own_folder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string s(path, static_cast<std::size_t>(n));
    const auto slash = s.rfind('/');
    return slash == std::string::npos ? "." : s.substr(0, slash);
}

}  // namespace

int cmd_install(const std::vector<std::string>& args) {
    if (args.size() > 1) {
        std::fprintf(stderr, "usage: mvctl install [<bin folder>]\n");
        return 2;
    }
    const std::string bin = args.empty() ? own_folder() : args[0];
    if (!platform::install_system_files(bin)) {
        std::fprintf(stderr, "mvctl: installing from %s failed (error %lu)\n", bin.c_str(),
                     static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    std::printf("installed the files of %s\n", bin.c_str());
    if (!wdmaud::register_system_wave_driver()) {
        std::fprintf(stderr, "mvctl: the wave driver's entries could not be written (error %lu)\n",
                     static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    if (!wave::register_wave_driver()) {
        std::fprintf(stderr, "mvctl: PvWave32's driver entries could not be written (error %lu)\n",
                     static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    if (platform::os_is_nt(platform::session_os())) {
        if (!platform::register_system_services()) {
            std::fprintf(stderr, "mvctl: the system's services could not be registered\n");
            return 1;
        }
        hidden::RegisterKernelDriver();
        std::printf("registered the services Serial and LmNtDrv\n");
    }
    const std::string control = platform::system_directory() + "\\PvPhCtrl.ocx";
    if (GetFileAttributes(control.c_str()) == INVALID_FILE_ATTRIBUTES) return 0;
    const HRESULT hr = com::run_self_registration(control, true);
    if (FAILED(hr)) {
        std::fprintf(stderr, "mvctl: registering %s failed (%s)\n", control.c_str(),
                     com::hresult_name(hr).c_str());
        return 1;
    }
    std::printf("registered %s\n", control.c_str());
    return 0;
}

}  // namespace mv::tools
