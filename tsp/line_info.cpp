// The line's capabilities, status, call information, identifiers, icon and
// device configuration.
#include "tsp/line_info.h"

#include <cstdio>
#include <cstring>

#include "common/system_commands.h"
#include "platform/tapi/tapi_constants.h"
#include "tsp/call_settings.h"
#include "tsp/call_slots.h"
#include "tsp/config_flow.h"
#include "tsp/config_values.h"
#include "tsp/device_commands.h"
#include "tsp/line_data.h"
#include "tsp/line_open.h"
#include "tsp/model_icons.h"
#include "tsp/modem_registry.h"
#include "tsp/pass_through.h"
#include "tsp/pbx_definition.h"
#include "tsp/pbx_user_command.h"
#include "tsp/phone_data.h"
#include "tsp/provider_lifecycle.h"
#include "tsp/provider_lock.h"
#include "tsp/remote_log.h"
#include "tsp/status_cache.h"
#include "tsp/text_conversion.h"
#include "tsp/tspi_version.h"
#include "tsp/var_parts.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

constexpr DWORD kNoPassThrough = 999;
constexpr DWORD kOneValueNeeded = 28;
// The three sizes every VARSTRING has room for; its other fields are
// written only where its total size holds them.
constexpr DWORD kVarStringSizes = 12;

void set_field(VARSTRING* out, DWORD VARSTRING::*field, DWORD value) {
    const auto offset =
        reinterpret_cast<const BYTE*>(&(out->*field)) - reinterpret_cast<const BYTE*>(out);
    if (static_cast<DWORD>(offset) + sizeof(DWORD) <= out->dwTotalSize) out->*field = value;
}

void set_string(VARSTRING* out, DWORD format, DWORD used, DWORD size, DWORD offset) {
    set_field(out, &VARSTRING::dwStringFormat, format);
    out->dwUsedSize = used < out->dwTotalSize ? used : out->dwTotalSize;
    set_field(out, &VARSTRING::dwStringSize, size);
    set_field(out, &VARSTRING::dwStringOffset, offset);
}

bool all_of(DWORD word, DWORD bits) {
    return (word & bits) == bits;
}

bool conference_has_room(const ATSPLineData& line) {
    return line.max_conference_size > 3 && CountConferenced() + 1 < line.max_conference_size;
}

bool present(const PbxDefinition& pbx, int slot) {
    return PbxCommandPresent(pbx, slot);
}

bool forwarding(const PbxDefinition& pbx) {
    return (present(pbx, kPbxForward) && present(pbx, kPbxUnForward)) || present(pbx, kPbxDnd);
}

bool ends_with(const WCHAR* text, const WCHAR* tail) {
    const std::size_t n = StrLen(text), m = StrLen(tail);
    return n >= m && StrCompare(text + n - m, tail) == 0;
}

bool swap_with_hold() {
    return ReadHiddenSetting(hidden_value::kSwapWaitingWithHold) != 0;
}

bool is_line_device(DWORD device_id) {
    return device_id == TheLineData().line_device_id;
}

// Features of a call by its state in the address or device status.
struct CallCount {
    DWORD active = 0, on_hold = 0, pending = 0;
};

void count_state(DWORD state, CallCount& c) {
    switch (state) {
        case 0:
        case LINECALLSTATE_IDLE:
            break;
        case LINECALLSTATE_ONHOLD:
            ++c.on_hold;
            break;
        case LINECALLSTATE_ONHOLDPENDCONF:
        case LINECALLSTATE_ONHOLDPENDTRANSFER:
            ++c.pending;
            break;
        default:
            ++c.active;
    }
}

bool in_named_slot(const ATSPLineData& line, const ATSPCallData* call) {
    return call == line.active || call == line.consult || call == line.conf;
}

// The counts and address features of the status structures (the bits of
// make call and pick up as the address status names them).
DWORD status_counts(CallCount& c, DWORD& in_use, DWORD make_call) {
    const ATSPLineData& line = TheLineData();
    const PbxDefinition pbx = CurrentPbxDefinition();
    const DWORD caps = GetCapabilities();
    DWORD features = 0;
    if (const ATSPCallData* a = line.active) {
        in_use = 1;
        switch (a->state) {
            case LINECALLSTATE_DIALTONE:
                features |= make_call;
                ++c.active;
                break;
            case LINECALLSTATE_ONHOLD:
                ++c.on_hold;
                if (!line.consult) features |= make_call;
                break;
            case 0:
            case LINECALLSTATE_IDLE:
                features |= make_call;
                break;
            default:
                count_state(a->state, c);
        }
    } else {
        if (HasPbxControl(caps)) {
            if (present(pbx, kPbxForward) && present(pbx, kPbxUnForward))
                features |= make_call == LINEADDRFEATURE_MAKECALL ? 0x1001 : 0x84;
            if (present(pbx, kPbxDnd))
                features |= make_call == LINEADDRFEATURE_MAKECALL ? 0x2001 : 0x104;
        }
        if (HasLineControl(caps)) features |= make_call;
    }
    if (const ATSPCallData* k = line.consult) {
        if (k->state == LINECALLSTATE_OFFERING) {
            if (make_call == LINEADDRFEATURE_MAKECALL && present(pbx, kPbxPickupWaiting))
                features |= LINEADDRFEATURE_PICKUPWAITING;
            ++c.active;
        } else {
            count_state(k->state, c);
        }
    } else if (!line.active && make_call == LINEADDRFEATURE_MAKECALL) {
        if (present(pbx, kPbxPickup) || present(pbx, kPbxPickupFrom))
            features |= LINEADDRFEATURE_PICKUP;
        if (present(pbx, kPbxUnpark)) features |= LINEADDRFEATURE_UNPARK;
    }
    for (int i = 0; i < kCallCount; ++i)
        if (line.call_in_use[i] && !in_named_slot(line, &line.calls[i]))
            count_state(line.calls[i].state, c);
    return features;
}

bool command_executing() {
    return TheLineData().pbx_state != 0;
}

// The answer of one DWORD in a VARSTRING: format 4, needed 28, stored from
// 28 bytes on.
LONG one_value(VARSTRING* out, DWORD value) {
    set_field(out, &VARSTRING::dwStringFormat, STRINGFORMAT_BINARY);
    out->dwNeededSize = kOneValueNeeded;
    if (out->dwTotalSize >= kOneValueNeeded) {
        std::memcpy(reinterpret_cast<BYTE*>(out) + sizeof(VARSTRING), &value, sizeof value);
        out->dwUsedSize = kOneValueNeeded;
        out->dwStringSize = sizeof value;
        out->dwStringOffset = sizeof(VARSTRING);
    }
    return 0;
}

