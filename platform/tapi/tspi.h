// The service provider interface of the telephony service: the TSPI_ entry
// points a provider exports and the service calls, the TUISPI_ entry points
// its UI library exports and an application's process calls, and the
// procedures the service hands to the provider.
//
// A provider is a shared library listed in the telephony registry keys. The
// service loads it by full path and calls its entry points from several
// threads at once, without serialising them; the provider guards its own
// state. Every entry point returns a TAPI result (0, the request id of an
// asynchronous request, or a LINEERR_/PHONEERR_ code).
//
// Handles:
//  - HDRVLINE, HDRVCALL, HDRVPHONE are the provider's own (any value it
//    likes, an object's address for instance); the service hands them back
//    unchanged and never looks inside.
//  - HTAPILINE, HTAPICALL, HTAPIPHONE are the service's, 32 bits; a provider
//    passes them back in its events.
//  - DRV_REQUESTID names an asynchronous request. An entry point that takes
//    one either fails (a negative result, and the request is over), or
//    returns the request id and completes it exactly once, later or even
//    before returning, from any thread, through the completion procedure;
//    one that returns 0 has completed it, and the service reports success.
//
// The provider's event procedures may be called from any thread, also from
// inside an entry point. LINE_NEWCALL is served synchronously: dwParam1 is
// the provider's HDRVCALL, dwParam2 points at an HTAPICALL that the service
// fills with its handle for the new call (0 when it refuses the call).
//
// Declaring the entry points here makes the compiler check a provider's
// definitions against them; the service binds them by name.
#pragma once

#include "platform/core/win_types.h"
#include "platform/tapi/tapi_constants.h"
#include "platform/tapi/tapi_structs.h"

struct HDRVLINE__ {
    int unused;
};
struct HDRVCALL__ {
    int unused;
};
struct HDRVPHONE__ {
    int unused;
};
using HDRVLINE = HDRVLINE__*;
using HDRVCALL = HDRVCALL__*;
using HDRVPHONE = HDRVPHONE__*;
using LPHDRVLINE = HDRVLINE*;
using LPHDRVCALL = HDRVCALL*;
using LPHDRVPHONE = HDRVPHONE*;

using HTAPILINE = DWORD;
using HTAPICALL = DWORD;
using HTAPIPHONE = DWORD;
using LPHTAPICALL = HTAPICALL*;
using HPROVIDER = DWORD;
using DRV_REQUESTID = DWORD;

// The device id of the first version negotiation, before any device exists.
inline constexpr DWORD INITIALIZE_NEGOTIATION = 0xFFFFFFFFu;

namespace mv::tapi {
// TSPI_providerUIIdentify writes at most this many characters and a
// terminator.
inline constexpr DWORD kUiLibraryNameChars = 260;
}  // namespace mv::tapi

// The procedures the service hands over.
using ASYNC_COMPLETION = void (*)(DRV_REQUESTID request, LONG result);
using LINEEVENT = void (*)(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR param1,
                           DWORD_PTR param2, DWORD_PTR param3);
using PHONEEVENT = void (*)(HTAPIPHONE htPhone, DWORD message, DWORD_PTR param1, DWORD_PTR param2,
                            DWORD_PTR param3);
// The UI side's road to its provider in the service: the block goes to
// TSPI_providerGenericDialogData of the provider that owns the object (a
// line device id, a phone device id or a permanent provider id) and comes
// back changed, before the callback returns.
using TUISPIDLLCALLBACK = LONG (*)(DWORD_PTR object_id, DWORD object_type, LPVOID params,
                                   DWORD size);

