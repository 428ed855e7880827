#include "platform/mm/device_message.h"

#include "platform/mm/mm_handles.h"
#include "platform/mm/mm_text.h"
#include "platform/sysinfo/os_version.h"

namespace mv::platform::mm {
namespace {

// The driver's entry value into the caller's buffer of `bytes` bytes: 8-bit
// text on 95/98, 16-bit text on the NT family, cut to the buffer.
MMRESULT query_driver_entry(const InstalledDriver& driver, DWORD_PTR buffer, DWORD_PTR bytes) {
    if (!buffer || bytes == 0) return MMSYSERR_INVALPARAM;
    const std::string& file = driver.file;
    if (os_is_nt(session_os())) {
        if (bytes < sizeof(WCHAR)) return MMSYSERR_INVALPARAM;
        widen_text(file.c_str(), file.size(), reinterpret_cast<WCHAR*>(buffer),
                   bytes / sizeof(WCHAR));
    } else {
        CHAR* out = reinterpret_cast<CHAR*>(buffer);
        size_t n = file.size() < bytes - 1 ? file.size() : bytes - 1;
        file.copy(out, n);
        out[n] = '\0';
    }
    return MMSYSERR_NOERROR;
}

}  // namespace

DWORD device_message(DeviceKind kind, UINT_PTR id_or_handle, UINT msg, DWORD_PTR param1,
                     DWORD_PTR param2) {
    OpenDevice open;
    if (MMRESULT r = resolve_device(kind, id_or_handle, &open)) return r;
    if (msg < DRV_RESERVED) return MMSYSERR_INVALPARAM;
    if (msg == DRV_QUERYDRVENTRY) return query_driver_entry(*open.device.driver, param1, param2);
    return open.device.message(open.device.local_id, msg, open.instance, param1, param2);
}

}  // namespace mv::platform::mm
