// The phone functions of the library.
#include <cstring>

#include "platform/tapi/api_helpers.h"
#include "platform/tapi/app_state.h"

using namespace mv::tapi;
using namespace mv::tapi::app;
using wire::Fn;

extern "C" LONG phoneInitialize(LPHPHONEAPP app, HINSTANCE, PHONECALLBACK callback, LPCSTR name,
                                LPDWORD devices) {
    // The older call has no version parameter, so a fixed TAPI_VERSION_1_4 is passed on below.
    if (!app || !callback || !devices) return PHONEERR_INVALPOINTER;
    return initialize(true, app, callback, text_of(name), devices, TAPI_VERSION_1_4, false,
                      nullptr);
}

extern "C" LONG phoneInitializeEx(LPHPHONEAPP app, HINSTANCE, PHONECALLBACK callback, LPCSTR name,
                                  LPDWORD devices, LPDWORD api_version,
                                  LPPHONEINITIALIZEEXPARAMS params) {
    // Unlike phoneInitialize, nothing is tested here; the pointers go on to initialize_ex as they
    // came.
    return initialize_ex(true, app, callback, text_of(name), devices, api_version, params);
}

extern "C" LONG phoneShutdown(HPHONEAPP app) {
    return shutdown_app(true, app);
}

extern "C" LONG phoneGetMessage(HPHONEAPP app, LPPHONEMESSAGE message, DWORD timeout) {
    return get_message(app, true, message, timeout);
}

extern "C" LONG phoneNegotiateAPIVersion(HPHONEAPP app, DWORD device, DWORD low, DWORD high,
                                         LPDWORD version, LPPHONEEXTENSIONID extension) {
    if (!version || !extension) return PHONEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::PhoneNegotiateApiVersion);
    // The order of these writes is the layout of the request, here and in the functions below.
    // Reordering them changes what the receiver reads, even where the types are the same.
    w.u32(app).u32(device).u32(low).u32(high);
    // The lambda captures by reference, so it is valid only while this call runs.
    return request(Fn::PhoneNegotiateApiVersion, w, [&](LONG rc, wire::Reader& reply) {
        // Leaves before anything is read, so a failed negotiation keeps the caller's version and
        // extension as they were.
        if (rc != 0) return;
        *version = reply.u32();
        const std::string_view ext = reply.bytes();
        // The version has to be read first, as the reader moves through the reply in order. The
        // extension id is copied only when its size matches exactly; otherwise the caller's
        // structure keeps its content while the version is still set.
        if (ext.size() == sizeof *extension) std::memcpy(extension, ext.data(), sizeof *extension);
    });
}

extern "C" LONG phoneNegotiateExtVersion(HPHONEAPP app, DWORD device, DWORD api, DWORD low,
                                         DWORD high, LPDWORD ext) {
    if (!ext) return PHONEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::PhoneNegotiateExtVersion);
    w.u32(app).u32(device).u32(api).u32(low).u32(high);
    return words(Fn::PhoneNegotiateExtVersion, w, {ext});
}

extern "C" LONG phoneGetDevCaps(HPHONEAPP app, DWORD device, DWORD api, DWORD ext,
                                LPPHONECAPS caps) {
    if (!caps) return PHONEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::PhoneGetDevCaps);
    // The caller must fill in dwTotalSize beforehand: it goes out with the request and is also
    // passed to structure() as the size of the buffer. The other functions that return a structure
    // work the same way.
    w.u32(app).u32(device).u32(api).u32(ext).u32(caps->dwTotalSize);
    return structure(Fn::PhoneGetDevCaps, w, kPhoneCaps, caps, caps->dwTotalSize);
}

extern "C" LONG phoneOpen(HPHONEAPP app, DWORD device, LPHPHONE phone, DWORD api, DWORD ext,
                          DWORD_PTR instance, DWORD privilege) {
    if (!phone) return PHONEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::PhoneOpen);
    // The instance is a DWORD_PTR, whose width follows the platform's pointers; sending it as 64
    // bits keeps the layout the same for both widths.
    w.u32(app).u32(device).u64(instance).u32(api).u32(ext).u32(privilege);
    return words(Fn::PhoneOpen, w, {phone});
}

