// PvTsp32's TSPI_ entry points, which TAPI's service finds in the provider
// library: the provider's lifecycle, the line's open and settings, and what
// it tells of the line, its address and its calls.
#include "tsp/line_info.h"
#include "tsp/line_open.h"
#include "tsp/provider_lifecycle.h"

using namespace mv::tsp;

extern "C" {

// TAPI finds these functions by name, which is why they have C linkage. Parameters without a name
// are not used but must stay, since TAPI passes them; here they are the provider handle and the
// two event procedures.
LONG TSPI_providerEnumDevices(DWORD dwPermanentProviderID, LPDWORD lpdwNumLines,
                              LPDWORD lpdwNumPhones, HPROVIDER, LINEEVENT, PHONEEVENT) {
    return ProviderEnumDevices(dwPermanentProviderID, lpdwNumLines, lpdwNumPhones);
}

// The line and phone counts and the options pointer are dropped. The completion procedure goes on,
// as it is the way to report requests that finish later.
LONG TSPI_providerInit(DWORD dwTSPIVersion, DWORD dwPermanentProviderID, DWORD dwLineDeviceIDBase,
                       DWORD dwPhoneDeviceIDBase, DWORD_PTR, DWORD_PTR,
                       ASYNC_COMPLETION lpfnCompletionProc, LPDWORD) {
    return ProviderInit(dwTSPIVersion, dwPermanentProviderID, dwLineDeviceIDBase,
                        dwPhoneDeviceIDBase, lpfnCompletionProc);
}

// Takes the same version and permanent provider ID as the start, but no device ID bases.
LONG TSPI_providerShutdown(DWORD dwTSPIVersion, DWORD dwPermanentProviderID) {
    return ProviderShutdown(dwTSPIVersion, dwPermanentProviderID);
}

// Their work is the dialog side's.
LONG TSPI_providerInstall(HWND, DWORD) {
    // Zero is TAPI's success, so installing goes on although nothing is done here.
    return 0;
}

LONG TSPI_providerRemove(HWND, DWORD) {
    return 0;
}

// Success without showing anything; the window is ignored.
LONG TSPI_providerConfig(HWND, DWORD) {
    return 0;
}

// The name goes into the caller's buffer, so the pointer is passed on as it came.
LONG TSPI_providerUIIdentify(LPWSTR lpszUIDLLName) {
    return ProviderUIIdentify(lpszUIDLLName);
}

// The object ID is pointer-sized and its meaning depends on the object type, so the two must
// travel together.
LONG TSPI_providerGenericDialogData(DWORD_PTR dwObjectID, DWORD dwObjectType, LPVOID lpParams,
                                    DWORD dwSize) {
    return ProviderGenericDialogData(dwObjectID, dwObjectType, lpParams, dwSize);
}

// Works on a device ID and not on a line handle, because versions are agreed before a line is
// opened. The chosen version comes back through the pointer, the status as the result.
LONG TSPI_lineNegotiateTSPIVersion(DWORD dwDeviceID, DWORD dwLowVersion, DWORD dwHighVersion,
                                   LPDWORD lpdwTSPIVersion) {
    return LineNegotiateTspiVersion(dwDeviceID, dwLowVersion, dwHighVersion, lpdwTSPIVersion);
}

// Phones negotiate apart from lines, through a function of their own with the same order of
// arguments.
LONG TSPI_phoneNegotiateTSPIVersion(DWORD dwDeviceID, DWORD dwLowVersion, DWORD dwHighVersion,
                                    LPDWORD lpdwTSPIVersion) {
    return PhoneNegotiateTspiVersion(dwDeviceID, dwLowVersion, dwHighVersion, lpdwTSPIVersion);
}

// The interface version already agreed comes before the low and high bounds of the extension
// version; all are DWORDs, so the compiler would not notice a swap.
LONG TSPI_lineNegotiateExtVersion(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwLowVersion,
                                  DWORD dwHighVersion, LPDWORD lpdwExtVersion) {
    return LineNegotiateExtVersion(dwDeviceID, dwTSPIVersion, dwLowVersion, dwHighVersion,
                                   lpdwExtVersion);
}

// Selecting needs the handle of an open line, unlike the negotiation above.
LONG TSPI_lineSelectExtVersion(HDRVLINE hdLine, DWORD dwExtVersion) {
    return LineSelectExtVersion(hdLine, dwExtVersion);
}

LONG TSPI_lineGetExtensionID(DWORD dwDeviceID, DWORD dwTSPIVersion,
                             LPLINEEXTENSIONID lpExtensionID) {
    return LineGetExtensionID(dwDeviceID, dwTSPIVersion, lpExtensionID);
}

// Two handles cross here: htLine is TAPI's own, used when events are reported to it, and lphdLine
// receives the provider's, which later calls bring back as hdLine.
LONG TSPI_lineOpen(DWORD dwDeviceID, HTAPILINE htLine, LPHDRVLINE lphdLine, DWORD dwTSPIVersion,
                   LINEEVENT lpfnEventProc) {
    return LineOpen(dwDeviceID, htLine, lphdLine, dwTSPIVersion, lpfnEventProc);
}

LONG TSPI_lineClose(HDRVLINE hdLine) {
    return LineClose(hdLine);
}

LONG TSPI_lineSetStatusMessages(HDRVLINE hdLine, DWORD dwLineStates, DWORD dwAddressStates) {
    return LineSetStatusMessages(hdLine, dwLineStates, dwAddressStates);
}

LONG TSPI_lineSetDefaultMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes) {
    return LineSetDefaultMediaDetection(hdLine, dwMediaModes);
}

