/*
 * Describes a fixed mixer of four lines, each with a volume and a mute, and carries control values
 * to and from the hidden window. Two constant tables hold the lines and the controls, with ids
 * built so that one can be worked out from the other. Questions about lines and controls are
 * answered from the tables alone. Value requests go through prepare, which turns a control id into
 * an index from 0 to 3, and then through the pair of functions in ControlValues. No value is kept
 * here, so every read asks the window again.
 */
#include "wave/mixer_lines.h"

#include <cstring>

#include "common/wm_user2_codes.h"
#include "platform/window/window.h"
#include "wave/driver_state.h"
#include "wave/trace.h"

namespace mv::wave {
namespace {

// Source number given for a destination line found by target or component type.
constexpr DWORD kNoSource = 0xFFFF;
constexpr DWORD kDestinationBit = 0xFFFF0000u;
constexpr DWORD kSourceFlags = MIXERLINE_LINEF_SOURCE | MIXERLINE_LINEF_ACTIVE;
constexpr WORD kManufacturer = 1;
// The same product numbers that the capabilities of wave device 1 report, 6 for out and 7 for in;
// by_target compares against them.
constexpr WORD kWaveOutProduct = 6;
constexpr WORD kWaveInProduct = 7;
// Upper limit on how long reading a control can keep the caller waiting for the hidden window.
constexpr UINT kValueTimeoutMs = 1000;

// One row of the line table. connections is the number of source lines feeding the line: 1 for a
// destination, 0 for a source.
struct Line {
    DWORD destination;
    DWORD id;
    DWORD flags;
    DWORD component;
    DWORD connections;
    DWORD target;
    const char* short_name;
    const char* name;
};

// Destination 0, destination 1, the Wave source, the Mic source.
constexpr Line kLines[] = {
    {0, 0xFFFF0000u, MIXERLINE_LINEF_ACTIVE, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 1,
     MIXERLINE_TARGETTYPE_WAVEOUT, "Vol", "Volume Control"},
    {1, 0xFFFF0001u, MIXERLINE_LINEF_ACTIVE, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 1,
     MIXERLINE_TARGETTYPE_WAVEIN, "Rec", "Recording Control"},
    {0, 0, kSourceFlags, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 0, MIXERLINE_TARGETTYPE_WAVEOUT,
     "Wave", "Wave"},
    {1, 1, kSourceFlags, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, 0, MIXERLINE_TARGETTYPE_WAVEIN,
     "Mic", "Microphone"},
};
// These point to rows by position, and get_line_info uses the destination number as an index into
// the same table. The two destinations must therefore stay first and in order.
constexpr const Line* kVolumeLine = &kLines[0];
constexpr const Line* kRecordingLine = &kLines[1];
constexpr const Line* kWaveLine = &kLines[2];
constexpr const Line* kMicLine = &kLines[3];

// maximum is the upper bound reported to clients: 0xFFFF for a volume, 1 for a mute. The lower
// bound is 0 for both.
struct Control {
    DWORD id;
    DWORD type;
    const char* short_name;
    const char* name;
    DWORD maximum;
};

// The ids follow a pattern that volume_id and line_of calculate with: the last digit is the line
// number, 0x10 marks a volume, 0x20 a mute, and 0x100 is added for a destination. A new row has to
// fit it.
constexpr Control kControls[] = {
    {0x10, MIXERCONTROL_CONTROLTYPE_VOLUME, "Wave Volume", "Wave Output Volume Level", 0xFFFF},
    {0x20, MIXERCONTROL_CONTROLTYPE_MUTE, "Wave Mute", "Wave Output Mute", 1},
    {0x11, MIXERCONTROL_CONTROLTYPE_VOLUME, "Mic Input", "Microphone Input Level", 0xFFFF},
    {0x21, MIXERCONTROL_CONTROLTYPE_MUTE, "Mic Mute", "Microphone Mute", 1},
    {0x110, MIXERCONTROL_CONTROLTYPE_VOLUME, "Master Volume", "Master Volume Level", 0xFFFF},
    {0x120, MIXERCONTROL_CONTROLTYPE_MUTE, "Master Mute", "Master Mute", 1},
    {0x111, MIXERCONTROL_CONTROLTYPE_VOLUME, "Mixer Input", "Mixer Input Level", 0xFFFF},
    {0x121, MIXERCONTROL_CONTROLTYPE_MUTE, "Mixer Mute", "Mixer Mute", 1},
};

// Keeps at most N - 1 characters and fills the rest with zeros, so the result is terminated and
// nothing of the caller's old text remains. The step through unsigned char keeps bytes from 0x80
// up from being sign-extended.
template <std::size_t N>
void copy_name(WCHAR (&to)[N], const char* from) {
    std::size_t i = 0;
    for (; i + 1 < N && from[i]; ++i)
        to[i] = static_cast<WCHAR>(static_cast<unsigned char>(from[i]));
    for (; i < N; ++i) to[i] = 0;
}

const Line* line_by_id(DWORD id) {
    for (const Line& l : kLines)
        if (l.id == id) return &l;
    return nullptr;
}

bool is_destination(const Line& l) {
    return (l.flags & MIXERLINE_LINEF_SOURCE) == 0;
}

// The volume control of a line: its low 16 bits, 256 more for a
// destination, plus 16; the mute 16 further.
DWORD volume_id(const Line& l) {
    // For destination 0xFFFF0001 this gives 1 + 0x100 + 0x10 = 0x111, and its mute is 0x121. For
    // the Mic source, id 1, it gives 0x11 and 0x21.
    return (l.id & 0xFFFF) + (is_destination(l) ? 0x100 : 0) + 0x10;
}

const Control* control_by_id(DWORD id) {
    for (const Control& c : kControls)
        if (c.id == id) return &c;
    return nullptr;
}

// The line a control belongs to.
const Line* line_of(const Control& c) {
    const DWORD low = c.id & 0x0F;
    return line_by_id((c.id & 0xF00) ? (kDestinationBit | low) : low);
}

// The record is cleared first, so fields not set below read as 0. The uniform flag tells clients
// that one value serves all channels.
void describe(const Control& c, MIXERCONTROLW* to) {
    std::memset(to, 0, sizeof *to);
    to->cbStruct = kControlRecordSize;
    to->dwControlID = c.id;
    to->dwControlType = c.type;
    to->fdwControl = MIXERCONTROL_CONTROLF_UNIFORM;
    to->cMultipleItems = 0;
    copy_name(to->szShortName, c.short_name);
    copy_name(to->szName, c.name);
    to->Bounds.dwMinimum = 0;
    to->Bounds.dwMaximum = c.maximum;
    to->Metrics.cSteps = 0;
}

// Overwrites the request with the answer, in the caller's own structure. Whatever a query needs
// from the request has to be read before this call. Of Target, just dwType is written; the other
// fields keep what the caller put there.
void fill(MIXERLINEW* to, const Line& l, DWORD source) {
    to->cbStruct = kLineInfoSize;
    to->dwDestination = l.destination;
    to->dwSource = source;
    to->dwLineID = l.id;
    to->fdwLine = l.flags;
    to->dwUser = 0;
    to->dwComponentType = l.component;
    to->cChannels = 1;
    to->cConnections = l.connections;
    to->cControls = 2;
    copy_name(to->szShortName, l.short_name);
    copy_name(to->szName, l.name);
    to->Target.dwType = l.target;
}

// Finds a destination by the wave device it belongs to. Manufacturer and product must both match,
// and the product differs by direction, so a wave-in product with a wave-out type is refused.
DWORD by_target(MIXERLINEW* line) {
    const DWORD type = line->Target.dwType;
    if (type == MIXERLINE_TARGETTYPE_WAVEOUT) {
        if (line->Target.wMid != kManufacturer || line->Target.wPid != kWaveOutProduct) {
            trace("!MIXERLINE_TARGETTYPE_WAVEOUT: ERROR wPid...");
            return MIXERR_INVALLINE;
        }
        fill(line, *kVolumeLine, kNoSource);
        return MMSYSERR_NOERROR;
    }
    if (type == MIXERLINE_TARGETTYPE_WAVEIN) {
        if (line->Target.wMid != kManufacturer || line->Target.wPid != kWaveInProduct) {
            trace("!MIXERLINE_TARGETTYPE_WAVEIN: ERROR wPid...");
            return MIXERR_INVALLINE;
        }
        fill(line, *kRecordingLine, kNoSource);
        return MMSYSERR_NOERROR;
    }
    return MIXERR_INVALLINE;
}

bool values_usable(const MIXERCONTROLDETAILS* details) {
    return details && details->paDetails;
}

}  // namespace

// The query kind decides which fields of the request are read; they are checked before use, and a
// failed query leaves the structure as it was.
DWORD get_line_info(MIXERLINEW* line, DWORD flags) {
    if (!line || line->cbStruct < kLineInfoSize) return MMSYSERR_INVALPARAM;
    switch (flags & MIXER_GETLINEINFOF_QUERYMASK) {
        case MIXER_GETLINEINFOF_DESTINATION:
            // Also keeps the table index below within the two destination rows.
            if (line->dwDestination > 1) return MIXERR_INVALLINE;
            fill(line, kLines[line->dwDestination], 0);
            return MMSYSERR_NOERROR;
        case MIXER_GETLINEINFOF_SOURCE:
            // Each destination has a single source, so 0 is the one valid source number.
            if (line->dwSource != 0 || line->dwDestination > 1) return MIXERR_INVALLINE;
            fill(line, line->dwDestination == 0 ? *kWaveLine : *kMicLine, 0);
            return MMSYSERR_NOERROR;
        case MIXER_GETLINEINFOF_LINEID: {
            const Line* l = line_by_id(line->dwLineID);
            if (!l) return MIXERR_INVALLINE;
            // The high word of the id is the source number: 0xFFFF0001 gives 0xFFFF, the value of
            // kNoSource, and a source id such as 1 gives 0.
            fill(line, *l, line->dwLineID >> 16);
            return MMSYSERR_NOERROR;
        }
        case MIXER_GETLINEINFOF_COMPONENTTYPE:
            // The telephone types are accepted as other names for the speaker and microphone
            // lines. The answer then carries the type from the table, not the one asked for.
            switch (line->dwComponentType) {
                case MIXERLINE_COMPONENTTYPE_DST_SPEAKERS:
                case MIXERLINE_COMPONENTTYPE_DST_TELEPHONE:
                    fill(line, *kVolumeLine, kNoSource);
                    return MMSYSERR_NOERROR;
                case MIXERLINE_COMPONENTTYPE_DST_WAVEIN:
                    fill(line, *kRecordingLine, kNoSource);
                    return MMSYSERR_NOERROR;
                case MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE:
                case MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE:
                    fill(line, *kMicLine, 0);
                    return MMSYSERR_NOERROR;
                case MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT:
                    fill(line, *kWaveLine, 0);
                    return MMSYSERR_NOERROR;
                default:
                    return MMSYSERR_INVALPARAM;
            }
        case MIXER_GETLINEINFOF_TARGETTYPE:
            return by_target(line);
        default:
            return MMSYSERR_INVALFLAG;
    }
}

// Serves three kinds of query. All of them need an array, a record size of at least
// kControlRecordSize and room for one control, even when the control is asked for by id or type.
// When a line or control is not found, cControls is set to 0.
DWORD get_line_controls(MIXERLINECONTROLSW* request, DWORD flags) {
    if (!request) return MMSYSERR_INVALPARAM;
    const DWORD kind = flags & MIXER_GETLINECONTROLSF_QUERYMASK;
    // Works as a range check because the three kinds are numbered 0, 1 and 2.
    if (kind > MIXER_GETLINECONTROLSF_ONEBYTYPE) return MMSYSERR_INVALFLAG;
    if (!request->pamxctrl || request->cbmxctrl < kControlRecordSize || request->cControls == 0)
        return MMSYSERR_INVALPARAM;
    request->cbStruct = kLineControlsSize;
    // Steps by the caller's record size, not this driver's, so a client with larger records finds
    // each one where it expects it: with 256 bytes per record, record 1 starts at byte 256.
    auto record_at = [&](DWORD i) {
        return reinterpret_cast<MIXERCONTROLW*>(reinterpret_cast<BYTE*>(request->pamxctrl) +
                                                static_cast<std::size_t>(i) * request->cbmxctrl);
    };
    if (kind == MIXER_GETLINECONTROLSF_ONEBYID) {
        const Control* c = control_by_id(request->dwControlID);
        if (!c) {
            request->cControls = 0;
            return MIXERR_INVALCONTROL;
        }
        // The caller gave just a control id, so the line it belongs to is filled in for it.
        request->dwLineID = line_of(*c)->id;
        describe(*c, record_at(0));
        request->cControls = 1;
        return MMSYSERR_NOERROR;
    }
    const Line* l = line_by_id(request->dwLineID);
    if (!l) {
        request->cControls = 0;
        return MIXERR_INVALLINE;
    }
    // Each of the four lines has both controls in the table, so neither pointer is null here.
    const Control* volume = control_by_id(volume_id(*l));
    const Control* mute = control_by_id(volume_id(*l) + 0x10);
    if (kind == MIXER_GETLINECONTROLSF_ALL) {
        // As many as the caller has room for, the volume first.
        const DWORD room = request->cControls;
        // The caller's cControls was read as the room before it is replaced by the number written.
        // With room for 1 the volume alone is returned, and the call still succeeds.
        DWORD written = 0;
        for (const Control* c : {volume, mute})
            if (written < room) describe(*c, record_at(written++));
        request->cControls = written;
        return MMSYSERR_NOERROR;
    }
    // The whole type value has to match; any type other than volume or mute ends in
    // MIXERR_INVALCONTROL.
    const Control* c = request->dwControlType == MIXERCONTROL_CONTROLTYPE_VOLUME ? volume
                       : request->dwControlType == MIXERCONTROL_CONTROLTYPE_MUTE ? mute
                                                                                 : nullptr;
    if (!c) {
        request->cControls = 0;
        return MIXERR_INVALCONTROL;
    }
    describe(*c, record_at(0));
    request->cControls = 1;
    return MMSYSERR_NOERROR;
}

// Looks at the low byte alone, so a destination and its source share one value: 0x110 and 0x10
// both give 0, 0x121 and 0x21 both give 3. The order matters, since the index is added to the
// first message code for reading and for setting.
int control_value_index(DWORD control_id) {
    switch (control_id & 0xFF) {
        case 0x10:
            return 0;
        case 0x11:
            return 1;
        case 0x20:
            return 2;
        case 0x21:
            return 3;
        default:
            return -1;
    }
}

namespace {

// The stored handle can outlive its window, so it is tested with IsWindow before use. 0 means
// there is no window to talk to.
HWND known_hidden_window() {
    const HWND w = shared_load(record().hidden_window);
    return w && IsWindow(w) ? w : 0;
}

// Reads a value by a message that waits at most kValueTimeoutMs. Without a window, or when the
// send fails or times out, it returns false and leaves *value untouched.
bool ask_hidden(int index, DWORD* value) {
    const HWND w = known_hidden_window();
    if (!w) return false;
    DWORD_PTR answer = 0;
    if (!SendMessageTimeout(w, wm_user2::kMessage, wm_user2::kGetWaveOutVolume + index, 0, 0,
                            kValueTimeoutMs, &answer))
        return false;
    *value = static_cast<DWORD>(answer);
    return true;
}

// Posts the new value and does not wait for it to be handled; without a window nothing is sent. A
// caller learns nothing of the outcome.
void tell_hidden(int index, DWORD value) {
    if (const HWND w = known_hidden_window())
        PostMessage(w, wm_user2::kMessage, wm_user2::kSetWaveOutVolume + index, value);
}

// The common part of both requests: the control's value index, or a result.
DWORD prepare(MIXERCONTROLDETAILS* details, DWORD flags, int* index) {
    // The get constants serve the set request as well, because Windows gives the query mask and
    // the value flag the same numbers for both.
    if ((flags & MIXER_GETCONTROLDETAILSF_QUERYMASK) != MIXER_GETCONTROLDETAILSF_VALUE)
        return MMSYSERR_INVALFLAG;
    if (!values_usable(details)) return MMSYSERR_INVALPARAM;
    // The layout fields are set to one channel with a single unsigned value, the form that both
    // requests read or write through paDetails.
    details->cChannels = 1;
    details->cMultipleItems = 0;
    details->cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
    *index = control_value_index(details->dwControlID);
    return *index < 0 ? MIXERR_INVALCONTROL : MMSYSERR_NOERROR;
}

}  // namespace

// Binds the value requests to the hidden window; another pair of functions would let them run
// against other storage.
ControlValues hidden_window_values() {
    return {ask_hidden, tell_hidden};
}

// The value arrives in a local first, so when the window does not answer, the caller's paDetails
// is not written and the result is MMSYSERR_ERROR.
DWORD get_control_details(MIXERCONTROLDETAILS* details, DWORD flags, const ControlValues& values) {
    int index = -1;
    if (DWORD rc = prepare(details, flags, &index)) return rc;
    DWORD value = 0;
    if (!values.get(index, &value)) return MMSYSERR_ERROR;
    static_cast<MIXERCONTROLDETAILS_UNSIGNED*>(details->paDetails)->dwValue = value;
    details->cbStruct = kControlDetailsSize;
    return MMSYSERR_NOERROR;
}

// Success means that the request was well formed and the value was passed on, since the setter
// returns no result.
DWORD set_control_details(MIXERCONTROLDETAILS* details, DWORD flags, const ControlValues& values) {
    int index = -1;
    if (DWORD rc = prepare(details, flags, &index)) return rc;
    values.set(index,
               static_cast<const MIXERCONTROLDETAILS_UNSIGNED*>(details->paDetails)->dwValue);
    return MMSYSERR_NOERROR;
}

}  // namespace mv::wave