// A wave device ID by the small-ID rule.
LONG small_id(VARSTRING* out, DWORD id, bool phone) {
    set_string(out, STRINGFORMAT_BINARY, sizeof(VARSTRING), 0, 0);
    BYTE* value = reinterpret_cast<BYTE*>(out) + sizeof(VARSTRING);
    if (out->dwTotalSize < sizeof(VARSTRING)) {
        out->dwNeededSize = 44;
        return phone ? PHONEERR_STRUCTURETOOSMALL : LINEERR_STRUCTURETOOSMALL;
    }
    if (out->dwTotalSize < 26) {
        out->dwNeededSize = kOneValueNeeded;
    } else if (out->dwTotalSize < kOneValueNeeded) {
        const auto small = static_cast<WORD>(id);
        std::memcpy(value, &small, sizeof small);
        out->dwNeededSize = 26;
        out->dwUsedSize = 26;
        out->dwStringSize = 2;
        out->dwStringOffset = sizeof(VARSTRING);
    } else {
        std::memcpy(value, &id, sizeof id);
        out->dwNeededSize = kOneValueNeeded;
        out->dwUsedSize = kOneValueNeeded;
        out->dwStringSize = 4;
        out->dwStringOffset = sizeof(VARSTRING);
    }
    return 0;
}

// The port: "COM<Com-Port>", or the pass-through modem's for a pass-through
// call.
void port_name(char* port, std::size_t capacity) {
    const ATSPLineData& line = TheLineData();
    if (line.active && (line.active->bearer_mode & kBearerPassThrough)) {
        if (!ToNarrow(port, line.port_name, capacity)) port[0] = 0;
        return;
    }
    std::snprintf(port, capacity, "COM%u",
                  static_cast<unsigned>(ReadHiddenSetting(hidden_value::kComPort)));
}

LONG text_answer(VARSTRING* out, DWORD format, const void* head, DWORD head_size,
                 const char* text) {
    const DWORD text_size = static_cast<DWORD>(std::strlen(text) + 1);
    out->dwNeededSize = sizeof(VARSTRING) + head_size + text_size;
    set_string(out, format, sizeof(VARSTRING), 0, 0);
    if (out->dwTotalSize >= out->dwNeededSize) {
        BYTE* p = reinterpret_cast<BYTE*>(out) + sizeof(VARSTRING);
        if (head_size) std::memcpy(p, head, head_size);
        std::memcpy(p + head_size, text, text_size);
        out->dwUsedSize = out->dwNeededSize;
        out->dwStringSize = head_size + text_size;
        out->dwStringOffset = sizeof(VARSTRING);
    }
    return 0;
}

bool class_is(const WCHAR* device_class, const WCHAR* name) {
    return device_class && StrCompareNoCase(device_class, name) == 0;
}

// "tapi/pbx/user1".."user4" in exact case: 1 to 4, else 0.
int user_class(const WCHAR* device_class) {
    static constexpr const WCHAR* kUser[] = {u"tapi/pbx/user1", u"tapi/pbx/user2",
                                             u"tapi/pbx/user3", u"tapi/pbx/user4"};
    for (int n = 0; n < 4; ++n)
        if (device_class && StrCompare(device_class, kUser[n]) == 0) return n + 1;
    return 0;
}

bool config_class(const WCHAR* device_class) {
    return !device_class || device_class[0] == 0 || class_is(device_class, u"comm/datamodem") ||
           class_is(device_class, u"tapi/line");
}

}  // namespace

bool HasLineControl(DWORD caps) {
    return all_of(caps, 0x400C) && (caps & 0x3000);
}

bool HasPbxControl(DWORD caps) {
    return all_of(caps, 0x40400C) && (caps & 0x3000);
}

