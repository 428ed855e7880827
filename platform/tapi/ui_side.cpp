/*
 * Runs a provider's dialogs inside the calling application. The exported functions widen the
 * device class where they take one and hand a lambda to with_ui_library, which asks the service
 * for the library's path, loads it, looks up the entry point and lets the lambda call it. While
 * the dialog runs, the provider's code calls ui_callback, which sends its block to the service and
 * copies the answer back into the same memory. The two are linked by t_installing_file, which is
 * set around the call and read by the callback on the same thread.
 */
#include "platform/tapi/ui_side.h"

#include <cstring>

#include "platform/loader/library.h"
#include "platform/tapi/api_helpers.h"
#include "platform/tapi/app_link.h"

namespace mv::tapi::app {
namespace {

// The file of a provider being installed, for the callbacks of its
// TUISPI_providerInstall (the service cannot find it in the list yet).
thread_local std::string t_installing_file;

// The name is held per thread, so two threads installing different providers do not see each
// other's file.
struct InstallingFile {
    explicit InstallingFile(const std::string& file) { t_installing_file = file; }
    ~InstallingFile() { t_installing_file.clear(); }
};

}  // namespace

// The block is both input and output, so a null pointer is accepted only with size 0.
LONG ui_callback(DWORD_PTR object, DWORD type, LPVOID params, DWORD size) {
    if (!params && size) return LINEERR_INVALPOINTER;
    wire::Writer w = arguments(wire::Fn::GenericDialogData);
    w.u32(static_cast<DWORD>(object)).u32(type).text(t_installing_file).bytes(params, size);
    return request(wire::Fn::GenericDialogData, w, [&](LONG, wire::Reader& reply) {
        const std::string_view back = reply.bytes();
        // Copies the smaller of the two sizes: a 16-byte block answered with 8 bytes keeps its
        // last 8 bytes unchanged.
        if (reply.ok() && params)
            std::memcpy(params, back.data(), std::min<std::size_t>(size, back.size()));
    });
}

LONG with_ui_library(wire::UiObject kind, DWORD value, const std::string& file, const char* entry,
                     LONG missing, const std::function<LONG(void* entry_point)>& call) {
    wire::Writer w = arguments(wire::Fn::ProviderUi);
    w.u32(static_cast<std::uint32_t>(kind)).u32(value).text(file);
    std::string path;
    const LONG rc = request(wire::Fn::ProviderUi, w, [&](LONG result, wire::Reader& reply) {
        if (result == 0) path = reply.text();
    });
    // The service's line error is turned into the caller's own code, so that phoneConfigDialog can
    // answer PHONEERR_OPERATIONUNAVAIL.
    if (rc == LINEERR_OPERATIONUNAVAIL) return missing;
    if (rc != 0) return rc;
    if (path.empty()) return missing;
    const HMODULE library = LoadLibrary(path.c_str());
    if (!library) return LINEERR_OPERATIONFAILED;
    LONG result = missing;
    if (FARPROC proc = GetProcAddress(library, entry)) {
        // Kinds other than ProviderFile set an empty name. The scope ends before the library is
        // freed.
        InstallingFile installing(kind == wire::UiObject::ProviderFile ? file : std::string());
        result = call(reinterpret_cast<void*>(proc));
    }
    // The entry point's code lives in this library, so it may be released only after the call has
    // returned.
    FreeLibrary(library);
    return result;
}

}  // namespace mv::tapi::app

using namespace mv::tapi;
using namespace mv::tapi::app;

extern "C" LONG lineConfigDialog(DWORD device, HWND owner, LPCSTR device_class) {
    // The widened text lives outside the lambda so that its pointer lasts through the dialog. A
    // null class stays null and does not become an empty string.
    const std::u16string cls = device_class ? wire::widen(device_class) : std::u16string();
    return with_ui_library(wire::UiObject::LineDevice, device, {}, "TUISPI_lineConfigDialog",
                           LINEERR_OPERATIONUNAVAIL, [&](void* p) {
                               return reinterpret_cast<decltype(&TUISPI_lineConfigDialog)>(p)(
                                   ui_callback, device, owner,
                                   device_class ? cls.c_str() : nullptr);
                           });
}

extern "C" LONG lineConfigDialogEdit(DWORD device, HWND owner, LPCSTR device_class,
                                     LPVOID const config_in, DWORD size, LPVARSTRING config_out) {
    if (!config_out || (!config_in && size)) return LINEERR_INVALPOINTER;
    // The total size must cover the VARSTRING head before the provider is given the structure to
    // fill.
    if (config_out->dwTotalSize < sizeof(VARSTRING)) return LINEERR_STRUCTURETOOSMALL;
    const std::u16string cls = device_class ? wire::widen(device_class) : std::u16string();
    return with_ui_library(wire::UiObject::LineDevice, device, {}, "TUISPI_lineConfigDialogEdit",
                           LINEERR_OPERATIONUNAVAIL, [&](void* p) {
                               return reinterpret_cast<decltype(&TUISPI_lineConfigDialogEdit)>(p)(
                                   ui_callback, device, owner, device_class ? cls.c_str() : nullptr,
                                   config_in, size, config_out);
                           });
}

extern "C" LONG phoneConfigDialog(DWORD device, HWND owner, LPCSTR device_class) {
    const std::u16string cls = device_class ? wire::widen(device_class) : std::u16string();
    return with_ui_library(wire::UiObject::PhoneDevice, device, {}, "TUISPI_phoneConfigDialog",
                           PHONEERR_OPERATIONUNAVAIL, [&](void* p) {
                               return reinterpret_cast<decltype(&TUISPI_phoneConfigDialog)>(p)(
                                   ui_callback, device, owner,
                                   device_class ? cls.c_str() : nullptr);
                           });
}

extern "C" LONG lineConfigProvider(HWND owner, DWORD provider_id) {
    return with_ui_library(wire::UiObject::ProviderId, provider_id, {}, "TUISPI_providerConfig",
                           LINEERR_OPERATIONUNAVAIL, [&](void* p) {
                               return reinterpret_cast<decltype(&TUISPI_providerConfig)>(p)(
                                   ui_callback, owner, provider_id);
                           });
}
