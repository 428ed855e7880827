// The device's mixer settings kept across sessions (models 5 and 10): the
// volume and mute controls of every destination and source line, stored as
// REG_DWORD values "Dest<position>Ctrl<control id>" and
// "Src<position>Ctrl<control id>" in the device interface key. At open they
// are restored (a volume without a saved value goes to its maximum, a mute to
// 0, and the "Telephone" destination is always unmuted); at close saved.
//
// The mixer itself is reached through MixerAccess, which the multimedia
// facility provides.
#pragma once

#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace mv::kdxusb {

inline constexpr DWORD kMixerVolumeControl = 0x50030001;  // MIXERCONTROL_CONTROLTYPE_VOLUME
inline constexpr DWORD kMixerMuteControl = 0x20010002;    // MIXERCONTROL_CONTROLTYPE_MUTE

struct MixerControlInfo {
    DWORD id = 0;
    DWORD type = 0;
    DWORD maximum = 0;
};

struct MixerLineInfo {
    std::string name;
    std::vector<MixerControlInfo> controls;
    std::vector<MixerLineInfo> sources;  // of a destination line
};

class MixerAccess {
  public:
    virtual ~MixerAccess() = default;
    virtual bool open(LONG mixer_id) = 0;
    virtual void close() = 0;
    virtual std::vector<MixerLineInfo> destinations() = 0;
    // One channel's value.
    virtual bool get_value(DWORD control_id, DWORD& value) = 0;
    virtual bool set_value(DWORD control_id, DWORD value) = 0;
};

// The session's mixers (mm_devices.cpp).
MixerAccess& system_mixers();

// 0, or -4 when the mixer cannot be opened. A key of 0 restores defaults and
// saves nothing.
LONG restore_mixer_settings(MixerAccess& mixer, LONG mixer_id, HKEY key);
LONG save_mixer_settings(MixerAccess& mixer, LONG mixer_id, HKEY key);

}  // namespace mv::kdxusb
