// Phone applications and phone devices.
#include <cstring>

#include "platform/kobj/kernel_objects.h"
#include "platform/loader/process.h"
#include "platform/tapisrv/handlers.h"

namespace mv::tapisrv {
namespace {

using wire::Fn;

// The phone counterpart of the line lookup result. The pointers are used after the mutex is
// released, so the device must outlive the request.
struct DeviceArgs {
    PhoneDevice* dev = nullptr;
    EntryPoints* tspi = nullptr;
    DWORD tspi_version = 0;
};

// The application is checked first, then the device; an uninitialised provider makes its phones
// look unknown. *out is written only on success.
LONG device_of(Service::Request& r, HPHONEAPP app, DWORD id, DeviceArgs* out) {
    std::lock_guard lock(r.service.mutex);
    if (!r.service.phone_app(r.conn, app)) return PHONEERR_INVALAPPHANDLE;
    PhoneDevice* dev = r.service.phone_device(id);
    if (!dev || !dev->provider->initialised) return PHONEERR_BADDEVICEID;
    *out = {dev, &dev->provider->tspi, dev->tspi_version};
    return 0;
}

// What a request on an open phone needs, copied out under the mutex so that the provider can be
// called without it.
struct OpenArgs {
    PhoneDevice* dev = nullptr;
    EntryPoints* tspi = nullptr;
    HDRVPHONE hd = nullptr;
    // Kept for the asynchronous requests, which hand it to run_async.
    HPHONEAPP app = 0;
    DWORD api = 0;
};

// Resolves an application's phone handle. With owner set, an open that only monitors is refused
// with PHONEERR_NOTOWNER; the queries leave it at false and so serve both kinds.
LONG open_of(Service::Request& r, HPHONE h, OpenArgs* out, bool owner = false) {
    std::lock_guard lock(r.service.mutex);
    PhoneOpen* o = r.service.phone_open(r.conn, h);
    // An unknown handle gives a null device here, so the next test answers unknown handles and
    // closed devices alike.
    PhoneDevice* dev = o ? r.service.phone_device(o->device) : nullptr;
    if (!dev || !dev->open) return PHONEERR_INVALPHONEHANDLE;
    if (owner && o->privilege != PHONEPRIVILEGE_OWNER) return PHONEERR_NOTOWNER;
    *out = {dev, &dev->provider->tspi, dev->hd, o->app, o->api_version};
    return 0;
}

// Expects a local OpenArgs named o and returns from the function that uses it, so it belongs after
// open_of and before anything that would need undoing.
#define MV_NEED(entry) \
    if (!o.tspi->entry) return PHONEERR_OPERATIONUNAVAIL

// Settles on the highest version common to the application and the provider, and answers it with
// the provider's extension id.
LONG negotiate_api(Service::Request& r) {
    const HPHONEAPP app = r.in.u32();
    const DWORD id = r.in.u32(), low = r.in.u32(), high = r.in.u32();
    if (!r.in.ok()) return PHONEERR_INVALPARAM;
    DeviceArgs d;
    if (LONG rc = device_of(r, app, id, &d)) return rc;
    // An application asking for 0x00010004 to 0x00020000 at a provider of 0x00020002 gets
    // 0x00020000, its own upper bound. If it insists on at least 0x00030000, top falls below low
    // and the request fails.
    const DWORD top = high < d.tspi_version ? high : d.tspi_version;
    if (high < TAPI_VERSION_1_3 || top < low || top < TAPI_VERSION_1_3)
        return PHONEERR_INCOMPATIBLEAPIVERSION;
    // Remains zero if the provider has no extension entry point or it fails; the version
    // negotiation still succeeds.
    PHONEEXTENSIONID ext{};
    if (d.tspi->TSPI_phoneGetExtensionID &&
        d.tspi->TSPI_phoneGetExtensionID(id, d.tspi_version, &ext) != 0)
        ext = {};
    r.out.u32(top).bytes(&ext, sizeof ext);
    return 0;
}

// The application's API version is only checked against the range; the provider is called with its
// own version and picks the extension version between low and high.
LONG negotiate_ext(Service::Request& r) {
    const HPHONEAPP app = r.in.u32();
    const DWORD id = r.in.u32(), api = r.in.u32(), low = r.in.u32(), high = r.in.u32();
    if (!r.in.ok()) return PHONEERR_INVALPARAM;
    DeviceArgs d;
    if (LONG rc = device_of(r, app, id, &d)) return rc;
    if (api < TAPI_VERSION_1_3 || api > d.tspi_version) return PHONEERR_INCOMPATIBLEAPIVERSION;
    if (!d.tspi->TSPI_phoneNegotiateExtVersion) return PHONEERR_OPERATIONUNAVAIL;
    DWORD ext = 0;
    const LONG rc = d.tspi->TSPI_phoneNegotiateExtVersion(id, d.tspi_version, low, high, &ext);
    if (rc == 0) r.out.u32(ext);
    return rc;
}

// The application's version sets how large its buffer must at least be, the provider's version how
// much the provider fills. fill_structure bridges the two.
LONG get_dev_caps(Service::Request& r) {
    const HPHONEAPP app = r.in.u32();
    const DWORD id = r.in.u32(), api = r.in.u32(), ext = r.in.u32(), total = r.in.u32();
    if (!r.in.ok()) return PHONEERR_INVALPARAM;
    DeviceArgs d;
    if (LONG rc = device_of(r, app, id, &d)) return rc;
    if (api < TAPI_VERSION_1_3 || api > d.tspi_version) return PHONEERR_INCOMPATIBLEAPIVERSION;
    auto fn = d.tspi->TSPI_phoneGetDevCaps;
    if (!fn) return PHONEERR_OPERATIONUNAVAIL;
    std::shared_lock gate(d.dev->gate);
    return fill_structure(
        r, tapi::kPhoneCaps, total, tapi::fixed_size(tapi::kPhoneCaps, api),
        provider_fixed_size(tapi::kPhoneCaps, d.tspi_version), PHONEERR_STRUCTURETOOSMALL,
        [&](BYTE* b) { return fn(id, d.tspi_version, ext, reinterpret_cast<LPPHONECAPS>(b)); });
}

// The first open of a phone opens it at the provider; later ones share that provider handle and
// get only a PhoneOpen of their own.
LONG phone_open(Service::Request& r) {
    const HPHONEAPP app = r.in.u32();
    const DWORD id = r.in.u32();
    const auto instance = static_cast<DWORD_PTR>(r.in.u64());
    const DWORD api = r.in.u32(), ext = r.in.u32(), privilege = r.in.u32();
    if (!r.in.ok()) return PHONEERR_INVALPARAM;
    DeviceArgs d;
    if (LONG rc = device_of(r, app, id, &d)) return rc;
    if (api < TAPI_VERSION_1_3 || api > d.tspi_version) return PHONEERR_INCOMPATIBLEAPIVERSION;
    // Exactly one of the two privileges must be given; unlike on a line they cannot be combined.
    if (privilege != PHONEPRIVILEGE_OWNER && privilege != PHONEPRIVILEGE_MONITOR)
        return PHONEERR_INVALPRIVILEGE;
    if (!d.tspi->TSPI_phoneOpen) return PHONEERR_OPERATIONUNAVAIL;
    Service& s = r.service;
    PhoneDevice& dev = *d.dev;
    // Held to the end of the request, so the owner check, the provider's open and the recording of
    // the new open act as one step against other opens and closes of this phone.
    std::unique_lock gate(dev.gate);
    bool opened = false;
    {
        std::lock_guard lock(s.mutex);
        opened = dev.open;
        // One owner at a time.
        if (privilege == PHONEPRIVILEGE_OWNER)
            for (HPHONE oh : dev.opens)
                if (s.phone_opens[oh].privilege == PHONEPRIVILEGE_OWNER) return PHONEERR_INUSE;
    }
    if (!opened) {
        // Made before the provider is called, which receives it as the service's name for this
        // phone in its events.
        HTAPIPHONE ht = 0;
        {
            std::lock_guard lock(s.mutex);
            ht = s.new_handle_locked();
        }
        HDRVPHONE hd = nullptr;
        const LONG rc = d.tspi->TSPI_phoneOpen(id, ht, &hd, d.tspi_version, phone_event_proc);
        if (rc != 0) return rc;
        // This lock ends with the enclosing block, which is why the mutex can be taken again
        // further down.
        std::lock_guard lock(s.mutex);
        dev.open = true;
        dev.ht = ht;
        dev.hd = hd;
    }
    // Done for every open that names an extension version, on the provider handle the opens share.
    if (ext && d.tspi->TSPI_phoneSelectExtVersion) d.tspi->TSPI_phoneSelectExtVersion(dev.hd, ext);
    std::lock_guard lock(s.mutex);
    // Looked up again because the application may have been shut down while the mutex was free.
    PhoneApp* a = s.phone_app(r.conn, app);
    if (!a) return PHONEERR_INVALAPPHANDLE;
    PhoneOpen o;
    o.h = s.new_handle_locked();
    o.app = app;
    o.device = id;
    o.instance = instance;
    o.api_version = api;
    o.privilege = privilege;
    // The open is entered in the service's table, the device's list and the application's set;
    // close_phone_open removes it from the same three.
    s.phone_opens[o.h] = o;
    dev.opens.push_back(o.h);
    a->opens.insert(o.h);
    r.out.u32(o.h);
    return 0;
}

// Verifies that the handle belongs to this connection. The mutex is released before
// close_phone_open, which locks it itself.
LONG phone_close(Service::Request& r) {
    const HPHONE h = r.in.u32();
    {
        std::lock_guard lock(r.service.mutex);
        if (!r.in.ok() || !r.service.phone_open(r.conn, h)) return PHONEERR_INVALPHONEHANDLE;
    }
    r.service.close_phone_open(h);
    return 0;
}

// The provider fills the status of the device; the numbers of owners and monitors are then
// overwritten with the service's own, since the provider sees a single open however many
// applications share it.
LONG get_status(Service::Request& r) {
    const HPHONE h = r.in.u32();
    const DWORD total = r.in.u32();
    if (!r.in.ok()) return PHONEERR_INVALPARAM;
    OpenArgs o;
    if (LONG rc = open_of(r, h, &o)) return rc;
    MV_NEED(TSPI_phoneGetStatus);
    Service& s = r.service;
    std::shared_lock gate(o.dev->gate);
    return fill_structure(
        r, tapi::kPhoneStatus, total, tapi::fixed_size(tapi::kPhoneStatus, o.api),
        provider_fixed_size(tapi::kPhoneStatus, o.dev->tspi_version), PHONEERR_STRUCTURETOOSMALL,
        [&](BYTE* b) {
            return o.tspi->TSPI_phoneGetStatus(o.hd, reinterpret_cast<LPPHONESTATUS>(b));
        },
        [&](BYTE* b) {
            auto* st = reinterpret_cast<PHONESTATUS*>(b);
            // Taken inside the gate, which is already held shared: gate first, mutex second, as in
            // the other handlers.
            std::lock_guard lock(s.mutex);
            DWORD owners = 0, monitors = 0;
            for (HPHONE oh : o.dev->opens)
                (s.phone_opens[oh].privilege == PHONEPRIVILEGE_OWNER ? owners : monitors)++;
            st->dwNumOwners = owners;
            st->dwNumMonitors = monitors;
        });
}

// Stores the masks of this open, then sets the provider to the union over all opens, so that one
// application's narrower choice does not silence another.
LONG set_status_messages(Service::Request& r) {
    const HPHONE h = r.in.u32();
    const DWORD states = r.in.u32(), modes = r.in.u32(), button_states = r.in.u32();
    if (!r.in.ok()) return PHONEERR_INVALPARAM;
    OpenArgs o;
    if (LONG rc = open_of(r, h, &o)) return rc;
    DWORD all_states = 0, all_modes = 0, all_buttons = 0;
    {
        std::lock_guard lock(r.service.mutex);
        PhoneOpen& po = r.service.phone_opens[h];
        po.phone_states = states;
        po.button_modes = modes;
        po.button_states = button_states;
        // Includes the open just changed, because its new masks were stored first. If one open
        // wants button modes 0x2 and another 0x4, the provider gets 0x6.
        for (HPHONE oh : o.dev->opens) {
            const PhoneOpen& each = r.service.phone_opens[oh];
            all_states |= each.phone_states;
            all_modes |= each.button_modes;
            all_buttons |= each.button_states;
        }
    }
    std::shared_lock gate(o.dev->gate);
    if (o.tspi->TSPI_phoneSetStatusMessages)
        return o.tspi->TSPI_phoneSetStatusMessages(o.hd, all_states, all_modes, all_buttons);
    // A provider without this entry point does not fail the request; the masks are kept with the
    // open all the same.
    return 0;
}

// Answers the stored masks of this one open, not the union the provider was given. A damaged
// packet is answered as a bad handle.
LONG get_status_messages(Service::Request& r) {
    const HPHONE h = r.in.u32();
    std::lock_guard lock(r.service.mutex);
    PhoneOpen* o = r.in.ok() ? r.service.phone_open(r.conn, h) : nullptr;
    if (!o) return PHONEERR_INVALPHONEHANDLE;
    r.out.u32(o->phone_states).u32(o->button_modes).u32(o->button_states);
    return 0;
}

// The button id is passed on unchecked for the provider to judge; only the buffer sizes are
// handled here, each by its own side's version.
LONG get_button_info(Service::Request& r) {
    const HPHONE h = r.in.u32();
    const DWORD id = r.in.u32(), total = r.in.u32();
    if (!r.in.ok()) return PHONEERR_INVALPARAM;
    OpenArgs o;
    if (LONG rc = open_of(r, h, &o)) return rc;
    MV_NEED(TSPI_phoneGetButtonInfo);
    std::shared_lock gate(o.dev->gate);
    return fill_structure(r, tapi::kPhoneButtonInfo, total,
                          tapi::fixed_size(tapi::kPhoneButtonInfo, o.api),
                          provider_fixed_size(tapi::kPhoneButtonInfo, o.dev->tspi_version),
                          PHONEERR_STRUCTURETOOSMALL, [&](BYTE* b) {
                              return o.tspi->TSPI_phoneGetButtonInfo(
                                  o.hd, id, reinterpret_cast<LPPHONEBUTTONINFO>(b));
                          });
}

// Serves two requests that both answer a VARSTRING. With id set it asks for a device id, otherwise
// for the contents of the display.
LONG get_display_or_id(Service::Request& r, bool id) {
    const HPHONE h = r.in.u32();
    // Only the id request carries a device class in its packet. Reading one for the display would
    // take the total size for part of a text.
    const WideArg device_class = id ? read_wide(r.in) : WideArg{};
    const DWORD total = r.in.u32();
    if (!r.in.ok()) return PHONEERR_INVALPARAM;
    OpenArgs o;
    if (LONG rc = open_of(r, h, &o)) return rc;
    if (id ? !o.tspi->TSPI_phoneGetID : !o.tspi->TSPI_phoneGetDisplay)
        return PHONEERR_OPERATIONUNAVAIL;
    HANDLE target = id ? OpenProcess(PROCESS_ALL_ACCESS, FALSE, r.conn->pid()) : 0;
    // The asking process is opened only for the id request. If that fails, the provider gets
    // INVALID_HANDLE_VALUE and the request goes on.
    if (id && !target) target = INVALID_HANDLE_VALUE;
    std::shared_lock gate(o.dev->gate);
    const LONG rc =
        fill_structure(r, tapi::kVarString, total, sizeof(VARSTRING), sizeof(VARSTRING),
                       PHONEERR_STRUCTURETOOSMALL, [&](BYTE* b) {
                           auto* v = reinterpret_cast<LPVARSTRING>(b);
                           return id ? o.tspi->TSPI_phoneGetID(o.hd, v, device_class.get(), target)
                                     : o.tspi->TSPI_phoneGetDisplay(o.hd, v);
                       });
    // Closed after the provider has answered, and only if a handle was really opened.
    if (id && target != INVALID_HANDLE_VALUE) CloseHandle(target);
    return rc;
}

// Copies a block of the phone's data area to the application, through a buffer of the size it
// asked for.
LONG get_data(Service::Request& r) {
    const HPHONE h = r.in.u32();
    const DWORD id = r.in.u32(), size = r.in.u32();
    // The size comes from the request and decides an allocation, so it is bounded before the
    // buffer is made.
    if (!r.in.ok() || size > wire::kMaxData) return PHONEERR_INVALPARAM;
    OpenArgs o;
    if (LONG rc = open_of(r, h, &o)) return rc;
    MV_NEED(TSPI_phoneGetData);
    // Zero-filled, so if the provider writes less than size, the rest of the answer is zeros.
    std::vector<BYTE> data(size, 0);
    std::shared_lock gate(o.dev->gate);
    const LONG rc = o.tspi->TSPI_phoneGetData(o.hd, id, data.data(), size);
    if (rc == 0) r.out.bytes(data.data(), size);
    return rc;
}

// The queries answering one or two words.
LONG get_words(Service::Request& r, Fn fn) {
    // Reads the handle, then one more word for the queries that ask about a particular lamp or
    // hook switch device. Ring and hook switch queries carry no such word.
    const HPHONE h = r.in.u32();
    const DWORD arg = (fn == Fn::PhoneGetLamp || fn == Fn::PhoneGetGain || fn == Fn::PhoneGetVolume)
                          ? r.in.u32()
                          : 0;
    if (!r.in.ok()) return PHONEERR_INVALPARAM;
    OpenArgs o;
    if (LONG rc = open_of(r, h, &o)) return rc;
    EntryPoints& t = *o.tspi;
    DWORD a = 0, b = 0;
    // The answer when the provider lacks the entry point, since the switch then leaves it
    // unchanged.
    LONG rc = PHONEERR_OPERATIONUNAVAIL;
    std::shared_lock gate(o.dev->gate);
    switch (fn) {
        case Fn::PhoneGetLamp:
            if (t.TSPI_phoneGetLamp) rc = t.TSPI_phoneGetLamp(o.hd, arg, &a);
            break;
        case Fn::PhoneGetRing:
            if (t.TSPI_phoneGetRing) rc = t.TSPI_phoneGetRing(o.hd, &a, &b);
            break;
        case Fn::PhoneGetGain:
            if (t.TSPI_phoneGetGain) rc = t.TSPI_phoneGetGain(o.hd, arg, &a);
            break;
        case Fn::PhoneGetVolume:
            if (t.TSPI_phoneGetVolume) rc = t.TSPI_phoneGetVolume(o.hd, arg, &a);
            break;
        // Stands for the hook switch query, the remaining one of the five that serve_phone_request
        // sends here. A further query routed here without a case of its own would end up in it.
        default:
            if (t.TSPI_phoneGetHookSwitch) rc = t.TSPI_phoneGetHookSwitch(o.hd, &a);
            break;
    }
    // Two words are sent for each of these queries; the second is zero except for the ring, which
    // fills both.
    if (rc == 0) r.out.u32(a).u32(b);
    return rc;
}

// Takes a device id rather than an open handle, so an application can ask for the icon without
// opening the phone.
LONG get_icon(Service::Request& r) {
    const DWORD id = r.in.u32();
    const WideArg device_class = read_wide(r.in);
    if (!r.in.ok()) return PHONEERR_INVALPARAM;
    PhoneDevice* dev = nullptr;
    {
        std::lock_guard lock(r.service.mutex);
        dev = r.service.phone_device(id);
        if (!dev || !dev->provider->initialised) return PHONEERR_BADDEVICEID;
    }
    auto fn = dev->provider->tspi.TSPI_phoneGetIcon;
    if (!fn) return PHONEERR_OPERATIONUNAVAIL;
    HICON icon = 0;
    const LONG rc = fn(id, device_class.get(), &icon);
    if (rc == 0) r.out.u32(icon);
    return rc;
}

// --- asynchronous phone requests ----------------------------------------------

LONG set_request(Service::Request& r, Fn fn) {
    // Common path of the requests the provider completes later: read the packet, require
    // ownership, move the data into a buffer that outlives this call, and start the request
    // through run_async.
    const HPHONE h = r.in.u32();
    DWORD a = 0, b = 0;
    std::string data;
    // The packet layouts differ: button info and data have one word and bytes, the display two
    // words and bytes, device-specific requests only bytes. These cases must match what the sender
    // writes.
    switch (fn) {
        case Fn::PhoneSetButtonInfo:
        case Fn::PhoneSetData:
            a = r.in.u32();
            data = std::string(r.in.bytes());
            break;
        case Fn::PhoneSetDisplay:
            a = r.in.u32();
            b = r.in.u32();
            data = std::string(r.in.bytes());
            break;
        case Fn::PhoneDevSpecific:
            data = std::string(r.in.bytes());
            break;
        // Lamp, ring, gain, volume and hook switch: two words and no bytes, so the buffer stays
        // empty.
        default:
            a = r.in.u32();
            b = r.in.u32();
    }
    if (!r.in.ok()) return PHONEERR_INVALPARAM;
    OpenArgs o;
    // The last argument demands ownership, so a monitoring application cannot start any of these
    // requests, device-specific ones included.
    if (LONG rc = open_of(r, h, &o, true)) return rc;
    EntryPoints& t = *o.tspi;
    // Checked against the layout of the version the phone was opened with, before the provider
    // gets to read the structure.
    if (fn == Fn::PhoneSetButtonInfo &&
        !tapi::input_valid(tapi::kPhoneButtonInfo, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size()),
                           tapi::fixed_size(tapi::kPhoneButtonInfo, o.api)))
        return PHONEERR_INVALPARAM;
    // What the provider may still read (or, for device-specific requests,
    // write) until it completes the request.
    auto buffer = std::make_shared<std::string>(std::move(data));
    // A shorter structure from an application of an older version is padded with zeros, so the
    // provider can read a full PHONEBUTTONINFO without running past the buffer. This follows the
    // check above, which must see the size really sent.
    if (fn == Fn::PhoneSetButtonInfo && buffer->size() < sizeof(PHONEBUTTONINFO))
        buffer->resize(sizeof(PHONEBUTTONINFO), '\0');
    // The function does nothing but hold the shared buffer. As long as it is kept for the
    // completion, the memory the provider was given stays alive after this handler has returned.
    std::function<void(LONG, std::string*)> on_done = [buffer](LONG, std::string*) {};
    if (fn == Fn::PhoneDevSpecific)
        on_done = [buffer](LONG, std::string* payload) { *payload = *buffer; };
    std::shared_lock gate(o.dev->gate);
    return r.service.run_async(
        r, o.app, true,
        [&](DRV_REQUESTID id) -> LONG {
            void* p = buffer->data();
            const auto size = static_cast<DWORD>(buffer->size());
            switch (fn) {
                case Fn::PhoneSetButtonInfo:
                    // Leaving the switch means the entry point is missing and leads to
                    // PHONEERR_OPERATIONUNAVAIL below. The other cases work the same way.
                    if (!t.TSPI_phoneSetButtonInfo) break;
                    return t.TSPI_phoneSetButtonInfo(id, o.hd, a,
                                                     static_cast<LPPHONEBUTTONINFO>(p));
                case Fn::PhoneSetDisplay: {
                    if (!t.TSPI_phoneSetDisplay) break;
                    // The size of the display text is passed in bytes, not in characters.
                    return t.TSPI_phoneSetDisplay(id, o.hd, a, b, static_cast<LPCWSTR>(p), size);
                }
                case Fn::PhoneSetData:
                    if (!t.TSPI_phoneSetData) break;
                    return t.TSPI_phoneSetData(id, o.hd, a, p, size);
                case Fn::PhoneSetLamp:
                    if (!t.TSPI_phoneSetLamp) break;
                    return t.TSPI_phoneSetLamp(id, o.hd, a, b);
                case Fn::PhoneSetRing:
                    if (!t.TSPI_phoneSetRing) break;
                    return t.TSPI_phoneSetRing(id, o.hd, a, b);
                case Fn::PhoneSetGain:
                    if (!t.TSPI_phoneSetGain) break;
                    return t.TSPI_phoneSetGain(id, o.hd, a, b);
                case Fn::PhoneSetVolume:
                    if (!t.TSPI_phoneSetVolume) break;
                    return t.TSPI_phoneSetVolume(id, o.hd, a, b);
                case Fn::PhoneSetHookSwitch:
                    if (!t.TSPI_phoneSetHookSwitch) break;
                    return t.TSPI_phoneSetHookSwitch(id, o.hd, a, b);
                case Fn::PhoneDevSpecific:
                    if (!t.TSPI_phoneDevSpecific) break;
                    return t.TSPI_phoneDevSpecific(id, o.hd, p, size);
                default:
                    break;
            }
            return PHONEERR_OPERATIONUNAVAIL;
        },
        std::move(on_done));
}

}  // namespace

