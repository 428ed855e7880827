// The system's registrations that the removal lists clean up: the
// multimedia driver entries (Drivers32 on the NT family, system.ini on
// Windows 95 and 98), a control's self-registration and the start menu.
#pragma once

#include <string>

namespace mv::uninst {

// Removes every Drivers32 value whose data is the driver's file name (case
// ignored).
void remove_wave_driver_entries(const std::string& driver_file);

// system.ini, section "Drivers": every key whose value is "PvWave16.dll"
// goes (and for a wave key its "mappable" value of the media resources).
void clean_system_ini_drivers();
// system.ini, section "386Enh": the first line "device=lumo16.vxd" goes;
// every other line stays as it was.
void clean_system_ini_386enh();

// Calls the library's "DllUnregisterServer" (the library is loaded from the
// system folder by its name and stays loaded).
void unregister_control(const std::string& library);

// Deletes a start-menu item of the group, or with an empty name the group's
// folder and the folders between it and the start menu's programs folder.
void remove_start_menu_item(const std::string& item);

}  // namespace mv::uninst
