// An installable wave and mixer driver for the multimedia tests, built in two
// variants from this file:
//  - A: wave-out devices "Test Wave Out A0" and a second one whose name fills
//    all 32 characters without a terminator, wave-in "Test Wave In A0", and
//    mixer "Test Mixer A" with one destination line (speakers) holding a
//    volume control (id 1) and a mute control (id 2);
//  - B: wave-out "Test Wave Out B0", wave-in "Test Wave In B0" followed by a
//    blank and U+00AE, and no mxdMessage.
// Streams complete at once on the caller's thread: a written buffer is done
// (WOM_DONE) before waveOutWrite returns, waveInStart fills every queued
// buffer with 0x5A bytes (WIM_DATA). A control set through the mixer is
// reported to every open mixer client as MM_MIXM_CONTROL_CHANGE.
//
// DriverProc appends "<variant> <message>" lines to the file named by
// MV_TESTDRV_LOG; DRV_LOAD and DRV_FREE add the number of wave-out devices
// the driver sees then ("B DRV_LOAD 2");
// DRV_OPEN is refused while MV_TESTDRV_REFUSE_OPEN holds the variant's letter.
// The testdrv_* exports let a test look inside.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/mm/mmddk.h"

namespace {

#if defined(TESTDRV_VARIANT_A)
constexpr char kVariant = 'A';
// Bounds every device check in wodMessage, and with it the index into the name, path and volume
// tables, so each table needs this many entries.
constexpr UINT kWaveOuts = 2;
// The second name has 33 characters: set_name stores the first 32, drops the last "!" and leaves a
// 32-character szPname without a terminator.
const char* const kWaveOutNames[] = {"Test Wave Out A0", "Test Wave Out A1 fills the name!!"};
const char* const kDevicePaths[] = {"\\\\?\\testdrv_a#wave0", "\\\\?\\testdrv_a#wave1"};
const char16_t* const kWaveInName = u"Test Wave In A0";
#else
constexpr char kVariant = 'B';
constexpr UINT kWaveOuts = 1;
const char* const kWaveOutNames[] = {"Test Wave Out B0"};
const char* const kDevicePaths[] = {"\\\\?\\testdrv_b#wave0"};
// As a char16_t literal it keeps U+00AE as one code unit and selects the set_name overload that
// always terminates.
const char16_t* const kWaveInName = u"Test Wave In B0 \u00AE";
#endif
constexpr UINT kWaveIns = 1;
// The variant's letter sits in the low byte: 0x7E570041 for A, 0x7E570042 for B. The value is not
// zero, which DRV_OPEN would return for a refusal, and DriverProc compares it with the id it gets
// back later.
constexpr DWORD_PTR kDriverId = 0x7E570000u | kVariant;
// Open clients in each table; a ninth open at the same time gets MMSYSERR_ALLOCATED.
constexpr int kSlots = 8;

constexpr DWORD kLineId = 0xFFFF0000u;
// Control ids start at 1 and index DriverState::control_value as id - 1, so a new control needs an
// entry there too.
constexpr DWORD kVolumeId = 1;
constexpr DWORD kMuteId = 2;

// A negative value means that the line has no number. The file is opened and closed for each line,
// so the text has left the stdio buffer when the call returns, and the variable is read afresh
// each time.
void log_line(const char* what, long value = -1) {
    const char* path = std::getenv("MV_TESTDRV_LOG");
    if (!path) return;
    if (std::FILE* f = std::fopen(path, "a")) {
        if (value >= 0)
            std::fprintf(f, "%c %s %ld\n", kVariant, what, value);
        else
            std::fprintf(f, "%c %s\n", kVariant, what);
        std::fclose(f);
    }
}

// Looks for the letter anywhere in the variable, so "AB" refuses both variants. It is read at each
// DRV_OPEN, which lets a test change it between opens.
bool refuse_open() {
    const char* refuse = std::getenv("MV_TESTDRV_REFUSE_OPEN");
    return refuse && std::strchr(refuse, kVariant);
}

// Copies 8-bit text into a name field, filling it to its end without a
// terminator when the text is that long (as a driver may).
template <size_t N>
void set_name(WCHAR (&to)[N], const char* from) {
    size_t i = 0;
    // The cast through unsigned char keeps bytes above 0x7F from being sign-extended into the
    // wider character.
    for (; i < N && from[i]; ++i) to[i] = static_cast<unsigned char>(from[i]);
    if (i < N) to[i] = 0;
}

template <size_t N>
void set_name(WCHAR (&to)[N], const char16_t* from) {
    size_t i = 0;
    // Stops one short of the field's end, so unlike the 8-bit overload there is always room for
    // the terminator: a field of 32 takes at most 31 characters.
    for (; i + 1 < N && from[i]; ++i) to[i] = from[i];
    to[i] = 0;
}

// One open stream or mixer handle. The handle, callback, instance and flags come from the open
// message and are what report() needs to reach the client again.
struct Client {
    bool used = false;
    UINT device = 0;
    HANDLE handle = 0;
    DWORD_PTR callback = 0;
    DWORD_PTR instance = 0;
    DWORD flags = 0;
    // Bytes written or recorded since the open; only a new open sets it back to 0, a reset does
    // not.
    DWORD position = 0;
    // Holds the caller's own headers, not copies, so each must stay valid until WIDM_START or
    // WIDM_RESET hands it back.
    std::vector<WAVEHDR*> queue;  // wave-in buffers
};

// All state of the driver, shared by its entry points. The lock is not recursive and must be
// released before report(), since a client's callback may call straight back into the driver.
struct DriverState {
    std::mutex lock;
    Client wave_out[kSlots];
    Client wave_in[kSlots];
    Client mixer[kSlots];
    // Kept for each device rather than each client, so streams on one device share it and it
    // outlasts them.
    DWORD volume[kWaveOuts] = {};
    // Volume, then mute: the volume starts near the middle of its range of 0 to 0xFFFF, and mute
    // starts off.
    DWORD control_value[2] = {0x8000, 0};
    DWORD_PTR user_param1 = 0, user_param2 = 0, user_instance = 0;
};

DriverState& state() {
    static DriverState s;
    return s;
}

// The open flags carry the callback type in their high word, where DriverCallback wants it in the
// low bits: CALLBACK_EVENT, 0x00050000, becomes 5, DCB_EVENT. Call it without holding the state's
// lock.
void report(const Client& c, UINT msg, DWORD_PTR param1) {
    DriverCallback(c.callback, (c.flags >> 16) & DCB_TYPEMASK, c.handle, msg, c.instance, param1,
                   0);
}

// Checks the tag, channels and sample width only; any sample rate passes, and the block size and
// byte rate are not compared with them.
bool format_ok(const WAVEFORMATEX* f) {
    return f->wFormatTag == WAVE_FORMAT_PCM && f->nChannels >= 1 && f->nChannels <= 2 &&
           (f->wBitsPerSample == 8 || f->wBitsPerSample == 16);
}

// The client of an instance value, or null.
Client* client_of(Client (&table)[kSlots], DWORD_PTR instance) {
    // An instance is the slot's index plus 1, which leaves 0 for "no stream": instance 3 is
    // table[2]. A slot that was closed also gives null. The caller holds the lock, as the pointer
    // leads into shared state.
    if (instance < 1 || instance > kSlots || !table[instance - 1].used) return nullptr;
    return &table[instance - 1];
}

// Takes the first free slot and hands out its index plus 1 as the instance. `opened` receives a
// copy, so the caller can report the open after the lock is released here.
DWORD open_client(Client (&table)[kSlots], UINT device, DWORD_PTR* instance, HANDLE handle,
                  DWORD_PTR callback, DWORD_PTR client_instance, DWORD flags, Client* opened) {
    std::lock_guard guard(state().lock);
    for (int i = 0; i < kSlots; ++i) {
        if (table[i].used) continue;
        // Clears the position and queue that the slot's last client left behind.
        table[i] = Client{};
        table[i].used = true;
        table[i].device = device;
        table[i].handle = handle;
        table[i].callback = callback;
        table[i].instance = client_instance;
        table[i].flags = flags;
        *instance = static_cast<DWORD_PTR>(i + 1);
        *opened = table[i];
        return MMSYSERR_NOERROR;
    }
    return MMSYSERR_ALLOCATED;
}

DWORD query_interface(UINT msg, const char* path, DWORD_PTR param1, DWORD_PTR param2) {
    // Sizes count the terminator and are in bytes: the path of wave0 has 19 characters, so 20
    // times sizeof(WCHAR) is reported, and the second message needs param2 to be at least that.
    size_t chars = std::strlen(path) + 1;
    if (msg == DRV_QUERYDEVICEINTERFACESIZE) {
        if (!param1) return MMSYSERR_INVALPARAM;
        *reinterpret_cast<ULONG*>(param1) = static_cast<ULONG>(chars * sizeof(WCHAR));
        return MMSYSERR_NOERROR;
    }
    if (!param1 || param2 < chars * sizeof(WCHAR)) return MMSYSERR_INVALPARAM;
    auto* out = reinterpret_cast<WCHAR*>(param1);
    for (size_t i = 0; i < chars; ++i) out[i] = static_cast<unsigned char>(path[i]);
    return MMSYSERR_NOERROR;
}

#if defined(TESTDRV_VARIANT_A)  // the mixer

// Any id other than kVolumeId is filled in as the mute control, so callers check the id first. The
// memset also supplies the lower bound of 0.
void fill_control(MIXERCONTROLW* c, DWORD id) {
    std::memset(c, 0, sizeof *c);
    c->cbStruct = sizeof *c;
    c->dwControlID = id;
    // One value stands for all channels, which is why control_details reads or writes a single
    // entry.
    c->fdwControl = MIXERCONTROL_CONTROLF_UNIFORM;
    if (id == kVolumeId) {
        c->dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
        set_name(c->szShortName, "Volume");
        set_name(c->szName, "Speaker Volume");
        c->Bounds.dwMaximum = 0xFFFF;
    } else {
        c->dwControlType = MIXERCONTROL_CONTROLTYPE_MUTE;
        set_name(c->szShortName, "Mute");
        set_name(c->szName, "Speaker Mute");
        c->Bounds.dwMaximum = 1;
    }
}

DWORD line_info(MIXERLINEW* line, DWORD query) {
    if (!line || line->cbStruct < sizeof *line) return MMSYSERR_INVALPARAM;
    bool found = false;
    // The query names the one field of the caller's structure that must match; once it does, every
    // field is filled in from the same fixed line. A query by source ends in the default case, as
    // the line has no connections.
    switch (query) {
        case MIXER_GETLINEINFOF_DESTINATION:
            found = line->dwDestination == 0;
            break;
        case MIXER_GETLINEINFOF_LINEID:
            found = line->dwLineID == kLineId;
            break;
        case MIXER_GETLINEINFOF_COMPONENTTYPE:
            found = line->dwComponentType == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
            break;
        case MIXER_GETLINEINFOF_TARGETTYPE:
            found = line->Target.dwType == MIXERLINE_TARGETTYPE_WAVEOUT;
            break;
        default:
            return MMSYSERR_INVALFLAG;
    }
    if (!found) return MIXERR_INVALLINE;
    line->dwDestination = 0;
    line->dwSource = 0;
    line->dwLineID = kLineId;
    line->fdwLine = MIXERLINE_LINEF_ACTIVE;
    line->dwUser = 0x5A;
    line->dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    line->cChannels = 1;
    line->cConnections = 0;
    line->cControls = 2;
    set_name(line->szShortName, "Vol");
    set_name(line->szName, "Volume Control");
    line->Target.dwType = MIXERLINE_TARGETTYPE_WAVEOUT;
    line->Target.wMid = 1;
    line->Target.wPid = 6;
    // The name of wave-out device 0, so a client can match the line to its device.
    set_name(line->Target.szPname, kWaveOutNames[0]);
    return MMSYSERR_NOERROR;
}

DWORD line_controls(MIXERLINECONTROLSW* lc, DWORD query) {
    if (!lc || !lc->pamxctrl || lc->cbmxctrl < sizeof(MIXERCONTROLW)) return MMSYSERR_INVALPARAM;
    // Steps by the caller's entry size, not by sizeof(MIXERCONTROLW), because the check above lets
    // that size be larger.
    auto at = [lc](DWORD i) {
        return reinterpret_cast<MIXERCONTROLW*>(reinterpret_cast<BYTE*>(lc->pamxctrl) +
                                                i * lc->cbmxctrl);
    };
    switch (query) {
        case MIXER_GETLINECONTROLSF_ALL:
            if (lc->dwLineID != kLineId) return MIXERR_INVALLINE;
            // Room for both controls is required before either is written; a larger count is then
            // lowered to 2.
            if (lc->cControls < 2) return MMSYSERR_INVALPARAM;
            fill_control(at(0), kVolumeId);
            fill_control(at(1), kMuteId);
            lc->cControls = 2;
            return MMSYSERR_NOERROR;
        case MIXER_GETLINECONTROLSF_ONEBYID:
            if (lc->dwControlID != kVolumeId && lc->dwControlID != kMuteId)
                return MIXERR_INVALCONTROL;
            fill_control(at(0), lc->dwControlID);
            // The line id is an output in this query, whereas the other two take it as input and
            // reject a wrong one.
            lc->dwLineID = kLineId;
            lc->cControls = 1;
            return MMSYSERR_NOERROR;
        case MIXER_GETLINECONTROLSF_ONEBYTYPE:
            if (lc->dwLineID != kLineId) return MIXERR_INVALLINE;
            if (lc->dwControlType == MIXERCONTROL_CONTROLTYPE_VOLUME)
                fill_control(at(0), kVolumeId);
            else if (lc->dwControlType == MIXERCONTROL_CONTROLTYPE_MUTE)
                fill_control(at(0), kMuteId);
            else
                return MIXERR_INVALCONTROL;
            lc->cControls = 1;
            return MMSYSERR_NOERROR;
        default:
            return MMSYSERR_INVALFLAG;
    }
}

// Copies the clients under the lock so that broadcast_control_change can call them without it. The
// result reflects who was open at that moment.
std::vector<Client> mixer_clients() {
    std::lock_guard guard(state().lock);
    std::vector<Client> out;
    for (const Client& c : state().mixer)
        if (c.used) out.push_back(c);
    return out;
}

void broadcast_control_change(DWORD id) {
    for (const Client& c : mixer_clients()) report(c, MM_MIXM_CONTROL_CHANGE, id);
}

DWORD control_details(MIXERCONTROLDETAILS* d, bool set) {
    if (!d || !d->paDetails || d->cbDetails < sizeof(MIXERCONTROLDETAILS_UNSIGNED))
        return MMSYSERR_INVALPARAM;
    // Must come before the index below: only ids 1 and 2 map to an entry of control_value.
    if (d->dwControlID != kVolumeId && d->dwControlID != kMuteId) return MIXERR_INVALCONTROL;
    auto* value = static_cast<MIXERCONTROLDETAILS_UNSIGNED*>(d->paDetails);
    DWORD& stored = state().control_value[d->dwControlID - 1];
    if (!set) {
        std::lock_guard guard(state().lock);
        value->dwValue = stored;
        return MMSYSERR_NOERROR;
    }
    {
        std::lock_guard guard(state().lock);
        stored = value->dwValue;
    }
    // Sent after the lock's scope has closed, because mixer_clients() takes the same lock. The
    // client that made the change is told as well, even if the value is the same as before.
    broadcast_control_change(d->dwControlID);
    return MMSYSERR_NOERROR;
}

#endif

}  // namespace

