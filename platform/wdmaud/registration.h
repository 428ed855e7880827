// The system's own multimedia driver entries: wdmaud.drv as the "wave" and
// "mixer" driver, as an installed system has them (Drivers32 on the NT
// family, the "drivers" section of system.ini on 95/98). The session tool's
// install writes them.
#pragma once

namespace mv::wdmaud {

inline constexpr char kDriverFile[] = "wdmaud.drv";

// Writes both kinds of entry where they are missing; an entry that names
// another driver is left as it is. False (last error set) when neither the
// registry nor system.ini could be written.
bool register_system_wave_driver();

}  // namespace mv::wdmaud
