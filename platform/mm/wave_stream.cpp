/*
 * Carries out the wave calls of both directions by turning each into a message to the driver that
 * owns the device. The WaveMessages table passed in picks the direction: it supplies the message
 * numbers and the device kind that a handle must match. wave_open registers a handle and stores
 * the driver's instance value with it; later calls look the handle up, check their arguments and
 * send that value along. Headers go through prepare, queue and unprepare in that order, tracked by
 * the flags in the header itself.
 */
#include "platform/mm/wave_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/mm/mm_handles.h"
#include "platform/mm/mm_text.h"

namespace mv::platform::mm {
namespace {

// The driver gets its own local id, not the number the application used.
DWORD send(const OpenDevice& o, UINT msg, DWORD_PTR param1, DWORD_PTR param2) {
    return o.device.message(o.device.local_id, msg, o.instance, param1, param2);
}

// Tests the handle before the header, so a bad handle is reported first when both are wrong.
// `open` is ready for send() only on MMSYSERR_NOERROR.
MMRESULT header_request(const WaveMessages& m, HWAVE wave, LPWAVEHDR header, UINT size,
                        OpenDevice* open) {
    if (!find_open_device(wave, m.kind, open)) return MMSYSERR_INVALHANDLE;
    if (!header || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

template <typename Wide, typename Narrow>
MMRESULT caps_request(const WaveMessages& m, UINT_PTR device, Narrow* caps, UINT size) {
    OpenDevice o;
    if (MMRESULT r = resolve_device(m.kind, device, &o)) return r;
    if (!caps) return MMSYSERR_INVALPARAM;
    // A size of 0 succeeds without asking the driver, but only after the device and pointer have
    // passed.
    if (size == 0) return MMSYSERR_NOERROR;
    Wide wide{};
    MMRESULT r = send(o, m.caps, reinterpret_cast<DWORD_PTR>(&wide), sizeof wide);
    if (r != MMSYSERR_NOERROR) return r;
    Narrow out{};
    out.wMid = wide.wMid;
    out.wPid = wide.wPid;
    out.vDriverVersion = wide.vDriverVersion;
    narrow_name(wide.szPname, out.szPname);
    out.dwFormats = wide.dwFormats;
    out.wChannels = wide.wChannels;
    // Only the wave-out record has dwSupport; the test lets one template serve both directions.
    if constexpr (requires { out.dwSupport; }) out.dwSupport = wide.dwSupport;
    // Copying from a full local record lets a short size take a prefix: 4 bytes give just wMid and
    // wPid. A larger size never reads past the record.
    std::memcpy(caps, &out, std::min<size_t>(size, sizeof out));
    return MMSYSERR_NOERROR;
}

}  // namespace

MMRESULT wave_caps(const WaveMessages& m, UINT_PTR device, WAVEOUTCAPS* caps, UINT size) {
    return caps_request<WAVEOUTCAPSW>(m, device, caps, size);
}

MMRESULT wave_caps(const WaveMessages& m, UINT_PTR device, WAVEINCAPS* caps, UINT size) {
    return caps_request<WAVEINCAPSW>(m, device, caps, size);
}

MMRESULT wave_open(const WaveMessages& m, HWAVE* handle, UINT device, LPCWAVEFORMATEX format,
                   DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
    Device d;
    if (device == WAVE_MAPPER || !find_device(m.kind, device, &d)) return MMSYSERR_BADDEVICEID;
    bool query = (flags & WAVE_FORMAT_QUERY) != 0;
    if (!format || (!query && !handle)) return MMSYSERR_INVALPARAM;
    if (MMRESULT r = check_callback(callback, flags)) return r;

    WAVEOPENDESC desc{};
    desc.lpFormat = format;
    desc.dwCallback = callback;
    desc.dwInstance = instance;
    DWORD_PTR driver_instance = 0;
    // A query hands back the driver's verdict on the format and registers no handle, so there is
    // nothing to close afterwards.
    if (query) {
        return d.message(d.local_id, m.open, reinterpret_cast<DWORD_PTR>(&driver_instance),
                         reinterpret_cast<DWORD_PTR>(&desc), flags);
    }
    // Registered before the driver is called, because the open description must already carry the
    // handle.
    HANDLE h = add_open_device(m.kind, d, device);
    if (!h) return MMSYSERR_NOMEM;
    desc.hWave = h;
    *handle = h;  // the driver may report WOM_OPEN before it returns
    MMRESULT r = d.message(d.local_id, m.open, reinterpret_cast<DWORD_PTR>(&driver_instance),
                           reinterpret_cast<DWORD_PTR>(&desc), flags);
    if (r != MMSYSERR_NOERROR) {
        remove_open_device(h);
        *handle = 0;
        return r;
    }
    // The driver writes its instance value during the open, so it can be stored only now; send()
    // passes it with later messages.
    set_open_instance(h, driver_instance);
    return MMSYSERR_NOERROR;
}

MMRESULT wave_close(const WaveMessages& m, HWAVE wave) {
    OpenDevice o;
    if (!find_open_device(wave, m.kind, &o)) return MMSYSERR_INVALHANDLE;
    MMRESULT r = send(o, m.close, 0, 0);
    // A driver that refuses to close keeps its entry, so the handle stays valid and the close can
    // be tried again.
    if (r == MMSYSERR_NOERROR) remove_open_device(wave);
    return r;
}

MMRESULT wave_prepare(const WaveMessages& m, HWAVE wave, LPWAVEHDR header, UINT size) {
    OpenDevice o;
    if (MMRESULT r = header_request(m, wave, header, size, &o)) return r;
    // Preparing twice is harmless: the driver hears only of the first.
    if (header->dwFlags & WHDR_PREPARED) return MMSYSERR_NOERROR;
    MMRESULT r = send(o, m.prepare, reinterpret_cast<DWORD_PTR>(header), size);
    if (r == MMSYSERR_NOTSUPPORTED) {  // the driver leaves preparing to the system
        header->dwFlags |= WHDR_PREPARED;
        return MMSYSERR_NOERROR;
    }
    return r;
}

MMRESULT wave_unprepare(const WaveMessages& m, HWAVE wave, LPWAVEHDR header, UINT size) {
    OpenDevice o;
    if (MMRESULT r = header_request(m, wave, header, size, &o)) return r;
    // Checked first, so a header the driver still holds never loses its prepared flag here.
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    if (!(header->dwFlags & WHDR_PREPARED)) return MMSYSERR_NOERROR;
    MMRESULT r = send(o, m.unprepare, reinterpret_cast<DWORD_PTR>(header), size);
    if (r == MMSYSERR_NOTSUPPORTED) {
        header->dwFlags &= ~WHDR_PREPARED;
        return MMSYSERR_NOERROR;
    }
    return r;
}

MMRESULT wave_queue(const WaveMessages& m, HWAVE wave, LPWAVEHDR header, UINT size) {
    OpenDevice o;
    if (MMRESULT r = header_request(m, wave, header, size, &o)) return r;
    if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    // A header in the queue already would be linked twice by the driver.
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    // WHDR_INQUEUE is not set here; keeping that flag is left to the driver.
    return send(o, m.queue, reinterpret_cast<DWORD_PTR>(header), size);
}

MMRESULT wave_position(const WaveMessages& m, HWAVE wave, LPMMTIME time, UINT size) {
    OpenDevice o;
    if (!find_open_device(wave, m.kind, &o)) return MMSYSERR_INVALHANDLE;
    if (!time || size < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
    return send(o, m.position, reinterpret_cast<DWORD_PTR>(time), size);
}

MMRESULT wave_request(const WaveMessages& m, HWAVE wave, UINT msg) {
    OpenDevice o;
    if (!find_open_device(wave, m.kind, &o)) return MMSYSERR_INVALHANDLE;
    return send(o, msg, 0, 0);
}

// Takes what resolve_device accepts, so no open stream is needed. The parameters go on unchecked;
// callers must test pointers first, as waveOutGetVolume does.
MMRESULT wave_device_request(const WaveMessages& m, UINT_PTR wave, UINT msg, DWORD_PTR param1,
                             DWORD_PTR param2) {
    OpenDevice o;
    if (MMRESULT r = resolve_device(m.kind, wave, &o)) return r;
    return send(o, msg, param1, param2);
}

}  // namespace mv::platform::mm
