// The line functions of the library: each checks its arguments, asks the
// service and hands back what it answered.
#include <cstring>
#include <string>
#include <vector>

#include "platform/tapi/api_helpers.h"
#include "platform/tapi/app_link.h"
#include "platform/tapi/app_state.h"
#include "platform/tapi/tapi.h"
#include "platform/tapi/var_struct.h"

using namespace mv::tapi;
using namespace mv::tapi::app;
using wire::Fn;

// --- line applications --------------------------------------------------------

extern "C" LONG lineInitialize(LPHLINEAPP app, HINSTANCE, LINECALLBACK callback, LPCSTR name,
                               LPDWORD devices) {
    // The three pointers are required. There is no version parameter here, so the application is
    // registered with TAPI_VERSION_1_4; lineInitializeEx passes on the caller's version instead.
    if (!app || !callback || !devices) return LINEERR_INVALPOINTER;
    return initialize(false, app, callback, text_of(name), devices, TAPI_VERSION_1_4, false,
                      nullptr);
}

extern "C" LONG lineInitializeEx(LPHLINEAPP app, HINSTANCE, LINECALLBACK callback, LPCSTR name,
                                 LPDWORD devices, LPDWORD api_version,
                                 LPLINEINITIALIZEEXPARAMS params) {
    // No pointer is checked here; they go on to initialize_ex as they came.
    return initialize_ex(false, app, callback, text_of(name), devices, api_version, params);
}

extern "C" LONG lineInitializeExA(LPHLINEAPP app, HINSTANCE instance, LINECALLBACK callback,
                                  LPCSTR name, LPDWORD devices, LPDWORD api_version,
                                  LPLINEINITIALIZEEXPARAMS params) {
    return lineInitializeEx(app, instance, callback, name, devices, api_version, params);
}

extern "C" LONG lineInitializeExW(LPHLINEAPP app, HINSTANCE, LINECALLBACK callback, LPCWSTR name,
                                  LPDWORD devices, LPDWORD api_version,
                                  LPLINEINITIALIZEEXPARAMS params) {
    // A null name becomes an empty string before narrow could see it; otherwise the name is
    // narrowed, so both variants continue with the same kind of text.
    return initialize_ex(false, app, callback, name ? wire::narrow(name) : std::string(), devices,
                         api_version, params);
}

extern "C" LONG lineShutdown(HLINEAPP app) {
    return shutdown_app(false, app);
}

extern "C" LONG lineGetMessage(HLINEAPP app, LPLINEMESSAGE message, DWORD timeout) {
    return get_message(app, false, message, timeout);
}

extern "C" LONG lineNegotiateAPIVersion(HLINEAPP app, DWORD device, DWORD low, DWORD high,
                                        LPDWORD version, LPLINEEXTENSIONID extension) {
    if (!version || !extension) return LINEERR_INVALPOINTER;
    // The pattern of most functions below: arguments() starts the message for one function, and
    // the values follow without names or tags. Their order is therefore part of the protocol, and
    // a change must be made on the service's side at the same time.
    wire::Writer w = arguments(Fn::LineNegotiateApiVersion);
    w.u32(app).u32(device).u32(low).u32(high);
    // The caller's variables are written only after success. The reply is read in the order in
    // which it was packed: first the version, then the extension id.
    return request(Fn::LineNegotiateApiVersion, w, [&](LONG rc, wire::Reader& reply) {
        if (rc != 0) return;
        *version = reply.u32();
        const std::string_view ext = reply.bytes();
        // Copied only when the length is exactly that of the structure; otherwise the caller's
        // extension id stays as it was.
        if (ext.size() == sizeof *extension) std::memcpy(extension, ext.data(), sizeof *extension);
    });
}

extern "C" LONG lineNegotiateExtVersion(HLINEAPP app, DWORD device, DWORD api, DWORD low,
                                        DWORD high, LPDWORD ext) {
    if (!ext) return LINEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::LineNegotiateExtVersion);
    w.u32(app).u32(device).u32(api).u32(low).u32(high);
    // `words` takes the addresses of the DWORD results, here a single one.
    return words(Fn::LineNegotiateExtVersion, w, {ext});
}

// --- line devices -------------------------------------------------------------

