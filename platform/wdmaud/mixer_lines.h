// The mixer of an audio function: a destination line for what it plays
// ("Telephone", volume and mute of what goes to the telephone set or line)
// and one for what it records ("Recording"), each with a volume and a mute
// control; no source lines. The values live in the function (its feature
// unit), so every process sees the same; a change is reported to the
// process's open mixer clients as MM_MIXM_CONTROL_CHANGE.
#pragma once

#include "platform/mm/mmddk.h"
#include "platform/wdmaud/audio_functions.h"

namespace mv::wdmaud {

DWORD mixer_caps(const AudioFunction& f, MIXERCAPSW* caps, DWORD_PTR size);
DWORD mixer_open(const AudioFunction& f, DWORD_PTR* instance, const MIXEROPENDESC* desc,
                 DWORD flags);
DWORD mixer_close(DWORD_PTR instance);
DWORD mixer_line_info(const AudioFunction& f, MIXERLINEW* line, DWORD query);
DWORD mixer_line_controls(const AudioFunction& f, MIXERLINECONTROLSW* lc, DWORD query);
DWORD mixer_control_details(const AudioFunction& f, DWORD_PTR instance,
                            MIXERCONTROLDETAILS* details, bool set);

}  // namespace mv::wdmaud
