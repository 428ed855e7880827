/*
 * Copies volume and mute values between a mixer and the registry. Both directions open the mixer,
 * walk each destination line and then its sources, and close it again. They find a value by the
 * name value_name builds, so a change to that format loses the settings already saved.
 */
#include "usb/mixer_settings.h"

#include <strings.h>

#include <cstdio>

#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"

namespace mv::kdxusb {

namespace {

// The position is the control's index within its line, not the number of the line: control id 3 at
// index 0 of a destination gives "Dest0Ctrl3".
std::string value_name(bool destination, std::size_t position, DWORD control_id) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%zuCtrl%u", destination ? "Dest" : "Src", position,
                  static_cast<unsigned>(control_id));
    return name;
}

bool saved_value(HKEY key, const std::string& name, DWORD& value) {
    if (!key) return false;
    DWORD type = 0, size = sizeof value;
    // A value of another type or size counts as not saved. The output may have been overwritten
    // even then, so it is used only after a true result.
    return RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                           &size) == ERROR_SUCCESS &&
           type == REG_DWORD && size == sizeof value;
}

bool is_kept(const MixerControlInfo& c) {
    return c.type == kMixerVolumeControl || c.type == kMixerMuteControl;
}

void restore_line(MixerAccess& mixer, HKEY key, const MixerLineInfo& line, bool destination) {
    // Only a destination can match; a source with the same name keeps its saved mute.
    bool telephone = destination && strcasecmp(line.name.c_str(), "Telephone") == 0;
    for (std::size_t i = 0; i < line.controls.size(); ++i) {
        const MixerControlInfo& c = line.controls[i];
        // Skipped controls still count in i, so a volume at index 2 is named with 2 when saving
        // and when restoring.
        if (!is_kept(c)) continue;
        DWORD value = 0;
        bool saved = saved_value(key, value_name(destination, i, c.id), value);
        if (c.type == kMixerVolumeControl) {
            mixer.set_value(c.id, saved ? value : c.maximum);
        } else {
            if (!saved || telephone) value = 0;
            mixer.set_value(c.id, value);
        }
    }
}

void save_line(MixerAccess& mixer, HKEY key, const MixerLineInfo& line, bool destination) {
    for (std::size_t i = 0; i < line.controls.size(); ++i) {
        const MixerControlInfo& c = line.controls[i];
        DWORD value = 0;
        // A control that cannot be read is passed over, which leaves its earlier saved value in
        // place.
        if (!is_kept(c) || !mixer.get_value(c.id, value)) continue;
        std::string name = value_name(destination, i, c.id);
        RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                      sizeof value);
    }
}

}  // namespace

LONG restore_mixer_settings(MixerAccess& mixer, LONG mixer_id, HKEY key) {
    if (mixer_id < 0 || !mixer.open(mixer_id)) return -4;
    for (const MixerLineInfo& d : mixer.destinations()) {
        restore_line(mixer, key, d, true);
        for (const MixerLineInfo& s : d.sources) restore_line(mixer, key, s, false);
    }
    mixer.close();
    return 0;
}

LONG save_mixer_settings(MixerAccess& mixer, LONG mixer_id, HKEY key) {
    if (mixer_id < 0 || !mixer.open(mixer_id)) return -4;
    if (key) {
        for (const MixerLineInfo& d : mixer.destinations()) {
            save_line(mixer, key, d, true);
            for (const MixerLineInfo& s : d.sources) save_line(mixer, key, s, false);
        }
    }
    mixer.close();
    return 0;
}

}  // namespace mv::kdxusb
