// The definitions of the line-interface chips a device may carry: each chip
// has an id, a name, a manufacturer, a type kept as it was read, and its
// registers; each register an address, a name and eight bits, each bit with
// a name, an "in use" flag and a default value.
//
// They live in HKLM "SOFTWARE\Kadrix\KdxUSBdll\HardwareChips", one subkey
// per chip named by its id in decimal; register numbers in value names are
// the register's position in its chip ("Reg%02d ..."). They are read only by
// the two editors, afresh each time one opens.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace mv::kdxusb {

inline constexpr char kHardwareChipsKey[] = "SOFTWARE\\Kadrix\\KdxUSBdll\\HardwareChips";
inline constexpr std::size_t kMaxChips = 63;
inline constexpr std::size_t kMaxChipRegisters = 64;  // read; the editor adds up to 63
inline constexpr std::size_t kEditorMaxRegisters = 63;
inline constexpr std::size_t kChipTextMax = 31;  // chip, manufacturer and register names
inline constexpr std::size_t kBitNameMax = 15;

struct ChipBit {
    std::string name;
    bool in_use = false;
    bool default_value = false;
};

struct ChipRegister {
    WORD address = 0;
    std::string name;
    std::array<ChipBit, 8> bits;
    bool changed = false;

    // The in-use bits as a mask, and the default bits as a value.
    BYTE mask() const;
    BYTE defaults() const;
};

struct ChipDefinition {
    WORD id = 0;  // 0: no id given yet; never saved
    std::string name;
    std::string manufacturer;
    BYTE type = 0;
    std::vector<ChipRegister> registers;
    bool changed = false;
};

// Reads every chip, in the order the subkeys enumerate: 0; -5 when the key
// is missing; -4 when its subkeys cannot be counted; -6 with more than 63
// chips (nothing is loaded).
LONG load_hardware_chips(std::vector<ChipDefinition>* chips);
// Writes "NumChips" and every changed chip that has an id, and clears their
// changed flags: 0, or -2 when the key cannot be made.
LONG save_hardware_chips(std::vector<ChipDefinition>& chips);
// Deletes a chip's key at once.
void delete_chip_key(WORD id);

}  // namespace mv::kdxusb