// The call parameters are left out, so the answer can rest only on the line and the media modes.
LONG TSPI_lineConditionalMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes,
                                        LPLINECALLPARAMS const) {
    return LineConditionalMediaDetection(hdLine, dwMediaModes);
}

LONG TSPI_lineSetMediaMode(HDRVCALL hdCall, DWORD dwMediaMode) {
    return LineSetMediaMode(hdCall, dwMediaMode);
}

LONG TSPI_lineMonitorMedia(HDRVCALL hdCall, DWORD dwMediaModes) {
    return LineMonitorMedia(hdCall, dwMediaModes);
}

LONG TSPI_lineSetAppSpecific(HDRVCALL hdCall, DWORD dwAppSpecific) {
    return LineSetAppSpecific(hdCall, dwAppSpecific);
}

// The request ID goes along so that the work can be completed later under it. Line, address and
// call are all passed, with dwSelect telling which of them is meant.
LONG TSPI_lineSetTerminal(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID,
                          HDRVCALL hdCall, DWORD dwSelect, DWORD dwTerminalModes,
                          DWORD dwTerminalID, DWORD bEnable) {
    return LineSetTerminal(dwRequestID, hdLine, dwAddressID, hdCall, dwSelect, dwTerminalModes,
                           dwTerminalID, bEnable);
}

// The two unnamed numbers are the minimum and maximum data rate; they are not passed on, so a
// requested rate has no effect on the result.
LONG TSPI_lineSetCallParams(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, DWORD dwBearerMode, DWORD,
                            DWORD, LPLINEDIALPARAMS const lpDialParams) {
    return LineSetCallParams(dwRequestID, hdCall, dwBearerMode, lpDialParams);
}

// Only the call is handed over. Without the request ID nothing can be completed later, so the
// returned value is the whole answer.
LONG TSPI_lineSendUserUserInfo(DRV_REQUESTID, HDRVCALL hdCall, LPCSTR, DWORD) {
    return LineSendUserUserInfo(hdCall);
}

// The address and the call are dropped: a device-specific request concerns the line, whichever
// call it names. The block and its size go on together.
LONG TSPI_lineDevSpecific(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD, HDRVCALL,
                          LPVOID lpParams, DWORD dwSize) {
    return LineDevSpecific(dwRequestID, hdLine, lpParams, dwSize);
}

// Refused whatever the arguments are; an error returned directly means that no completion follows
// for the request.
LONG TSPI_lineDevSpecificFeature(DRV_REQUESTID, HDRVLINE, DWORD, LPVOID, DWORD) {
    return LINEERR_OPERATIONUNAVAIL;
}

