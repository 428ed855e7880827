// The mixer functions of the application side.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/mm/device_message.h"
#include "platform/mm/mm_handles.h"
#include "platform/mm/mm_text.h"

using namespace mv::platform::mm;

namespace {

// The MIXER_OBJECTF_* kind in the flags of a request, and the query kind.
constexpr DWORD kObjectMask = 0xF0000000u;
// Flags with a bit outside these two masks, such as 0x100, are refused by resolve_mixer before a
// driver is called.
constexpr DWORD kQueryMask = 0x0000000Fu;

// By handle, o.instance is the value the driver stored at MXDM_OPEN. The driver's answer goes back
// unchanged.
DWORD send(const OpenDevice& o, UINT msg, DWORD_PTR param1, DWORD_PTR param2) {
    return o.device.message(o.device.local_id, msg, o.instance, param1, param2);
}

// The mixer a request names: an id or an open handle, by its flags.
MMRESULT resolve_mixer(HMIXEROBJ mixer, DWORD flags, OpenDevice* open) {
    if (flags & ~(kObjectMask | kQueryMask)) return MMSYSERR_INVALFLAG;
    switch (flags & kObjectMask) {
        case MIXER_OBJECTF_MIXER:
            // Handles lie at or above kMaxDevices (0x10000) and ids below it, so a handle passed
            // with the id flag ends here as a bad id.
            if (mixer >= kMaxDevices) return MMSYSERR_BADDEVICEID;
            return resolve_device(DeviceKind::Mixer, mixer, open);
        case MIXER_OBJECTF_HMIXER:
            return find_open_device(mixer, DeviceKind::Mixer, open) ? MMSYSERR_NOERROR
                                                                    : MMSYSERR_INVALHANDLE;
        default:
            return MMSYSERR_INVALFLAG;
    }
}

// Carries only the fields a line query can search by. The driver's output fields stay zero from
// the caller's `wide{}`, and cbStruct becomes the size of the wide record, since that is the one
// the driver sees.
void to_wide(const MIXERLINE& a, MIXERLINEW* w) {
    w->cbStruct = sizeof *w;
    w->dwDestination = a.dwDestination;
    w->dwSource = a.dwSource;
    w->dwLineID = a.dwLineID;
    w->dwComponentType = a.dwComponentType;
    w->Target.dwType = a.Target.dwType;
    w->Target.dwDeviceID = a.Target.dwDeviceID;
    w->Target.wMid = a.Target.wMid;
    w->Target.wPid = a.Target.wPid;
    w->Target.vDriverVersion = a.Target.vDriverVersion;
    widen_name(a.Target.szPname, w->Target.szPname);
}

// Everything the driver answers; the caller's size stays.
void from_wide(const MIXERLINEW& w, MIXERLINE* a) {
    a->dwDestination = w.dwDestination;
    a->dwSource = w.dwSource;
    a->dwLineID = w.dwLineID;
    a->fdwLine = w.fdwLine;
    a->dwUser = w.dwUser;
    a->dwComponentType = w.dwComponentType;
    a->cChannels = w.cChannels;
    a->cConnections = w.cConnections;
    a->cControls = w.cControls;
    narrow_name(w.szShortName, a->szShortName);
    narrow_name(w.szName, a->szName);
    a->Target.dwType = w.Target.dwType;
    a->Target.dwDeviceID = w.Target.dwDeviceID;
    a->Target.wMid = w.Target.wMid;
    a->Target.wPid = w.Target.wPid;
    a->Target.vDriverVersion = w.Target.vDriverVersion;
    narrow_name(w.Target.szPname, a->Target.szPname);
}

// cbStruct is set to the size of the 8-bit record, not copied from the driver's wide one, because
// the caller reads it as a MIXERCONTROL.
MIXERCONTROL from_wide(const MIXERCONTROLW& w) {
    MIXERCONTROL a{};
    a.cbStruct = sizeof a;
    a.dwControlID = w.dwControlID;
    a.dwControlType = w.dwControlType;
    a.fdwControl = w.fdwControl;
    a.cMultipleItems = w.cMultipleItems;
    narrow_name(w.szShortName, a.szShortName);
    narrow_name(w.szName, a.szName);
    // Bounds and Metrics are unions. Copying their dwReserved arrays carries whichever member the
    // control's type uses, so the type need not be known here.
    std::memcpy(a.Bounds.dwReserved, w.Bounds.dwReserved, sizeof a.Bounds.dwReserved);
    std::memcpy(a.Metrics.dwReserved, w.Metrics.dwReserved, sizeof a.Metrics.dwReserved);
    return a;
}

// Get and set differ only in `msg`. The record holds no text, so the caller's own structure goes
// to the driver without a wide copy. The mixer is resolved first: a bad handle is reported ahead
// of a bad `details`.
MMRESULT control_details(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags, UINT msg) {
    OpenDevice o;
    if (MMRESULT r = resolve_mixer(mixer, flags, &o)) return r;
    if (!details || details->cbStruct < sizeof(MIXERCONTROLDETAILS)) return MMSYSERR_INVALPARAM;
    // Values only; list texts and custom values are not offered.
    if ((flags & kQueryMask) != MIXER_GETCONTROLDETAILSF_VALUE) return MMSYSERR_NOTSUPPORTED;
    if (!details->paDetails || details->cbDetails == 0) return MMSYSERR_INVALPARAM;
    // The driver gets the query bits alone; the object kind has served its purpose in
    // resolve_mixer.
    return send(o, msg, reinterpret_cast<DWORD_PTR>(details), flags & kQueryMask);
}

}  // namespace

