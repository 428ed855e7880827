/*
 * Sends a code to another application's window whose handle is found in a named shared-memory
 * record. The handle is only a number left there by another process, so it may be stale or belong
 * to something else; the lookup and the check are therefore separate steps, and no message goes
 * out unless both succeed.
 */
#include "devapi/hidden_notify.h"

#include <strings.h>

#include <cstddef>

#include "common/event_record.h"
#include "common/hidden_channel.h"
#include "platform/core/peer_check.h"
#include "platform/kobj/file_mapping.h"
#include "platform/window/window.h"

namespace mv::pvdrv {
namespace {

HWND hidden_window_of_record() {
    HANDLE mapping = OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE, hidden_channel::kPstnRecordName);
    if (!mapping) return 0;
    HWND window = 0;
    // The whole record: a mapping of another size is not the hidden
    // application's.
    if (auto* record = static_cast<const EventRecord*>(
            MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kEventRecordSize))) {
        // One atomic load, because the other process may store the handle at the same moment.
        window = __atomic_load_n(&record->window, __ATOMIC_ACQUIRE);
        UnmapViewOfFile(record);
    }
    CloseHandle(mapping);
    return window;
}

bool is_hidden_window(HWND window) {
    char name[64];
    if (!window || !IsWindow(window) || GetClassName(window, name, sizeof name) <= 0 ||
        strcasecmp(name, hidden_channel::kWindowClass) != 0)
        return false;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return platform::process_peer_allowed(static_cast<pid_t>(pid));
}

}  // namespace

// Two processes share this layout, so moving the field must stop the build.
static_assert(offsetof(EventRecord, window) == 8);

void NotifyHiddenWindow(DWORD code) {
    HWND window = hidden_window_of_record();
    if (!is_hidden_window(window)) return;
    SendMessage(window, hidden_channel::kMessageCode, code, 0);
}

}  // namespace mv::pvdrv
