// PvTsp32's TSPI_ entry points for digits and tones.
#include "tsp/digits_tones.h"

using namespace mv::tsp;

extern "C" {

// Gives TAPI the C-linkage entry points for digits and tones, whose unmangled names it looks up.
// Each passes its arguments on in the same order and hands back the result unchanged; locking,
// checks and logging belong to the functions behind them.
LONG TSPI_lineDial(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR lpszDestAddress,
                   DWORD dwCountryCode) {
    return LineDial(dwRequestID, hdCall, lpszDestAddress, dwCountryCode);
}

LONG TSPI_lineMonitorDigits(HDRVCALL hdCall, DWORD dwDigitModes) {
    return LineMonitorDigits(hdCall, dwDigitModes);
}

LONG TSPI_lineGatherDigits(HDRVCALL hdCall, DWORD dwEndToEndID, DWORD dwDigitModes,
                           LPWSTR lpsDigits, DWORD dwNumDigits, LPCWSTR lpszTerminationDigits,
                           DWORD dwFirstDigitTimeout, DWORD dwInterDigitTimeout) {
    return LineGatherDigits(hdCall, dwEndToEndID, dwDigitModes, lpsDigits, dwNumDigits,
                            lpszTerminationDigits, dwFirstDigitTimeout, dwInterDigitTimeout);
}

LONG TSPI_lineGenerateDigits(HDRVCALL hdCall, DWORD dwEndToEndID, DWORD dwDigitMode,
                             LPCWSTR lpszDigits, DWORD dwDuration) {
    return LineGenerateDigits(hdCall, dwEndToEndID, dwDigitMode, lpszDigits, dwDuration);
}

// The const here applies to the pointer and not to the tones it points at. LineGenerateTone takes
// a pointer to const, so the conversion adds the promise not to write to them.
LONG TSPI_lineGenerateTone(HDRVCALL hdCall, DWORD dwEndToEndID, DWORD dwToneMode, DWORD dwDuration,
                           DWORD dwNumTones, LPLINEGENERATETONE const lpTones) {
    return LineGenerateTone(hdCall, dwEndToEndID, dwToneMode, dwDuration, dwNumTones, lpTones);
}

LONG TSPI_lineMonitorTones(HDRVCALL hdCall, DWORD dwToneListID, LPLINEMONITORTONE const lpToneList,
                           DWORD dwNumEntries) {
    return LineMonitorTones(hdCall, dwToneListID, lpToneList, dwNumEntries);
}

}  // extern "C"
