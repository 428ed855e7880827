// The driver side of the multimedia functions: what an installable wave and
// mixer driver exports and what it gets.
//
// A driver is a shared library named in a driver entry (installed_drivers.h)
// that exports
//   LRESULT DriverProc(DWORD_PTR driver_id, HDRVR driver, UINT msg, LPARAM p1, LPARAM p2)
// and, for each kind of device it offers, the device entry point
//   DWORD wodMessage / widMessage / mxdMessage(UINT device, UINT msg, DWORD_PTR instance,
//                                              DWORD_PTR p1, DWORD_PTR p2)
// all with C linkage. The library is loaded in every process that uses one of
// its devices, and every call comes on the application's thread.
//
// DriverProc gets DRV_LOAD, DRV_ENABLE and DRV_OPEN (driver id 0; the result
// of DRV_OPEN is the driver id of every later call, 0 refuses) when the
// process first uses its devices, and DRV_CLOSE, DRV_DISABLE and DRV_FREE
// when the process ends. The device entry points get *_GETNUMDEVS once at
// that load; `device` is the driver's own number of the device (0 ...).
//
// Records that hold names come to the driver in their 16-bit form
// (WAVEOUTCAPSW ... below) and are translated for the application; every
// other record is the application's own, passed through.
#pragma once

#include <cstddef>

#include "platform/core/win_types.h"
#include "platform/mm/mmsystem.h"

// 16-bit text of the records drivers fill.
using WCHAR = char16_t;

using DRIVERPROC = LRESULT (*)(DWORD_PTR, HDRVR, UINT, LPARAM, LPARAM);
using DRIVERMSGPROC = DWORD (*)(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);

// Queries the system answers or passes to a device entry point (through
// waveOutMessage, waveInMessage and mixerMessage).
// DRV_QUERYDRVENTRY: the driver entry's value (the library name as it was
// registered) into param1, param2 bytes; answered by the system itself, as
// 8-bit text on 95/98 and 16-bit text on the NT family.
inline constexpr UINT DRV_QUERYDRVENTRY = DRV_RESERVED + 1;
// DRV_QUERYDEVICEINTERFACE: the device interface path, 16-bit text, into
// param1, param2 bytes; DRV_QUERYDEVICEINTERFACESIZE: its size in bytes
// with the terminator into the ULONG at param1. Both go to the driver.
inline constexpr UINT DRV_QUERYDEVICEINTERFACE = DRV_RESERVED + 12;
inline constexpr UINT DRV_QUERYDEVICEINTERFACESIZE = DRV_RESERVED + 13;

// Wave-out device messages (wodMessage).
inline constexpr UINT WODM_GETNUMDEVS = 3;
inline constexpr UINT WODM_GETDEVCAPS = 4;  // p1 WAVEOUTCAPSW*, p2 its size
inline constexpr UINT WODM_OPEN = 5;        // instance DWORD_PTR* out, p1 WAVEOPENDESC*, p2 flags
inline constexpr UINT WODM_CLOSE = 6;
inline constexpr UINT WODM_PREPARE = 7;  // p1 WAVEHDR*, p2 its size
inline constexpr UINT WODM_UNPREPARE = 8;
inline constexpr UINT WODM_WRITE = 9;
inline constexpr UINT WODM_PAUSE = 10;
inline constexpr UINT WODM_RESTART = 11;
inline constexpr UINT WODM_RESET = 12;
inline constexpr UINT WODM_GETPOS = 13;     // p1 MMTIME*, p2 its size
inline constexpr UINT WODM_GETVOLUME = 16;  // p1 DWORD*
inline constexpr UINT WODM_SETVOLUME = 17;  // p1 the volume
inline constexpr UINT WODM_BREAKLOOP = 20;

// Wave-in device messages (widMessage).
inline constexpr UINT WIDM_GETNUMDEVS = 50;
inline constexpr UINT WIDM_GETDEVCAPS = 51;  // p1 WAVEINCAPSW*, p2 its size
inline constexpr UINT WIDM_OPEN = 52;
inline constexpr UINT WIDM_CLOSE = 53;
inline constexpr UINT WIDM_PREPARE = 54;
inline constexpr UINT WIDM_UNPREPARE = 55;
inline constexpr UINT WIDM_ADDBUFFER = 56;
inline constexpr UINT WIDM_START = 57;
inline constexpr UINT WIDM_STOP = 58;
inline constexpr UINT WIDM_RESET = 59;
inline constexpr UINT WIDM_GETPOS = 60;

// Mixer device messages (mxdMessage). p2 carries the request's flags with
// the MIXER_OBJECTF_* bits removed (the query kind in the low 4 bits).
inline constexpr UINT MXDM_GETNUMDEVS = 1;
inline constexpr UINT MXDM_GETDEVCAPS = 2;  // p1 MIXERCAPSW*, p2 its size
inline constexpr UINT MXDM_OPEN = 3;        // instance DWORD_PTR* out, p1 MIXEROPENDESC*, p2 flags
inline constexpr UINT MXDM_CLOSE = 4;
inline constexpr UINT MXDM_GETLINEINFO = 5;        // p1 MIXERLINEW*
inline constexpr UINT MXDM_GETLINECONTROLS = 6;    // p1 MIXERLINECONTROLSW*
inline constexpr UINT MXDM_GETCONTROLDETAILS = 7;  // p1 MIXERCONTROLDETAILS*
inline constexpr UINT MXDM_SETCONTROLDETAILS = 8;

