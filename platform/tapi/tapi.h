// The telephony library's application side, as far as the system's
// deliverables call it: initialising and shutting down a line application,
// the dialing-properties dialog, and the list of telephony service providers
// (adding and removing one). The library is "tapi32.dll" in the system
// folder; the deliverables never link to it but bind each function by name
// when they first need it (common/tapi_binding.h), so that they load where
// telephony is missing.
//
// Results are TAPI results: 0 for success or a negative LINEERR_ value.
// Structures with variable parts carry their total, needed and used sizes,
// and their variable parts are found by offset from the structure's start.
//
// This library keeps the provider list in the registry's telephony keys
// (HKLM "SOFTWARE\Microsoft\Windows\CurrentVersion\Telephony\Providers":
// "NumProviders", "NextProviderID", "ProviderID<i>", "ProviderFileName<i>").
// It hosts no line devices: an application sees none.
#pragma once

#include <cstddef>

#include "platform/core/win_types.h"
#include "platform/tapi/tapi_constants.h"
#include "platform/tapi/tapi_structs.h"

// A line application's callback: device, message, instance and three
// message parameters.
using LINECALLBACK = void (*)(DWORD device, DWORD message, DWORD_PTR instance, DWORD_PTR param1,
                              DWORD_PTR param2, DWORD_PTR param3);
using PHONECALLBACK = LINECALLBACK;

// The exported functions, in the forms the binding casts them to.
using lineInitializeProc = LONG (*)(LPHLINEAPP app, HINSTANCE instance, LINECALLBACK callback,
                                    LPCSTR app_name, LPDWORD device_count);
using lineInitializeExProc = LONG (*)(LPHLINEAPP app, HINSTANCE instance, LINECALLBACK callback,
                                      LPCSTR friendly_app_name, LPDWORD device_count,
                                      LPDWORD api_version, LINEINITIALIZEEXPARAMS* params);
using lineShutdownProc = LONG (*)(HLINEAPP app);
using lineTranslateDialogProc = LONG (*)(HLINEAPP app, DWORD device, DWORD api_version, HWND owner,
                                         LPCSTR address_in);
using lineAddProviderProc = LONG (*)(LPCSTR provider_file, HWND owner, LPDWORD provider_id);
using lineRemoveProviderProc = LONG (*)(DWORD provider_id, HWND owner);
using lineGetProviderListProc = LONG (*)(DWORD api_version, LINEPROVIDERLIST* list);
