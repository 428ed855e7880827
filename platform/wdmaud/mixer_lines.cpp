/*
 * Answers mixer queries from two constant line descriptions and passes control reads and writes on
 * to the function's device. The destinations() list, rebuilt from a function's directions at each
 * query, fixes everything the caller sees: a line's place in it is the destination index and,
 * added to kLineIdBase, the line id. Describing lines and controls needs no open client. Reading
 * or setting a value does, since mixer_control_details uses the device handle that mixer_open
 * stored in the process-wide client table. One mutex guards that table, and a successful set
 * reports to the clients it holds for the same function.
 */
#include "platform/wdmaud/mixer_lines.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/devio/devio.h"
#include "platform/wdmaud/usb_audio_function.h"

namespace mv::wdmaud {
namespace {

// Line ids are this base plus the destination index, so 0xFFFF0001 is index 1. Queries subtract it
// again in unsigned arithmetic: an id below the base, such as 0, wraps to 0x10000 and fails the
// same index check as one that is too high.
constexpr DWORD kLineIdBase = 0xFFFF0000u;

struct Destination {
    const char* short_name;
    const char* name;
    DWORD component;
    DWORD target;
    DWORD volume;  // the function's controls
    DWORD mute;
};

constexpr Destination kPlay{"Telephone",
                            "Telephone",
                            MIXERLINE_COMPONENTTYPE_DST_TELEPHONE,
                            MIXERLINE_TARGETTYPE_WAVEOUT,
                            USBAUDIO_OUTPUT_VOLUME,
                            USBAUDIO_OUTPUT_MUTE};
constexpr Destination kRecord{"Recording",
                              "Recording Control",
                              MIXERLINE_COMPONENTTYPE_DST_WAVEIN,
                              MIXERLINE_TARGETTYPE_WAVEIN,
                              USBAUDIO_INPUT_VOLUME,
                              USBAUDIO_INPUT_MUTE};

// Play comes before record, but a function that only records has its recording line at index 0, so
// an index has a meaning only together with its function.
std::vector<const Destination*> destinations(const AudioFunction& f) {
    std::vector<const Destination*> out;
    if (f.directions & USBAUDIO_RENDER) out.push_back(&kPlay);
    if (f.directions & USBAUDIO_CAPTURE) out.push_back(&kRecord);
    return out;
}

// A mixer control id is the function's control number plus one.
DWORD control_id(DWORD function_control) {
    // The shift keeps 0 from being a control id: output volume 0 becomes 1, input mute 3 becomes
    // 4. mixer_line_controls and mixer_control_details undo it with their own "- 1", so the three
    // must change together.
    return function_control + 1;
}

// Expects one of the function's four control numbers, not a mixer id. The memset also sets the
// lower bound to 0 for both kinds.
void fill_control(MIXERCONTROLW* c, DWORD function_control) {
    std::memset(c, 0, sizeof *c);
    c->cbStruct = sizeof *c;
    c->dwControlID = control_id(function_control);
    c->fdwControl = MIXERCONTROL_CONTROLF_UNIFORM;
    const bool mute =
        function_control == USBAUDIO_OUTPUT_MUTE || function_control == USBAUDIO_INPUT_MUTE;
    if (mute) {
        c->dwControlType = MIXERCONTROL_CONTROLTYPE_MUTE;
        set_name(c->szShortName, "Mute");
        set_name(c->szName, "Mute");
        c->Bounds.dwMaximum = 1;
    } else {
        c->dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
        set_name(c->szShortName, "Volume");
        set_name(c->szName, "Volume");
        c->Bounds.dwMaximum = 0xFFFF;
        // The values 0 to 0xFFFF are 0x10000 steps, so each value is a step of its own.
        c->Metrics.cSteps = 0x10000;
    }
}

// The destination that owns a control id, and its index.
const Destination* owner_of(const AudioFunction& f, DWORD id, DWORD* index) {
    auto all = destinations(f);
    for (DWORD i = 0; i < all.size(); ++i)
        if (id == control_id(all[i]->volume) || id == control_id(all[i]->mute)) {
            *index = i;
            return all[i];
        }
    return nullptr;
}

struct MixerClient {
    // Compared by address to tell functions apart, so the AudioFunction given to mixer_open must
    // outlive the client.
    const AudioFunction* function;
    HANDLE device;  // synchronous
    HMIXER mixer;
    DWORD_PTR callback, instance;
    DWORD flags;
};

// The map's key is the instance value handed to the caller; counting starts at 1, so the first
// client does not get 0.
struct Clients {
    std::mutex mutex;
    std::map<DWORD_PTR, MixerClient> open;
    DWORD_PTR next = 1;
};

Clients& clients() {
    // Allocated once and never deleted, so a call that comes while static objects are being
    // destroyed at exit still finds the mutex and the map.
    static Clients* c = new Clients;
    return *c;
}

// The one record is both input and output, so after a get c.value holds the device's answer.
bool function_control(HANDLE device, DWORD code, UsbAudioControl& c) {
    DWORD got = 0;
    return DeviceIoControl(device, code, &c, sizeof c, &c, sizeof c, &got, nullptr) != FALSE;
}

}  // namespace

DWORD mixer_caps(const AudioFunction& f, MIXERCAPSW* caps, DWORD_PTR size) {
    if (!caps || size < sizeof *caps) return MMSYSERR_INVALPARAM;
    std::memset(caps, 0, sizeof *caps);
    caps->wMid = 1;
    caps->wPid = 104;
    caps->vDriverVersion = 0x0500;
    set_name(caps->szPname, f.name);
    caps->cDestinations = static_cast<DWORD>(destinations(f).size());
    return MMSYSERR_NOERROR;
}

DWORD mixer_open(const AudioFunction& f, DWORD_PTR* instance, const MIXEROPENDESC* desc,
                 DWORD flags) {
    if (!instance || !desc) return MMSYSERR_INVALPARAM;
    // Opened without the overlapped flag, unlike the wave streams' handle, because
    // function_control passes no OVERLAPPED and relies on the call returning when it is complete.
    HANDLE device = CreateFile(f.path.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, 0);
    if (device == INVALID_HANDLE_VALUE) return MMSYSERR_NODRIVER;
    Clients& c = clients();
    std::lock_guard lock(c.mutex);
    const DWORD_PTR id = c.next++;
    c.open[id] = MixerClient{&f, device, desc->hmx, desc->dwCallback, desc->dwInstance, flags};
    *instance = id;
    return MMSYSERR_NOERROR;
}

DWORD mixer_close(DWORD_PTR instance) {
    Clients& c = clients();
    std::lock_guard lock(c.mutex);
    auto it = c.open.find(instance);
    // An instance that was already closed ends here too, so its handle is not closed twice.
    if (it == c.open.end()) return MMSYSERR_INVALHANDLE;
    CloseHandle(it->second.device);
    c.open.erase(it);
    return MMSYSERR_NOERROR;
}

DWORD mixer_line_info(const AudioFunction& f, MIXERLINEW* line, DWORD query) {
    if (!line || line->cbStruct < sizeof *line) return MMSYSERR_INVALPARAM;
    const auto all = destinations(f);
    // One past the last line stands for "not found": a search below that matches nothing leaves it
    // so, and the common check after the switch turns it into MIXERR_INVALLINE.
    DWORD index = static_cast<DWORD>(all.size());
    switch (query) {
        case MIXER_GETLINEINFOF_DESTINATION:
            index = line->dwDestination;
            break;
        case MIXER_GETLINEINFOF_LINEID:
            index = line->dwLineID - kLineIdBase;
            break;
        case MIXER_GETLINEINFOF_COMPONENTTYPE:
            for (DWORD i = 0; i < all.size(); ++i)
                if (all[i]->component == line->dwComponentType) index = i;
            break;
        case MIXER_GETLINEINFOF_TARGETTYPE:
            for (DWORD i = 0; i < all.size(); ++i)
                if (all[i]->target == line->Target.dwType) index = i;
            break;
        case MIXER_GETLINEINFOF_SOURCE:
            return MIXERR_INVALLINE;  // no source lines
        default:
            return MMSYSERR_INVALFLAG;
    }
    if (index >= all.size()) return MIXERR_INVALLINE;
    const Destination& d = *all[index];
    // The query's input fields lie in the part cleared here, so they must be read before this
    // point. Only the caller's cbStruct survives.
    std::memset(reinterpret_cast<BYTE*>(line) + sizeof line->cbStruct, 0,
                sizeof *line - sizeof line->cbStruct);
    line->dwDestination = index;
    line->dwLineID = kLineIdBase + index;
    line->fdwLine = MIXERLINE_LINEF_ACTIVE;
    line->dwComponentType = d.component;
    line->cChannels = 1;
    // Must agree with mixer_line_controls, which hands out exactly a volume and a mute for each
    // line.
    line->cControls = 2;
    set_name(line->szShortName, d.short_name);
    set_name(line->szName, d.name);
    line->Target.dwType = d.target;
    line->Target.wMid = 1;
    line->Target.wPid = 104;
    line->Target.vDriverVersion = 0x0500;
    set_name(line->Target.szPname, f.name);
    return MMSYSERR_NOERROR;
}

DWORD mixer_line_controls(const AudioFunction& f, MIXERLINECONTROLSW* lc, DWORD query) {
    if (!lc || !lc->pamxctrl || lc->cbmxctrl < sizeof(MIXERCONTROLW)) return MMSYSERR_INVALPARAM;
    // Steps by the caller's record size, which may be larger than MIXERCONTROLW; plain array
    // indexing would then put the second control in the wrong place.
    auto at = [lc](DWORD i) {
        return reinterpret_cast<MIXERCONTROLW*>(reinterpret_cast<BYTE*>(lc->pamxctrl) +
                                                static_cast<std::size_t>(i) * lc->cbmxctrl);
    };
    const auto all = destinations(f);
    // Not used for a query by control id, where the line id is a result and not an input.
    const DWORD index = lc->dwLineID - kLineIdBase;
    switch (query) {
        case MIXER_GETLINECONTROLSF_ALL:
            if (index >= all.size()) return MIXERR_INVALLINE;
            // Too small an array is refused before anything is written, not filled in part.
            if (lc->cControls < 2) return MMSYSERR_INVALPARAM;
            fill_control(at(0), all[index]->volume);
            fill_control(at(1), all[index]->mute);
            lc->cControls = 2;
            return MMSYSERR_NOERROR;
        case MIXER_GETLINECONTROLSF_ONEBYID: {
            DWORD owner = 0;
            const Destination* d = owner_of(f, lc->dwControlID, &owner);
            if (!d) return MIXERR_INVALCONTROL;
            fill_control(at(0), lc->dwControlID - 1);
            lc->dwLineID = kLineIdBase + owner;
            lc->cControls = 1;
            return MMSYSERR_NOERROR;
        }
        case MIXER_GETLINECONTROLSF_ONEBYTYPE:
            if (index >= all.size()) return MIXERR_INVALLINE;
            if (lc->dwControlType == MIXERCONTROL_CONTROLTYPE_VOLUME)
                fill_control(at(0), all[index]->volume);
            else if (lc->dwControlType == MIXERCONTROL_CONTROLTYPE_MUTE)
                fill_control(at(0), all[index]->mute);
            else
                return MIXERR_INVALCONTROL;
            lc->cControls = 1;
            return MMSYSERR_NOERROR;
        default:
            return MMSYSERR_INVALFLAG;
    }
}

DWORD mixer_control_details(const AudioFunction& f, DWORD_PTR instance, MIXERCONTROLDETAILS* d,
                            bool set) {
    if (!d || !d->paDetails || d->cbDetails < sizeof(MIXERCONTROLDETAILS_UNSIGNED))
        return MMSYSERR_INVALPARAM;
    DWORD owner = 0;
    if (!owner_of(f, d->dwControlID, &owner)) return MIXERR_INVALCONTROL;
    // A count of 0 still moves one value.
    const DWORD channels = std::max<DWORD>(d->cChannels, 1);
    HANDLE device = INVALID_HANDLE_VALUE;
    std::vector<MixerClient> others;
    {
        Clients& c = clients();
        std::lock_guard lock(c.mutex);
        auto it = c.open.find(instance);
        if (it == c.open.end() || it->second.function != &f) return MMSYSERR_INVALHANDLE;
        device = it->second.device;
        // Copied so that the callbacks run after the mutex is released; a callback that opened or
        // closed a mixer would otherwise block on it. The client making the change is in the list
        // as well.
        if (set)
            for (const auto& [id, client] : c.open)
                if (client.function == &f) others.push_back(client);
    }
    auto* values = static_cast<MIXERCONTROLDETAILS_UNSIGNED*>(d->paDetails);
    UsbAudioControl control{d->dwControlID - 1, 0};
    if (!set) {
        if (!function_control(device, IOCTL_USBAUDIO_GET_CONTROL, control)) return MMSYSERR_ERROR;
        // One value for every channel asked (the function has one).
        for (DWORD i = 0; i < channels; ++i)
            reinterpret_cast<MIXERCONTROLDETAILS_UNSIGNED*>(reinterpret_cast<BYTE*>(values) +
                                                            std::size_t{i} * d->cbDetails)
                ->dwValue = control.value;
        return MMSYSERR_NOERROR;
    }
    // A set takes the first channel's value only, as the control is uniform.
    control.value = values->dwValue;
    if (!function_control(device, IOCTL_USBAUDIO_SET_CONTROL, control)) return MIXERR_INVALVALUE;
    // Reached only when the device has accepted the value, so a refused set is not reported to
    // anyone.
    for (const MixerClient& c : others)
        DriverCallback(c.callback, (c.flags >> 16) & DCB_TYPEMASK, c.mixer, MM_MIXM_CONTROL_CHANGE,
                       c.instance, d->dwControlID, 0);
    return MMSYSERR_NOERROR;
}

}  // namespace mv::wdmaud
