// The multimedia functions of the application side: wave-out, wave-in and
// mixer devices, as the system's programs and libraries use them.
//
// Devices come from the installable drivers listed in the session's registry
// (system.ini on 95/98; installed_drivers.h has the rules). Each function
// finds the driver of a device and passes the request to it in the calling
// process: the wave functions are thin pass-throughs to the driver's
// wodMessage/widMessage (the driver calls the application's callback itself,
// through DriverCallback), the mixer functions to its mxdMessage, translating
// the names of the records between the application's 8-bit text and the
// drivers' 16-bit text (mmddk.h).
//
// Device ids are numbered across the drivers in entry order, from 0; the
// handles of open devices are 32-bit values of 0x10000 and above, so a
// function that takes "an id or a handle" tells the two apart. Results are
// MMSYSERR_*, WAVERR_* and MIXERR_* codes; a null record or a record smaller
// than its structure is refused with MMSYSERR_INVALPARAM.
//
// Layouts follow the system's 32-bit ones where they hold no pointer (the
// user value of MIXERLINE is 32-bit for that reason); records with pointers
// keep their field order with pointer-sized pointers.
#pragma once

#include <cstddef>

#include "platform/core/win_types.h"

using MMRESULT = UINT;
using MMVERSION = UINT;

using HDRVR = HANDLE;
using HWAVE = HANDLE;
using HWAVEOUT = HANDLE;
using HWAVEIN = HANDLE;
using HMIXER = HANDLE;
using HMIXEROBJ = HANDLE;
using LPHWAVEOUT = HWAVEOUT*;
using LPHWAVEIN = HWAVEIN*;
using LPHMIXER = HMIXER*;

// Results.
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_BADERRNUM = 9;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT MMSYSERR_HANDLEBUSY = 12;
inline constexpr MMRESULT MMSYSERR_MOREDATA = 21;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;
inline constexpr MMRESULT WAVERR_SYNC = 35;
inline constexpr MMRESULT MIXERR_INVALLINE = 1024;
inline constexpr MMRESULT MIXERR_INVALCONTROL = 1025;
inline constexpr MMRESULT MIXERR_INVALVALUE = 1026;

// Messages of installable drivers. DriverProc gets DRV_LOAD ... DRV_INSTALL;
// DRV_USER and above are the driver's own (a mixer driver's command channel
// is mixerMessage with DRV_USER).
inline constexpr UINT DRV_LOAD = 0x0001;
inline constexpr UINT DRV_ENABLE = 0x0002;
inline constexpr UINT DRV_OPEN = 0x0003;
inline constexpr UINT DRV_CLOSE = 0x0004;
inline constexpr UINT DRV_DISABLE = 0x0005;
inline constexpr UINT DRV_FREE = 0x0006;
inline constexpr UINT DRV_CONFIGURE = 0x0007;
inline constexpr UINT DRV_QUERYCONFIGURE = 0x0008;
inline constexpr UINT DRV_INSTALL = 0x0009;
inline constexpr UINT DRV_REMOVE = 0x000A;
inline constexpr UINT DRV_RESERVED = 0x0800;
inline constexpr UINT DRV_USER = 0x4000;

inline constexpr LRESULT DRVCNF_CANCEL = 0;
inline constexpr LRESULT DRVCNF_OK = 1;
inline constexpr LRESULT DRVCNF_RESTART = 2;

// How an open device reports to its application (the open flags).
inline constexpr DWORD CALLBACK_TYPEMASK = 0x00070000u;
inline constexpr DWORD CALLBACK_NULL = 0x00000000u;
inline constexpr DWORD CALLBACK_WINDOW = 0x00010000u;  // dwCallback is a window
inline constexpr DWORD CALLBACK_TASK = 0x00020000u;    // dwCallback is a thread id
inline constexpr DWORD CALLBACK_THREAD = CALLBACK_TASK;
inline constexpr DWORD CALLBACK_FUNCTION = 0x00030000u;  // dwCallback is a DRVCALLBACK
inline constexpr DWORD CALLBACK_EVENT = 0x00050000u;     // dwCallback is an event handle

