/*
 * Ties the tone tables and the preset record to a country code: each setter loads, logs the
 * outcome and returns one result, and the open sequence runs the local setter between two table
 * clears.
 */
#include "usb/country_selection.h"

#include "usb/country_presets.h"
#include "usb/debug_log.h"
#include "usb/international_tones.h"

namespace mv::kdxusb {

namespace {

const char* outcome(LONG r) {
    return r == 0 ? "Loaded" : "Failed";
}

}  // namespace

LONG set_local_country(const char* code) {
    if (!code) return -3;
    LONG tones = load_tone_table(ToneTableKind::Local, code);
    log_line("» IT Local Country %s %s.", code, outcome(tones));
    LONG presets = load_device_presets(code);
    log_line("» IH Local Country %s %s.", code, outcome(presets));
    // A failed tone load is only logged, so a country with presets but no tones gives 0.
    return presets;
}

LONG set_destination_country(const char* code) {
    if (!code) return -3;
    LONG tones = load_tone_table(ToneTableKind::Destination, code);
    log_line("» Destination Country %s %s.", code, outcome(tones));
    return tones;
}

void load_countries_at_open() {
    clear_tone_table(ToneTableKind::Local);
    char country[8] = {};
    get_location_country(country);
    set_local_country(country);
    clear_tone_table(ToneTableKind::Destination);
}

}  // namespace mv::kdxusb
