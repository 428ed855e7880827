// PvDrv's exports: each checks its arguments and the library's state in the
// order the device API gives, then forwards to the port engine. The engine's
// exception never leaves an export or the library's unload: it becomes -3.
#include <memory>

#include "common/os_class.h"
#include "common/system_commands.h"
#include "devapi/hidden_notify.h"
#include "devapi/kernel_port_driver.h"
#include "devapi/lumo_port.h"
#include "devapi/port_errors.h"
#include "devapi/pvdrv_api.h"
#include "devapi/vxd_port_driver.h"
#include "platform/loader/library.h"

namespace {

using mv::pvdrv::LumoPort;
using mv::pvdrv::PortDriver;
using mv::pvdrv::XPvError;

// The library's state in this process.
struct Library {
    LumoPort* engine = nullptr;
    bool initialised = false;
    LONG device_type = 0;
    LONG os_kind = -1;  // 2 (NT4), 2000, 98 or 95, taken at attach
};
Library g_library;

// Asks for the Windows class once and keeps it: -1 means not yet taken. DllMain resets and fills
// it at attach, so later calls normally just read the stored value.
LONG os_kind() {
    if (g_library.os_kind == -1) g_library.os_kind = mv::win32::os_version_class_2000();
    return g_library.os_kind;
}

// A wider test than the back ends need: 8, 9 and 10 pass here but match nothing in back_end_for.
// PvInitialize then still writes the version before it returns PV_ERR_BAD_ARGUMENT, while a type
// such as 11 is refused before the version is written.
bool accepted_type(LONG type) {
    return type == 8 || type == 9 || type == 10 || type == 16 || type == 17;
}

// Puts the Windows class into the type's upper bits so that one switch can pick the back end. Type
// 17 (0x11) becomes 0x1011 on NT4 and 0x2011 on the 2000 class, and stays 0x11 on 95 and 98.
LONG widened(LONG type) {
    switch (os_kind()) {
        case mv::win32::kOsClassNt:
            return type | 0x1000;
        case mv::win32::kOsClass2000:
            return type | 0x2000;
        default:
            return type;
    }
}

// Expects a value from widened(); null means that the type has no driver on this Windows.
std::unique_ptr<PortDriver> back_end_for(LONG widened_type) {
    switch (widened_type) {
        case 0x0010:
        case 0x0011:
            return std::make_unique<mv::pvdrv::VxdPortDriver>();
        case 0x1010:
        case 0x1011:
            return std::make_unique<mv::pvdrv::NtPortDriver>();
        case 0x2010:
        case 0x2011:
            return std::make_unique<mv::pvdrv::WdmPortDriver>();
        default:
            return nullptr;
    }
}

// The engine is there and ready.
bool usable() {
    return g_library.initialised && g_library.engine && g_library.engine->ready();
}

// Frees an engine that is done with, once nothing can touch it any more;
// one whose requests or threads outlived the waits is left as it is.
void discard(LumoPort* engine) {
    if (engine->Unwind()) delete engine;
}

// Run after an open has failed or a close has been tried. A second PvOpen fails with the device
// still open here, so nothing is sent then; a PvClose of a device already closed does send the
// notice again.
void notify_resume_if_closed() {
    // Only a device that is closed here goes back to the hidden application.
    if (!g_library.engine || !g_library.engine->device_open())
        mv::pvdrv::NotifyHiddenWindow(mv::client_command::kResumeCom);
}

bool bad_direction(LONG direction) {
    return direction != 0 && direction != 1;
}

}  // namespace

extern "C" {

BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_library.os_kind = -1;
        os_kind();
    } else if (reason == DLL_PROCESS_DETACH && g_library.engine) {
        LumoPort* engine = g_library.engine;
        // The globals are cleared before the engine is closed, so an export called during the
        // close finds usable() false and returns PV_ERR_NOT_INITIALISED instead of reaching an
        // engine on its way out.
        g_library.engine = nullptr;
        g_library.initialised = false;
        bool closed = false;
        try {
            // An exception leaves `closed` false, just as an error result does, and discard() then
            // decides whether the engine can be freed.
            closed = engine->ClosePort() == PV_OK;
        } catch (const XPvError&) {
        }
        if (closed)
            delete engine;
        else
            discard(engine);
    }
    return TRUE;
}