// --- helpers of the phone device ----------------------------------------------

void Service::close_phone_open(HPHONE h) {
    // Closes one open, and the provider's phone with the last one. The device is looked up under
    // the mutex, then the gate is taken, then the mutex again, to keep the order of gate before
    // mutex.
    PhoneDevice* dev = nullptr;
    {
        std::lock_guard lock(mutex);
        auto o = phone_opens.find(h);
        if (o == phone_opens.end()) return;
        dev = phone_device(o->second.device);
    }
    if (!dev) return;
    std::unique_lock gate(dev->gate);
    bool last = false;
    HDRVPHONE hd = nullptr;
    {
        std::lock_guard lock(mutex);
        // Repeated because another thread may have closed this handle while the gate was awaited;
        // the second one then finds nothing and leaves.
        auto o = phone_opens.find(h);
        if (o == phone_opens.end()) return;
        if (auto a = phone_apps.find(o->second.app); a != phone_apps.end())
            a->second.opens.erase(h);
        std::erase(dev->opens, h);
        phone_opens.erase(o);
        // Also requires the device to be open, so the provider is not asked to close a phone it
        // does not have open.
        last = dev->opens.empty() && dev->open;
        hd = dev->hd;
    }
    if (!last) return;
    if (auto fn = dev->provider->tspi.TSPI_phoneClose) {
        const LONG rc = fn(hd);
        if (rc != 0)
            log("phone %u: the provider's close answered %08x", dev->id, static_cast<unsigned>(rc));
    }
    // Reset even if the provider's close reported an error, which is only logged. The gate is
    // still held, so the next phone_open finds a closed device and opens it anew.
    std::lock_guard lock(mutex);
    dev->open = false;
    dev->ht = 0;
    dev->hd = nullptr;
}

