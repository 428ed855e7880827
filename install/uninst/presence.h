// Whether a component of the family is installed, and the TAPI provider
// search (with its removal).
#pragma once

#include <string>

namespace mv::uninst {

// The program is the file named by "Path" under the HKLM key, else `file`
// ("\\PvHide32.exe", with its backslash) in the system folder. 1 when the
// file exists (it can be opened for reading); its path goes to `found`.
int find_component_exe(const std::string& key_path, const std::string& file,
                       std::string* found = nullptr);

// 1 when TAPI lists a provider with the file name (case ignored); with
// `remove` it is removed from TAPI and its provider key deleted.
int find_tapi_provider(const std::string& file_name, bool remove);

bool core_present();
bool quindrel_present();
bool tapi_driver_present();
bool ip_tapi_driver_present();
bool vostrel_present();
// The Vostrel program, when found.
bool find_vostrel_program(std::string* found);

}  // namespace mv::uninst
