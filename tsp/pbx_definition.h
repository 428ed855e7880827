// The definition of the PBX behind the adapter at the current TAPI location:
// its name and 50 command slots, texts of the PBX command language, loaded
// from the PBX's sub-key of HKLM SOFTWARE\Porvent\Lumora\Pbx (one string
// value per slot), and its conference size ("MaxInConf").
//
// Loading, in order:
//  - NULL PBX mode on: the name becomes "(NULL)" and the slots "Hold" to
//    "RemoveFromConf" a single blank each (every feature is offered and does
//    nothing); the prefixes and the user commands keep what they held.
//  - The current location names a PBX (tsp/tapi_location.h): every slot is
//    read with its default (at most 31 characters; a longer value reads as
//    its default); a default that names a slot is the value that slot has
//    just received. The drop-waiting slot is empty when "TAPI: Call-Waiting
//    - Active call drop drops both" is set, else a copy of "SwapWaiting".
//    "MaxInConf" (decimal text, 3 when empty) gives the conference size, at
//    most 10.
//  - No PBX: the name and every slot are emptied; with "TAPI: Handle
//    Call-Waiting" on, "PickupWaiting" and "SwapWaiting" take the hidden
//    settings "TAPI: Answer Call-Waiting" and "TAPI: Swap Call-Waiting"
//    ("!", the flash-hook command, when missing) and drop-waiting follows
//    as above.
//
// The record is one per process; loading and reading take its lock, and
// readers get a copy.
#pragma once

#include <cstddef>

#include "platform/core/win_types.h"
#include "platform/wide/wide.h"

namespace mv::tsp {

inline constexpr std::size_t kPbxNameChars = 32;      // 31 and the terminator
inline constexpr std::size_t kPbxSlotChars = 33;      // room of a slot
inline constexpr std::size_t kPbxSlotLoadChars = 32;  // what loading fills: 31 characters
inline constexpr std::size_t kPbxSlotCount = 50;
inline constexpr LONG kDefaultConferenceSize = 3;
inline constexpr LONG kMaxConferenceSize = 10;

enum PbxSlot : int {
    kPbxLocalPrefix = 0,
    kPbxLongDistancePrefix,
    kPbxHold,
    kPbxUnHold,
    kPbxPickup,
    kPbxPickupFrom,
    kPbxDirectedPark,
    kPbxNonDirPark,
    kPbxNonDirParkTarget,
    kPbxUnpark,
    kPbxForward,
    kPbxUnForward,
    kPbxDnd,
    kPbxPickupWaiting,
    kPbxSwapWaiting,
    kPbxDropWaiting,
    kPbxBlindTransfer,
    kPbxBlindTransferEx,
    kPbxSetupTrans,
    kPbxSetupTransEx,
    kPbxCancelTrans,
    kPbxCancelTransAd,
    kPbxCancelTransEx,
    kPbxCancelTransAdEx,
    kPbxSwapTrans,
    kPbxSwapTransEx,
    kPbxCompleteTrans,
    kPbxCompleteTransEx,
    kPbxCompleteConf,
    kPbxCompleteConfEx,
    kPbxSetupConf,
    kPbxSetupConfEx,
    kPbxCancelConf,
    kPbxCancelConfAd,
    kPbxCancelConfEx,
    kPbxCancelConfAdEx,
    kPbxSwapConf,
    kPbxSwapConfEx,
    kPbxAddToConf,
    kPbxAddToConfEx,
    kPbxPrepareAddToConf,
    kPbxRemoveFromConf,
    kPbxUser1,
    kPbxUser2,
    kPbxUser3,
    kPbxUser4,
    kPbxUser1Name,
    kPbxUser2Name,
    kPbxUser3Name,
    kPbxUser4Name,
};
static_assert(kPbxUser4Name + 1 == kPbxSlotCount);

struct PbxDefinition {
    WCHAR name[kPbxNameChars] = {};
    WCHAR slots[kPbxSlotCount][kPbxSlotChars] = {};
    LONG max_in_conf = kDefaultConferenceSize;
};

// The registry value name of a slot; null for the drop-waiting slot, which
// has none, and for a slot out of range.
const WCHAR* PbxSlotValueName(int slot);

// Whether a command is there to be used: not empty, and for the external
// cancel commands also not "DISABLED" (any case).
bool PbxCommandPresent(const PbxDefinition& pbx, int slot);

// Loads the definition of the current location for the provider.
void PvGetLocationInfo(DWORD permanent_provider_id);
// A copy of the definition as last loaded.
PbxDefinition CurrentPbxDefinition();
// Sets one slot of the loaded definition (cut to 31 characters).
void SetPbxSlot(int slot, const WCHAR* text);

// NULL PBX mode (a device-specific request turns it on and off).
void SetNullPbxMode(bool on);
bool NullPbxMode();

// The loading itself, into a record given (the process's record is loaded
// through PvGetLocationInfo).
void LoadPbxDefinition(DWORD permanent_provider_id, bool null_mode, PbxDefinition& pbx);

}  // namespace mv::tsp
