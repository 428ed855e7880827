// Serving requests: the dispatch, asynchronous requests and the structures
// providers fill for applications.
#include <algorithm>

#include "platform/tapisrv/handlers.h"

namespace mv::tapisrv {

// The groups are asked in a fixed order, and an empty optional means "not my function", so the
// next one is tried. A group that knows the function ends the search even when its result is an
// error; only a function that all four decline gives LINEERR_OPERATIONUNAVAIL.
LONG dispatch(wire::Fn fn, Service::Request& r) {
    for (auto group :
         {serve_line_request, serve_call_request, serve_phone_request, serve_provider_request}) {
        if (const std::optional<LONG> rc = group(fn, r)) return *rc;
    }
    return LINEERR_OPERATIONUNAVAIL;
}

LONG initialize_app(Service::Request& r, bool phone) {
    const DWORD api = r.in.u32();
    const std::string name = r.in.text();
    // Arguments are checked before add_app, so a malformed request is never counted as an
    // application.
    if (!r.in.ok()) return phone ? PHONEERR_INVALPARAM : LINEERR_INVALPARAM;
    r.service.add_app();
    std::lock_guard lock(r.service.mutex);
    App a;
    a.h = r.service.new_handle_locked();
    a.conn = r.conn;
    a.api_version = api;
    (phone ? r.service.phone_apps : r.service.line_apps)[a.h] = a;
    const std::size_t devices = phone ? r.service.phones.size() : r.service.lines.size();
    r.out.u32(a.h).u32(static_cast<std::uint32_t>(devices));
    r.service.log("%s application %u (%s) of process %u", phone ? "phone" : "line", a.h,
                  name.c_str(), r.conn->pid());
    return 0;
}

LONG shutdown_app(Service::Request& r, bool phone) {
    const DWORD h = r.in.u32();
    {
        // The lock covers only the ownership check. It is released before the shutdown below,
        // because the mutex must not be held while providers are called.
        std::lock_guard lock(r.service.mutex);
        const bool mine = phone ? r.service.phone_app(r.conn, h) : r.service.line_app(r.conn, h);
        if (!r.in.ok() || !mine) return phone ? PHONEERR_INVALAPPHANDLE : LINEERR_INVALAPPHANDLE;
    }
    if (phone)
        r.service.shutdown_phone_app(h);
    else
        r.service.shutdown_line_app(h);
    return 0;
}

WideArg read_wide(wire::Reader& in) {
    WideArg a;
    a.present = in.u32() != 0;
    a.text = in.wide();
    return a;
}

DWORD provider_fixed_size(const tapi::VarLayout& layout, DWORD tspi) {
    return tapi::fixed_size(layout, tspi);
}

// The provider fills a private buffer, which may be larger than the application's structure, and
// the result is then cut to fit. With app_total 100 and provider_fixed 200 the buffer has 200
// bytes; if 200 are used, used becomes 100 and 100 bytes are sent back.
LONG fill_structure(Service::Request& r, const tapi::VarLayout& layout, DWORD app_total,
                    DWORD app_fixed, DWORD provider_fixed, LONG too_small,
                    const std::function<LONG(BYTE*)>& fill,
                    const std::function<void(BYTE*)>& complete) {
    if (app_total < app_fixed) return too_small;
    const DWORD size = std::max(std::min(app_total, wire::kMaxData), provider_fixed);
    std::vector<BYTE> buffer(size, 0);
    // Lent as TAPI lends it: the total size, and the fixed part as needed
    // and used, which a provider that fills only fixed fields leaves so.
    tapi::set_field(buffer.data(), 0, size);
    tapi::set_field(buffer.data(), 4, provider_fixed);
    tapi::set_field(buffer.data(), 8, provider_fixed);
    const LONG rc = fill(buffer.data());
    // too_small goes on like success, so that the application still receives the structure with
    // the size it needs. Other errors return nothing but the code.
    if (rc != 0 && rc != too_small) return rc;
    if (!tapi::mend_filled(layout, buffer.data(), size, provider_fixed))
        r.service.log("a provider filled a %s that overran its sizes: mended", layout.name);
    // Runs before the cut, so it works on the provider's full buffer, and only on success.
    if (rc == 0 && complete) complete(buffer.data());
    // What the application's structure holds: no more than its total size.
    DWORD used = tapi::field(buffer.data(), 8);
    if (used > app_total) {
        used = app_total;
        tapi::set_field(buffer.data(), 8, used);
        // The fixed part is capped at used as well, since the cut can fall inside it.
        tapi::mend_filled(layout, buffer.data(), used, std::min(provider_fixed, used));
    }
    // The total goes back to the application's own figure, which can differ from the buffer size
    // in either direction.
    tapi::set_field(buffer.data(), 0, app_total);
    r.out.bytes(buffer.data(), used);
    return rc;
}

LONG Service::run_async(Request& r, DWORD app, bool phone,
                        const std::function<LONG(DRV_REQUESTID)>& call,
                        std::function<void(LONG, std::string*)> on_done,
                        const std::function<void(LONG)>& refused) {
    DRV_REQUESTID id = 0;
    {
        std::lock_guard lock(mutex);
        // The request is entered in pending before the entry point runs, because a provider may
        // complete it from another thread before call returns.
        id = new_request_id_locked();
        Pending p;
        p.id = id;
        p.conn = r.conn;
        p.app = app;
        p.phone = phone;
        p.on_done = std::move(on_done);
        pending[id] = std::move(p);
    }
    const LONG rc = call(id);
    std::lock_guard lock(mutex);
    auto it = pending.find(id);
    // The mutex was free during the call, so the entry can be gone by now. There is then nothing
    // left to finish and the provider's answer is passed on unchanged.
    if (it == pending.end()) return rc;
    Pending& p = it->second;
    if (rc > 0) {
        if (static_cast<DRV_REQUESTID>(rc) != id)
            log("an entry point answered request %u with %d: taken as its own id", id, rc);
        p.in_call = false;
        // A completion that came before the entry point returned goes out
        // now, behind the reply (the connection holds it until then).
        if (p.completed_early) {
            finish_request_locked(p, p.early_result);
            pending.erase(it);
        }
        return static_cast<LONG>(id);
    }
    if (rc == 0) {
        // Done inside the entry point: the service reports its success.
        if (p.completed_early && p.early_result != 0)
            log("request %u answered 0 but completed with %08x: taken as done", id,
                static_cast<unsigned>(p.early_result));
        // The application still gets a positive id and a reply with result 0, just as for a
        // request that completes later.
        finish_request_locked(p, 0);
        pending.erase(it);
        return static_cast<LONG>(id);
    }
    if (p.completed_early)
        log("request %u was refused (%08x): its completion is dropped", id,
            static_cast<unsigned>(rc));
    // No reply follows a refusal: on_done is dropped without being run and the error itself is the
    // answer. p is dangling from here on, and refused runs with the mutex held, so it must not
    // lock it again.
    pending.erase(it);
    if (refused) refused(rc);
    return rc;
}

}  // namespace mv::tapisrv
