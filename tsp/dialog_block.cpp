/*
 * Fills the header of a dialog block, hands it to TAPI's UI callback and checks what comes back.
 */
#include "tsp/dialog_block.h"

#include "platform/tapi/tapi_constants.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

// Taking the array by reference yields N, so each text is cut at its own field's last place.
template <std::size_t N>
void terminate(WCHAR (&text)[N]) {
    text[N - 1] = 0;
}

}  // namespace

LONG ExchangeDialogBlock(TUISPIDLLCALLBACK callback, DWORD_PTR object, DWORD type,
                         const WCHAR* command, bool set, GenericDialogBlock& block) {
    if (!callback) return LINEERR_OPERATIONFAILED;
    block.dwSize = kDialogBlockSize;
    block.bSet = set ? 1 : 0;
    MemSet(block.szCommand, 0, sizeof block.szCommand);
    StrCopy(block.szCommand, sizeof block.szCommand / sizeof(WCHAR), command);
    const LONG r = callback(object, type, &block, kDialogBlockSize);
    // Done before the result is tested, so the texts are bounded even when the exchange failed.
    terminate(block.szCommand);
    terminate(block.szPbxName);
    terminate(block.szLocalPrefix);
    terminate(block.szLongDistancePrefix);
    if (r != 0) return r;
    return block.dwSize == kDialogBlockSize ? 0 : LINEERR_OPERATIONFAILED;
}

}  // namespace mv::tsp