LONG LineGetDevCaps(DWORD device_id, DWORD tspi_version, DWORD ext_version, LINEDEVCAPS* caps) {
    LogLine(u" Entering TSPI_lineGetDevCaps");
    ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    if (!is_line_device(device_id)) {
        LogLine(u"!TSPI_lineGetDevCaps: Exiting line (BADDEVICEID)");
        return LINEERR_BADDEVICEID;
    }
    if (tspi_version != NegotiatedTspiVersion()) {
        LogLine(u"!TSPI_lineGetDevCaps: Exiting line (INCOMPATIBLEAPIVERSION)");
        return LINEERR_INCOMPATIBLEAPIVERSION;
    }
    if (ext_version != 0) {
        LogLine(u"!TSPI_lineGetDevCaps: Exiting line (INCOMPATIBLEEXTVERSION)");
        return LINEERR_INCOMPATIBLEEXTVERSION;
    }
    if (!caps || caps->dwTotalSize < kLineDevCapsFixed) {
        LogLine(u"!TSPI_lineGetDevCaps: Exiting line (STRUCTURETOOSMALL)");
        if (caps) caps->dwNeededSize = kLineDevCapsFixed;
        return LINEERR_STRUCTURETOOSMALL;
    }
    PvGetLocationInfo(LinePermanentProviderId());
    const PbxDefinition pbx = CurrentPbxDefinition();
    const DWORD c = GetCapabilities();
    const DWORD x = GetExtCapabilities();
    const bool pass_through = line.pass_through_entry != kNoPassThrough;
    VarParts parts(caps, caps->dwTotalSize, kLineDevCapsFixed);

    parts.append_text(line.line_name, &caps->dwLineNameSize, &caps->dwLineNameOffset);
    WCHAR info[128] = {};
    GetProviderInfo(info, 128);
    parts.append_text(info, &caps->dwProviderInfoSize, &caps->dwProviderInfoOffset);
    parts.append_text(pbx.name, &caps->dwSwitchInfoSize, &caps->dwSwitchInfoOffset, false);
    if (x & 0x4) {
        const LINETERMCAPS term{LINETERMDEV_PHONE, 0x78, LINETERMSHARING_PRIVATE};
        caps->dwNumTerminals = 1;
        parts.append(&term, sizeof term, &caps->dwTerminalCapsSize, &caps->dwTerminalCapsOffset);
        if (parts.append_text(u"Terminal Phone", &caps->dwTerminalTextSize,
                              &caps->dwTerminalTextOffset))
            caps->dwTerminalTextEntrySize = caps->dwTerminalTextSize;
    }
    AppendDeviceClasses(parts, &caps->dwDeviceClassesSize, &caps->dwDeviceClassesOffset);
    if (pass_through) {
        const ModemDevSpecificHeader header;
        char key[256] = {};
        if (!ToNarrow(key, ModemKeyPath(), sizeof key)) key[0] = 0;
        const DWORD key_size = static_cast<DWORD>(std::strlen(key) + 1);
        const DWORD size = sizeof header + key_size;
        parts.add_needed(size);
        if (parts.used() + size <= parts.total()) {
            BYTE* p = parts.base() + parts.used();
            std::memcpy(p, &header, sizeof header);
            std::memcpy(p + sizeof header, key, key_size);
            caps->dwDevSpecificSize = size;
            caps->dwDevSpecificOffset = parts.used();
            parts.used() += size;
        }
    }

    caps->dwPermanentLineID = LinePermanentProviderId() * 65536u;
    caps->dwStringFormat = STRINGFORMAT_UNICODE;
    caps->dwAddressModes = LINEADDRESSMODE_ADDRESSID;
    caps->dwNumAddresses = 1;
    caps->dwBearerModes = LINEBEARERMODE_VOICE | (pass_through ? LINEBEARERMODE_PASSTHROUGH : 0);
    caps->dwMaxRate = 0;
    caps->dwMediaModes = HasLineControl(c) ? 0x2E | (pass_through ? 0x10 : 0) : 0;
    const bool tones = x & 0x10000;
    caps->dwGenerateToneModes = tones ? 0x1F : 0;
    caps->dwGenerateToneMaxNumFreq = tones ? 8 : 0;
    caps->dwGenerateDigitModes = ((c & 0x1000) ? 0x2 : 0) | ((c & 0x2000) ? 0x1 : 0);
    caps->dwMonitorToneMaxNumFreq = tones ? 3 : 0;
    caps->dwMonitorToneMaxNumEntries = tones ? 32 : 0;
    caps->dwMonitorDigitModes = ((c & 0x18000) ? 0x6 : 0) | ((c & 0x60000) ? 0x1 : 0);
    caps->dwGatherDigitsMinTimeout = caps->dwMonitorDigitModes ? 1000 : 0;
    caps->dwGatherDigitsMaxTimeout = caps->dwMonitorDigitModes ? 10000 : 0;
    caps->dwDevCapFlags = HasLineControl(c) ? 0x1E0 : 0;
    caps->dwMaxNumActiveCalls = 1;
    caps->dwAnswerMode = LINEANSWERMODE_HOLD;
    caps->dwRingModes = 1 + (tones ? QueryStatus(client_command::kDistinctiveRingCount, 0) : 0);
    caps->dwLineStates = 0x283A;
    caps->MinDialParams = {kDialPauseMin, kDialSpeedMin, kDialSpeedMin, kDialToneWaitMin};
    caps->MaxDialParams = {kDialPauseMax, kDialSpeedMax, kDialSpeedMax, kDialToneWaitMax};
    ATSPCallData defaults{};
    SetCallTiming(&defaults, nullptr);
    caps->DefaultDialParams = {defaults.dial_pause, defaults.dial_speed, defaults.digit_duration,
                               defaults.wait_for_dialtone};
    DWORD features = LINEFEATURE_SETTERMINAL;
    if (HasLineControl(c)) features |= LINEFEATURE_MAKECALL;
    if (HasPbxControl(c)) {
        if (present(pbx, kPbxForward) && present(pbx, kPbxUnForward)) features |= 0x84;
        if (present(pbx, kPbxDnd)) features |= 0x104;
    }
    caps->dwLineFeatures = features;
    caps->dwNeededSize = parts.needed();
    caps->dwUsedSize = parts.used();
    return 0;
}

