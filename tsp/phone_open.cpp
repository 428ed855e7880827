// The phone's open and close, its status filters, extension versions,
// identifiers and icon.
#include <atomic>
#include <cstring>

#include "common/command_results.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/device_session.h"
#include "tsp/line_data.h"
#include "tsp/line_info.h"
#include "tsp/phone_data.h"
#include "tsp/phone_device.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"
#include "tsp/status_cache.h"
#include "tsp/tspi_version.h"

namespace mv::tsp {
namespace {

// Atomic because PhoneSelectedExtVersion reads it without taking the provider lock.
std::atomic<DWORD> g_ext_version{0};

// Bytes taken by the three leading DWORD size fields of a VARSTRING, the least PhoneGetID can
// answer into.
constexpr DWORD kVarStringSizes = 12;

bool is_phone_device(DWORD device_id) {
    return device_id == ThePhoneData().phone_device_id;
}

}  // namespace

// Logs the refusal and hands rc back unchanged, so a caller can refuse and return in one
// statement.
LONG RefusePhone(const WCHAR* entry, const WCHAR* error, LONG rc) {
    LogLineF(u"!%s: Exiting phone (%s)", entry, error);
    return rc;
}

// Turns a reply from the line side into a phone error. A missing driver keeps its meaning; any
// other reply becomes OPERATIONFAILED, with the original code preserved in the log.
LONG RefusePhoneReply(const WCHAR* entry, LONG reply) {
    if (reply == LINEERR_NODRIVER) return RefusePhone(entry, u"NODRIVER", PHONEERR_NODRIVER);
    LogLineF(u"!%s: Exiting phone (OPERATIONFAILED %.08lx)", entry, reply);
    return PHONEERR_OPERATIONFAILED;
}

// For requests that are finished by the time they are accepted. The completion is reported before
// the function returns, and the request ID is the return value, as TAPI expects of an asynchronous
// call.
LONG CompletePhoneAtOnce(DRV_REQUESTID request) {
    CompletePhoneRequest(request, 0);
    return static_cast<LONG>(request);
}

// Scales 0..0xFFFF to 0..32, rounding to the nearest step: 0x8000 gives 16 and 0xFFFF gives 32.
// The cap comes before the multiplication, which keeps the product within a DWORD.
DWORD PhoneLevelOfValue(DWORD value) {
    if (value > 0xFFFF) value = 0xFFFF;
    return (value * 32 + 0xFFFF / 2) / 0xFFFF;
}

// The inverse of PhoneLevelOfValue, also rounded: level 1 gives 2048, which converts back to 1,
// and level 32 gives 0xFFFF. Higher levels are treated as 32.
DWORD PhoneValueOfLevel(DWORD level) {
    if (level > 32) level = 32;
    return (level * 0xFFFF + 16) / 32;
}

// Opens the phone for one client at a time. Line and phone share a single device, so the device
// itself is opened here if the line side has not already done it. Nothing is recorded about the
// client until that has succeeded, so a failed open can simply be tried again.
LONG PhoneOpen(DWORD device_id, HTAPIPHONE htPhone, LPHDRVPHONE hdPhone, DWORD tspi_version,
               PHONEEVENT event_proc) {
    LogLine(u" Entering TSPI_phoneOpen");
    ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    PhoneData& phone = ThePhoneData();
    if (tspi_version != NegotiatedTspiVersion())
        return RefusePhone(u"TSPI_phoneOpen", u"INCOMPATIBLEAPIVERSION",
                           PHONEERR_INCOMPATIBLEAPIVERSION);
    if (!is_phone_device(device_id))
        return RefusePhone(u"TSPI_phoneOpen", u"BADDEVICEID", PHONEERR_BADDEVICEID);
    if (phone.open) return RefusePhone(u"TSPI_phoneOpen", u"ALLOCATED", PHONEERR_ALLOCATED);
    if (!line.device_open) {
        const LONG reply = DeviceOpenClose(kDeviceOpen);
        // Success is the specific reply kOpened, not zero; anything else counts as a failure.
        if (reply != static_cast<LONG>(cmd_result::kOpened)) {
            line.device_open = 0;
            if (reply == LINEERR_NODRIVER)
                return RefusePhone(u"TSPI_phoneOpen", u"NODRIVER", PHONEERR_NODRIVER);
            LogLineF(u"!TSPI_phoneOpen: Exiting phone (OPERATIONFAILED %.08lx)", reply);
            return PHONEERR_OPERATIONFAILED;
        }
        // Runs after the device has just been opened here; a device that was already open skips
        // it.
        LoadStatusCache(true);
    }
    // The callback and TAPI handle are kept in both the line and the phone data. PhoneClose clears
    // both copies, so a change to one belongs in the other too.
    line.phone_event_proc = event_proc;
    line.htPhone = htPhone;
    phone.event_proc = event_proc;
    phone.htPhone = htPhone;
    const HDRVPHONE handle = AssignPhoneHandle();
    if (hdPhone) *hdPhone = handle;
    // From here on a second open gets ALLOCATED, until PhoneClose clears the flag.
    phone.open = 1;
    return 0;
}

// Drops the client's callback, handles and message filters first, then closes the device if the
// line is not using it.
LONG PhoneClose(HDRVPHONE hdPhone) {
    LogLine(u" Entering TSPI_phoneClose");
    ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    PhoneData& phone = ThePhoneData();
    if (!IsPhoneHandle(hdPhone))
        return RefusePhone(u"TSPI_phoneClose", u"INVALPHONEHANDLE", PHONEERR_INVALPHONEHANDLE);
    line.phone_event_proc = nullptr;
    line.htPhone = 0;
    line.phone_state_mask = 0;
    line.phone_button_state_mask = 0;
    line.phone_button_mode_mask = 0;
    phone.event_proc = nullptr;
    phone.htPhone = 0;
    phone.open = 0;
    phone.phone_id = 0;
    ResetPhoneData();
    // A line callback means the line is still open on the shared device, so the device stays open.
    if (line.line_event_proc) return 0;
    // Cleared ahead of the close request and put back if the close fails, so the flag matches the
    // device again.
    line.device_open = 0;
    if (DeviceOpenClose(kDeviceClose) == LINEERR_OPERATIONFAILED) {
        line.device_open = 1;
        return RefusePhone(u"TSPI_phoneClose", u"OPERATIONFAILED", PHONEERR_OPERATIONFAILED);
    }
    return 0;
}

LONG PhoneSetStatusMessages(HDRVPHONE hdPhone, DWORD phone_states, DWORD button_modes,
                            DWORD button_states) {
    LogLineF(u" Entering TSPI_phoneSetStatusMessages: PhoneStates=%8lx", phone_states);
    LogLineF(u" Entering TSPI_phoneSetStatusMessages: ButtonModes=%8lx", button_modes);
    LogLineF(u" Entering TSPI_phoneSetStatusMessages: ButtonStates=%8lx", button_states);
    ProviderGuard guard;
    if (!IsPhoneHandle(hdPhone))
        return RefusePhone(u"TSPI_phoneSetStatusMessages", u"INVALPHONEHANDLE",
                           PHONEERR_INVALPHONEHANDLE);
    PhoneData& phone = ThePhoneData();
    ATSPLineData& line = TheLineData();
    // Stored in both records, as with the callback. The new masks replace the earlier ones rather
    // than adding to them.
    phone.phone_state_mask = line.phone_state_mask = phone_states;
    phone.button_mode_mask = line.phone_button_mode_mask = button_modes;
    phone.button_state_mask = line.phone_button_state_mask = button_states;
    return 0;
}

LONG PhoneGetExtensionID(DWORD device_id, DWORD tspi_version, LPPHONEEXTENSIONID extension_id) {
    LogLine(u" Entering TSPI_phoneGetExtensionID");
    if (tspi_version != NegotiatedTspiVersion())
        return RefusePhone(u"TSPI_phoneGetExtensionID", u"INCOMPATIBLEAPIVERSION",
                           PHONEERR_INCOMPATIBLEAPIVERSION);
    // INITIALIZE_NEGOTIATION is let through because TAPI may ask before it addresses a particular
    // device.
    if (device_id != INITIALIZE_NEGOTIATION && !is_phone_device(device_id))
        return RefusePhone(u"TSPI_phoneGetExtensionID", u"BADDEVICEID", PHONEERR_BADDEVICEID);
    // An all-zero extension ID is TAPI's way of saying there are no device-specific extensions.
    if (extension_id) std::memset(extension_id, 0, sizeof *extension_id);
    return 0;
}

LONG PhoneNegotiateExtVersion(DWORD device_id, DWORD tspi_version, DWORD low, DWORD,
                              LPDWORD ext_version) {
    LogLine(u" Entering TSPI_phoneNegotiateExtVersion");
    if (device_id != INITIALIZE_NEGOTIATION && !is_phone_device(device_id))
        return RefusePhone(u"TSPI_phoneNegotiateExtVersion", u"OPERATIONFAILED",
                           PHONEERR_OPERATIONFAILED);
    if (tspi_version != NegotiatedTspiVersion())
        return RefusePhone(u"TSPI_phoneNegotiateExtVersion", u"INCOMPATIBLEAPIVERSION",
                           PHONEERR_INCOMPATIBLEAPIVERSION);
    // Zero is written before the range check, so a refused caller also sees 0. A range that starts
    // above 0 cannot contain it and is turned down.
    if (ext_version) *ext_version = 0;
    if (low != 0)
        return RefusePhone(u"TSPI_phoneNegotiateExtVersion", u"INCOMPATIBLEEXTVERSION",
                           PHONEERR_INCOMPATIBLEEXTVERSION);
    return 0;
}

LONG PhoneSelectExtVersion(HDRVPHONE hdPhone, DWORD ext_version) {
    LogLine(u" Entering TSPI_phoneSelectExtVersion");
    ProviderGuard guard;
    if (!IsPhoneHandle(hdPhone))
        return RefusePhone(u"TSPI_phoneSelectExtVersion", u"INVALPHONEHANDLE",
                           PHONEERR_INVALPHONEHANDLE);
    // Stored as given, without comparing it to the negotiated value.
    g_ext_version.store(ext_version);
    return 0;
}

DWORD PhoneSelectedExtVersion() {
    return g_ext_version.load();
}

LONG PhoneGetID(HDRVPHONE hdPhone, VARSTRING* out, const WCHAR* device_class,
                HANDLE target_process) {
    LogLine(u" Entering TSPI_phoneGetID");
    ProviderGuard guard;
    if (!IsPhoneHandle(hdPhone))
        return RefusePhone(u"TSPI_phoneGetID", u"INVALPHONEHANDLE", PHONEERR_INVALPHONEHANDLE);
    // Makes sure the size fields are there before DeviceClassAnswer gets the structure.
    if (!out || out->dwTotalSize < kVarStringSizes)
        return RefusePhone(u"TSPI_phoneGetID", u"INVALPOINTER", PHONEERR_INVALPOINTER);
    return DeviceClassAnswer(true, 0, out, device_class, target_process);
}

// Goes by device ID rather than handle, so the phone need not be open. A null icon pointer is
// accepted.
LONG PhoneGetIcon(DWORD device_id, HICON* icon) {
    LogLine(u" Entering TSPI_phoneGetIcon");
    ProviderGuard guard;
    if (!is_phone_device(device_id))
        return RefusePhone(u"TSPI_phoneGetIcon", u"BADDEVICEID", PHONEERR_BADDEVICEID);
    if (icon) *icon = IconOfModel();
    return 0;
}

}  // namespace mv::tsp
