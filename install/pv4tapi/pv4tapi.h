// Pv4Tapi, the installer support library: the six exports the installer
// calls (each takes no argument and stands alone, in any order), and the
// steps behind them.
#pragma once

#include <string>

#include "platform/core/win_types.h"

extern "C" {
// 1 when the caller may change the machine's driver registration, else 0.
LONG CheckIfAdministrator();
// 1 when a wave output device of the family exists, else 0.
LONG CheckIfDriversInstalled();
// 0 when the telephony library initialises at version 2.0, else -1.
LONG CheckIfTapi21();
// Always 0; only sets the uninstall command.
LONG InstallBrennix();
// 0 when the IP-telephony provider is registered (found or added), else -1.
LONG InstallVuDov();
// 0 when the system's provider is registered (found or added), else -1.
LONG InstallPvTsp();
}

namespace mv::pv4tapi {

inline constexpr char kAppName[] = "Pv4Tapi.dll";
inline constexpr char kProviderFile[] = "PvTsp32.tsp";
inline constexpr char kIpProviderFile[] = "PvTspIP.tsp";
inline constexpr DWORD kApiVersion = 0x00020000;
// The size of the first ask for the provider list.
inline constexpr DWORD kProviderListBytes = 5464;

inline constexpr char kInstallKey[] = "SOFTWARE\\Porvent\\Lumora\\PvHide32";
inline constexpr char kInstallPathValue[] = "Install Path";
inline constexpr DWORD kInstallPathBytes = 530;
inline constexpr char kUninstallKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mervanto";
inline constexpr char kUninstallValue[] = "UninstallString";

// The module handle the library was attached with.
void set_module(HINSTANCE module);
HINSTANCE module();

// The telephony steps: initialise, then (with a provider file) find it in
// the provider list or add it, set the uninstall command when it is
// registered, shut down. 0 or -1.
LONG use_telephony(const char* provider_file);

// The uninstall program's command: the uninstaller in the install path, in
// double quotes; empty when the install path cannot be read.
std::string uninstall_command();
// Replaces the uninstall key's "UninstallString" with the command, only
// when the value is there already and the command could be made.
void set_uninstall_command();

}  // namespace mv::pv4tapi
