// A small telephony service provider for the tests of the telephony service,
// the application side and the tools: a few lines and a phone with calls
// that go where the tests steer them, and a UI side that exchanges a block
// with the running provider.
//
// Its lines and phones: HKLM "SOFTWARE\TestTelephonyProvider" "Lines"
// (default 2) and "Phones" (default 1). Every entry point that matters
// writes a line to "tapi/test_provider.log" under the session root (the UI
// side too, from the application's process), which the tests read.
//
// Steering, through lineDevSpecific with a text:
//   "ring <number> <name>"  an incoming call from a thread of its own
//   "later <number>"        a call reported once an application wants calls
//                           (from inside TSPI_lineSetDefaultMediaDetection)
//   "devstate <hex bits>"   a LINE_LINEDEVSTATE message
//   "digits <digits>"       the far end sends digits on the line's last call
//   "tone"                  the far end plays the first tone the last call watches for
//   "hangup"                the far end hangs up the line's last call
//   "close"                 the provider closes the line
//   "box <text>"            a message box in the provider's process
//   "echo"                  the parameters come back as "done"
// Dialled numbers: "fail..." refuses lineMakeCall at once, "zero..." makes
// it answer 0, "late..." completes from a thread after it returned, "twice..."
// completes twice; any other number completes inside the entry point,
// before it returns, and the call then rings back and is answered.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/loader/library.h"
#include "platform/registry/registry.h"
#include "platform/tapi/tapi_wire.h"
#include "platform/tapi/tspi.h"
#include "platform/ui/message_box.h"

namespace {

using mv::tapi::wire::narrow;
using mv::tapi::wire::widen;

// The highest version this provider speaks. Negotiation settles on the smaller of this and the
// service's upper limit, and later entry points compare against the settled g.negotiated, not
// against this constant.
constexpr DWORD kVersion = TAPI_VERSION_2_0;

// The block the UI side and the provider exchange.
struct DialogBlock {
    // Set by exchange(). The provider checks the size passed beside the block, not this field.
    DWORD size;
    DWORD set;       // 0 read, 1 write
    DWORD value;     // the setting the dialog changes
    DWORD running;   // filled: 1 while initialised
    DWORD provider;  // filled: the permanent provider id
};

// Its address is the HDRVCALL given to the service. Calls are only ever added to Provider::calls,
// so detached threads can keep a plain pointer; closing one sets `closed` and frees nothing.
struct Call {
    // Taken before Provider::mutex and held across the service's event callback, so a report made
    // from inside that callback for the same call has to come from another thread, as call_request
    // does it.
    std::mutex reporting;  // one state change at a time, in order
    bool closed = false;   // the service let it go (kept: threads may still look)
    // An index into Provider::lines, not a device id; the device id is that line's `id`.
    DWORD line = 0;
    // The service's handle. An incoming call has 0 here until the service has answered
    // LINE_NEWCALL.
    HTAPICALL ht = 0;
    // Written only by report(); 0 until the first state has been reported.
    DWORD state = 0;
    // An empty number makes TSPI_lineGetCallInfo describe the call as outbound, with no caller
    // identity.
    std::string caller_number, caller_name;
    DWORD monitor_digits = 0;
    // The tone list watched: its id and its first tone's value (id 0: none).
    DWORD tone_list = 0, tone_app = 0;
    // Digits being gathered.
    DWORD gather_id = 0;
    // The buffer handed to TSPI_lineGatherDigits. Non-null means a gathering is running;
    // far_digits writes into it and sets it back to null when the gathering ends.
    LPWSTR gather_buffer = nullptr;
    // Both count characters, not bytes: `gathered` is the index of the next free place in the
    // buffer.
    DWORD gather_size = 0, gathered = 0;
    std::u16string terminators;
};

// Its address is the HDRVLINE, so the table holding it must not move while handles or threads
// refer to it.
struct Line {
    // Empty when nothing waits. TSPI_lineClose leaves it alone, so it outlasts a close and reopen
    // of the line.
    std::string waiting_caller;  // a call to report once media modes are set
    DWORD id = 0;
    bool open = false;
    HTAPILINE ht = 0;
    LINEEVENT event = nullptr;
    // The newest call on the line, which the digits, tone and hangup commands act on. It is
    // cleared when that call or the line is closed.
    Call* last = nullptr;
};

// Its address is the HDRVPHONE, under the same rule as for lines.
struct Phone {
    DWORD id = 0;
    bool open = false;
    HTAPIPHONE ht = 0;
    PHONEEVENT event = nullptr;
    // Kept when the phone is closed; only a new TSPI_providerInit puts it back on hook.
    DWORD hook = PHONEHOOKSWITCHMODE_ONHOOK;
};

// The mutex guards the other members. It is not recursive, and the service may call an entry point
// from inside a callback, so copy what an event or completion needs, unlock, and only then call
// out.
struct Provider {
    std::mutex mutex;
    HINSTANCE module = 0;
    // Set by the line negotiation and shared with the phone entry points; 0 before the first
    // negotiation.
    DWORD negotiated = 0;
    bool initialised = false;
    DWORD id = 0;
    // Null before TSPI_providerInit and after TSPI_providerShutdown; complete() then drops the
    // result.
    ASYNC_COMPLETION completion = nullptr;
    std::vector<Line> lines;
    std::vector<Phone> phones;
    // Held through unique_ptr so that a Call keeps its address when the vector grows.
    std::vector<std::unique_ptr<Call>> calls;
    // Not reset by shutdown or init, so a value written by a dialog lasts as long as the module
    // stays loaded. TSPI_lineGetDevConfig returns it too.
    DWORD setting = 7;  // what the dialog block carries
};

// Each process that loads the module has its own copy. The UI side therefore cannot read the
// running provider's values here and has to go through the callback.
Provider g;

void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Opens, appends and closes for each line, so two processes can share the file and a reader finds
// the line once the call has returned. Text beyond 511 bytes is cut, and a file that cannot be
// opened drops the line silently. It takes no lock, so callers may hold the provider's mutex.
void log(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    const std::string path = mv::platform::session_path("tapi/test_provider.log");
    if (FILE* f = std::fopen(path.c_str(), "a")) {
        std::fprintf(f, "%s\n", line);
        std::fclose(f);
    }
}

// A missing key, a missing value, a value of another type or one longer than four bytes all give
// the fallback. Nothing is cached, so a changed registry value counts at the next call.
DWORD setting(const char* name, DWORD fallback) {
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\TestTelephonyProvider", 0, KEY_READ, &key) != 0)
        return fallback;
    DWORD type = 0, value = 0, bytes = sizeof value;
    const bool ok =
        RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) == 0 &&
        type == REG_DWORD;
    RegCloseKey(key);
    return ok ? value : fallback;
}