extern "C" {

LRESULT DriverProc(DWORD_PTR driver_id, HDRVR driver, UINT msg, LPARAM param1, LPARAM param2) {
    switch (msg) {
        case DRV_LOAD:
            // A driver may use the multimedia functions while it loads.
            log_line("DRV_LOAD", static_cast<long>(waveOutGetNumDevs()));
            return 1;
        case DRV_ENABLE:
            log_line("DRV_ENABLE");
            return 1;
        case DRV_OPEN:
            log_line("DRV_OPEN");
            // What is returned here comes back as driver_id in later messages; 0 refuses the open.
            return refuse_open() ? 0 : static_cast<LRESULT>(kDriverId);
        case DRV_CLOSE:
        case DRV_DISABLE:
        case DRV_FREE: {
            // The logged name is replaced when the id is wrong, so a mix-up of ids shows in the
            // log instead of failing the call.
            const char* name = msg == DRV_CLOSE     ? "DRV_CLOSE"
                               : msg == DRV_DISABLE ? "DRV_DISABLE"
                                                    : "DRV_FREE";
            // After a refused open the driver id is 0.
            if (driver_id != kDriverId && driver_id != 0) name = "bad driver id";
            if (msg == DRV_FREE)  // the devices it can see as it goes
                log_line(name, static_cast<long>(waveOutGetNumDevs()));
            else
                log_line(name);
            return 1;
        }
        default:
            return DefDriverProc(driver_id, driver, msg, param1, param2);
    }
}

// Answers in three stages: messages that need no open stream, then the volume, which accepts a
// stream or a device id, and last the messages that require a valid instance. A message that works
// without a stream therefore belongs in the first switch, as later ones end in
// MMSYSERR_INVALHANDLE.
DWORD wodMessage(UINT device, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2) {
    DriverState& s = state();
    switch (msg) {
        case WODM_GETNUMDEVS:
            return kWaveOuts;
        case WODM_GETDEVCAPS: {
            if (device >= kWaveOuts) return MMSYSERR_BADDEVICEID;
            auto* caps = reinterpret_cast<WAVEOUTCAPSW*>(param1);
            if (!caps || param2 < sizeof *caps) return MMSYSERR_INVALPARAM;
            caps->wMid = 1;
            // Gives 0x10 for device 0 and 0x11 for device 1, so the two can be told apart by
            // product id.
            caps->wPid = static_cast<WORD>(0x10 + device);
            caps->vDriverVersion = 0x0100;
            set_name(caps->szPname, kWaveOutNames[device]);
            caps->dwFormats = WAVE_FORMAT_1M08 | WAVE_FORMAT_1M16;
            caps->wChannels = 1;
            caps->dwSupport = WAVECAPS_VOLUME;
            return MMSYSERR_NOERROR;
        }
        case WODM_OPEN: {
            if (device >= kWaveOuts) return MMSYSERR_BADDEVICEID;
            auto* desc = reinterpret_cast<const WAVEOPENDESC*>(param1);
            if (!desc || !desc->lpFormat || !instance) return MMSYSERR_INVALPARAM;
            if (!format_ok(desc->lpFormat)) return WAVERR_BADFORMAT;
            // A query ends after the format check and before a slot is taken, so it has no
            // WOM_OPEN and needs no close.
            if (param2 & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
            Client opened;
            // For an open, `instance` is not a client but the address where the new instance value
            // is stored.
            DWORD r = open_client(s.wave_out, device, reinterpret_cast<DWORD_PTR*>(instance),
                                  desc->hWave, desc->dwCallback, desc->dwInstance,
                                  static_cast<DWORD>(param2), &opened);
            if (r == MMSYSERR_NOERROR) report(opened, WOM_OPEN, 0);
            return r;
        }
        case DRV_QUERYDEVICEINTERFACE:
        case DRV_QUERYDEVICEINTERFACESIZE:
            if (device >= kWaveOuts) return MMSYSERR_BADDEVICEID;
            return query_interface(msg, kDevicePaths[device], param1, param2);
        default:
            break;
    }
    // Messages of an open stream, or of a device by id (instance 0).
    if (msg == WODM_GETVOLUME || msg == WODM_SETVOLUME) {
        std::lock_guard guard(s.lock);
        Client* c = client_of(s.wave_out, instance);
        // An open stream's device wins over the id passed in: a stream opened on device 1 changes
        // volume[1] whatever `device` says.
        UINT target = c ? c->device : device;
        if (target >= kWaveOuts) return MMSYSERR_BADDEVICEID;
        if (msg == WODM_SETVOLUME) {
            s.volume[target] = static_cast<DWORD>(param1);
        } else {
            if (!param1) return MMSYSERR_INVALPARAM;
            *reinterpret_cast<DWORD*>(param1) = s.volume[target];
        }
        return MMSYSERR_NOERROR;
    }
    std::unique_lock guard(s.lock);
    Client* c = client_of(s.wave_out, instance);
    if (!c) return MMSYSERR_INVALHANDLE;
    switch (msg) {
        case WODM_CLOSE: {
            // The copy keeps the callback details, since the slot may be taken by another open
            // once the lock is released.
            Client closed = *c;
            c->used = false;
            guard.unlock();
            report(closed, WOM_CLOSE, 0);
            return MMSYSERR_NOERROR;
        }
        case WODM_PREPARE:
        case WODM_UNPREPARE:
            return MMSYSERR_NOTSUPPORTED;  // the system marks the headers
        case WODM_WRITE: {
            auto* h = reinterpret_cast<WAVEHDR*>(param1);
            c->position += h->dwBufferLength;
            // The flags are final before WOM_DONE is sent, so a callback that looks at the header
            // finds it done.
            h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
            Client copy = *c;
            guard.unlock();
            report(copy, WOM_DONE, param1);
            return MMSYSERR_NOERROR;
        }
        case WODM_GETPOS: {
            auto* t = reinterpret_cast<MMTIME*>(param1);
            // Answers in bytes whatever unit was asked for, and says so in wType; two writes of
            // 8000 bytes give 16000.
            t->wType = TIME_BYTES;
            t->u.cb = c->position;
            return MMSYSERR_NOERROR;
        }
        // Written buffers are done at once, so there is nothing to pause, restart or take back.
        case WODM_PAUSE:
        case WODM_RESTART:
        case WODM_RESET:
        case WODM_BREAKLOOP:
            return MMSYSERR_NOERROR;
        default:
            return MMSYSERR_NOTSUPPORTED;
    }
}

// Follows the plan of wodMessage, but buffers do not complete when they are added: they wait in
// the client's queue until a start or a reset.
DWORD widMessage(UINT device, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2) {
    DriverState& s = state();
    switch (msg) {
        case WIDM_GETNUMDEVS:
            return kWaveIns;
        case WIDM_GETDEVCAPS: {
            if (device >= kWaveIns) return MMSYSERR_BADDEVICEID;
            auto* caps = reinterpret_cast<WAVEINCAPSW*>(param1);
            if (!caps || param2 < sizeof *caps) return MMSYSERR_INVALPARAM;
            caps->wMid = 1;
            caps->wPid = 0x20;
            set_name(caps->szPname, kWaveInName);
            caps->dwFormats = WAVE_FORMAT_1M16;
            caps->wChannels = 1;
            return MMSYSERR_NOERROR;
        }
        case WIDM_OPEN: {
            if (device >= kWaveIns) return MMSYSERR_BADDEVICEID;
            auto* desc = reinterpret_cast<const WAVEOPENDESC*>(param1);
            if (!desc || !desc->lpFormat || !instance) return MMSYSERR_INVALPARAM;
            if (!format_ok(desc->lpFormat)) return WAVERR_BADFORMAT;
            if (param2 & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
            Client opened;
            DWORD r = open_client(s.wave_in, device, reinterpret_cast<DWORD_PTR*>(instance),
                                  desc->hWave, desc->dwCallback, desc->dwInstance,
                                  static_cast<DWORD>(param2), &opened);
            if (r == MMSYSERR_NOERROR) report(opened, WIM_OPEN, 0);
            return r;
        }
        default:
            break;
    }
    std::unique_lock guard(s.lock);
    Client* c = client_of(s.wave_in, instance);
    if (!c) return MMSYSERR_INVALHANDLE;
    switch (msg) {
        case WIDM_CLOSE: {
            // The queue must be emptied by WIDM_START or WIDM_RESET first, so that no buffer is
            // lost without a WIM_DATA.
            if (!c->queue.empty()) return WAVERR_STILLPLAYING;
            Client closed = *c;
            c->used = false;
            guard.unlock();
            report(closed, WIM_CLOSE, 0);
            return MMSYSERR_NOERROR;
        }
        case WIDM_PREPARE:
        case WIDM_UNPREPARE:
            return MMSYSERR_NOTSUPPORTED;
        case WIDM_ADDBUFFER: {
            auto* h = reinterpret_cast<WAVEHDR*>(param1);
            h->dwFlags = (h->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
            // Set to 0 here, which is what a later reset leaves as the length of the empty buffer.
            h->dwBytesRecorded = 0;
            c->queue.push_back(h);
            return MMSYSERR_NOERROR;
        }
        case WIDM_START:
        case WIDM_RESET: {
            // Start records into every queued buffer; reset hands them back empty.
            std::vector<WAVEHDR*> done;
            // Takes the whole queue under the lock. A buffer added again from a WIM_DATA callback
            // goes into the fresh queue and waits for the next start, without disturbing the loops
            // here.
            done.swap(c->queue);
            for (WAVEHDR* h : done) {
                if (msg == WIDM_START) {
                    std::memset(h->lpData, 0x5A, h->dwBufferLength);
                    h->dwBytesRecorded = h->dwBufferLength;
                    c->position += h->dwBufferLength;
                }
                h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
            }
            Client copy = *c;
            guard.unlock();
            // One message for each buffer in the order they were added, with the lock released
            // because a callback may add the buffer again.
            for (WAVEHDR* h : done) report(copy, WIM_DATA, reinterpret_cast<DWORD_PTR>(h));
            return MMSYSERR_NOERROR;
        }
        // Leaves queued buffers where they are; only start and reset return them.
        case WIDM_STOP:
            return MMSYSERR_NOERROR;
        case WIDM_GETPOS: {
            auto* t = reinterpret_cast<MMTIME*>(param1);
            t->wType = TIME_BYTES;
            t->u.cb = c->position;
            return MMSYSERR_NOERROR;
        }
        default:
            return MMSYSERR_NOTSUPPORTED;
    }
}

#if defined(TESTDRV_VARIANT_A)

DWORD mxdMessage(UINT device, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2) {
    DriverState& s = state();
    // Answered before the device check, so the count does not depend on the id passed along.
    if (msg == MXDM_GETNUMDEVS) return 1;
    if (device != 0) return MMSYSERR_BADDEVICEID;
    switch (msg) {
        case MXDM_GETDEVCAPS: {
            auto* caps = reinterpret_cast<MIXERCAPSW*>(param1);
            if (!caps || param2 < sizeof *caps) return MMSYSERR_INVALPARAM;
            caps->wMid = 1;
            caps->wPid = 0x30;
            caps->vDriverVersion = 0x0100;
            set_name(caps->szPname, "Test Mixer A");
            caps->cDestinations = 1;
            return MMSYSERR_NOERROR;
        }
        case MXDM_OPEN: {
            auto* desc = reinterpret_cast<const MIXEROPENDESC*>(param1);
            if (!desc || !instance) return MMSYSERR_INVALPARAM;
            Client opened;
            // Unlike the wave opens, this one reports nothing to the client, so the copy in
            // `opened` goes unread.
            return open_client(s.mixer, device, reinterpret_cast<DWORD_PTR*>(instance), desc->hmx,
                               desc->dwCallback, desc->dwInstance, static_cast<DWORD>(param2),
                               &opened);
        }
        case MXDM_CLOSE: {
            // Holding the lock to the end is fine here, as closing a mixer sends no callback.
            std::lock_guard guard(s.lock);
            Client* c = client_of(s.mixer, instance);
            if (!c) return MMSYSERR_INVALHANDLE;
            c->used = false;
            return MMSYSERR_NOERROR;
        }
        case MXDM_GETLINEINFO:
            return line_info(reinterpret_cast<MIXERLINEW*>(param1), static_cast<DWORD>(param2));
        case MXDM_GETLINECONTROLS:
            return line_controls(reinterpret_cast<MIXERLINECONTROLSW*>(param1),
                                 static_cast<DWORD>(param2));
        case MXDM_GETCONTROLDETAILS:
        case MXDM_SETCONTROLDETAILS:
            return control_details(reinterpret_cast<MIXERCONTROLDETAILS*>(param1),
                                   msg == MXDM_SETCONTROLDETAILS);
        case DRV_QUERYDEVICEINTERFACE:
        case DRV_QUERYDEVICEINTERFACESIZE:
            return query_interface(msg, "\\\\?\\testdrv_a#mixer0", param1, param2);
        // Keeps the arguments for testdrv_last_user and returns a mix of both, so a test can see
        // that each arrived in its place: 5 and 3 give 13, while 3 and 5 give 11.
        case DRV_USER: {
            std::lock_guard guard(s.lock);
            s.user_param1 = param1;
            s.user_param2 = param2;
            s.user_instance = instance;
            return static_cast<DWORD>(param1 * 2 + param2);
        }
        default:
            return MMSYSERR_NOTSUPPORTED;
    }
}

// What the last DRV_USER message carried.
void testdrv_last_user(DWORD_PTR* param1, DWORD_PTR* param2, DWORD_PTR* instance) {
    // The lock makes the three values come from the same DRV_USER message.
    std::lock_guard guard(state().lock);
    *param1 = state().user_param1;
    *param2 = state().user_param2;
    *instance = state().user_instance;
}

// Reports a control change to every open mixer client, as a driver's own
// thread does.
void testdrv_notify_control(DWORD id) {
    // Runs the callbacks on the calling thread and leaves the stored control value as it is.
    broadcast_control_change(id);
}

// Counts the used slots, so a test can check that each mixer open was matched by a close.
int testdrv_mixer_clients() {
    return static_cast<int>(mixer_clients().size());
}

#endif

}  // extern "C"
