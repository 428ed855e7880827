// The provider's one phone device: the telephone set and its headsets, with
// its keypad, feature keys and the message-waiting lamp. Its entry points
// share the device, its open state and its capability words with the line;
// whichever opens first opens the device. Each entry point takes the
// provider lock itself, logs its entry and, before a refusal, one "!" line
// naming itself and the error. A handle that is not the open phone's is
// PHONEERR_INVALPHONEHANDLE everywhere.
#pragma once

#include "platform/core/win_types.h"
#include "platform/tapi/tapi_structs.h"
#include "platform/tapi/tspi.h"

namespace mv::tsp {

inline constexpr DWORD kPhoneCapsFixed = 180;
inline constexpr DWORD kPhoneStatusFixed = 104;
inline constexpr DWORD kPhoneButtonInfoFixed = 40;
// The most caller-ID data the set takes at once, as the capabilities say.
inline constexpr DWORD kPhoneSetDataBytes = 111;

// Open and close, filters, extension versions, identifiers, icon.
LONG PhoneOpen(DWORD device_id, HTAPIPHONE htPhone, LPHDRVPHONE hdPhone, DWORD tspi_version,
               PHONEEVENT event_proc);
LONG PhoneClose(HDRVPHONE hdPhone);
LONG PhoneSetStatusMessages(HDRVPHONE hdPhone, DWORD phone_states, DWORD button_modes,
                            DWORD button_states);
LONG PhoneGetExtensionID(DWORD device_id, DWORD tspi_version, LPPHONEEXTENSIONID extension_id);
LONG PhoneNegotiateExtVersion(DWORD device_id, DWORD tspi_version, DWORD low, DWORD high,
                              LPDWORD ext_version);
LONG PhoneSelectExtVersion(HDRVPHONE hdPhone, DWORD ext_version);
DWORD PhoneSelectedExtVersion();
LONG PhoneGetID(HDRVPHONE hdPhone, VARSTRING* out, const WCHAR* device_class,
                HANDLE target_process);
LONG PhoneGetIcon(DWORD device_id, HICON* icon);

// What the phone tells: capabilities, status, buttons, lamp, ring, gain,
// volume and hook switch.
LONG PhoneGetDevCaps(DWORD device_id, DWORD tspi_version, DWORD ext_version, PHONECAPS* caps);
LONG PhoneGetStatus(HDRVPHONE hdPhone, PHONESTATUS* status);
LONG PhoneGetButtonInfo(HDRVPHONE hdPhone, DWORD id, PHONEBUTTONINFO* info);
LONG PhoneGetLamp(HDRVPHONE hdPhone, DWORD id, LPDWORD lamp_mode);
LONG PhoneGetRing(HDRVPHONE hdPhone, LPDWORD ring_mode, LPDWORD volume);
LONG PhoneGetGain(HDRVPHONE hdPhone, DWORD hook_switch_device, LPDWORD gain);
LONG PhoneGetVolume(HDRVPHONE hdPhone, DWORD hook_switch_device, LPDWORD volume);
LONG PhoneGetHookSwitch(HDRVPHONE hdPhone, LPDWORD devices);
// The entry points the phone does not offer.
LONG PhoneNotOffered(const WCHAR* entry, HDRVPHONE hdPhone);

// What the phone is told.
LONG PhoneSetLamp(DRV_REQUESTID request, HDRVPHONE hdPhone, DWORD id, DWORD lamp_mode);
LONG PhoneSetData(DRV_REQUESTID request, HDRVPHONE hdPhone, DWORD data_id, const void* data,
                  DWORD size);
LONG PhoneSetRing(DRV_REQUESTID request, HDRVPHONE hdPhone, DWORD ring_mode, DWORD volume);
LONG PhoneSetGain(DRV_REQUESTID request, HDRVPHONE hdPhone, DWORD hook_switch_device, DWORD gain);
LONG PhoneSetVolume(DRV_REQUESTID request, HDRVPHONE hdPhone, DWORD hook_switch_device,
                    DWORD volume);
LONG PhoneSetHookSwitch(DRV_REQUESTID request, HDRVPHONE hdPhone, DWORD devices, DWORD mode);

// Shared by the phone's entry points.
// Logs "!<entry>: Exiting phone (<error>)" and answers `rc`.
LONG RefusePhone(const WCHAR* entry, const WCHAR* error, LONG rc);
// A request the hidden application did not carry out, as a phone code:
// PHONEERR_NODRIVER when it could not be reached, else
// PHONEERR_OPERATIONFAILED; logged for `entry`.
LONG RefusePhoneReply(const WCHAR* entry, LONG reply);
// The handle, the lamp and the lamp ID checked for `entry`; 0 with the
// number of buttons and lamps, else the refusal.
LONG CheckPhoneLamp(const WCHAR* entry, HDRVPHONE hdPhone, DWORD id, DWORD* count);
// Completes the request with success and answers its ID.
LONG CompletePhoneAtOnce(DRV_REQUESTID request);

// Gain and volume: TAPI's 0-65535 to the device's levels 0-32 and back.
DWORD PhoneLevelOfValue(DWORD value);
DWORD PhoneValueOfLevel(DWORD level);

}  // namespace mv::tsp
