/*
 * Answers capability and version queries from the shared line data, whose device-open flag decides
 * between asking again and reusing the answer. LoadStatusCache fills the values and then sets that
 * flag; GetProviderInfo builds its text from the same model and version bytes.
 */
#include "tsp/status_cache.h"

#include "common/device_command_codes.h"
#include "common/model_name.h"
#include "common/system_commands.h"
#include "tsp/device_commands.h"
#include "tsp/line_data.h"
#include "tsp/text_conversion.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

// The two low bytes are kept: 0x022D gives model 2 and version 45.
void store_version(DWORD reply) {
    ATSPLineData& line = TheLineData();
    line.model = static_cast<BYTE>(reply >> 8);
    line.version = static_cast<BYTE>(reply);
}

}  // namespace

DWORD GetCapabilities() {
    ATSPLineData& line = TheLineData();
    if (!line.device_open) line.capabilities = QueryStatus(device_command::kQueryCapabilities, 0);
    return line.capabilities;
}

DWORD GetExtCapabilities() {
    ATSPLineData& line = TheLineData();
    if (!line.device_open)
        line.ext_capabilities = QueryStatus(client_command::kExtendedCapabilities, 0);
    return line.ext_capabilities;
}

void LoadStatusCache(bool open) {
    ATSPLineData& line = TheLineData();
    if (open) {
        line.capabilities = QueryStatus(device_command::kQueryCapabilities, 0);
        line.ext_capabilities = QueryStatus(client_command::kExtendedCapabilities, 0);
        store_version(QueryStatus(client_command::kInterfaceVersion, 0));
    }
    // Closing erases nothing; the old values stay until the next read overwrites them.
    line.device_open = open ? 1 : 0;
}

DWORD GetProviderInfo(WCHAR* buffer, std::size_t capacity) {
    ATSPLineData& line = TheLineData();
    if (!line.device_open) store_version(QueryStatus(client_command::kInterfaceVersion, 0));
    WCHAR model[64];
    if (!ToWide(model, mv::model_name(line.model), 64)) model[0] = 0;
    WCHAR text[128];
    const std::size_t chars =
        FormatText(text, 128, u"PvTsp32 (%s TAPI driver %s)", model, kProviderVersionText);
    if (buffer) StrCopy(buffer, capacity, text);
    // A 43-character text answers (43 + 1) × 2 = 88 bytes, even when the buffer took less.
    return static_cast<DWORD>((chars + 1) * sizeof(WCHAR));
}

}  // namespace mv::tsp
