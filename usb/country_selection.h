// The local and destination countries of the library: the exports that
// load a country's tones (and, for the local country, its hardware presets)
// and tell which countries are loaded.
#pragma once

#include "platform/core/win_types.h"

namespace mv::kdxusb {

// Loads the country's tones into the local table, then its hardware
// presets into the device record, logging both; the presets' result.
LONG set_local_country(const char* code);
// Loads the country's tones into the destination table, logging it; the
// tones' result.
LONG set_destination_country(const char* code);
// The open sequence's part: the local table cleared, the current TAPI
// location's country loaded (an empty code when none is set), the
// destination table cleared.
void load_countries_at_open();

}  // namespace mv::kdxusb
