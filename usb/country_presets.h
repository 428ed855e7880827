// The country settings the open sequence loads and sends: the country of the
// current TAPI location, the local country's tone and hardware presets, and
// the 'E' reports that carry the presets to the chips of models 5 and 10.
//
// This is their least form: no country tables are kept yet, so the local
// country loads nothing and nothing is sent. The open sequence already calls
// each step in its place.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/win_types.h"
#include "usb/hid_device.h"

namespace mv::kdxusb {

struct DevicePresets {
    std::vector<std::uint8_t> chips;  // chip ids fitted (models 5 and 10)
};

// The current TAPI location's country code, written in decimal into `text`
// (at least 8 bytes) when given; 0 when no location is set.
LONG get_location_country(char* text);
// Loads the local country's tables (an empty code: none).
LONG set_local_country(const char* country_code);
void clear_destination_country();
// Sends the presets as 'E' reports: 0, -3 when a write fails.
LONG send_country_presets(const DevicePresets& presets, HidDevice& device);

}  // namespace mv::kdxusb
