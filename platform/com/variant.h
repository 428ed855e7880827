// The tagged value of the dispatch interfaces, with the kinds the system's
// controls and hosts use: empty, a 32-bit signed integer and a string.
// A VARIANT owns its string: VariantClear frees it, VariantCopy copies it.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/hresult.h"

using VARTYPE = WORD;

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BSTR = 8;

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONG lVal;
        BSTR bstrVal;
    };
};

void VariantInit(VARIANT* v);
// Frees what the value owns and leaves it empty. DISP_E_BADVARTYPE for a
// kind not offered (the value is left as it was).
HRESULT VariantClear(VARIANT* v);
// Clears `to`, then makes it a copy of `from` (a string is copied).
HRESULT VariantCopy(VARIANT* to, const VARIANT* from);

namespace mv::com {

// An owning VARIANT, cleared when it goes.
class Variant {
  public:
    Variant() { VariantInit(&v_); }
    explicit Variant(LONG value) : Variant() {
        v_.vt = VT_I4;
        v_.lVal = value;
    }
    explicit Variant(std::string_view ansi) : Variant() {
        v_.vt = VT_BSTR;
        v_.bstrVal = bstr_from_ansi(ansi);
    }
    // A string of data bytes, one to a character.
    static Variant bytes(std::string_view data) {
        Variant v;
        v.v_.vt = VT_BSTR;
        v.v_.bstrVal = bstr_from_bytes(data);
        return v;
    }
    Variant(const Variant& o) : Variant() { VariantCopy(&v_, &o.v_); }
    Variant& operator=(const Variant& o) {
        if (this != &o) VariantCopy(&v_, &o.v_);
        return *this;
    }
    ~Variant() { VariantClear(&v_); }

    VARIANT* get() { return &v_; }
    const VARIANT& value() const { return v_; }
    VARTYPE type() const { return v_.vt; }
    LONG as_long() const { return v_.vt == VT_I4 ? v_.lVal : 0; }
    std::string as_text() const { return v_.vt == VT_BSTR ? ansi_from_bstr(v_.bstrVal) : ""; }

  private:
    VARIANT v_;
};

// The value as a person reads it: empty, a number, or the text in double
// quotes with bytes outside the printable ASCII range as "\xNN".
std::string describe(const VARIANT& v);

}  // namespace mv::com
