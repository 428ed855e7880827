// An in-process server for the tests of the component facility: one class,
// "MvTest.Counter", with a dual interface, an event interface, a type
// library and a registration script.
//
//   1 Add(long amount)   adds to the total and fires Changed(total, name)
//   2 Total (get)        the total
//   3 Name (get, put)    a text
//   4 UserMode (get)     the container's ambient UserMode, -1 without a site
#include <atomic>
#include <string>

#include "platform/com/connection_point.h"
#include "platform/com/control_site.h"
#include "platform/com/ole_control.h"
#include "platform/com/server_module.h"
#include "platform/loader/library.h"

namespace {

using namespace mv::com;

// Implements one scriptable class with an event as a loadable server. DllGetClassObject hands out
// a factory that calls make_counter, and the resulting object answers calls in Invoke after
// checking them against kCounterInterface. Each object reports its creation and its end to
// g_module, which DllCanUnloadNow asks whether the library may go. The interface tables also feed
// name lookup and the type library, so ids, kinds and argument types must agree with the switch in
// Invoke.
constexpr CLSID kClsid = {
    0xE1D6F0A1, 0x7C2B, 0x4B8E, {0x9A, 0x51, 0x3F, 0x0C, 0x2D, 0x4B, 0x6A, 0x11}};
constexpr IID kIid = {0xE1D6F0A2, 0x7C2B, 0x4B8E, {0x9A, 0x51, 0x3F, 0x0C, 0x2D, 0x4B, 0x6A, 0x11}};
constexpr IID kEvents = {
    0xE1D6F0A3, 0x7C2B, 0x4B8E, {0x9A, 0x51, 0x3F, 0x0C, 0x2D, 0x4B, 0x6A, 0x11}};
constexpr GUID kLibid = {
    0xE1D6F0A4, 0x7C2B, 0x4B8E, {0x9A, 0x51, 0x3F, 0x0C, 0x2D, 0x4B, 0x6A, 0x11}};

// Name appears twice under id 3, once to read and once to write, so picking a member takes its
// kind as well as its id.
const InterfaceInfo kCounterInterface{
    kIid,
    "ICounter",
    false,
    "ICounter Interface",
    {
        {1, MemberKind::Method, "Add", {{"amount", VT_I4}}, VT_EMPTY, "method Add: add"},
        {2, MemberKind::Get, "Total", {}, VT_I4, "property Total: the total"},
        {3, MemberKind::Get, "Name", {}, VT_BSTR, "property Name: a name"},
        {3, MemberKind::Put, "Name", {{"newVal", VT_BSTR}}, VT_EMPTY, "property Name: a name"},
        {4, MemberKind::Get, "UserMode", {}, VT_I4, "property UserMode: the ambient"},
    },
};

// The argument order, total and then name, must match the values that Invoke passes when it fires
// event 1.
const InterfaceInfo kCounterEvents{
    kEvents,
    "_ICounterEvents",
    true,
    "Counter events",
    {{1,
      MemberKind::Method,
      "Changed",
      {{"total", VT_I4}, {"name", VT_BSTR}},
      VT_EMPTY,
      "event Changed: the total changed"}},
};

// Holds the addresses of the two tables above, so they must live as long as it does.
const TypeLibrary kLibrary{
    kLibid,
    "MVTESTLib",
    1,
    0,
    {&kCounterInterface, &kCounterEvents},
    {{kClsid, "Counter", "Counter Class", &kCounterInterface, &kCounterEvents}},
};

// The identifiers are spelled out again as text and must change together with kClsid and kLibid.
// NoRemove marks CLSID as a key shared with other classes, which unregistering has to leave in
// place.
constexpr const char* kScript = R"(
HKCR
{
    MvTest.Counter.1 = s 'Counter Class'
    {
        CLSID = s '{E1D6F0A1-7C2B-4B8E-9A51-3F0C2D4B6A11}'
    }
    MvTest.Counter = s 'Counter Class'
    {
        CLSID = s '{E1D6F0A1-7C2B-4B8E-9A51-3F0C2D4B6A11}'
    }
    NoRemove CLSID
    {
        ForceRemove '{E1D6F0A1-7C2B-4B8E-9A51-3F0C2D4B6A11}' = s 'Counter Class'
        {
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Apartment'
            }
            TypeLib = s '{E1D6F0A4-7C2B-4B8E-9A51-3F0C2D4B6A11}'
            Version = s '1.0'
        }
    }
}
)";

ServerModule g_module;