extern "C" {

// --- the provider as a whole ------------------------------------------------
LONG TSPI_providerEnumDevices(DWORD dwPermanentProviderID, LPDWORD lpdwNumLines,
                              LPDWORD lpdwNumPhones, HPROVIDER hProvider,
                              LINEEVENT lpfnLineCreateProc, PHONEEVENT lpfnPhoneCreateProc);
LONG TSPI_providerInit(DWORD dwTSPIVersion, DWORD dwPermanentProviderID, DWORD dwLineDeviceIDBase,
                       DWORD dwPhoneDeviceIDBase, DWORD_PTR dwNumLines, DWORD_PTR dwNumPhones,
                       ASYNC_COMPLETION lpfnCompletionProc, LPDWORD lpdwTSPIOptions);
LONG TSPI_providerShutdown(DWORD dwTSPIVersion, DWORD dwPermanentProviderID);
LONG TSPI_providerInstall(HWND hwndOwner, DWORD dwPermanentProviderID);
LONG TSPI_providerRemove(HWND hwndOwner, DWORD dwPermanentProviderID);
LONG TSPI_providerConfig(HWND hwndOwner, DWORD dwPermanentProviderID);
LONG TSPI_providerUIIdentify(LPWSTR lpszUIDLLName);
LONG TSPI_providerGenericDialogData(DWORD_PTR dwObjectID, DWORD dwObjectType, LPVOID lpParams,
                                    DWORD dwSize);
LONG TSPI_providerCreateLineDevice(DWORD_PTR dwTempID, DWORD dwDeviceID);
LONG TSPI_providerCreatePhoneDevice(DWORD_PTR dwTempID, DWORD dwDeviceID);

// --- lines ------------------------------------------------------------------
LONG TSPI_lineNegotiateTSPIVersion(DWORD dwDeviceID, DWORD dwLowVersion, DWORD dwHighVersion,
                                   LPDWORD lpdwTSPIVersion);
LONG TSPI_lineNegotiateExtVersion(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwLowVersion,
                                  DWORD dwHighVersion, LPDWORD lpdwExtVersion);
LONG TSPI_lineSelectExtVersion(HDRVLINE hdLine, DWORD dwExtVersion);
LONG TSPI_lineGetExtensionID(DWORD dwDeviceID, DWORD dwTSPIVersion,
                             LPLINEEXTENSIONID lpExtensionID);
LONG TSPI_lineOpen(DWORD dwDeviceID, HTAPILINE htLine, LPHDRVLINE lphdLine, DWORD dwTSPIVersion,
                   LINEEVENT lpfnEventProc);
LONG TSPI_lineClose(HDRVLINE hdLine);
LONG TSPI_lineCloseCall(HDRVCALL hdCall);
LONG TSPI_lineGetDevCaps(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwExtVersion,
                         LPLINEDEVCAPS lpLineDevCaps);
LONG TSPI_lineGetAddressCaps(DWORD dwDeviceID, DWORD dwAddressID, DWORD dwTSPIVersion,
                             DWORD dwExtVersion, LPLINEADDRESSCAPS lpAddressCaps);
LONG TSPI_lineGetAddressStatus(HDRVLINE hdLine, DWORD dwAddressID,
                               LPLINEADDRESSSTATUS lpAddressStatus);
LONG TSPI_lineGetLineDevStatus(HDRVLINE hdLine, LPLINEDEVSTATUS lpLineDevStatus);
LONG TSPI_lineGetCallInfo(HDRVCALL hdCall, LPLINECALLINFO lpCallInfo);
LONG TSPI_lineGetCallStatus(HDRVCALL hdCall, LPLINECALLSTATUS lpCallStatus);
LONG TSPI_lineGetNumAddressIDs(HDRVLINE hdLine, LPDWORD lpdwNumAddressIDs);
LONG TSPI_lineGetAddressID(HDRVLINE hdLine, LPDWORD lpdwAddressID, DWORD dwAddressMode,
                           LPCWSTR lpsAddress, DWORD dwSize);
LONG TSPI_lineGetCallAddressID(HDRVCALL hdCall, LPDWORD lpdwAddressID);
// hTargetProcess: a handle, in the service, of the process that asked; a
// handle the answer carries is duplicated into that process.
LONG TSPI_lineGetID(HDRVLINE hdLine, DWORD dwAddressID, HDRVCALL hdCall, DWORD dwSelect,
                    LPVARSTRING lpDeviceID, LPCWSTR lpszDeviceClass, HANDLE hTargetProcess);
LONG TSPI_lineGetIcon(DWORD dwDeviceID, LPCWSTR lpszDeviceClass, LPHICON lphIcon);
LONG TSPI_lineGetDevConfig(DWORD dwDeviceID, LPVARSTRING lpDeviceConfig, LPCWSTR lpszDeviceClass);
LONG TSPI_lineSetDevConfig(DWORD dwDeviceID, LPVOID const lpDeviceConfig, DWORD dwSize,
                           LPCWSTR lpszDeviceClass);
LONG TSPI_lineSetStatusMessages(HDRVLINE hdLine, DWORD dwLineStates, DWORD dwAddressStates);
LONG TSPI_lineSetDefaultMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes);
LONG TSPI_lineConditionalMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes,
                                        LPLINECALLPARAMS const lpCallParams);
LONG TSPI_lineSetMediaMode(HDRVCALL hdCall, DWORD dwMediaMode);
LONG TSPI_lineMonitorMedia(HDRVCALL hdCall, DWORD dwMediaModes);
LONG TSPI_lineMonitorDigits(HDRVCALL hdCall, DWORD dwDigitModes);
LONG TSPI_lineMonitorTones(HDRVCALL hdCall, DWORD dwToneListID, LPLINEMONITORTONE const lpToneList,
                           DWORD dwNumEntries);
