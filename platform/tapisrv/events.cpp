// What providers tell the service (completions, line and phone events) and
// the messages that reach the applications from it.
#include "platform/kobj/tick_clock.h"
#include "platform/tapisrv/service.h"

namespace mv::tapisrv {
namespace {

// Queues the close instead of doing it here, since on_line_event calls this with `mutex` held. The
// id and handle are copied into the job, which can run after the event has returned; the service
// is taken by reference and has to outlive the job.
void worker_close_line(Service& s, DWORD device, HTAPILINE ht) {
    s.pool.run([&s, device, ht] { s.force_close_line(device, ht); });
}

}  // namespace

void line_event_proc(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR p1, DWORD_PTR p2,
                     DWORD_PTR p3) {
    // The callback gets no context argument, so the service is looked up on each event; with none
    // current, the event is dropped silently.
    if (Service* s = current_service()) s->on_line_event(htLine, htCall, message, p1, p2, p3);
}

void phone_event_proc(HTAPIPHONE htPhone, DWORD message, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3) {
    if (Service* s = current_service()) s->on_phone_event(htPhone, message, p1, p2, p3);
}

// --- messages -----------------------------------------------------------------

void Service::send_line_message_locked(HLINE open, DWORD device_handle, DWORD message, DWORD_PTR p1,
                                       DWORD_PTR p2, DWORD_PTR p3, std::string payload) {
    // `open` picks the recipient, while `device_handle` is what the application sees in the
    // message: an HCALL for call events, the HLINE itself for line events. The caller holds
    // `mutex`. If the open, its application or a live connection is gone, the message is dropped
    // without a log entry.
    auto o = line_opens.find(open);
    if (o == line_opens.end()) return;
    auto a = line_apps.find(o->second.app);
    if (a == line_apps.end() || !a->second.conn->alive()) return;
    wire::Message m;
    m.app = a->first;
    // The instance comes from the open, so one event sent to two opens carries each one's own
    // value.
    m.message = {device_handle, message, o->second.instance, p1, p2, p3};
    m.payload = std::move(payload);
    a->second.conn->send_message(wire::encode_message(m));
}

// Works as the line version does, but the open handle is also the device handle in the message,
// and `m.phone` marks it as a phone message.
void Service::send_phone_message_locked(HPHONE open, DWORD message, DWORD_PTR p1, DWORD_PTR p2,
                                        DWORD_PTR p3) {
    auto o = phone_opens.find(open);
    if (o == phone_opens.end()) return;
    auto a = phone_apps.find(o->second.app);
    if (a == phone_apps.end() || !a->second.conn->alive()) return;
    wire::Message m;
    m.app = a->first;
    m.phone = 1;
    m.message = {open, message, o->second.instance, p1, p2, p3};
    a->second.conn->send_message(wire::encode_message(m));
}

void Service::finish_request_locked(Pending& p, LONG result) {
    std::string payload;
    // Runs before the connection is checked, so the request's follow-up happens even when the
    // application has gone. It also has to come before the message is built, because it may fill
    // the payload.
    if (p.on_done) p.on_done(result, &payload);
    if (!p.conn || !p.conn->alive()) return;
    wire::Message m;
    m.app = p.app;
    m.phone = p.phone ? 1 : 0;
    // The reply carries the request id in dwParam1 and the result in dwParam2. Going through DWORD
    // stops sign extension where DWORD_PTR is 64 bits: -1 is sent as 0x00000000FFFFFFFF, not as
    // all ones.
    m.message = {0,
                 p.phone ? PHONE_REPLY : LINE_REPLY,
                 0,
                 p.id,
                 static_cast<DWORD_PTR>(static_cast<DWORD>(result)),
                 0};
    m.payload = std::move(payload);
    p.conn->send_message(wire::encode_message(m));
}

// --- completions --------------------------------------------------------------

void Service::on_completion(DRV_REQUESTID request, LONG result) {
    std::lock_guard lock(mutex);
    auto it = pending.find(request);
    if (it == pending.end()) {
        log("a completion of request %u that is not pending (%08x): dropped", request,
            static_cast<unsigned>(result));
        return;
    }
    Pending& p = it->second;
    // An early completion sends nothing and leaves the entry in `pending` with its result stored.
    // A second one returns before touching `early_result`, so the first result stands.
    if (p.in_call) {
        if (p.completed_early) {
            log("request %u completed twice: the second completion is dropped", request);
            return;
        }
        // Told before the entry point returned: kept until it has.
        p.completed_early = true;
        p.early_result = result;
        return;
    }
    // `p` refers into the map entry, so the erase has to come last.
    finish_request_locked(p, result);
    pending.erase(it);
}

// --- line events --------------------------------------------------------------

// The device whose open line the provider knows as `ht`; null when none.
static LineDevice* open_line_by_ht(Service& s, HTAPILINE ht) {
    for (auto& d : s.lines)
        if (d->open && d->ht == ht) return d.get();
    return nullptr;
}

// Gives the new call to the applications: the first open with owner
// privilege for its media mode owns it, every open with monitor privilege
// monitors it.
static void announce_call(Service& s, Call& call, LineDevice& dev, DWORD media) {
    // Set once, so only a call's first LINE_CALLSTATE hands out handles here; later ones go to the
    // handles the call already has.
    call.announced = true;
    // The call may have handles already. If one of them is an owner, no further owner is chosen
    // below.
    bool owned = false;
    for (HCALL h : call.handles)
        if (s.call_handles[h].privilege == LINECALLPRIVILEGE_OWNER) owned = true;
    for (HLINE oh : dev.opens) {
        LineOpen& o = s.line_opens[oh];
        bool has = false;
        for (HCALL h : call.handles)
            if (s.call_handles[h].open == oh) has = true;
        if (has) continue;
        // With media 0 any owner open qualifies. For media 0x10, an owner open with modes 0x4 is
        // passed over and a later one with 0x10 gets the call. Opens that miss ownership,
        // including those after the owner is found, still get a monitor handle if they have that
        // privilege.
        if (!owned && (o.privileges & LINECALLPRIVILEGE_OWNER) &&
            (media == 0 || (o.media_modes & media))) {
            s.add_call_handle_locked(call, o, LINECALLPRIVILEGE_OWNER, false);
            owned = true;
        } else if (o.privileges & LINECALLPRIVILEGE_MONITOR) {
            s.add_call_handle_locked(call, o, LINECALLPRIVILEGE_MONITOR, false);
        }
    }
}

void Service::on_line_event(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR p1,
                            DWORD_PTR p2, DWORD_PTR p3) {
    std::lock_guard lock(mutex);
    // Read once, so every recipient of a digit, media, gather, generate or tone event gets the
    // same time.
    const DWORD tick = GetTickCount();
    auto call_it = htCall ? calls.find(htCall) : calls.end();
    Call* call = call_it != calls.end() ? &call_it->second : nullptr;
    // A known call decides the device and `htLine` is then ignored; otherwise the device is found
    // by `htLine` and may be null.
    LineDevice* dev = call ? line_device(call->device) : open_line_by_ht(*this, htLine);
    // In this switch `return` means the event was dealt with, while `break` leads to the log line
    // at the end that reports it as dropped.
    switch (message) {
        case LINE_NEWCALL: {
            // dwParam2 is the provider's out pointer for the new call handle. It is zeroed first,
            // so a refusal reads back as a null handle.
            auto* out = reinterpret_cast<LPHTAPICALL>(p2);
            if (!out) return;
            *out = 0;
            if (!dev) {
                log("LINE_NEWCALL on a line that is not open: refused");
                return;
            }
            // Applications hear nothing of the call yet: it is announced with its first
            // LINE_CALLSTATE.
            Call c;
            c.ht = new_handle_locked();
            c.device = dev->id;
            c.hd = reinterpret_cast<HDRVCALL>(p1);
            c.have_hd = true;
            calls[c.ht] = c;
            dev->calls.insert(c.ht);
            *out = c.ht;
            return;
        }
        case LINE_CALLSTATE: {
            if (!call || !dev) break;
            call->state = static_cast<DWORD>(p1);
            // Zero means no media mode was given, so the stored one stays.
            if (p3) call->media_mode = static_cast<DWORD>(p3);
            // Has to precede the loop, so that handles created here receive this very state.
            if (!call->announced) announce_call(*this, *call, *dev, static_cast<DWORD>(p3));
            for (HCALL h : call->handles) {
                CallHandle& ch = call_handles[h];
                // The provider's dwParam3 is not passed on. A handle's first LINE_CALLSTATE
                // carries its privilege there, and later ones carry 0.
                const DWORD privilege = ch.told ? 0 : ch.privilege;
                ch.told = true;
                send_line_message_locked(ch.open, h, LINE_CALLSTATE, p1, p2, privilege);
            }
            // With no handles left, no application can release the idle call, so the service
            // closes it itself.
            if (call->state == LINECALLSTATE_IDLE && call->handles.empty() && !call->closing) {
                // The job keeps ids, not pointers, and looks the device up again, since it may
                // have gone by then.
                const HTAPICALL ht = call->ht;
                const DWORD device = dev->id;
                pool.run([this, ht, device] {
                    if (LineDevice* d = line_device(device)) close_calls(*d, {ht});
                });
            }
            return;
        }
        case LINE_CALLINFO:
        case LINE_CALLDEVSPECIFIC:
        case LINE_CALLDEVSPECIFICFEATURE: {
            if (!call) break;
            const DWORD to = message == LINE_CALLINFO          ? LINE_CALLINFO
                             : message == LINE_CALLDEVSPECIFIC ? LINE_DEVSPECIFIC
                                                               : LINE_DEVSPECIFICFEATURE;
            // Handles that have not had a LINE_CALLSTATE are skipped, so that message is the first
            // an application gets for a call.
            for (HCALL h : call->handles)
                if (call_handles[h].told)
                    send_line_message_locked(call_handles[h].open, h, to, p1, p2, p3);
            return;
        }
        case LINE_MONITORDIGITS:
        case LINE_MONITORMEDIA: {
            if (!call) break;
            for (HCALL h : call->handles) {
                const CallHandle& ch = call_handles[h];
                // Digits carry their mode in dwParam2, media their mode in dwParam1.
                const bool wanted = message == LINE_MONITORDIGITS ? (ch.digit_modes & p2) != 0
                                                                  : (ch.media_modes & p1) != 0;
                if (ch.told && wanted) send_line_message_locked(ch.open, h, message, p1, p2, tick);
            }
            return;
        }
        case LINE_GATHERDIGITS: {
            // dwParam2 is the key of the gather, so neither the call nor the line is consulted.
            auto g = gathers.find(static_cast<DWORD>(p2));
            if (g == gathers.end()) break;
            const HCALL h = g->second.handle;
            // The end-to-end id, then the digits as the application's
            // buffer takes them.
            const DWORD end_to_end = g->first;
            std::string digits(reinterpret_cast<const char*>(&end_to_end), sizeof end_to_end);
            // One byte per character keeps the length: "12#" gives three bytes after the four of
            // the id, and a character outside ASCII becomes '?'.
            for (char16_t c : g->second.buffer)
                digits.push_back(c < 0x80 ? static_cast<char>(c) : '?');
            auto ch = call_handles.find(h);
            if (ch != call_handles.end())
                send_line_message_locked(ch->second.open, h, LINE_GATHERDIGITS, p1, 0, tick,
                                         std::move(digits));
            // The gather ends with this event, even if its handle has gone and no message was
            // sent.
            gathers.erase(g);
            return;
        }
        case LINE_GENERATE:
        case LINE_MONITORTONE: {
            auto& table = message == LINE_GENERATE ? generates : tone_lists;
            auto it = table.find(static_cast<DWORD>(p2));
            if (it == table.end()) break;
            auto ch = call_handles.find(it->second);
            if (ch != call_handles.end())
                send_line_message_locked(ch->second.open, it->second, message, p1, 0, tick);
            // A generation finishes once, so its entry goes; a tone list stays, because its tones
            // can be heard again.
            if (message == LINE_GENERATE) table.erase(it);
            return;
        }
        case LINE_LINEDEVSTATE:
        case LINE_ADDRESSSTATE:
        case LINE_DEVSPECIFIC:
        case LINE_DEVSPECIFICFEATURE: {
            if (!dev) break;
            // Tied to a call, these go to its told handles; otherwise they go to the line's opens
            // below.
            if (call && (message == LINE_DEVSPECIFIC || message == LINE_DEVSPECIFICFEATURE)) {
                for (HCALL h : call->handles)
                    if (call_handles[h].told)
                        send_line_message_locked(call_handles[h].open, h, message, p1, p2, p3);
                return;
            }
            for (HLINE oh : dev->opens) {
                const LineOpen& o = line_opens[oh];
                // An open gets only the states it asked for, except LINEDEVSTATE_REINIT, which
                // reaches every open.
                if (message == LINE_LINEDEVSTATE && !(o.line_states & p1) &&
                    p1 != LINEDEVSTATE_REINIT)
                    continue;
                // dwParam1 is the address id here, so the mask is tested against dwParam2.
                if (message == LINE_ADDRESSSTATE && !(o.address_states & p2)) continue;
                send_line_message_locked(oh, oh, message, p1, p2, p3);
            }
            return;
        }
        case LINE_CLOSE: {
            if (!dev) break;
            log("the provider closed line %u", dev->id);
            worker_close_line(*this, dev->id, dev->ht);
            return;
        }
        case LINE_CREATE:
        case LINE_REMOVE:
            log("a provider's line device %s (message %u): not taken",
                message == LINE_CREATE ? "arrived" : "went", message);
            return;
        default:
            break;
    }
    log("line event %u for line %u, call %u dropped", message, htLine, htCall);
}

// --- phone events -------------------------------------------------------------

void Service::on_phone_event(HTAPIPHONE htPhone, DWORD message, DWORD_PTR p1, DWORD_PTR p2,
                             DWORD_PTR p3) {
    std::lock_guard lock(mutex);
    PhoneDevice* dev = nullptr;
    for (auto& d : phones)
        if (d->open && d->ht == htPhone) dev = d.get();
    if (!dev) {
        log("phone event %u for phone %u that is not open: dropped", message, htPhone);
        return;
    }
    switch (message) {
        case PHONE_BUTTON:
        case PHONE_STATE:
        case PHONE_DEVSPECIFIC:
            for (HPHONE oh : dev->opens) {
                const PhoneOpen& o = phone_opens[oh];
                // As for lines, PHONESTATE_REINIT passes whatever the open asked for.
                if (message == PHONE_STATE && !(o.phone_states & p1) && p1 != PHONESTATE_REINIT)
                    continue;
                // Both masks must match: an open with modes 0x2 and states 0x1 gets p2 = 2 with p3
                // = 1, but not p2 = 2 with p3 = 2. PHONE_DEVSPECIFIC has no filter.
                if (message == PHONE_BUTTON && (!(o.button_modes & p2) || !(o.button_states & p3)))
                    continue;
                send_phone_message_locked(oh, message, p1, p2, p3);
            }
            return;
        case PHONE_CLOSE: {
            log("the provider closed phone %u", dev->id);
            // Copied so that the job, which runs after `mutex` is released, does not hold on to
            // `dev`.
            const DWORD id = dev->id;
            const HTAPIPHONE ht = dev->ht;
            pool.run([this, id, ht] { force_close_phone(id, ht); });
            return;
        }
        default:
            log("phone event %u for phone %u dropped", message, dev->id);
    }
}

}  // namespace mv::tapisrv