// Closes a phone because the provider demands it. A handle from an earlier opening no longer
// equals dev->ht, so a late demand does not hit the present opening.
void Service::force_close_phone(DWORD device, HTAPIPHONE ht) {
    std::vector<HPHONE> opens;
    {
        std::lock_guard lock(mutex);
        PhoneDevice* dev = phone_device(device);
        if (!dev || !dev->open || dev->ht != ht) return;
        opens = dev->opens;
        // Each open is told before it is closed, while its entry still exists to address the
        // message to.
        for (HPHONE oh : opens) send_phone_message_locked(oh, PHONE_CLOSE, 0, 0, 0);
    }
    // Uses the copy taken under the mutex, since close_phone_open locks that mutex and erases from
    // the device's list.
    for (HPHONE oh : opens) close_phone_open(oh);
}

// Closes the phones of the application, then removes it. An unknown handle, such as one already
// shut down, is ignored.
void Service::shutdown_phone_app(HPHONEAPP h) {
    std::set<HPHONE> opens;
    {
        std::lock_guard lock(mutex);
        auto a = phone_apps.find(h);
        if (a == phone_apps.end()) return;
        opens = a->second.opens;
    }
    for (HPHONE oh : opens) close_phone_open(oh);
    bool removed = false;
    {
        std::lock_guard lock(mutex);
        // Tells whether this thread did the removal, so that of two simultaneous shutdowns only
        // one goes on to remove_app.
        removed = phone_apps.erase(h) != 0;
    }
    if (removed) remove_app();
}

