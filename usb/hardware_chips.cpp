/*
 * Moves chip definitions between the registry and a vector, with one subkey per chip named by its
 * decimal id. Loading walks the subkeys and builds each chip with its registers and their eight
 * bits; saving writes back only the chips marked as changed. The value names built in
 * read_register and write_chip must stay the same on both sides, or saved data would no longer be
 * found.
 */
#include "usb/hardware_chips.h"

#include <algorithm>

#include "platform/registry/registry.h"
#include "usb/registry_values.h"

namespace mv::kdxusb {

namespace {

// A chip key's name is 65535 at most: five digits.
constexpr std::size_t kChipKeyChars = 5;

ChipRegister read_register(HKEY key, int r) {
    // The local `reg` does not hide the namespace: a name before `::` is looked up only among
    // namespaces and types. Values that can't be read fall back to zero, false or empty text, so a
    // partly filled key still yields a register.
    ChipRegister reg;
    reg.address = static_cast<WORD>(reg::read_dword(key, reg::name("Reg%02d ID", r)).value_or(0));
    reg.name = reg::read_text(key, reg::name("Reg%02d Name", r), kChipTextMax).value_or("");
    for (int b = 0; b < 8; ++b) {
        ChipBit& bit = reg.bits[static_cast<std::size_t>(b)];
        bit.in_use =
            reg::read_dword(key, reg::name("Reg%02d Bit%d Enabled", r, b)).value_or(0) != 0;
        bit.default_value =
            reg::read_dword(key, reg::name("Reg%02d Bit%d DefVal", r, b)).value_or(0) != 0;
        bit.name =
            reg::read_text(key, reg::name("Reg%02d Bit%d Name", r, b), kBitNameMax).value_or("");
    }
    return reg;
}

ChipDefinition read_chip(HKEY key, const std::string& key_name) {
    ChipDefinition chip;
    // The id comes from the key's name, not from a value inside it; a name that yields no number
    // gives 0, which save_hardware_chips skips.
    chip.id = static_cast<WORD>(reg::decimal(key_name).value_or(0));
    chip.name = reg::read_text(key, "Name", kChipTextMax).value_or("");
    chip.manufacturer = reg::read_text(key, "Brand", kChipTextMax).value_or("");
    chip.type = static_cast<BYTE>(reg::read_dword(key, "ChipType").value_or(0));
    // The stored count is cut to 16 bits and then capped, so the loop stays bounded whatever the
    // registry holds.
    std::size_t n = std::min<std::size_t>(
        static_cast<WORD>(reg::read_dword(key, "NumRegs").value_or(0)), kMaxChipRegisters);
    for (std::size_t r = 0; r < n; ++r)
        chip.registers.push_back(read_register(key, static_cast<int>(r)));
    return chip;
}

void write_chip(HKEY key, const ChipDefinition& chip) {
    reg::write_text(key, "Name", chip.name);
    reg::write_text(key, "Brand", chip.manufacturer);
    reg::write_dword(key, "ChipType", chip.type);
    // read_chip stops at this count, so values left from a longer register list are ignored
    // although they are not deleted here.
    reg::write_dword(key, "NumRegs", static_cast<DWORD>(chip.registers.size()));
    for (std::size_t i = 0; i < chip.registers.size(); ++i) {
        const int r = static_cast<int>(i);
        const ChipRegister& reg = chip.registers[i];
        reg::write_dword(key, reg::name("Reg%02d ID", r), reg.address);
        reg::write_text(key, reg::name("Reg%02d Name", r), reg.name);
        for (int b = 0; b < 8; ++b) {
            const ChipBit& bit = reg.bits[static_cast<std::size_t>(b)];
            reg::write_dword(key, reg::name("Reg%02d Bit%d Enabled", r, b), bit.in_use ? 1 : 0);
            reg::write_dword(key, reg::name("Reg%02d Bit%d DefVal", r, b),
                             bit.default_value ? 1 : 0);
            reg::write_text(key, reg::name("Reg%02d Bit%d Name", r, b), bit.name);
        }
    }
}

}  // namespace

// Bit b of the result is set when bits[b] is in use: bits 0 and 3 give 0x09.
BYTE ChipRegister::mask() const {
    BYTE m = 0;
    for (int b = 0; b < 8; ++b)
        if (bits[static_cast<std::size_t>(b)].in_use) m = static_cast<BYTE>(m | (1u << b));
    return m;
}

// Built like mask() but without regard to in_use, so a bit that is not in use can still be set
// here.
BYTE ChipRegister::defaults() const {
    BYTE v = 0;
    for (int b = 0; b < 8; ++b)
        if (bits[static_cast<std::size_t>(b)].default_value) v = static_cast<BYTE>(v | (1u << b));
    return v;
}

LONG load_hardware_chips(std::vector<ChipDefinition>* chips) {
    // Cleared before the first check, so each error return leaves an empty list and not the old
    // one.
    chips->clear();
    reg::Key key(reg::open(kHardwareChipsKey));
    if (!key) return -5;
    auto count = reg::subkey_count(key.get());
    if (!count) return -4;
    if (*count > kMaxChips) return -6;
    auto names = reg::subkeys(key.get(), kChipKeyChars, kMaxChips);
    if (!names) return -4;
    for (const std::string& n : *names) {
        reg::Key chip(reg::open(key.get(), n));
        // A subkey that can't be opened is left out, and the load still answers 0.
        if (chip) chips->push_back(read_chip(chip.get(), n));
    }
    return 0;
}

LONG save_hardware_chips(std::vector<ChipDefinition>& chips) {
    reg::Key key(reg::create(kHardwareChipsKey));
    if (!key) return -2;
    reg::write_dword(key.get(), "NumChips", static_cast<DWORD>(chips.size()));
    for (ChipDefinition& chip : chips) {
        // Id 0 is never written, and an unchanged chip keeps its key as it is. Chips missing from
        // the vector keep theirs too; delete_chip_key removes those.
        if (!chip.changed || chip.id == 0) continue;
        reg::Key sub(reg::create(key.get(), std::to_string(chip.id)));
        // The changed flag stays set here, so the next save tries this chip again.
        if (!sub) continue;
        write_chip(sub.get(), chip);
        RegFlushKey(sub.get());
        chip.changed = false;
        for (ChipRegister& r : chip.registers) r.changed = false;
    }
    RegFlushKey(key.get());
    return 0;
}

void delete_chip_key(WORD id) {
    // The id is written without padding, as in save_hardware_chips, so both name the same key.
    RegDeleteTree(HKEY_LOCAL_MACHINE,
                  (std::string(kHardwareChipsKey) + "\\" + std::to_string(id)).c_str());
}

}  // namespace mv::kdxusb
