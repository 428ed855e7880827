/*
 * Reads and writes a PBX's user command and its name as a pair of zero-terminated UTF-16 texts.
 * Reading asks for the location's information again and then packs two slots of the current
 * definition behind a VARSTRING header. Writing parses and checks the whole input first, then
 * opens the registry key, and only then changes the slots in memory and the stored values.
 */
#include "tsp/pbx_user_command.h"

#include <cstring>
#include <string>

#include "tsp/key_classes.h"
#include "tsp/pbx_definition.h"
#include "tsp/remote_log.h"
#include "tsp/tapi_location.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

// One place of the slot is kept for the terminating zero.
constexpr std::size_t kMaxUserText = kPbxSlotLoadChars - 1;  // 31

bool valid_slot(int slot) {
    return slot >= 0 && slot < static_cast<int>(kPbxSlotCount);
}

// The zero-terminated UTF-16 text at `offset` of the bytes; false when no
// terminator lies within them.
bool text_at(const BYTE* bytes, std::size_t size, std::size_t& offset, std::u16string& out) {
    // The offset ends up past the terminator, so a second call picks up the next text: for "!5"
    // and "A" it goes from 0 to 6, then to 10. memcpy is used because the bytes may not be aligned
    // for WCHAR.
    out.clear();
    for (; offset + sizeof(WCHAR) <= size; offset += sizeof(WCHAR)) {
        WCHAR c;
        std::memcpy(&c, bytes + offset, sizeof c);
        if (c == 0) {
            offset += sizeof(WCHAR);
            return true;
        }
        out += c;
    }
    return false;
}

}  // namespace

LONG GetPbxUserCommand(DWORD permanent_provider_id, int command_slot, int name_slot,
                       VARSTRING* out) {
    if (!out) return LINEERR_INVALPOINTER;
    if (!valid_slot(command_slot) || !valid_slot(name_slot)) return LINEERR_INVALPARAM;
    PvGetLocationInfo(permanent_provider_id);
    const PbxDefinition pbx = CurrentPbxDefinition();
    const std::size_t command_bytes = StrByteLen(pbx.slots[command_slot]) + sizeof(WCHAR);
    const std::size_t name_bytes = StrByteLen(pbx.slots[name_slot]) + sizeof(WCHAR);
    // For "!5" and "A" this is 24 + 6 + 4 = 34, both terminators counted.
    const DWORD needed = static_cast<DWORD>(sizeof(VARSTRING) + command_bytes + name_bytes);
    if (out->dwTotalSize < needed) {
        // The needed size is written only if the caller's structure reaches far enough to hold
        // that field.
        if (out->dwTotalSize >= offsetof(VARSTRING, dwUsedSize)) out->dwNeededSize = needed;
        LogLine(u"!GetPbxUserCommand - STRUCTURETOOSMALL");
        return LINEERR_STRUCTURETOOSMALL;
    }
    auto* bytes = reinterpret_cast<BYTE*>(out);
    out->dwNeededSize = needed;
    out->dwUsedSize = needed;
    out->dwStringFormat = STRINGFORMAT_UNICODE;
    out->dwStringOffset = sizeof(VARSTRING);
    out->dwStringSize = static_cast<DWORD>(command_bytes + name_bytes);
    std::memcpy(bytes + sizeof(VARSTRING), pbx.slots[command_slot], command_bytes);
    std::memcpy(bytes + sizeof(VARSTRING) + command_bytes, pbx.slots[name_slot], name_bytes);
    return 0;
}

LONG SetPbxUserCommand(DWORD permanent_provider_id, int n, const void* data, std::size_t size) {
    if (n < 1 || n > kPbxUserCommands || !data) return LINEERR_INVALPARAM;
    const auto* bytes = static_cast<const BYTE*>(data);
    std::size_t offset = 0;
    std::u16string command;
    std::u16string name;
    if (!text_at(bytes, size, offset, command) || !text_at(bytes, size, offset, name) ||
        command.size() > kMaxUserText || name.size() > kMaxUserText)
        return LINEERR_INVALPARAM;

    WCHAR pbx_name[128];
    if (!GetLocationPbx(permanent_provider_id, pbx_name, 128)) return LINEERR_OPERATIONFAILED;
    PbxKey key(pbx_name);
    // The refusals end here, before the first change, so a failure leaves slots and registry as
    // they were.
    if (!key.IsOpen() || key.IsReadOnly()) return LINEERR_OPERATIONFAILED;
    // User commands count from 1: command 3 goes to slot kPbxUser1 + 2.
    SetPbxSlot(kPbxUser1 + n - 1, command.c_str());
    SetPbxSlot(kPbxUser1Name + n - 1, name.c_str());
    key.WriteStringIndexed(u"User", n, command.c_str());
    key.WriteString((RegistryKey::IndexedName(u"User", n) + u"Name").c_str(), name.c_str());
    key.Flush();
    return 0;
}

}  // namespace mv::tsp
