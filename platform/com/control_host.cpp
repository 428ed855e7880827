// Hosting a control: its client site, its event sink and the calls.
#include "platform/com/control_host.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/com/apartment.h"
#include "platform/com/connection_point.h"
#include "platform/com/ole_control.h"
#include "platform/window/window.h"

namespace mv::com {
namespace {

// The reference counting of the host's small objects.
template <typename Self>
class RefCounted {
  public:
    ULONG add() { return ++refs_; }
    // The new count is kept in a local because the counter is part of the object: after the
    // delete, refs_ can no longer be read.
    ULONG release(Self* self) {
        const ULONG n = --refs_;
        if (n == 0) delete self;
        return n;
    }

  private:
    // Starts at 1, the reference of whoever made the object. HostedControl keeps that one in site_
    // or sink_ and gives it back with release.
    std::atomic<ULONG> refs_{1};
};

// The container's site: ambient properties through its IDispatch.
class ClientSite final : public IOleClientSite, public DispatchImpl<> {
  public:
    explicit ClientSite(bool user_mode) : user_mode_(user_mode) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        // The class reaches IUnknown through two bases, so the answer for it must come from the
        // same base every time; COM compares these pointers to tell whether two interfaces belong
        // to one object.
        if (iid == IID_IUnknown || iid == IID_IOleClientSite)
            *object = static_cast<IOleClientSite*>(this);
        else if (iid == IID_IDispatch)
            *object = static_cast<IDispatch*>(this);
        else
            return *object = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.add(); }
    ULONG Release() override { return refs_.release(this); }

    HRESULT SaveObject() override { return E_NOTIMPL; }
    HRESULT ShowObject() override { return S_OK; }
    HRESULT OnShowWindow(BOOL) override { return S_OK; }
    HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }

    HRESULT GetIDsOfNames(REFIID, LPCOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        // The flag is tested as a bit, so a caller that combines method and property get is
        // answered too.
        if (id != DISPID_AMBIENT_USERMODE || !(flags & DISPATCH_PROPERTYGET))
            return DISP_E_MEMBERNOTFOUND;
        if (result) {
            // The caller's result must be an initialized VARIANT, since whatever it holds is
            // released before the number is written.
            VariantClear(result);
            result->vt = VT_I4;
            result->lVal = user_mode_ ? 1 : 0;
        }
        return S_OK;
    }

  private:
    // Private, so that the object can be neither placed on the stack nor deleted directly; only
    // the friend's release ends it.
    ~ClientSite() = default;
    friend class RefCounted<ClientSite>;

    RefCounted<ClientSite> refs_;
    bool user_mode_;
};

// The host's sink of the control's events.
class EventSink final : public DispatchImpl<> {
  public:
    EventSink(const IID& events, EventHandler handler)
        : events_(events), handler_(std::move(handler)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        // The event interface itself must be accepted, because a connection point asks the sink
        // for exactly that id in Advise and refuses a sink without it. The IDispatch pointer
        // serves for it, as events arrive through Invoke.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == events_) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return refs_.add(); }
    ULONG Release() override { return refs_.release(this); }

    HRESULT GetIDsOfNames(REFIID, LPCOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        std::vector<Variant> args;
        if (params && params->rgvarg)
            for (UINT i = params->cArgs; i-- > 0;) {
                Variant v;
                // The handler gets copies of its own, so the event's arguments stay with the
                // control that sent them.
                VariantCopy(v.get(), &params->rgvarg[i]);
                args.push_back(v);
            }
        if (handler_) handler_(id, args);
        return S_OK;
    }

  private:
    ~EventSink() = default;
    friend class RefCounted<EventSink>;

    RefCounted<EventSink> refs_;
    IID events_;
    EventHandler handler_;
};

template <typename T>
void release(T*& p) {
    // Clearing the pointer afterwards makes a second release of the same member do nothing, which
    // destroy relies on when little or nothing was created.
    if (p) p->Release();
    p = nullptr;
}

}  // namespace

HostedControl::~HostedControl() {
    destroy();
}

HRESULT HostedControl::create(std::string_view name, bool user_mode, bool with_site) {
    destroy();
    HRESULT hr = clsid_from_name(name, &clsid_);
    if (FAILED(hr)) return hr;
    hr = CoCreateInstance(clsid_, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                          reinterpret_cast<void**>(&object_));
    if (FAILED(hr)) return hr;
    // The site is set before anything else is asked of the control, so it can already read the
    // ambient UserMode during the later steps.
    if (with_site) {
        IOleObject* ole = nullptr;
        if (SUCCEEDED(object_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)))) {
            auto* site = new ClientSite(user_mode);
            ole->SetClientSite(site);
            // The site's first reference stays with the host here. The cast names IOleClientSite
            // because a direct conversion to IUnknown would be ambiguous.
            site_ = static_cast<IOleClientSite*>(site);
            ole->Release();
        }
    }
    hr = object_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch_));
    if (FAILED(hr)) {
        destroy();
        return hr;
    }
    // A missing type library does not fail the creation. It only leaves coclass_ null, so advise
    // with a handler alone answers CONNECT_E_NOCONNECTION, while the form that names the event
    // interface still works.
    if (FAILED(type_library_of_class(clsid_, &library_, &coclass_))) {
        library_ = nullptr;
        coclass_ = nullptr;
    }
    return S_OK;
}

