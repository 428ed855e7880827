/*
 * Builds the process's PBX record from one of three sources and hands out copies of it.
 * PvGetLocationInfo starts from a copy of the shared record, lets LoadPbxDefinition overwrite it,
 * and stores it back. LoadPbxDefinition picks between the NULL PBX, the sub-key of the PBX bound
 * to the current location, and the call-waiting commands of the hidden settings. Both registry
 * paths end by deriving the drop-waiting slot, which needs the swap-waiting slot filled first. The
 * mutex guards the shared record, while the NULL mode flag is a separate atomic that takes effect
 * at the next load.
 */
#include "tsp/pbx_definition.h"

#include <atomic>
#include <mutex>

#include "tsp/config_values.h"
#include "tsp/csv_field.h"
#include "tsp/key_classes.h"
#include "tsp/remote_log.h"
#include "tsp/tapi_location.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

// A slot's value name and the slot whose value is its default (-1: empty).
struct SlotSpec {
    const WCHAR* name;
    int default_slot;
};

// Rows are indexed by PbxSlot, so their order must match the enum. A default_slot must also be
// lower than its own row, because load_defined fills the slots in ascending order and would
// otherwise hand on a value from the previous load.
constexpr SlotSpec kSlots[kPbxSlotCount] = {
    {u"LocalPrefix", -1},
    {u"LongDistancePrefix", -1},
    {u"Hold", -1},
    {u"UnHold", -1},
    {u"Pickup", -1},
    {u"PickupFrom", -1},
    {u"DirectedPark", -1},
    {u"NonDirPark", -1},
    {u"NonDirParkTarget", -1},
    {u"Unpark", -1},
    {u"Forward", -1},
    {u"UnForward", -1},
    {u"DND", -1},
    {u"PickupWaiting", -1},
    {u"SwapWaiting", -1},
    {nullptr, -1},  // drop-waiting: derived
    {u"BlindTransfer", -1},
    {u"BlindTransferEX", kPbxBlindTransfer},
    {u"SetupTrans", -1},
    {u"SetupTransEX", -1},
    {u"CancelTrans", kPbxUnHold},
    {u"CancelTransAD", kPbxCancelTrans},
    {u"CancelTransEX", kPbxCancelTrans},
    {u"CancelTransADEX", kPbxCancelTrans},
    {u"SwapTrans", -1},
    {u"SwapTransEX", kPbxSwapTrans},
    {u"CompleteTrans", -1},
    {u"CompleteTransEX", kPbxCompleteTrans},
    {u"CompleteConf", -1},
    {u"CompleteConfEX", kPbxCompleteConf},
    {u"SetupConf", -1},
    {u"SetupConfEX", -1},
    {u"CancelConf", kPbxUnHold},
    {u"CancelConfAD", kPbxCancelConf},
    {u"CancelConfEX", kPbxCancelConf},
    {u"CancelConfADEX", kPbxCancelConf},
    {u"SwapConf", -1},
    {u"SwapConfEX", kPbxSwapConf},
    {u"AddToConf", -1},
    {u"AddToConfEX", kPbxAddToConf},
    {u"PrepareAddToConf", -1},
    {u"RemoveFromConf", -1},
    {u"User1", -1},
    {u"User2", -1},
    {u"User3", -1},
    {u"User4", -1},
    {u"User1Name", -1},
    {u"User2Name", -1},
    {u"User3Name", -1},
    {u"User4Name", -1},
};

std::mutex g_lock;
PbxDefinition g_pbx;
std::atomic<bool> g_null_mode{false};

void derive_drop_waiting(PbxDefinition& pbx) {
    if (ReadHiddenSetting(hidden_value::kActiveDropDropsBoth))
        pbx.slots[kPbxDropWaiting][0] = 0;
    else
        StrCopy(pbx.slots[kPbxDropWaiting], kPbxSlotChars, pbx.slots[kPbxSwapWaiting]);
}

