/*
 * Turns line and phone calls into requests to the telephony service and puts the answers where the
 * caller wants them. Immediate answers are unpacked in request()'s callback, while the link's
 * reader waits. Asynchronous ones return a positive request id, under which expect_reply() files a
 * closure that deliver_message() runs when the reply message comes. initialize() and
 * shutdown_app() keep the service's applications and this process's table of them in step.
 */
#include "platform/tapi/api_helpers.h"

#include <cstring>

#include "platform/tapi/app_state.h"

namespace mv::tapi::app {

using wire::Fn;

LONG simple(Fn fn, wire::Writer& w) {
    return request(fn, w);
}

LONG structure(Fn fn, wire::Writer& w, const VarLayout& layout, void* out, DWORD total) {
    return request(fn, w, [&](LONG rc, wire::Reader& reply) {
        // The too-small results carry a structure as well: from it the caller learns the size it
        // needs.
        if (rc == 0 || rc == LINEERR_STRUCTURETOOSMALL || rc == PHONEERR_STRUCTURETOOSMALL)
            take_structure(reply, layout, out, total);
    });
}

LONG words(Fn fn, wire::Writer& w, std::initializer_list<LPDWORD> outs) {
    return request(fn, w, [&](LONG rc, wire::Reader& reply) {
        if (rc != 0) return;
        for (LPDWORD p : outs) {
            // Read even when the pointer is null, since the words come in order: skipping one
            // would give the next pointer the wrong value.
            const DWORD v = reply.u32();
            if (p && reply.ok()) *p = v;
        }
    });
}

LONG with_calls(Fn fn, wire::Writer& w, std::vector<LPHCALL> outs) {
    return request(fn, w, [&](LONG rc, wire::Reader&) {
        // A positive result is the request id. The closure is filed before the reader goes on, so
        // even a reply message that follows at once finds it.
        if (rc <= 0) return;
        // `outs` is captured by copy because the closure outlives this call; the caller's handle
        // variables must stay valid until the reply comes.
        expect_reply(static_cast<DWORD>(rc), [outs](LONG result, std::string_view payload) {
            if (result != 0) return;
            for (std::size_t i = 0; i < outs.size(); ++i) {
                // The payload is an array of handles. If it holds two and three were asked for,
                // the third variable is left as it was.
                if (!outs[i] || payload.size() < (i + 1) * sizeof(HCALL)) continue;
                HCALL h = 0;
                std::memcpy(&h, payload.data() + i * sizeof h, sizeof h);
                *outs[i] = h;
            }
        });
    });
}

LONG with_params_back(Fn fn, wire::Writer& w, LPVOID params, DWORD size) {
    return request(fn, w, [&](LONG rc, wire::Reader&) {
        if (rc <= 0 || !params) return;
        // The result is not looked at, so the parameters come back after a failed request too. The
        // smaller of the two sizes bounds the copy.
        expect_reply(static_cast<DWORD>(rc), [params, size](LONG, std::string_view back) {
            std::memcpy(params, back.data(), std::min<std::size_t>(size, back.size()));
        });
    });
}

void put_params(wire::Writer& w, const LINECALLPARAMS* params) {
    // The length comes from the caller's dwTotalSize, so variable parts behind the fixed fields
    // are sent too.
    put_bytes(w, params, params ? params->dwTotalSize : 0);
}

std::u16string sized_text(LPCSTR text, DWORD size) {
    // "AB" in an 8-byte field gives 2 characters; a field filled without a terminator gives all 8.
    return wire::widen(std::string_view(text, strnlen(text, size)));
}

std::string text_of(LPCSTR s) {
    return s ? s : "";
}

LONG initialize(bool phone, LPDWORD app, LINECALLBACK callback, const std::string& name,
                LPDWORD devices, DWORD api, bool use_event, HANDLE* event) {
    const Fn fn = phone ? Fn::PhoneInitialize : Fn::LineInitialize;
    wire::Writer w = arguments(fn);
    w.u32(api).text(name);
    DWORD h = 0;
    DWORD count = 0;
    bool made = false;
    const LONG rc = request(fn, w, [&](LONG result, wire::Reader& reply) {
        if (result != 0) return;
        h = reply.u32();
        count = reply.u32();
        // Made before the reader goes on, so no message for it is missed.
        made = reply.ok() && add_app(h, phone, callback, use_event, event);
    });
    if (rc != 0) return rc;
    // The service reported success but the application could not be set up here, so its handle is
    // given back. The caller's `app` and `devices` stay untouched.
    if (!made) {
        wire::Writer down = arguments(phone ? Fn::PhoneShutdown : Fn::LineShutdown);
        down.u32(h);
        request(phone ? Fn::PhoneShutdown : Fn::LineShutdown, down);
        return phone ? PHONEERR_NOMEM : LINEERR_NOMEM;
    }
    *app = h;
    *devices = count;
    return 0;
}

LONG initialize_ex(bool phone, LPDWORD app, LINECALLBACK callback, const std::string& name,
                   LPDWORD devices, LPDWORD api_version, LPLINEINITIALIZEEXPARAMS params) {
    const auto err = [phone](LONG line, LONG phone_code) { return phone ? phone_code : line; };
    if (!app || !devices || !api_version) return err(LINEERR_INVALPOINTER, PHONEERR_INVALPOINTER);
    if (*api_version < TAPI_VERSION_2_0)
        return err(LINEERR_INCOMPATIBLEAPIVERSION, PHONEERR_INCOMPATIBLEAPIVERSION);
    DWORD option = LINEINITIALIZEEXOPTION_USEHIDDENWINDOW;
    if (params) {
        // Checked before any other field is read, as a smaller structure may end before them.
        if (params->dwTotalSize < sizeof(LINEINITIALIZEEXPARAMS))
            return err(LINEERR_STRUCTURETOOSMALL, PHONEERR_STRUCTURETOOSMALL);
        option = params->dwOptions;
    }
    switch (option) {
        case LINEINITIALIZEEXOPTION_USEHIDDENWINDOW:
            // A callback is required only here; with the event option it may be null.
            if (!callback) return err(LINEERR_INVALPOINTER, PHONEERR_INVALPOINTER);
            break;
        case LINEINITIALIZEEXOPTION_USEEVENT:
            break;
        case LINEINITIALIZEEXOPTION_USECOMPLETIONPORT:
            return err(LINEERR_OPERATIONUNAVAIL, PHONEERR_OPERATIONUNAVAIL);
        default:
            return err(LINEERR_INVALPARAM, PHONEERR_INVALPARAM);
    }
    HANDLE event = 0;
    const LONG rc = initialize(phone, app, callback, name, devices, *api_version,
                               option == LINEINITIALIZEEXOPTION_USEEVENT, &event);
    if (rc != 0) return rc;
    *api_version = TAPI_CURRENT_VERSION;
    if (params) {
        params->dwNeededSize = sizeof(LINEINITIALIZEEXPARAMS);
        params->dwUsedSize = sizeof(LINEINITIALIZEEXPARAMS);
        params->hEvent = event;
    }
    return 0;
}

LONG shutdown_app(bool phone, DWORD app) {
    if (!app_known(app, phone)) return phone ? PHONEERR_INVALAPPHANDLE : LINEERR_INVALAPPHANDLE;
    const Fn fn = phone ? Fn::PhoneShutdown : Fn::LineShutdown;
    wire::Writer w = arguments(fn);
    w.u32(app);
    // `start` is false: a service that is not running is not started merely to be told of a
    // shutdown.
    const LONG rc = request(fn, w, {}, false);
    // The application ends here whatever the service answered (it may be
    // gone): its event and window go with it.
    remove_app(app, phone);
    // These two results mean the service could not be reached. The application is gone here
    // anyway, so the caller gets success.
    return rc == LINEERR_NODRIVER || rc == LINEERR_OPERATIONFAILED ? 0 : rc;
}

}  // namespace mv::tapi::app