// Routes by function number. Several functions share a handler: get_words and set_request receive
// fn to tell them apart, get_display_or_id a flag. A new function must be added both here and in
// the handler's own switch.
std::optional<LONG> serve_phone_request(wire::Fn fn, Service::Request& r) {
    switch (fn) {
        case Fn::PhoneInitialize:
            return initialize_app(r, true);
        case Fn::PhoneShutdown:
            return shutdown_app(r, true);
        case Fn::PhoneNegotiateApiVersion:
            return negotiate_api(r);
        case Fn::PhoneNegotiateExtVersion:
            return negotiate_ext(r);
        case Fn::PhoneGetDevCaps:
            return get_dev_caps(r);
        case Fn::PhoneOpen:
            return phone_open(r);
        case Fn::PhoneClose:
            return phone_close(r);
        case Fn::PhoneGetStatus:
            return get_status(r);
        case Fn::PhoneSetStatusMessages:
            return set_status_messages(r);
        case Fn::PhoneGetStatusMessages:
            return get_status_messages(r);
        case Fn::PhoneGetButtonInfo:
            return get_button_info(r);
        case Fn::PhoneGetDisplay:
            return get_display_or_id(r, false);
        case Fn::PhoneGetId:
            return get_display_or_id(r, true);
        case Fn::PhoneGetData:
            return get_data(r);
        case Fn::PhoneGetLamp:
        case Fn::PhoneGetRing:
        case Fn::PhoneGetGain:
        case Fn::PhoneGetVolume:
        case Fn::PhoneGetHookSwitch:
            return get_words(r, fn);
        case Fn::PhoneGetIcon:
            return get_icon(r);
        case Fn::PhoneSetButtonInfo:
        case Fn::PhoneSetDisplay:
        case Fn::PhoneSetData:
        case Fn::PhoneSetLamp:
        case Fn::PhoneSetRing:
        case Fn::PhoneSetGain:
        case Fn::PhoneSetVolume:
        case Fn::PhoneSetHookSwitch:
        case Fn::PhoneDevSpecific:
            return set_request(r, fn);
        default:
            return kNotMine;
    }
}

}  // namespace mv::tapisrv
