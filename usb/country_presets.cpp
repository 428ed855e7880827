/*
 * Reads a country's register and standard values from the registry into a record, and turns a
 * record into the reports that carry them to the device. Loading and sending meet only in the
 * record: loading by code fills the one global record under its lock, and a caller takes a copy
 * and passes it to the sender with the device's chip list. Sending itself takes no lock.
 */
#include "usb/country_presets.h"

#include <cstdio>
#include <mutex>

#include "usb/registry_values.h"
#include "usb/tapi_location.h"

namespace mv::kdxusb {

namespace {

constexpr std::uint8_t kRegisterPreset = 1;
constexpr std::uint8_t kStandardPreset = 2;
constexpr std::uint8_t kPresetLength = 8;

std::mutex g_mutex;
DevicePresets g_record;  // guarded by g_mutex

PresetChip read_chip(HKEY key, WORD id) {
    PresetChip chip;
    chip.id = id;
    // Probing the addresses in numeric order, instead of enumerating the values, is what keeps the
    // registers sorted.
    for (int address = 0; address < kPresetIdLimit; ++address) {
        auto value = reg::read_dword(key, reg::name("Reg %d value", address));
        if (!value) continue;
        if (chip.registers.size() >= kMaxPresetRegisters) break;
        PresetRegister r;
        r.address = static_cast<WORD>(address);
        // Only the low byte is kept: a stored 0x105 becomes 0x05.
        r.value = static_cast<BYTE>(*value);
        r.mask =
            static_cast<BYTE>(reg::read_dword(key, reg::name("Reg %d Mask", address)).value_or(0));
        chip.registers.push_back(r);
    }
    return chip;
}

}  // namespace

LONG get_location_country(char* text) {
    auto country = location_country();
    if (!country) return 0;
    if (text) std::snprintf(text, 8, "%d", static_cast<int>(*country));
    return static_cast<LONG>(*country);
}

LONG load_country_presets(DevicePresets* record, const char* code) {
    if (!record || !code) return -2;
    // The code is joined into a key path below, so one such as "44\Chips" would open a different
    // key.
    if (!reg::is_single_key_name(code)) return 0;
    reg::Key country(reg::open(std::string(kInternationalHardwareKey) + "\\" + code));
    if (!country) return 0;
    // Cleared only once the country's key is open, so the early returns above leave the record as
    // it was.
    record->chips.clear();
    for (int id = 0; id < kPresetIdLimit && record->chips.size() < kMaxPresetChips; ++id) {
        reg::Key chip(reg::open(country.get(), reg::name("Chips\\%d", id)));
        if (chip) record->chips.push_back(read_chip(chip.get(), static_cast<WORD>(id)));
    }
    record->standards.clear();
    for (int id = 0; id < kPresetIdLimit && record->standards.size() < kMaxPresetStandards; ++id) {
        reg::Key standard(reg::open(country.get(), reg::name("Standards\\%d", id)));
        if (!standard) continue;
        PresetStandard s;
        s.id = static_cast<BYTE>(id);
        s.value = static_cast<BYTE>(reg::read_dword(standard.get(), "StdValue").value_or(0));
        record->standards.push_back(s);
    }
    return 0;
}

std::vector<Report> country_preset_reports(const DevicePresets& record,
                                           std::span<const std::uint8_t> device_chips) {
    std::vector<Report> out;
    Report r = make_output_report(output::kHardwarePreset);
    r[4] = kPresetLength;
    r[5] = kRegisterPreset;
    // The record's order decides: with fitted chips {7, 1}, chip 1's registers still go first.
    for (const PresetChip& chip : record.chips)
        for (std::uint8_t fitted : device_chips) {
            if (fitted != chip.id) continue;
            for (const PresetRegister& reg : chip.registers) {
                // Address 0x1FF goes out as 0xFF.
                r[6] = static_cast<std::uint8_t>(reg.address);
                r[7] = reg.mask;
                r[8] = reg.value;
                out.push_back(r);
            }
        }
    r[5] = kStandardPreset;
    for (const PresetStandard& s : record.standards) {
        r[6] = s.id;
        r[7] = s.value;
        out.push_back(r);
    }
    return out;
}

LONG send_country_presets(const DevicePresets* record, std::span<const std::uint8_t> device_chips,
                          const std::function<bool(const Report&)>& write) {
    if (!record) return -2;
    // All reports are built before the first write, so a failed write leaves the earlier ones
    // already sent.
    for (const Report& r : country_preset_reports(*record, device_chips))
        if (!write(r)) return -3;
    return 0;
}

DevicePresets device_presets() {
    std::lock_guard lock(g_mutex);
    return g_record;
}

LONG load_device_presets(const char* code) {
    std::lock_guard lock(g_mutex);
    return load_country_presets(&g_record, code);
}

}  // namespace mv::kdxusb
