// PvWave32's place among the multimedia drivers: the driver entries of
// HKLM "SOFTWARE\Microsoft\Windows NT\CurrentVersion\Drivers32" that name it
// as a wave driver and as a mixer driver, as the installer writes them.
#pragma once

namespace mv::wave {

inline constexpr char kDriverFile[] = "PvWave32.dll";

// For each kind ("wave", "mixer"), unless an entry of the kind names the
// driver already, the first free entry of the kind from 1 on ("wave1" ...)
// names it. False (last error set) when the key cannot be written or no
// entry of a kind is free.
bool register_wave_driver();

}  // namespace mv::wave