LONG LineGetAddressCaps(DWORD device_id, DWORD address_id, DWORD tspi_version, DWORD ext_version,
                        LINEADDRESSCAPS* caps) {
    LogLine(u" Entering TSPI_lineGetAddressCaps");
    ProviderGuard guard;
    const ATSPLineData& line = TheLineData();
    if (tspi_version != NegotiatedTspiVersion()) {
        LogLine(u"!TSPI_lineGetAddressCaps: Exiting line (INCOMPATIBLEAPIVERSION)");
        return LINEERR_INCOMPATIBLEAPIVERSION;
    }
    if (ext_version != 0) {
        LogLine(u"!TSPI_lineGetAddressCaps: Exiting line (INCOMPATIBLEEXTVERSION)");
        return LINEERR_INCOMPATIBLEEXTVERSION;
    }
    if (!is_line_device(device_id)) {
        LogLine(u"!TSPI_lineGetAddressCaps: Exiting line (BADDEVICEID)");
        return LINEERR_BADDEVICEID;
    }
    if (address_id != 0) {
        LogLine(u"!TSPI_lineGetAddressCaps: Exiting line (INVALADDRESSID)");
        return LINEERR_INVALADDRESSID;
    }
    if (!caps || caps->dwTotalSize < kAddressCapsFixed) {
        LogLine(u"!TSPI_lineGetAddressCaps: Exiting line (STRUCTURETOOSMALL)");
        if (caps) caps->dwNeededSize = kAddressCapsFixed;
        return LINEERR_STRUCTURETOOSMALL;
    }
    PvGetLocationInfo(LinePermanentProviderId());
    const PbxDefinition pbx = CurrentPbxDefinition();
    const DWORD c = GetCapabilities();
    const DWORD x = GetExtCapabilities();
    const bool lc = HasLineControl(c);
    const bool pc = HasPbxControl(c);
    // A PBX command counts only under PBX control.
    auto has = [&](int slot) { return pc && present(pbx, slot); };
    const bool fwd = pc && forwarding(pbx);
    const bool conferencing = has(kPbxSetupConf) && has(kPbxAddToConf);
    const bool tones = x & 0x10000;
    VarParts parts(caps, caps->dwTotalSize, kAddressCapsFixed);
    parts.append_text(line.line_address_name, &caps->dwAddressSize, &caps->dwAddressOffset);
    AppendDeviceClasses(parts, &caps->dwDeviceClassesSize, &caps->dwDeviceClassesOffset);

    caps->dwLineDeviceID = line.line_device_id;
    caps->dwAddressSharing = LINEADDRESSSHARING_PRIVATE;
    caps->dwAddressStates = 0x2D | (fwd ? 0x40 : 0) | 0x80;
    caps->dwCallInfoStates = 0x0401B821u | 0x02000000u;
    caps->dwCallerIDFlags = (c & 0x800000) ? 0x6F : 0x40;
    caps->dwCalledIDFlags = 0x4C;
    caps->dwConnectedIDFlags = caps->dwRedirectionIDFlags = caps->dwRedirectingIDFlags = 0x40;
    DWORD states = 0x8003;
    if (c & 0x4) states = 0x812F;
    if (lc) states |= 0x437C;
    if (tones) states |= 0x80;
    if (conferencing) states |= 0x1800;
    if (has(kPbxHold) || (has(kPbxSwapWaiting) && swap_with_hold())) states |= 0x400;
    caps->dwCallStates = states;
    const bool extended_tones = (c & 0x80000000u) && (x & 0x10);
    caps->dwDialToneModes = 1 | (extended_tones ? 2 : 0);
    caps->dwBusyModes = 1 | (extended_tones ? 2 : 0);
    caps->dwSpecialInfo = 0x10;
    caps->dwDisconnectModes = 0x90E7 | (fwd ? 0x10 : 0);
    caps->dwMaxNumActiveCalls = 1;
    DWORD flags = lc ? 0x10420 : 0;
    if (has(kPbxForward) && ends_with(pbx.slots[kPbxForward], u"^V")) flags |= 0x100;
    if (has(kPbxPickupWaiting)) flags |= 0x400000;
    if (has(kPbxSetupConf)) flags |= 0x208000;
    if (has(kPbxHold) && StrLen(pbx.slots[kPbxHold]) > 3 && ends_with(pbx.slots[kPbxHold], u"(+)"))
        flags |= 0x4000000;
    caps->dwAddrCapFlags = flags;

    DWORD features = 0;
    if (lc) {
        features = 0xC5;
        if (all_of(c, 0x100C)) features |= 0x200;
        if (tones) features |= 0x400 | 0x4000;
        if (c & 0x8000) features |= 0x1100;
    }
    features |= 0x2000 | 0x800000;
    if (pc) {
        if (has(kPbxSetupTrans)) features |= 0x2000000;
        if (has(kPbxCompleteTrans) || has(kPbxCompleteConf)) features |= 0x20;
        if (conferencing) features |= 0x1000002;
        if (has(kPbxPrepareAddToConf) && conference_has_room(line)) features |= 0x10000;
        if (has(kPbxSwapWaiting) || has(kPbxSwapTrans) || has(kPbxSwapConf)) features |= 0x4000000;
        if (has(kPbxRemoveFromConf)) features |= 0x40000;
        if (has(kPbxBlindTransfer)) features |= 0x8;
        if (has(kPbxDirectedPark) || has(kPbxNonDirPark)) features |= 0x8000;
        if (has(kPbxHold)) features |= 0x800;
        if (has(kPbxSwapWaiting) && swap_with_hold()) features |= 0x800 | 0x8000000;
        for (int slot : {kPbxUnHold, kPbxCancelTrans, kPbxCancelTransAd, kPbxCancelTransEx,
                         kPbxCancelTransAdEx, kPbxCancelConf, kPbxCancelConfAd, kPbxCancelConfEx,
                         kPbxCancelConfAdEx})
            if (has(slot)) features |= 0x8000000;
    }
    caps->dwCallFeatures = features;
    caps->dwRemoveFromConfCaps = has(kPbxRemoveFromConf) ? 2 : 1;
    caps->dwRemoveFromConfState = has(kPbxRemoveFromConf) ? 1 : 0;
    caps->dwTransferModes = (has(kPbxCompleteTrans) ? 1 : 0) | (has(kPbxCompleteConf) ? 2 : 0);
    caps->dwParkModes = (has(kPbxDirectedPark) ? 1 : 0) | (has(kPbxNonDirPark) ? 2 : 0);
    caps->dwForwardModes = fwd ? 1 : 0;
    caps->dwMaxForwardEntries = fwd ? 1 : 0;
    DWORD address_features = lc ? 0x2 : 0;
    if (has(kPbxForward) && has(kPbxUnForward)) address_features |= 0x1001;
    if (has(kPbxDnd)) address_features |= 0x2001;
    if (has(kPbxPickup) || has(kPbxPickupFrom)) address_features |= 0x4;
    if (has(kPbxUnpark)) address_features |= 0x80;
    if (has(kPbxPickupWaiting)) address_features |= 0x800;
    caps->dwAddressFeatures = address_features | 0x10;
    caps->dwCallFeatures2 = (has(kPbxCompleteTrans) ? 0x40 : 0) |
                            (has(kPbxCompleteConf) ? 0x80 : 0) |
                            (has(kPbxDirectedPark) ? 0x100 : 0) | (has(kPbxNonDirPark) ? 0x200 : 0);
    if (conferencing) {
        caps->dwMaxNumOnHoldCalls = 1;
        caps->dwMaxNumOnHoldPendingCalls = 1;
        caps->dwMaxNumConference = line.max_conference_size;
        caps->dwMaxNumTransConf = 0;
    }
    caps->dwNeededSize = parts.needed();
    caps->dwUsedSize = parts.used();
    return 0;
}

