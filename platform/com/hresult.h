// Result codes of the component object model: a 32-bit signed value whose
// sign bit says failure. S_OK and S_FALSE are both successes; the codes below
// are those the in-process servers, their hosts and the registration use,
// with their Windows numbers.
#pragma once

#include <string>

#include "platform/core/win_types.h"

using HRESULT = std::int32_t;

constexpr HRESULT make_hresult(DWORD code) {
    return static_cast<HRESULT>(code);
}

constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

// A Win32 error code as a result of facility 7 (0 stays success).
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
    return error == 0 ? 0 : make_hresult(0x80070000u | (error & 0xFFFFu));
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;

inline constexpr HRESULT E_NOTIMPL = make_hresult(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = make_hresult(0x80004002u);
inline constexpr HRESULT E_POINTER = make_hresult(0x80004003u);
inline constexpr HRESULT E_FAIL = make_hresult(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = make_hresult(0x8000FFFFu);
inline constexpr HRESULT E_ACCESSDENIED = make_hresult(0x80070005u);
inline constexpr HRESULT E_OUTOFMEMORY = make_hresult(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = make_hresult(0x80070057u);

// Dispatch.
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = make_hresult(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = make_hresult(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = make_hresult(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = make_hresult(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = make_hresult(0x80020006u);
inline constexpr HRESULT DISP_E_NONAMEDARGS = make_hresult(0x80020007u);
inline constexpr HRESULT DISP_E_BADVARTYPE = make_hresult(0x80020008u);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = make_hresult(0x8002000Eu);

// Type libraries.
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = make_hresult(0x8002802Bu);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = make_hresult(0x8002801Du);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = make_hresult(0x80029C4Au);

// Classes, the registry and the apartment.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = make_hresult(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = make_hresult(0x80040111u);
inline constexpr HRESULT REGDB_E_READREGDB = make_hresult(0x80040150u);
inline constexpr HRESULT REGDB_E_WRITEREGDB = make_hresult(0x80040151u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = make_hresult(0x80040154u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = make_hresult(0x800401F0u);
inline constexpr HRESULT CO_E_CLASSSTRING = make_hresult(0x800401F3u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = make_hresult(0x800401F8u);
inline constexpr HRESULT CO_E_ERRORINDLL = make_hresult(0x800401F9u);

// Connection points and self-registration (the same interface-facility
// numbers in two contexts).
inline constexpr HRESULT CONNECT_E_NOCONNECTION = make_hresult(0x80040200u);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = make_hresult(0x80040202u);
inline constexpr HRESULT SELFREG_E_TYPELIB = make_hresult(0x80040200u);
inline constexpr HRESULT SELFREG_E_CLASS = make_hresult(0x80040201u);

namespace mv::com {

// "S_OK", "E_NOTIMPL" ... for the codes above (a number that two of them
// share is named as a connection-point code), else "0x" and eight digits.
std::string hresult_name(HRESULT hr);

}  // namespace mv::com