LONG TSPI_lineGatherDigits(HDRVCALL hdCall, DWORD dwEndToEndID, DWORD dwDigitModes,
                           LPWSTR lpsDigits, DWORD dwNumDigits, LPCWSTR lpszTerminationDigits,
                           DWORD dwFirstDigitTimeout, DWORD dwInterDigitTimeout);
LONG TSPI_lineGenerateDigits(HDRVCALL hdCall, DWORD dwEndToEndID, DWORD dwDigitMode,
                             LPCWSTR lpszDigits, DWORD dwDuration);
LONG TSPI_lineGenerateTone(HDRVCALL hdCall, DWORD dwEndToEndID, DWORD dwToneMode, DWORD dwDuration,
                           DWORD dwNumTones, LPLINEGENERATETONE const lpTones);
LONG TSPI_lineSetAppSpecific(HDRVCALL hdCall, DWORD dwAppSpecific);
LONG TSPI_lineSetCurrentLocation(DWORD dwLocation);
LONG TSPI_lineDevSpecificFeature(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwFeature,
                                 LPVOID lpParams, DWORD dwSize);

// Asynchronous: each takes a request id first.
LONG TSPI_lineMakeCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, HTAPICALL htCall,
                       LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress, DWORD dwCountryCode,
                       LPLINECALLPARAMS const lpCallParams);
LONG TSPI_lineAnswer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo,
                     DWORD dwSize);
LONG TSPI_lineAccept(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo,
                     DWORD dwSize);
LONG TSPI_lineDial(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR lpszDestAddress,
                   DWORD dwCountryCode);
LONG TSPI_lineDrop(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo,
                   DWORD dwSize);
LONG TSPI_lineHold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall);
LONG TSPI_lineUnhold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall);
LONG TSPI_lineSwapHold(DRV_REQUESTID dwRequestID, HDRVCALL hdActiveCall, HDRVCALL hdHeldCall);
LONG TSPI_lineSetupTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HTAPICALL htConsultCall,
                            LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS const lpCallParams);
LONG TSPI_lineCompleteTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HDRVCALL hdConsultCall,
                               HTAPICALL htConfCall, LPHDRVCALL lphdConfCall, DWORD dwTransferMode);
LONG TSPI_lineBlindTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR lpszDestAddress,
                            DWORD dwCountryCode);
LONG TSPI_lineSetupConference(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HDRVLINE hdLine,
                              HTAPICALL htConfCall, LPHDRVCALL lphdConfCall,
                              HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                              DWORD dwNumParties, LPLINECALLPARAMS const lpCallParams);
LONG TSPI_linePrepareAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall,
                                     HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                                     LPLINECALLPARAMS const lpCallParams);
LONG TSPI_lineAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall,
                              HDRVCALL hdConsultCall);
LONG TSPI_lineRemoveFromConference(DRV_REQUESTID dwRequestID, HDRVCALL hdCall);
LONG TSPI_linePark(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, DWORD dwParkMode,
                   LPCWSTR lpszDirAddress, LPVARSTRING lpNonDirAddress);
LONG TSPI_lineUnpark(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID,
                     HTAPICALL htCall, LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress);
LONG TSPI_linePickup(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID,
                     HTAPICALL htCall, LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress,
                     LPCWSTR lpszGroupID);
LONG TSPI_lineForward(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD bAllAddresses,
                      DWORD dwAddressID, LPLINEFORWARDLIST const lpForwardList,
                      DWORD dwNumRingsNoAnswer, HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                      LPLINECALLPARAMS const lpCallParams);
LONG TSPI_lineSetTerminal(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID,
                          HDRVCALL hdCall, DWORD dwSelect, DWORD dwTerminalModes,
                          DWORD dwTerminalID, DWORD bEnable);
LONG TSPI_lineSetCallParams(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, DWORD dwBearerMode,
                            DWORD dwMinRate, DWORD dwMaxRate, LPLINEDIALPARAMS const lpDialParams);
LONG TSPI_lineSendUserUserInfo(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo,
                               DWORD dwSize);
LONG TSPI_lineDevSpecific(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID,
                          HDRVCALL hdCall, LPVOID lpParams, DWORD dwSize);

// --- phones -----------------------------------------------------------------
LONG TSPI_phoneNegotiateTSPIVersion(DWORD dwDeviceID, DWORD dwLowVersion, DWORD dwHighVersion,
                                    LPDWORD lpdwTSPIVersion);
LONG TSPI_phoneNegotiateExtVersion(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwLowVersion,
                                   DWORD dwHighVersion, LPDWORD lpdwExtVersion);
LONG TSPI_phoneSelectExtVersion(HDRVPHONE hdPhone, DWORD dwExtVersion);
LONG TSPI_phoneGetExtensionID(DWORD dwDeviceID, DWORD dwTSPIVersion,
                              LPPHONEEXTENSIONID lpExtensionID);
