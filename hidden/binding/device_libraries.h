// The two device libraries the hidden application loads by name: PvDrv (the
// serial and PC-card models' device API, used here only for the hardware
// detection) and KdxUSB (the USB models' device API, which the USB path of the
// device binding drives). Each binding is the library handle and the entry
// points taken by name; an entry point the library lacks stays null, and the
// users test each one before calling it.
//
// Both libraries call their client's event callback with six 32-bit values:
// event code, parameter (or data length), the user value given to
// PvInitialize, the data block or null, an extra value (0 from PvDrv; the key
// source or a ring pattern's media mode from KdxUSB) and 0.
//
// Loading and unloading run on the main thread; the entry points are read by
// the threads that send commands.
#pragma once

#include "platform/core/win_types.h"

namespace mv::hidden {

extern "C" {
using PvEventCallback = LONG (*)(LONG code, LONG parameter, LONG_PTR user, const void* data,
                                 LONG extra, LONG reserved);
using PvIoCallback = LONG (*)(LONG kind, LONG tag, LONG_PTR user, void* buffer, LONG bytes,
                              LONG reserved);

// The entry points both libraries share. PvDrv's PvInitialize takes a reserved
// 0 as its last value, KdxUSB's an optional display window (0 here).
using PvInitializeFn = LONG (*)(PvEventCallback callback, LONG_PTR user, PvIoCallback read,
                                LONG_PTR read_user, PvIoCallback write, LONG_PTR write_user,
                                LONG device_type, LONG* version, LONG last);
using PvShutdownFn = LONG (*)(LONG reserved);
using PvCloseFn = LONG (*)(LONG reserved);
using PvDoCommandFn = LONG (*)(LONG command, LONG parameter, LONG value1, LONG value2);

// PvDrv's own shapes.
using PvDrvOpenFn = LONG (*)(LONG open_value, LONG reserved);
using PvCheckIrqFn = LONG (*)(LONG irq);
using PvDrvGetDevTypeFn = LONG (*)(LONG query);

// KdxUSB's own shapes.
using UsbOpenFn = LONG (*)();
using UsbGetDevTypeFn = LONG (*)(LONG reserved1, LONG reserved2);
using PvGetMuteFn = LONG (*)(LONG* muted);
using PvSetMuteFn = LONG (*)(LONG muted);
using GetWaveInDrvIndexFn = LONG (*)(LONG* id, BYTE aux);
using GetWaveOutDrvIndexFn = LONG (*)(LONG* id);
using PvMonitorTonesFn = LONG (*)(LONG reserved, const void* items, LONG count);
using PvGenerateTonesFn = LONG (*)(const void* items, LONG count);
using PvSetThresholdFn = LONG (*)(LONG kind, LONG value);
using PvGetThresholdFn = LONG (*)(LONG kind, LONG* value);
using PvGetDeviceSNFn = LONG (*)(char* buffer, LONG size);
using PvGenerateEtsiCidFn = LONG (*)(const void* record);
using PvDistinctiveRingDlgFn = LONG (*)(HWND owner);
using PvGetNumRingsFn = LONG (*)(LONG* count);
}

// "PvDrv.dll": loaded at start for the whole run.
struct PvDrvLibrary {
    HMODULE module = 0;
    PvInitializeFn initialize = nullptr;
    PvShutdownFn shutdown = nullptr;
    PvDrvOpenFn open = nullptr;
    PvCloseFn close = nullptr;
    PvDoCommandFn do_command = nullptr;
    PvCheckIrqFn check_irq = nullptr;
    PvDrvGetDevTypeFn get_dev_type = nullptr;

    // Loads the library by name and takes its seven entry points; false when
    // the library is not there (every entry point stays null).
    bool load();
    // Frees the library and clears every entry point.
    void unload();
    bool loaded() const { return module != 0; }
};

// "KdxUSB.dll": loaded at start and on resume, freed on suspend and at exit.
struct UsbLibrary {
    HMODULE module = 0;
    PvInitializeFn initialize = nullptr;
    PvShutdownFn shutdown = nullptr;
    UsbOpenFn open = nullptr;
    PvCloseFn close = nullptr;
    PvDoCommandFn do_command = nullptr;
    UsbGetDevTypeFn get_dev_type = nullptr;
    PvGetMuteFn get_mute = nullptr;
    PvSetMuteFn set_mute = nullptr;
    GetWaveInDrvIndexFn wave_in_index = nullptr;
    GetWaveOutDrvIndexFn wave_out_index = nullptr;
    PvMonitorTonesFn monitor_tones = nullptr;
    PvGenerateTonesFn generate_tones = nullptr;
    PvSetThresholdFn set_threshold = nullptr;
    PvGetThresholdFn get_threshold = nullptr;
    PvGetDeviceSNFn get_device_sn = nullptr;
    PvGenerateEtsiCidFn generate_etsi_cid = nullptr;
    PvDistinctiveRingDlgFn distinctive_ring_dialog = nullptr;
    PvGetNumRingsFn get_num_rings = nullptr;

    // Loads the library by name and takes its eighteen entry points; true
    // when the binding counts as loaded: PvInitialize and PvShutdown were
    // found.
    bool load();
    // Frees the library (when it was there) and clears every entry point;
    // true when there was one to free.
    bool unload();
    bool loaded() const { return initialize && shutdown; }
    // The five entry points the USB path cannot do without.
    bool can_drive() const { return initialize && shutdown && open && close && do_command; }
};

inline constexpr const char* kPvDrvLibraryName = "PvDrv.dll";
inline constexpr const char* kUsbLibraryName = "KdxUSB.dll";

}  // namespace mv::hidden