// Can be the call that loads the drivers, since device_count builds the tables at first use.
UINT mixerGetNumDevs() {
    return device_count(DeviceKind::Mixer);
}

MMRESULT mixerGetDevCaps(UINT_PTR mixer, MIXERCAPS* caps, UINT size) {
    OpenDevice o;
    if (MMRESULT r = resolve_device(DeviceKind::Mixer, mixer, &o)) return r;
    if (!caps) return MMSYSERR_INVALPARAM;
    // A size of 0 succeeds without asking the driver, but only after the mixer and the pointer
    // have been checked.
    if (size == 0) return MMSYSERR_NOERROR;
    MIXERCAPSW wide{};
    MMRESULT r = send(o, MXDM_GETDEVCAPS, reinterpret_cast<DWORD_PTR>(&wide), sizeof wide);
    if (r != MMSYSERR_NOERROR) return r;
    MIXERCAPS out{};
    out.wMid = wide.wMid;
    out.wPid = wide.wPid;
    out.vDriverVersion = wide.vDriverVersion;
    narrow_name(wide.szPname, out.szPname);
    out.fdwSupport = wide.fdwSupport;
    out.cDestinations = wide.cDestinations;
    // Copies no more than the caller has room for: a size of 4 gets just wMid and wPid, and a size
    // above sizeof(MIXERCAPS) leaves the bytes past the record untouched.
    std::memcpy(caps, &out, std::min<size_t>(size, sizeof out));
    return MMSYSERR_NOERROR;
}

// The handle is entered in the table before the driver is opened, because the driver needs it in
// MIXEROPENDESC to name the mixer in its notices. If the driver then refuses, the entry is removed
// and *handle is 0 again.
MMRESULT mixerOpen(LPHMIXER handle, UINT mixer, DWORD_PTR callback, DWORD_PTR instance,
                   DWORD flags) {
    OpenDevice target;
    // resolve_mixer cannot be used here: the flags also carry the CALLBACK_* bits, which lie
    // outside both of its masks and would be refused.
    switch (flags & kObjectMask) {
        case MIXER_OBJECTF_MIXER:
            if (mixer >= kMaxDevices) return MMSYSERR_BADDEVICEID;
            if (MMRESULT r = resolve_device(DeviceKind::Mixer, mixer, &target)) return r;
            break;
        case MIXER_OBJECTF_HMIXER:
            // The open handle only names the device. The new open gets a handle and a driver
            // instance of its own.
            if (!find_open_device(mixer, DeviceKind::Mixer, &target)) return MMSYSERR_INVALHANDLE;
            break;
        default:
            return MMSYSERR_INVALFLAG;
    }
    if (!handle) return MMSYSERR_INVALPARAM;
    if (MMRESULT r = check_callback(callback, flags)) return r;

    const Device& d = target.device;
    HANDLE h = add_open_device(DeviceKind::Mixer, d, target.id);
    if (!h) return MMSYSERR_NOMEM;
    MIXEROPENDESC desc{};
    desc.hmx = h;
    desc.dwCallback = callback;
    desc.dwInstance = instance;
    DWORD_PTR driver_instance = 0;
    *handle = h;
    // The driver writes its instance value through the pointer in the instance argument; later
    // messages carry the value itself in that place. The callback bits stay in the flags so that
    // the driver knows what kind of callback it was given.
    MMRESULT r = d.message(d.local_id, MXDM_OPEN, reinterpret_cast<DWORD_PTR>(&driver_instance),
                           reinterpret_cast<DWORD_PTR>(&desc), flags & ~kObjectMask);
    if (r != MMSYSERR_NOERROR) {
        remove_open_device(h);
        *handle = 0;
        return r;
    }
    // Without this, later messages sent through the handle would not carry the driver's value for
    // this open.
    set_open_instance(h, driver_instance);
    return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER mixer) {
    OpenDevice o;
    if (!find_open_device(mixer, DeviceKind::Mixer, &o)) return MMSYSERR_INVALHANDLE;
    MMRESULT r = send(o, MXDM_CLOSE, 0, 0);
    // When the driver refuses to close, the handle stays in the table and can still be used.
    if (r == MMSYSERR_NOERROR) remove_open_device(mixer);
    return r;
}

