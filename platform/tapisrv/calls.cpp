// Calls: information and status, media and digits, and the asynchronous
// call-control requests. A request that gives the application a new call
// (make call, consultation and conference calls, unpark, pickup, forward)
// makes the service's call and the application's handle before the entry
// point runs, so the provider may report the call's states and complete the
// request inside it; a request that fails frees them.
#include <cstring>

#include "platform/tapisrv/handlers.h"

namespace mv::tapisrv {
namespace {

using wire::Fn;

// A copy of what a handler needs about a call, taken in one go under the service's mutex. The
// handler can then call the provider without holding that mutex.
struct CallArgs {
    LineDevice* dev = nullptr;
    EntryPoints* tspi = nullptr;
    HDRVCALL hd = nullptr;
    HDRVLINE hd_line = nullptr;
    HTAPICALL ht = 0;
    HLINE open = 0;
    HLINEAPP app = 0;
    DWORD privilege = 0;
    DWORD api = 0;
};

// Turns an application's call handle into CallArgs. The handle is looked up for the requesting
// connection, and a call that has no provider handle yet or is closing is answered like an unknown
// one. `bad` lets a request with two handles tell the application which of them was wrong.
LONG call_args(Service::Request& r, HCALL h, CallArgs* out, bool owner = false,
               LONG bad = LINEERR_INVALCALLHANDLE) {
    Service& s = r.service;
    std::lock_guard lock(s.mutex);
    CallHandle* ch = s.call_handle(r.conn, h);
    Call* call = ch ? s.call_of(*ch) : nullptr;
    if (!call || !call->have_hd || call->closing) return bad;
    LineDevice* dev = s.line_device(call->device);
    if (!dev || !dev->open) return bad;
    // Tested after the handle has proved good, so a monitoring application gets LINEERR_NOTOWNER
    // for a live call and `bad` for a dead one.
    if (owner && ch->privilege != LINECALLPRIVILEGE_OWNER) return LINEERR_NOTOWNER;
    const LineOpen& o = s.line_opens[ch->open];
    *out = {dev,   &dev->provider->tspi, call->hd,     dev->hd, call->ht, ch->open,
            o.app, ch->privilege,        o.api_version};
    return 0;
}

// The same kind of copy for a line. Requests that start from a call fill it from their CallArgs,
// so the code after that point need not care which handle was given.
struct LineArgs {
    LineDevice* dev = nullptr;
    EntryPoints* tspi = nullptr;
    HDRVLINE hd = nullptr;
    HLINEAPP app = 0;
    DWORD api = 0;
};

// An unknown handle and a device that is no longer open get the same answer.
LONG line_args(Service::Request& r, HLINE h, LineArgs* out) {
    Service& s = r.service;
    std::lock_guard lock(s.mutex);
    LineOpen* o = s.line_open(r.conn, h);
    LineDevice* dev = o ? s.line_device(o->device) : nullptr;
    if (!dev || !dev->open) return LINEERR_INVALLINEHANDLE;
    *out = {dev, &dev->provider->tspi, dev->hd, o->app, o->api_version};
    return 0;
}

// Optional bytes: a presence word, then the bytes.
struct BytesArg {
    std::string data;
    bool present = false;
    // Keeps absent and empty apart: absent bytes give null, while present but empty bytes give a
    // valid pointer with size 0.
    const char* get() const { return present ? data.data() : nullptr; }
    DWORD size() const { return static_cast<DWORD>(data.size()); }
};

BytesArg read_bytes(wire::Reader& in) {
    BytesArg b;
    b.present = in.u32() != 0;
    // The bytes are read even when the presence word is 0, because the reader must move past them
    // to reach the next field.
    b.data = std::string(in.bytes());
    return b;
}

// Call parameters, checked against their sizes and padded to the newest
// layout, so that a provider reading fields an older application did not
// know reads zeros.
struct ParamsArg {
    std::vector<BYTE> data;
    // An empty vector stands for no parameters and becomes a null pointer for the provider. The
    // pointer is good only as long as this object lives and its data is not resized.
    LPLINECALLPARAMS get() {
        return data.empty() ? nullptr : reinterpret_cast<LPLINECALLPARAMS>(data.data());
    }
};

// Absent parameters are valid and leave `out` empty. The minimum size follows the application's
// API version, which is why callers resolve the line or call before reading the parameters.
bool read_params(wire::Reader& in, DWORD api, ParamsArg* out) {
    const BytesArg b = read_bytes(in);
    if (!b.present) return true;
    const auto* bytes = reinterpret_cast<const BYTE*>(b.data.data());
    if (!tapi::input_valid(tapi::kLineCallParams, bytes, b.size(),
                           tapi::fixed_size(tapi::kLineCallParams, api)))
        return false;
    // A 1.4 application may send just 112 bytes, and the rest up to sizeof(LINECALLPARAMS) stays
    // zero. Longer input keeps its full length, since its variable parts follow the fixed part.
    out->data.assign(std::max<std::size_t>(b.size(), sizeof(LINECALLPARAMS)), 0);
    std::memcpy(out->data.data(), bytes, b.size());
    return true;
}

// The calls a request makes for the application, and the provider's handles
// for them once it has given them.
struct NewCalls {
    // The four vectors run in parallel, one index per new call: the service's handle, the
    // application's handle, the provider's handle (null until the entry point fills it) and the
    // optional flag.
    std::vector<HTAPICALL> ht;
    std::vector<HCALL> h;
    std::vector<HDRVCALL> hd;
    std::vector<bool> optional;  // the provider may make none (forwarding)
};

// Registers `count` calls on an open line, each with an owner handle for the application. A null
// answer means the line was closed after the caller had looked it up. A count of 0 gives an empty
// NewCalls, which is not an error.
std::shared_ptr<NewCalls> make_calls(Service& s, LineDevice& dev, HLINE open, int count,
                                     bool optional = false) {
    auto nc = std::make_shared<NewCalls>();
    std::lock_guard lock(s.mutex);
    auto found = s.line_opens.find(open);
    if (found == s.line_opens.end()) return nullptr;  // closed meanwhile
    LineOpen& o = found->second;
    for (int i = 0; i < count; ++i) {
        Call c;
        c.ht = s.new_handle_locked();
        c.device = dev.id;
        s.calls[c.ht] = c;
        // The call is entered both in the service's map and in the device's set, under the same
        // lock as its handle.
        dev.calls.insert(c.ht);
        nc->ht.push_back(c.ht);
        nc->h.push_back(s.add_call_handle_locked(s.calls[c.ht], o, LINECALLPRIVILEGE_OWNER, true));
        nc->hd.push_back(nullptr);
        nc->optional.push_back(optional);
    }
    return nc;
}

// Runs a request that makes calls: `call` gets the request id and the
// NewCalls to fill.
LONG run_with_calls(Service::Request& r, HLINEAPP app, const std::shared_ptr<NewCalls>& nc,
                    const std::function<LONG(DRV_REQUESTID, NewCalls&)>& call) {
    // Null comes from make_calls when the line has gone, so nothing was registered and nothing
    // needs freeing.
    if (!nc) return LINEERR_INVALLINEHANDLE;
    Service& s = r.service;
    const LONG rc = s.run_async(
        r, app, false,
        [&](DRV_REQUESTID id) {
            // The entry point runs without s.mutex, which leaves the provider free to report call
            // states from inside it. The lock is taken only afterwards, to record the handles it
            // wrote.
            const LONG result = call(id, *nc);
            std::lock_guard lock(s.mutex);
            for (std::size_t i = 0; i < nc->ht.size(); ++i) {
                auto c = s.calls.find(nc->ht[i]);
                // The call may have been freed while the entry point ran, and the provider may
                // have given no handle. Both are passed over.
                if (c == s.calls.end() || !nc->hd[i]) continue;
                c->second.hd = nc->hd[i];
                c->second.have_hd = true;
            }
            return result;
        },
        [&s, nc](LONG result, std::string* payload) {
            for (std::size_t i = 0; i < nc->ht.size(); ++i) {
                // A failed request frees all its calls. A successful one frees just an optional
                // call for which the provider gave no handle, and the application then receives 0
                // in that place.
                if (result != 0 || (nc->optional[i] && !nc->hd[i])) {
                    s.free_call_locked(nc->ht[i]);
                    nc->h[i] = 0;
                }
                // The payload carries four bytes per call in the order they were made, so a
                // conference request yields eight bytes: the conference call, then the
                // consultation call.
                const std::uint32_t h = nc->h[i];
                payload->append(reinterpret_cast<const char*>(&h), sizeof h);
            }
        },
        [&s, nc](LONG) {
            // No payload is built on this path, so the calls are freed and the handles are not
            // touched.
            for (HTAPICALL ht : nc->ht) s.free_call_locked(ht);
        });
    // A positive result is a request id, and only then do the handles follow in the reply. They
    // are read from the shared NewCalls, so a handle already set to 0 by a completion goes out as
    // 0.
    if (rc > 0)
        for (HCALL h : nc->h) r.out.u32(h);
    return rc;
}

// --- synchronous call requests ----------------------------------------------

LONG get_call_info(Service::Request& r) {
    const HCALL h = r.in.u32();
    const DWORD total = r.in.u32();
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    CallArgs c;
    if (LONG rc = call_args(r, h, &c)) return rc;
    auto fn = c.tspi->TSPI_lineGetCallInfo;
    if (!fn) return LINEERR_OPERATIONUNAVAIL;
    Service& s = r.service;
    // Entry points run under the device's gate, held shared so that requests can overlap.
    // deallocate_call takes it exclusively before closing calls, which keeps a call from being
    // closed while a provider function is using it.
    std::shared_lock gate(c.dev->gate);
    // The application and the provider may work with different versions, so both fixed sizes are
    // passed. The first lambda lets the provider fill the block, and the second sets the fields
    // that belong to the service.
    return fill_structure(
        r, tapi::kLineCallInfo, total, tapi::fixed_size(tapi::kLineCallInfo, c.api),
        provider_fixed_size(tapi::kLineCallInfo, c.dev->tspi_version), LINEERR_STRUCTURETOOSMALL,
        [&](BYTE* b) { return fn(c.hd, reinterpret_cast<LPLINECALLINFO>(b)); },
        [&](BYTE* b) {
            auto* info = reinterpret_cast<LINECALLINFO*>(b);
            std::lock_guard lock(s.mutex);
            // The provider does not know the application's line handle or the service's device
            // number, so both are written here.
            info->hLine = c.open;
            info->dwLineDeviceID = c.dev->id;
            DWORD owners = 0, monitors = 0;
            // Any handle that is not an owner counts as a monitor: three handles with one owner
            // give 1 and 2. If the call has gone meanwhile, both counts are 0.
            if (auto call = s.calls.find(c.ht); call != s.calls.end())
                for (HCALL each : call->second.handles)
                    (s.call_handles[each].privilege == LINECALLPRIVILEGE_OWNER ? owners
                                                                               : monitors)++;
            info->dwNumOwners = owners;
            info->dwNumMonitors = monitors;
        });
}

// The provider fills the status, but the privilege belongs to the application's handle, so it is
// written in afterwards from the copy that call_args took.
LONG get_call_status(Service::Request& r) {
    const HCALL h = r.in.u32();
    const DWORD total = r.in.u32();
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    CallArgs c;
    if (LONG rc = call_args(r, h, &c)) return rc;
    auto fn = c.tspi->TSPI_lineGetCallStatus;
    if (!fn) return LINEERR_OPERATIONUNAVAIL;
    std::shared_lock gate(c.dev->gate);
    return fill_structure(
        r, tapi::kLineCallStatus, total, tapi::fixed_size(tapi::kLineCallStatus, c.api),
        provider_fixed_size(tapi::kLineCallStatus, c.dev->tspi_version), LINEERR_STRUCTURETOOSMALL,
        [&](BYTE* b) { return fn(c.hd, reinterpret_cast<LPLINECALLSTATUS>(b)); },
        [&](BYTE* b) { reinterpret_cast<LINECALLSTATUS*>(b)->dwCallPrivilege = c.privilege; });
}

// Needs an owner handle, and the provider's answer goes straight back, with no request id.
LONG set_media_mode(Service::Request& r) {
    const HCALL h = r.in.u32();
    const DWORD modes = r.in.u32();
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    CallArgs c;
    if (LONG rc = call_args(r, h, &c, true)) return rc;
    auto fn = c.tspi->TSPI_lineSetMediaMode;
    if (!fn) return LINEERR_OPERATIONUNAVAIL;
    std::shared_lock gate(c.dev->gate);
    return fn(c.hd, modes);
}

// Monitoring of digits or media: the provider is told what all the call's
// applications together want.
LONG monitor(Service::Request& r, bool digits) {
    const HCALL h = r.in.u32();
    const DWORD modes = r.in.u32();
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    CallArgs c;
    if (LONG rc = call_args(r, h, &c)) return rc;
    auto digits_fn = c.tspi->TSPI_lineMonitorDigits;
    auto media_fn = c.tspi->TSPI_lineMonitorMedia;
    if (digits ? !digits_fn : !media_fn) return LINEERR_OPERATIONUNAVAIL;
    Service& s = r.service;
    // Starts from the new modes and adds those of the other handles. If another handle watches
    // mode 1 and this one asks for 2, the provider is told 3. This handle's earlier modes are left
    // out because the new ones replace them.
    DWORD all = modes;
    {
        std::lock_guard lock(s.mutex);
        auto call = s.calls.find(c.ht);
        if (call == s.calls.end()) return LINEERR_INVALCALLHANDLE;
        for (HCALL each : call->second.handles)
            if (each != h)
                all |= digits ? s.call_handles[each].digit_modes : s.call_handles[each].media_modes;
    }
    std::shared_lock gate(c.dev->gate);
    const LONG rc = digits ? digits_fn(c.hd, all) : media_fn(c.hd, all);
    if (rc != 0) return rc;
    // The modes are stored only after the provider has accepted them, so a refusal leaves the old
    // ones in force. The handle is looked up again because the mutex was free during the call.
    std::lock_guard lock(s.mutex);
    if (auto ch = s.call_handles.find(h); ch != s.call_handles.end())
        (digits ? ch->second.digit_modes : ch->second.media_modes) = modes;
    return 0;
}

LONG monitor_tones(Service::Request& r) {
    const HCALL h = r.in.u32();
    const BytesArg tones = read_bytes(r.in);
    const DWORD count = r.in.u32();
    // The bytes must hold at least `count` entries. Without a list the count is ignored and the
    // request is treated as an empty list.
    if (!r.in.ok() || (tones.present && tones.size() < count * sizeof(LINEMONITORTONE)))
        return LINEERR_INVALPARAM;
    CallArgs c;
    if (LONG rc = call_args(r, h, &c)) return rc;
    auto fn = c.tspi->TSPI_lineMonitorTones;
    if (!fn) return LINEERR_OPERATIONUNAVAIL;
    Service& s = r.service;
    // A call handle keeps its list id, so the provider replaces the list
    // that handle watched (and an empty list ends it).
    DWORD id = 0;
    {
        std::lock_guard lock(s.mutex);
        for (const auto& [list_id, handle] : s.tone_lists)
            if (handle == h) id = list_id;
        // An id of 0 means that the handle has no list yet, so it draws a new one from the counter
        // shared with digit gathering and generation.
        if (!id) id = s.next_end_to_end++;
    }
    std::vector<LINEMONITORTONE> list(tones.present ? count : 0);
    if (!list.empty()) std::memcpy(list.data(), tones.data.data(), count * sizeof(LINEMONITORTONE));
    std::shared_lock gate(c.dev->gate);
    const LONG rc =
        fn(c.hd, id, list.empty() ? nullptr : list.data(), static_cast<DWORD>(list.size()));
    // The map follows the provider: an accepted empty list removes the entry, an accepted full
    // list records it, and a refusal changes nothing.
    if (rc == 0) {
        std::lock_guard lock(s.mutex);
        if (list.empty())
            s.tone_lists.erase(id);
        else
            s.tone_lists[id] = h;
    }
    return rc;
}

LONG gather_digits(Service::Request& r) {
    const HCALL h = r.in.u32();
    const DWORD modes = r.in.u32();
    const DWORD count = r.in.u32();  // 0: cancel the gathering
    const WideArg terminators = read_wide(r.in);
    const DWORD first = r.in.u32(), inter = r.in.u32();
    // The count is in characters, so the limit is divided by the character size to keep the buffer
    // within kMaxData bytes.
    if (!r.in.ok() || count > wire::kMaxData / sizeof(WCHAR)) return LINEERR_INVALPARAM;
    CallArgs c;
    if (LONG rc = call_args(r, h, &c)) return rc;
    auto fn = c.tspi->TSPI_lineGatherDigits;
    if (!fn) return LINEERR_OPERATIONUNAVAIL;
    Service& s = r.service;
    DWORD id = 0;
    LPWSTR buffer = nullptr;
    {
        std::lock_guard lock(s.mutex);
        id = s.next_end_to_end++;
        // For a cancel no Gather is recorded and the provider receives a null buffer with count 0.
        if (count) {
            // The provider writes the digits here until it reports the end.
            Gather& g = s.gathers[id];
            g.end_to_end = id;
            g.handle = h;
            g.buffer.assign(count, u'\0');
            // The provider keeps this pointer after the request returns, so the buffer must not be
            // resized or erased while the gathering is running.
            buffer = g.buffer.data();
        }
    }
    std::shared_lock gate(c.dev->gate);
    const LONG rc = fn(c.hd, id, modes, buffer, count, terminators.get(), first, inter);
    if (rc != 0) {
        std::lock_guard lock(s.mutex);
        // Takes back the record made before the call. For a cancel there is none, and the erase
        // does nothing.
        s.gathers.erase(id);
        return rc;
    }
    // The id goes out in the reply only when the provider has accepted the request.
    r.out.u32(id);
    return 0;
}

// Digits and tones share one argument layout, so every field is read in either case and the
// provider call uses those that apply.
LONG generate(Service::Request& r, bool tone) {
    const HCALL h = r.in.u32();
    const DWORD mode = r.in.u32();
    const WideArg digits = read_wide(r.in);
    const DWORD duration = r.in.u32();
    const BytesArg tones = read_bytes(r.in);
    const DWORD count = r.in.u32();
    if (!r.in.ok() || (tones.present && tones.size() < count * sizeof(LINEGENERATETONE)))
        return LINEERR_INVALPARAM;
    CallArgs c;
    if (LONG rc = call_args(r, h, &c)) return rc;
    auto digits_fn = c.tspi->TSPI_lineGenerateDigits;
    auto tone_fn = c.tspi->TSPI_lineGenerateTone;
    if (tone ? !tone_fn : !digits_fn) return LINEERR_OPERATIONUNAVAIL;
    Service& s = r.service;
    DWORD id = 0;
    {
        std::lock_guard lock(s.mutex);
        id = s.next_end_to_end++;
        // Recorded before the provider is called, so an end reported from inside the entry point
        // can already be matched to the handle. A failure removes it again below.
        s.generates[id] = h;
    }
    std::vector<LINEGENERATETONE> list(tones.present ? count : 0);
    if (!list.empty())
        std::memcpy(list.data(), tones.data.data(), count * sizeof(LINEGENERATETONE));
    std::shared_lock gate(c.dev->gate);
    const LONG rc = tone ? tone_fn(c.hd, id, mode, duration, static_cast<DWORD>(list.size()),
                                   list.empty() ? nullptr : list.data())
                         : digits_fn(c.hd, id, mode, digits.get(), duration);
    if (rc != 0) {
        std::lock_guard lock(s.mutex);
        s.generates.erase(id);
    }
    return rc;
}

// Reserved for an owner of the call, like the media mode.
LONG set_app_specific(Service::Request& r) {
    const HCALL h = r.in.u32();
    const DWORD value = r.in.u32();
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    CallArgs c;
    if (LONG rc = call_args(r, h, &c, true)) return rc;
    auto fn = c.tspi->TSPI_lineSetAppSpecific;
    if (!fn) return LINEERR_OPERATIONUNAVAIL;
    std::shared_lock gate(c.dev->gate);
    return fn(c.hd, value);
}

LONG deallocate_call(Service::Request& r) {
    const HCALL h = r.in.u32();
    if (!r.in.ok()) return LINEERR_INVALCALLHANDLE;
    Service& s = r.service;
    LineDevice* dev = nullptr;
    std::vector<HTAPICALL> orphaned;
    {
        std::lock_guard lock(s.mutex);
        CallHandle* ch = s.call_handle(r.conn, h);
        if (!ch) return LINEERR_INVALCALLHANDLE;
        Call* call = s.call_of(*ch);
        // The last owner may not leave a call whose state is known and not idle. An owner beside a
        // monitor is refused on a connected call, while one of two owners may go. A monitor's
        // handle passes this test in any state.
        if (call && ch->privilege == LINECALLPRIVILEGE_OWNER && call->state != 0 &&
            call->state != LINECALLSTATE_IDLE) {
            bool other_owner = false;
            for (HCALL each : call->handles)
                if (each != h && s.call_handles[each].privilege == LINECALLPRIVILEGE_OWNER)
                    other_owner = true;
            if (!other_owner) return LINEERR_INVALCALLSTATE;
        }
        // The device is looked up before the handle is removed, because the call and its handle
        // may not be used after that.
        if (call) dev = s.line_device(call->device);
        s.remove_call_handle_locked(h, &orphaned);
    }
    // The gate is taken only after s.mutex has been released. Other handlers take s.mutex while
    // they hold the gate, so taking them in the reverse order here could deadlock.
    if (dev && !orphaned.empty()) {
        std::unique_lock gate(dev->gate);
        s.close_calls(*dev, orphaned);
    }
    return 0;
}

// --- asynchronous call requests ---------------------------------------------

// A request on one call with no new call: `call` gets the request id.
LONG on_call(Service::Request& r, HCALL h, bool owner,
             const std::function<LONG(EntryPoints&, DRV_REQUESTID, const CallArgs&)>& call,
             std::function<void(LONG, std::string*)> on_done = {}) {
    // The start lambda refers to this local copy, so it must run before run_async returns.
    // Anything `on_done` needs later has to be owned by it, as park does with its address buffer.
    CallArgs c;
    if (LONG rc = call_args(r, h, &c, owner)) return rc;
    std::shared_lock gate(c.dev->gate);
    return r.service.run_async(
        r, c.app, false, [&](DRV_REQUESTID id) { return call(*c.tspi, id, c); },
        std::move(on_done));
}

// Expects a local `t` and returns from the enclosing function. The handlers use it before
// make_calls, so a missing entry point leaves no new calls to be freed.
#define MV_NEED(entry) \
    if (!t.entry) return LINEERR_OPERATIONUNAVAIL

// The line is resolved between the reads because read_params needs its API version. The reader is
// checked once, after the last field, and before the provider is involved.
LONG make_call(Service::Request& r) {
    const HLINE h = r.in.u32();
    const WideArg dest = read_wide(r.in);
    const DWORD country = r.in.u32();
    LineArgs l;
    if (LONG rc = line_args(r, h, &l)) return rc;
    ParamsArg params;
    if (!read_params(r.in, l.api, &params)) return LINEERR_INVALCALLPARAMS;
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    EntryPoints& t = *l.tspi;
    MV_NEED(TSPI_lineMakeCall);
    // Taken before the new call is made and held until the entry point has returned.
    std::shared_lock gate(l.dev->gate);
    auto nc = make_calls(r.service, *l.dev, h, 1);
    return run_with_calls(r, l.app, nc, [&](DRV_REQUESTID id, NewCalls& n) {
        return t.TSPI_lineMakeCall(id, l.hd, n.ht[0], &n.hd[0], dest.get(), country, params.get());
    });
}

// The four entry points take the same arguments, so one handler serves them. Any function other
// than answer, accept and drop selects the user-user information entry.
LONG answer_accept_drop(Service::Request& r, Fn fn) {
    const HCALL h = r.in.u32();
    const BytesArg info = read_bytes(r.in);
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    return on_call(r, h, true, [&](EntryPoints& t, DRV_REQUESTID id, const CallArgs& c) -> LONG {
        auto entry = fn == Fn::LineAnswer   ? t.TSPI_lineAnswer
                     : fn == Fn::LineAccept ? t.TSPI_lineAccept
                     : fn == Fn::LineDrop   ? t.TSPI_lineDrop
                                            : t.TSPI_lineSendUserUserInfo;
        if (!entry) return LINEERR_OPERATIONUNAVAIL;
        return entry(id, c.hd, info.get(), info.size());
    });
}

LONG dial_or_blind(Service::Request& r, bool blind) {
    const HCALL h = r.in.u32();
    const WideArg dest = read_wide(r.in);
    const DWORD country = r.in.u32();
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    return on_call(r, h, true, [&](EntryPoints& t, DRV_REQUESTID id, const CallArgs& c) -> LONG {
        // Both entry points take a destination and a country code, so only the choice between them
        // differs.
        auto entry = blind ? t.TSPI_lineBlindTransfer : t.TSPI_lineDial;
        if (!entry) return LINEERR_OPERATIONUNAVAIL;
        return entry(id, c.hd, dest.get(), country);
    });
}

// Hold, unhold and removal from a conference need nothing but the call. Any function other than
// the first two selects the removal.
LONG one_call(Service::Request& r, Fn fn) {
    const HCALL h = r.in.u32();
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    return on_call(r, h, true, [&](EntryPoints& t, DRV_REQUESTID id, const CallArgs& c) -> LONG {
        auto entry = fn == Fn::LineHold     ? t.TSPI_lineHold
                     : fn == Fn::LineUnhold ? t.TSPI_lineUnhold
                                            : t.TSPI_lineRemoveFromConference;
        if (!entry) return LINEERR_OPERATIONUNAVAIL;
        return entry(id, c.hd);
    });
}

// Two calls of the same line, both the connection's.
LONG two_calls(Service::Request& r, HCALL first, HCALL second, CallArgs* a, CallArgs* b,
               LONG bad_second) {
    // Both calls must be owned. A wrong first handle gets the general call error, and a wrong
    // second one gets `bad_second`.
    if (LONG rc = call_args(r, first, a, true)) return rc;
    if (LONG rc = call_args(r, second, b, true, bad_second)) return rc;
    // A provider's call handle means something only to its own device, and callers pass both
    // handles to the first call's entry point.
    if (a->dev != b->dev) return bad_second;
    return 0;
}

LONG swap_hold(Service::Request& r) {
    const HCALL active = r.in.u32(), held = r.in.u32();
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    CallArgs a, b;
    if (LONG rc = two_calls(r, active, held, &a, &b, LINEERR_INVALCALLHANDLE)) return rc;
    // The first call's entry points serve both calls, which two_calls has shown to be on the same
    // device.
    EntryPoints& t = *a.tspi;
    MV_NEED(TSPI_lineSwapHold);
    std::shared_lock gate(a.dev->gate);
    return r.service.run_async(
        r, a.app, false, [&](DRV_REQUESTID id) { return t.TSPI_lineSwapHold(id, a.hd, b.hd); });
}

LONG add_to_conference(Service::Request& r) {
    const HCALL conf = r.in.u32(), consult = r.in.u32();
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    CallArgs a, b;
    // Does not use two_calls, because here the first handle has an error code of its own too.
    if (LONG rc = call_args(r, conf, &a, true, LINEERR_INVALCONFCALLHANDLE)) return rc;
    if (LONG rc = call_args(r, consult, &b, true, LINEERR_INVALCONSULTCALLHANDLE)) return rc;
    if (a.dev != b.dev) return LINEERR_INVALCONSULTCALLHANDLE;
    EntryPoints& t = *a.tspi;
    MV_NEED(TSPI_lineAddToConference);
    std::shared_lock gate(a.dev->gate);
    return r.service.run_async(r, a.app, false, [&](DRV_REQUESTID id) {
        return t.TSPI_lineAddToConference(id, a.hd, b.hd);
    });
}

LONG setup_transfer(Service::Request& r) {
    const HCALL h = r.in.u32();
    CallArgs c;
    if (LONG rc = call_args(r, h, &c, true)) return rc;
    ParamsArg params;
    if (!read_params(r.in, c.api, &params)) return LINEERR_INVALCALLPARAMS;
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    EntryPoints& t = *c.tspi;
    MV_NEED(TSPI_lineSetupTransfer);
    std::shared_lock gate(c.dev->gate);
    // The consultation call is made on the line handle to which the original call's handle
    // belongs, not on one named by the application.
    auto nc = make_calls(r.service, *c.dev, c.open, 1);
    return run_with_calls(r, c.app, nc, [&](DRV_REQUESTID id, NewCalls& n) {
        return t.TSPI_lineSetupTransfer(id, c.hd, n.ht[0], &n.hd[0], params.get());
    });
}

LONG complete_transfer(Service::Request& r) {
    const HCALL h = r.in.u32(), consult = r.in.u32();
    const DWORD mode = r.in.u32();
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    CallArgs a, b;
    if (LONG rc = two_calls(r, h, consult, &a, &b, LINEERR_INVALCONSULTCALLHANDLE)) return rc;
    // Refused before anything is registered, since the mode also decides how many calls are made.
    if (mode != LINETRANSFERMODE_TRANSFER && mode != LINETRANSFERMODE_CONFERENCE)
        return LINEERR_INVALTRANSFERMODE;
    EntryPoints& t = *a.tspi;
    MV_NEED(TSPI_lineCompleteTransfer);
    std::shared_lock gate(a.dev->gate);
    // Only conference mode yields a new call. For a plain transfer NewCalls is empty, so index 0
    // must not be touched, and the provider gets 0 and null instead.
    const int count = mode == LINETRANSFERMODE_CONFERENCE ? 1 : 0;
    auto nc = make_calls(r.service, *a.dev, a.open, count);
    return run_with_calls(r, a.app, nc, [&](DRV_REQUESTID id, NewCalls& n) {
        return t.TSPI_lineCompleteTransfer(id, a.hd, b.hd, count ? n.ht[0] : 0,
                                           count ? &n.hd[0] : nullptr, mode);
    });
}

LONG setup_conference(Service::Request& r) {
    const HCALL h = r.in.u32();
    const HLINE line = r.in.u32();
    const DWORD parties = r.in.u32();
    CallArgs c;
    LineArgs l;
    // With a call handle, the line and API version are taken from that call and the line argument
    // is not consulted. With 0 the conference starts on the line alone.
    if (h) {
        if (LONG rc = call_args(r, h, &c, true)) return rc;
        l = {c.dev, c.tspi, c.hd_line, c.app, c.api};
    } else if (LONG rc = line_args(r, line, &l)) {
        return rc;
    }
    ParamsArg params;
    if (!read_params(r.in, l.api, &params)) return LINEERR_INVALCALLPARAMS;
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    EntryPoints& t = *l.tspi;
    MV_NEED(TSPI_lineSetupConference);
    std::shared_lock gate(l.dev->gate);
    // New calls must hang on a line handle that is open: the one behind the given call, or the one
    // passed in.
    HLINE open = h ? c.open : line;
    // Two calls are made: index 0 is the conference call and index 1 the consultation call. The
    // entry point below relies on that order, and so does the application when it reads the
    // handles.
    auto nc = make_calls(r.service, *l.dev, open, 2);
    return run_with_calls(r, l.app, nc, [&](DRV_REQUESTID id, NewCalls& n) {
        return t.TSPI_lineSetupConference(id, h ? c.hd : nullptr, l.hd, n.ht[0], &n.hd[0], n.ht[1],
                                          &n.hd[1], parties, params.get());
    });
}

LONG prepare_add_to_conference(Service::Request& r) {
    const HCALL h = r.in.u32();
    CallArgs c;
    // The handle must be an owner's handle of the conference call, so a bad one is reported with
    // the conference error code.
    if (LONG rc = call_args(r, h, &c, true, LINEERR_INVALCONFCALLHANDLE)) return rc;
    ParamsArg params;
    if (!read_params(r.in, c.api, &params)) return LINEERR_INVALCALLPARAMS;
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    EntryPoints& t = *c.tspi;
    MV_NEED(TSPI_linePrepareAddToConference);
    std::shared_lock gate(c.dev->gate);
    auto nc = make_calls(r.service, *c.dev, c.open, 1);
    return run_with_calls(r, c.app, nc, [&](DRV_REQUESTID id, NewCalls& n) {
        return t.TSPI_linePrepareAddToConference(id, c.hd, n.ht[0], &n.hd[0], params.get());
    });
}

LONG park(Service::Request& r) {
    const HCALL h = r.in.u32();
    const DWORD mode = r.in.u32();
    const WideArg directed = read_wide(r.in);
    const DWORD total = r.in.u32();  // the non-directed address's VARSTRING
    // The application chooses the size and the service allocates it, so it is limited before use.
    if (!r.in.ok() || total > wire::kMaxData) return LINEERR_INVALPARAM;
    // Only a non-directed park returns an address, so only that mode insists on room for the
    // VARSTRING head.
    if (mode == LINEPARKMODE_NONDIRECTED && total < sizeof(VARSTRING))
        return LINEERR_STRUCTURETOOSMALL;
    // The provider may fill the address until it completes the request; the
    // application gets it with the reply.
    auto address = std::make_shared<std::vector<BYTE>>(total ? total : 0, 0);
    // Tells the provider how much room the VARSTRING has.
    if (total) tapi::set_field(address->data(), 0, total);
    return on_call(
        r, h, true,
        [&](EntryPoints& t, DRV_REQUESTID id, const CallArgs& c) -> LONG {
            if (!t.TSPI_linePark) return LINEERR_OPERATIONUNAVAIL;
            return t.TSPI_linePark(
                id, c.hd, mode, directed.get(),
                total ? reinterpret_cast<LPVARSTRING>(address->data()) : nullptr);
        },
        [address](LONG result, std::string* payload) {
            // Without success, or without a buffer, the reply carries no address.
            if (result != 0 || address->empty()) return;
            // Mending comes before the used size is read, because that size sets how many bytes
            // are copied. In a 100-byte buffer a claimed 5000 is first cut to 100.
            tapi::mend_filled(tapi::kVarString, address->data(),
                              static_cast<DWORD>(address->size()), sizeof(VARSTRING));
            const DWORD used = tapi::field(address->data(), 8);
            payload->assign(reinterpret_cast<const char*>(address->data()), used);
        });
}

LONG unpark_or_pickup(Service::Request& r, bool pickup) {
    const HLINE h = r.in.u32();
    const DWORD address = r.in.u32();
    const WideArg dest = read_wide(r.in);
    // Read for unpark as well, to match the shared argument layout, but only pickup passes it on.
    const WideArg group = read_wide(r.in);
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    LineArgs l;
    if (LONG rc = line_args(r, h, &l)) return rc;
    EntryPoints& t = *l.tspi;
    // The entry point is tested before a call is made for the request.
    if (pickup ? !t.TSPI_linePickup : !t.TSPI_lineUnpark) return LINEERR_OPERATIONUNAVAIL;
    std::shared_lock gate(l.dev->gate);
    auto nc = make_calls(r.service, *l.dev, h, 1);
    return run_with_calls(r, l.app, nc, [&](DRV_REQUESTID id, NewCalls& n) {
        return pickup ? t.TSPI_linePickup(id, l.hd, address, n.ht[0], &n.hd[0], dest.get(),
                                          group.get())
                      : t.TSPI_lineUnpark(id, l.hd, address, n.ht[0], &n.hd[0], dest.get());
    });
}

LONG forward(Service::Request& r) {
    const HLINE h = r.in.u32();
    const DWORD all = r.in.u32(), address = r.in.u32();
    const BytesArg list = read_bytes(r.in);
    const DWORD rings = r.in.u32();
    LineArgs l;
    if (LONG rc = line_args(r, h, &l)) return rc;
    ParamsArg params;
    if (!read_params(r.in, l.api, &params)) return LINEERR_INVALCALLPARAMS;
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    // A writable copy, since the provider takes a pointer that is not const. The check below runs
    // on the very bytes that are later passed on.
    std::vector<BYTE> forward_list(list.data.begin(), list.data.end());
    if (list.present &&
        !tapi::forward_list_valid(reinterpret_cast<const LINEFORWARDLIST*>(forward_list.data()),
                                  static_cast<DWORD>(forward_list.size())))
        return LINEERR_INVALPARAM;
    EntryPoints& t = *l.tspi;
    MV_NEED(TSPI_lineForward);
    std::shared_lock gate(l.dev->gate);
    // Marked optional: the provider may accept the forwarding without making a consultation call.
    // The service's call is then freed and the application's handle comes back as 0.
    auto nc = make_calls(r.service, *l.dev, h, 1, true);
    return run_with_calls(r, l.app, nc, [&](DRV_REQUESTID id, NewCalls& n) {
        return t.TSPI_lineForward(
            id, l.hd, all, address,
            list.present ? reinterpret_cast<LPLINEFORWARDLIST>(forward_list.data()) : nullptr,
            rings, n.ht[0], &n.hd[0], params.get());
    });
}

LONG set_terminal(Service::Request& r) {
    const HLINE line = r.in.u32();
    const DWORD address = r.in.u32();
    const HCALL call = r.in.u32();
    const DWORD select = r.in.u32(), modes = r.in.u32(), terminal = r.in.u32(), enable = r.in.u32();
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    LineArgs l;
    CallArgs c;
    // The selector decides which handle counts. For a call, the line is taken from the call, and
    // ownership is not required. For a line or an address the call handle is ignored, and any
    // other selector is refused.
    if (select == LINECALLSELECT_CALL) {
        if (LONG rc = call_args(r, call, &c)) return rc;
        l = {c.dev, c.tspi, c.hd_line, c.app, c.api};
    } else if (select == LINECALLSELECT_LINE || select == LINECALLSELECT_ADDRESS) {
        if (LONG rc = line_args(r, line, &l)) return rc;
    } else {
        return LINEERR_INVALCALLSELECT;
    }
    EntryPoints& t = *l.tspi;
    MV_NEED(TSPI_lineSetTerminal);
    std::shared_lock gate(l.dev->gate);
    return r.service.run_async(r, l.app, false, [&](DRV_REQUESTID id) {
        // The provider gets a call handle only when a call was selected. Otherwise it is null,
        // whatever the application sent.
        return t.TSPI_lineSetTerminal(id, l.hd, address,
                                      select == LINECALLSELECT_CALL ? c.hd : nullptr, select, modes,
                                      terminal, enable);
    });
}

LONG set_call_params(Service::Request& r) {
    const HCALL h = r.in.u32();
    const DWORD bearer = r.in.u32(), min_rate = r.in.u32(), max_rate = r.in.u32();
    const BytesArg dial = read_bytes(r.in);
    // Longer input is accepted, but only the size of LINEDIALPARAMS is copied.
    if (!r.in.ok() || (dial.present && dial.size() < sizeof(LINEDIALPARAMS)))
        return LINEERR_INVALPARAM;
    LINEDIALPARAMS params{};
    if (dial.present) std::memcpy(&params, dial.data.data(), sizeof params);
    return on_call(r, h, true, [&](EntryPoints& t, DRV_REQUESTID id, const CallArgs& c) -> LONG {
        if (!t.TSPI_lineSetCallParams) return LINEERR_OPERATIONUNAVAIL;
        // The pointer leads to a local variable, so it is good only while the entry point runs.
        // Null tells the provider that no dial parameters were given.
        return t.TSPI_lineSetCallParams(id, c.hd, bearer, min_rate, max_rate,
                                        dial.present ? &params : nullptr);
    });
}

// Device-specific requests: the parameters go to the provider and come back
// to the application with the reply, as the provider left them.
LONG dev_specific(Service::Request& r, bool feature) {
    const HLINE h = r.in.u32();
    const DWORD address_or_feature = r.in.u32();
    const HCALL call = r.in.u32();
    const BytesArg given = read_bytes(r.in);
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    LineArgs l;
    if (LONG rc = line_args(r, h, &l)) return rc;
    CallArgs c;
    // The feature request has no call argument, so a handle sent with it is not looked at.
    // Otherwise a non-zero handle must name a call on the same device as the line.
    if (!feature && call) {
        if (LONG rc = call_args(r, call, &c)) return rc;
        if (c.dev != l.dev) return LINEERR_INVALCALLHANDLE;
    }
    EntryPoints& t = *l.tspi;
    if (feature ? !t.TSPI_lineDevSpecificFeature : !t.TSPI_lineDevSpecific)
        return LINEERR_OPERATIONUNAVAIL;
    // Shared with the completion lambda, because the provider may go on writing to the block until
    // it completes the request. The lambda does not look at the result, so the block is returned
    // after a failure too.
    auto params = std::make_shared<std::string>(given.data);
    std::shared_lock gate(l.dev->gate);
    return r.service.run_async(
        r, l.app, false,
        [&](DRV_REQUESTID id) {
            void* p = given.present ? params->data() : nullptr;
            const auto size = static_cast<DWORD>(params->size());
            return feature ? t.TSPI_lineDevSpecificFeature(id, l.hd, address_or_feature, p, size)
                           : t.TSPI_lineDevSpecific(id, l.hd, address_or_feature,
                                                    call ? c.hd : nullptr, p, size);
        },
        [params](LONG, std::string* payload) { *payload = *params; });
}

}  // namespace

// Picks the handler for a request. Where one handler serves several functions, a flag or the
// function itself tells it which entry point to use, so a new function needs both a case here and
// a branch in its handler.
std::optional<LONG> serve_call_request(wire::Fn fn, Service::Request& r) {
    switch (fn) {
        case Fn::LineGetCallInfo:
            return get_call_info(r);
        case Fn::LineGetCallStatus:
            return get_call_status(r);
        case Fn::LineSetMediaMode:
            return set_media_mode(r);
        case Fn::LineMonitorMedia:
            return monitor(r, false);
        case Fn::LineMonitorDigits:
            return monitor(r, true);
        case Fn::LineMonitorTones:
            return monitor_tones(r);
        case Fn::LineGatherDigits:
            return gather_digits(r);
        case Fn::LineGenerateDigits:
            return generate(r, false);
        case Fn::LineGenerateTone:
            return generate(r, true);
        case Fn::LineSetAppSpecific:
            return set_app_specific(r);
        case Fn::LineDeallocateCall:
            return deallocate_call(r);
        case Fn::LineMakeCall:
            return make_call(r);
        case Fn::LineAnswer:
        case Fn::LineAccept:
        case Fn::LineDrop:
        case Fn::LineSendUserUserInfo:
            return answer_accept_drop(r, fn);
        case Fn::LineDial:
            return dial_or_blind(r, false);
        case Fn::LineBlindTransfer:
            return dial_or_blind(r, true);
        case Fn::LineHold:
        case Fn::LineUnhold:
        case Fn::LineRemoveFromConference:
            return one_call(r, fn);
        case Fn::LineSwapHold:
            return swap_hold(r);
        case Fn::LineSetupTransfer:
            return setup_transfer(r);
        case Fn::LineCompleteTransfer:
            return complete_transfer(r);
        case Fn::LineSetupConference:
            return setup_conference(r);
        case Fn::LinePrepareAddToConference:
            return prepare_add_to_conference(r);
        case Fn::LineAddToConference:
            return add_to_conference(r);
        case Fn::LinePark:
            return park(r);
        case Fn::LineUnpark:
            return unpark_or_pickup(r, false);
        case Fn::LinePickup:
            return unpark_or_pickup(r, true);
        case Fn::LineForward:
            return forward(r);
        case Fn::LineSetTerminal:
            return set_terminal(r);
        case Fn::LineSetCallParams:
            return set_call_params(r);
        case Fn::LineDevSpecific:
            return dev_specific(r, false);
        case Fn::LineDevSpecificFeature:
            return dev_specific(r, true);
        // A function that is not in this list is answered with kNotMine, not with an error, so the
        // caller can tell it apart from a request that failed.
        default:
            return kNotMine;
    }
}

}  // namespace mv::tapisrv