// A function callback: (device handle, message, instance, parameter 1,
// parameter 2). It runs on a thread of the driver.
using DRVCALLBACK = void (*)(HDRVR, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);
using LPDRVCALLBACK = DRVCALLBACK;
using LPWAVECALLBACK = DRVCALLBACK;

// Callback messages. A window or thread gets them with wParam = the device
// handle and lParam = parameter 1 (the wave header for WOM_DONE and WIM_DATA,
// the control or line id for the mixer notices).
inline constexpr UINT MM_WOM_OPEN = 0x3BB;
inline constexpr UINT MM_WOM_CLOSE = 0x3BC;
inline constexpr UINT MM_WOM_DONE = 0x3BD;
inline constexpr UINT MM_WIM_OPEN = 0x3BE;
inline constexpr UINT MM_WIM_CLOSE = 0x3BF;
inline constexpr UINT MM_WIM_DATA = 0x3C0;
inline constexpr UINT MM_MIXM_LINE_CHANGE = 0x3D0;
inline constexpr UINT MM_MIXM_CONTROL_CHANGE = 0x3D1;
inline constexpr UINT WOM_OPEN = MM_WOM_OPEN;
inline constexpr UINT WOM_CLOSE = MM_WOM_CLOSE;
inline constexpr UINT WOM_DONE = MM_WOM_DONE;
inline constexpr UINT WIM_OPEN = MM_WIM_OPEN;
inline constexpr UINT WIM_CLOSE = MM_WIM_CLOSE;
inline constexpr UINT WIM_DATA = MM_WIM_DATA;

inline constexpr UINT MAXPNAMELEN = 32;  // characters of a device name
inline constexpr UINT MIXER_SHORT_NAME_CHARS = 16;
inline constexpr UINT MIXER_LONG_NAME_CHARS = 64;

// ---------------------------------------------------------------- wave

// The wave mapper is not offered: device id WAVE_MAPPER is refused with
// MMSYSERR_BADDEVICEID.
inline constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;

// Open flags besides the callback kind.
inline constexpr DWORD WAVE_FORMAT_QUERY = 0x0001u;  // ask whether the format is taken
inline constexpr DWORD WAVE_ALLOWSYNC = 0x0002u;
inline constexpr DWORD WAVE_MAPPED = 0x0004u;
inline constexpr DWORD WAVE_FORMAT_DIRECT = 0x0008u;

inline constexpr WORD WAVE_FORMAT_PCM = 1;

// Standard formats in the capability records (dwFormats).
inline constexpr DWORD WAVE_INVALIDFORMAT = 0x00000000u;
inline constexpr DWORD WAVE_FORMAT_1M08 = 0x00000001u;  // 11025 Hz, mono, 8 bit
inline constexpr DWORD WAVE_FORMAT_1S08 = 0x00000002u;
inline constexpr DWORD WAVE_FORMAT_1M16 = 0x00000004u;
inline constexpr DWORD WAVE_FORMAT_1S16 = 0x00000008u;
inline constexpr DWORD WAVE_FORMAT_2M08 = 0x00000010u;  // 22050 Hz
inline constexpr DWORD WAVE_FORMAT_2S08 = 0x00000020u;
inline constexpr DWORD WAVE_FORMAT_2M16 = 0x00000040u;
inline constexpr DWORD WAVE_FORMAT_2S16 = 0x00000080u;
inline constexpr DWORD WAVE_FORMAT_4M08 = 0x00000100u;  // 44100 Hz
inline constexpr DWORD WAVE_FORMAT_4S08 = 0x00000200u;
inline constexpr DWORD WAVE_FORMAT_4M16 = 0x00000400u;
inline constexpr DWORD WAVE_FORMAT_4S16 = 0x00000800u;