LONG PvInitialize(PvEventCallback event_callback, LONG_PTR event_user, PvIoCallback read_callback,
                  LONG_PTR read_user, PvIoCallback write_callback, LONG_PTR write_user,
                  LONG device_type, LONG* version, LONG reserved) {
    if (reserved != 0) return PV_ERR_RESERVED;
    if (!accepted_type(device_type)) return PV_ERR_BAD_ARGUMENT;
    g_library.device_type = device_type;
    // Written before the checks below, so a caller refused with PV_ERR_ALREADY_INITIALISED, or for
    // want of a back end, still learns the version.
    if (version) *version = PV_LIBRARY_VERSION;
    LONG type = widened(device_type);
    if (g_library.engine) return PV_ERR_ALREADY_INITIALISED;
    std::unique_ptr<PortDriver> back_end = back_end_for(type);
    if (!back_end) return PV_ERR_BAD_ARGUMENT;
    auto* engine = new LumoPort(std::move(back_end));
    LONG r;
    // OpenPort reports failure in two ways, by result and by exception; both end in `r`, so one
    // clean-up path serves them.
    try {
        r = engine->OpenPort(event_callback, event_user, read_callback, read_user, write_callback,
                             write_user);
    } catch (const XPvError&) {
        r = PV_ERR_FAILED;
    }
    if (r != PV_OK) {
        discard(engine);
        return r;
    }
    // Published only once OpenPort has succeeded. Until then the exports answer
    // PV_ERR_NOT_INITIALISED, and after a failure nothing is left behind that would block another
    // PvInitialize.
    g_library.engine = engine;
    g_library.initialised = true;
    return PV_OK;
}

LONG PvShutdown(LONG reserved) {
    if (reserved != 0) return PV_ERR_RESERVED;
    if (!usable()) return PV_ERR_NOT_INITIALISED;
    LONG r;
    try {
        r = g_library.engine->ClosePort();
    } catch (const XPvError&) {
        // The threads were told to stop and are left to end; the library
        // stays initialised so that the caller can shut it down again.
        return PV_ERR_FAILED;
    }
    // An error result also keeps the engine and the initialised state, so PvShutdown can be called
    // again. The engine is deleted only after a clean ClosePort.
    if (r != PV_OK) return r;
    delete g_library.engine;
    g_library.engine = nullptr;
    g_library.initialised = false;
    return PV_OK;
}

// Shared by PvOpen and PvOpenEx, which differ only in `notify`. The suspend notice goes out before
// the engine's Open, since the hidden application must have let go of the device by the time the
// driver is asked for it.
static LONG open_device(LONG open_value, LONG reserved, bool notify) {
    if (reserved != 0) return PV_ERR_RESERVED;
    if (!usable()) return PV_ERR_NOT_INITIALISED;
    if (notify) mv::pvdrv::NotifyHiddenWindow(mv::client_command::kSuspendCom);
    LONG r = g_library.engine->Open(open_value);
    if (r != PV_OK && notify) notify_resume_if_closed();
    return r;
}

LONG PvOpen(LONG open_value, LONG reserved) {
    return open_device(open_value, reserved, true);
}

LONG PvOpenEx(LONG open_value, LONG reserved) {
    return open_device(open_value, reserved, false);
}

static LONG close_device(LONG reserved, bool notify) {
    if (reserved != 0) return PV_ERR_RESERVED;
    if (!usable()) return PV_ERR_NOT_INITIALISED;
    LONG r = g_library.engine->Close();
    // Sent whatever Close returned, because the test inside depends on the device's state and not
    // on the result.
    if (notify) notify_resume_if_closed();
    return r;
}

LONG PvClose(LONG reserved) {
    return close_device(reserved, true);
}

LONG PvCloseEx(LONG reserved) {
    return close_device(reserved, false);
}

// The last two arguments are part of the exported signature but are ignored.
LONG PvDoCommand(LONG command, LONG parameter, LONG, LONG) {
    if (!usable()) return PV_ERR_NOT_INITIALISED;
    return g_library.engine->DoCommand(command, parameter);
}

// The order of the checks is visible to callers: reserved, then buffer, then length, then state. A
// null buffer with length 0 gives -1, not -2, and both are reported even before PvInitialize.
static LONG queue_audio(LONG tag, LONG length, void* buffer, LONG reserved, bool write) {
    if (reserved != 0) return PV_ERR_RESERVED;
    if (!buffer) return PV_ERR_NULL_BUFFER;
    if (length == 0) return PV_ERR_BAD_ARGUMENT;
    if (!usable()) return PV_ERR_NOT_INITIALISED;
    DWORD bytes = static_cast<DWORD>(length);
    return write ? g_library.engine->Write(tag, bytes, buffer)
                 : g_library.engine->Read(tag, bytes, buffer);
}

LONG PvRead(LONG tag, LONG length, void* buffer, LONG reserved) {
    return queue_audio(tag, length, buffer, reserved, false);
}