// Serves the calls that take only DWORDs and return nothing but a result code. The handle goes
// first and the values follow in list order, so phoneSetLamp(phone, 3, 2) sends phone, 3, 2, and
// phoneClose with its empty list sends the handle alone.
static LONG on_phone(Fn fn, HPHONE phone, std::initializer_list<DWORD> values) {
    wire::Writer w = arguments(fn);
    w.u32(phone);
    for (DWORD v : values) w.u32(v);
    return simple(fn, w);
}

extern "C" LONG phoneClose(HPHONE phone) {
    return on_phone(Fn::PhoneClose, phone, {});
}

extern "C" LONG phoneGetStatus(HPHONE phone, LPPHONESTATUS status) {
    if (!status) return PHONEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::PhoneGetStatus);
    w.u32(phone).u32(status->dwTotalSize);
    return structure(Fn::PhoneGetStatus, w, kPhoneStatus, status, status->dwTotalSize);
}

extern "C" LONG phoneSetStatusMessages(HPHONE phone, DWORD states, DWORD modes,
                                       DWORD button_states) {
    return on_phone(Fn::PhoneSetStatusMessages, phone, {states, modes, button_states});
}

extern "C" LONG phoneGetStatusMessages(HPHONE phone, LPDWORD states, LPDWORD modes,
                                       LPDWORD button_states) {
    // All three are required, so a caller interested in one of them must still pass room for the
    // others.
    if (!states || !modes || !button_states) return PHONEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::PhoneGetStatusMessages);
    w.u32(phone);
    // The list has the same order as the values phoneSetStatusMessages sends; swapping two
    // pointers would compile and hand the caller mixed-up masks.
    return words(Fn::PhoneGetStatusMessages, w, {states, modes, button_states});
}

extern "C" LONG phoneGetButtonInfo(HPHONE phone, DWORD id, LPPHONEBUTTONINFO info) {
    if (!info) return PHONEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::PhoneGetButtonInfo);
    w.u32(phone).u32(id).u32(info->dwTotalSize);
    return structure(Fn::PhoneGetButtonInfo, w, kPhoneButtonInfo, info, info->dwTotalSize);
}

extern "C" LONG phoneSetButtonInfo(HPHONE phone, DWORD id, const PHONEBUTTONINFO* info) {
    if (!info) return PHONEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::PhoneSetButtonInfo);
    // Sends dwTotalSize bytes from the start of the structure, so data placed behind the fixed
    // fields travels along. The caller's block must really be that long.
    w.u32(phone).u32(id).bytes(info, info->dwTotalSize);
    return simple(Fn::PhoneSetButtonInfo, w);
}

extern "C" LONG phoneGetDisplay(HPHONE phone, LPVARSTRING display) {
    if (!display) return PHONEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::PhoneGetDisplay);
    w.u32(phone).u32(display->dwTotalSize);
    return structure(Fn::PhoneGetDisplay, w, kVarString, display, display->dwTotalSize);
}

extern "C" LONG phoneSetDisplay(HPHONE phone, DWORD row, DWORD column, LPCSTR text, DWORD size) {
    // Null text is accepted with size 0 and sends an empty string.
    if (!text && size) return PHONEERR_INVALPOINTER;
    // The text goes out as UTF-16, so the length sent need not equal size, which measures the
    // caller's text. Null does not reach sized_text.
    const std::u16string wide = text ? sized_text(text, size) : std::u16string();
    wire::Writer w = arguments(Fn::PhoneSetDisplay);
    w.u32(phone).u32(row).u32(column).wide(wide);
    return simple(Fn::PhoneSetDisplay, w);
}

extern "C" LONG phoneGetData(HPHONE phone, DWORD id, LPVOID data, DWORD size) {
    if (!data && size) return PHONEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::PhoneGetData);
    w.u32(phone).u32(id).u32(size);
    return request(Fn::PhoneGetData, w, [&](LONG rc, wire::Reader& reply) {
        // The bytes are taken from the reply before ok() is asked, so the test covers this read as
        // well.
        const std::string_view got = reply.bytes();
        // Copies the smaller of the two sizes. With a buffer of 16, a reply of 40 bytes is cut to
        // 16, while one of 10 fills 10 and leaves the other 6 untouched. The caller is not told
        // how many bytes arrived.
        if (rc == 0 && reply.ok())
            std::memcpy(data, got.data(), std::min<std::size_t>(size, got.size()));
    });
}

