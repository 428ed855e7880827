// For tests only: an installable mixer driver that plays the wave driver's
// mixer command channel. It offers one mixer, "Mervanto NT Mixer 1.08.67",
// without lines; DRV_USER carries a command (parameter 1) and its parameter
// (parameter 2). Every command is recorded as a line "<command> <parameter>"
// in the session's file "test_mixer/commands.log". The answers:
//   4097            keeps the hidden window it is given; 0
//   1, 17           the model 0x10 and the revision 52
//   8, 24           on hook (4), no headset (0x18)
//   33              the capability record (serial form) handed to the
//                   hidden window as long-event data (WM_COPYDATA, kind 226);
//                   33, or -1 without a hidden window
//   anything else   0
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/device_caps.h"
#include "platform/core/session_root.h"
#include "platform/mm/mmddk.h"
#include "platform/window/window.h"

namespace {

constexpr DWORD_PTR kDriverId = 0x7E57AB00u;
constexpr const char* kMixerName = "Mervanto NT Mixer 1.08.67";
constexpr DWORD kCapabilityEvent = 226;
constexpr mv::DeviceCaps kCaps{0x8F0DF00D, 0x000200, 9};

std::atomic<HWND> g_hidden_window{0};

void record(DWORD_PTR command, DWORD_PTR parameter) {
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%lu %lu\n", static_cast<unsigned long>(command),
                                static_cast<unsigned long>(parameter));
    const std::string path = mv::platform::session_path("test_mixer/commands.log");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const ssize_t written = ::write(fd, line, static_cast<size_t>(n));
    (void)written;
    ::close(fd);
}

DWORD capabilities() {
    const HWND window = g_hidden_window;
    if (!window) return static_cast<DWORD>(-1);
    BYTE record[mv::CAPS_RECORD_SIZE];
    mv::encode_caps_record_serial(kCaps, record);
    COPYDATASTRUCT cds{kCapabilityEvent, sizeof record, record};
    SendMessage(window, WM_COPYDATA, window, reinterpret_cast<LPARAM>(&cds));
    return 33;
}

DWORD command(DWORD_PTR code, DWORD_PTR parameter) {
    record(code, parameter);
    switch (code) {
        case 4097:
            g_hidden_window = static_cast<HWND>(parameter);
            return 0;
        case 1:
            return 0x10;
        case 17:
            return 52;
        case 8:
            return 4;
        case 24:
            return 0x18;
        case 33:
            return capabilities();
        default:
            return 0;
    }
}

}  // namespace

extern "C" {

LRESULT DriverProc(DWORD_PTR driver_id, HDRVR driver, UINT msg, LPARAM param1, LPARAM param2) {
    if (msg == DRV_OPEN) return static_cast<LRESULT>(kDriverId);
    return DefDriverProc(driver_id, driver, msg, param1, param2);
}

DWORD mxdMessage(UINT device, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2) {
    if (msg == MXDM_GETNUMDEVS) return 1;
    if (device != 0) return MMSYSERR_BADDEVICEID;
    switch (msg) {
        case MXDM_GETDEVCAPS: {
            auto* caps = reinterpret_cast<MIXERCAPSW*>(param1);
            if (!caps || param2 < sizeof *caps) return MMSYSERR_INVALPARAM;
            std::memset(caps, 0, sizeof *caps);
            for (std::size_t i = 0; kMixerName[i] && i + 1 < MAXPNAMELEN; ++i)
                caps->szPname[i] = static_cast<WCHAR>(kMixerName[i]);
            return MMSYSERR_NOERROR;
        }
        case MXDM_OPEN:
            if (!instance) return MMSYSERR_INVALPARAM;
            *reinterpret_cast<DWORD_PTR*>(instance) = 1;
            return MMSYSERR_NOERROR;
        case MXDM_CLOSE:
            return MMSYSERR_NOERROR;
        case DRV_USER:
            return command(param1, param2);
        default:
            return MMSYSERR_NOTSUPPORTED;
    }
}

}  // extern "C"
