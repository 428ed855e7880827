// A connection point kept by its object: sinks by cookie, fired in order.
#include "platform/com/connection_point.h"

#include <algorithm>

namespace mv::com {

// Keeps the sinks connected for one outgoing interface and calls them in the order they connected.
// Advise files each sink under a new cookie, Unadvise removes it by that cookie, and fire works
// from a snapshot of the same list. The owner pointer is held uncounted, and AddRef and Release
// pass straight to the owner, so a client holding the point keeps the whole object alive.
ConnectionPoint::ConnectionPoint(IConnectionPointContainer* owner, const IID& iid)
    : owner_(owner), iid_(iid) {}

ConnectionPoint::~ConnectionPoint() {
    unadvise_all();
}

HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
        *object = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG ConnectionPoint::AddRef() {
    return owner_->AddRef();
}

ULONG ConnectionPoint::Release() {
    return owner_->Release();
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = iid_;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (!container) return E_POINTER;
    owner_->AddRef();
    *container = owner_;
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    void* wanted = nullptr;
    if (FAILED(sink->QueryInterface(iid_, &wanted)) || !wanted) return CONNECT_E_CANNOTCONNECT;
    *cookie = next_cookie_++;
    sinks_.emplace_back(*cookie, static_cast<IUnknown*>(wanted));
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
    const auto it = std::find_if(sinks_.begin(), sinks_.end(),
                                 [cookie](const auto& s) { return s.first == cookie; });
    if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
    IUnknown* sink = it->second;
    // The entry goes before the Release, which may run the sink's own code and come back into this
    // point.
    sinks_.erase(it);
    sink->Release();
    return S_OK;
}

void ConnectionPoint::fire(DISPID id, std::span<const VARIANT> args_in_order) {
    // The sinks of this moment, each held for the call: a sink may
    // unadvise (itself or another) while it is being called.
    std::vector<IUnknown*> sinks;
    for (const auto& s : sinks_) {
        s.second->AddRef();
        sinks.push_back(s.second);
    }
    // Arguments 7, 8 travel as 8, 7. The copies are flat, so strings stay the caller's, and the
    // sinks share this one array.
    std::vector<VARIANT> reversed(args_in_order.rbegin(), args_in_order.rend());
    for (IUnknown* s : sinks) {
        DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr,
                          static_cast<UINT>(reversed.size()), 0};
        // Event interfaces are dispatch interfaces: the kept pointer is the
        // sink's IDispatch for them.
        auto* d = static_cast<IDispatch*>(s);
        // The result is ignored, so a sink that fails does not keep the later ones from being
        // called.
        d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        s->Release();
    }
}

void ConnectionPoint::unadvise_all() {
    // Emptying the member first means that a sink calling back during its Release finds no
    // connections.
    auto sinks = std::move(sinks_);
    sinks_.clear();
    for (auto& s : sinks) s.second->Release();
}

}  // namespace mv::com
