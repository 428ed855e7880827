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

using HLINEAPP = DWORD;
using LPHLINEAPP = HLINEAPP*;

// A line application's callback: device, message, instance and three
// message parameters.
using LINECALLBACK = void (*)(DWORD device, DWORD message, DWORD_PTR instance, DWORD_PTR param1,
                              DWORD_PTR param2, DWORD_PTR param3);

inline constexpr LONG LINEERR_BADDEVICEID = static_cast<LONG>(0x80000002u);
inline constexpr LONG LINEERR_INCOMPATIBLEAPIVERSION = static_cast<LONG>(0x8000000Cu);
inline constexpr LONG LINEERR_INVALAPPHANDLE = static_cast<LONG>(0x80000014u);
inline constexpr LONG LINEERR_INVALPARAM = static_cast<LONG>(0x80000032u);
inline constexpr LONG LINEERR_INVALPOINTER = static_cast<LONG>(0x80000035u);
inline constexpr LONG LINEERR_NODRIVER = static_cast<LONG>(0x80000043u);
inline constexpr LONG LINEERR_NOMEM = static_cast<LONG>(0x80000044u);
inline constexpr LONG LINEERR_OPERATIONFAILED = static_cast<LONG>(0x80000048u);
inline constexpr LONG LINEERR_OPERATIONUNAVAIL = static_cast<LONG>(0x80000049u);
inline constexpr LONG LINEERR_STRUCTURETOOSMALL = static_cast<LONG>(0x8000004Du);

// The API versions this library speaks.
inline constexpr DWORD TAPI_VERSION_1_4 = 0x00010004u;
inline constexpr DWORD TAPI_VERSION_2_0 = 0x00020000u;
inline constexpr DWORD TAPI_CURRENT_VERSION = 0x00020002u;

// How a line application is told of its events (lineInitializeEx).
inline constexpr DWORD LINEINITIALIZEEXOPTION_USEHIDDENWINDOW = 0x00000001u;
inline constexpr DWORD LINEINITIALIZEEXOPTION_USEEVENT = 0x00000002u;
inline constexpr DWORD LINEINITIALIZEEXOPTION_USECOMPLETIONPORT = 0x00000003u;

struct LINEINITIALIZEEXPARAMS {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwOptions;
    HANDLE hEvent;  // USEEVENT: the event set when a message waits (also the completion port)
    DWORD dwCompletionKey;
};
static_assert(sizeof(LINEINITIALIZEEXPARAMS) == 24);
static_assert(offsetof(LINEINITIALIZEEXPARAMS, hEvent) == 16);

// The provider list: the fixed part, then dwNumProviders entries at
// dwProviderListOffset, each naming its file by offset from the list's start.
struct LINEPROVIDERLIST {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwNumProviders;
    DWORD dwProviderListSize;
    DWORD dwProviderListOffset;
};
static_assert(sizeof(LINEPROVIDERLIST) == 24);

struct LINEPROVIDERENTRY {
    DWORD dwPermanentProviderID;
    DWORD dwProviderFilenameSize;  // with the terminating zero
    DWORD dwProviderFilenameOffset;
};
static_assert(sizeof(LINEPROVIDERENTRY) == 12);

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

// A variable-size string a provider fills for an application: the fixed part,
// then dwStringSize bytes at dwStringOffset from the structure's start.
struct VARSTRING {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwStringFormat;
    DWORD dwStringSize;
    DWORD dwStringOffset;
};
static_assert(sizeof(VARSTRING) == 24);

inline constexpr DWORD STRINGFORMAT_ASCII = 0x00000001u;
inline constexpr DWORD STRINGFORMAT_DBCS = 0x00000002u;
inline constexpr DWORD STRINGFORMAT_UNICODE = 0x00000003u;
inline constexpr DWORD STRINGFORMAT_BINARY = 0x00000004u;