// Optional functions of a wave-out device (dwSupport).
inline constexpr DWORD WAVECAPS_PITCH = 0x0001u;
inline constexpr DWORD WAVECAPS_PLAYBACKRATE = 0x0002u;
inline constexpr DWORD WAVECAPS_VOLUME = 0x0004u;
inline constexpr DWORD WAVECAPS_LRVOLUME = 0x0008u;
inline constexpr DWORD WAVECAPS_SYNC = 0x0010u;
inline constexpr DWORD WAVECAPS_SAMPLEACCURATE = 0x0020u;

// State of a wave header (dwFlags).
inline constexpr DWORD WHDR_DONE = 0x00000001u;
inline constexpr DWORD WHDR_PREPARED = 0x00000002u;
inline constexpr DWORD WHDR_BEGINLOOP = 0x00000004u;
inline constexpr DWORD WHDR_ENDLOOP = 0x00000008u;
inline constexpr DWORD WHDR_INQUEUE = 0x00000010u;

// The format of a wave stream, as it stands in a WAV file: 18 bytes, packed.
#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;  // bytes of format data after this record
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(offsetof(WAVEFORMATEX, nSamplesPerSec) == 4);
static_assert(offsetof(WAVEFORMATEX, nBlockAlign) == 12);
static_assert(offsetof(WAVEFORMATEX, cbSize) == 16);
using LPWAVEFORMATEX = WAVEFORMATEX*;
using LPCWAVEFORMATEX = const WAVEFORMATEX*;

// One buffer of a wave stream; it belongs to the driver from the write (or
// add) until WHDR_DONE is set.
struct WAVEHDR {
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR* lpNext;     // the driver's
    DWORD_PTR reserved;  // the driver's
};
static_assert(offsetof(WAVEHDR, dwBufferLength) == sizeof(void*));
static_assert(offsetof(WAVEHDR, dwFlags) == 2 * sizeof(void*) + 8);
using LPWAVEHDR = WAVEHDR*;

struct WAVEOUTCAPS {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    CHAR szPname[MAXPNAMELEN];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
    DWORD dwSupport;
};
static_assert(sizeof(WAVEOUTCAPS) == 52);
static_assert(offsetof(WAVEOUTCAPS, dwFormats) == 40);

struct WAVEINCAPS {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    CHAR szPname[MAXPNAMELEN];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
};
static_assert(sizeof(WAVEINCAPS) == 48);

// A stream position in the format asked for by wType (the driver may answer
// in another one and says so in wType).
inline constexpr UINT TIME_MS = 0x0001;
inline constexpr UINT TIME_SAMPLES = 0x0002;
inline constexpr UINT TIME_BYTES = 0x0004;
inline constexpr UINT TIME_SMPTE = 0x0008;
inline constexpr UINT TIME_MIDI = 0x0010;
inline constexpr UINT TIME_TICKS = 0x0020;

struct MMTIME {
    UINT wType;
    union {
        DWORD ms;
        DWORD sample;
        DWORD cb;
        DWORD ticks;
        struct {
            BYTE hour;
            BYTE min;
            BYTE sec;
            BYTE frame;
            BYTE fps;
            BYTE dummy;
            BYTE pad[2];
        } smpte;
        struct {
            DWORD songptrpos;
        } midi;
    } u;
};
static_assert(sizeof(MMTIME) == 12);
using LPMMTIME = MMTIME*;

