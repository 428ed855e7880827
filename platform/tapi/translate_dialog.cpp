// The dialing-properties dialog: where the user dials from. This library
// shows the current location (HKLM "...\Telephony\Locations", "CurrentID",
// sub-key "Location<id>" with its "Name") in a box the user closes; what the
// user changes there is the telephony host's.
#include <cstring>
#include <string>

#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"
#include "platform/tapi/tapi_internal.h"
#include "platform/ui/message_box.h"
#include "platform/window/window.h"

namespace mv::tapi {
namespace {

constexpr const char* kLocationsKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations";

std::string current_location_name() {
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kLocationsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    DWORD type = 0;
    DWORD id = 0;
    DWORD bytes = sizeof id;
    std::string name;
    if (RegQueryValueEx(key, "CurrentID", nullptr, &type, reinterpret_cast<BYTE*>(&id), &bytes) ==
            ERROR_SUCCESS &&
        type == REG_DWORD) {
        HKEY location = 0;
        const std::string sub = "Location" + std::to_string(id);
        if (RegOpenKeyEx(key, sub.c_str(), 0, KEY_READ, &location) == ERROR_SUCCESS) {
            char text[128] = {};
            bytes = sizeof text - 1;
            if (RegQueryValueEx(location, "Name", nullptr, &type, reinterpret_cast<BYTE*>(text),
                                &bytes) == ERROR_SUCCESS &&
                type == REG_SZ)
                name.assign(text, strnlen(text, sizeof text - 1));
            RegCloseKey(location);
        }
    }
    RegCloseKey(key);
    return name;
}

}  // namespace
}  // namespace mv::tapi

extern "C" LONG lineTranslateDialog(HLINEAPP app, DWORD, DWORD api_version, HWND owner, LPCSTR) {
    if (api_version < TAPI_VERSION_1_4 || api_version > TAPI_CURRENT_VERSION)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    // An application that has not initialised may still show the dialog.
    if (app != 0 && !mv::tapi::line_app_known(app)) return LINEERR_INVALAPPHANDLE;
    if (owner != 0 && !IsWindow(owner)) return LINEERR_INVALPARAM;
    std::string text = "I am dialing from:";
    const std::string location = mv::tapi::current_location_name();
    text += location.empty() ? std::string(" (no location)") : " " + location;
    if (MessageBox(owner, text.c_str(), "Dialing Properties", MB_OKCANCEL) == 0)
        return LINEERR_OPERATIONFAILED;
    return 0;
}