extern "C" LONG lineGetDevCaps(HLINEAPP app, DWORD device, DWORD api, DWORD ext,
                               LPLINEDEVCAPS caps) {
    if (!caps) return LINEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::LineGetDevCaps);
    // The caller must have set dwTotalSize beforehand. It is used twice: in the message it tells
    // the service how much room there is, and below it tells `structure` the size of the caller's
    // buffer.
    w.u32(app).u32(device).u32(api).u32(ext).u32(caps->dwTotalSize);
    return structure(Fn::LineGetDevCaps, w, kLineDevCaps, caps, caps->dwTotalSize);
}

extern "C" LONG lineGetAddressCaps(HLINEAPP app, DWORD device, DWORD address, DWORD api, DWORD ext,
                                   LPLINEADDRESSCAPS caps) {
    if (!caps) return LINEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::LineGetAddressCaps);
    w.u32(app).u32(device).u32(address).u32(api).u32(ext).u32(caps->dwTotalSize);
    return structure(Fn::LineGetAddressCaps, w, kLineAddressCaps, caps, caps->dwTotalSize);
}

extern "C" LONG lineOpen(HLINEAPP app, DWORD device, LPHLINE line, DWORD api, DWORD ext,
                         DWORD_PTR instance, DWORD privileges, DWORD media,
                         const LINECALLPARAMS* params) {
    if (!line) return LINEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::LineOpen);
    // The instance value is as wide as a pointer and is sent with 64 bits; the other values are
    // DWORDs.
    w.u32(app).u32(device).u64(instance).u32(api).u32(ext).u32(privileges).u32(media);
    put_params(w, params);
    return words(Fn::LineOpen, w, {line});
}

extern "C" LONG lineClose(HLINE line) {
    wire::Writer w = arguments(Fn::LineClose);
    w.u32(line);
    return simple(Fn::LineClose, w);
}

extern "C" LONG lineGetID(HLINE line, DWORD address, HCALL call, DWORD select, LPVARSTRING id,
                          LPCSTR device_class) {
    if (!id) return LINEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::LineGetId);
    // One slot carries the handle: the call when LINECALLSELECT_CALL is given, the line for other
    // selections. The address is sent in either case, and `select` tells the service how to read
    // both.
    w.u32(select).u32(select == LINECALLSELECT_CALL ? call : line).u32(address);
    put_text(w, device_class);
    w.u32(id->dwTotalSize);
    return structure(Fn::LineGetId, w, kVarString, id, id->dwTotalSize);
}

extern "C" LONG lineGetIcon(DWORD device, LPCSTR device_class, LPHICON icon) {
    if (!icon) return LINEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::LineGetIcon);
    w.u32(device);
    put_text(w, device_class);
    // Received in a DWORD of its own and copied on success, so a failure leaves the caller's icon
    // as it was.
    DWORD value = 0;
    const LONG rc = words(Fn::LineGetIcon, w, {&value});
    if (rc == 0) *icon = value;
    return rc;
}

extern "C" LONG lineGetDevConfig(DWORD device, LPVARSTRING config, LPCSTR device_class) {
    if (!config) return LINEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::LineGetDevConfig);
    w.u32(device);
    put_text(w, device_class);
    w.u32(config->dwTotalSize);
    return structure(Fn::LineGetDevConfig, w, kVarString, config, config->dwTotalSize);
}

extern "C" LONG lineSetDevConfig(DWORD device, LPVOID const config, DWORD size,
                                 LPCSTR device_class) {
    // A null pointer is accepted with size 0, an empty configuration; with a size it would be read
    // from.
    if (!config && size) return LINEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::LineSetDevConfig);
    w.u32(device).bytes(config, size);
    put_text(w, device_class);
    return simple(Fn::LineSetDevConfig, w);
}

extern "C" LONG lineGetLineDevStatus(HLINE line, LPLINEDEVSTATUS status) {
    if (!status) return LINEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::LineGetLineDevStatus);
    w.u32(line).u32(status->dwTotalSize);
    return structure(Fn::LineGetLineDevStatus, w, kLineDevStatus, status, status->dwTotalSize);
}

extern "C" LONG lineGetAddressStatus(HLINE line, DWORD address, LPLINEADDRESSSTATUS status) {
    if (!status) return LINEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::LineGetAddressStatus);
    w.u32(line).u32(address).u32(status->dwTotalSize);
    return structure(Fn::LineGetAddressStatus, w, kLineAddressStatus, status, status->dwTotalSize);
}