void load_defined(const WCHAR* name, PbxDefinition& pbx) {
    StrCopy(pbx.name, kPbxNameChars, name);
    const PbxKey key(name);
    for (int i = 0; i < static_cast<int>(kPbxSlotCount); ++i) {
        if (!kSlots[i].name) continue;
        const WCHAR* fallback =
            kSlots[i].default_slot >= 0 ? pbx.slots[kSlots[i].default_slot] : u"";
        // The default is copied first: it may be the slot's own old value.
        WCHAR value[kPbxSlotLoadChars];
        // With UnHold "F8", CancelTransAD "F9" and no CancelTrans, slot 20 takes "F8" from slot 3.
        // CancelTransEX then also gets "F8", since its default is CancelTrans and not the AD
        // variant.
        key.ReadString(kSlots[i].name, value, kPbxSlotLoadChars, fallback);
        StrCopy(pbx.slots[i], kPbxSlotChars, value);
    }
    derive_drop_waiting(pbx);
    WCHAR conference[32];
    key.ReadString(u"MaxInConf", conference, 32, u"");
    // "25" is cut to 10 and "4" stays 4, while an empty or missing value gives 3.
    const LONG size = CsvNumber(conference, kDefaultConferenceSize, 0);
    pbx.max_in_conf = size > kMaxConferenceSize ? kMaxConferenceSize : size;
}

void load_none(PbxDefinition& pbx) {
    pbx.name[0] = 0;
    for (auto& slot : pbx.slots) slot[0] = 0;
    // Returning here leaves the drop-waiting slot empty with the rest. The conference size is not
    // touched on this path and keeps what the caller's record held.
    if (!ReadHiddenSetting(hidden_value::kHandleCallWaiting)) return;
    const HiddenSettingsKey hidden;
    Read(hidden, hidden_value::kAnswerCallWaiting, pbx.slots[kPbxPickupWaiting]);
    Read(hidden, hidden_value::kSwapCallWaiting, pbx.slots[kPbxSwapWaiting]);
    derive_drop_waiting(pbx);
}

}  // namespace

const WCHAR* PbxSlotValueName(int slot) {
    return slot >= 0 && slot < static_cast<int>(kPbxSlotCount) ? kSlots[slot].name : nullptr;
}

bool PbxCommandPresent(const PbxDefinition& pbx, int slot) {
    if (slot < 0 || slot >= static_cast<int>(kPbxSlotCount) || pbx.slots[slot][0] == 0)
        return false;
    // "disabled" in CancelTransEX counts as no command, but the same text in SwapTransEX is still
    // a command.
    switch (slot) {
        case kPbxCancelTransEx:
        case kPbxCancelTransAdEx:
        case kPbxCancelConfEx:
        case kPbxCancelConfAdEx:
            return StrCompareNoCase(pbx.slots[slot], u"DISABLED") != 0;
        default:
            return true;
    }
}

void LoadPbxDefinition(DWORD permanent_provider_id, bool null_mode, PbxDefinition& pbx) {
    if (null_mode) {
        LogLine(u" PvGetLocationInfo: NULL PBX loaded");
        StrCopy(pbx.name, kPbxNameChars, u"(NULL)");
        // A blank is not the empty string, so PbxCommandPresent reports these slots as present.
        for (int i = kPbxHold; i <= kPbxRemoveFromConf; ++i)
            StrCopy(pbx.slots[i], kPbxSlotChars, u" ");
        return;
    }
    WCHAR name[provider_value::kLocPbx.capacity];
    // A name longer than the record's name slot names no PBX it can hold.
    if (GetLocationPbx(permanent_provider_id, name, provider_value::kLocPbx.capacity) &&
        StrLen(name) < kPbxNameChars)
        load_defined(name, pbx);
    else
        load_none(pbx);
}

void PvGetLocationInfo(DWORD permanent_provider_id) {
    // The copy is needed because NULL mode overwrites only part of the record. It must be taken
    // before the lock below, since CurrentPbxDefinition locks the same non-recursive mutex. The
    // registry is read with the lock free.
    PbxDefinition pbx = CurrentPbxDefinition();
    LoadPbxDefinition(permanent_provider_id, NullPbxMode(), pbx);
    std::lock_guard lock(g_lock);
    g_pbx = pbx;
}

PbxDefinition CurrentPbxDefinition() {
    std::lock_guard lock(g_lock);
    return g_pbx;
}

void SetPbxSlot(int slot, const WCHAR* text) {
    if (slot < 0 || slot >= static_cast<int>(kPbxSlotCount)) return;
    std::lock_guard lock(g_lock);
    // The detour through the shorter buffer makes the cut at 31 characters, because the slot
    // itself has room for one more.
    WCHAR value[kPbxSlotLoadChars] = {};
    StrCopy(value, kPbxSlotLoadChars, text);
    StrCopy(g_pbx.slots[slot], kPbxSlotChars, value);
}

void SetNullPbxMode(bool on) {
    g_null_mode.store(on, std::memory_order_release);
}

bool NullPbxMode() {
    return g_null_mode.load(std::memory_order_acquire);
}

}  // namespace mv::tsp
