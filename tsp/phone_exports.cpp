// PvTsp32's TSPI_ entry points of the phone device.
#include "tsp/phone_device.h"
#include "tsp/phone_device_texts.h"

using namespace mv::tsp;

extern "C" {

// Like the other entry points here, this keeps the C name and signature that TAPI calls and leaves
// checks and locking to the function it forwards to. The handle delivered through lphdPhone is
// what the later calls take as hdPhone.
LONG TSPI_phoneOpen(DWORD dwDeviceID, HTAPIPHONE htPhone, LPHDRVPHONE lphdPhone,
                    DWORD dwTSPIVersion, PHONEEVENT lpfnEventProc) {
    return PhoneOpen(dwDeviceID, htPhone, lphdPhone, dwTSPIVersion, lpfnEventProc);
}

// Takes the provider's own handle from the open call, not the htPhone that TAPI passed in there.
LONG TSPI_phoneClose(HDRVPHONE hdPhone) {
    return PhoneClose(hdPhone);
}

LONG TSPI_phoneSetStatusMessages(HDRVPHONE hdPhone, DWORD dwPhoneStates, DWORD dwButtonModes,
                                 DWORD dwButtonStates) {
    return PhoneSetStatusMessages(hdPhone, dwPhoneStates, dwButtonModes, dwButtonStates);
}

// Works on a device ID rather than a handle, so it can be called before the phone is open. The low
// and high bounds are both plain DWORDs, so the compiler would not notice if they were swapped.
LONG TSPI_phoneNegotiateExtVersion(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwLowVersion,
                                   DWORD dwHighVersion, LPDWORD lpdwExtVersion) {
    return PhoneNegotiateExtVersion(dwDeviceID, dwTSPIVersion, dwLowVersion, dwHighVersion,
                                    lpdwExtVersion);
}

// Applies to one open phone, hence the handle, whereas the negotiation above is per device.
LONG TSPI_phoneSelectExtVersion(HDRVPHONE hdPhone, DWORD dwExtVersion) {
    return PhoneSelectExtVersion(hdPhone, dwExtVersion);
}

LONG TSPI_phoneGetExtensionID(DWORD dwDeviceID, DWORD dwTSPIVersion,
                              LPPHONEEXTENSIONID lpExtensionID) {
    return PhoneGetExtensionID(dwDeviceID, dwTSPIVersion, lpExtensionID);
}

// Addressed by device ID, so capabilities can be read without opening the phone.
LONG TSPI_phoneGetDevCaps(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwExtVersion,
                          LPPHONECAPS lpPhoneCaps) {
    return PhoneGetDevCaps(dwDeviceID, dwTSPIVersion, dwExtVersion, lpPhoneCaps);
}

LONG TSPI_phoneGetStatus(HDRVPHONE hdPhone, LPPHONESTATUS lpPhoneStatus) {
    return PhoneGetStatus(hdPhone, lpPhoneStatus);
}

LONG TSPI_phoneGetButtonInfo(HDRVPHONE hdPhone, DWORD dwButtonLampID,
                             LPPHONEBUTTONINFO lpButtonInfo) {
    return PhoneGetButtonInfo(hdPhone, dwButtonLampID, lpButtonInfo);
}

// The buffer parameter has no name because it is never touched: the caller's structure stays as it
// was, and the answer lies in the return value alone.
LONG TSPI_phoneGetDisplay(HDRVPHONE hdPhone, LPVARSTRING) {
    return PhoneNotOffered(u"TSPI_phoneGetDisplay", hdPhone);
}

// Neither the data ID nor the buffer reaches the refusal, so the answer cannot depend on which
// data was asked for.
LONG TSPI_phoneGetData(HDRVPHONE hdPhone, DWORD, LPVOID, DWORD) {
    return PhoneNotOffered(u"TSPI_phoneGetData", hdPhone);
}

LONG TSPI_phoneGetLamp(HDRVPHONE hdPhone, DWORD dwButtonLampID, LPDWORD lpdwLampMode) {
    return PhoneGetLamp(hdPhone, dwButtonLampID, lpdwLampMode);
}

LONG TSPI_phoneGetRing(HDRVPHONE hdPhone, LPDWORD lpdwRingMode, LPDWORD lpdwVolume) {
    return PhoneGetRing(hdPhone, lpdwRingMode, lpdwVolume);
}

LONG TSPI_phoneGetGain(HDRVPHONE hdPhone, DWORD dwHookSwitchDev, LPDWORD lpdwGain) {
    return PhoneGetGain(hdPhone, dwHookSwitchDev, lpdwGain);
}

LONG TSPI_phoneGetVolume(HDRVPHONE hdPhone, DWORD dwHookSwitchDev, LPDWORD lpdwVolume) {
    return PhoneGetVolume(hdPhone, dwHookSwitchDev, lpdwVolume);
}

LONG TSPI_phoneGetHookSwitch(HDRVPHONE hdPhone, LPDWORD lpdwHookSwitchDevs) {
    return PhoneGetHookSwitch(hdPhone, lpdwHookSwitchDevs);
}

LONG TSPI_phoneGetID(HDRVPHONE hdPhone, LPVARSTRING lpDeviceID, LPCWSTR lpszDeviceClass,
                     HANDLE hTargetProcess) {
    return PhoneGetID(hdPhone, lpDeviceID, lpszDeviceClass, hTargetProcess);
}

// The device class is ignored, so the same device ID is handled alike for every class name. This
// call also needs no open phone.
LONG TSPI_phoneGetIcon(DWORD dwDeviceID, LPCWSTR, LPHICON lphIcon) {
    return PhoneGetIcon(dwDeviceID, lphIcon);
}

// The request ID is dropped, so PhoneNotOffered cannot complete this request later. Its return
// value has to settle the call at once.
LONG TSPI_phoneSetButtonInfo(DRV_REQUESTID, HDRVPHONE hdPhone, DWORD, LPPHONEBUTTONINFO const) {
    return PhoneNotOffered(u"TSPI_phoneSetButtonInfo", hdPhone);
}

// Refused in the same way as the button info: the text and its position are not read.
LONG TSPI_phoneSetDisplay(DRV_REQUESTID, HDRVPHONE hdPhone, DWORD, DWORD, LPCWSTR, DWORD) {
    return PhoneNotOffered(u"TSPI_phoneSetDisplay", hdPhone);
}

// The request ID is handed on here, as in the setters below, because the function behind it needs
// the ID to report completion. The const applies to the pointer, not to the bytes it points to.
LONG TSPI_phoneSetData(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwDataID,
                       LPVOID const lpData, DWORD dwSize) {
    return PhoneSetData(dwRequestID, hdPhone, dwDataID, lpData, dwSize);
}

LONG TSPI_phoneSetLamp(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwButtonLampID,
                       DWORD dwLampMode) {
    return PhoneSetLamp(dwRequestID, hdPhone, dwButtonLampID, dwLampMode);
}

// Mode and volume travel together in one request, in the same order in which TSPI_phoneGetRing
// returns them.
LONG TSPI_phoneSetRing(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwRingMode,
                       DWORD dwVolume) {
    return PhoneSetRing(dwRequestID, hdPhone, dwRingMode, dwVolume);
}

LONG TSPI_phoneSetGain(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwHookSwitchDev,
                       DWORD dwGain) {
    return PhoneSetGain(dwRequestID, hdPhone, dwHookSwitchDev, dwGain);
}

LONG TSPI_phoneSetVolume(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwHookSwitchDev,
                         DWORD dwVolume) {
    return PhoneSetVolume(dwRequestID, hdPhone, dwHookSwitchDev, dwVolume);
}

// The devices come before the mode, and both are DWORDs, so the order must be kept by hand.
LONG TSPI_phoneSetHookSwitch(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwHookSwitchDevs,
                             DWORD dwHookSwitchMode) {
    return PhoneSetHookSwitch(dwRequestID, hdPhone, dwHookSwitchDevs, dwHookSwitchMode);
}

// The buffer is passed on as const and read as text of at most dwSize bytes, so no result is
// written back into it. The application learns the outcome only from the return value and the
// completion of the request.
LONG TSPI_phoneDevSpecific(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, LPVOID lpParams,
                           DWORD dwSize) {
    return PhoneDevSpecific(dwRequestID, hdPhone, lpParams, dwSize);
}

}  // extern "C"
