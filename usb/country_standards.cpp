/*
 * Builds one definition from each subkey of a registry key, filling absent values with defaults so
 * that an incomplete entry is still listed.
 */
#include "usb/country_standards.h"

#include "usb/registry_values.h"

namespace mv::kdxusb {

namespace {

constexpr std::size_t kStandardKeyChars = 3;  // "255"

}  // namespace

std::vector<StandardDefinition> load_standard_definitions() {
    std::vector<StandardDefinition> out;
    reg::Key key(reg::open(kStandardsKey));
    auto count = reg::subkey_count(key.get());
    // The count is checked before any name is read: 256 subkeys give an empty list, not the first
    // 255.
    if (!key || !count || *count > kMaxStandards) return out;
    auto names = reg::subkeys(key.get(), kStandardKeyChars, kMaxStandards);
    if (!names) return out;
    for (const std::string& n : *names) {
        reg::Key sub(reg::open(key.get(), n));
        if (!sub) continue;
        StandardDefinition d;
        d.id = static_cast<BYTE>(reg::decimal(n).value_or(0));
        d.name = reg::read_text(sub.get(), "Name", kStandardTextMax).value_or("");
        d.default_value = static_cast<BYTE>(reg::read_dword(sub.get(), "DefaultValue").value_or(0));
        // All 256 slots are filled, so any BYTE value can index the names.
        for (int v = 0; v < 256; ++v)
            d.value_names[static_cast<std::size_t>(v)] =
                reg::read_text(sub.get(), reg::name("ValueName%d", v), kStandardTextMax)
                    .value_or(kUndefinedValueName);
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace mv::kdxusb
