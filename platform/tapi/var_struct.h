// The variable parts of the telephony structures, as tables: each
// structure's fixed size by API version and the (size, offset) pairs of its
// variable parts. The service checks what a provider filled before it hands
// a structure on, the application side checks what arrives, and both check
// the structures an application passes in, so that no part points outside
// the bytes that are there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/core/win_types.h"
#include "platform/tapi/tapi_structs.h"

namespace mv::tapi {

// One variable part: the byte offsets of its size field and its offset field.
struct VarPart {
    std::uint16_t size_field;
    std::uint16_t offset_field;
};

struct VarLayout {
    const char* name;
    DWORD fixed_1_3;  // the fixed part an application of API 1.3 passes
    DWORD fixed_1_4;  // ... of 1.4
    DWORD fixed_2_0;  // ... of 2.0 and later (the size of the struct here)
    // Whether dwNeededSize and dwUsedSize follow dwTotalSize (every filled
    // structure); the structures an application passes in (LINECALLPARAMS,
    // LINEFORWARDLIST) have only the total size.
    bool filled;
    std::span<const VarPart> parts;
};

extern const VarLayout kVarString;
extern const VarLayout kLineDevCaps;
extern const VarLayout kLineAddressCaps;
extern const VarLayout kLineAddressStatus;
extern const VarLayout kLineDevStatus;
extern const VarLayout kLineCallInfo;
extern const VarLayout kLineCallStatus;
extern const VarLayout kLineCallParams;
extern const VarLayout kPhoneCaps;
extern const VarLayout kPhoneStatus;
extern const VarLayout kPhoneButtonInfo;
extern const VarLayout kLineTranslateCaps;
extern const VarLayout kLineCountryList;
extern const VarLayout kLineProviderList;

// The fixed size an application of `api_version` must give at least.
DWORD fixed_size(const VarLayout& layout, DWORD api_version);

// A structure a provider (or the service) filled, in a buffer of
// `buffer_size` bytes: the used size is cut to the total size and the
// buffer, the needed size raised to the used size, and every part that does
// not lie within [fixed part, used size) is cleared (size and offset 0).
// Answers false when something had to be mended. `fixed` is the fixed size
// the filler worked with.
bool mend_filled(const VarLayout& layout, BYTE* data, DWORD buffer_size, DWORD fixed);

// A structure an application passes in (call parameters): true when its
// total size is at least `fixed`, fits the `available` bytes, and every part
// lies within [fixed, total size).
bool input_valid(const VarLayout& layout, const BYTE* data, DWORD available, DWORD fixed);

// A forwarding list: its entries fit its total size and their addresses lie
// within it.
bool forward_list_valid(const LINEFORWARDLIST* list, DWORD available);

// Reads a DWORD field at a byte offset (the structures may sit unaligned in
// a packet).
DWORD field(const BYTE* data, std::size_t offset);
void set_field(BYTE* data, std::size_t offset, DWORD value);

}  // namespace mv::tapi
