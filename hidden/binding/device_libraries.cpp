/*
 * Binds two DLLs at run time, so a missing one shows up as a false return and does not stop the
 * program from starting. A load that finds a handle already held looks nothing up again; otherwise
 * it gets the handle first and then resolves each name in it. Unloading frees the handle and
 * resets the whole object, so a later load starts afresh.
 */
#include "hidden/binding/device_libraries.h"

#include "platform/loader/library.h"

namespace mv::hidden {
namespace {

// GetProcAddress gives the generic function type; each entry point is cast
// to its own shape.
template <typename Fn>
void take(HMODULE module, const char* name, Fn& entry) {
    entry = reinterpret_cast<Fn>(GetProcAddress(module, name));
}

}  // namespace

bool PvDrvLibrary::load() {
    // Keeps to one LoadLibrary per held handle, which the single FreeLibrary in unload() balances.
    if (module) return true;
    module = LoadLibrary(kPvDrvLibraryName);
    if (!module) return false;
    take(module, "PvInitialize", initialize);
    take(module, "PvShutdown", shutdown);
    take(module, "PvOpen", open);
    take(module, "PvClose", close);
    take(module, "PvDoCommand", do_command);
    take(module, "PvCheckIrq", check_irq);
    take(module, "PvGetDevType", get_dev_type);
    return true;
}

void PvDrvLibrary::unload() {
    if (module) FreeLibrary(module);
    *this = PvDrvLibrary{};
}

bool UsbLibrary::load() {
    // A held handle alone does not give true: a library lacking PvInitialize or PvShutdown stays
    // mapped and keeps answering false until unload().
    if (module) return loaded();
    module = LoadLibrary(kUsbLibraryName);
    if (!module) return false;
    take(module, "PvInitialize", initialize);
    take(module, "PvShutdown", shutdown);
    take(module, "PvOpen", open);
    take(module, "PvClose", close);
    take(module, "PvDoCommand", do_command);
    take(module, "PvGetDevType", get_dev_type);
    take(module, "PvGetMute", get_mute);
    take(module, "PvSetMute", set_mute);
    take(module, "GetWaveInDrvIndex", wave_in_index);
    take(module, "GetWaveOutDrvIndex", wave_out_index);
    take(module, "PvMonitorTones", monitor_tones);
    take(module, "PvGenerateTones", generate_tones);
    take(module, "PvSetThreshold", set_threshold);
    take(module, "PvGetThreshold", get_threshold);
    take(module, "PvGetDeviceSN", get_device_sn);
    take(module, "PvGenerateETSI_CID", generate_etsi_cid);
    take(module, "PvDistinctiveRingDlg", distinctive_ring_dialog);
    take(module, "PvGetNumRings", get_num_rings);
    return loaded();
}

bool UsbLibrary::unload() {
    // Noted before the reset below clears the handle.
    const bool had = module != 0;
    if (had) FreeLibrary(module);
    *this = UsbLibrary{};
    return had;
}

}  // namespace mv::hidden