extern "C" LONG lineGetAddressID(HLINE line, LPDWORD id, DWORD mode, LPCSTR address, DWORD size) {
    // Both pointers are required. The address comes with a size, which sized_text gets along with
    // it, and is sent as wide text.
    if (!id || !address) return LINEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::LineGetAddressId);
    w.u32(line).u32(mode).u32(1).wide(sized_text(address, size));
    return words(Fn::LineGetAddressId, w, {id});
}

extern "C" LONG lineSetStatusMessages(HLINE line, DWORD line_states, DWORD address_states) {
    wire::Writer w = arguments(Fn::LineSetStatusMessages);
    w.u32(line).u32(line_states).u32(address_states);
    return simple(Fn::LineSetStatusMessages, w);
}

extern "C" LONG lineGetStatusMessages(HLINE line, LPDWORD line_states, LPDWORD address_states) {
    if (!line_states || !address_states) return LINEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::LineGetStatusMessages);
    w.u32(line);
    // The results are listed in the order of the reply, line states before address states;
    // swapping them would exchange the two masks.
    return words(Fn::LineGetStatusMessages, w, {line_states, address_states});
}

// Common to both device-specific functions, which differ in the function number and in what the
// second value means. `params` is input and output: its bytes go into the message, and the same
// pointer and size are handed to with_params_back.
static LONG dev_specific(Fn fn, HLINE line, DWORD address_or_feature, HCALL call, LPVOID params,
                         DWORD size) {
    if (!params && size) return LINEERR_INVALPOINTER;
    wire::Writer w = arguments(fn);
    w.u32(line).u32(address_or_feature).u32(call);
    put_bytes(w, params, size);
    return with_params_back(fn, w, params, size);
}

extern "C" LONG lineDevSpecific(HLINE line, DWORD address, HCALL call, LPVOID params, DWORD size) {
    return dev_specific(Fn::LineDevSpecific, line, address, call, params, size);
}

extern "C" LONG lineDevSpecificFeature(HLINE line, DWORD feature, LPVOID params, DWORD size) {
    // The feature takes the place of the address, and the call slot is filled with 0 so that the
    // message keeps the same layout.
    return dev_specific(Fn::LineDevSpecificFeature, line, feature, 0, params, size);
}

extern "C" LONG lineSetTerminal(HLINE line, DWORD address, HCALL call, DWORD select, DWORD modes,
                                DWORD terminal, DWORD enable) {
    wire::Writer w = arguments(Fn::LineSetTerminal);
    w.u32(line).u32(address).u32(call).u32(select).u32(modes).u32(terminal).u32(enable);
    return simple(Fn::LineSetTerminal, w);
}

extern "C" LONG lineForward(HLINE line, DWORD all, DWORD address, const LINEFORWARDLIST* list,
                            DWORD rings, LPHCALL consult, const LINECALLPARAMS* params) {
    // Has to come before the next line, which clears the caller's handle so that it holds no stale
    // value if the request fails.
    if (!consult) return LINEERR_INVALPOINTER;
    *consult = 0;
    wire::Writer w = arguments(Fn::LineForward);
    w.u32(line).u32(all).u32(address);
    // The list brings its own length in dwTotalSize. Without a list an empty block is sent, so the
    // values behind it keep their places.
    put_bytes(w, list, list ? list->dwTotalSize : 0);
    w.u32(rings);
    put_params(w, params);
    return with_calls(Fn::LineForward, w, {consult});
}

// Both functions send a destination and a group, so one layout serves them; lineUnpark has no
// group and passes null.
static LONG unpark_or_pickup(Fn fn, HLINE line, DWORD address, LPHCALL call, LPCSTR dest,
                             LPCSTR group) {
    if (!call) return LINEERR_INVALPOINTER;
    wire::Writer w = arguments(fn);
    w.u32(line).u32(address);
    put_text(w, dest);
    put_text(w, group);
    return with_calls(fn, w, {call});
}