LONG PvWrite(LONG tag, LONG length, void* buffer, LONG reserved) {
    return queue_audio(tag, length, buffer, reserved, true);
}

LONG PvSoftwareReset(LONG reserved) {
    if (reserved != 0) return PV_ERR_RESERVED;
    if (!usable()) return PV_ERR_NOT_INITIALISED;
    return g_library.engine->SoftwareReset();
}

LONG PvHardwareReset(LONG reserved) {
    if (reserved != 0) return PV_ERR_RESERVED;
    if (!usable()) return PV_ERR_NOT_INITIALISED;
    return g_library.engine->HardwareReset();
}

LONG PvGetDriverVersion(LONG* version) {
    // Cleared before the state check, so a caller that ignores the result reads 0 and not an old
    // value. A null pointer skips the clearing and is handed on to the engine.
    if (version) *version = 0;
    if (!usable()) return PV_ERR_NOT_INITIALISED;
    return g_library.engine->GetVersion(version);
}

LONG PvSetVolume(LONG direction, LONG level, LONG reserved) {
    if (reserved != 0) return PV_ERR_RESERVED;
    if (!usable()) return PV_ERR_NOT_INITIALISED;
    if (bad_direction(direction)) return PV_ERR_BAD_ARGUMENT;
    // The drivers read only the level's low byte: a level they do not have
    // is refused before anything is sent.
    if (level < 0 || level > 32) return PV_ERR_BAD_ARGUMENT;
    return g_library.engine->SetVolume(direction, level);
}

LONG PvGetVolume(LONG direction, LONG* level, LONG reserved) {
    // Cleared ahead of every check, even the reserved one, so each refusal below leaves 0 in the
    // output.
    if (level) *level = 0;
    if (reserved != 0) return PV_ERR_RESERVED;
    if (!usable()) return PV_ERR_NOT_INITIALISED;
    if (bad_direction(direction)) return PV_ERR_BAD_ARGUMENT;
    return g_library.engine->GetVolume(direction, level);
}

LONG PvSuspend(LONG direction, LONG flow_on, LONG reserved) {
    if (reserved != 0) return PV_ERR_RESERVED;
    if (!usable()) return PV_ERR_NOT_INITIALISED;
    if (bad_direction(direction)) return PV_ERR_BAD_ARGUMENT;
    if (flow_on != 0 && flow_on != 1) return PV_ERR_BAD_ARGUMENT;
    return g_library.engine->SetFlow(direction, flow_on);
}

LONG PvUpdateInitialize(LONG mode, LONG value, LONG guard) {
    // The guard is tested first in all four update exports, so a wrong one gives PV_ERR_RESERVED
    // whatever the mode, the address or the library's state.
    if (guard != PV_UPDATE_GUARD) return PV_ERR_RESERVED;
    if (!usable()) return PV_ERR_NOT_INITIALISED;
    if (mode != PV_UPDATE_MODE_0 && mode != PV_UPDATE_MODE_1 && mode != PV_UPDATE_MODE_2)
        return PV_ERR_BAD_ARGUMENT;
    return g_library.engine->UpdateInitialize(mode, value);
}

LONG PvUpdateWrite(LONG address, LONG data, LONG guard) {
    if (guard != PV_UPDATE_GUARD) return PV_ERR_RESERVED;
    if (!usable()) return PV_ERR_NOT_INITIALISED;
    return g_library.engine->UpdateWrite(address, data);
}

LONG PvUpdateVerify(LONG address, LONG expected, LONG guard) {
    if (guard != PV_UPDATE_GUARD) return PV_ERR_RESERVED;
    if (!usable()) return PV_ERR_NOT_INITIALISED;
    return g_library.engine->UpdateVerify(address, expected);
}

// The spelling is part of the interface: programs look the export up by this exact name with
// GetProcAddress, so correcting it would break them.
LONG PvUpdateShutdwon(LONG guard) {
    if (guard != PV_UPDATE_GUARD) return PV_ERR_RESERVED;
    if (!usable()) return PV_ERR_NOT_INITIALISED;
    return g_library.engine->UpdateShutdown();
}

LONG PvDriverCallback(LONG* result) {
    // Unlike the version and volume queries, this leaves *result untouched when the library is not
    // initialised.
    if (!usable()) return PV_ERR_NOT_INITIALISED;
    return g_library.engine->DriverCallback(result);
}

LONG PvCheckIrq(LONG irq) {
    if (!usable()) return PV_ERR_NOT_INITIALISED;
    return g_library.engine->CheckIrq(irq);
}

LONG PvGetDevType(LONG query) {
    if (!usable()) return PV_ERR_NOT_INITIALISED;
    return g_library.engine->GetDevType(query);
}

}  // extern "C"
