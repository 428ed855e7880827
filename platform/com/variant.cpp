// VARIANT values and the names of the result codes.
#include "platform/com/variant.h"

#include <cstdio>

// Overwrites the fields without freeing anything, so it suits fresh storage; on a value that owns
// a string it would lose the pointer, and VariantClear is the call to use there.
void VariantInit(VARIANT* v) {
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    v->bstrVal = nullptr;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    switch (v->vt) {
        case VT_BSTR:
            SysFreeString(v->bstrVal);
            break;
        case VT_EMPTY:
        case VT_I4:
            break;
        default:
            return DISP_E_BADVARTYPE;
    }
    // Resetting after the free leaves a null pointer and VT_EMPTY, so a second VariantClear of the
    // same value frees nothing twice.
    VariantInit(v);
    return S_OK;
}

// The kind of `from` is checked before `to` is touched, so an unsupported source leaves the
// target's old value in place. `to` must already be initialised, because its old content is
// cleared by its tag.
HRESULT VariantCopy(VARIANT* to, const VARIANT* from) {
    if (!to || !from) return E_INVALIDARG;
    if (from->vt != VT_EMPTY && from->vt != VT_I4 && from->vt != VT_BSTR) return DISP_E_BADVARTYPE;
    // Has to come before the clear, which would free the very string about to be copied.
    if (to == from) return S_OK;
    if (const HRESULT hr = VariantClear(to); FAILED(hr)) return hr;
    if (from->vt == VT_BSTR) {
        BSTR copy = nullptr;
        // A null string stays a null VT_BSTR, so a null `copy` after the allocation can only mean
        // that memory ran out.
        if (from->bstrVal) {
            // The stored length is passed on, so a string with embedded zero characters is copied
            // whole.
            copy = SysAllocStringLen(from->bstrVal, SysStringLen(from->bstrVal));
            // `to` was cleared above and stays VT_EMPTY here.
            if (!copy) return E_OUTOFMEMORY;
        }
        to->vt = VT_BSTR;
        to->bstrVal = copy;
    } else {
        *to = *from;
    }
    return S_OK;
}

namespace mv::com {

std::string describe(const VARIANT& v) {
    char number[32];
    switch (v.vt) {
        case VT_EMPTY:
            return "(empty)";
        case VT_I4:
            std::snprintf(number, sizeof number, "%ld", static_cast<long>(v.lVal));
            return number;
        case VT_BSTR: {
            std::string out = "\"";
            const UINT n = SysStringLen(v.bstrVal);
            for (UINT i = 0; i < n; ++i) {
                const OLECHAR c = v.bstrVal[i];
                // The quote and the backslash are escaped too, so an escape can't be confused with
                // plain text: a"b comes out as "a\x22b".
                if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
                    out.push_back(static_cast<char>(c));
                } else {
                    std::snprintf(number, sizeof number, c <= 0xFF ? "\\x%02X" : "\\u%04X",
                                  static_cast<unsigned>(c));
                    out += number;
                }
            }
            return out + "\"";
        }
        default:
            std::snprintf(number, sizeof number, "(type %u)", static_cast<unsigned>(v.vt));
            return number;
    }
}

std::string hresult_name(HRESULT hr) {
    struct Name {
        HRESULT hr;
        const char* name;
    };
    static constexpr Name kNames[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_NOTIMPL, "E_NOTIMPL"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {E_POINTER, "E_POINTER"},
        {E_FAIL, "E_FAIL"},
        {E_UNEXPECTED, "E_UNEXPECTED"},
        {E_ACCESSDENIED, "E_ACCESSDENIED"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE"},
        {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"},
        {DISP_E_PARAMNOTFOUND, "DISP_E_PARAMNOTFOUND"},
        {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
        {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME"},
        {DISP_E_NONAMEDARGS, "DISP_E_NONAMEDARGS"},
        {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE"},
        {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT"},
        {TYPE_E_ELEMENTNOTFOUND, "TYPE_E_ELEMENTNOTFOUND"},
        {TYPE_E_LIBNOTREGISTERED, "TYPE_E_LIBNOTREGISTERED"},
        {TYPE_E_CANTLOADLIBRARY, "TYPE_E_CANTLOADLIBRARY"},
        {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
        {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
        {REGDB_E_READREGDB, "REGDB_E_READREGDB"},
        {REGDB_E_WRITEREGDB, "REGDB_E_WRITEREGDB"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
        {CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED"},
        {CO_E_CLASSSTRING, "CO_E_CLASSSTRING"},
        {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND"},
        {CO_E_ERRORINDLL, "CO_E_ERRORINDLL"},
        {CONNECT_E_NOCONNECTION, "CONNECT_E_NOCONNECTION"},
        {SELFREG_E_CLASS, "SELFREG_E_CLASS"},
        {CONNECT_E_CANNOTCONNECT, "CONNECT_E_CANNOTCONNECT"},
    };
    for (const Name& n : kNames)
        if (n.hr == hr) return n.name;
    char text[16];
    // The cast to DWORD comes first because a failing HRESULT is negative and would be
    // sign-extended where long has 64 bits; an unlisted 0x80001234 prints as just those eight
    // digits.
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(static_cast<DWORD>(hr)));
    return text;
}

}  // namespace mv::com