extern "C" LONG lineUnpark(HLINE line, DWORD address, LPHCALL call, LPCSTR dest) {
    // Unparking needs the address where the call was parked. linePickup has no such check and lets
    // a null destination through.
    if (!dest) return LINEERR_INVALPOINTER;
    return unpark_or_pickup(Fn::LineUnpark, line, address, call, dest, nullptr);
}

extern "C" LONG linePickup(HLINE line, DWORD address, LPHCALL call, LPCSTR dest, LPCSTR group) {
    return unpark_or_pickup(Fn::LinePickup, line, address, call, dest, group);
}

// --- calls --------------------------------------------------------------------

extern "C" LONG lineMakeCall(HLINE line, LPHCALL call, LPCSTR dest, DWORD country,
                             const LINECALLPARAMS* params) {
    // Only the place for the new call handle is required here. Destination and parameters may be
    // null and are left to put_text and put_params.
    if (!call) return LINEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::LineMakeCall);
    w.u32(line);
    put_text(w, dest);
    w.u32(country);
    put_params(w, params);
    return with_calls(Fn::LineMakeCall, w, {call});
}

// Serves the functions that send a call handle with an optional block of user information. Null
// with size 0 means no information; null with a size is refused before it could be read.
static LONG with_user_info(Fn fn, HCALL call, LPCSTR info, DWORD size) {
    if (!info && size) return LINEERR_INVALPOINTER;
    wire::Writer w = arguments(fn);
    w.u32(call);
    put_bytes(w, info, size);
    return simple(fn, w);
}

extern "C" LONG lineAnswer(HCALL call, LPCSTR info, DWORD size) {
    return with_user_info(Fn::LineAnswer, call, info, size);
}

extern "C" LONG lineAccept(HCALL call, LPCSTR info, DWORD size) {
    return with_user_info(Fn::LineAccept, call, info, size);
}

extern "C" LONG lineDrop(HCALL call, LPCSTR info, DWORD size) {
    return with_user_info(Fn::LineDrop, call, info, size);
}

extern "C" LONG lineSendUserUserInfo(HCALL call, LPCSTR info, DWORD size) {
    return with_user_info(Fn::LineSendUserUserInfo, call, info, size);
}

// Does not check `dest` itself; both callers refuse a null one first.
static LONG with_address(Fn fn, HCALL call, LPCSTR dest, DWORD country) {
    wire::Writer w = arguments(fn);
    w.u32(call);
    put_text(w, dest);
    w.u32(country);
    return simple(fn, w);
}

extern "C" LONG lineDial(HCALL call, LPCSTR dest, DWORD country) {
    if (!dest) return LINEERR_INVALPOINTER;
    return with_address(Fn::LineDial, call, dest, country);
}

extern "C" LONG lineBlindTransfer(HCALL call, LPCSTR dest, DWORD country) {
    if (!dest) return LINEERR_INVALPOINTER;
    return with_address(Fn::LineBlindTransfer, call, dest, country);
}

// Sends DWORDs in the order given and expects no data back. Not all of them are handles:
// lineSetAppSpecific and the media and digit functions pass a plain value as the second.
static LONG on_handles(Fn fn, std::initializer_list<DWORD> handles) {
    wire::Writer w = arguments(fn);
    for (DWORD h : handles) w.u32(h);
    return simple(fn, w);
}

extern "C" LONG lineDeallocateCall(HCALL call) {
    return on_handles(Fn::LineDeallocateCall, {call});
}

extern "C" LONG lineHold(HCALL call) {
    return on_handles(Fn::LineHold, {call});
}

extern "C" LONG lineUnhold(HCALL call) {
    return on_handles(Fn::LineUnhold, {call});
}

extern "C" LONG lineSwapHold(HCALL active, HCALL held) {
    // The active call goes first and the held one second; the service can tell them apart by
    // position alone.
    return on_handles(Fn::LineSwapHold, {active, held});
}

extern "C" LONG lineAddToConference(HCALL conf, HCALL consult) {
    return on_handles(Fn::LineAddToConference, {conf, consult});
}

extern "C" LONG lineRemoveFromConference(HCALL call) {
    return on_handles(Fn::LineRemoveFromConference, {call});
}

extern "C" LONG lineSetAppSpecific(HCALL call, DWORD value) {
    return on_handles(Fn::LineSetAppSpecific, {call, value});
}