LONG LineGetAddressStatus(HDRVLINE hdLine, DWORD address_id, LINEADDRESSSTATUS* status) {
    LogLine(u" Entering TSPI_lineGetAddressStatus");
    ProviderGuard guard;
    const ATSPLineData& line = TheLineData();
    if (!IsLineHandle(hdLine)) {
        LogLine(u"!TSPI_lineGetAddressStatus: Exiting line (INVALLINEHANDLE)");
        return LINEERR_INVALLINEHANDLE;
    }
    if (address_id != 0) {
        LogLine(u"!TSPI_lineGetAddressStatus: Exiting line (INVALADDRESSID)");
        return LINEERR_INVALADDRESSID;
    }
    if (!status || status->dwTotalSize < kAddressStatusFixed) {
        LogLine(u"!TSPI_lineGetAddressStatus: Exiting line (STRUCTURETOOSMALL)");
        if (status) status->dwNeededSize = kAddressStatusFixed;
        return LINEERR_STRUCTURETOOSMALL;
    }
    VarParts parts(status, status->dwTotalSize, kAddressStatusFixed);
    status->dwNumInUse = status->dwNumActiveCalls = status->dwNumOnHoldCalls = 0;
    status->dwNumOnHoldPendCalls = status->dwAddressFeatures = status->dwForwardNumEntries = 0;
    if (line.forward_state == 1) {
        // One unconditional entry with the destination.
        const DWORD text_size =
            static_cast<DWORD>((StrLen(line.forward_destination) + 1) * sizeof(WCHAR));
        const DWORD size = sizeof(LINEFORWARD) + text_size;
        parts.add_needed(size);
        if (parts.used() + size <= parts.total()) {
            LINEFORWARD entry{};
            entry.dwForwardMode = LINEFORWARDMODE_UNCOND;
            entry.dwDestAddressSize = text_size;
            entry.dwDestAddressOffset = parts.used() + sizeof(LINEFORWARD);
            entry.dwDestCountryCode = line.forward_country;
            std::memcpy(parts.base() + parts.used(), &entry, sizeof entry);
            std::memcpy(parts.base() + parts.used() + sizeof entry, line.forward_destination,
                        text_size);
            status->dwForwardSize = size;
            status->dwForwardOffset = parts.used();
            parts.used() += size;
        }
        status->dwForwardNumEntries = 1;
    }
    CallCount c;
    DWORD in_use = 0;
    DWORD features = status_counts(c, in_use, LINEADDRFEATURE_MAKECALL);
    features |= LINEADDRFEATURE_SETTERMINAL;
    if (command_executing()) features = 0;
    status->dwNumInUse = in_use;
    status->dwNumActiveCalls = c.active;
    status->dwNumOnHoldCalls = c.on_hold;
    status->dwNumOnHoldPendCalls = c.pending;
    status->dwAddressFeatures = features;
    const DWORD modes = line.media_terminal_modes | line.terminal_modes;
    parts.append(&modes, sizeof modes, &status->dwTerminalModesSize,
                 &status->dwTerminalModesOffset);
    status->dwNeededSize = parts.needed();
    status->dwUsedSize = parts.used();
    return 0;
}

LONG LineGetLineDevStatus(HDRVLINE hdLine, LINEDEVSTATUS* status) {
    LogLine(u" Entering TSPI_lineGetLineDevStatus");
    ProviderGuard guard;
    const ATSPLineData& line = TheLineData();
    if (!IsLineHandle(hdLine)) {
        LogLine(u"!TSPI_lineGetLineDevStatus: Exiting line (INVALLINEHANDLE)");
        return LINEERR_INVALLINEHANDLE;
    }
    if (!status || status->dwTotalSize < kLineDevStatusFixed) {
        LogLine(u"!TSPI_lineGetLineDevStatus: Exiting line (STRUCTURETOOSMALL)");
        if (status) status->dwNeededSize = kLineDevStatusFixed + 4;
        return LINEERR_STRUCTURETOOSMALL;
    }
    status->dwNeededSize = kLineDevStatusFixed + 4;
    status->dwUsedSize = kLineDevStatusFixed;
    if (status->dwTotalSize >= kLineDevStatusFixed + 4) {
        const DWORD modes = line.media_terminal_modes | line.terminal_modes;
        std::memcpy(reinterpret_cast<BYTE*>(status) + kLineDevStatusFixed, &modes, sizeof modes);
        status->dwTerminalModesSize = sizeof modes;
        status->dwTerminalModesOffset = kLineDevStatusFixed;
        status->dwUsedSize = kLineDevStatusFixed + 4;
    }
    CallCount c;
    DWORD in_use = 0;
    DWORD features = LINEFEATURE_SETTERMINAL | status_counts(c, in_use, LINEFEATURE_MAKECALL);
    if (command_executing()) features = 0;
    status->dwNumActiveCalls = c.active;
    status->dwNumOnHoldCalls = c.on_hold;
    status->dwNumOnHoldPendCalls = c.pending;
    status->dwLineFeatures = features;
    status->dwNumCallCompletions = 0;
    status->dwRoamMode = LINEROAMMODE_UNAVAIL;
    status->dwDevStatusFlags = LINEDEVSTATUSFLAGS_INSERVICE |
                               (line.in_service ? LINEDEVSTATUSFLAGS_CONNECTED : 0) |
                               (line.message_waiting ? LINEDEVSTATUSFLAGS_MSGWAIT : 0);
    return 0;
}

LONG LineGetCallInfo(HDRVCALL hdCall, LINECALLINFO* info) {
    LogLine(u" Entering TSPI_lineGetCallInfo");
    ProviderGuard guard;
    const ATSPLineData& line = TheLineData();
    const ATSPCallData* call = CallFromHandle(hdCall);
    if (!call) {
        LogLine(u"!TSPI_lineGetCallInfo: Exiting line (INVALCALLHANDLE)");
        return LINEERR_INVALCALLHANDLE;
    }
    if (!info || info->dwTotalSize < kCallInfoFixed) {
        LogLine(u"!TSPI_lineGetCallInfo: Exiting line (STRUCTURETOOSMALL)");
        if (info) info->dwNeededSize = kCallInfoFixed + 4;
        return LINEERR_STRUCTURETOOSMALL;
    }
    VarParts parts(info, info->dwTotalSize, kCallInfoFixed);
    parts.add_needed(4);  // the terminal modes (the fixed part counts 328)
    DWORD called_flags = 0;
    auto text = [&](const WCHAR* t, DWORD* size, DWORD* offset) {
        if (t[0]) parts.append_text(t, size, offset);
    };
    text(call->caller_number, &info->dwCallerIDSize, &info->dwCallerIDOffset);
    text(call->caller_name, &info->dwCallerIDNameSize, &info->dwCallerIDNameOffset);
    if (call->destination[0]) called_flags |= 0x8;
    text(call->destination, &info->dwCalledIDSize, &info->dwCalledIDOffset);
    if (call->called_party[0]) called_flags |= 0x4;
    text(call->called_party, &info->dwCalledIDNameSize, &info->dwCalledIDNameOffset);
    text(call->destination, &info->dwDisplayableAddressSize, &info->dwDisplayableAddressOffset);
    text(call->called_party, &info->dwCalledPartySize, &info->dwCalledPartyOffset);
    text(call->comment, &info->dwCommentSize, &info->dwCommentOffset);
    const DWORD modes = line.media_terminal_modes | line.terminal_modes;
    if (parts.used() + sizeof modes <= parts.total()) {
        std::memcpy(parts.base() + parts.used(), &modes, sizeof modes);
        info->dwTerminalModesSize = sizeof modes;
        info->dwTerminalModesOffset = parts.used();
        parts.used() += sizeof modes;
    }
    const DWORD c = GetCapabilities();
    info->dwLineDeviceID = line.line_device_id;
    info->dwBearerMode = call->bearer_mode;
    info->dwRate = 64000;
    info->dwMediaMode = call->media_mode;
    info->dwAppSpecific = line.app_specific;
    info->dwCallID = call->id;
    info->dwRelatedCallID = 0xFFFFFFFFu;
    info->dwTrunk = 0xFFFFFFFFu;
    info->dwCallParamFlags = line.call_param_flags;
    info->dwCalledIDFlags = called_flags ? called_flags : 0x40;
    info->dwConnectedIDFlags = info->dwRedirectionIDFlags = info->dwRedirectingIDFlags = 0x40;
    info->DialParams = {call->dial_pause, call->dial_speed, call->digit_duration,
                        call->wait_for_dialtone};
    info->dwOrigin = call->origin;
    info->dwReason = call->reason;
    info->dwCallerIDFlags = call->caller_id_flags;
    DWORD states = 0x8003;
    if (c & 0x4) states = 0x810F;
    if (HasLineControl(c)) states = 0xC37F;
    if (GetExtCapabilities() & 0x10000) states |= 0x80;
    info->dwCallStates = states;
    info->dwNeededSize = parts.needed();
    info->dwUsedSize = parts.used();
    LogLine(u" TSPI_lineGetCallInfo: OK");
    return 0;
}

