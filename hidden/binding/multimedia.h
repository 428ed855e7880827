// The multimedia devices as the device binding uses them: the names of the
// wave-out, wave-in and mixer devices in device-number order, a mixer opened
// with or without the hidden window as its callback window, the mixer's
// message entry (the wave driver's command channel is DRV_USER on it) and
// the values of its controls, each read and set as one channel of 4 bytes
// addressed by the mixer's handle.
//
// The system's own form stands on the platform's multimedia facility; tests
// give the binding a form of their own.
#pragma once

#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace mv::hidden {

using MixerHandle = HANDLE;

// The wave driver's command channel: the message of mixerMessage.
inline constexpr UINT kDrvUser = 0x4000;

class Multimedia {
  public:
    virtual ~Multimedia() = default;

    virtual std::vector<std::string> wave_out_names();
    virtual std::vector<std::string> wave_in_names();
    virtual std::vector<std::string> mixer_names();

    // 0 when the mixer cannot be opened. A nonzero window gets the mixer's
    // notices (MM_MIXM_CONTROL_CHANGE with the handle and the control id).
    virtual MixerHandle open_mixer(UINT id, HWND callback_window);
    virtual void close_mixer(MixerHandle mixer);
    virtual DWORD mixer_message(MixerHandle mixer, UINT msg, DWORD_PTR param1, DWORD_PTR param2);
    virtual bool get_control(MixerHandle mixer, DWORD control_id, DWORD& value);
    virtual bool set_control(MixerHandle mixer, DWORD control_id, DWORD value);
};

}  // namespace mv::hidden
