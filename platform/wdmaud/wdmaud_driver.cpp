// wdmaud.drv: the system's wave and mixer driver for USB audio functions, as
// the multimedia system loads it from its driver entries ("wave" and
// "mixer"). Each function that plays gives a wave-out, each that records a
// wave-in, each function a mixer; their names are the function's device
// description, DRV_QUERYDEVICEINTERFACE answers its device interface path.
// Streams are mono PCM at 8000 samples per second, 16-bit as the functions
// carry it or 8-bit, converted.
#include <map>
#include <memory>
#include <mutex>

#include "platform/mm/mmddk.h"
#include "platform/wdmaud/audio_functions.h"
#include "platform/wdmaud/mixer_lines.h"
#include "platform/wdmaud/wave_streams.h"

namespace mv::wdmaud {
namespace {

// DRV_OPEN answers this value. It has to be non-zero, because a driver that answers 0 to DRV_OPEN
// is taken to have refused to open.
constexpr DWORD_PTR kDriverId = 0x57444D41;  // "WDMA"

// The streams that are open, in one map per direction. The mutex guards both maps and `next`, and
// is held only while one of them is looked up or changed, not while a stream is opened, closed or
// used.
struct Streams {
    std::mutex mutex;
    std::map<DWORD_PTR, std::shared_ptr<WaveOutStream>> out;
    std::map<DWORD_PTR, std::shared_ptr<WaveInStream>> in;
    // The id the next opened stream gets. Both directions draw from this one counter, so a
    // wave-out id is not found in the wave-in map. It starts at 1, which leaves 0 as an instance
    // that no lookup finds.
    DWORD_PTR next = 1;
};

// Made on the first call and not destroyed, so a thread that still sends messages while the
// process shuts down does not meet a destroyed mutex or map.
Streams& streams() {
    static Streams* s = new Streams;
    return *s;
}

// Gives the caller its own reference to the stream, or null for an unknown id. That reference
// keeps the stream alive after the lock is dropped, even if another thread closes it and erases it
// from the map. The mutex is not recursive, so a caller must not hold it already.
template <class T>
std::shared_ptr<T> find(std::map<DWORD_PTR, std::shared_ptr<T>>& map, DWORD_PTR instance) {
    std::lock_guard lock(streams().mutex);
    auto it = map.find(instance);
    return it == map.end() ? nullptr : it->second;
}

// The one place that decides which formats can be opened: a format passes with tag PCM, one
// channel, 8000 samples per second and 8 or 16 bits. A null format is refused too, so open_stream
// may read `lpFormat` once this has passed.
bool format_ok(const WAVEFORMATEX* f) {
    return f && f->wFormatTag == WAVE_FORMAT_PCM && f->nChannels == 1 &&
           f->nSamplesPerSec == 8000 && (f->wBitsPerSample == 16 || f->wBitsPerSample == 8);
}

// Opens a stream of either direction. Here `instance` is the address that receives the new id,
// `param1` points to the WAVEOPENDESC and `param2` holds the open flags. The checks run from
// device to arguments to format, and the first that fails decides the answer. Nothing is stored or
// reported unless the stream opened.
template <class Stream>
DWORD open_stream(const AudioFunction* f, std::map<DWORD_PTR, std::shared_ptr<Stream>>& map,
                  DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2, UINT opened_msg) {
    if (!f) return MMSYSERR_BADDEVICEID;
    auto* desc = reinterpret_cast<const WAVEOPENDESC*>(param1);
    if (!desc || !instance) return MMSYSERR_INVALPARAM;
    if (!format_ok(desc->lpFormat)) return WAVERR_BADFORMAT;
    // A query asks only whether the format would do, so it ends here, before a stream is made, an
    // id is used up or a message is sent.
    if (param2 & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
    // Takes the values out of the descriptor, including the sample size, so this function needs
    // nothing more from the caller's structure.
    StreamClient client{desc->hWave, desc->dwCallback, desc->dwInstance, static_cast<DWORD>(param2),
                        desc->lpFormat->wBitsPerSample};
    std::shared_ptr<Stream> s = Stream::open(*f, client);
    if (!s) return MMSYSERR_NODRIVER;
    {
        // The id is taken, entered in the map and handed to the caller under one lock, so two
        // opens at the same time cannot get the same id.
        std::lock_guard lock(streams().mutex);
        const DWORD_PTR id = streams().next++;
        map[id] = s;
        *reinterpret_cast<DWORD_PTR*>(instance) = id;
    }
    // Reported once the id is stored and the lock is dropped. A client that answers the message by
    // sending another one to this driver finds its stream, and find() can take the mutex.
    client.report(opened_msg, 0);
    return MMSYSERR_NOERROR;
}

// Closes in three steps: the stream itself, its map entry, then the report. An id that was never
// given out or is already erased answers MMSYSERR_INVALHANDLE.
template <class Stream>
DWORD close_stream(std::map<DWORD_PTR, std::shared_ptr<Stream>>& map, DWORD_PTR instance,
                   UINT closed_msg) {
    std::shared_ptr<Stream> s = find(map, instance);
    if (!s) return MMSYSERR_INVALHANDLE;
    // A stream that refuses to close stays in the map with its error passed on, so the same id
    // still works and the close can be tried again.
    if (DWORD r = s->close()) return r;
    {
        std::lock_guard lock(streams().mutex);
        map.erase(instance);
    }
    // The map entry is gone by now. The local reference `s` is what keeps the client's data
    // readable for this last message, which goes out without the lock for the same reason as in
    // open_stream.
    s->client().report(closed_msg, 0);
    return MMSYSERR_NOERROR;
}

// Fills the capabilities of either direction; `Caps` is WAVEOUTCAPSW or WAVEINCAPSW, and only
// fields that both have are set by name. The fields not set here stay zero from the
// value-initialisation.
template <class Caps>
DWORD wave_caps(const AudioFunction* f, DWORD_PTR param1, DWORD_PTR param2) {
    if (!f) return MMSYSERR_BADDEVICEID;
    auto* caps = reinterpret_cast<Caps*>(param1);
    // `param2` is the size of the caller's buffer. A buffer smaller than the whole structure is
    // refused, not filled in part.
    if (!caps || param2 < sizeof *caps) return MMSYSERR_INVALPARAM;
    *caps = Caps{};
    caps->wMid = 1;
    caps->wPid = 104;
    caps->vDriverVersion = 0x0500;
    set_name(caps->szPname, f->name);
    caps->dwFormats = WAVE_FORMAT_1M16;
    caps->wChannels = 1;
    return MMSYSERR_NOERROR;
}

}  // namespace
}  // namespace mv::wdmaud

using namespace mv::wdmaud;

extern "C" {

// The driver-level entry. Nothing is set up or torn down here: the stream table is made on first
// use, so the load, enable, disable, close and free messages just answer 1 for success.
LRESULT DriverProc(DWORD_PTR driver_id, HDRVR driver, UINT msg, LPARAM param1, LPARAM param2) {
    switch (msg) {
        case DRV_LOAD:
        case DRV_ENABLE:
        case DRV_CLOSE:
        case DRV_DISABLE:
        case DRV_FREE:
            return 1;
        case DRV_OPEN:
            return static_cast<LRESULT>(kDriverId);
        default:
            return DefDriverProc(driver_id, driver, msg, param1, param2);
    }
}

// Handles messages in two groups. The first switch takes those addressed by device number, plus
// open and close; what falls through is addressed to an open stream, and `instance` must be an id
// that WODM_OPEN stored. An unknown message with no valid id therefore answers
// MMSYSERR_INVALHANDLE, not MMSYSERR_NOTSUPPORTED.
DWORD wodMessage(UINT device, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2) {
    Streams& s = streams();
    switch (msg) {
        case WODM_GETNUMDEVS:
            return wave_out_count();
        case WODM_GETDEVCAPS:
            return wave_caps<WAVEOUTCAPSW>(wave_out_function(device), param1, param2);
        case WODM_OPEN:
            return open_stream(wave_out_function(device), s.out, instance, param1, param2,
                               WOM_OPEN);
        case DRV_QUERYDEVICEINTERFACE:
        case DRV_QUERYDEVICEINTERFACESIZE:
            return query_interface(wave_out_function(device), msg, param1, param2);
        case WODM_CLOSE:
            return close_stream(s.out, instance, WOM_CLOSE);
        default:
            break;
    }
    // Held until the function returns, so a close from another thread cannot destroy the stream
    // during the call below.
    std::shared_ptr<WaveOutStream> stream = find(s.out, instance);
    if (!stream) return MMSYSERR_INVALHANDLE;
    switch (msg) {
        case WODM_PREPARE:
        case WODM_UNPREPARE:
            return MMSYSERR_NOTSUPPORTED;  // the system marks the headers
        case WODM_WRITE:
            return stream->queue(reinterpret_cast<WAVEHDR*>(param1));
        case WODM_PAUSE:
            // Pause and restart are one operation with a flag: true holds playback, false lets it
            // go on.
            return stream->pause(true);
        case WODM_RESTART:
            return stream->pause(false);
        case WODM_RESET:
            return stream->reset();
        case WODM_BREAKLOOP:
            return stream->break_loop();
        case WODM_GETPOS:
            return stream->position(reinterpret_cast<MMTIME*>(param1), static_cast<UINT>(param2));
        default:
            return MMSYSERR_NOTSUPPORTED;
    }
}

// The wave-in twin of wodMessage, with the same two groups and the same meaning of `instance`: an
// address to fill for WIDM_OPEN, an id for the messages that need a stream.
DWORD widMessage(UINT device, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2) {
    Streams& s = streams();
    switch (msg) {
        case WIDM_GETNUMDEVS:
            return wave_in_count();
        case WIDM_GETDEVCAPS:
            return wave_caps<WAVEINCAPSW>(wave_in_function(device), param1, param2);
        case WIDM_OPEN:
            return open_stream(wave_in_function(device), s.in, instance, param1, param2, WIM_OPEN);
        case DRV_QUERYDEVICEINTERFACE:
        case DRV_QUERYDEVICEINTERFACESIZE:
            return query_interface(wave_in_function(device), msg, param1, param2);
        case WIDM_CLOSE:
            return close_stream(s.in, instance, WIM_CLOSE);
        default:
            break;
    }
    std::shared_ptr<WaveInStream> stream = find(s.in, instance);
    if (!stream) return MMSYSERR_INVALHANDLE;
    switch (msg) {
        case WIDM_PREPARE:
        case WIDM_UNPREPARE:
            return MMSYSERR_NOTSUPPORTED;
        case WIDM_ADDBUFFER:
            return stream->queue(reinterpret_cast<WAVEHDR*>(param1));
        case WIDM_START:
            return stream->start();
        case WIDM_STOP:
            return stream->stop();
        case WIDM_RESET:
            return stream->reset();
        case WIDM_GETPOS:
            return stream->position(reinterpret_cast<MMTIME*>(param1), static_cast<UINT>(param2));
        default:
            return MMSYSERR_NOTSUPPORTED;
    }
}

// Apart from the device count, each message needs a valid device number, MXDM_CLOSE included.
// `instance` is the address that receives the handle on MXDM_OPEN and the handle itself on
// MXDM_CLOSE and the control details messages.
DWORD mxdMessage(UINT device, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2) {
    if (msg == MXDM_GETNUMDEVS) return mixer_count();
    const AudioFunction* f = mixer_function(device);
    if (!f) return MMSYSERR_BADDEVICEID;
    switch (msg) {
        case MXDM_GETDEVCAPS:
            return mixer_caps(*f, reinterpret_cast<MIXERCAPSW*>(param1), param2);
        case MXDM_OPEN:
            return mixer_open(*f, reinterpret_cast<DWORD_PTR*>(instance),
                              reinterpret_cast<const MIXEROPENDESC*>(param1),
                              static_cast<DWORD>(param2));
        case MXDM_CLOSE:
            return mixer_close(instance);
        case MXDM_GETLINEINFO:
            // The flags carry more than the kind of query, such as how the mixer was named. The
            // mask keeps the query alone: 0x80000003 becomes 3.
            return mixer_line_info(*f, reinterpret_cast<MIXERLINEW*>(param1),
                                   static_cast<DWORD>(param2) & MIXER_GETLINEINFOF_QUERYMASK);
        case MXDM_GETLINECONTROLS:
            return mixer_line_controls(
                *f, reinterpret_cast<MIXERLINECONTROLSW*>(param1),
                static_cast<DWORD>(param2) & MIXER_GETLINECONTROLSF_QUERYMASK);
        case MXDM_GETCONTROLDETAILS:
        case MXDM_SETCONTROLDETAILS:
            // Reading and setting share one function; the last argument is true when the details
            // are to be set.
            return mixer_control_details(*f, instance,
                                         reinterpret_cast<MIXERCONTROLDETAILS*>(param1),
                                         msg == MXDM_SETCONTROLDETAILS);
        case DRV_QUERYDEVICEINTERFACE:
        case DRV_QUERYDEVICEINTERFACESIZE:
            return query_interface(f, msg, param1, param2);
        default:
            return MMSYSERR_NOTSUPPORTED;
    }
}

}  // extern "C"
