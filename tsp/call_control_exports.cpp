// PvTsp32's TSPI_ entry points of call control.
#include "tsp/call_control.h"
#include "tsp/call_drop.h"

using namespace mv::tsp;

extern "C" {

// Hands TAPI's call control requests to the provider's own functions, one call deep. C linkage
// keeps the names unmangled, so the telephony service can find the entry points by name. An
// unnamed parameter is dropped at this border; the named ones go on unchanged, and the result
// comes back the same way. By TAPI's convention a negative result is an error, while the request
// ID promises a completion under that ID. Rules about handles, states and slots belong in the
// functions called, so that they are tested under the guard those take.
LONG TSPI_lineMakeCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, HTAPICALL htCall,
                       LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress, DWORD,
                       LPLINECALLPARAMS const lpCallParams) {
    return LineMakeCall(dwRequestID, hdLine, htCall, lphdCall, lpszDestAddress, lpCallParams);
}

// The unnamed pair is the user-user data and its size; LineAnswer works from the request and the
// call alone.
LONG TSPI_lineAnswer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR, DWORD) {
    return LineAnswer(dwRequestID, hdCall);
}

LONG TSPI_lineAccept(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR, DWORD) {
    return LineAccept(dwRequestID, hdCall);
}

LONG TSPI_lineDrop(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR, DWORD) {
    return LineDrop(dwRequestID, hdCall);
}

// There is no request ID here, so the returned value is the whole outcome and no completion
// follows it.
LONG TSPI_lineCloseCall(HDRVCALL hdCall) {
    return LineCloseCall(hdCall);
}

LONG TSPI_lineHold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall) {
    return LineHold(dwRequestID, hdCall);
}

LONG TSPI_lineUnhold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall) {
    return LineUnhold(dwRequestID, hdCall);
}

// Both handles have one type, so the compiler cannot catch them exchanged. The talking call comes
// first: LineSwapHold refuses a first handle that is not the active call.
LONG TSPI_lineSwapHold(DRV_REQUESTID dwRequestID, HDRVCALL hdActiveCall, HDRVCALL hdHeldCall) {
    return LineSwapHold(dwRequestID, hdActiveCall, hdHeldCall);
}

LONG TSPI_lineSetupTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HTAPICALL htConsultCall,
                            LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS const lpCallParams) {
    return LineSetupTransfer(dwRequestID, hdCall, htConsultCall, lphdConsultCall, lpCallParams);
}

LONG TSPI_lineCompleteTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HDRVCALL hdConsultCall,
                               HTAPICALL htConfCall, LPHDRVCALL lphdConfCall,
                               DWORD dwTransferMode) {
    return LineCompleteTransfer(dwRequestID, hdCall, hdConsultCall, htConfCall, lphdConfCall,
                                dwTransferMode);
}

LONG TSPI_lineBlindTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR lpszDestAddress,
                            DWORD) {
    return LineBlindTransfer(dwRequestID, hdCall, lpszDestAddress);
}

// The conference call's pair of handles goes before the consultation call's pair. Both pairs have
// the same types, so mixing them up would still compile.
LONG TSPI_lineSetupConference(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HDRVLINE,
                              HTAPICALL htConfCall, LPHDRVCALL lphdConfCall,
                              HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                              DWORD dwNumParties, LPLINECALLPARAMS const lpCallParams) {
    return LineSetupConference(dwRequestID, hdCall, htConfCall, lphdConfCall, htConsultCall,
                               lphdConsultCall, dwNumParties, lpCallParams);
}

LONG TSPI_linePrepareAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall,
                                     HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                                     LPLINECALLPARAMS const lpCallParams) {
    return LinePrepareAddToConference(dwRequestID, hdConfCall, htConsultCall, lphdConsultCall,
                                      lpCallParams);
}

LONG TSPI_lineAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall,
                              HDRVCALL hdConsultCall) {
    return LineAddToConference(dwRequestID, hdConfCall, hdConsultCall);
}

LONG TSPI_lineRemoveFromConference(DRV_REQUESTID dwRequestID, HDRVCALL hdCall) {
    return LineRemoveFromConference(dwRequestID, hdCall);
}

// dwParkMode decides which of the last two arguments counts: a directed park reads lpszDirAddress,
// a non-directed one fills lpNonDirAddress.
LONG TSPI_linePark(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, DWORD dwParkMode,
                   LPCWSTR lpszDirAddress, LPVARSTRING lpNonDirAddress) {
    return LinePark(dwRequestID, hdCall, dwParkMode, lpszDirAddress, lpNonDirAddress);
}

LONG TSPI_lineUnpark(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID,
                     HTAPICALL htCall, LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress) {
    return LineUnpark(dwRequestID, hdLine, dwAddressID, htCall, lphdCall, lpszDestAddress);
}

// The group ID is passed on only to be checked: LinePickup refuses one that is not empty.
LONG TSPI_linePickup(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID,
                     HTAPICALL htCall, LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress,
                     LPCWSTR lpszGroupID) {
    return LinePickup(dwRequestID, hdLine, dwAddressID, htCall, lphdCall, lpszDestAddress,
                      lpszGroupID);
}

// The dropped DWORD is the number of rings before a no-answer forward. LineForward accepts
// unconditional forwarding only, so the count could have no effect.
LONG TSPI_lineForward(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD bAllAddresses,
                      DWORD dwAddressID, LPLINEFORWARDLIST const lpForwardList, DWORD,
                      HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                      LPLINECALLPARAMS const lpCallParams) {
    return LineForward(dwRequestID, hdLine, bAllAddresses, dwAddressID, lpForwardList,
                       htConsultCall, lphdConsultCall, lpCallParams);
}

}  // extern "C"