class Counter final : public DispatchImpl<>, public IConnectionPointContainer, public IOleObject {
  public:
    Counter() : events_(this, kEvents) { g_module.object_made(); }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        // IUnknown is answered through the IDispatch base, so one object gives the same IUnknown
        // pointer each time, as COM's identity rule demands. The other interfaces sit in other
        // bases, and the casts adjust the pointer to them.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == kIid)
            *object = static_cast<IDispatch*>(this);
        else if (iid == IID_IConnectionPointContainer)
            *object = static_cast<IConnectionPointContainer*>(this);
        else if (iid == IID_IOleObject)
            *object = static_cast<IOleObject*>(this);
        else
            return *object = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The count is kept in a local because the member is gone after the delete.
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    HRESULT GetIDsOfNames(REFIID, LPCOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return ids_of_names(kCounterInterface, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO*, UINT* arg_error) override {
        CheckedCall call;
        if (const HRESULT hr = check_call(kCounterInterface, id, flags, params, &call, arg_error);
            FAILED(hr))
            return hr;
        Variant out;
        // Packs id and kind into one number; the flags used (1, 2 and 4) stay below 8, so no two
        // members collide. Reading Name gives 3 * 8 + 2 = 26 and writing it 3 * 8 + 4 = 28. This
        // relies on MemberKind having the values of the DISPATCH flags.
        switch (call.member->id * 8 + static_cast<int>(call.member->kind)) {
            case 1 * 8 + DISPATCH_METHOD: {
                // The argument's type was checked by check_call, so lVal is read directly. The
                // total changes before the event, so a handler that reads Total sees the new sum.
                total_ += call.args[0]->lVal;
                Variant args[] = {Variant(total_), Variant(name_)};
                // These are shallow copies; args owns the text and must live until fire returns.
                VARIANT values[] = {args[0].value(), args[1].value()};
                events_.fire(1, values);
                break;
            }
            case 2 * 8 + DISPATCH_PROPERTYGET:
                out = Variant(total_);
                break;
            case 3 * 8 + DISPATCH_PROPERTYGET:
                out = Variant(name_);
                break;
            case 3 * 8 + DISPATCH_PROPERTYPUT:
                name_ = ansi_from_bstr(call.args[0]->bstrVal);
                break;
            case 4 * 8 + DISPATCH_PROPERTYGET:
                out = Variant(user_mode());
                break;
        }
        // A caller may pass no result. For a method or a property put, out is still empty and the
        // result becomes VT_EMPTY.
        if (result) VariantCopy(result, &out.value());
        return S_OK;
    }

    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        if (!point) return E_POINTER;
        *point = nullptr;
        if (iid != kEvents) return CONNECT_E_NOCONNECTION;
        events_.AddRef();
        *point = &events_;
        return S_OK;
    }

    HRESULT SetClientSite(IOleClientSite* site) override { return site_.set(site); }
    HRESULT GetClientSite(IOleClientSite** site) override { return site_.get(site); }
    HRESULT Close(DWORD) override { return S_OK; }
    HRESULT SetExtent(DWORD, const SIZEL*) override { return E_NOTIMPL; }
    HRESULT GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
    HRESULT GetMiscStatus(DWORD, DWORD*) override { return E_NOTIMPL; }

  private:
    // Private, so that outside code can end the object only through Release. The event sinks are
    // dropped before object_gone, while the object still counts against unloading.
    ~Counter() {
        events_.unadvise_all();
        g_module.object_gone();
    }

    // An absent answer from the site becomes -1, which keeps it apart from false (0).
    LONG user_mode() const {
        const auto mode = site_.ambient_user_mode();
        return mode ? (*mode ? 1 : 0) : -1;
    }

    // Starts at 1: the creator holds the first reference, so make_counter returns the object
    // without AddRef.
    std::atomic<ULONG> refs_{1};
    ConnectionPoint events_;
    ControlSite site_;
    LONG total_ = 0;
    std::string name_;
};

IUnknown* make_counter() {
    // The cast picks one base, since Counter inherits IUnknown along several paths and a direct
    // conversion would be ambiguous.
    return static_cast<IDispatch*>(new Counter);
}

}  // namespace

extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    // Only the process attach carries the work; other reasons leave g_module unchanged.
    if (reason == DLL_PROCESS_ATTACH) g_module.set_instance(instance);
    return TRUE;
}

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The result is already null here, so a caller asking for another class gets no stale pointer.
    if (clsid != kClsid) return CLASS_E_CLASSNOTAVAILABLE;
    return class_factory(g_module, make_counter, iid, object);
}

extern "C" HRESULT DllCanUnloadNow() {
    return g_module.can_unload();
}

extern "C" HRESULT DllRegisterServer() {
    return g_module.register_server(kScript, kLibrary);
}

// Takes the same script and library as registration, so that what is removed matches what was
// written.
extern "C" HRESULT DllUnregisterServer() {
    return g_module.unregister_server(kScript, kLibrary);
}

// The pointer leads into this module's own data, so a caller may use it only while the library
// stays loaded.
extern "C" const TypeLibrary* DllGetTypeLibrary() {
    return &kLibrary;
}