// The open request of a wave device. The driver keeps the callback, its
// kind (bits 16 to 18 of the open flags) and the instance, and reports to the
// application through DriverCallback with hWave as the device.
struct WAVEOPENDESC {
    HWAVE hWave;
    const WAVEFORMATEX* lpFormat;
    DWORD_PTR dwCallback;
    DWORD_PTR dwInstance;
    UINT uMappedDeviceID;
    DWORD_PTR dnDevNode;
};

struct MIXEROPENDESC {
    HMIXER hmx;
    LPVOID pReserved0;
    DWORD_PTR dwCallback;
    DWORD_PTR dwInstance;
    DWORD_PTR dnDevNode;
};

// The 16-bit forms of the named records, as drivers fill them.
struct WAVEOUTCAPSW {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    WCHAR szPname[MAXPNAMELEN];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
    DWORD dwSupport;
};
static_assert(sizeof(WAVEOUTCAPSW) == 84);
static_assert(offsetof(WAVEOUTCAPSW, dwFormats) == 72);

struct WAVEINCAPSW {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    WCHAR szPname[MAXPNAMELEN];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
};
static_assert(sizeof(WAVEINCAPSW) == 80);

struct MIXERCAPSW {
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    WCHAR szPname[MAXPNAMELEN];
    DWORD fdwSupport;
    DWORD cDestinations;
};
static_assert(sizeof(MIXERCAPSW) == 80);

struct MIXERLINEW {
    DWORD cbStruct;
    DWORD dwDestination;
    DWORD dwSource;
    DWORD dwLineID;
    DWORD fdwLine;
    DWORD dwUser;
    DWORD dwComponentType;
    DWORD cChannels;
    DWORD cConnections;
    DWORD cControls;
    WCHAR szShortName[MIXER_SHORT_NAME_CHARS];
    WCHAR szName[MIXER_LONG_NAME_CHARS];
    struct {
        DWORD dwType;
        DWORD dwDeviceID;
        WORD wMid;
        WORD wPid;
        MMVERSION vDriverVersion;
        WCHAR szPname[MAXPNAMELEN];
    } Target;
};
static_assert(sizeof(MIXERLINEW) == 280);
static_assert(offsetof(MIXERLINEW, szName) == 72);
static_assert(offsetof(MIXERLINEW, Target) == 200);

struct MIXERCONTROLW {
    DWORD cbStruct;
    DWORD dwControlID;
    DWORD dwControlType;
    DWORD fdwControl;
    DWORD cMultipleItems;
    WCHAR szShortName[MIXER_SHORT_NAME_CHARS];
    WCHAR szName[MIXER_LONG_NAME_CHARS];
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
static_assert(sizeof(MIXERCONTROLW) == 228);
static_assert(offsetof(MIXERCONTROLW, Bounds) == 180);

struct MIXERLINECONTROLSW {
    DWORD cbStruct;
    DWORD dwLineID;
    union {
        DWORD dwControlID;
        DWORD dwControlType;
    };
    DWORD cControls;
    DWORD cbmxctrl;
    MIXERCONTROLW* pamxctrl;
};

// Kinds of callback for DriverCallback: the high word of the open flags'
// callback kind (CALLBACK_WINDOW >> 16 is DCB_WINDOW ...).
inline constexpr DWORD DCB_NULL = 0x0000u;
inline constexpr DWORD DCB_WINDOW = 0x0001u;
inline constexpr DWORD DCB_TASK = 0x0002u;
inline constexpr DWORD DCB_FUNCTION = 0x0003u;
inline constexpr DWORD DCB_EVENT = 0x0005u;
inline constexpr DWORD DCB_TYPEMASK = 0x0007u;
inline constexpr DWORD DCB_NOSWITCH = 0x0008u;  // accepted; every callback runs on the caller

// Reports to an application as its open asked:
//  - DCB_WINDOW: PostMessage(window `callback`, msg, device, param1);
//  - DCB_TASK: PostThreadMessage(thread id `callback`, msg, device, param1);
//  - DCB_FUNCTION: calls the DRVCALLBACK `callback`(device, msg, instance,
//    param1, param2) at once on the calling thread;
//  - DCB_EVENT: SetEvent(handle `callback`); the message is not delivered.
// A window or thread may belong to another process of the session; a
// function or event only to the calling one. FALSE when nothing was
// delivered (no callback, DCB_NULL, a window or thread that is gone).
BOOL DriverCallback(DWORD_PTR callback, DWORD flags, HDRVR device, DWORD msg, DWORD_PTR instance,
                    DWORD_PTR param1, DWORD_PTR param2);

// The answers a driver gives to the DriverProc messages it does not handle
// itself: 1 for DRV_LOAD, DRV_FREE, DRV_ENABLE and DRV_DISABLE, DRVCNF_OK for
// DRV_INSTALL and DRV_REMOVE, 0 for any other.
LRESULT DefDriverProc(DWORD_PTR driver_id, HDRVR driver, UINT msg, LPARAM param1, LPARAM param2);

// A thread of the calling process that runs `task`(instance): the way drivers
// start their stream threads. The thread's handle (for waits and
// CloseHandle) goes to *thread when that is not null. 0, or
// TASKERR_OUTOFMEMORY when the thread cannot be made.
using LPTASKCALLBACK = void (*)(DWORD_PTR);
inline constexpr UINT TASKERR_NOTASKSUPPORT = 1;
inline constexpr UINT TASKERR_OUTOFMEMORY = 2;
UINT mmTaskCreate(LPTASKCALLBACK task, HANDLE* thread, DWORD_PTR instance);
