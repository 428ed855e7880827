/*
 * Keeps a single modem COM port open for the provider and passes its handle on to other processes.
 * Entering names the port from the line's pass-through entry, opens it, if need be after asking
 * the hidden application to release the device, and schedules the connected report. The functions
 * share one port record: entering fills it, duplicating reads the handle and its opener from it,
 * and leaving closes the port and resets it.
 */
#include "tsp/pass_through.h"

#include "common/system_commands.h"
#include "platform/core/last_error.h"
#include "platform/devio/devio.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/config_values.h"
#include "tsp/delayed_action.h"
#include "tsp/device_commands.h"
#include "tsp/device_request.h"
#include "tsp/modem_registry.h"
#include "tsp/remote_log.h"
#include "tsp/text_conversion.h"
#include "tsp/win32_wrappers.h"

namespace mv::tsp {
namespace {

constexpr HANDLE kNoHandle = INVALID_HANDLE_VALUE;

struct ModemPort {
    HANDLE handle = kNoHandle;
    HANDLE opener = 0;       // the process that opened it
    bool suspended = false;  // the hidden application let the device go for it
};

ModemPort g_port;

}  // namespace

bool ModemPortOpen() {
    return g_port.handle != kNoHandle;
}

bool OpenModemPort() {
    // By its device name: the short name reaches COM1 to COM9 only.
    WCHAR name[kLineTextChars + 4];
    FormatText(name, kLineTextChars + 4, u"\\\\.\\%s", TheLineData().port_name);
    HANDLE port = CreateFileT(name);
    bool suspended = false;
    // The port is tried again whatever the answer, but only a non-negative one counts as a release
    // that must be undone later.
    if (port == kNoHandle) {
        suspended = SendDeviceRequest(client_command::kSuspendCom, 0, 0) >= 0;
        port = CreateFileT(name);
    }
    if (port == kNoHandle) {
        // This is the error of the second try, read before the resume request can replace it.
        LogLineF(u"!Trying to Open 32 Bit COM -  FAILED (%.08lx)", GetLastError());
        if (suspended) SendDeviceRequest(client_command::kResumeCom, 0, 0);
        return false;
    }
    g_port.handle = port;
    g_port.opener = GetCurrentProcess();
    g_port.suspended = suspended;
    return true;
}

LONG EnterPassThrough() {
    ATSPLineData& line = TheLineData();
    if (line.pass_through_entry == kNoPassThroughEntry) return LINEERR_OPERATIONUNAVAIL;
    // A port held already stays as it is: opening it again would lose it.
    if (!ModemPortOpen()) {
        FormatText(line.port_name, kLineTextChars, u"COM%lu",
                   GetModemPort(line.pass_through_entry));
        LogLine(u" Trying to Open 32 Bit COM...");
        if (!OpenModemPort()) return LINEERR_OPERATIONFAILED;
    }
    SetLineInUse(false);
    SetPendingAction(kActionPassThroughConnected);
    ScheduleDelayedAction(0);
    return 0;
}

void LeavePassThrough(ATSPCallData* call) {
    ATSPLineData& line = TheLineData();
    // A failed entry leaves pass_through_entry set, so this still runs with no port held: nothing
    // is closed or resumed, but the call becomes a voice call.
    if (line.pass_through_entry == kNoPassThroughEntry || !call) return;
    LogLine(u" Trying to Close 32 Bit COM...");
    if (ModemPortOpen()) CloseHandle(g_port.handle);
    g_port.handle = kNoHandle;
    // Only a device the provider had released is taken back: another holder
    // may have let it go meanwhile.
    if (g_port.suspended) SendDeviceRequest(client_command::kResumeCom, 0, 0);
    g_port.suspended = false;
    // Only the record is cleared here. The duplicate lives in the other process and keeps the port
    // busy until it is closed there.
    line.modem_duplicate = 0;
    LogLine(u" Closed 32 Bit COM returned");
    call->bearer_mode = LINEBEARERMODE_VOICE;
    if (!line.active || line.active->state != LINECALLSTATE_IDLE) ResetToIdle();
}

HANDLE DuplicateModemHandle(HANDLE target_process) {
    if (target_process == 0 || target_process == kNoHandle) return kNoHandle;
    HANDLE duplicate = kNoHandle;
    if (!DuplicateHandle(g_port.opener, g_port.handle, target_process, &duplicate, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        LogLineF(u"!Error=%.08lx", GetLastError());
        duplicate = kNoHandle;
    }
    if (duplicate == kNoHandle) LogLineF(u"!Err is %.08lx", duplicate);
    // The line records a failure as 0, while the caller gets all ones.
    TheLineData().modem_duplicate = duplicate == kNoHandle ? 0 : duplicate;
    return duplicate;
}

}  // namespace mv::tsp
