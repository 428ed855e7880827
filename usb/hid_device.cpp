/*
 * Finds the family's HID device through SetupAPI, opens it twice and runs the report traffic on
 * the synchronous handle. open() walks the present HID interfaces, keeps the handle that read the
 * matching attributes as the synchronous one, and opens the same path again for overlapped input.
 * The stored path lets reopen_sync() restore the synchronous handle after close_sync() without a
 * new search. io_mutex_ guards that handle alone; the overlapped handle, the read event and the
 * interface key change only in open() and close().
 */
#include "usb/hid_device.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/core/handle_table.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/hid/hid.h"
#include "platform/hid/setupapi_types.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/loader/library.h"
#include "platform/registry/registry.h"
#include "usb/debug_log.h"
#include "usb/results.h"

namespace mv::kdxusb {

namespace {

constexpr char kFirstOpenValue[] = "KdxUsbDLLFirstOpen";
constexpr DWORD kFirstOpenMark = 17;

// The SetupAPI entry points the discovery takes by name.
struct SetupApi {
    using GetClassDevs = HDEVINFO (*)(const GUID*, LPCSTR, HWND, DWORD);
    using EnumInterfaces = BOOL (*)(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD,
                                    PSP_DEVICE_INTERFACE_DATA);
    using GetDetail = BOOL (*)(HDEVINFO, PSP_DEVICE_INTERFACE_DATA,
                               PSP_DEVICE_INTERFACE_DETAIL_DATA, DWORD, LPDWORD, PSP_DEVINFO_DATA);
    using OpenKey = HKEY (*)(HDEVINFO, PSP_DEVICE_INTERFACE_DATA, DWORD, DWORD);
    using Destroy = BOOL (*)(HDEVINFO);
    using CreateKey = HKEY (*)(HDEVINFO, PSP_DEVICE_INTERFACE_DATA, DWORD, DWORD, HANDLE, LPCSTR);

    HMODULE module = 0;
    GetClassDevs get_class_devs = nullptr;
    EnumInterfaces enum_interfaces = nullptr;
    GetDetail get_detail = nullptr;
    OpenKey open_key = nullptr;
    Destroy destroy = nullptr;
    CreateKey create_key = nullptr;