extern "C" LONG phoneSetData(HPHONE phone, DWORD id, LPVOID const data, DWORD size) {
    // Null passes only with size 0, so bytes() is not asked to read from a null pointer.
    if (!data && size) return PHONEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::PhoneSetData);
    w.u32(phone).u32(id).bytes(data, size);
    return simple(Fn::PhoneSetData, w);
}

extern "C" LONG phoneGetLamp(HPHONE phone, DWORD id, LPDWORD mode) {
    if (!mode) return PHONEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::PhoneGetLamp);
    w.u32(phone).u32(id);
    return words(Fn::PhoneGetLamp, w, {mode});
}

extern "C" LONG phoneSetLamp(HPHONE phone, DWORD id, DWORD mode) {
    return on_phone(Fn::PhoneSetLamp, phone, {id, mode});
}

extern "C" LONG phoneGetRing(HPHONE phone, LPDWORD mode, LPDWORD volume) {
    if (!mode || !volume) return PHONEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::PhoneGetRing);
    w.u32(phone);
    // Mode before volume, the same order in which phoneSetRing sends them.
    return words(Fn::PhoneGetRing, w, {mode, volume});
}

extern "C" LONG phoneSetRing(HPHONE phone, DWORD mode, DWORD volume) {
    return on_phone(Fn::PhoneSetRing, phone, {mode, volume});
}

extern "C" LONG phoneGetGain(HPHONE phone, DWORD device, LPDWORD gain) {
    if (!gain) return PHONEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::PhoneGetGain);
    w.u32(phone).u32(device);
    return words(Fn::PhoneGetGain, w, {gain});
}

extern "C" LONG phoneSetGain(HPHONE phone, DWORD device, DWORD gain) {
    return on_phone(Fn::PhoneSetGain, phone, {device, gain});
}

extern "C" LONG phoneGetVolume(HPHONE phone, DWORD device, LPDWORD volume) {
    if (!volume) return PHONEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::PhoneGetVolume);
    w.u32(phone).u32(device);
    return words(Fn::PhoneGetVolume, w, {volume});
}

extern "C" LONG phoneSetVolume(HPHONE phone, DWORD device, DWORD volume) {
    return on_phone(Fn::PhoneSetVolume, phone, {device, volume});
}

extern "C" LONG phoneGetHookSwitch(HPHONE phone, LPDWORD devices) {
    if (!devices) return PHONEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::PhoneGetHookSwitch);
    w.u32(phone);
    return words(Fn::PhoneGetHookSwitch, w, {devices});
}

extern "C" LONG phoneSetHookSwitch(HPHONE phone, DWORD devices, DWORD mode) {
    return on_phone(Fn::PhoneSetHookSwitch, phone, {devices, mode});
}

extern "C" LONG phoneGetID(HPHONE phone, LPVARSTRING id, LPCSTR device_class) {
    if (!id) return PHONEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::PhoneGetId);
    w.u32(phone);
    // The device class sits between the handle and the size in the request, so this call cannot
    // move below the next one. A null class is not refused here but handed to put_text.
    put_text(w, device_class);
    w.u32(id->dwTotalSize);
    return structure(Fn::PhoneGetId, w, kVarString, id, id->dwTotalSize);
}

// Takes a device number and no handle, so the caller needs neither an application nor an open
// phone.
extern "C" LONG phoneGetIcon(DWORD device, LPCSTR device_class, LPHICON icon) {
    if (!icon) return PHONEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::PhoneGetIcon);
    w.u32(device);
    put_text(w, device_class);
    // words() fills DWORDs, so the result lands in a local one and is converted to the icon type
    // afterwards. On failure the caller's icon stays unchanged.
    DWORD value = 0;
    const LONG rc = words(Fn::PhoneGetIcon, w, {&value});
    if (rc == 0) *icon = value;
    return rc;
}

extern "C" LONG phoneDevSpecific(HPHONE phone, LPVOID params, DWORD size) {
    if (!params && size) return PHONEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::PhoneDevSpecific);
    w.u32(phone).bytes(params, size);
    // params serves both ways: its bytes go out with the request, and the same buffer and size are
    // passed on for the answer, so the caller must supply writable memory.
    return with_params_back(Fn::PhoneDevSpecific, w, params, size);
}