// Compares addresses and never dereferences the handle, so a stale or foreign one gives null, as
// does a closed line. Call it with the mutex held; the pointer stays usable after unlocking
// because the table does not move.
Line* line_of(HDRVLINE hd) {
    for (Line& l : g.lines)
        if (reinterpret_cast<HDRVLINE>(&l) == hd && l.open) return &l;
    return nullptr;
}

// Works like line_of, with `closed` hiding calls the service has let go. The mutex must be held,
// since ring and TSPI_lineMakeCall add to the table.
Call* call_of(HDRVCALL hd) {
    for (auto& c : g.calls)
        if (reinterpret_cast<HDRVCALL>(c.get()) == hd && !c->closed) return c.get();
    return nullptr;
}

Phone* phone_of(HDRVPHONE hd) {
    for (Phone& p : g.phones)
        if (reinterpret_cast<HDRVPHONE>(&p) == hd && p.open) return &p;
    return nullptr;
}

// Reports a call's state (without the provider's lock held: the service may
// call back in). A call that is idle stays so, one that is disconnected can
// only become idle.
void report(Line* line, Call* call, DWORD state, DWORD mode = 0) {
    // Held until the event has returned, so two threads reporting on one call cannot store their
    // states in one order and deliver them in the other.
    std::lock_guard order(call->reporting);
    LINEEVENT event = nullptr;
    HTAPILINE ht_line = 0;
    HTAPICALL ht_call = 0;
    {
        std::lock_guard lock(g.mutex);
        // Drops late reports. If a hangup comes while the dialling thread is about to report
        // CONNECTED, the state is already DISCONNECTED and CONNECTED is dropped; the IDLE that
        // follows passes, and a second IDLE does not.
        if (call->closed || call->state == LINECALLSTATE_IDLE ||
            (call->state == LINECALLSTATE_DISCONNECTED && state != LINECALLSTATE_IDLE))
            return;
        call->state = state;
        // Copied under the lock because TSPI_lineClose sets the event to null. On a closed line
        // the new state is still stored, but nobody is told.
        event = line->event;
        ht_line = line->ht;
        ht_call = call->ht;
    }
    if (event) event(ht_line, ht_call, LINE_CALLSTATE, state, mode, LINEMEDIAMODE_INTERACTIVEVOICE);
}

// Must be called without the mutex, which it takes itself to copy the pointer and releases before
// calling the service.
void complete(DRV_REQUESTID request, LONG result) {
    ASYNC_COMPLETION done = nullptr;
    {
        std::lock_guard lock(g.mutex);
        done = g.completion;
    }
    if (done) done(request, result);
}

// Copies a UTF-16 text with its terminator into a structure's variable part
// when it fits; `needed` grows in any case.
void put_text(BYTE* base, const std::u16string& text, DWORD* size_field, DWORD* offset_field) {
    auto* header = reinterpret_cast<VARSTRING*>(base);  // the three sizes lead every one
    // Bytes with the terminator: a text of four units takes (4 + 1) * 2 = 10. With 90 of 100 bytes
    // used it just fits; with 91 used it is left out and only dwNeededSize grows.
    const auto n = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
    header->dwNeededSize += n;
    // A text that is left out keeps the zero size and offset from start_structure. The call still
    // succeeds, and the caller sees from dwNeededSize that it needs more room.
    if (header->dwUsedSize + n > header->dwTotalSize) return;
    std::memcpy(base + header->dwUsedSize, text.c_str(), n);
    *size_field = n;
    *offset_field = header->dwUsedSize;
    // The used size is also the offset of the next text, so texts lie one after another in call
    // order.
    header->dwUsedSize += n;
}

// Call this after checking that dwTotalSize covers `fixed`, and before the first put_text, which
// builds on the sizes set here.
void start_structure(void* s, DWORD fixed) {
    auto* header = static_cast<VARSTRING*>(s);
    // The first 12 bytes are the three sizes. They are skipped because dwTotalSize is the caller's
    // input and must survive; the rest of the fixed part is zeroed, so a field not set later reads
    // as absent.
    std::memset(static_cast<BYTE*>(s) + 12, 0, fixed - 12);
    header->dwNeededSize = fixed;
    header->dwUsedSize = fixed;
}

// An incoming call on `line`, from a thread of the provider.
void ring(DWORD line_id, std::string number, std::string name) {
    LINEEVENT event = nullptr;
    HTAPILINE ht_line = 0;
    Call* call = nullptr;
    {
        std::lock_guard lock(g.mutex);
        Line& l = g.lines[line_id];
        // On a closed line there is nobody to tell, so the call is dropped before it is created.
        if (!l.open) return;
        event = l.event;
        ht_line = l.ht;
        // In the table before LINE_NEWCALL goes out, so call_of already finds the handle if the
        // service uses it from inside that event.
        g.calls.push_back(std::make_unique<Call>());
        call = g.calls.back().get();
        call->line = line_id;
        call->caller_number = number;
        call->caller_name = name;
        l.last = call;
    }
    HTAPICALL ht = 0;
    // The event swaps handles: the first parameter is the provider's handle, the second the
    // address where the service writes its own. `ht` starts at 0, so a service that writes nothing
    // has refused the call.
    event(ht_line, 0, LINE_NEWCALL, reinterpret_cast<DWORD_PTR>(call),
          reinterpret_cast<DWORD_PTR>(&ht), 0);
    log("newcall line=%u htCall=%s", line_id, ht ? "given" : "refused");
    {
        std::lock_guard lock(g.mutex);
        // Stored before the first report, because report() reads the service's handle from the
        // call.
        call->ht = ht;
    }
    if (!ht) return;
    report(&g.lines[line_id], call, LINECALLSTATE_OFFERING);
    // Tells the service to fetch the call info again; the number and name were stored when the
    // call was created, so TSPI_lineGetCallInfo can already answer.
    event(ht_line, ht, LINE_CALLINFO, LINECALLINFOSTATE_CALLERID, 0, 0);
    log("offered line=%u", line_id);
}