UINT waveOutGetNumDevs();
// `device` is a device id or an open handle. Copies at most `size` bytes of
// the record.
MMRESULT waveOutGetDevCaps(UINT_PTR device, WAVEOUTCAPS* caps, UINT size);
// With WAVE_FORMAT_QUERY only asks the driver (no handle; `handle` may be
// null). CALLBACK_WINDOW needs a window (MMSYSERR_INVALPARAM otherwise).
MMRESULT waveOutOpen(LPHWAVEOUT handle, UINT device, LPCWAVEFORMATEX format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags);
// WAVERR_STILLPLAYING (from the driver) leaves the device open.
MMRESULT waveOutClose(HWAVEOUT wave);
// A driver that does not prepare headers itself has them marked prepared
// here. Preparing a prepared header, or unpreparing one that is not, does
// nothing; unpreparing a queued one gives WAVERR_STILLPLAYING.
MMRESULT waveOutPrepareHeader(HWAVEOUT wave, LPWAVEHDR header, UINT size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT wave, LPWAVEHDR header, UINT size);
// WAVERR_UNPREPARED for a header that was not prepared.
MMRESULT waveOutWrite(HWAVEOUT wave, LPWAVEHDR header, UINT size);
MMRESULT waveOutPause(HWAVEOUT wave);
MMRESULT waveOutRestart(HWAVEOUT wave);
MMRESULT waveOutReset(HWAVEOUT wave);
MMRESULT waveOutBreakLoop(HWAVEOUT wave);
MMRESULT waveOutGetPosition(HWAVEOUT wave, LPMMTIME time, UINT size);
// `wave` is an open handle or a device id. Low word left, high word right.
MMRESULT waveOutGetVolume(HWAVEOUT wave, LPDWORD volume);
MMRESULT waveOutSetVolume(HWAVEOUT wave, DWORD volume);
// A driver message on an open handle or a device id (the driver then gets
// instance 0). The standard stream messages (below DRV_RESERVED) go only
// through their functions and are refused here with MMSYSERR_INVALPARAM.
MMRESULT waveOutMessage(HWAVEOUT wave, UINT msg, DWORD_PTR param1, DWORD_PTR param2);

UINT waveInGetNumDevs();
MMRESULT waveInGetDevCaps(UINT_PTR device, WAVEINCAPS* caps, UINT size);
MMRESULT waveInOpen(LPHWAVEIN handle, UINT device, LPCWAVEFORMATEX format, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD flags);
MMRESULT waveInClose(HWAVEIN wave);
MMRESULT waveInPrepareHeader(HWAVEIN wave, LPWAVEHDR header, UINT size);
MMRESULT waveInUnprepareHeader(HWAVEIN wave, LPWAVEHDR header, UINT size);
MMRESULT waveInAddBuffer(HWAVEIN wave, LPWAVEHDR header, UINT size);
MMRESULT waveInStart(HWAVEIN wave);
MMRESULT waveInStop(HWAVEIN wave);
MMRESULT waveInReset(HWAVEIN wave);
MMRESULT waveInGetPosition(HWAVEIN wave, LPMMTIME time, UINT size);
MMRESULT waveInMessage(HWAVEIN wave, UINT msg, DWORD_PTR param1, DWORD_PTR param2);

// ---------------------------------------------------------------- mixer

// What the `mixer` argument of the mixer functions is (in their flags): a
// mixer id or an open mixer handle.
inline constexpr DWORD MIXER_OBJECTF_HANDLE = 0x80000000u;
inline constexpr DWORD MIXER_OBJECTF_MIXER = 0x00000000u;
inline constexpr DWORD MIXER_OBJECTF_HMIXER = MIXER_OBJECTF_HANDLE | MIXER_OBJECTF_MIXER;

inline constexpr DWORD MIXER_GETLINEINFOF_DESTINATION = 0x00000000u;
inline constexpr DWORD MIXER_GETLINEINFOF_SOURCE = 0x00000001u;
inline constexpr DWORD MIXER_GETLINEINFOF_LINEID = 0x00000002u;
inline constexpr DWORD MIXER_GETLINEINFOF_COMPONENTTYPE = 0x00000003u;
inline constexpr DWORD MIXER_GETLINEINFOF_TARGETTYPE = 0x00000004u;
inline constexpr DWORD MIXER_GETLINEINFOF_QUERYMASK = 0x0000000Fu;

