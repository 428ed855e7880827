// The entries of the set-up dialog's list of locations and what they mean:
// "Desktop on COM3" (a desktop model on COM3), "A PCMCIA card on COM4" (a
// PC card that the system lists as a serial port), "A PCMCIA device" (the PC
// card found by plug and play, Com-Port 0) and "A USB device" with its
// model ("A USB device: Zu@r", Com-Port 96). Also the numbers of the manual
// configuration: hexadecimal and decimal texts, the UART base addresses of
// COM1 to COM4 and their usual interrupts.
#pragma once

#include <string>

#include "platform/core/win_types.h"

namespace mv::hidden {

inline constexpr DWORD kComPortPcCard = 0;
inline constexpr DWORD kComPortUsb = 96;
inline constexpr DWORD kComPortNotConfigured = 99;

inline constexpr const char* kDesktopEntry = "Desktop on ";
inline constexpr const char* kPcCardOnPortEntry = "A PCMCIA card on ";
inline constexpr const char* kPcCardEntry = "A PCMCIA device";
inline constexpr const char* kUsbEntry = "A USB device";
inline constexpr const char* kUsbZuarEntry = "A USB device: Zu@r";
inline constexpr const char* kUsbMiniZuarEntry = "A USB device: Mini-Zu@r";

// The Com-Port an entry stands for. A plug-and-play entry begins with 'A':
// "A USB DEVICE..." (case ignored) is 96, exactly "A PCMCIA device" is 0, a
// longer one the number after "COM"; every other entry is a desktop entry
// with the number after "COM". The number is the whole decimal number that
// follows the first "COM" (case ignored); an entry without one gives 0.
DWORD parse_location(const std::string& entry);

// A number made of decimal digits, or with `hexadecimal` also of a-f and
// A-F. False (and `out` untouched) when any other character is met; an
// empty text gives 0 and true. A number too large for 32 bits is refused as
// well.
bool parse_number(const std::string& text, bool hexadecimal, DWORD& out);

// The description of an entry in the set-up's messages: "Desktop on COM3"
// as it stands, "PCMCIA device" for the PC-card entries, "USB device".
std::string location_description(const std::string& entry);

// The picture of an entry in the list (16 by 16 bitmaps), normal and
// selected.
int entry_picture(const std::string& entry, bool selected);

// The Com-Port of a manual configuration's address: 0x3F8 COM1, 0x2F8 COM2,
// 0x3E8 COM3, 0x2E8 COM4, any other address 0.
DWORD com_port_of_address(DWORD address);
// The address and interrupt a manual configuration starts from for COM1 to
// COM4; false for any other port.
bool address_preset(DWORD com_port, DWORD& address, DWORD& irq);

// Case-insensitive prefix test.
bool begins_with_nocase(const std::string& text, const std::string& prefix);

}  // namespace mv::hidden