LONG LineGetCallStatus(HDRVCALL hdCall, LINECALLSTATUS* status) {
    LogLine(u" Entering TSPI_lineGetCallStatus");
    ProviderGuard guard;
    const ATSPLineData& line = TheLineData();
    const ATSPCallData* call = CallFromHandle(hdCall);
    if (!call) {
        LogLine(u"!TSPI_lineGetCallStatus: Exiting line (INVALCALLHANDLE)");
        return LINEERR_INVALCALLHANDLE;
    }
    if (!status) return LINEERR_INVALPOINTER;
    const PbxDefinition pbx = CurrentPbxDefinition();
    const DWORD caps = GetCapabilities();
    const DWORD x = GetExtCapabilities();
    const bool pc = HasPbxControl(caps);
    auto has = [&](int slot) { return pc && present(pbx, slot); };
    auto usable = [&](int slot) {
        return has(slot) && StrCompareNoCase(pbx.slots[slot], u"DISABLED") != 0;
    };
    const DWORD s = call->state;
    const bool is_active = call == line.active;
    const bool is_consult = call == line.consult;
    const DWORD partner = is_active ? (line.consult ? line.consult->state : 0)
                                    : (is_consult && line.active ? line.active->state : 0);
    DWORD n = 0;
    for (int i = 0; i < kCallCount; ++i) n += line.call_in_use[i] ? 1 : 0;
    DWORD f = 0, f2 = 0;
    // 1. dial and drop
    if (s != 0 && s != LINECALLSTATE_UNKNOWN && s != LINECALLSTATE_DISCONNECTED &&
        s != LINECALLSTATE_IDLE && s != LINECALLSTATE_OFFERING && s != LINECALLSTATE_ACCEPTED)
        f |= LINECALLFEATURE_DIAL;
    if (s != 0 && s != LINECALLSTATE_IDLE && s != LINECALLSTATE_ONHOLDPENDCONF &&
        s != LINECALLSTATE_ONHOLDPENDTRANSFER && s != LINECALLSTATE_CONFERENCED)
        f |= LINECALLFEATURE_DROP;
    // 2. accept and answer
    if (s == LINECALLSTATE_OFFERING) f |= LINECALLFEATURE_ACCEPT;
    if (s == LINECALLSTATE_OFFERING || s == LINECALLSTATE_ACCEPTED) {
        if ((is_active && !line.consult) || (has(kPbxPickupWaiting) && is_consult && line.active &&
                                             line.active->state == LINECALLSTATE_CONNECTED))
            f |= LINECALLFEATURE_ANSWER;
    }
    // 3. drop taken back
    if (n == 2 && s == LINECALLSTATE_ONHOLD && call->countdown == 0 &&
        ReadHiddenSetting(hidden_value::kHeldCallDropDisabled) == 0)
        f &= ~LINECALLFEATURE_DROP;
    if (n == 2 && s == LINECALLSTATE_CONNECTED && partner == LINECALLSTATE_ONHOLD &&
        HandsetOffHook() && ReadHiddenSetting(hidden_value::kActiveDropDropsBoth) != 0)
        f &= ~LINECALLFEATURE_DROP;
    if (n == 2 && (s == LINECALLSTATE_CONNECTED || s == LINECALLSTATE_CONFERENCED) &&
        partner == LINECALLSTATE_ONHOLDPENDTRANSFER &&
        !usable(IsExternalCall(0, call) ? kPbxCancelTransAdEx : kPbxCancelTransAd))
        f &= ~LINECALLFEATURE_DROP;
    // 4. complete transfer
    auto pending = [](DWORD st) {
        return st == LINECALLSTATE_ONHOLDPENDCONF || st == LINECALLSTATE_ONHOLDPENDTRANSFER;
    };
    auto talking = [](DWORD st) {
        return st == LINECALLSTATE_CONNECTED || st == LINECALLSTATE_PROCEEDING ||
               st == LINECALLSTATE_RINGBACK || st == LINECALLSTATE_BUSY;
    };
    if ((has(kPbxCompleteTrans) || has(kPbxCompleteConf)) && line.active && line.consult &&
        ((pending(line.active->state) && talking(line.consult->state)) ||
         (pending(line.consult->state) && talking(line.active->state)))) {
        f |= LINECALLFEATURE_COMPLETETRANSF;
        f2 |= (has(kPbxCompleteTrans) ? 0x40 : 0) | (has(kPbxCompleteConf) ? 0x80 : 0);
    }
    // 5. conference
    const bool room = conference_has_room(line);
    if (call == line.conf && s == LINECALLSTATE_CONNECTED && has(kPbxPrepareAddToConf) && room)
        f |= LINECALLFEATURE_PREPAREADDCONF;
    if (has(kPbxAddToConf) && line.conf && line.conf->state != LINECALLSTATE_CONNECTED && room)
        f |= LINECALLFEATURE_ADDTOCONF;
    if (s == LINECALLSTATE_CONFERENCED && has(kPbxRemoveFromConf) && line.conf &&
        line.conf->state == LINECALLSTATE_CONNECTED)
        f |= LINECALLFEATURE_REMOVEFROMCONF;
    // 6. swap hold
    if ((is_active || is_consult) && line.active && line.consult) {
        const DWORD a = line.active->state, b = line.consult->state;
        auto pair = [&](DWORD held) {
            return (a == LINECALLSTATE_CONNECTED && b == held) ||
                   (b == LINECALLSTATE_CONNECTED && a == held);
        };
        if ((pair(LINECALLSTATE_ONHOLD) && has(kPbxSwapWaiting)) ||
            (pair(LINECALLSTATE_ONHOLDPENDTRANSFER) && has(kPbxSwapTrans)) ||
            (pair(LINECALLSTATE_ONHOLDPENDCONF) && has(kPbxSwapConf)))
            f |= LINECALLFEATURE_SWAPHOLD;
    }
    // 7. hold and unhold of a waiting call
    if (swap_with_hold() && has(kPbxSwapWaiting)) {
        if (s == LINECALLSTATE_ONHOLD && partner == LINECALLSTATE_CONNECTED)
            f |= LINECALLFEATURE_UNHOLD;
        if (s == LINECALLSTATE_CONNECTED && partner == LINECALLSTATE_ONHOLD)
            f |= LINECALLFEATURE_HOLD;
    }
    // 8. one call
    if (n == 1 && is_active && s == LINECALLSTATE_CONNECTED) {
        if (has(kPbxBlindTransfer)) f |= LINECALLFEATURE_BLINDTRANSFER;
        if (has(kPbxSetupTrans)) f |= LINECALLFEATURE_SETUPTRANSFER;
        if (has(kPbxSetupConf)) f |= LINECALLFEATURE_SETUPCONF;
        if (has(kPbxHold)) f |= LINECALLFEATURE_HOLD;
    }
    if (n == 1 && s == LINECALLSTATE_CONNECTED && (has(kPbxDirectedPark) || has(kPbxNonDirPark))) {
        f |= LINECALLFEATURE_PARK;
        f2 |= (has(kPbxDirectedPark) ? 0x100 : 0) | (has(kPbxNonDirPark) ? 0x200 : 0);
    }
    if (n == 1 && s == LINECALLSTATE_ONHOLD && has(kPbxUnHold)) f |= LINECALLFEATURE_UNHOLD;
    // 9. cancel of a pending transfer or conference
    const bool partner_connected = partner == LINECALLSTATE_CONNECTED;
    if (s == LINECALLSTATE_ONHOLDPENDTRANSFER && n == 2 &&
        (partner_connected ? (has(kPbxCancelTransAd) || usable(kPbxCancelTransAdEx))
                           : (has(kPbxCancelTrans) || usable(kPbxCancelTransEx))))
        f |= LINECALLFEATURE_UNHOLD;
    if (s == LINECALLSTATE_ONHOLDPENDCONF && n > 1 &&
        (partner_connected ? (has(kPbxCancelConfAd) || usable(kPbxCancelConfAdEx))
                           : (has(kPbxCancelConf) || usable(kPbxCancelConfEx))))
        f |= LINECALLFEATURE_UNHOLD;
    // 10. media control while the Active call is there
    if (line.active && line.active->state != LINECALLSTATE_IDLE) {
        if (all_of(caps, 0x100C)) f |= LINECALLFEATURE_GENERATEDIGITS;
        if (x & 0x10000) f |= LINECALLFEATURE_GENERATETONE | LINECALLFEATURE_MONITORTONES;
        if (caps & 0x8000) f |= LINECALLFEATURE_GATHERDIGITS | LINECALLFEATURE_MONITORDIGITS;
        f |= LINECALLFEATURE_MONITORMEDIA;
    }
    // 11. set terminal
    f |= LINECALLFEATURE_SETTERMINAL;
    // 12. while a command runs
    if (line.pbx_state == 1) {
        f = 0;
        f2 = 0;
    } else if (line.pbx_state != 0) {
        f &= LINECALLFEATURE_DROP;
        f2 = 0;
    }
    status->dwCallState = s;
    status->dwCallStateMode = call->state_mode;
    status->dwCallFeatures = f;
    if (status->dwTotalSize >= kCallStatusWithFeatures2) status->dwCallFeatures2 = f2;
    return 0;
}

