/*
 * Packs variable-length data behind a fixed structure in one caller-supplied buffer, recording
 * sizes and offsets counted from the buffer's start. Parts land in call order at the used mark.
 * The needed total also grows for a part that is left out, so it can exceed the buffer and show
 * how much room a full answer takes.
 */
#include "tsp/var_parts.h"

#include <cstring>

#include "tsp/tspi_version.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

constexpr const WCHAR* kDeviceClasses[] = {
    u"tapi/line", u"tapi/phone",    u"wave/out",       u"wave/in",
    u"wave",      u"tapi/terminal", u"comm/datamodem", u"comm/datamodem/portname",
    u"comm"};

}  // namespace

bool VarParts::append(const void* data, DWORD size, DWORD* size_field, DWORD* offset_field) {
    needed_ += size;
    // The used_ > total_ test must come first, since the unsigned subtraction would otherwise
    // wrap. With total 100 and used 90, a 12-byte part is refused.
    if (size == 0 || used_ > total_ || size > total_ - used_) return false;
    std::memcpy(base_ + used_, data, size);
    if (size_field) *size_field = size;
    if (offset_field) *offset_field = used_;
    used_ += size;
    return true;
}

bool VarParts::append_text(const WCHAR* text, DWORD* size_field, DWORD* offset_field,
                           bool with_zero) {
    const DWORD size = static_cast<DWORD>((StrLen(text) + (with_zero ? 1 : 0)) * sizeof(WCHAR));
    return append(text, size, size_field, offset_field);
}

void AppendDeviceClasses(VarParts& parts, DWORD* size_field, DWORD* offset_field) {
    if (NegotiatedTspiVersion() < kTspiVersionHigh) return;
    DWORD start = parts.used();
    DWORD appended = 0;
    for (const WCHAR* name : kDeviceClasses) {
        const DWORD size = static_cast<DWORD>((StrLen(name) + 1) * sizeof(WCHAR));
        if (parts.used() + size <= parts.total()) {
            std::memcpy(parts.base() + parts.used(), name, size);
            parts.used() += size;
            appended += size;
        }
        parts.add_needed(size);
    }
    parts.add_needed(20);
    if (parts.used() + sizeof(WCHAR) <= parts.total()) {
        std::memset(parts.base() + parts.used(), 0, sizeof(WCHAR));
        parts.used() += sizeof(WCHAR);
        appended += sizeof(WCHAR);
    }
    // Both fields keep their earlier values when nothing was written.
    if (appended) {
        *size_field = appended;
        *offset_field = start;
    }
}

}  // namespace mv::tsp
