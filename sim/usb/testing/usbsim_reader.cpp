// A test program that does what the USB library does to find and read the
// adapter: it enumerates the HID devices through SetupAPI, opens the first
// one of the family, and reads its input reports with overlapped reads until
// it has seen the line ring the number of bursts given (argv[1]). It says
// "ready" on its standard output once its first read is pending, and ends
// with 0 when it saw them all, 1 when no adapter was found, 2 when the
// device went away or a read failed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/hid/hid.h"
#include "platform/hid/setupapi.h"

namespace {

HANDLE open_family_device() {
    GUID hid;
    HidD_GetHidGuid(&hid);
    HDEVINFO list = SetupDiGetClassDevs(&hid, nullptr, 0, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (list == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    HANDLE found = INVALID_HANDLE_VALUE;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD i = 0; found == INVALID_HANDLE_VALUE &&
                      SetupDiEnumDeviceInterfaces(list, nullptr, &hid, i, &data);
         ++i) {
        DWORD needed = 0;
        SetupDiGetDeviceInterfaceDetail(list, &data, nullptr, 0, &needed, nullptr);
        std::vector<char> buffer(needed);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA*>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA);
        if (!SetupDiGetDeviceInterfaceDetail(list, &data, detail, needed, nullptr, nullptr))
            continue;
        HANDLE h = CreateFile(detail->DevicePath, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, 0);
        if (h == INVALID_HANDLE_VALUE) continue;
        HIDD_ATTRIBUTES a{};
        a.Size = sizeof a;
        if (HidD_GetAttributes(h, &a) && a.VendorID == 0x0BEF)
            found = h;
        else
            CloseHandle(h);
    }
    SetupDiDestroyDeviceInfoList(list);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    int bursts_wanted = argc > 1 ? std::atoi(argv[1]) : 1;
    HANDLE h = open_family_device();
    if (h == INVALID_HANDLE_VALUE) return 1;
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    HIDP_CAPS caps{};
    if (!HidD_GetPreparsedData(h, &preparsed) ||
        HidP_GetCaps(preparsed, &caps) != HIDP_STATUS_SUCCESS)
        return 2;
    HidD_FreePreparsedData(preparsed);
    std::vector<unsigned char> report(caps.InputReportByteLength);
    bool ringing = false;
    int bursts = 0;
    bool told = false;
    while (bursts < bursts_wanted) {
        OVERLAPPED ov{};
        DWORD n = 0;
        if (!ReadFile(h, report.data(), static_cast<DWORD>(report.size()), &n, &ov) &&
            GetLastError() != ERROR_IO_PENDING)
            return 2;
        if (!told) {
            std::printf("ready\n");
            std::fflush(stdout);
            told = true;
        }
        if (!GetOverlappedResult(h, &ov, &n, TRUE) || n != report.size() || report[0] != 0)
            return 2;
        bool burst = (report[1] & 0x40) == 0;
        if (burst && !ringing) ++bursts;
        ringing = burst;
    }
    std::printf("saw %d bursts\n", bursts);
    CloseHandle(h);
    return 0;
}
