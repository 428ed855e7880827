#include "usb/country_presets.h"

namespace mv::kdxusb {

LONG get_location_country(char* text) {
    (void)text;  // no location known: the text is left as it is
    return 0;
}

LONG set_local_country(const char* country_code) {
    (void)country_code;
    return 0;
}

void clear_destination_country() {}

LONG send_country_presets(const DevicePresets& presets, HidDevice& device) {
    (void)presets;
    (void)device;
    return 0;
}

}  // namespace mv::kdxusb