inline constexpr DWORD MIXER_GETLINECONTROLSF_ALL = 0x00000000u;
inline constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYID = 0x00000001u;
inline constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYTYPE = 0x00000002u;
inline constexpr DWORD MIXER_GETLINECONTROLSF_QUERYMASK = 0x0000000Fu;

inline constexpr DWORD MIXER_GETCONTROLDETAILSF_VALUE = 0x00000000u;
inline constexpr DWORD MIXER_GETCONTROLDETAILSF_QUERYMASK = 0x0000000Fu;
inline constexpr DWORD MIXER_SETCONTROLDETAILSF_VALUE = 0x00000000u;
inline constexpr DWORD MIXER_SETCONTROLDETAILSF_QUERYMASK = 0x0000000Fu;

inline constexpr DWORD MIXERLINE_LINEF_ACTIVE = 0x00000001u;
inline constexpr DWORD MIXERLINE_LINEF_DISCONNECTED = 0x00008000u;
inline constexpr DWORD MIXERLINE_LINEF_SOURCE = 0x80000000u;

inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_UNDEFINED = 0x0000u;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_DIGITAL = 0x0001u;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_LINE = 0x0002u;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_MONITOR = 0x0003u;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 0x0004u;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_HEADPHONES = 0x0005u;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_TELEPHONE = 0x0006u;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 0x0007u;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_VOICEIN = 0x0008u;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED = 0x1000u;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_DIGITAL = 0x1001u;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002u;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003u;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER = 0x1004u;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC = 0x1005u;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE = 0x1006u;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER = 0x1007u;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x1008u;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY = 0x1009u;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_ANALOG = 0x100Au;

inline constexpr DWORD MIXERLINE_TARGETTYPE_UNDEFINED = 0;
inline constexpr DWORD MIXERLINE_TARGETTYPE_WAVEOUT = 1;
inline constexpr DWORD MIXERLINE_TARGETTYPE_WAVEIN = 2;
inline constexpr DWORD MIXERLINE_TARGETTYPE_MIDIOUT = 3;
inline constexpr DWORD MIXERLINE_TARGETTYPE_MIDIIN = 4;
inline constexpr DWORD MIXERLINE_TARGETTYPE_AUX = 5;

inline constexpr DWORD MIXERCONTROL_CONTROLF_UNIFORM = 0x00000001u;
inline constexpr DWORD MIXERCONTROL_CONTROLF_MULTIPLE = 0x00000002u;
inline constexpr DWORD MIXERCONTROL_CONTROLF_DISABLED = 0x80000000u;

inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001u;  // fader, unsigned
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002u;    // switch, boolean

struct MIXERCAPS {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    CHAR szPname[MAXPNAMELEN];
    DWORD fdwSupport;
    DWORD cDestinations;
};
static_assert(sizeof(MIXERCAPS) == 48);

struct MIXERLINE {
    DWORD cbStruct;
    DWORD dwDestination;
    DWORD dwSource;
    DWORD dwLineID;
    DWORD fdwLine;
    DWORD dwUser;  // 32-bit, as the system's layout has it
    DWORD dwComponentType;
    DWORD cChannels;
    DWORD cConnections;
    DWORD cControls;
    CHAR szShortName[MIXER_SHORT_NAME_CHARS];
    CHAR szName[MIXER_LONG_NAME_CHARS];
    struct {
        DWORD dwType;
        DWORD dwDeviceID;
        WORD wMid;
        WORD wPid;
        MMVERSION vDriverVersion;
        CHAR szPname[MAXPNAMELEN];
    } Target;
};
static_assert(sizeof(MIXERLINE) == 168);
static_assert(offsetof(MIXERLINE, szShortName) == 40);
static_assert(offsetof(MIXERLINE, Target) == 120);

