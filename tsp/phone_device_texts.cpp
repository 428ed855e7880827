/*
 * Turns the text a phone application passes as a device-specific request into a filter change or a
 * device command. The parser touches no shared state and reports its result through a kind that
 * stays Invalid unless the whole shape fits. The request handler then checks the handle and the
 * pointer, parses, and either stores the filter in the shared line data or sends the command,
 * completing the request within the same call.
 */
#include "tsp/phone_device_texts.h"

#include <cstring>
#include <string_view>

#include "platform/tapi/tapi_constants.h"
#include "tsp/device_commands.h"
#include "tsp/line_data.h"
#include "tsp/phone_data.h"
#include "tsp/phone_device.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"

namespace mv::tsp {
namespace {

// A phone application reaches the device commands only: the system
// commands of the hidden application (4096 up) stay its own.
constexpr DWORD kLastDeviceCommand = 255;

DWORD hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<DWORD>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<DWORD>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<DWORD>(c - 'A' + 10);
    return 0;
}

// Builds the value from the left, so "001F" gives 31 and a bad character still takes up its place:
// "0G12" gives 18. Callers pass at most four digits, which cannot overflow.
DWORD hex_value(std::string_view digits) {
    DWORD value = 0;
    for (char c : digits) value = value * 16 + hex_digit(c);
    return value;
}

bool separator(char c) {
    return c == '\\' || c == '/' || c == '-' || c == ' ' || c == ',';
}

// Compares only the first six characters, so whatever follows them does not prevent a match.
bool notify_prefix(std::string_view text) {
    static constexpr std::string_view kNotify = "notify";
    if (text.size() < kNotify.size()) return false;
    for (std::size_t i = 0; i < kNotify.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kNotify[i]) return false;
    }
    return true;
}

}  // namespace

PhoneDevSpecificText ParsePhoneDevSpecific(const char* text, DWORD size) {
    PhoneDevSpecificText out;
    if (!text) return out;
    const std::string_view t(text, strnlen(text, size));
    if (notify_prefix(t)) {
        out.kind = PhoneDevSpecificText::Kind::Notify;
        // "Notify1F" gives 31; characters after the eighth are ignored.
        if (t.size() >= 8) out.filter = static_cast<BYTE>(hex_value(t.substr(6, 2)));
        return out;
    }
    if (t.size() < 4) return out;
    out.command = hex_value(t.substr(0, 4));
    std::string_view rest = t.substr(4);
    if (!rest.empty()) {
        // Leaves kind Invalid although command is already filled in, so callers must check kind
        // first. "0012-34" ends here.
        if (rest.size() < 5 || !separator(rest[0])) return out;
        out.parameter = hex_value(rest.substr(1, 4));
        rest = rest.substr(5);
        if (!rest.empty()) {
            if (!separator(rest[0])) return out;
            // Set even when nothing follows the separator, so "0012-0034," carries an empty data
            // text, unlike "0012-0034".
            out.has_data = true;
            out.data.assign(rest.substr(1));
        }
    }
    if (out.command != 0) out.kind = PhoneDevSpecificText::Kind::Command;
    return out;
}

LONG PhoneDevSpecific(DRV_REQUESTID request, HDRVPHONE hdPhone, const void* params, DWORD size) {
    LogLine(u" Entering TSPI_phoneDevSpecific");
    ProviderGuard guard;
    if (!IsPhoneHandle(hdPhone))
        return RefusePhone(u"TSPI_phoneDevSpecific", u"INVALPHONEHANDLE",
                           PHONEERR_INVALPHONEHANDLE);
    if (!params)
        return RefusePhone(u"TSPI_phoneDevSpecific", u"INVALPOINTER", PHONEERR_INVALPOINTER);
    const PhoneDevSpecificText text = ParsePhoneDevSpecific(static_cast<const char*>(params), size);
    if (text.kind == PhoneDevSpecificText::Kind::Notify) {
        TheLineData().devspecific_filter = text.filter;
        LogLineF(u" TSPI_phoneDevSpecific: Notify %.02x", static_cast<DWORD>(text.filter));
        return CompletePhoneAtOnce(request);
    }
    // "00FF" (255) passes and "0100" (256) is refused.
    if (text.kind != PhoneDevSpecificText::Kind::Command || text.command > kLastDeviceCommand)
        return RefusePhone(u"TSPI_phoneDevSpecific", u"OPERATIONUNAVAIL",
                           PHONEERR_OPERATIONUNAVAIL);
    // A null pointer means no data text, while an empty text is passed on as an empty string.
    const LONG reply = SendDeviceCommandData(text.command, text.parameter, 0,
                                             text.has_data ? text.data.c_str() : nullptr);
    // Only a negative reply is a failure; other values are dropped and the request completes.
    if (reply < 0) return RefusePhoneReply(u"TSPI_phoneDevSpecific", reply);
    return CompletePhoneAtOnce(request);
}

}  // namespace mv::tsp