LONG LineGetNumAddressIDs(HDRVLINE hdLine, LPDWORD count) {
    LogLine(u" Entering TSPI_lineGetNumAddressIDs");
    ProviderGuard guard;
    if (!IsLineHandle(hdLine)) {
        LogLine(u"!TSPI_lineGetNumAddressIDs: Exiting line (INVALLINEHANDLE)");
        return LINEERR_INVALLINEHANDLE;
    }
    if (count) *count = 1;
    return 0;
}

LONG LineGetAddressID(HDRVLINE hdLine, LPDWORD address_id, const WCHAR* address, DWORD size) {
    LogLine(u" Entering TSPI_lineGetAddressID");
    ProviderGuard guard;
    if (!IsLineHandle(hdLine)) {
        LogLine(u"!TSPI_lineGetAddressID: Exiting line (INVALLINEHANDLE)");
        return LINEERR_INVALLINEHANDLE;
    }
    // The address within the size given, up to its terminator.
    WCHAR given[kLineTextChars + 1] = {};
    const std::size_t chars = size / sizeof(WCHAR);
    if (address) StrCopyN(given, kLineTextChars + 1, address, chars);
    if (!address || StrCompare(given, TheLineData().line_address_name) != 0) {
        LogLine(u"!TSPI_lineGetAddressID: Exiting line (INVALADDRESS)");
        return LINEERR_INVALADDRESS;
    }
    if (address_id) *address_id = 0;
    return 0;
}

LONG LineGetCallAddressID(HDRVCALL hdCall, LPDWORD address_id) {
    LogLine(u" Entering TSPI_lineGetCallAddressID");
    ProviderGuard guard;
    if (!CallFromHandle(hdCall)) {
        LogLine(u"!TSPI_lineGetCallAddressID: Exiting line (INVALCALLHANDLE)");
        return LINEERR_INVALCALLHANDLE;
    }
    if (address_id) *address_id = 0;
    return 0;
}

