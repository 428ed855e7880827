#include "hidden/hardware_setup/com_probe.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <utility>

#include "hidden/log/hide_log.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/devio/comm.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/kobj/tick_clock.h"
#include "platform/services/service_manager.h"

namespace mv::hidden {
namespace {

constexpr const char* kSerialService = "Serial";
constexpr const char* kKernelDriverService = "LmNtDrv";

// The probe's time: the caller's wait for the thread, each wait of the
// thread, and the thread's search for the device.
constexpr DWORD kProbeMs = 3000;
constexpr DWORD kPulseMs = 50;
constexpr std::uint8_t kDle = 0x10;
constexpr std::uint8_t kReset = 0x7F;
constexpr std::uint8_t kAskForEvent[] = {0xFF, 0x06};

// The state of the one probe, shared by CheckCom and its thread.
struct Probe {
    HANDLE port = INVALID_HANDLE_VALUE;
    HANDLE thread = 0;
    DWORD thread_id = 0;
    OVERLAPPED overlapped{};
    // Set by the caller to end the thread (its budget is over).
    HANDLE quit = 0;
    // The tick by which the whole probe is over; every wait of the thread
    // ends by then.
    DWORD deadline = 0;
    // The thread ended because the probe's time ran out.
    std::atomic<bool> out_of_time{false};
};

std::mutex g_probe_lock;  // one probe at a time
Probe g_probe;

std::mutex g_usb_probe_lock;
UsbProbe g_usb_probe;

DWORD until_deadline() {
    const DWORD left = g_probe.deadline - GetTickCount();
    return left > kProbeMs ? 0 : left;  // past the deadline (unsigned)
}

// Waits for the overlapped request just made: true when it completed (its
// count in *bytes), false when its time (3000 ms, cut to the probe's
// deadline) ran out or the caller ended the probe; the request is then
// cancelled and its end awaited, so nothing is written into the probe's
// record or buffers afterwards.
bool wait_for_request(DWORD* bytes) {
    const HANDLE handles[] = {g_probe.overlapped.hEvent, g_probe.quit};
    const DWORD r = WaitForMultipleObjects(2, handles, FALSE, std::min(kProbeMs, until_deadline()));
    if (r == WAIT_OBJECT_0)
        return GetOverlappedResult(g_probe.port, &g_probe.overlapped, bytes, FALSE);
    CancelIo(g_probe.port);
    DWORD ignored = 0;
    GetOverlappedResult(g_probe.port, &g_probe.overlapped, &ignored, TRUE);
    g_probe.out_of_time = true;
    return false;
}

// Reads one byte; false (with the line logged) when none came in time.
bool read_byte(std::uint8_t* byte, const char* timed_out_line) {
    DWORD bytes = 0;
    BOOL done = ReadFile(g_probe.port, byte, 1, &bytes, &g_probe.overlapped);
    if (!done && GetLastError() == ERROR_IO_PENDING) done = wait_for_request(&bytes);
    if (!done || bytes != 1) {
        hide_log("%s", timed_out_line);
        return false;
    }
    return true;
}

// The probe's settings over the port's own.
void apply_probe_settings(DCB& dcb) {
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = CBR_115200;
    dcb.fBinary = 1;
    dcb.fParity = 0;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = 0;
    dcb.fTXContinueOnXoff = 1;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = 0;
    dcb.XonLim = 100;
    dcb.XoffLim = 100;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.ErrorChar = 0;
    dcb.EofChar = 0;
    dcb.EvtChar = 0x10;
}

int probe_port(std::int32_t number) {
    // "\\.\COMn" reaches every port; the plain name only COM1 to COM9.
    const std::string name = "\\\\.\\COM" + std::to_string(number);
    g_probe.overlapped = {};
    g_probe.thread = g_probe.quit = 0;
    g_probe.out_of_time = false;
    g_probe.port = CreateFile(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, 0);
    if (g_probe.port == INVALID_HANDLE_VALUE) {
        hide_log("!CheckCom: CreateFile error (%.08lx)",
                 static_cast<unsigned long>(GetLastError()));
        return 0;
    }
    EscapeCommFunction(g_probe.port, SETDTR);
    EscapeCommFunction(g_probe.port, SETRTS);
    Sleep(kPulseMs);
    EscapeCommFunction(g_probe.port, CLRRTS);

    int result = 0;
    DCB saved{};
    const bool have_saved = GetCommState(g_probe.port, &saved);
    DCB dcb = saved;
    apply_probe_settings(dcb);
    DWORD found = 0;
    if (!SetCommState(g_probe.port, &dcb)) {
        hide_log("!CheckCom: SetCommState error (%.08lx)",
                 static_cast<unsigned long>(GetLastError()));
    } else if (!(g_probe.quit = CreateEvent(nullptr, TRUE, FALSE, nullptr)) ||
               !(g_probe.thread = CreateThread(nullptr, 0, ComThread, &found, CREATE_SUSPENDED,
                                               &g_probe.thread_id))) {
        // The thread is made only now that the port is open and set.
        hide_log("!CheckCom: CreateThread error (%.08lx)",
                 static_cast<unsigned long>(GetLastError()));
    } else {
        SetThreadPriority(g_probe.thread, THREAD_PRIORITY_ABOVE_NORMAL);
        g_probe.deadline = GetTickCount() + kProbeMs;
        ResumeThread(g_probe.thread);
        bool timed_out = WaitForSingleObject(g_probe.thread, kProbeMs) != WAIT_OBJECT_0;
        if (timed_out) {
            // Its waits end at the deadline; the quit ends them at once. The
            // port, its record and the event stay until the thread is gone.
            SetEvent(g_probe.quit);
            WaitForSingleObject(g_probe.thread, INFINITE);
        }
        if (found == 1) {
            result = 1;
        } else if (timed_out || g_probe.out_of_time) {
            hide_log("!CheckCom: WaitForEvent timed-out");
        } else {
            hide_log("!CheckCom: WaitForEvent signaled FALSE");
        }
    }
    PurgeComm(g_probe.port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    if (have_saved) SetCommState(g_probe.port, &saved);
    CloseHandle(g_probe.port);
    if (g_probe.overlapped.hEvent) CloseHandle(g_probe.overlapped.hEvent);
    if (g_probe.thread) CloseHandle(g_probe.thread);
    if (g_probe.quit) CloseHandle(g_probe.quit);
    g_probe.port = INVALID_HANDLE_VALUE;
    g_probe.overlapped = {};
    g_probe.thread = g_probe.quit = 0;
    return result;
}

}  // namespace

void SetUsbProbe(UsbProbe probe) {
    std::lock_guard lock(g_usb_probe_lock);
    g_usb_probe = std::move(probe);
}

int CheckCom(std::int32_t port) {
    if (port == kComPortUsb) {
        UsbProbe probe;
        {
            std::lock_guard lock(g_usb_probe_lock);
            probe = g_usb_probe;
        }
        return probe && probe() ? 1 : 0;
    }
    if (port == kComPortPcCard) return 0;
    std::lock_guard lock(g_probe_lock);
    return probe_port(port);
}

DWORD ComThread(LPVOID found_flag) {
    auto* found = static_cast<DWORD*>(found_flag);
    *found = 0;
    g_probe.overlapped = {};
    g_probe.overlapped.hEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    if (!g_probe.overlapped.hEvent) {
        hide_log("!ComThread: CreateEvent error (%.08lx)",
                 static_cast<unsigned long>(GetLastError()));
        return 0;
    }
    if (!SetCommMask(g_probe.port, EV_BREAK)) {
        hide_log("!ComThread: SetCommMask error (%.08lx)",
                 static_cast<unsigned long>(GetLastError()));
        return 0;
    }
    // The search's own three seconds, which end no later than the probe.
    const DWORD start = GetTickCount();
    auto time_left = [start] {
        if (GetTickCount() - start < kProbeMs && until_deadline() > 0) return true;
        g_probe.out_of_time = true;
        return false;
    };
    do {
        DWORD mask = 0;
        DWORD bytes = 0;
        if (!WaitCommEvent(g_probe.port, &mask, &g_probe.overlapped)) {
            if (GetLastError() != ERROR_IO_PENDING) {
                mask = 0;
            } else if (!wait_for_request(&bytes)) {
                hide_log("!ComThread: waiting for BREAK timed-out");
                return 0;
            }
        }
        if (mask & EV_BREAK) {
            SetCommBreak(g_probe.port);
            Sleep(kPulseMs);
            ClearCommBreak(g_probe.port);
            PurgeComm(g_probe.port, PURGE_RXCLEAR | PURGE_TXCLEAR);
            BOOL written = WriteFile(g_probe.port, kAskForEvent, sizeof kAskForEvent, &bytes,
                                     &g_probe.overlapped);
            if (!written && GetLastError() == ERROR_IO_PENDING) written = wait_for_request(&bytes);
            if (!written) {
                hide_log("!ComThread: waiting for write finish timed-out");
                return 0;
            }
            std::uint8_t byte = 0;
            do {
                if (!read_byte(&byte, "!ComThread: waiting for DLE timed-out")) return 0;
            } while (byte != kDle && time_left());
            if (byte == kDle) {
                if (!read_byte(&byte, "!ComThread: waiting for RESET timed-out")) return 0;
                if (byte == kReset) {
                    *found = 1;
                    return 1;
                }
            }
        }
    } while (time_left());
    hide_log("!ComThread: timed-out");
    return 0;
}

namespace {

// Stop "Serial", stop or start "LmNtDrv", start "Serial" again.
int cycle_port_drivers(bool start_kernel_driver) {
    const SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) return 0;
    SERVICE_STATUS status{};
    const SC_HANDLE serial = OpenService(manager, kSerialService, SERVICE_ALL_ACCESS);
    if (serial) ControlService(serial, SERVICE_CONTROL_STOP, &status);
    if (const SC_HANDLE driver = OpenService(manager, kKernelDriverService, SERVICE_ALL_ACCESS)) {
        if (start_kernel_driver)
            StartService(driver, 0, nullptr);
        else
            ControlService(driver, SERVICE_CONTROL_STOP, &status);
        CloseServiceHandle(driver);
    }
    if (serial) {
        StartService(serial, 0, nullptr);
        CloseServiceHandle(serial);
    }
    CloseServiceHandle(manager);
    return 1;
}

}  // namespace

int StopPortDrivers() {
    return cycle_port_drivers(false);
}

int StartPortDrivers() {
    return cycle_port_drivers(true);
}

}  // namespace mv::hidden