// The far end sends digits: gathered when a gathering runs, else monitored.
void far_digits(Line* line, const std::string& digits) {
    for (char d : digits) {
        LINEEVENT event = nullptr;
        HTAPILINE ht_line = 0;
        HTAPICALL ht_call = 0;
        DWORD gather_end = 0, gather_id = 0;
        bool monitored = false;
        {
            std::lock_guard lock(g.mutex);
            Call* c = line->last;
            if (!c) return;
            event = line->event;
            ht_line = line->ht;
            ht_call = c->ht;
            if (c->gather_buffer) {
                // The digit is stored before the tests, so a terminator ends up in the buffer as
                // well.
                c->gather_buffer[c->gathered++] = static_cast<char16_t>(d);
                // Tested before the buffer's size, so a terminator that also takes the last place
                // is reported as TERMDIGIT, not BUFFERFULL.
                if (c->terminators.find(static_cast<char16_t>(d)) != std::u16string::npos)
                    gather_end = LINEGATHERTERM_TERMDIGIT;
                else if (c->gathered == c->gather_size)
                    gather_end = LINEGATHERTERM_BUFFERFULL;
                if (gather_end) {
                    gather_id = c->gather_id;
                    // Ends the gathering before the event goes out: the buffer is not written
                    // again, and the event handler may start a new gathering.
                    c->gather_buffer = nullptr;
                }
            } else {
                monitored = (c->monitor_digits & LINEDIGITMODE_DTMF) != 0;
            }
        }
        if (!event) return;
        // The id lets the service match the end to its TSPI_lineGatherDigits request.
        if (gather_end) event(ht_line, ht_call, LINE_GATHERDIGITS, gather_end, gather_id, 0);
        if (monitored)
            event(ht_line, ht_call, LINE_MONITORDIGITS, static_cast<BYTE>(d), LINEDIGITMODE_DTMF,
                  0);
    }
}

// Relies on the consecutive ids given by TSPI_providerInit: with a base of 3, device 5 is index 2.
// A device below the base wraps to a huge unsigned number, which the range check in TSPI_lineOpen
// turns away.
DWORD line_index(DWORD device) {
    return device - (g.lines.empty() ? 0 : g.lines[0].id);
}

}  // namespace

extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    // Kept for TSPI_providerUIIdentify, which needs the module's own path.
    if (reason == DLL_PROCESS_ATTACH) g.module = instance;
    return TRUE;
}

// --- the provider as a whole ---------------------------------------------------

extern "C" LONG TSPI_lineNegotiateTSPIVersion(DWORD device, DWORD low, DWORD high,
                                              LPDWORD version) {
    // Refuses when the two ranges do not meet: the service's highest is below 1.4, or its lowest
    // is above 2.0.
    if (high < TAPI_VERSION_1_4 || low > kVersion) return LINEERR_INCOMPATIBLEAPIVERSION;
    std::lock_guard lock(g.mutex);
    // One version serves the whole provider, whichever device was asked about, and the latest
    // negotiation wins. Entry points that take a version expect exactly this value.
    g.negotiated = std::min(high, kVersion);
    *version = g.negotiated;
    if (device == INITIALIZE_NEGOTIATION) log("negotiate -1 %08x", g.negotiated);
    return 0;
}

// Answers the version settled for lines when there is one and does not store its own choice, so
// the line negotiation has to come first for the phone version checks to pass.
extern "C" LONG TSPI_phoneNegotiateTSPIVersion(DWORD, DWORD low, DWORD high, LPDWORD version) {
    if (high < TAPI_VERSION_1_4 || low > kVersion) return PHONEERR_INCOMPATIBLEAPIVERSION;
    std::lock_guard lock(g.mutex);
    *version = g.negotiated ? g.negotiated : std::min(high, kVersion);
    return 0;
}

// Only reports how many devices there are. The tables are built later, in TSPI_providerInit, from
// the counts the service passes there.
extern "C" LONG TSPI_providerEnumDevices(DWORD id, LPDWORD lines, LPDWORD phones, HPROVIDER,
                                         LINEEVENT, PHONEEVENT) {
    *lines = setting("Lines", 2);
    *phones = setting("Phones", 1);
    log("enumerate %u: %u lines %u phones", id, *lines, *phones);
    return 0;
}

extern "C" LONG TSPI_providerInit(DWORD version, DWORD id, DWORD line_base, DWORD phone_base,
                                  DWORD_PTR lines, DWORD_PTR phones, ASYNC_COMPLETION completion,
                                  LPDWORD) {
    std::lock_guard lock(g.mutex);
    // The version must be the negotiated one, so negotiation has to come before init.
    if (version != g.negotiated) return LINEERR_INCOMPATIBLEAPIVERSION;
    // A second init without a shutdown between would reset lines and phones that are in use.
    if (g.initialised) return LINEERR_NOMULTIPLEINSTANCE;
    g.initialised = true;
    g.id = id;
    g.completion = completion;
    // Threads of an earlier run may still hold pointers into the tables: the
    // storage stays where it is.
    g.lines.reserve(64);
    g.phones.reserve(64);
    // At most 64 entries, the reserved capacity, so assign reuses the storage and old pointers
    // still point at a Line. Every line starts closed, so handles from an earlier run are no
    // longer found until their line is opened again.
    g.lines.assign(std::min<DWORD_PTR>(lines, 64), Line{});
    // Ids run on without gaps from the service's base; line_index depends on that.
    for (DWORD i = 0; i < g.lines.size(); ++i) g.lines[i].id = line_base + i;
    g.phones.assign(std::min<DWORD_PTR>(phones, 64), Phone{});
    for (DWORD i = 0; i < g.phones.size(); ++i) g.phones[i].id = phone_base + i;
    log("providerInit %08x id=%u lines=%u phones=%u", version, id, line_base, phone_base);
    return 0;
}

extern "C" LONG TSPI_providerShutdown(DWORD version, DWORD id) {
    std::lock_guard lock(g.mutex);
    if (version != g.negotiated) return LINEERR_INCOMPATIBLEAPIVERSION;
    g.initialised = false;
    // Threads that finish after this find no completion and drop their result. The line, phone and
    // call tables are left as they are.
    g.completion = nullptr;
    log("providerShutdown %u", id);
    return 0;
}

extern "C" LONG TSPI_providerInstall(HWND, DWORD id) {
    log("providerInstall %u", id);
    return 0;
}

extern "C" LONG TSPI_providerRemove(HWND, DWORD id) {
    log("providerRemove %u", id);
    return 0;
}

