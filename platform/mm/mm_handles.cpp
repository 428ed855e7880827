/*
 * Keeps one locked table from handle to device record and turns what a caller passes, an id or a
 * handle, into such a record. An open passes through in steps: add_open_device reserves the
 * handle, set_open_instance fills in the driver's value, and remove_open_device drops the entry.
 * resolve_device asks find_device about ids and the table about handles. check_callback uses no
 * shared state.
 */
#include "platform/mm/mm_handles.h"

#include <mutex>
#include <unordered_map>

#include "platform/window/window.h"

namespace mv::platform::mm {
namespace {

struct Handles {
    std::mutex lock;
    std::unordered_map<HANDLE, OpenDevice> open;
    // Starting at kMaxDevices keeps handles out of the id range, so resolve_device can separate
    // the two with one comparison.
    HANDLE next = kMaxDevices;
};

Handles& handles() {
    static Handles* h = new Handles;  // never destroyed: used at the end of the process
    return *h;
}

}  // namespace

HANDLE add_open_device(DeviceKind kind, const Device& device, UINT id) {
    Handles& h = handles();
    std::lock_guard guard(h.lock);
    // After 0xFFFFFFFF the counter wraps to 0 and stays there, because this return comes before
    // the increment.
    if (h.next == 0) return 0;  // every value was given out
    HANDLE handle = h.next++;
    OpenDevice& o = h.open[handle];
    o.kind = kind;
    o.device = device;
    o.id = id;
    return handle;
}

void set_open_instance(HANDLE handle, DWORD_PTR instance) {
    Handles& h = handles();
    std::lock_guard guard(h.lock);
    auto it = h.open.find(handle);
    // A handle already removed is ignored; operator[] here would bring its entry back.
    if (it != h.open.end()) it->second.instance = instance;
}

void remove_open_device(HANDLE handle) {
    Handles& h = handles();
    std::lock_guard guard(h.lock);
    h.open.erase(handle);
}

bool find_open_device(HANDLE handle, DeviceKind kind, OpenDevice* open) {
    Handles& h = handles();
    std::lock_guard guard(h.lock);
    auto it = h.open.find(handle);
    if (it == h.open.end() || it->second.kind != kind) return false;
    *open = it->second;
    return true;
}

void forget_open_devices() {
    Handles& h = handles();
    std::lock_guard guard(h.lock);
    // The counter keeps its value, so handles from before the clear stay unknown afterwards.
    h.open.clear();
}

MMRESULT resolve_device(DeviceKind kind, UINT_PTR id_or_handle, OpenDevice* open) {
    if (id_or_handle < kMaxDevices) {
        UINT id = static_cast<UINT>(id_or_handle);
        Device device;
        if (!find_device(kind, id, &device)) return MMSYSERR_BADDEVICEID;
        *open = {kind, device, id, 0};
        return MMSYSERR_NOERROR;
    }
    // The wave mapper's id, as an UINT or widened with its sign: not offered.
    if (id_or_handle == WAVE_MAPPER || id_or_handle == static_cast<UINT_PTR>(-1))
        return MMSYSERR_BADDEVICEID;
    // Checked before the cast, which would cut 0x100010000 down to 0x10000 and could match an open
    // device.
    if (id_or_handle > 0xFFFFFFFFu) return MMSYSERR_INVALHANDLE;
    return find_open_device(static_cast<HANDLE>(id_or_handle), kind, open) ? MMSYSERR_NOERROR
                                                                           : MMSYSERR_INVALHANDLE;
}

MMRESULT check_callback(DWORD_PTR callback, DWORD flags) {
    switch (flags & CALLBACK_TYPEMASK) {
        case CALLBACK_NULL:
        case CALLBACK_THREAD:
        case CALLBACK_EVENT:
            return MMSYSERR_NOERROR;
        case CALLBACK_WINDOW:
            if (callback == 0) return MMSYSERR_NOERROR;
            return callback <= 0xFFFFFFFFu && IsWindow(static_cast<HWND>(callback))
                       ? MMSYSERR_NOERROR
                       : MMSYSERR_INVALPARAM;
        case CALLBACK_FUNCTION:
            return callback ? MMSYSERR_NOERROR : MMSYSERR_INVALPARAM;
        default:
            return MMSYSERR_INVALFLAG;
    }
}

}  // namespace mv::platform::mm
