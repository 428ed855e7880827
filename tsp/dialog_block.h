// The generic dialog block: the 292-byte record by which the provider's
// dialog side (in the process of the application that shows a dialog) reads
// and changes the running provider in TAPI's service process, carried by
// TAPI's UI callback to TSPI_providerGenericDialogData and back.
// Little-endian; texts are UTF-16 with a terminating zero.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/win_types.h"
#include "platform/tapi/tspi.h"

namespace mv::tsp {

inline constexpr DWORD kDialogBlockSize = 292;

struct GenericDialogBlock {
    DWORD dwSize;       // 292
    std::uint8_t bSet;  // 0: the provider fills the block; 1: it takes values
    std::uint8_t reserved;
    WCHAR szCommand[30];             // the dialog side's purpose
    std::uint8_t bProviderRunning;   // filled: initialised and not shut down
    std::uint8_t bDeviceOpen;        // filled: the line's device is open
    DWORD dwPermanentProviderID;     // filled: the line object's
    DWORD dwLineDeviceID;            // filled
    DWORD dwPhoneProviderID;         // filled: the phone object's copy of the provider ID
    WCHAR szPbxName[32];             // the current location's PBX
    WCHAR szLocalPrefix[33];         // its "LocalPrefix"
    WCHAR szLongDistancePrefix[33];  // its "LongDistancePrefix"
    DWORD dwPassThroughEntry;        // 999: none
    DWORD dwCheckDialtone;
    DWORD dwDialToneTimeout;  // seconds
    DWORD hHiddenWindow;      // filled on a read; 0 when the hidden application runs not
};
static_assert(sizeof(GenericDialogBlock) == kDialogBlockSize);
static_assert(offsetof(GenericDialogBlock, bSet) == 4);
static_assert(offsetof(GenericDialogBlock, szCommand) == 6);
static_assert(offsetof(GenericDialogBlock, bProviderRunning) == 66);
static_assert(offsetof(GenericDialogBlock, bDeviceOpen) == 67);
static_assert(offsetof(GenericDialogBlock, dwPermanentProviderID) == 68);
static_assert(offsetof(GenericDialogBlock, dwLineDeviceID) == 72);
static_assert(offsetof(GenericDialogBlock, dwPhoneProviderID) == 76);
static_assert(offsetof(GenericDialogBlock, szPbxName) == 80);
static_assert(offsetof(GenericDialogBlock, szLocalPrefix) == 144);
static_assert(offsetof(GenericDialogBlock, szLongDistancePrefix) == 210);
static_assert(offsetof(GenericDialogBlock, dwPassThroughEntry) == 276);
static_assert(offsetof(GenericDialogBlock, dwCheckDialtone) == 280);
static_assert(offsetof(GenericDialogBlock, dwDialToneTimeout) == 284);
static_assert(offsetof(GenericDialogBlock, hHiddenWindow) == 288);

// The commands of the exchanges.
inline constexpr const WCHAR* kBlockProviderInstall = u"providerInstall";
inline constexpr const WCHAR* kBlockProviderConfig = u"providerConfig";
inline constexpr const WCHAR* kBlockLineConfigDialog = u"TUISPI_lineConfigDialog";
inline constexpr const WCHAR* kBlockLineConfigDialogEdit = u"TUISPI_lineConfigDialogEdit";

// One exchange of the block with the running provider: size 292, `set`
// (false: read, true: write) and the command, to (object, type) through the
// callback. The callback's failure is answered as it is; a block that comes
// back with another size is a failed exchange (LINEERR_OPERATIONFAILED).
// The texts that come back are terminated within their fields.
LONG ExchangeDialogBlock(TUISPIDLLCALLBACK callback, DWORD_PTR object, DWORD type,
                         const WCHAR* command, bool set, GenericDialogBlock& block);

}  // namespace mv::tsp