extern "C" LONG lineSetMediaMode(HCALL call, DWORD modes) {
    return on_handles(Fn::LineSetMediaMode, {call, modes});
}

extern "C" LONG lineMonitorMedia(HCALL call, DWORD modes) {
    return on_handles(Fn::LineMonitorMedia, {call, modes});
}

extern "C" LONG lineMonitorDigits(HCALL call, DWORD modes) {
    return on_handles(Fn::LineMonitorDigits, {call, modes});
}

extern "C" LONG lineSetupTransfer(HCALL call, LPHCALL consult, const LINECALLPARAMS* params) {
    if (!consult) return LINEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::LineSetupTransfer);
    w.u32(call);
    put_params(w, params);
    return with_calls(Fn::LineSetupTransfer, w, {consult});
}

extern "C" LONG lineCompleteTransfer(HCALL call, HCALL consult, LPHCALL conf, DWORD mode) {
    // A conference handle comes back only when the transfer is turned into a conference, so `conf`
    // may be null in the other mode.
    if (mode == LINETRANSFERMODE_CONFERENCE && !conf) return LINEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::LineCompleteTransfer);
    w.u32(call).u32(consult).u32(mode);
    // Outside conference mode null is passed on even if the caller gave a pointer, so that its
    // variable is not taken for a result.
    return with_calls(Fn::LineCompleteTransfer, w,
                      {mode == LINETRANSFERMODE_CONFERENCE ? conf : nullptr});
}

extern "C" LONG lineSetupConference(HCALL call, HLINE line, LPHCALL conf, LPHCALL consult,
                                    DWORD parties, const LINECALLPARAMS* params) {
    if (!conf || !consult) return LINEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::LineSetupConference);
    w.u32(call).u32(line).u32(parties);
    put_params(w, params);
    // The two handles are matched by position: the conference call first, then the consultation
    // call.
    return with_calls(Fn::LineSetupConference, w, {conf, consult});
}

extern "C" LONG linePrepareAddToConference(HCALL conf, LPHCALL consult,
                                           const LINECALLPARAMS* params) {
    if (!consult) return LINEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::LinePrepareAddToConference);
    w.u32(conf);
    put_params(w, params);
    return with_calls(Fn::LinePrepareAddToConference, w, {consult});
}

extern "C" LONG linePark(HCALL call, DWORD mode, LPCSTR directed, LPVARSTRING non_directed) {
    // Non-directed parking reports where the call was parked, so it needs a buffer. After this
    // check the next line may read dwTotalSize, which it does in that mode only.
    if (mode == LINEPARKMODE_NONDIRECTED && !non_directed) return LINEERR_INVALPOINTER;
    const DWORD total = mode == LINEPARKMODE_NONDIRECTED ? non_directed->dwTotalSize : 0;
    wire::Writer w = arguments(Fn::LinePark);
    w.u32(call).u32(mode);
    put_text(w, directed);
    // A total of 0 stands for "no buffer" in the other modes, and the handler below tests the same
    // value.
    w.u32(total);
    return request(Fn::LinePark, w, [&](LONG rc, wire::Reader&) {
        // A positive result is the id of a request whose outcome follows later. An error, or a
        // mode without a buffer, leaves nothing to wait for.
        if (rc <= 0 || !total) return;
        expect_reply(
            static_cast<DWORD>(rc), [non_directed, total](LONG result, std::string_view back) {
                // A failed request leaves the buffer alone, as does a reply too short for the
                // three leading sizes, 3 * 4 = 12 bytes.
                if (result != 0 || back.size() < 3 * sizeof(DWORD)) return;
                // Never copies more than the caller's room or than what arrived: with total 64 and
                // a reply of 40 bytes, 40 are copied.
                std::memcpy(non_directed, back.data(), std::min<std::size_t>(total, back.size()));
                // The copy has overwritten dwTotalSize with the reply's value, so the caller's own
                // is put back. mend_filled comes after it and gets the number of bytes that were
                // really copied.
                non_directed->dwTotalSize = total;
                mend_filled(kVarString, reinterpret_cast<BYTE*>(non_directed),
                            static_cast<DWORD>(std::min<std::size_t>(total, back.size())),
                            sizeof(VARSTRING));
            });
    });
}

