/*
 * Reads the dialling country and the country list from TAPI's registry keys, treating what is
 * missing as absent data and not as an error.
 */
#include "usb/tapi_location.h"

#include "usb/international_tones.h"
#include "usb/registry_values.h"

namespace mv::kdxusb {

namespace {

constexpr std::size_t kCountryNameMax = 63;

}  // namespace

std::optional<DWORD> location_country() {
    std::optional<DWORD> id;
    {
        reg::Key locations(reg::open(kTapiLocationsKey));
        id = reg::read_dword(locations.get(), "CurrentID");
    }
    if (!id) return std::nullopt;
    // The id picks the subkey: CurrentID 1 leads to Locations\Location1.
    reg::Key location(
        reg::open(reg::name("%s\\Location%u", kTapiLocationsKey, static_cast<unsigned>(*id))));
    return reg::read_dword(location.get(), "Country");
}

std::vector<TapiCountry> tapi_countries() {
    std::vector<TapiCountry> out;
    reg::Key list(reg::open(kTapiCountryListKey));
    auto names = reg::subkeys(list.get(), kCountryCodeMax);
    if (!names) return out;
    for (const std::string& code : *names) {
        reg::Key country(reg::open(list.get(), code));
        TapiCountry c;
        c.code = code;
        // A subkey that isn't a decimal number keeps its place in the list with number 0, and one
        // without a Name gets an empty name.
        c.number = reg::decimal(code).value_or(0);
        c.name = reg::read_text(country.get(), "Name", kCountryNameMax).value_or("");
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace mv::kdxusb
