// The plug-and-play devices of the family: whether each kind is installed,
// and their removal with the INF files that installed them.
//
// Windows 95 and 98 keep the serial and PC-card devices in the system's
// class keys; Windows 2000 and XP are asked through SetupAPI ("setupapi.dll"
// of the system folder, loaded for each search and removal run and unloaded
// after it) and the family's device class key; NT4 has no plug and play.
#pragma once

#include <string>

#include "platform/core/guid.h"
#include "platform/core/win_types.h"

namespace mv::uninst {

enum class DeviceKind { Card, Serial, DesktopUsb, MiniZuar, Zuar };

bool device_present(DeviceKind kind);
// Any of the five (never on NT4).
bool any_device_present();

// 1 when a present device of the setup class has a hardware id beginning
// with the prefix (lower case; the id is compared in lower case): found, or
// with `remove` removed. 0 otherwise (also when SetupAPI cannot be had).
int find_or_remove_device_by_hardware_id(bool remove, const std::string& prefix,
                                         const GUID& setup_class);

// Removes the first device that offers the interface of driver model 1, 2
// or 3: 0 on success, -2 for another model, -3 when the device list cannot
// be had, else the system's error (ERROR_NO_MORE_ITEMS: no such device).
long remove_device_by_interface(int model);

// The removals of the device mode, with progress texts in `status`. True
// when every chosen kind is gone afterwards; a chosen device that stayed
// makes them answer false.
bool remove_card_and_serial_devices(HWND status, bool card, bool serial);
bool remove_usb_devices(HWND status, bool desktop_usb, bool mini_zuar, bool zuar);

// An INF name as the device's class key gives it is used only when it is a
// plain "oem<digits>.inf" (anything else would name another file).
bool plain_oem_inf_name(const std::string& name);

}  // namespace mv::uninst