extern "C" LONG lineGetCallInfo(HCALL call, LPLINECALLINFO info) {
    if (!info) return LINEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::LineGetCallInfo);
    w.u32(call).u32(info->dwTotalSize);
    return structure(Fn::LineGetCallInfo, w, kLineCallInfo, info, info->dwTotalSize);
}

extern "C" LONG lineGetCallStatus(HCALL call, LPLINECALLSTATUS status) {
    if (!status) return LINEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::LineGetCallStatus);
    w.u32(call).u32(status->dwTotalSize);
    return structure(Fn::LineGetCallStatus, w, kLineCallStatus, status, status->dwTotalSize);
}

extern "C" LONG lineMonitorTones(HCALL call, const LINEMONITORTONE* tones, DWORD count) {
    // Null with a count of 0 is accepted and sends an empty list.
    if (!tones && count) return LINEERR_INVALPOINTER;
    wire::Writer w = arguments(Fn::LineMonitorTones);
    w.u32(call);
    // The tones go as one block of bytes, followed by their number; without a list both are 0.
    put_bytes(w, tones, tones ? count * static_cast<DWORD>(sizeof *tones) : 0);
    w.u32(tones ? count : 0);
    return simple(Fn::LineMonitorTones, w);
}

extern "C" LONG lineGatherDigits(HCALL call, DWORD modes, LPSTR digits, DWORD count,
                                 LPCSTR terminators, DWORD first_timeout, DWORD inter_timeout) {
    // A buffer without room for a single digit is refused. A null buffer is allowed with whatever
    // count and is sent as count 0, which in TAPI ends a gathering in progress.
    if (digits && count == 0) return LINEERR_INVALPARAM;
    wire::Writer w = arguments(Fn::LineGatherDigits);
    w.u32(call).u32(modes).u32(digits ? count : 0);
    put_text(w, terminators);
    w.u32(first_timeout).u32(inter_timeout);
    // Success here means that gathering has begun; the digits come later. The buffer is registered
    // with expect_digits under the number from the reply, and must stay valid until the gathering
    // ends.
    return request(Fn::LineGatherDigits, w, [&](LONG rc, wire::Reader& reply) {
        const DWORD end_to_end = reply.u32();
        // reply.ok() guards against a reply too short to hold that number, which would register
        // the buffer under a meaningless one.
        if (rc == 0 && digits && reply.ok()) expect_digits(end_to_end, digits, count);
    });
}

// Digits and tones share one message layout, and `tone` picks the function number. The part that
// does not apply stays empty: lineGenerateDigits passes no tones and a count of 0,
// lineGenerateTone a null digit text.
static LONG generate(bool tone, HCALL call, DWORD mode, LPCSTR digits, DWORD duration, DWORD count,
                     const LINEGENERATETONE* tones) {
    wire::Writer w = arguments(tone ? Fn::LineGenerateTone : Fn::LineGenerateDigits);
    w.u32(call).u32(mode);
    put_text(w, digits);
    w.u32(duration);
    put_bytes(w, tones, tones ? count * static_cast<DWORD>(sizeof *tones) : 0);
    w.u32(tones ? count : 0);
    return simple(tone ? Fn::LineGenerateTone : Fn::LineGenerateDigits, w);
}

extern "C" LONG lineGenerateDigits(HCALL call, DWORD mode, LPCSTR digits, DWORD duration) {
    return generate(false, call, mode, digits, duration, 0, nullptr);
}

extern "C" LONG lineGenerateTone(HCALL call, DWORD mode, DWORD duration, DWORD count,
                                 const LINEGENERATETONE* tones) {
    // Checked here because `generate` takes null tones as an empty list and would drop the count
    // without a word.
    if (!tones && count) return LINEERR_INVALPOINTER;
    return generate(true, call, mode, nullptr, duration, count, tones);
}

extern "C" LONG lineSetCallParams(HCALL call, DWORD bearer, DWORD min_rate, DWORD max_rate,
                                  const LINEDIALPARAMS* dial) {
    wire::Writer w = arguments(Fn::LineSetCallParams);
    w.u32(call).u32(bearer).u32(min_rate).u32(max_rate);
    // The dialing parameters are optional; without them an empty block is sent in their place.
    put_bytes(w, dial, dial ? sizeof *dial : 0);
    return simple(Fn::LineSetCallParams, w);
}
