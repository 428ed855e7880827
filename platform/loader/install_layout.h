// The install layout: the build's programs and libraries put into the
// simulated drive as the installer puts the system's files, so that they are
// found by the names and in the folders the system uses.
//
// Each file is a symbolic link to the build's file, made in the system folder
// (of the session's OS class at the time of the call) and in
// "C:\\Program Files\\Mervanto"; the kernel drivers (".sys") also in the
// system folder's "DRIVERS". Programs are named with ".exe" ("PvHide32.exe"
// -> bin/PvHide32), libraries with their Windows extension ("PvDrv.dll",
// "PvWave32.dll", "PvTsp32.tsp", "PvPhCtrl.ocx" -> bin/PvDrv.so ...), and the
// platform's libraries the system loads by name ("setupapi.dll", "tapi32.dll",
// the system's wave driver "wdmaud.drv", the 9x virtual device "lumo.vxd") and the
// programs it starts by name (the control panel's "rundll32.exe"). A file
// the build did not make is left out. Links are replaced when they exist, so
// the call can be repeated.
#pragma once

#include <string>
#include <vector>

namespace mv::platform {

// Installs the system's files from the build's bin folder. False (last
// error set) when a link or folder cannot be made.
bool install_system_files(const std::string& bin_dir);

// The same, plus test files of the bin folder: a program ("mv_test_child")
// as "<name>.exe", a library ("mv_test_dll.so") as "<name>.dll". A test file
// that is missing fails the call with ERROR_FILE_NOT_FOUND.
bool install_system_files(const std::string& bin_dir, const std::vector<std::string>& test_files);

}  // namespace mv::platform
