/*
 * Wraps a hosted COM control behind typed calls and callbacks. create has to succeed before the
 * rest is of use: method and put do nothing without a control, and get answers 0. bind turns the
 * control's numbered events into calls on the sink.
 */
#include "tester/lmo_ctrl_host.h"

#include "platform/com/ole_control.h"

namespace mv::vetwiz {

HRESULT CLmoCtrl::create() {
    const HRESULT hr = control_.create(kLmoCtrlClsid, /*user_mode=*/true, /*with_site=*/true);
    if (FAILED(hr)) return hr;
    IOleObject* object = nullptr;
    // The extent is optional: if the interface is not there, create still reports the success of
    // the creation itself. QueryInterface hands back a counted reference, hence the Release.
    if (SUCCEEDED(control_.dispatch()->QueryInterface(IID_IOleObject,
                                                      reinterpret_cast<void**>(&object))) &&
        object != nullptr) {
        const SIZEL extent{kLmoCtrlInitData.extent_x, kLmoCtrlInitData.extent_y};
        object->SetExtent(DVASPECT_CONTENT, &extent);
        object->Release();
    }
    return hr;
}

HRESULT CLmoCtrl::bind(LmoCtrlSink sink) {
    return control_.advise([sink = std::move(sink)](DISPID id, const std::vector<com::Variant>& a) {
        // An argument the event did not carry reads as 0 instead of indexing past the vector.
        auto at = [&a](std::size_t i) { return i < a.size() ? a[i].as_long() : 0L; };
        switch (id) {
            case lmo_event::kShortEvent:
                // Calling an empty std::function throws, so handlers left unset are skipped.
                if (sink.short_event) sink.short_event(at(0), at(1));
                break;
            case lmo_event::kLongEvent:
                if (sink.long_event) {
                    // Data that is not a BSTR arrives as an empty string, while the size argument
                    // is still passed on as received.
                    const std::string data = a.size() > 2 && a[2].type() == VT_BSTR
                                                 ? com::bytes_from_bstr(a[2].value().bstrVal)
                                                 : std::string();
                    sink.long_event(at(0), at(1), data);
                }
                break;
            case lmo_event::kPlayDone:
                if (sink.play_done) sink.play_done(at(0));
                break;
            case lmo_event::kRecordDone:
                if (sink.record_done) sink.record_done(at(0));
                break;
            default:
                break;
        }
    });
}

void CLmoCtrl::method(DISPID id, const std::vector<com::Variant>& args) {
    if (control_.created()) control_.invoke(id, DISPATCH_METHOD, args, nullptr);
}

long CLmoCtrl::get(DISPID id, const std::vector<com::Variant>& args) {
    if (!control_.created()) return 0;
    com::Variant result;
    if (FAILED(control_.invoke(id, DISPATCH_PROPERTYGET, args, &result))) return 0;
    return result.as_long();
}

void CLmoCtrl::put(DISPID id, long value) {
    if (control_.created()) control_.invoke(id, DISPATCH_PROPERTYPUT, {number(value)}, nullptr);
}

}  // namespace mv::vetwiz
