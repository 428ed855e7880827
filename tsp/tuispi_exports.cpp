// PvTsp32's TUISPI_ entry points, which TAPI finds in the library it loads
// as the provider's UI library.
#include "tsp/tuispi.h"

using namespace mv::tsp;

extern "C" {

// C linkage keeps the C++ parameter types out of the name, which is looked up as text.
LONG TUISPI_providerInstall(TUISPIDLLCALLBACK callback, HWND owner, DWORD provider_id) {
    return UiProviderInstall(callback, owner, provider_id);
}

LONG TUISPI_providerConfig(TUISPIDLLCALLBACK callback, HWND owner, DWORD provider_id) {
    return UiProviderConfig(callback, owner, provider_id);
}

// The callback and window are passed on although the removal uses neither; TAPI fixes the
// signature.
LONG TUISPI_providerRemove(TUISPIDLLCALLBACK callback, HWND owner, DWORD provider_id) {
    return UiProviderRemove(callback, owner, provider_id);
}

// `device` is a line's id, not a provider's; the provider id comes out of the block.
LONG TUISPI_lineConfigDialog(TUISPIDLLCALLBACK callback, DWORD device, HWND owner,
                             LPCWSTR device_class) {
    return UiLineConfigDialog(callback, device, owner, device_class);
}

// Both buffers stay the caller's: config_in is only read, config_out is filled in place.
LONG TUISPI_lineConfigDialogEdit(TUISPIDLLCALLBACK callback, DWORD device, HWND owner,
                                 LPCWSTR device_class, LPVOID const config_in, DWORD size,
                                 LPVARSTRING config_out) {
    return UiLineConfigDialogEdit(callback, device, owner, device_class, config_in, size,
                                  config_out);
}

// Gives 0 for any device and class.
LONG TUISPI_phoneConfigDialog(TUISPIDLLCALLBACK callback, DWORD device, HWND owner,
                              LPCWSTR device_class) {
    return UiPhoneConfigDialog(callback, device, owner, device_class);
}

}  // extern "C"
