/*
 * Describes the telephony structures as tables and checks their variable parts against the bytes
 * that hold them. Each VarLayout joins the fixed sizes for three API generations with a list of
 * (size field, offset field) pairs. fixed_size picks the size for a version, and the checkers take
 * that number to decide which pairs exist in the structure at hand. mend_filled repairs a filled
 * structure in place, while input_valid and forward_list_valid only accept or refuse. All three
 * rest on part_within for the range test.
 */
#include "platform/tapi/var_struct.h"

#include <cstring>

namespace mv::tapi {
namespace {

// Pastes the name into both member names: MV_PART(VARSTRING, String) takes the offsets of
// dwStringSize and dwStringOffset, which are 16 and 20. A name lacking either member does not
// compile.
#define MV_PART(S, name)                                           \
    VarPart {                                                      \
        offsetof(S, dw##name##Size), offsetof(S, dw##name##Offset) \
    }

constexpr VarPart kVarStringParts[] = {MV_PART(VARSTRING, String)};

// The order within a table does not matter to the checks, since each part is tested alone and
// parts are not compared for overlap.
constexpr VarPart kLineDevCapsParts[] = {
    MV_PART(LINEDEVCAPS, ProviderInfo), MV_PART(LINEDEVCAPS, SwitchInfo),
    MV_PART(LINEDEVCAPS, LineName),     MV_PART(LINEDEVCAPS, TerminalCaps),
    MV_PART(LINEDEVCAPS, TerminalText), MV_PART(LINEDEVCAPS, DevSpecific),
    MV_PART(LINEDEVCAPS, DeviceClasses)};

constexpr VarPart kLineAddressCapsParts[] = {
    MV_PART(LINEADDRESSCAPS, Address), MV_PART(LINEADDRESSCAPS, DevSpecific),
    MV_PART(LINEADDRESSCAPS, CompletionMsgText), MV_PART(LINEADDRESSCAPS, CallTreatmentList),
    MV_PART(LINEADDRESSCAPS, DeviceClasses)};

constexpr VarPart kLineAddressStatusParts[] = {MV_PART(LINEADDRESSSTATUS, Forward),
                                               MV_PART(LINEADDRESSSTATUS, TerminalModes),
                                               MV_PART(LINEADDRESSSTATUS, DevSpecific)};

constexpr VarPart kLineDevStatusParts[] = {MV_PART(LINEDEVSTATUS, TerminalModes),
                                           MV_PART(LINEDEVSTATUS, DevSpecific),
                                           MV_PART(LINEDEVSTATUS, AppInfo)};

constexpr VarPart kLineCallInfoParts[] = {
    MV_PART(LINECALLINFO, CallerID),        MV_PART(LINECALLINFO, CallerIDName),
    MV_PART(LINECALLINFO, CalledID),        MV_PART(LINECALLINFO, CalledIDName),
    MV_PART(LINECALLINFO, ConnectedID),     MV_PART(LINECALLINFO, ConnectedIDName),
    MV_PART(LINECALLINFO, RedirectionID),   MV_PART(LINECALLINFO, RedirectionIDName),
    MV_PART(LINECALLINFO, RedirectingID),   MV_PART(LINECALLINFO, RedirectingIDName),
    MV_PART(LINECALLINFO, AppName),         MV_PART(LINECALLINFO, DisplayableAddress),
    MV_PART(LINECALLINFO, CalledParty),     MV_PART(LINECALLINFO, Comment),
    MV_PART(LINECALLINFO, Display),         MV_PART(LINECALLINFO, UserUserInfo),
    MV_PART(LINECALLINFO, HighLevelComp),   MV_PART(LINECALLINFO, LowLevelComp),
    MV_PART(LINECALLINFO, ChargingInfo),    MV_PART(LINECALLINFO, TerminalModes),
    MV_PART(LINECALLINFO, DevSpecific),     MV_PART(LINECALLINFO, CallData),
    MV_PART(LINECALLINFO, SendingFlowspec), MV_PART(LINECALLINFO, ReceivingFlowspec)};

constexpr VarPart kLineCallStatusParts[] = {MV_PART(LINECALLSTATUS, DevSpecific)};

// The parts from TargetAddress on lie beyond the 112 bytes of the older layout, so they are
// skipped when the structure is checked with that size.
constexpr VarPart kLineCallParamsParts[] = {
    MV_PART(LINECALLPARAMS, OrigAddress),       MV_PART(LINECALLPARAMS, DisplayableAddress),
    MV_PART(LINECALLPARAMS, CalledParty),       MV_PART(LINECALLPARAMS, Comment),
    MV_PART(LINECALLPARAMS, UserUserInfo),      MV_PART(LINECALLPARAMS, HighLevelComp),
    MV_PART(LINECALLPARAMS, LowLevelComp),      MV_PART(LINECALLPARAMS, DevSpecific),
    MV_PART(LINECALLPARAMS, TargetAddress),     MV_PART(LINECALLPARAMS, SendingFlowspec),
    MV_PART(LINECALLPARAMS, ReceivingFlowspec), MV_PART(LINECALLPARAMS, DeviceClass),
    MV_PART(LINECALLPARAMS, DeviceConfig),      MV_PART(LINECALLPARAMS, CallData),
    MV_PART(LINECALLPARAMS, CallingPartyID)};

constexpr VarPart kPhoneCapsParts[] = {
    MV_PART(PHONECAPS, ProviderInfo),    MV_PART(PHONECAPS, PhoneInfo),
    MV_PART(PHONECAPS, PhoneName),       MV_PART(PHONECAPS, ButtonModes),
    MV_PART(PHONECAPS, ButtonFunctions), MV_PART(PHONECAPS, LampModes),
    MV_PART(PHONECAPS, SetData),         MV_PART(PHONECAPS, GetData),
    MV_PART(PHONECAPS, DevSpecific),     MV_PART(PHONECAPS, DeviceClasses)};

constexpr VarPart kPhoneStatusParts[] = {
    MV_PART(PHONESTATUS, Display), MV_PART(PHONESTATUS, LampModes), MV_PART(PHONESTATUS, OwnerName),
    MV_PART(PHONESTATUS, DevSpecific)};

constexpr VarPart kPhoneButtonInfoParts[] = {MV_PART(PHONEBUTTONINFO, ButtonText),
                                             MV_PART(PHONEBUTTONINFO, DevSpecific)};

constexpr VarPart kLineTranslateCapsParts[] = {MV_PART(LINETRANSLATECAPS, LocationList),
                                               MV_PART(LINETRANSLATECAPS, CardList)};

constexpr VarPart kLineCountryListParts[] = {MV_PART(LINECOUNTRYLIST, CountryList)};

constexpr VarPart kLineProviderListParts[] = {MV_PART(LINEPROVIDERLIST, ProviderList)};

#undef MV_PART

}  // namespace

// The columns are the name, the fixed sizes for 1.3, 1.4 and 2.0, the filled flag and the parts.
// The older sizes are written as numbers because sizeof gives only the newest layout.
const VarLayout kVarString{"VARSTRING", 24, 24, 24, true, kVarStringParts};
const VarLayout kLineDevCaps{"LINEDEVCAPS", 236, 240, sizeof(LINEDEVCAPS), true, kLineDevCapsParts};
const VarLayout kLineAddressCaps{"LINEADDRESSCAPS",       176,  180,
                                 sizeof(LINEADDRESSCAPS), true, kLineAddressCapsParts};
const VarLayout kLineAddressStatus{"LINEADDRESSSTATUS",       64,   64,
                                   sizeof(LINEADDRESSSTATUS), true, kLineAddressStatusParts};
const VarLayout kLineDevStatus{"LINEDEVSTATUS",       76,   76,
                               sizeof(LINEDEVSTATUS), true, kLineDevStatusParts};
const VarLayout kLineCallInfo{"LINECALLINFO",       296,  296,
                              sizeof(LINECALLINFO), true, kLineCallInfoParts};
const VarLayout kLineCallStatus{"LINECALLSTATUS",       36,   36,
                                sizeof(LINECALLSTATUS), true, kLineCallStatusParts};
// Marked as not filled because the words at offsets 4 and 8 are ordinary parameters here.
// mend_filled does not look at the flag and writes to those offsets, so this layout belongs with
// input_valid.
const VarLayout kLineCallParams{"LINECALLPARAMS",       112,   112,
                                sizeof(LINECALLPARAMS), false, kLineCallParamsParts};
const VarLayout kPhoneCaps{"PHONECAPS", 144, 144, sizeof(PHONECAPS), true, kPhoneCapsParts};
const VarLayout kPhoneStatus{"PHONESTATUS", 100, 100, sizeof(PHONESTATUS), true, kPhoneStatusParts};
const VarLayout kPhoneButtonInfo{"PHONEBUTTONINFO",       36,   40,
                                 sizeof(PHONEBUTTONINFO), true, kPhoneButtonInfoParts};
const VarLayout kLineTranslateCaps{"LINETRANSLATECAPS",       44,   44,
                                   sizeof(LINETRANSLATECAPS), true, kLineTranslateCapsParts};
const VarLayout kLineCountryList{"LINECOUNTRYLIST",       24,   24,
                                 sizeof(LINECOUNTRYLIST), true, kLineCountryListParts};
const VarLayout kLineProviderList{"LINEPROVIDERLIST",       24,   24,
                                  sizeof(LINEPROVIDERLIST), true, kLineProviderListParts};

// There is no bounds check: the caller must know that four bytes exist at the offset. memcpy
// avoids an unaligned DWORD access.
DWORD field(const BYTE* data, std::size_t offset) {
    DWORD v;
    std::memcpy(&v, data + offset, sizeof v);
    return v;
}

void set_field(BYTE* data, std::size_t offset, DWORD value) {
    std::memcpy(data + offset, &value, sizeof value);
}

// Each size holds until the next threshold, so a version between 1.4 and 2.0 gets the 1.4 size and
// anything below 1.4 gets the 1.3 size. For LINEDEVCAPS the answers are 236, 240 and 252.
DWORD fixed_size(const VarLayout& layout, DWORD api_version) {
    if (api_version < TAPI_VERSION_1_4) return layout.fixed_1_3;
    if (api_version < TAPI_VERSION_2_0) return layout.fixed_1_4;
    return layout.fixed_2_0;
}

namespace {

// Whether [offset, offset + size) lies within [low, high), without overflow.
bool part_within(DWORD size, DWORD offset, DWORD low, DWORD high) {
    if (size == 0) return true;
    // The offset is compared with high before the subtraction, so high - offset cannot wrap. With
    // offset 32, size 0xFFFFFFF0 and high 40 the room is 8 and the part is refused, whereas offset
    // + size would wrap to 16 and pass.
    return offset >= low && offset <= high && size <= high - offset;
}

}  // namespace

// The order matters: the used size is settled first, because the needed size and then the parts
// are measured against it. The buffer must hold at least the three leading size words and the
// fixed part. The total size itself is never changed.
bool mend_filled(const VarLayout& layout, BYTE* data, DWORD buffer_size, DWORD fixed) {
    bool sound = true;
    const DWORD total = field(data, 0);
    // Whichever is smaller rules: a total of 1000 in a 32-byte buffer gives a limit of 32.
    DWORD limit = total < buffer_size ? total : buffer_size;
    DWORD used = field(data, 8);
    if (used > limit) {
        used = limit;
        set_field(data, 8, used);
        sound = false;
    }
    // The needed size may exceed the used size, which is how a truncated structure tells how much
    // room it wants, but it may not be smaller.
    if (field(data, 4) < used) {
        set_field(data, 4, used);
        sound = false;
    }
    for (const VarPart& p : layout.parts) {
        // A part whose fields lie beyond what the filler knew of is left as
        // it was handed over.
        if (p.offset_field + sizeof(DWORD) > fixed) continue;
        const DWORD size = field(data, p.size_field);
        const DWORD offset = field(data, p.offset_field);
        // An empty part keeps even a senseless offset and does not count as mended. If the used
        // size is below the fixed size, no non-empty part can pass and each one is cleared.
        if (size == 0 || part_within(size, offset, fixed, used)) continue;
        set_field(data, p.size_field, 0);
        set_field(data, p.offset_field, 0);
        sound = false;
    }
    return sound;
}

bool input_valid(const VarLayout& layout, const BYTE* data, DWORD available, DWORD fixed) {
    if (available < sizeof(DWORD)) return false;
    const DWORD total = field(data, 0);
    // Once this holds, fixed <= total <= available, so the part fields read below lie inside the
    // given bytes.
    if (total < fixed || total > available) return false;
    for (const VarPart& p : layout.parts) {
        // In a shorter, older structure these positions may already hold variable data, so they
        // must not be read as size and offset.
        if (p.offset_field + sizeof(DWORD) > fixed) continue;
        if (!part_within(field(data, p.size_field), field(data, p.offset_field), fixed, total))
            return false;
    }
    return true;
}

// Checks run from the outside in: the head, the total, the number of entries, then each entry's
// two addresses. Each step makes the reads of the next one stay within the available bytes.
bool forward_list_valid(const LINEFORWARDLIST* list, DWORD available) {
    constexpr DWORD kHead = offsetof(LINEFORWARDLIST, ForwardList);
    if (available < kHead) return false;
    const DWORD total = list->dwTotalSize;
    if (total < kHead || total > available) return false;
    const DWORD count = list->dwNumEntries;
    // Dividing avoids an overflow that count * sizeof could have. With a total of 64 and 24-byte
    // entries, (64 - 8) / 24 is 2, so a count of 3 is refused and the product below stays within
    // the total.
    if (count > (total - kHead) / sizeof(LINEFORWARD)) return false;
    // Addresses may start only after the last entry: for one entry that is 8 + 24 = 32.
    const DWORD fixed = kHead + count * static_cast<DWORD>(sizeof(LINEFORWARD));
    const auto* bytes = reinterpret_cast<const BYTE*>(list);
    for (DWORD i = 0; i < count; ++i) {
        const std::size_t at = kHead + i * sizeof(LINEFORWARD);
        if (!part_within(field(bytes, at + offsetof(LINEFORWARD, dwCallerAddressSize)),
                         field(bytes, at + offsetof(LINEFORWARD, dwCallerAddressOffset)), fixed,
                         total) ||
            !part_within(field(bytes, at + offsetof(LINEFORWARD, dwDestAddressSize)),
                         field(bytes, at + offsetof(LINEFORWARD, dwDestAddressOffset)), fixed,
                         total))
            return false;
    }
    return true;
}

}  // namespace mv::tapi
