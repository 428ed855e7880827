// Late-bound calls: a member is named by its dispatch id (DISPID), found
// from its name with GetIDsOfNames, and called with Invoke as a method, a
// property get or a property put. The arguments travel in DISPPARAMS with
// the last argument first; a property put carries its value as one named
// argument, DISPID_PROPERTYPUT. Type information is given by the registered
// type library (platform/com/type_library.h), not through the interface:
// GetTypeInfoCount answers 0 and GetTypeInfo E_NOTIMPL.
#pragma once

#include "platform/com/unknown.h"
#include "platform/com/variant.h"

using DISPID = LONG;
using LCID = DWORD;

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
// Ambient properties a client site answers.
inline constexpr DISPID DISPID_AMBIENT_USERMODE = -709;

inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;

inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct DISPPARAMS {
    VARIANT* rgvarg;            // the arguments, last first
    DISPID* rgdispidNamedArgs;  // the ids of the first cNamedArgs of them
    UINT cArgs;
    UINT cNamedArgs;
};

// What a failed call may tell beyond its result (the members here do not
// raise exceptions; the record is accepted and left as it is).
struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    HRESULT scode;
};

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID lcid, void** type_info) = 0;
    // The first name is the member, the others its parameters. Names
    // compare without case. An unknown name gets DISPID_UNKNOWN and the call
    // answers DISP_E_UNKNOWNNAME.
    virtual HRESULT GetIDsOfNames(REFIID iid, LPCOLESTR* names, UINT count, LCID lcid,
                                  DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, UINT* arg_error) = 0;

  protected:
    ~IDispatch() = default;
};

namespace mv::com {

// The type-information methods as every dispatch object of the system
// answers them (its type library is registered, not handed out here), for
// IDispatch or an interface derived from it.
template <typename Interface = IDispatch>
struct DispatchImpl : Interface {
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }

  protected:
    ~DispatchImpl() = default;
};

}  // namespace mv::com
