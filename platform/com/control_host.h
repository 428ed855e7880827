// The container side of a control, for the programs that host one (the
// session tool's host, the test wizard's dialog): the control made by ProgID
// or CLSID, given a client site that answers the ambient UserMode, called
// through its IDispatch, and its events delivered to a handler.
//
// Everything happens on the thread that created the control, which must be
// in an apartment and run a message loop (pump_messages, or the dialog's own
// loop) for the control's timers and events. The handler is called inside
// that loop, with the event's arguments in their declared order.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/type_library.h"

struct IConnectionPoint;

namespace mv::com {

using EventHandler = std::function<void(DISPID id, const std::vector<Variant>& args)>;

class HostedControl {
  public:
    HostedControl() = default;
    ~HostedControl();
    HostedControl(const HostedControl&) = delete;
    HostedControl& operator=(const HostedControl&) = delete;

    // Creates the control, looks up its type library (it may have none) and,
    // with `with_site`, gives it a client site whose ambient UserMode is
    // `user_mode`. The creation's failure, or E_NOINTERFACE when the object
    // has no IDispatch.
    HRESULT create(std::string_view prog_id_or_clsid, bool user_mode = true, bool with_site = true);
    // Disconnects the events, takes the site back, closes and releases the
    // control.
    void destroy();
    bool created() const { return dispatch_ != nullptr; }

    IDispatch* dispatch() const { return dispatch_; }
    const CLSID& clsid() const { return clsid_; }
    // The class's type library and description, null when it has none.
    const TypeLibrary* type_library() const { return library_; }
    const CoClassInfo* coclass() const { return coclass_; }

    HRESULT id_of(std::string_view name, DISPID* id) const;
    // Invoke with the arguments in their declared order; a put passes its
    // value as the one argument. `result` may be null.
    HRESULT invoke(DISPID id, WORD flags, const std::vector<Variant>& args, Variant* result) const;

    // Connects `handler` to the class's event interface (named by its type
    // library), or to `events`. One connection at a time: a second advise
    // replaces the first.
    HRESULT advise(EventHandler handler);
    HRESULT advise(const IID& events, EventHandler handler);
    void unadvise();

  private:
    IUnknown* object_ = nullptr;
    IDispatch* dispatch_ = nullptr;
    IUnknown* site_ = nullptr;
    IUnknown* sink_ = nullptr;
    struct Connection {
        IConnectionPoint* point = nullptr;
        DWORD cookie = 0;
    } connection_;
    CLSID clsid_{};
    const TypeLibrary* library_ = nullptr;
    const CoClassInfo* coclass_ = nullptr;
};

// Runs the calling thread's message loop until `done` answers true (it is
// asked after every message and at least every 10 ms) or the time is up;
// true when done. WM_QUIT is put back and ends the loop with false.
bool pump_messages(const std::function<bool()>& done, DWORD timeout_ms);

}  // namespace mv::com