// Names this module itself, since it carries the TUISPI entry points too. No buffer size is
// passed, so `name` must have room for the path and its terminator, up to 260 units.
extern "C" LONG TSPI_providerUIIdentify(LPWSTR name) {
    char path[260] = {};
    if (!GetModuleFileName(g.module, path, sizeof path)) return LINEERR_OPERATIONFAILED;
    const std::u16string wide = widen(path);
    std::memcpy(name, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
    return 0;
}

extern "C" LONG TSPI_providerGenericDialogData(DWORD_PTR object, DWORD type, LPVOID params,
                                               DWORD size) {
    // The size must match exactly, so the UI side and the provider have to agree on the layout of
    // DialogBlock.
    if (!params || size != sizeof(DialogBlock)) return LINEERR_INVALPARAM;
    auto* block = static_cast<DialogBlock*>(params);
    std::lock_guard lock(g.mutex);
    // A write stores the value, a read returns it, and the fields below are filled either way.
    // This also works before TSPI_providerInit, when `running` comes back as 0.
    if (block->set)
        g.setting = block->value;
    else
        block->value = g.setting;
    block->running = g.initialised ? 1 : 0;
    block->provider = g.id;
    log("dialogData type=%u object=%u set=%u value=%u", type, static_cast<unsigned>(object),
        block->set, block->value);
    return 0;
}

// --- lines -----------------------------------------------------------------------

extern "C" LONG TSPI_lineOpen(DWORD device, HTAPILINE ht, LPHDRVLINE hd, DWORD version,
                              LINEEVENT event) {
    std::lock_guard lock(g.mutex);
    if (version != g.negotiated) return LINEERR_INCOMPATIBLEAPIVERSION;
    const DWORD i = line_index(device);
    if (i >= g.lines.size()) return LINEERR_BADDEVICEID;
    Line& l = g.lines[i];
    // A line is open once at a time; the service has to close it before opening it again.
    if (l.open) return LINEERR_ALLOCATED;
    l.open = true;
    l.ht = ht;
    l.event = event;
    *hd = reinterpret_cast<HDRVLINE>(&l);
    log("lineOpen %u", device);
    return 0;
}

extern "C" LONG TSPI_lineClose(HDRVLINE hd) {
    std::lock_guard lock(g.mutex);
    Line* l = line_of(hd);
    if (!l) return LINEERR_INVALLINEHANDLE;
    l->open = false;
    // Reports and generation threads still on their way read this under the lock and then stay
    // silent. The line's calls remain in the table until TSPI_lineCloseCall.
    l->event = nullptr;
    l->last = nullptr;
    log("lineClose %u", l->id);
    return 0;
}

extern "C" LONG TSPI_lineCloseCall(HDRVCALL hd) {
    std::lock_guard lock(g.mutex);
    Call* c = call_of(hd);
    if (!c) return LINEERR_INVALCALLHANDLE;
    // Keeps later steering commands from reaching a call the service has let go.
    for (Line& l : g.lines)
        if (l.last == c) l.last = nullptr;
    log("lineCloseCall line=%u", g.lines.empty() ? 0 : g.lines[c->line].id);
    c->closed = true;
    return 0;
}

extern "C" LONG TSPI_lineSetDefaultMediaDetection(HDRVLINE hd, DWORD modes) {
    std::string caller;
    DWORD index = 0;
    {
        std::lock_guard lock(g.mutex);
        Line* l = line_of(hd);
        if (!l) return LINEERR_INVALLINEHANDLE;
        log("media %u %08x", l->id, modes);
        // Taken out under the lock, so a waiting call is reported once. With modes of 0 it stays
        // waiting for a later call with media modes.
        if (modes) caller.swap(l->waiting_caller);
        index = line_index(l->id);
    }
    // A call that came while nobody wanted it is reported now, from inside.
    if (!caller.empty()) ring(index, caller, "");
    return 0;
}

// Accepts any mask without keeping it; the devstate command sends its event whatever was asked for
// here.
extern "C" LONG TSPI_lineSetStatusMessages(HDRVLINE, DWORD, DWORD) {
    return 0;
}

extern "C" LONG TSPI_lineGetDevCaps(DWORD device, DWORD version, DWORD, LPLINEDEVCAPS caps) {
    if (version != g.negotiated) return LINEERR_INCOMPATIBLEAPIVERSION;
    if (caps->dwTotalSize < sizeof(LINEDEVCAPS)) return LINEERR_STRUCTURETOOSMALL;
    start_structure(caps, sizeof(LINEDEVCAPS));
    auto* base = reinterpret_cast<BYTE*>(caps);
    const std::u16string name = widen("Test Line " + std::to_string(device));
    put_text(base, name, &caps->dwLineNameSize, &caps->dwLineNameOffset);
    put_text(base, u"Test Provider", &caps->dwProviderInfoSize, &caps->dwProviderInfoOffset);
    // The provider id goes in the upper 16 bits and the device in the lower: provider 3, device 1
    // gives 3 * 65536 + 1 = 196609. This keeps devices of different providers apart.
    caps->dwPermanentLineID = g.id * 65536 + device;
    caps->dwStringFormat = STRINGFORMAT_UNICODE;
    caps->dwAddressModes = LINEADDRESSMODE_ADDRESSID;
    caps->dwNumAddresses = 1;
    caps->dwBearerModes = LINEBEARERMODE_VOICE;
    caps->dwMediaModes =
        LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_AUTOMATEDVOICE | LINEMEDIAMODE_UNKNOWN;
    caps->dwGenerateDigitModes = LINEDIGITMODE_DTMF;
    caps->dwMonitorDigitModes = LINEDIGITMODE_DTMF;
    caps->dwMaxNumActiveCalls = 1;
    caps->dwLineFeatures = LINEFEATURE_MAKECALL;
    return 0;
}

extern "C" LONG TSPI_lineGetAddressCaps(DWORD device, DWORD address, DWORD version, DWORD,
                                        LPLINEADDRESSCAPS caps) {
    if (version != g.negotiated) return LINEERR_INCOMPATIBLEAPIVERSION;
    // Each line has a single address, number 0, matching dwNumAddresses in the device
    // capabilities.
    if (address != 0) return LINEERR_INVALADDRESSID;
    if (caps->dwTotalSize < sizeof(LINEADDRESSCAPS)) return LINEERR_STRUCTURETOOSMALL;
    start_structure(caps, sizeof(LINEADDRESSCAPS));
    put_text(reinterpret_cast<BYTE*>(caps), widen(std::to_string(device)), &caps->dwAddressSize,
             &caps->dwAddressOffset);
    caps->dwLineDeviceID = device;
    caps->dwCallFeatures = LINECALLFEATURE_ANSWER | LINECALLFEATURE_DROP | LINECALLFEATURE_DIAL;
    caps->dwMaxNumActiveCalls = 1;
    return 0;
}

extern "C" LONG TSPI_lineGetLineDevStatus(HDRVLINE hd, LPLINEDEVSTATUS status) {
    std::lock_guard lock(g.mutex);
    if (!line_of(hd)) return LINEERR_INVALLINEHANDLE;
    if (status->dwTotalSize < sizeof(LINEDEVSTATUS)) return LINEERR_STRUCTURETOOSMALL;
    start_structure(status, sizeof(LINEDEVSTATUS));
    status->dwDevStatusFlags = LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE;
    return 0;
}

extern "C" LONG TSPI_lineGetCallInfo(HDRVCALL hd, LPLINECALLINFO info) {
    std::lock_guard lock(g.mutex);
    Call* c = call_of(hd);
    if (!c) return LINEERR_INVALCALLHANDLE;
    if (info->dwTotalSize < sizeof(LINECALLINFO)) return LINEERR_STRUCTURETOOSMALL;
    start_structure(info, sizeof(LINECALLINFO));
    auto* base = reinterpret_cast<BYTE*>(info);
    info->dwBearerMode = LINEBEARERMODE_VOICE;
    info->dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
    info->dwCallStates = 0xC37F;
    info->dwOrigin = c->caller_number.empty() ? LINECALLORIGIN_OUTBOUND : LINECALLORIGIN_EXTERNAL;
    info->dwReason = LINECALLREASON_DIRECT;
    info->dwCallerIDFlags = LINECALLPARTYID_UNKNOWN;
    // Outgoing calls skip this, and their caller fields keep the zeros from start_structure.
    if (!c->caller_number.empty()) {
        info->dwCallerIDFlags = LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME;
        put_text(base, widen(c->caller_number), &info->dwCallerIDSize, &info->dwCallerIDOffset);
        put_text(base, widen(c->caller_name), &info->dwCallerIDNameSize,
                 &info->dwCallerIDNameOffset);
    }
    return 0;
}

extern "C" LONG TSPI_lineGetCallStatus(HDRVCALL hd, LPLINECALLSTATUS status) {
    std::lock_guard lock(g.mutex);
    Call* c = call_of(hd);
    if (!c) return LINEERR_INVALCALLHANDLE;
    if (status->dwTotalSize < sizeof(LINECALLSTATUS)) return LINEERR_STRUCTURETOOSMALL;
    start_structure(status, sizeof(LINECALLSTATUS));
    // The state last accepted by report(), so a late state that was dropped does not show here.
    status->dwCallState = c->state;
    status->dwCallFeatures = LINECALLFEATURE_DROP;
    return 0;
}

// One DWORD in a VARSTRING, as providers answer device ids.
LONG answer_dword(LPVARSTRING v, DWORD value) {
    // Header and value together, 24 + 4 = 28 bytes. With only 24 bytes of room the function still
    // returns 0 but adds no value, and the caller learns from dwNeededSize that it must ask again
    // with 28.
    v->dwNeededSize = sizeof(VARSTRING) + sizeof(DWORD);
    v->dwUsedSize = sizeof(VARSTRING);
    v->dwStringFormat = STRINGFORMAT_BINARY;
    if (v->dwTotalSize < v->dwNeededSize) return 0;
    std::memcpy(reinterpret_cast<BYTE*>(v) + sizeof(VARSTRING), &value, sizeof value);
    v->dwStringSize = sizeof value;
    v->dwStringOffset = sizeof(VARSTRING);
    v->dwUsedSize = v->dwNeededSize;
    return 0;
}

extern "C" LONG TSPI_lineGetID(HDRVLINE hd, DWORD, HDRVCALL, DWORD, LPVARSTRING v,
                               LPCWSTR device_class, HANDLE target) {
    // Without a class the line's own device id is answered.
    std::string cls = device_class ? narrow(device_class) : "tapi/line";
    Line* l = nullptr;
    {
        std::lock_guard lock(g.mutex);
        l = line_of(hd);
    }
    if (!l) return LINEERR_INVALLINEHANDLE;
    if (cls == "tapi/line") return answer_dword(v, l->id);
    if (cls == "wave/in") return answer_dword(v, 0);
    if (cls == "wave/out") return answer_dword(v, 0);
    if (cls == "comm/datamodem") {
        // A handle for the asking process. Only device files cross
        // processes here; what this shows is whether the target names a
        // process (an event cannot go there: ERROR_NOT_SUPPORTED), not a
        // bad handle (ERROR_INVALID_HANDLE).
        const HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        HANDLE theirs = 0;
        const BOOL ok = DuplicateHandle(GetCurrentProcess(), event, target, &theirs, 0, FALSE,
                                        DUPLICATE_SAME_ACCESS);
        log("datamodem target: %s", ok                                      ? "copied"
                                    : GetLastError() == ERROR_NOT_SUPPORTED ? "a process"
                                                                            : "not a process");
        // Closes the provider's own handle only; a copy made in the target process belongs to that
        // process.
        CloseHandle(event);
        return answer_dword(v, ok ? theirs : 0);
    }
    return LINEERR_NODEVICE;
}

// Gives the value the dialogs change, so the effect of a dialog can be read back through the line
// interface.
extern "C" LONG TSPI_lineGetDevConfig(DWORD, LPVARSTRING v, LPCWSTR) {
    std::lock_guard lock(g.mutex);
    return answer_dword(v, g.setting);
}

extern "C" LONG TSPI_lineMakeCall(DRV_REQUESTID request, HDRVLINE hd, HTAPICALL ht,
                                  LPHDRVCALL hd_call, LPCWSTR dest, DWORD, LPLINECALLPARAMS) {
    const std::string number = dest ? narrow(dest) : "";
    Line* line = nullptr;
    Call* call = nullptr;
    {
        std::lock_guard lock(g.mutex);
        line = line_of(hd);
        if (!line) return LINEERR_INVALLINEHANDLE;
        // A prefix test, so "fail123" counts as well. It comes before the Call is created, so a
        // refused number leaves nothing behind.
        if (number.rfind("fail", 0) == 0) return LINEERR_INVALADDRESS;
        g.calls.push_back(std::make_unique<Call>());
        call = g.calls.back().get();
        call->line = line_index(line->id);
        call->ht = ht;
        // The call, its handles and the line's `last` are all in place before the first event,
        // because the service may call back in from inside it.
        line->last = call;
        *hd_call = reinterpret_cast<HDRVCALL>(call);
    }
    log("makeCall %u %s", line->id, number.c_str());
    report(line, call, LINECALLSTATE_DIALTONE);
    // An answer of 0 means done without a pending request, so no completion may follow. The call
    // stays at DIALTONE.
    if (number.rfind("zero", 0) == 0) return 0;
    if (number.rfind("late", 0) == 0) {
        // Captures only the request id; the call stays at DIALTONE here too. The completion may
        // run before or after this function returns, so the service must cope with either.
        std::thread([request] { complete(request, 0); }).detach();
        return static_cast<LONG>(request);
    }
    // Done before the entry point returns, then the far end answers.
    complete(request, 0);
    if (number.rfind("twice", 0) == 0) complete(request, 0);
    report(line, call, LINECALLSTATE_DIALING);
    // The pointers remain valid if the call or line is closed meanwhile; report() then finds
    // `closed` set or no event.
    std::thread([line, call] {
        report(line, call, LINECALLSTATE_RINGBACK);
        report(line, call, LINECALLSTATE_CONNECTED);
    }).detach();
    return static_cast<LONG>(request);
}

// A request on a call, completed from a thread of the provider after the
// call took `state`.
LONG call_request(DRV_REQUESTID request, HDRVCALL hd, DWORD state, const char* what) {
    Line* line = nullptr;
    Call* call = nullptr;
    {
        std::lock_guard lock(g.mutex);
        call = call_of(hd);
        if (!call) return LINEERR_INVALCALLHANDLE;
        line = &g.lines[call->line];
    }
    log("%s line=%u", what, line->id);
    // Its own thread, so a request made from inside a state event does not wait for the
    // `reporting` lock that the same event holds.
    std::thread([=] {
        // A state of 0 means the request changes nothing, as for dialling.
        if (state) report(line, call, state);
        // A dropped call ends completely: the service sees DISCONNECTED, then IDLE, then the
        // completion.
        if (state == LINECALLSTATE_DISCONNECTED) report(line, call, LINECALLSTATE_IDLE);
        // Comes after the states, so they are known when the request is done. The result is 0 even
        // if report() dropped the state because the call had already ended.
        complete(request, 0);
    }).detach();
    return static_cast<LONG>(request);
}

extern "C" LONG TSPI_lineAnswer(DRV_REQUESTID request, HDRVCALL hd, LPCSTR, DWORD) {
    return call_request(request, hd, LINECALLSTATE_CONNECTED, "answer");
}

extern "C" LONG TSPI_lineAccept(DRV_REQUESTID request, HDRVCALL hd, LPCSTR, DWORD) {
    return call_request(request, hd, LINECALLSTATE_ACCEPTED, "accept");
}

extern "C" LONG TSPI_lineDrop(DRV_REQUESTID request, HDRVCALL hd, LPCSTR, DWORD) {
    return call_request(request, hd, LINECALLSTATE_DISCONNECTED, "drop");
}

extern "C" LONG TSPI_lineHold(DRV_REQUESTID request, HDRVCALL hd) {
    return call_request(request, hd, LINECALLSTATE_ONHOLD, "hold");
}

extern "C" LONG TSPI_lineUnhold(DRV_REQUESTID request, HDRVCALL hd) {
    return call_request(request, hd, LINECALLSTATE_CONNECTED, "unhold");
}

// The digits are not used; the request only completes, and the call keeps its state.
extern "C" LONG TSPI_lineDial(DRV_REQUESTID request, HDRVCALL hd, LPCWSTR, DWORD) {
    return call_request(request, hd, 0, "dial");
}

extern "C" LONG TSPI_lineMonitorDigits(HDRVCALL hd, DWORD modes) {
    std::lock_guard lock(g.mutex);
    Call* c = call_of(hd);
    if (!c) return LINEERR_INVALCALLHANDLE;
    // Replaces the earlier modes; 0 stops the monitoring. Only the DTMF bit has an effect in
    // far_digits.
    c->monitor_digits = modes;
    return 0;
}

extern "C" LONG TSPI_lineMonitorTones(HDRVCALL hd, DWORD id, LPLINEMONITORTONE const list,
                                      DWORD count) {
    {
        std::lock_guard lock(g.mutex);
        Call* c = call_of(hd);
        if (!c) return LINEERR_INVALCALLHANDLE;
        // Only the first tone of the list is kept, as that is the one the tone command plays. A
        // null or empty list stores id 0, which stops the watching.
        c->tone_list = list && count ? id : 0;
        c->tone_app = list && count ? list[0].dwAppSpecific : 0;
    }
    log("tones %u %u", id, count);
    return 0;
}

extern "C" LONG TSPI_lineMonitorMedia(HDRVCALL, DWORD) {
    return 0;
}

// The mode is not kept; events and call info go on naming interactive voice.
extern "C" LONG TSPI_lineSetMediaMode(HDRVCALL, DWORD) {
    return 0;
}

// Mode and timeouts are ignored, so a gathering ends only with a terminator or a full buffer. A
// new request replaces a running one without an event for the old, and a null buffer just stops
// it.
extern "C" LONG TSPI_lineGatherDigits(HDRVCALL hd, DWORD id, DWORD, LPWSTR buffer, DWORD count,
                                      LPCWSTR terminators, DWORD, DWORD) {
    std::lock_guard lock(g.mutex);
    Call* c = call_of(hd);
    if (!c) return LINEERR_INVALCALLHANDLE;
    c->gather_id = id;
    c->gather_buffer = buffer;
    c->gather_size = count;
    c->gathered = 0;
    c->terminators = terminators ? terminators : u"";
    return 0;
}

extern "C" LONG TSPI_lineGenerateDigits(HDRVCALL hd, DWORD id, DWORD, LPCWSTR digits, DWORD) {
    Line* line = nullptr;
    HTAPICALL ht = 0;
    {
        std::lock_guard lock(g.mutex);
        Call* c = call_of(hd);
        if (!c) return LINEERR_INVALCALLHANDLE;
        line = &g.lines[c->line];
        ht = c->ht;
    }
    log("generate %s", digits ? narrow(digits).c_str() : "(cancel)");
    // The event comes from a thread, which reads the line again: if the line was closed meanwhile,
    // nothing is sent. The id ties the event to this request.
    std::thread([line, ht, id] {
        LINEEVENT event = nullptr;
        HTAPILINE ht_line = 0;
        {
            std::lock_guard lock(g.mutex);
            event = line->event;
            ht_line = line->ht;
        }
        if (event) event(ht_line, ht, LINE_GENERATE, LINEGENERATETERM_DONE, id, 0);
    }).detach();
    return 0;
}

extern "C" LONG TSPI_lineSetAppSpecific(HDRVCALL hd, DWORD) {
    std::lock_guard lock(g.mutex);
    return call_of(hd) ? 0 : LINEERR_INVALCALLHANDLE;
}

extern "C" LONG TSPI_lineSetCurrentLocation(DWORD location) {
    log("location %u", location);
    return 0;
}

// Commands run on the calling thread except for ring. Known ones complete the request before
// returning its id; any other verb is refused at once with no completion.
extern "C" LONG TSPI_lineDevSpecific(DRV_REQUESTID request, HDRVLINE hd, DWORD, HDRVCALL,
                                     LPVOID params, DWORD size) {
    Line* line = nullptr;
    {
        std::lock_guard lock(g.mutex);
        line = line_of(hd);
    }
    if (!line || !params) return LINEERR_INVALLINEHANDLE;
    // The block need not end with a zero, so the length is bounded by `size`.
    std::string text(static_cast<const char*>(params),
                     strnlen(static_cast<const char*>(params), size));
    // Splits at the first space: "ring 555 Test Caller" gives the verb "ring" and the rest "555
    // Test Caller", which ring splits again into number "555" and name "Test Caller". Without a
    // space the whole text is the verb.
    const auto space = text.find(' ');
    const std::string verb = text.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : text.substr(space + 1);
    log("devSpecific %u %s", line->id, text.c_str());
    if (verb == "ring") {
        const auto at = rest.find(' ');
        const std::string number = rest.substr(0, at);
        const std::string name = at == std::string::npos ? "" : rest.substr(at + 1);
        const DWORD index = line_index(line->id);
        // On its own thread, so the new call can arrive while this request is still being served.
        std::thread([index, number, name] { ring(index, number, name); }).detach();
    } else if (verb == "later") {
        std::lock_guard lock(g.mutex);
        line->waiting_caller = rest;
    } else if (verb == "devstate") {
        LINEEVENT event = nullptr;
        HTAPILINE ht = 0;
        {
            std::lock_guard lock(g.mutex);
            event = line->event;
            ht = line->ht;
        }
        // The text has to start with a hexadecimal number, since stoul throws otherwise; "10"
        // sends 16.
        if (event) event(ht, 0, LINE_LINEDEVSTATE, std::stoul(rest, nullptr, 16), 0, 0);
    } else if (verb == "digits") {
        far_digits(line, rest);
    } else if (verb == "tone") {
        LINEEVENT event = nullptr;
        HTAPILINE ht_line = 0;
        HTAPICALL ht_call = 0;
        DWORD list = 0, app = 0;
        {
            std::lock_guard lock(g.mutex);
            // With no call the list id stays 0 and nothing is sent, the same as for a call that
            // watches no tones.
            if (line->last) {
                event = line->event;
                ht_line = line->ht;
                ht_call = line->last->ht;
                list = line->last->tone_list;
                app = line->last->tone_app;
            }
        }
        if (event && list) event(ht_line, ht_call, LINE_MONITORTONE, app, list, 0);
    } else if (verb == "hangup") {
        Call* c = nullptr;
        {
            std::lock_guard lock(g.mutex);
            c = line->last;
        }
        // The pointer is used after unlocking, which works because calls are never freed; if the
        // call was closed in between, report() does nothing.
        if (c) {
            report(line, c, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL);
            report(line, c, LINECALLSTATE_IDLE);
        }
    } else if (verb == "close") {
        LINEEVENT event = nullptr;
        HTAPILINE ht = 0;
        {
            std::lock_guard lock(g.mutex);
            event = line->event;
            ht = line->ht;
        }
        // Completed before LINE_CLOSE, so the request is answered while the service still has the
        // line. Returning here keeps the common completion below from answering it a second time.
        complete(request, 0);
        if (event) event(ht, 0, LINE_CLOSE, 0, 0, 0);
        return static_cast<LONG>(request);
    } else if (verb == "box") {
        // Blocks this request until the box is answered, and only then completes it. The mutex is
        // not held, so other entry points keep working.
        MessageBox(0, rest.c_str(), "Test Provider", MB_OKCANCEL);
        log("box answered");
    } else if (verb == "echo") {
        // Five bytes are "done" with its terminator, written over the caller's block. A block of
        // four bytes, "echo" without a terminator, is left as it was and still completes with 0.
        if (size >= 5) std::memcpy(params, "done", 5);
    } else {
        return LINEERR_OPERATIONUNAVAIL;
    }
    complete(request, 0);
    return static_cast<LONG>(request);
}

// --- phones ----------------------------------------------------------------------

extern "C" LONG TSPI_phoneOpen(DWORD device, HTAPIPHONE ht, LPHDRVPHONE hd, DWORD version,
                               PHONEEVENT event) {
    std::lock_guard lock(g.mutex);
    if (version != g.negotiated) return PHONEERR_INCOMPATIBLEAPIVERSION;
    // Looks the device up by id, so an id outside the table simply ends the loop and is refused.
    for (Phone& p : g.phones) {
        if (p.id != device) continue;
        if (p.open) return PHONEERR_ALLOCATED;
        p.open = true;
        p.ht = ht;
        p.event = event;
        *hd = reinterpret_cast<HDRVPHONE>(&p);
        log("phoneOpen %u", device);
        return 0;
    }
    return PHONEERR_BADDEVICEID;
}

extern "C" LONG TSPI_phoneClose(HDRVPHONE hd) {
    std::lock_guard lock(g.mutex);
    Phone* p = phone_of(hd);
    if (!p) return PHONEERR_INVALPHONEHANDLE;
    p->open = false;
    p->event = nullptr;
    log("phoneClose %u", p->id);
    return 0;
}

extern "C" LONG TSPI_phoneGetDevCaps(DWORD device, DWORD version, DWORD, LPPHONECAPS caps) {
    if (version != g.negotiated) return PHONEERR_INCOMPATIBLEAPIVERSION;
    if (caps->dwTotalSize < sizeof(PHONECAPS)) return PHONEERR_STRUCTURETOOSMALL;
    start_structure(caps, sizeof(PHONECAPS));
    put_text(reinterpret_cast<BYTE*>(caps), widen("Test Phone " + std::to_string(device)),
             &caps->dwPhoneNameSize, &caps->dwPhoneNameOffset);
    caps->dwStringFormat = STRINGFORMAT_UNICODE;
    caps->dwHookSwitchDevs = PHONEHOOKSWITCHDEV_HANDSET;
    caps->dwPhoneStates = PHONESTATE_HANDSETHOOKSWITCH;
    return 0;
}

// The mask is not kept; hook switch events are sent in any case.
extern "C" LONG TSPI_phoneSetStatusMessages(HDRVPHONE, DWORD, DWORD, DWORD) {
    return 0;
}

extern "C" LONG TSPI_phoneGetHookSwitch(HDRVPHONE hd, LPDWORD devices) {
    std::lock_guard lock(g.mutex);
    Phone* p = phone_of(hd);
    if (!p) return PHONEERR_INVALPHONEHANDLE;
    *devices = p->hook == PHONEHOOKSWITCHMODE_ONHOOK ? 0 : PHONEHOOKSWITCHDEV_HANDSET;
    return 0;
}

extern "C" LONG TSPI_phoneSetHookSwitch(DRV_REQUESTID request, HDRVPHONE hd, DWORD devices,
                                        DWORD mode) {
    PHONEEVENT event = nullptr;
    HTAPIPHONE ht = 0;
    {
        std::lock_guard lock(g.mutex);
        Phone* p = phone_of(hd);
        if (!p) return PHONEERR_INVALPHONEHANDLE;
        if (!(devices & PHONEHOOKSWITCHDEV_HANDSET)) return PHONEERR_INVALHOOKSWITCHDEV;
        // Stored as given. TSPI_phoneGetHookSwitch treats each mode other than ONHOOK as off hook.
        p->hook = mode;
        event = p->event;
        ht = p->ht;
    }
    log("hookswitch %08x", mode);
    // Event and completion both happen before this returns, in that order, so the service learns
    // the new state before the request is done.
    if (event) event(ht, PHONE_STATE, PHONESTATE_HANDSETHOOKSWITCH, mode, 0);
    complete(request, 0);
    return static_cast<LONG>(request);
}

// Done at once: the service completes it.
extern "C" LONG TSPI_phoneSetLamp(DRV_REQUESTID, HDRVPHONE hd, DWORD, DWORD) {
    std::lock_guard lock(g.mutex);
    return phone_of(hd) ? 0 : PHONEERR_INVALPHONEHANDLE;
}

// --- the UI side, in the application's process -------------------------------------

namespace {

// One round trip to the provider: the callback takes the block to TSPI_providerGenericDialogData
// and the answer comes back in the same block. `set` is 0 to read and 1 to write.
LONG exchange(TUISPIDLLCALLBACK callback, DWORD_PTR object, DWORD type, DialogBlock* block,
              DWORD set) {
    block->size = sizeof *block;
    block->set = set;
    return callback(object, type, block, sizeof *block);
}

}  // namespace

// Reads the running provider's setting, adds one and writes it back.
extern "C" LONG TUISPI_lineConfigDialog(TUISPIDLLCALLBACK callback, DWORD device, HWND,
                                        LPCWSTR device_class) {
    DialogBlock block{};
    LONG rc = exchange(callback, device, TUISPIDLL_OBJECT_LINEID, &block, 0);
    log("ui lineConfigDialog %u class=%s read=%08x value=%u", device,
        device_class ? narrow(device_class).c_str() : "", static_cast<unsigned>(rc), block.value);
    // Stops before the write, as a failed read leaves no valid value to count up from.
    if (rc != 0) return rc;
    // With the initial setting of 7, the first dialog writes back 8.
    block.value += 1;
    return exchange(callback, device, TUISPIDLL_OBJECT_LINEID, &block, 1);
}

// Edits the configuration handed in rather than the provider's setting: it reads but never writes
// back. Without usable input it starts from the current setting, so 7 gives 70; an input of 5
// gives 50.
extern "C" LONG TUISPI_lineConfigDialogEdit(TUISPIDLLCALLBACK callback, DWORD device, HWND, LPCWSTR,
                                            LPVOID const in, DWORD size, LPVARSTRING out) {
    DialogBlock block{};
    const LONG rc = exchange(callback, device, TUISPIDLL_OBJECT_LINEID, &block, 0);
    if (rc != 0) return rc;
    DWORD value = block.value;
    if (in && size >= sizeof(DWORD)) std::memcpy(&value, in, sizeof value);
    return answer_dword(out, value * 10);
}

extern "C" LONG TUISPI_phoneConfigDialog(TUISPIDLLCALLBACK, DWORD device, HWND, LPCWSTR) {
    log("ui phoneConfigDialog %u", device);
    return 0;
}

// Only reads, and passes the callback's result on. The logged `running` shows whether the provider
// was initialised when its install dialog ran.
extern "C" LONG TUISPI_providerInstall(TUISPIDLLCALLBACK callback, HWND, DWORD id) {
    DialogBlock block{};
    const LONG rc = exchange(callback, id, TUISPIDLL_OBJECT_PROVIDERID, &block, 0);
    log("ui providerInstall %u read=%08x running=%u", id, static_cast<unsigned>(rc), block.running);
    return rc;
}

extern "C" LONG TUISPI_providerConfig(TUISPIDLLCALLBACK callback, HWND, DWORD id) {
    DialogBlock block{};
    LONG rc = exchange(callback, id, TUISPIDLL_OBJECT_PROVIDERID, &block, 0);
    log("ui providerConfig %u read=%08x value=%u", id, static_cast<unsigned>(rc), block.value);
    if (rc != 0) return rc;
    // Adds 100 where the line dialog adds 1, so 7 becomes 107 and the value shows which dialog
    // ran.
    block.value += 100;
    return exchange(callback, id, TUISPIDLL_OBJECT_PROVIDERID, &block, 1);
}

extern "C" LONG TUISPI_providerRemove(TUISPIDLLCALLBACK, HWND, DWORD id) {
    log("ui providerRemove %u", id);
    return 0;
}