DWORD mixerMessage(HMIXER mixer, UINT msg, DWORD_PTR param1, DWORD_PTR param2) {
    return device_message(DeviceKind::Mixer, mixer, msg, param1, param2);
}

MMRESULT mixerGetLineInfo(HMIXEROBJ mixer, MIXERLINE* line, DWORD flags) {
    OpenDevice o;
    if (MMRESULT r = resolve_mixer(mixer, flags, &o)) return r;
    // A larger cbStruct is accepted; one byte less than MIXERLINE is refused.
    if (!line || line->cbStruct < sizeof(MIXERLINE)) return MMSYSERR_INVALPARAM;
    MIXERLINEW wide{};
    to_wide(*line, &wide);
    // On failure the caller's line is left as it was, since the answer lands in `wide` and is
    // copied back only on success.
    MMRESULT r = send(o, MXDM_GETLINEINFO, reinterpret_cast<DWORD_PTR>(&wide), flags & kQueryMask);
    if (r != MMSYSERR_NOERROR) return r;
    from_wide(wide, line);
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineControls(HMIXEROBJ mixer, MIXERLINECONTROLS* controls, DWORD flags) {
    OpenDevice o;
    if (MMRESULT r = resolve_mixer(mixer, flags, &o)) return r;
    if (!controls || controls->cbStruct < sizeof(MIXERLINECONTROLS)) return MMSYSERR_INVALPARAM;
    DWORD query = flags & kQueryMask;
    // For a single control, by id or by type, the caller's cControls is ignored and one record is
    // requested.
    DWORD count = query == MIXER_GETLINECONTROLSF_ALL ? controls->cControls : 1;
    if (count == 0 || !controls->pamxctrl || controls->cbmxctrl < sizeof(MIXERCONTROL))
        return MMSYSERR_INVALPARAM;

    std::vector<MIXERCONTROLW> wide;
    try {
        wide.resize(count);
    } catch (const std::bad_alloc&) {
        return MMSYSERR_NOMEM;
    }
    // Each record tells the driver its size, so this must be done before the request is sent.
    for (MIXERCONTROLW& c : wide) c.cbStruct = sizeof c;
    MIXERLINECONTROLSW request{};
    request.cbStruct = sizeof request;
    request.dwLineID = controls->dwLineID;
    request.dwControlID = controls->dwControlID;  // or the type: the same word
    request.cControls = count;
    request.cbmxctrl = sizeof(MIXERCONTROLW);
    request.pamxctrl = wide.data();
    MMRESULT r = send(o, MXDM_GETLINECONTROLS, reinterpret_cast<DWORD_PTR>(&request), query);
    if (r != MMSYSERR_NOERROR) return r;

    // The driver may change cControls. The smaller number keeps the loop inside `wide` and the
    // caller's array: 2 requested and 5 answered copies 2.
    DWORD written = std::min(request.cControls, count);
    auto* out = reinterpret_cast<BYTE*>(controls->pamxctrl);
    for (DWORD i = 0; i < written; ++i) {
        MIXERCONTROL c = from_wide(wide[i]);
        // Records are placed at the caller's cbmxctrl, which may exceed sizeof(MIXERCONTROL).
        // Copying bytes also works when that stride leaves a record unaligned.
        std::memcpy(out + static_cast<size_t>(i) * controls->cbmxctrl, &c, sizeof c);
    }
    // The driver's ids go back too: a query by control id learns the control's line this way.
    controls->dwLineID = request.dwLineID;
    controls->dwControlID = request.dwControlID;
    controls->cControls = written;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags) {
    return control_details(mixer, details, flags, MXDM_GETCONTROLDETAILS);
}

MMRESULT mixerSetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags) {
    return control_details(mixer, details, flags, MXDM_SETCONTROLDETAILS);
}