LONG DeviceClassAnswer(bool phone, DWORD select, VARSTRING* out, const WCHAR* device_class,
                       HANDLE target_process) {
    const ATSPLineData& line = TheLineData();
    char port[64] = {};
    port_name(port, sizeof port);
    if (class_is(device_class, u"comm") || class_is(device_class, u"comm/datamodem/portname"))
        return text_answer(out, STRINGFORMAT_ASCII, nullptr, 0, port);
    if (class_is(device_class, u"comm/datamodem")) {
        if (target_process == 0xFFFFFFFFu) {
            LogLine(u"!TSPI_line/phoneGetID: Exiting (INVALID_TERGET_HANDLE)");
            return phone ? PHONEERR_OPERATIONFAILED : LINEERR_OPERATIONFAILED;
        }
        DWORD handle = 0;
        // Only a pass-through call's answer carries the modem port's handle,
        // so only then is one duplicated into the caller.
        if (select == LINECALLSELECT_CALL && line.pass_through_entry != kNoPassThrough &&
            ModemPortOpen())
            handle = DuplicateModemHandle(target_process);
        if (handle == 0xFFFFFFFFu) handle = 0;
        return text_answer(out, STRINGFORMAT_BINARY, &handle, sizeof handle, port);
    }
    if (!device_class || device_class[0] == 0 || class_is(device_class, u"tapi/line"))
        return one_value(out, line.line_device_id);
    if (class_is(device_class, u"tapi/phone"))
        return one_value(out, ThePhoneData().phone_device_id);
    const DWORD caps = GetCapabilities();
    if ((class_is(device_class, u"wave/out") || class_is(device_class, u"wave")) &&
        (caps & 0x2000000)) {
        const DWORD id = QueryStatus(client_command::kWaveOutDevice, -1);
        if (id != 0xFFFFFFFFu) return small_id(out, id, phone);
    }
    if (class_is(device_class, u"wave/in") && (caps & 0x1000000)) {
        const DWORD id = QueryStatus(client_command::kWaveInDevice, -1);
        if (id != 0xFFFFFFFFu) return small_id(out, id, phone);
    }
    if (class_is(device_class, u"tapi/terminal"))
        return one_value(out, phone ? 0 : ThePhoneData().phone_device_id);
    LogLine(u"!DealWithID - Exiting line: NODEVICE");
    return phone ? PHONEERR_NODEVICE : LINEERR_NODEVICE;
}

LONG LineGetID(HDRVLINE hdLine, DWORD address_id, HDRVCALL hdCall, DWORD select, VARSTRING* out,
               const WCHAR* device_class, HANDLE target_process) {
    LogLine(u" Entering TSPI_lineGetID");
    ProviderGuard guard;
    if (const LONG rc = CheckLineSelect(u"TSPI_lineGetID", hdLine, address_id, hdCall, select))
        return rc;
    if (!out || out->dwTotalSize < kVarStringSizes) return LINEERR_INVALPOINTER;
    const LONG rc = DeviceClassAnswer(false, select, out, device_class, target_process);
    DWORD first = 0;
    if (out->dwStringSize >= sizeof first && out->dwUsedSize >= out->dwStringOffset + 4)
        std::memcpy(&first, reinterpret_cast<BYTE*>(out) + out->dwStringOffset, sizeof first);
    LogLineF(u" TSPI_lineGetID: total=%ld needed=%ld used=%ld value=%.08lx result=%.08lx",
             out->dwTotalSize, out->dwNeededSize, out->dwUsedSize, first, rc);
    return rc;
}

HICON IconOfModel() {
    GetProviderInfo(nullptr, 0);  // asks the model while the device is closed
    const BYTE model = TheLineData().model;
    switch (model & 0xE) {
        case 2:
            return GetModelIcon(ModelIcon::Pcmcia);
        case 4:
            return GetModelIcon(ModelIcon::DesktopUsb);
        case 6:
            return GetModelIcon((model & 1) ? ModelIcon::MiniZuar : ModelIcon::Zuar);
        default:
            return GetModelIcon(ModelIcon::Desktop);
    }
}

LONG LineGetIcon(DWORD device_id, HICON* icon) {
    LogLine(u" Entering TSPI_lineGetIcon");
    ProviderGuard guard;
    if (!is_line_device(device_id)) {
        LogLine(u"!TSPI_lineGetIcon: Exiting line (BADDEVICEID)");
        return LINEERR_BADDEVICEID;
    }
    if (icon) *icon = IconOfModel();
    return 0;
}

LONG LineGetDevConfig(DWORD device_id, VARSTRING* out, const WCHAR* device_class) {
    LogLine(u" Entering TSPI_lineGetDevConfig");
    ProviderGuard guard;
    const ATSPLineData& line = TheLineData();
    if (!is_line_device(device_id)) {
        LogLine(u"!TSPI_lineGetDevConfig: Exiting line (BADDEVICEID)");
        return LINEERR_BADDEVICEID;
    }
    if (const int n = user_class(device_class))
        return GetPbxUserCommand(LinePermanentProviderId(), kPbxUser1 + n - 1,
                                 kPbxUser1Name + n - 1, out);
    if (config_class(device_class))
        return FillDeviceConfig(out, line.check_dialtone, line.pass_through_entry,
                                line.dial_tone_timeout);
    LogLine(u"!TSPI_lineGetDevConfig: Exiting line (NODEVICE)");
    return LINEERR_NODEVICE;
}

LONG LineSetDevConfig(DWORD device_id, const void* config, DWORD size, const WCHAR* device_class) {
    LogLine(u" Entering TSPI_lineSetDevConfig");
    ProviderGuard guard;
    ATSPLineData& line = TheLineData();
    if (!is_line_device(device_id)) {
        LogLine(u"!TSPI_lineSetDevConfig: Exiting line (BADDEVICEID)");
        return LINEERR_BADDEVICEID;
    }
    if (const int n = user_class(device_class))
        return SetPbxUserCommand(LinePermanentProviderId(), n, config, size);
    if (config_class(device_class)) {
        if (!config || size != kDeviceConfigBytes) {
            LogLine(u"!TSPI_lineSetDevConfig: Exiting line (INVALPARAM)");
            return LINEERR_INVALPARAM;
        }
        DWORD values[3];
        std::memcpy(values, config, sizeof values);
        line.check_dialtone = values[0];
        line.pass_through_entry = values[1];
        line.dial_tone_timeout = values[2];
        SetPassThroughEntry(line.pass_through_entry);
        return 0;
    }
    LogLine(u"!TSPI_lineSetDevConfig: Exiting line (INVALDEVICECLASS)");
    return LINEERR_INVALDEVICECLASS;
}

}  // namespace mv::tsp
