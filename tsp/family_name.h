// Whether a device name is one of the family's: it begins with "Mervanto"
// (letter case as written). The installer support library uses the same
// test on the names of devices.
#pragma once

namespace mv::tsp {

int IsFamilyDeviceName(const char* name);

}  // namespace mv::tsp
