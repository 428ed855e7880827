/*
 * Checks a tray request, copies the fields its flags name into a record, and hands that record to
 * the session, which holds the icons. Nothing is kept here between calls. Window and id together
 * name an icon.
 */
#include "platform/ui/tray.h"

#include <unistd.h>
#include <cstring>
#include <string>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/ui_session.h"

BOOL Shell_NotifyIcon(DWORD message, const NOTIFYICONDATA* data) {
    using namespace mv::ui;
    ensure_system_classes();
    if (!data || data->cbSize < NOTIFYICONDATA_V1_SIZE || !IsWindow(data->hWnd)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A structure smaller than the full one is read as the first layout, so nothing past its 64
    // tip characters is touched.
    std::size_t tip_size = data->cbSize >= sizeof(NOTIFYICONDATA) ? sizeof data->szTip : 64;
    session::TrayRecord r;
    r.hwnd = data->hWnd;
    r.id = data->uID;
    r.flags = data->uFlags & (NIF_MESSAGE | NIF_ICON | NIF_TIP);
    r.pid = static_cast<DWORD>(getpid());
    if (data->uFlags & NIF_MESSAGE) r.callback_message = data->uCallbackMessage;
    if (data->uFlags & NIF_ICON) {
        r.icon = data->hIcon;
        r.icon_resource = icon_resource(data->hIcon);
    }
    // The last place is left for the terminator: at most 63 or 127 characters are taken, even from
    // a tip that has none.
    if (data->uFlags & NIF_TIP) r.tip.assign(data->szTip, strnlen(data->szTip, tip_size - 1));
    switch (message) {
        case NIM_ADD:
            return session::tray_add(r) ? TRUE : FALSE;
        case NIM_MODIFY:
            // The flags tell the session which fields to replace, so a change of tip alone can
            // leave the icon and callback message as they were.
            return session::tray_modify(r, data->uFlags & NIF_MESSAGE, data->uFlags & NIF_ICON,
                                        data->uFlags & NIF_TIP)
                       ? TRUE
                       : FALSE;
        case NIM_DELETE:
            return session::tray_remove(data->hWnd, data->uID) ? TRUE : FALSE;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
}
