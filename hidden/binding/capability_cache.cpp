/*
 * Moves the three device values between DeviceCaps and the settings, and filters the capability
 * word for clients by a line setting that is looked up again on each call.
 */
#include "hidden/binding/capability_cache.h"

#include "hidden/settings/settings.h"

namespace mv::hidden {

DeviceCaps read_cached_caps() {
    return {read_setting(Setting::DeviceCapabilities),
            read_setting(Setting::ExtendedDeviceCapabilities), read_setting(Setting::DeviceBuild)};
}

void save_caps(const DeviceCaps& caps) {
    write_setting(Setting::DeviceCapabilities, caps.caps);
    write_setting(Setting::ExtendedDeviceCapabilities, caps.ext_caps);
    write_setting(Setting::DeviceBuild, caps.build);
}

DWORD caps_for_clients(DWORD caps) {
    return caps_word_for_clients(caps, read_setting(Setting::PstnLineExists) != 0);
}

}  // namespace mv::hidden