LONG TSPI_phoneOpen(DWORD dwDeviceID, HTAPIPHONE htPhone, LPHDRVPHONE lphdPhone,
                    DWORD dwTSPIVersion, PHONEEVENT lpfnEventProc);
LONG TSPI_phoneClose(HDRVPHONE hdPhone);
LONG TSPI_phoneGetDevCaps(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwExtVersion,
                          LPPHONECAPS lpPhoneCaps);
LONG TSPI_phoneGetStatus(HDRVPHONE hdPhone, LPPHONESTATUS lpPhoneStatus);
LONG TSPI_phoneSetStatusMessages(HDRVPHONE hdPhone, DWORD dwPhoneStates, DWORD dwButtonModes,
                                 DWORD dwButtonStates);
LONG TSPI_phoneGetButtonInfo(HDRVPHONE hdPhone, DWORD dwButtonLampID,
                             LPPHONEBUTTONINFO lpButtonInfo);
LONG TSPI_phoneGetDisplay(HDRVPHONE hdPhone, LPVARSTRING lpDisplay);
LONG TSPI_phoneGetData(HDRVPHONE hdPhone, DWORD dwDataID, LPVOID lpData, DWORD dwSize);
LONG TSPI_phoneGetLamp(HDRVPHONE hdPhone, DWORD dwButtonLampID, LPDWORD lpdwLampMode);
LONG TSPI_phoneGetRing(HDRVPHONE hdPhone, LPDWORD lpdwRingMode, LPDWORD lpdwVolume);
LONG TSPI_phoneGetGain(HDRVPHONE hdPhone, DWORD dwHookSwitchDev, LPDWORD lpdwGain);
LONG TSPI_phoneGetVolume(HDRVPHONE hdPhone, DWORD dwHookSwitchDev, LPDWORD lpdwVolume);
LONG TSPI_phoneGetHookSwitch(HDRVPHONE hdPhone, LPDWORD lpdwHookSwitchDevs);
LONG TSPI_phoneGetID(HDRVPHONE hdPhone, LPVARSTRING lpDeviceID, LPCWSTR lpszDeviceClass,
                     HANDLE hTargetProcess);
LONG TSPI_phoneGetIcon(DWORD dwDeviceID, LPCWSTR lpszDeviceClass, LPHICON lphIcon);

// Asynchronous.
LONG TSPI_phoneSetButtonInfo(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwButtonLampID,
                             LPPHONEBUTTONINFO const lpButtonInfo);
LONG TSPI_phoneSetDisplay(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwRow, DWORD dwColumn,
                          LPCWSTR lpsDisplay, DWORD dwSize);
LONG TSPI_phoneSetData(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwDataID,
                       LPVOID const lpData, DWORD dwSize);
LONG TSPI_phoneSetLamp(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwButtonLampID,
                       DWORD dwLampMode);
LONG TSPI_phoneSetRing(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwRingMode,
                       DWORD dwVolume);
LONG TSPI_phoneSetGain(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwHookSwitchDev,
                       DWORD dwGain);
LONG TSPI_phoneSetVolume(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwHookSwitchDev,
                         DWORD dwVolume);
LONG TSPI_phoneSetHookSwitch(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwHookSwitchDevs,
                             DWORD dwHookSwitchMode);
LONG TSPI_phoneDevSpecific(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, LPVOID lpParams,
                           DWORD dwSize);

// --- the UI library, in an application's process ----------------------------
LONG TUISPI_lineConfigDialog(TUISPIDLLCALLBACK lpfnUIDLLCallback, DWORD dwDeviceID, HWND hwndOwner,
                             LPCWSTR lpszDeviceClass);
LONG TUISPI_lineConfigDialogEdit(TUISPIDLLCALLBACK lpfnUIDLLCallback, DWORD dwDeviceID,
                                 HWND hwndOwner, LPCWSTR lpszDeviceClass,
                                 LPVOID const lpDeviceConfigIn, DWORD dwSize,
                                 LPVARSTRING lpDeviceConfigOut);
LONG TUISPI_phoneConfigDialog(TUISPIDLLCALLBACK lpfnUIDLLCallback, DWORD dwDeviceID, HWND hwndOwner,
                              LPCWSTR lpszDeviceClass);
LONG TUISPI_providerConfig(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND hwndOwner,
                           DWORD dwPermanentProviderID);
LONG TUISPI_providerInstall(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND hwndOwner,
                            DWORD dwPermanentProviderID);
LONG TUISPI_providerRemove(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND hwndOwner,
                           DWORD dwPermanentProviderID);

}  // extern "C"
