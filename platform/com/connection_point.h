// Events of an object: the object is a connection-point container, each
// outgoing interface a connection point, and a host connects a sink of its
// own to a point with Advise, which gives a cookie that Unadvise takes back.
//
// ConnectionPoint is the point as a server keeps it, a member of the object
// (its references are the object's). Advise asks the sink for the point's
// interface and keeps that pointer (CONNECT_E_CANNOTCONNECT when the sink
// has none); cookies count from 1 and are never reused by one point.
// fire() calls Invoke on every sink connected at the time of the call, with
// the arguments given in their declared order (it reverses them for
// DISPPARAMS); a sink that unadvises meanwhile is still called this once.
// Sinks are kept and fired on the object's thread (its apartment).
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "platform/com/dispatch.h"

inline constexpr IID IID_IConnectionPointContainer = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IConnectionPoint = {
    0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IPropertyNotifySink = {
    0x9BFBBC02, 0xEFF1, 0x101A, {0x84, 0xED, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

struct IConnectionPoint;

struct IConnectionPointContainer : IUnknown {
    // E_POINTER for a null out-pointer, CONNECT_E_NOCONNECTION when the
    // object has no point for that interface.
    virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;

  protected:
    ~IConnectionPointContainer() = default;
};

struct IConnectionPoint : IUnknown {
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    // CONNECT_E_NOCONNECTION for a cookie that is not connected.
    virtual HRESULT Unadvise(DWORD cookie) = 0;

  protected:
    ~IConnectionPoint() = default;
};

// Changes of an object's properties, told to a host (the control's second
// point; nothing the system does fires on it).
struct IPropertyNotifySink : IUnknown {
    virtual HRESULT OnChanged(DISPID id) = 0;
    virtual HRESULT OnRequestEdit(DISPID id) = 0;

  protected:
    ~IPropertyNotifySink() = default;
};

namespace mv::com {

class ConnectionPoint final : public IConnectionPoint {
  public:
    // `owner` is the object (its container interface); `iid` the outgoing
    // interface.
    ConnectionPoint(IConnectionPointContainer* owner, const IID& iid);
    ~ConnectionPoint();
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;

    const IID& iid() const { return iid_; }
    std::size_t connections() const { return sinks_.size(); }
    // Invokes `id` as a method on every connected dispatch sink.
    void fire(DISPID id, std::span<const VARIANT> args_in_order);
    // Lets every sink go (the object's teardown).
    void unadvise_all();

  private:
    IConnectionPointContainer* owner_;
    IID iid_;
    DWORD next_cookie_ = 1;
    std::vector<std::pair<DWORD, IUnknown*>> sinks_;
};

}  // namespace mv::com
