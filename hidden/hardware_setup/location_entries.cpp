/*
 * Translates between the texts of the location list and the numbers behind them: port, picture,
 * address and IRQ. An entry's text is its only identity, so parse_location, location_description
 * and entry_picture each work out the kind of device from its wording, and a changed wording has
 * to be followed here. The functions keep no state and depend on their arguments alone.
 */
#include "hidden/hardware_setup/location_entries.h"

#include <cctype>
#include <cstdint>

namespace mv::hidden {
namespace {

constexpr std::size_t kPcCardEntryLength = 15;  // "A PCMCIA device"

char lower(char c) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char above 127 can have.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// The whole decimal number after the first "COM"; 0 when there is none.
DWORD number_after_com(const std::string& entry) {
    for (std::size_t i = 0; i + 3 <= entry.size(); ++i) {
        // The first "COM" decides, in either case and wherever it stands. "Modem on com12" gives
        // 12, and a "COM" without digits after it gives 0.
        if (!begins_with_nocase(entry.substr(i), "COM")) continue;
        std::uint64_t n = 0;
        for (std::size_t j = i + 3;
             j < entry.size() && std::isdigit(static_cast<unsigned char>(entry[j])); ++j) {
            n = n * 10 + static_cast<unsigned>(entry[j] - '0');
            // A number beyond 32 bits counts as none; cutting it down would name some other port.
            if (n > 0xFFFFFFFFu) return 0;
        }
        return static_cast<DWORD>(n);
    }
    return 0;
}

bool usb_entry(const std::string& entry) {
    return begins_with_nocase(entry, "A USB DEVICE");
}

}  // namespace

// An empty prefix matches every text, and a text shorter than the prefix never matches.
bool begins_with_nocase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != lower(prefix[i])) return false;
    return true;
}

DWORD parse_location(const std::string& entry) {
    // The capital A only opens the way to the two device tests. An entry that passes neither, such
    // as "A modem on COM3", is still searched for a number and gives 3.
    if (!entry.empty() && entry[0] == 'A') {
        if (usb_entry(entry)) return kComPortUsb;
        // Only the length is compared, so another entry of 15 characters beginning with A would
        // also be taken for the PC card.
        if (entry.size() == kPcCardEntryLength) return kComPortPcCard;
    }
    return number_after_com(entry);
}

// `out` is written only on success. Hexadecimal "3F8" runs through 3, 63 and 1016. An empty text
// succeeds with 0, while signs, blanks and a "0x" prefix are refused.
bool parse_number(const std::string& text, bool hexadecimal, DWORD& out) {
    std::uint64_t n = 0;
    const unsigned base = hexadecimal ? 16 : 10;
    for (char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (hexadecimal && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (hexadecimal && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        n = n * base + digit;
        if (n > 0xFFFFFFFFu) return false;
    }
    out = static_cast<DWORD>(n);
    return true;
}

std::string location_description(const std::string& entry) {
    if (!entry.empty() && entry[0] == 'A') return usb_entry(entry) ? "USB device" : "PCMCIA device";
    return entry;
}

int entry_picture(const std::string& entry, bool selected) {
    // The two exact texts are compared before the general USB prefix, which would otherwise claim
    // any of them that begins with it.
    if (entry == kUsbZuarEntry) return selected ? 159 : 158;
    if (entry == kUsbMiniZuarEntry) return selected ? 161 : 160;
    if (usb_entry(entry)) return selected ? 155 : 156;
    if (!entry.empty() && entry[0] == 'A') return selected ? 130 : 129;
    return selected ? 131 : 128;
}

// The reverse of address_preset for the four standard addresses; 0 means that the address belongs
// to none of them.
DWORD com_port_of_address(DWORD address) {
    switch (address) {
        case 0x3F8:
            return 1;
        case 0x2F8:
            return 2;
        case 0x3E8:
            return 3;
        case 0x2E8:
            return 4;
        default:
            return 0;
    }
}

bool address_preset(DWORD com_port, DWORD& address, DWORD& irq) {
    static constexpr struct {
        DWORD address, irq;
    } kPresets[] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};
    // Outside 1 to 4 both outputs keep their values. Port 3 takes index 2, which is 0x3E8 with IRQ
    // 4, the same IRQ as port 1.
    if (com_port < 1 || com_port > 4) return false;
    address = kPresets[com_port - 1].address;
    irq = kPresets[com_port - 1].irq;
    return true;
}

}  // namespace mv::hidden
