// Line applications and line devices: initialising, negotiating,
// capabilities, opening and closing, status and configuration.
#include "platform/kobj/kernel_objects.h"
#include "platform/loader/process.h"
#include "platform/tapisrv/handlers.h"

namespace mv::tapisrv {
namespace {

using wire::Fn;

// The privilege bits line_open accepts once the option bits are taken off; anything left outside
// this mask is refused as LINEERR_INVALPRIVSELECT.
constexpr DWORD kPrivilegeMask =
    LINECALLPRIVILEGE_NONE | LINECALLPRIVILEGE_MONITOR | LINECALLPRIVILEGE_OWNER;

// The checks shared by the requests on a line device: the application and
// the device id.
struct DeviceArgs {
    // The pointers are used after the service mutex is released, so a device and its provider must
    // outlive the request that looked them up.
    LineDevice* dev = nullptr;
    Provider* provider = nullptr;
    // The TSPI version this device's provider is called with, which is also the upper bound for
    // the API versions applications may ask for.
    DWORD tspi = 0;
};

// Checks the application before the device, so a bad application handle wins over a bad id. A
// device whose provider is not initialised is answered like one that does not exist. On failure
// *out is left untouched.
LONG device_of(Service::Request& r, HLINEAPP app, DWORD id, DeviceArgs* out) {
    std::lock_guard lock(r.service.mutex);
    if (!r.service.line_app(r.conn, app)) return LINEERR_INVALAPPHANDLE;
    LineDevice* dev = r.service.line_device(id);
    if (!dev || !dev->provider->initialised) return LINEERR_BADDEVICEID;
    *out = {dev, dev->provider, dev->tspi_version};
    return 0;
}

// An open line of the connection with its device's provider handle.
struct OpenArgs {
    // Filled by open_of under the mutex and used after it is released. The entry points belong to
    // the device's provider; hd is the provider's own handle, shared by the opens of the device.
    LineDevice* dev = nullptr;
    EntryPoints* tspi = nullptr;
    HDRVLINE hd = nullptr;
    // The version the application opened the line with. It sets the smallest buffer the
    // application may pass for the line status.
    DWORD api = 0;
};

// Resolves an application's line handle to the provider's. The handle is looked up for the asking
// connection, and the device must still be open, because dev->hd is reset to null once the last
// open is closed.
LONG open_of(Service::Request& r, HLINE h, OpenArgs* out) {
    std::lock_guard lock(r.service.mutex);
    LineOpen* o = r.service.line_open(r.conn, h);
    if (!o) return LINEERR_INVALLINEHANDLE;
    LineDevice* dev = r.service.line_device(o->device);
    if (!dev || !dev->open) return LINEERR_INVALLINEHANDLE;
    *out = {dev, &dev->provider->tspi, dev->hd, o->api_version};
    return 0;
}

// Both ends are included. With a provider at 0x00020001, 0x00010004 and 0x00020001 pass, while
// 0x00020002 is refused.
bool api_in_range(DWORD api, DWORD tspi) {
    return api >= TAPI_VERSION_1_3 && api <= tspi;
}

// Picks the highest version both sides can use and answers it with the extension id. The handlers
// read their whole packet first and test r.in.ok() once, before any value is acted on.
LONG negotiate_api(Service::Request& r) {
    const HLINEAPP app = r.in.u32();
    const DWORD id = r.in.u32(), low = r.in.u32(), high = r.in.u32();
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    DeviceArgs d;
    if (LONG rc = device_of(r, app, id, &d)) return rc;
    // The lower of the application's highest and the provider's version. Low 0x00010003 and high
    // 0x00030000 against a provider at 0x00020001 give 0x00020001; with low 0x00020002 the same
    // provider gives top < low and the request fails.
    const DWORD top = high < d.tspi ? high : d.tspi;
    if (high < TAPI_VERSION_1_3 || top < low || top < TAPI_VERSION_1_3)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    // Stays all zero when the provider has no such entry point, and is cleared again when the call
    // fails, so a half-written id is not sent. Neither case fails the negotiation.
    LINEEXTENSIONID ext{};
    std::shared_lock gate(d.dev->gate);
    if (d.provider->tspi.TSPI_lineGetExtensionID &&
        d.provider->tspi.TSPI_lineGetExtensionID(id, d.tspi, &ext) != 0)
        ext = {};
    r.out.u32(top).bytes(&ext, sizeof ext);
    return 0;
}

// Unlike the API version, the extension version is chosen by the provider alone; low and high are
// handed through unchecked, and the result is written only on success.
LONG negotiate_ext(Service::Request& r) {
    const HLINEAPP app = r.in.u32();
    const DWORD id = r.in.u32(), api = r.in.u32(), low = r.in.u32(), high = r.in.u32();
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    DeviceArgs d;
    if (LONG rc = device_of(r, app, id, &d)) return rc;
    if (!api_in_range(api, d.tspi)) return LINEERR_INCOMPATIBLEAPIVERSION;
    if (!d.provider->tspi.TSPI_lineNegotiateExtVersion) return LINEERR_OPERATIONUNAVAIL;
    DWORD ext = 0;
    std::shared_lock gate(d.dev->gate);
    const LONG rc = d.provider->tspi.TSPI_lineNegotiateExtVersion(id, d.tspi, low, high, &ext);
    if (rc == 0) r.out.u32(ext);
    return rc;
}

// The provider is called with its own version, not the application's, so it fills the layout it
// knows. fill_structure then takes care of the difference between the two sizes.
LONG get_dev_caps(Service::Request& r) {
    const HLINEAPP app = r.in.u32();
    const DWORD id = r.in.u32(), api = r.in.u32(), ext = r.in.u32(), total = r.in.u32();
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    DeviceArgs d;
    if (LONG rc = device_of(r, app, id, &d)) return rc;
    if (!api_in_range(api, d.tspi)) return LINEERR_INCOMPATIBLEAPIVERSION;
    auto fn = d.provider->tspi.TSPI_lineGetDevCaps;
    if (!fn) return LINEERR_OPERATIONUNAVAIL;
    // A shared hold lets several queries run on one device at once, while opening and closing,
    // which hold the gate exclusively, wait for them.
    std::shared_lock gate(d.dev->gate);
    return fill_structure(
        r, tapi::kLineDevCaps, total, tapi::fixed_size(tapi::kLineDevCaps, api),
        provider_fixed_size(tapi::kLineDevCaps, d.tspi), LINEERR_STRUCTURETOOSMALL,
        [&](BYTE* b) { return fn(id, d.tspi, ext, reinterpret_cast<LPLINEDEVCAPS>(b)); });
}

// Same path as get_dev_caps, with the address index added. The index is not checked here; judging
// it is left to the provider.
LONG get_address_caps(Service::Request& r) {
    const HLINEAPP app = r.in.u32();
    const DWORD id = r.in.u32(), address = r.in.u32(), api = r.in.u32(), ext = r.in.u32(),
                total = r.in.u32();
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    DeviceArgs d;
    if (LONG rc = device_of(r, app, id, &d)) return rc;
    if (!api_in_range(api, d.tspi)) return LINEERR_INCOMPATIBLEAPIVERSION;
    auto fn = d.provider->tspi.TSPI_lineGetAddressCaps;
    if (!fn) return LINEERR_OPERATIONUNAVAIL;
    std::shared_lock gate(d.dev->gate);
    return fill_structure(
        r, tapi::kLineAddressCaps, total, tapi::fixed_size(tapi::kLineAddressCaps, api),
        provider_fixed_size(tapi::kLineAddressCaps, d.tspi), LINEERR_STRUCTURETOOSMALL,
        [&](BYTE* b) {
            return fn(id, address, d.tspi, ext, reinterpret_cast<LPLINEADDRESSCAPS>(b));
        });
}

// Opens the provider's line for the first open of a device and shares it with later ones. Each
// success adds a LineOpen of its own, with its own handle, privileges and media modes.
LONG line_open(Service::Request& r) {
    const HLINEAPP app = r.in.u32();
    const DWORD id = r.in.u32();
    const auto instance = static_cast<DWORD_PTR>(r.in.u64());
    const DWORD api = r.in.u32(), ext = r.in.u32(), privileges = r.in.u32(), media = r.in.u32();
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    DeviceArgs d;
    // Answered before the device lookup, so LINEMAPPER gets LINEERR_OPERATIONUNAVAIL rather than a
    // bad device id, whatever the application handle is.
    if (id == LINEMAPPER) return LINEERR_OPERATIONUNAVAIL;
    if (LONG rc = device_of(r, app, id, &d)) return rc;
    if (!api_in_range(api, d.tspi)) return LINEERR_INCOMPATIBLEAPIVERSION;
    // The two option bits are split off so that the rest can be compared as pure privileges. Only
    // this stripped value is stored in the open.
    const DWORD privilege = privileges & ~(LINEOPENOPTION_SINGLEADDRESS | LINEOPENOPTION_PROXY);
    // MONITOR with OWNER passes, as does NONE alone. NONE with MONITOR, no privilege at all, an
    // unknown bit or the proxy option is refused.
    if ((privileges & LINEOPENOPTION_PROXY) || privilege == 0 || (privilege & ~kPrivilegeMask) ||
        ((privilege & LINECALLPRIVILEGE_NONE) && privilege != LINECALLPRIVILEGE_NONE))
        return LINEERR_INVALPRIVSELECT;
    // Media modes matter only to an owner: they must then be non-empty and known. For other
    // privileges the value is not examined, and zero is stored below.
    if ((privilege & LINECALLPRIVILEGE_OWNER) && (media == 0 || (media & ~LINEMEDIAMODE_ALL)))
        return LINEERR_INVALMEDIAMODE;
    Service& s = r.service;
    LineDevice& dev = *d.dev;
    EntryPoints& tspi = d.provider->tspi;
    if (!tspi.TSPI_lineOpen) return LINEERR_OPERATIONUNAVAIL;
    // Held exclusively to the end, so of two applications opening the same device at once only the
    // first reaches TSPI_lineOpen; the second then finds dev.open set. The gate is taken before
    // the mutex, and that order must hold wherever both are needed.
    std::unique_lock gate(dev.gate);
    bool opened = false;
    {
        std::lock_guard lock(s.mutex);
        opened = dev.open;
    }
    if (!opened) {
        // The service's handle has to exist before the provider is called, since it is passed in
        // as the name the provider uses for this line in its events. The mutex is released again
        // before that call.
        HTAPILINE ht = 0;
        {
            std::lock_guard lock(s.mutex);
            ht = s.new_handle_locked();
        }
        HDRVLINE hd = nullptr;
        const LONG rc = tspi.TSPI_lineOpen(id, ht, &hd, d.tspi, line_event_proc);
        // Nothing has been recorded on the device yet, so a refused open leaves it closed and the
        // next attempt starts afresh.
        if (rc != 0) return rc;
        std::lock_guard lock(s.mutex);
        dev.open = true;
        dev.ht = ht;
        dev.hd = hd;
        // A newly opened provider line has been told no media modes; tell_default_media sets this
        // from the opens further down.
        dev.media_told = 0;
    }
    // Runs for later opens too, not just the first, and acts on the provider handle they share. An
    // ext of zero means no extension version was asked for.
    if (ext && tspi.TSPI_lineSelectExtVersion) tspi.TSPI_lineSelectExtVersion(dev.hd, ext);
    HLINE h = 0;
    {
        std::lock_guard lock(s.mutex);
        // The application is looked up again because the mutex was released since device_of, and a
        // shutdown may have run in between.
        LineApp* a = s.line_app(r.conn, app);
        if (!a) return LINEERR_INVALAPPHANDLE;  // shut down meanwhile (the line stays for others)
        LineOpen o;
        o.h = h = s.new_handle_locked();
        o.app = app;
        o.device = id;
        o.instance = instance;
        o.api_version = api;
        o.privileges = privilege;
        o.media_modes = (privilege & LINECALLPRIVILEGE_OWNER) ? media : 0;
        // The open is recorded in three places: the service's table, the device's list and the
        // application's set. close_line_open takes it out of all three, so a change here needs its
        // counterpart there.
        s.line_opens[h] = o;
        dev.opens.push_back(h);
        a->opens.insert(h);
    }
    // Comes after the open is listed, so its media modes are part of the union, and after the
    // mutex is released, since the function locks it itself.
    s.tell_default_media(dev);
    r.out.u32(h);
    return 0;
}

// Checks that the handle belongs to this connection, then leaves the work to close_line_open. The
// inner scope frees the mutex first, because that function locks it again.
LONG line_close(Service::Request& r) {
    const HLINE h = r.in.u32();
    {
        std::lock_guard lock(r.service.mutex);
        if (!r.in.ok() || !r.service.line_open(r.conn, h)) return LINEERR_INVALLINEHANDLE;
    }
    r.service.close_line_open(h);
    return 0;
}

// Asks the provider for the device id behind a call, a line or an address. The select value
// decides how the handle is read: a call handle for LINECALLSELECT_CALL, a line handle for the
// other two.
LONG get_id(Service::Request& r) {
    const DWORD select = r.in.u32();
    const DWORD handle = r.in.u32();
    const DWORD address = r.in.u32();
    const WideArg device_class = read_wide(r.in);
    const DWORD total = r.in.u32();
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    Service& s = r.service;
    LineDevice* dev = nullptr;
    HDRVLINE hd_line = nullptr;
    HDRVCALL hd_call = nullptr;
    {
        std::lock_guard lock(s.mutex);
        if (select == LINECALLSELECT_CALL) {
            CallHandle* ch = s.call_handle(r.conn, handle);
            Call* call = ch ? s.call_of(*ch) : nullptr;
            // A call the provider has not yet given a handle for cannot be asked about, so it is
            // answered like an unknown call handle.
            if (!call || !call->have_hd) return LINEERR_INVALCALLHANDLE;
            hd_call = call->hd;
            dev = s.line_device(call->device);
            // The line handle is filled for calls as well. For line and address requests hd_call
            // stays null instead.
            if (dev) hd_line = dev->hd;
        } else if (select == LINECALLSELECT_LINE || select == LINECALLSELECT_ADDRESS) {
            LineOpen* o = s.line_open(r.conn, handle);
            if (!o) return LINEERR_INVALLINEHANDLE;
            dev = s.line_device(o->device);
            if (dev) hd_line = dev->hd;
        } else {
            return LINEERR_INVALCALLSELECT;
        }
        if (!dev || !dev->open) return LINEERR_INVALLINEHANDLE;
    }
    auto fn = dev->provider->tspi.TSPI_lineGetID;
    if (!fn) return LINEERR_OPERATIONUNAVAIL;
    // The process that asked, for a handle the answer carries.
    HANDLE target = OpenProcess(PROCESS_ALL_ACCESS, FALSE, r.conn->pid());
    // Failing to open the process does not fail the request; the provider is given
    // INVALID_HANDLE_VALUE in place of null.
    if (!target) target = INVALID_HANDLE_VALUE;
    std::shared_lock gate(dev->gate);
    const LONG rc =
        fill_structure(r, tapi::kVarString, total, sizeof(VARSTRING), sizeof(VARSTRING),
                       LINEERR_STRUCTURETOOSMALL, [&](BYTE* b) {
                           // fill_structure runs this while target is still open. The handle is
                           // closed only after the provider has answered, and only if it was
                           // really opened.
                           return fn(hd_line, address, hd_call, select,
                                     reinterpret_cast<LPVARSTRING>(b), device_class.get(), target);
                       });
    if (target != INVALID_HANDLE_VALUE) CloseHandle(target);
    return rc;
}

// Needs no application or line handle: a known device id with an initialised provider is enough. A
// request without a device class hands the provider a null pointer.
LONG get_icon(Service::Request& r) {
    const DWORD id = r.in.u32();
    const WideArg device_class = read_wide(r.in);
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    LineDevice* dev = nullptr;
    {
        std::lock_guard lock(r.service.mutex);
        dev = r.service.line_device(id);
        if (!dev || !dev->provider->initialised) return LINEERR_BADDEVICEID;
    }
    auto fn = dev->provider->tspi.TSPI_lineGetIcon;
    if (!fn) return LINEERR_OPERATIONUNAVAIL;
    HICON icon = 0;
    const LONG rc = fn(id, device_class.get(), &icon);
    if (rc == 0) r.out.u32(icon);
    return rc;
}

// Works by device id alone, so the line need not be open. The configuration comes back as a
// VARSTRING, whose fixed part is the smallest buffer accepted.
LONG get_dev_config(Service::Request& r) {
    const DWORD id = r.in.u32();
    const WideArg device_class = read_wide(r.in);
    const DWORD total = r.in.u32();
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    LineDevice* dev = nullptr;
    {
        std::lock_guard lock(r.service.mutex);
        dev = r.service.line_device(id);
        if (!dev || !dev->provider->initialised) return LINEERR_BADDEVICEID;
    }
    auto fn = dev->provider->tspi.TSPI_lineGetDevConfig;
    if (!fn) return LINEERR_OPERATIONUNAVAIL;
    std::shared_lock gate(dev->gate);
    return fill_structure(
        r, tapi::kVarString, total, sizeof(VARSTRING), sizeof(VARSTRING), LINEERR_STRUCTURETOOSMALL,
        [&](BYTE* b) { return fn(id, reinterpret_cast<LPVARSTRING>(b), device_class.get()); });
}

LONG set_dev_config(Service::Request& r) {
    const DWORD id = r.in.u32();
    // An owned copy, because the provider is handed a writable pointer with the length. The bytes
    // go through uninterpreted.
    std::string config(r.in.bytes());
    const WideArg device_class = read_wide(r.in);
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    LineDevice* dev = nullptr;
    {
        std::lock_guard lock(r.service.mutex);
        dev = r.service.line_device(id);
        if (!dev || !dev->provider->initialised) return LINEERR_BADDEVICEID;
    }
    auto fn = dev->provider->tspi.TSPI_lineSetDevConfig;
    if (!fn) return LINEERR_OPERATIONUNAVAIL;
    std::shared_lock gate(dev->gate);
    return fn(id, config.data(), static_cast<DWORD>(config.size()), device_class.get());
}

// Combines two sources: the provider fills the status, then the completion step overwrites the
// fields that only the service can know.
LONG get_line_dev_status(Service::Request& r) {
    const HLINE h = r.in.u32();
    const DWORD total = r.in.u32();
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    OpenArgs o;
    if (LONG rc = open_of(r, h, &o)) return rc;
    auto fn = o.tspi->TSPI_lineGetLineDevStatus;
    if (!fn) return LINEERR_OPERATIONUNAVAIL;
    Service& s = r.service;
    std::shared_lock gate(o.dev->gate);
    // The two sizes differ on purpose. The application's buffer must reach the fixed size of the
    // version it opened with, while the provider's buffer follows the provider's version.
    return fill_structure(
        r, tapi::kLineDevStatus, total, tapi::fixed_size(tapi::kLineDevStatus, o.api),
        provider_fixed_size(tapi::kLineDevStatus, o.dev->tspi_version), LINEERR_STRUCTURETOOSMALL,
        [&](BYTE* b) { return fn(o.hd, reinterpret_cast<LPLINEDEVSTATUS>(b)); },
        [&](BYTE* b) {
            // What the service knows itself: the applications that opened it.
            auto* st = reinterpret_cast<LINEDEVSTATUS*>(b);
            // The gate is already held shared here, so taking the mutex inside it keeps the order
            // of gate first, mutex second.
            std::lock_guard lock(s.mutex);
            st->dwNumOpens = static_cast<DWORD>(o.dev->opens.size());
            DWORD media = 0;
            // The union over all opens. An open without owner privilege has zero stored and adds
            // nothing, yet it still counts in dwNumOpens.
            for (HLINE oh : o.dev->opens) media |= s.line_opens[oh].media_modes;
            st->dwOpenMediaModes = media;
        });
}

// The address status uses the plain structure size for both the application and the provider, with
// no version taken into account.
LONG get_address_status(Service::Request& r) {
    const HLINE h = r.in.u32();
    const DWORD address = r.in.u32(), total = r.in.u32();
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    OpenArgs o;
    if (LONG rc = open_of(r, h, &o)) return rc;
    auto fn = o.tspi->TSPI_lineGetAddressStatus;
    if (!fn) return LINEERR_OPERATIONUNAVAIL;
    std::shared_lock gate(o.dev->gate);
    return fill_structure(r, tapi::kLineAddressStatus, total, sizeof(LINEADDRESSSTATUS),
                          sizeof(LINEADDRESSSTATUS), LINEERR_STRUCTURETOOSMALL, [&](BYTE* b) {
                              return fn(o.hd, address, reinterpret_cast<LPLINEADDRESSSTATUS>(b));
                          });
}

// Translates an address text to its index on the line. The provider does the matching; the index
// is sent only on success.
LONG get_address_id(Service::Request& r) {
    const HLINE h = r.in.u32();
    const DWORD mode = r.in.u32();
    const WideArg address = read_wide(r.in);
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    OpenArgs o;
    if (LONG rc = open_of(r, h, &o)) return rc;
    auto fn = o.tspi->TSPI_lineGetAddressID;
    if (!fn) return LINEERR_OPERATIONUNAVAIL;
    DWORD id = 0;
    std::shared_lock gate(o.dev->gate);
    // Counted in bytes with the terminator: the text 1234 gives (4 + 1) * 2 = 10.
    const auto size = static_cast<DWORD>((address.text.size() + 1) * sizeof(WCHAR));
    const LONG rc = fn(o.hd, &id, mode, address.get(), size);
    if (rc == 0) r.out.u32(id);
    return rc;
}

// Stores the states this open wants to hear of, then has the provider's filter recomputed over all
// opens of the device.
LONG set_status_messages(Service::Request& r) {
    const HLINE h = r.in.u32();
    const DWORD line_states = r.in.u32(), address_states = r.in.u32();
    if (!r.in.ok()) return LINEERR_INVALPARAM;
    LineDevice* dev = nullptr;
    {
        std::lock_guard lock(r.service.mutex);
        LineOpen* o = r.service.line_open(r.conn, h);
        if (!o) return LINEERR_INVALLINEHANDLE;
        // Both masks are checked before either is stored, so a refused request leaves the old
        // filters as they were.
        if (line_states & ~LINEDEVSTATE_ALL) return LINEERR_INVALLINESTATE;
        if (address_states & ~LINEADDRESSSTATE_ALL) return LINEERR_INVALADDRESSSTATE;
        o->line_states = line_states;
        o->address_states = address_states;
        dev = r.service.line_device(o->device);
    }
    // Outside the scope above because update_line_filters locks the mutex itself and then takes
    // the gate.
    if (dev) r.service.update_line_filters(*dev);
    return 0;
}

// Answers from the stored open without asking the provider. Holding the mutex throughout keeps the
// two masks a matching pair.
LONG get_status_messages(Service::Request& r) {
    const HLINE h = r.in.u32();
    std::lock_guard lock(r.service.mutex);
    LineOpen* o = r.in.ok() ? r.service.line_open(r.conn, h) : nullptr;
    if (!o) return LINEERR_INVALLINEHANDLE;
    r.out.u32(o->line_states).u32(o->address_states);
    return 0;
}

}  // namespace

// --- helpers of the line device -------------------------------------------------

HCALL Service::add_call_handle_locked(Call& call, LineOpen& open, DWORD privilege, bool told) {
    // The caller holds the mutex. The new handle is entered in the service's table, the call's
    // list and the open's set; remove_call_handle_locked undoes all three.
    CallHandle ch;
    ch.h = new_handle_locked();
    ch.call = call.ht;
    ch.open = open.h;
    ch.privilege = privilege;
    ch.told = told;
    call_handles[ch.h] = ch;
    call.handles.push_back(ch.h);
    open.calls.insert(ch.h);
    return ch.h;
}

// Tells the provider which media modes to detect: the union over the opens. When no owner remains
// the union is zero, and the provider is told that too.
void Service::tell_default_media(LineDevice& dev) {
    // Called with the device's gate held exclusively.
    DWORD media = 0;
    // Copied out under the mutex so that the provider can be called without holding it.
    HDRVLINE hd = nullptr;
    {
        std::lock_guard lock(mutex);
        if (!dev.open) return;
        for (HLINE oh : dev.opens) media |= line_opens[oh].media_modes;
        hd = dev.hd;
        // Recorded before the provider is asked, so it holds the modes announced even when the
        // provider refuses them; a refusal is only logged.
        dev.media_told = media;
    }
    if (auto fn = dev.provider->tspi.TSPI_lineSetDefaultMediaDetection) {
        const LONG rc = fn(hd, media);
        if (rc != 0)
            log("line %u refused the media modes %08x (%08x)", dev.id, media,
                static_cast<unsigned>(rc));
    }
}

// Gives the provider the union of what the opens want. If one open wants states 0x1 and another
// 0x4, the provider is set to 0x5. It takes the gate shared itself, so it must not be called by a
// thread that already holds the gate.
void Service::update_line_filters(LineDevice& dev) {
    DWORD line_states = 0, address_states = 0;
    HDRVLINE hd = nullptr;
    {
        std::lock_guard lock(mutex);
        if (!dev.open) return;
        for (HLINE oh : dev.opens) {
            line_states |= line_opens[oh].line_states;
            address_states |= line_opens[oh].address_states;
        }
        hd = dev.hd;
    }
    std::shared_lock gate(dev.gate);
    if (auto fn = dev.provider->tspi.TSPI_lineSetStatusMessages)
        fn(hd, line_states, address_states);
}

// Removes one call handle and everything tied to it; the caller holds the mutex. An unknown handle
// is ignored. If the call is left without handles it is added to orphaned, but not freed, since
// closing it needs the provider and so a released mutex.
void Service::remove_call_handle_locked(HCALL h, std::vector<HTAPICALL>* orphaned) {
    auto it = call_handles.find(h);
    if (it == call_handles.end()) return;
    // A copy, because the entry is erased on the next line while its open and call are still
    // needed.
    const CallHandle ch = it->second;
    call_handles.erase(it);
    auto o = line_opens.find(ch.open);
    if (o != line_opens.end()) o->second.calls.erase(h);
    // Digit gathering, digit generation and tone lists started through this handle go with it, so
    // none is left naming a handle that no longer exists.
    std::erase_if(gathers, [&](const auto& g) { return g.second.handle == h; });
    std::erase_if(generates, [&](const auto& g) { return g.second == h; });
    std::erase_if(tone_lists, [&](const auto& g) { return g.second == h; });
    auto c = calls.find(ch.call);
    if (c == calls.end()) return;
    std::erase(c->second.handles, h);
    if (c->second.handles.empty() && orphaned) orphaned->push_back(ch.call);
}

// Forgets a call without telling the provider; the caller holds the mutex. close_calls is the path
// that closes it at the provider first.
void Service::free_call_locked(HTAPICALL ht) {
    auto c = calls.find(ht);
    if (c == calls.end()) return;
    // Walks a copy, since each removal erases from the call's own list. Null is passed because the
    // call is erased just below and must not be reported as orphaned.
    for (HCALL h : std::vector<HCALL>(c->second.handles)) remove_call_handle_locked(h, nullptr);
    if (LineDevice* dev = line_device(c->second.device)) dev->calls.erase(ht);
    calls.erase(c);
}

// Closes calls at the provider and then frees them. The mutex is taken anew for each call and
// released around the provider's entry point.
void Service::close_calls(LineDevice& dev, const std::vector<HTAPICALL>& list) {
    for (HTAPICALL ht : list) {
        HDRVCALL hd = nullptr;
        bool have = false;
        {
            std::lock_guard lock(mutex);
            auto c = calls.find(ht);
            if (c == calls.end() || c->second.closing) continue;
            // Marks the call before the mutex is released, so a second pass over the same call
            // skips it and the provider is not asked to close it twice.
            c->second.closing = true;
            hd = c->second.hd;
            have = c->second.have_hd;
        }
        if (have && dev.provider->tspi.TSPI_lineCloseCall) {
            const LONG rc = dev.provider->tspi.TSPI_lineCloseCall(hd);
            if (rc != 0)
                log("line %u: the provider refused to close call %u (%08x); released anyway",
                    dev.id, ht, static_cast<unsigned>(rc));
        }
        // The call is freed whatever the provider answered. One that never got a provider handle
        // comes here directly.
        std::lock_guard lock(mutex);
        free_call_locked(ht);
    }
}

// Drops a call for the service itself, with no application waiting for the reply. The request
// still needs an entry in pending, because the provider completes it under its id.
void Service::drop_internal(LineDevice& dev, HDRVCALL hd) {
    auto fn = dev.provider->tspi.TSPI_lineDrop;
    if (!fn) return;
    DRV_REQUESTID id = 0;
    {
        std::lock_guard lock(mutex);
        id = new_request_id_locked();
        Pending p;
        p.id = id;
        // Entered before the provider is called, since the completion may arrive before the entry
        // point returns.
        pending[id] = p;
    }
    const LONG rc = fn(id, hd, nullptr, 0);
    std::lock_guard lock(mutex);
    auto it = pending.find(id);
    if (it == pending.end()) return;
    // Zero or a negative result means no completion is to be awaited, and completed_early means it
    // has already come; in both cases the entry has no more use. Otherwise it stays for the
    // completion to find.
    if (rc <= 0 || it->second.completed_early)
        pending.erase(it);
    else
        it->second.in_call = false;  // its completion is taken and dropped
}

// Whether the handle's application is the only owner of its call.
static bool sole_owner_locked(Service& s, const CallHandle& ch, const Call& call) {
    // A monitor never counts as sole owner. With one owner and one monitor the owner's handle
    // gives true; with two owners either gives false until the other is removed.
    if (ch.privilege != LINECALLPRIVILEGE_OWNER) return false;
    for (HCALL h : call.handles)
        if (h != ch.h && s.call_handles[h].privilege == LINECALLPRIVILEGE_OWNER) return false;
    return true;
}

static bool call_active(const Call& call) {
    // A state of zero, meaning none recorded yet, counts as inactive just as idle does, so neither
    // is dropped on closing.
    return call.state != 0 && call.state != LINECALLSTATE_IDLE;
}

// Closes one open and, if it was the device's last, the provider's line too. The device is found
// under the mutex first, because its gate has to be taken before the mutex is held again.
void Service::close_line_open(HLINE h) {
    LineDevice* dev = nullptr;
    {
        std::lock_guard lock(mutex);
        auto o = line_opens.find(h);
        if (o == line_opens.end()) return;
        dev = line_device(o->second.device);
    }
    if (!dev) return;
    std::unique_lock gate(dev->gate);
    std::vector<HDRVCALL> to_drop;
    std::vector<HTAPICALL> orphaned;
    std::vector<HTAPICALL> all_calls;
    bool last = false;
    HDRVLINE hd = nullptr;
    {
        std::lock_guard lock(mutex);
        // Looked up a second time: while this thread waited for the gate, another may have closed
        // the same handle.
        auto o = line_opens.find(h);
        if (o == line_opens.end()) return;
        // Calls this application alone owned are dropped; its handles go.
        for (HCALL ch_h : std::set<HCALL>(o->second.calls)) {
            const CallHandle& ch = call_handles[ch_h];
            Call* call = call_of(ch);
            if (call && call->have_hd && call_active(*call) && sole_owner_locked(*this, ch, *call))
                to_drop.push_back(call->hd);
            remove_call_handle_locked(ch_h, &orphaned);
        }
        if (auto a = line_apps.find(o->second.app); a != line_apps.end()) a->second.opens.erase(h);
        std::erase(dev->opens, h);
        line_opens.erase(o);
        last = dev->opens.empty() && dev->open;
        // With the last open gone every call of the device must go, including those without a
        // handle, so the full list replaces the orphaned one.
        if (last) {
            all_calls.assign(dev->calls.begin(), dev->calls.end());
            hd = dev->hd;
        }
    }
    // Drops come before closing, while the provider's call handles are still valid.
    for (HDRVCALL c : to_drop) drop_internal(*dev, c);
    if (!last) {
        close_calls(*dev, orphaned);
        // update_line_filters takes the gate shared, and a thread may not lock a shared mutex it
        // already holds. tell_default_media needs it exclusive again, hence the second lock.
        gate.unlock();
        update_line_filters(*dev);
        gate.lock();
        tell_default_media(*dev);
        return;
    }
    close_calls(*dev, all_calls);
    if (auto fn = dev->provider->tspi.TSPI_lineClose) {
        const LONG rc = fn(hd);
        if (rc != 0)
            log("line %u: the provider's close answered %08x", dev->id, static_cast<unsigned>(rc));
    }
    // The device is marked closed only after the provider's close. The gate is still held, so a
    // waiting line_open sees the finished state and opens the provider's line anew.
    std::lock_guard lock(mutex);
    dev->open = false;
    dev->ht = 0;
    dev->hd = nullptr;
}

// Closes a line at the provider's wish. Each opening of the device gets a fresh ht, so a request
// naming an earlier opening does not match and is ignored.
void Service::force_close_line(DWORD device, HTAPILINE ht) {
    std::vector<HLINE> opens;
    {
        std::lock_guard lock(mutex);
        LineDevice* dev = line_device(device);
        if (!dev || !dev->open || dev->ht != ht) return;
        opens = dev->opens;
        // The messages go out before the closing, while the opens they are addressed to still
        // exist.
        for (HLINE oh : opens) send_line_message_locked(oh, oh, LINE_CLOSE, 0, 0, 0);
    }
    // Walks the copy made above, with the mutex released, because close_line_open locks it and
    // shrinks the device's list.
    for (HLINE oh : opens) close_line_open(oh);
}

// Closes the application's lines first and removes the application last, so close_line_open can
// still find it and update its set of opens.
void Service::shutdown_line_app(HLINEAPP h) {
    std::set<HLINE> opens;
    {
        std::lock_guard lock(mutex);
        auto a = line_apps.find(h);
        if (a == line_apps.end()) return;
        opens = a->second.opens;
    }
    for (HLINE oh : opens) close_line_open(oh);
    bool removed = false;
    {
        std::lock_guard lock(mutex);
        // If two shutdowns of the same application run together, only the one that really erased
        // it calls remove_app, so it is counted out once.
        removed = line_apps.erase(h) != 0;
    }
    if (removed) remove_app();
}

// An empty answer is kept apart from zero, which is a handled request that succeeded.
std::optional<LONG> serve_line_request(wire::Fn fn, Service::Request& r) {
    switch (fn) {
        case Fn::LineInitialize:
            return initialize_app(r, false);
        case Fn::LineShutdown:
            return shutdown_app(r, false);
        case Fn::LineNegotiateApiVersion:
            return negotiate_api(r);
        case Fn::LineNegotiateExtVersion:
            return negotiate_ext(r);
        case Fn::LineGetDevCaps:
            return get_dev_caps(r);
        case Fn::LineGetAddressCaps:
            return get_address_caps(r);
        case Fn::LineOpen:
            return line_open(r);
        case Fn::LineClose:
            return line_close(r);
        case Fn::LineGetId:
            return get_id(r);
        case Fn::LineGetIcon:
            return get_icon(r);
        case Fn::LineGetDevConfig:
            return get_dev_config(r);
        case Fn::LineSetDevConfig:
            return set_dev_config(r);
        case Fn::LineGetLineDevStatus:
            return get_line_dev_status(r);
        case Fn::LineGetAddressStatus:
            return get_address_status(r);
        case Fn::LineGetAddressId:
            return get_address_id(r);
        case Fn::LineSetStatusMessages:
            return set_status_messages(r);
        case Fn::LineGetStatusMessages:
            return get_status_messages(r);
        default:
            return kNotMine;
    }
}

}  // namespace mv::tapisrv