// The location ID is ignored, so every location gets the same treatment.
LONG TSPI_lineSetCurrentLocation(DWORD) {
    return LineSetCurrentLocation();
}

// Asked by device ID, so the capabilities can be read without an open line.
LONG TSPI_lineGetDevCaps(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwExtVersion,
                         LPLINEDEVCAPS lpLineDevCaps) {
    return LineGetDevCaps(dwDeviceID, dwTSPIVersion, dwExtVersion, lpLineDevCaps);
}

// The address ID stands second here, ahead of the versions; keep this order when changing the
// call, as the types would not reveal a mix-up.
LONG TSPI_lineGetAddressCaps(DWORD dwDeviceID, DWORD dwAddressID, DWORD dwTSPIVersion,
                             DWORD dwExtVersion, LPLINEADDRESSCAPS lpAddressCaps) {
    return LineGetAddressCaps(dwDeviceID, dwAddressID, dwTSPIVersion, dwExtVersion, lpAddressCaps);
}

// Status belongs to an open line, hence the handle where the capabilities take a device ID.
LONG TSPI_lineGetAddressStatus(HDRVLINE hdLine, DWORD dwAddressID,
                               LPLINEADDRESSSTATUS lpAddressStatus) {
    return LineGetAddressStatus(hdLine, dwAddressID, lpAddressStatus);
}

LONG TSPI_lineGetLineDevStatus(HDRVLINE hdLine, LPLINEDEVSTATUS lpLineDevStatus) {
    return LineGetLineDevStatus(hdLine, lpLineDevStatus);
}

LONG TSPI_lineGetCallInfo(HDRVCALL hdCall, LPLINECALLINFO lpCallInfo) {
    return LineGetCallInfo(hdCall, lpCallInfo);
}

LONG TSPI_lineGetCallStatus(HDRVCALL hdCall, LPLINECALLSTATUS lpCallStatus) {
    return LineGetCallStatus(hdCall, lpCallStatus);
}

LONG TSPI_lineGetNumAddressIDs(HDRVLINE hdLine, LPDWORD lpdwNumAddressIDs) {
    return LineGetNumAddressIDs(hdLine, lpdwNumAddressIDs);
}

// The address mode is not passed on, so the text is looked up in the same way whichever mode the
// caller names.
LONG TSPI_lineGetAddressID(HDRVLINE hdLine, LPDWORD lpdwAddressID, DWORD, LPCWSTR lpsAddress,
                           DWORD dwSize) {
    return LineGetAddressID(hdLine, lpdwAddressID, lpsAddress, dwSize);
}

LONG TSPI_lineGetCallAddressID(HDRVCALL hdCall, LPDWORD lpdwAddressID) {
    return LineGetCallAddressID(hdCall, lpdwAddressID);
}

// The target process goes along because a handle given out in the answer has to be valid in that
// process.
LONG TSPI_lineGetID(HDRVLINE hdLine, DWORD dwAddressID, HDRVCALL hdCall, DWORD dwSelect,
                    LPVARSTRING lpDeviceID, LPCWSTR lpszDeviceClass, HANDLE hTargetProcess) {
    return LineGetID(hdLine, dwAddressID, hdCall, dwSelect, lpDeviceID, lpszDeviceClass,
                     hTargetProcess);
}

// The device class is dropped, so the icon does not depend on it.
LONG TSPI_lineGetIcon(DWORD dwDeviceID, LPCWSTR, LPHICON lphIcon) {
    return LineGetIcon(dwDeviceID, lphIcon);
}

LONG TSPI_lineGetDevConfig(DWORD dwDeviceID, LPVARSTRING lpDeviceConfig, LPCWSTR lpszDeviceClass) {
    return LineGetDevConfig(dwDeviceID, lpDeviceConfig, lpszDeviceClass);
}

// Unlike the getter, whose VARSTRING carries its own size, the block here is untyped and needs
// dwSize beside it.
LONG TSPI_lineSetDevConfig(DWORD dwDeviceID, LPVOID const lpDeviceConfig, DWORD dwSize,
                           LPCWSTR lpszDeviceClass) {
    return LineSetDevConfig(dwDeviceID, lpDeviceConfig, dwSize, lpszDeviceClass);
}

}  // extern "C"
