/*
 * Finds the audio functions present on the system, asks each driver which directions it handles,
 * and numbers the usable ones for wave output, wave input and the mixer. The list is built on the
 * first lookup or count and then kept, so later calls see the same order. Each numbering is a
 * filtered walk over that one list.
 */
#include "platform/wdmaud/audio_functions.h"

#include <vector>

#include "platform/devio/devio.h"
#include "platform/hid/setupapi.h"
#include "platform/mm/mmddk.h"
#include "platform/wdmaud/usb_audio_function.h"

namespace mv::wdmaud {
namespace {

std::string device_description(HDEVINFO list, SP_DEVINFO_DATA& device) {
    char text[256] = {};
    DWORD type = 0;
    // One byte less than the buffer is offered, so the last zero stays and the text is terminated.
    if (!SetupDiGetDeviceRegistryProperty(list, &device, SPDRP_DEVICEDESC, &type,
                                          reinterpret_cast<BYTE*>(text), sizeof text - 1, nullptr))
        return {};
    return text;
}

DWORD function_directions(const std::string& path) {
    // Opened without FILE_FLAG_OVERLAPPED, because the DeviceIoControl below passes no OVERLAPPED
    // and must finish before info is read.
    HANDLE h = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, 0);
    if (h == INVALID_HANDLE_VALUE) return 0;
    UsbAudioFunctionInfo info{};
    DWORD got = 0;
    const bool ok = DeviceIoControl(h, IOCTL_USBAUDIO_GET_FUNCTION, nullptr, 0, &info, sizeof info,
                                    &got, nullptr) &&
                    got == sizeof info;
    CloseHandle(h);
    // The driver speaks 16-bit mono at 8000 samples per second only.
    if (!ok || info.sample_rate != 8000 || info.bits_per_sample != 16 || info.channels != 1)
        return 0;
    // Zero, here or from a failure above, makes enumerate() drop the function.
    return info.directions & (USBAUDIO_RENDER | USBAUDIO_CAPTURE);
}

std::vector<AudioFunction> enumerate() {
    std::vector<AudioFunction> out;
    HDEVINFO list =
        SetupDiGetClassDevs(&KSCATEGORY_AUDIO, nullptr, 0, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (list == INVALID_HANDLE_VALUE) return out;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(list, nullptr, &KSCATEGORY_AUDIO, i, &data);
         ++i) {
        DWORD needed = 0;
        // This call only fetches the needed size; its failure for want of a buffer is expected, so
        // the result is ignored.
        SetupDiGetDeviceInterfaceDetail(list, &data, nullptr, 0, &needed, nullptr);
        if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA) || needed > 4096) continue;
        std::vector<char> buffer(needed);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA*>(buffer.data());
        // The size of the fixed structure, not of the buffer, is what the setup API expects here.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA);
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiGetDeviceInterfaceDetail(list, &data, detail, needed, nullptr, &device))
            continue;
        AudioFunction f;
        // The path begins after the cbSize DWORD, so the bound keeps strnlen inside the buffer.
        f.path.assign(detail->DevicePath, strnlen(detail->DevicePath, needed - sizeof(DWORD)));
        f.name = device_description(list, device);
        f.directions = function_directions(f.path);
        if (f.directions) out.push_back(std::move(f));
    }
    SetupDiDestroyDeviceInfoList(list);
    return out;
}

template <class Pred>
const AudioFunction* nth(UINT n, Pred&& pred) {
    // n drops only on a match: with render, capture, render and n = 1, the first match lowers n to
    // 0, capture is skipped and the third entry is returned.
    for (const AudioFunction& f : audio_functions())
        if (pred(f) && n-- == 0) return &f;
    return nullptr;
}

template <class Pred>
UINT count(Pred&& pred) {
    UINT n = 0;
    for (const AudioFunction& f : audio_functions())
        if (pred(f)) ++n;
    return n;
}

bool renders(const AudioFunction& f) {
    return f.directions & USBAUDIO_RENDER;
}
bool captures(const AudioFunction& f) {
    return f.directions & USBAUDIO_CAPTURE;
}
bool any(const AudioFunction&) {
    return true;
}

}  // namespace

const std::vector<AudioFunction>& audio_functions() {
    // Never deleted, so pointers handed out by nth() stay valid until the process ends. Devices
    // that arrive later are not picked up.
    static const std::vector<AudioFunction>* functions =
        new std::vector<AudioFunction>(enumerate());
    return *functions;
}

const AudioFunction* wave_out_function(UINT n) {
    return nth(n, renders);
}
const AudioFunction* wave_in_function(UINT n) {
    return nth(n, captures);
}
// Counts every entry, so numbers can differ: after a capture-only function, a render-only one is
// mixer 1 but wave output 0.
const AudioFunction* mixer_function(UINT n) {
    return nth(n, any);
}
UINT wave_out_count() {
    return count(renders);
}
UINT wave_in_count() {
    return count(captures);
}
UINT mixer_count() {
    return count(any);
}

// The caller must check for INVALID_HANDLE_VALUE, close the handle, and pass an OVERLAPPED with
// its I/O.
HANDLE open_function(const AudioFunction& f) {
    return CreateFile(f.path.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OVERLAPPED, 0);
}

DWORD query_interface(const AudioFunction* f, UINT msg, DWORD_PTR param1, DWORD_PTR param2) {
    if (!f) return MMSYSERR_BADDEVICEID;
    const std::size_t chars = f->path.size() + 1;
    if (msg == DRV_QUERYDEVICEINTERFACESIZE) {
        if (!param1) return MMSYSERR_INVALPARAM;
        *reinterpret_cast<ULONG*>(param1) = static_cast<ULONG>(chars * sizeof(WCHAR));
        return MMSYSERR_NOERROR;
    }
    // Any other message copies the path. param2 is in bytes and must cover the terminator.
    if (!param1 || param2 < chars * sizeof(WCHAR)) return MMSYSERR_INVALPARAM;
    auto* out = reinterpret_cast<WCHAR*>(param1);
    // The cast stops sign extension: byte 0xE9 becomes 0x00E9.
    for (std::size_t i = 0; i + 1 < chars; ++i) out[i] = static_cast<unsigned char>(f->path[i]);
    out[chars - 1] = 0;
    return MMSYSERR_NOERROR;
}

}  // namespace mv::wdmaud
