/*
 * Reads hidden settings through a key opened per call, caching nothing.
 */
#include "tsp/config_values.h"

#include "tsp/key_classes.h"

namespace mv::tsp {

DWORD ReadHiddenSetting(const DwordValue& v) {
    const HiddenSettingsKey key;
    return Read(key, v);
}

}  // namespace mv::tsp
