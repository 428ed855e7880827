// The root of every component interface, and the class factory.
//
// An interface is an abstract C++ class whose virtual functions are its
// methods, in their order: an object hands out pointers to the interfaces it
// implements and keeps one reference count for all of them. QueryInterface
// answers E_NOINTERFACE (and a null pointer) for an interface the object
// does not implement, E_POINTER for a null out-pointer. Objects are released
// by their last Release, never deleted by a caller, so the destructors of
// the interfaces are protected.
//
// Interface and class identifiers are GUIDs (platform/core/guid.h); the
// well-known ones keep their Windows values.
#pragma once

#include <utility>

#include "platform/com/hresult.h"
#include "platform/core/guid.h"

using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

// Class contexts: only in-process servers are offered.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

inline constexpr IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    // CLASS_E_NOAGGREGATION when `outer` is not null.
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    // Keeps the server loaded (TRUE) or lets it go (FALSE).
    virtual HRESULT LockServer(BOOL lock) = 0;

  protected:
    ~IClassFactory() = default;
};

namespace mv::com {

// An owning interface pointer: one reference, released when it goes.
template <typename T>
class ComPtr {
  public:
    ComPtr() = default;
    // Takes a reference the caller already owns.
    static ComPtr attach(T* p) {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    // Adds a reference of its own.
    static ComPtr share(T* p) {
        if (p) p->AddRef();
        return attach(p);
    }
    ComPtr(const ComPtr& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~ComPtr() { reset(); }

    void reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // The out-pointer of a call that hands over a reference.
    T** put() {
        reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    // Gives the reference up to the caller.
    T* detach() { return std::exchange(p_, nullptr); }

    // The object's interface `iid` as U (null when it has none).
    template <typename U>
    ComPtr<U> query(REFIID iid) const {
        ComPtr<U> u;
        if (p_) p_->QueryInterface(iid, u.put_void());
        return u;
    }

  private:
    T* p_ = nullptr;
};

}  // namespace mv::com