    template <typename F>
    void take(F& f, const char* name) {
        f = reinterpret_cast<F>(GetProcAddress(module, name));
    }
    // Only the two registry key functions may be missing, as open_interface_key() tests them
    // before use. Without any other one the module is freed and zeroed, so that the destructor
    // does not free it again.
    bool load() {
        module = LoadLibrary("SetupAPI.DLL");
        if (!module) return false;
        take(get_class_devs, "SetupDiGetClassDevsA");
        take(enum_interfaces, "SetupDiEnumDeviceInterfaces");
        take(get_detail, "SetupDiGetDeviceInterfaceDetailA");
        take(open_key, "SetupDiOpenDeviceInterfaceRegKey");
        take(destroy, "SetupDiDestroyDeviceInfoList");
        take(create_key, "SetupDiCreateDeviceInterfaceRegKeyA");
        if (get_class_devs && enum_interfaces && get_detail && destroy) return true;
        FreeLibrary(module);
        module = 0;
        return false;
    }
    ~SetupApi() {
        if (module) FreeLibrary(module);
    }
};

// CreateFile and the SetupAPI key functions fail with INVALID_HANDLE_VALUE, other calls with 0;
// both count as no handle.
bool valid(HANDLE h) {
    return h != INVALID_HANDLE_VALUE && h != 0;
}

// The size passed leaves out the last unit, which stays zero from the initialiser and ends the
// string. A failed read gives an empty string.
std::string read_string(HANDLE h, BOOLEAN (*get)(HANDLE, void*, ULONG)) {
    std::uint16_t units[kDeviceStringMax + 1] = {};
    if (!get(h, units, sizeof units - sizeof units[0])) return {};
    return narrow_device_string(units, kDeviceStringMax);
}

// Models 5 and 10: the device interface key, made on the first open.
HKEY open_interface_key(SetupApi& api, HDEVINFO list, SP_DEVICE_INTERFACE_DATA& data) {
    HKEY key = INVALID_HANDLE_VALUE;
    bool created = false;
    if (api.open_key) key = api.open_key(list, &data, 0, KEY_READ | KEY_WRITE);
    if (!valid(key) && api.create_key) {
        key = api.create_key(list, &data, 0, KEY_READ | KEY_WRITE, INVALID_HANDLE_VALUE, nullptr);
        created = true;
    }
    // Failure becomes 0 here because close() tests the key against 0 alone and would hand
    // INVALID_HANDLE_VALUE to RegCloseKey.
    if (!valid(key)) return 0;
    DWORD value = 0, type = 0, size = sizeof value;
    // Only the presence of the value counts, not what it holds; an opened key that has it is left
    // unchanged.
    bool missing = RegQueryValueEx(key, kFirstOpenValue, nullptr, &type,
                                   reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS;
    if (created || missing) {
        DWORD mark = kFirstOpenMark;
        RegSetValueEx(key, kFirstOpenValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mark),
                      sizeof mark);
    }
    return key;
}

}  // namespace

// Both share modes are needed because open() still holds the first handle on the path while it
// opens the second.
HANDLE HidDevice::open_path(DWORD flags) const {
    return CreateFile(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, 0);
}

LONG HidDevice::open() {
    SetupApi api;
    if (!api.load()) return kNotOpen;
    GUID hid;
    HidD_GetHidGuid(&hid);
    HDEVINFO list = api.get_class_devs(&hid, nullptr, 0, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (list == INVALID_HANDLE_VALUE) return kNoDevice;
    bool matched = false;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD i = 0; !matched && api.enum_interfaces(list, nullptr, &hid, i, &data); ++i) {
        DWORD needed = 0;
        // This call has no buffer and is expected to fail, reporting only the size; if none is
        // reported, needed stays 0 and the interface is skipped.
        api.get_detail(list, &data, nullptr, 0, &needed, nullptr);
        if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA)) continue;
        std::vector<char> buffer(needed);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA*>(buffer.data());
        // cbSize takes the size of the fixed structure, not of the whole buffer; SetupAPI rejects
        // the call otherwise.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA);
        if (!api.get_detail(list, &data, detail, needed, nullptr, nullptr)) continue;
        buffer.back() = '\0';
        // open_path() reads path_, so each candidate is stored before it is known to match; it is
        // cleared after the loop if none did.
        path_ = detail->DevicePath;
        HANDLE h = open_path(0);
        if (!valid(h)) continue;
        HIDD_ATTRIBUTES a{};
        a.Size = sizeof a;
        if (!HidD_GetAttributes(h, &a) || a.VendorID != kFamilyVendorId ||
            !is_family_product(a.ProductID)) {
            CloseHandle(h);
            continue;
        }
        matched = true;
        // Starting from the defaults leaves the report lengths at 65 when the capabilities cannot
        // be read.
        identity_ = DeviceIdentity{};
        identity_.version = a.VersionNumber;
        identity_.product_id = a.ProductID;
        Sleep(0);
        identity_.serial = read_string(h, HidD_GetSerialNumberString);
        if (is_pro_model(a.ProductID)) interface_key_ = open_interface_key(api, list, data);
        identity_.product = read_string(h, HidD_GetProductString);
        PHIDP_PREPARSED_DATA preparsed = nullptr;
        if (HidD_GetPreparsedData(h, &preparsed)) {
            HIDP_CAPS caps{};
            if (HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS) {
                // A Report holds 65 bytes, so longer lengths are cut to fit: 129 gives 65, while 9
                // stays 9.
                identity_.input_length = std::min<USHORT>(caps.InputReportByteLength, kReportBytes);
                identity_.output_length =
                    std::min<USHORT>(caps.OutputReportByteLength, kReportBytes);
                identity_.feature_length =
                    std::min<USHORT>(caps.FeatureReportByteLength, kReportBytes);
            }
            HidD_FreePreparsedData(preparsed);
        }
        {
            std::lock_guard lock(io_mutex_);
            sync_ = h;
        }
        overlapped_ = open_path(FILE_FLAG_OVERLAPPED);
        // Manual-reset and signalled from the start; an event that already exists is used again.
        if (!read_event_) read_event_ = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    }
    api.destroy(list);
    if (!matched) path_.clear();
    return matched ? kOk : kNoDevice;
}

void HidDevice::close() {
    close_sync();
    if (valid(overlapped_)) CloseHandle(overlapped_);
    overlapped_ = INVALID_HANDLE_VALUE;
    if (read_event_) CloseHandle(read_event_);
    read_event_ = 0;
    if (interface_key_) RegCloseKey(interface_key_);
    interface_key_ = 0;
}

HANDLE HidDevice::sync_handle() {
    std::lock_guard lock(io_mutex_);
    return sync_;
}

bool HidDevice::write_report(const Report& report) {
    std::lock_guard lock(io_mutex_);
    if (!valid(sync_)) return false;
    DWORD length = std::min<DWORD>(identity_.output_length, kReportBytes);
    DWORD written = 0;
    // The lock is held through the write, so close_sync() waits for it to end. A short write
    // counts as failed.
    return WriteFile(sync_, report.data(), length, &written, nullptr) && written == length;
}

bool HidDevice::read_feature(Report& report) {
    std::lock_guard lock(io_mutex_);
    if (!valid(sync_)) return false;
    // Byte 0 must hold the report id asked for, 0; clearing the rest drops what the caller's
    // buffer held before.
    report.fill(0);
    return HidD_GetFeature(sync_, report.data(), static_cast<ULONG>(report.size())) != 0;
}

void HidDevice::close_sync() {
    std::lock_guard lock(io_mutex_);
    if (valid(sync_)) CloseHandle(sync_);
    sync_ = INVALID_HANDLE_VALUE;
}

bool HidDevice::reopen_sync() {
    std::lock_guard lock(io_mutex_);
    if (valid(sync_)) return true;
    if (path_.empty()) return false;
    // A failed open leaves the handle invalid but keeps path_, so a later call can try again.
    sync_ = open_path(0);
    return valid(sync_);
}

bool HidDevice::sync_closed() {
    std::lock_guard lock(io_mutex_);
    return !valid(sync_);
}

}  // namespace mv::kdxusb