struct MIXERCONTROL {
    DWORD cbStruct;
    DWORD dwControlID;
    DWORD dwControlType;
    DWORD fdwControl;
    DWORD cMultipleItems;
    CHAR szShortName[MIXER_SHORT_NAME_CHARS];
    CHAR szName[MIXER_LONG_NAME_CHARS];
    union {
        struct {
            LONG lMinimum;
            LONG lMaximum;
        };
        struct {
            DWORD dwMinimum;
            DWORD dwMaximum;
        };
        DWORD dwReserved[6];
    } Bounds;
    union {
        DWORD cSteps;
        DWORD cbCustomData;
        DWORD dwReserved[6];
    } Metrics;
};
static_assert(sizeof(MIXERCONTROL) == 148);
static_assert(offsetof(MIXERCONTROL, Bounds) == 100);

// The controls of a line: with MIXER_GETLINECONTROLSF_ALL cControls records
// of cbmxctrl bytes each, else one.
struct MIXERLINECONTROLS {
    DWORD cbStruct;
    DWORD dwLineID;
    union {
        DWORD dwControlID;
        DWORD dwControlType;
    };
    DWORD cControls;
    DWORD cbmxctrl;
    MIXERCONTROL* pamxctrl;
};
static_assert(offsetof(MIXERLINECONTROLS, cbmxctrl) == 16);

// The value of a control: cChannels (times cMultipleItems, when the control
// has several) detail records of cbDetails bytes each at paDetails.
struct MIXERCONTROLDETAILS {
    DWORD cbStruct;
    DWORD dwControlID;
    DWORD cChannels;
    union {
        HWND hwndOwner;
        DWORD cMultipleItems;
    };
    DWORD cbDetails;
    LPVOID paDetails;
};
static_assert(offsetof(MIXERCONTROLDETAILS, cbDetails) == 16);

struct MIXERCONTROLDETAILS_UNSIGNED {
    DWORD dwValue;
};
struct MIXERCONTROLDETAILS_SIGNED {
    LONG lValue;
};
struct MIXERCONTROLDETAILS_BOOLEAN {
    LONG fValue;
};
static_assert(sizeof(MIXERCONTROLDETAILS_UNSIGNED) == 4);

UINT mixerGetNumDevs();
// `mixer` is a mixer id or an open mixer handle.
MMRESULT mixerGetDevCaps(UINT_PTR mixer, MIXERCAPS* caps, UINT size);
// `mixer` is an id (MIXER_OBJECTF_MIXER) or an open handle
// (MIXER_OBJECTF_HMIXER) of the device to open. The callback kinds are those
// of the wave functions; the driver sends MM_MIXM_CONTROL_CHANGE and
// MM_MIXM_LINE_CHANGE through it.
MMRESULT mixerOpen(LPHMIXER handle, UINT mixer, DWORD_PTR callback, DWORD_PTR instance,
                   DWORD flags);
MMRESULT mixerClose(HMIXER mixer);
// Passes the message and its parameters to the driver's mxdMessage for the
// device (on a handle with its instance, on a mixer id with instance 0) and
// answers the driver's result: the way to the driver's own messages (DRV_USER
// and above) and the device queries (DRV_QUERYDEVICEINTERFACE ...). The
// standard mixer messages (below DRV_RESERVED) are refused with
// MMSYSERR_INVALPARAM.
DWORD mixerMessage(HMIXER mixer, UINT msg, DWORD_PTR param1, DWORD_PTR param2);
// The flags carry the query kind and the MIXER_OBJECTF_* kind of `mixer`.
MMRESULT mixerGetLineInfo(HMIXEROBJ mixer, MIXERLINE* line, DWORD flags);
MMRESULT mixerGetLineControls(HMIXEROBJ mixer, MIXERLINECONTROLS* controls, DWORD flags);
// Values only (MIXER_GETCONTROLDETAILSF_VALUE); list texts are not offered
// (MMSYSERR_NOTSUPPORTED).
MMRESULT mixerGetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags);
MMRESULT mixerSetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags);

// Multimedia file I/O (RIFF chunks on the session's drive).
#include "platform/mm/mmio.h"