void HostedControl::destroy() {
    // Events are disconnected first, while the control is still open, so that closing it cannot
    // call the handler any more. The control's own pointers are released last, after the site has
    // been withdrawn.
    unadvise();
    if (object_) {
        IOleObject* ole = nullptr;
        if (SUCCEEDED(object_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)))) {
            ole->SetClientSite(nullptr);
            ole->Close(OLECLOSE_NOSAVE);
            ole->Release();
        }
    }
    release(site_);
    release(dispatch_);
    release(object_);
    library_ = nullptr;
    coclass_ = nullptr;
}

HRESULT HostedControl::id_of(std::string_view name, DISPID* id) const {
    if (!dispatch_) return E_UNEXPECTED;
    // Each char becomes one UTF-16 unit without decoding, which fits member names in ASCII.
    std::u16string wide(name.begin(), name.end());
    LPCOLESTR names[] = {wide.c_str()};
    return dispatch_->GetIDsOfNames(IID_NULL, names, 1, 0, id);
}

HRESULT HostedControl::invoke(DISPID id, WORD flags, const std::vector<Variant>& args,
                              Variant* result) const {
    if (!dispatch_) return E_UNEXPECTED;
    std::vector<VARIANT> reversed;
    // The copies are flat: strings remain owned by args, which outlives the call, so nothing here
    // is cleared.
    for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->value());
    DISPID put = DISPID_PROPERTYPUT;
    const bool is_put = (flags & DISPATCH_PROPERTYPUT) != 0;
    // For a put the single named id labels rgvarg[0], the value. For other calls both the pointer
    // and the count of named arguments are empty.
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), is_put ? &put : nullptr,
                      static_cast<UINT>(reversed.size()), is_put ? 1u : 0u};
    UINT arg_error = 0;
    return dispatch_->Invoke(id, IID_NULL, 0, flags, &params, result ? result->get() : nullptr,
                             nullptr, &arg_error);
}

HRESULT HostedControl::advise(EventHandler handler) {
    if (!coclass_ || !coclass_->source_interface) return CONNECT_E_NOCONNECTION;
    return advise(coclass_->source_interface->iid, std::move(handler));
}

HRESULT HostedControl::advise(const IID& events, EventHandler handler) {
    if (!object_) return E_UNEXPECTED;
    // The old connection goes before the new one is tried, so a failure further down leaves the
    // control with no connection at all.
    unadvise();
    IConnectionPointContainer* container = nullptr;
    HRESULT hr = object_->QueryInterface(IID_IConnectionPointContainer,
                                         reinterpret_cast<void**>(&container));
    if (FAILED(hr)) return hr;
    IConnectionPoint* point = nullptr;
    hr = container->FindConnectionPoint(events, &point);
    container->Release();
    if (FAILED(hr)) return hr;
    // The new sink holds one reference, the host's. A point that accepts it takes its own, so on
    // failure the Release below deletes the sink.
    auto* sink = new EventSink(events, std::move(handler));
    DWORD cookie = 0;
    hr = point->Advise(sink, &cookie);
    if (FAILED(hr)) {
        sink->Release();
        point->Release();
        return hr;
    }
    sink_ = sink;
    connection_ = {point, cookie};
    return S_OK;
}

void HostedControl::unadvise() {
    if (connection_.point) {
        // The point drops its reference to the sink here, and the host's own follows below; the
        // cookie is valid only for this point, which is why the two are stored together.
        connection_.point->Unadvise(connection_.cookie);
        release(connection_.point);
    }
    connection_ = {};
    release(sink_);
}

bool pump_messages(const std::function<bool()>& done, DWORD timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        MSG msg;
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Posting the quit again lets the outer loop of the thread see it and end as well.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return false;
            }
            DispatchMessage(&msg);
            // Asking after each message stops the loop as soon as the awaited event has arrived
            // and leaves later messages in the queue.
            if (done()) return true;
        }
        if (done()) return true;
        const auto now = Clock::now();
        // The time is checked only once the queue is empty, so even a timeout of 0 handles the
        // messages already waiting.
        if (now >= deadline) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // Waits for input, at most 10 ms, so that done is asked again without a message. The
        // remaining time is cut to whole milliseconds, and the added 1 avoids a wait of zero: 0.4
        // ms left gives 1, 250 ms gives 10.
        MsgWaitForMultipleObjects(0, nullptr, FALSE,
                                  static_cast<DWORD>(std::min<long long>(left.count() + 1, 10)),
                                  QS_ALLINPUT);
    }
}

}  // namespace mv::com
