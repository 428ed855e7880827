/*
 * Implements the HID functions as device controls on an open handle, each sent and waited for by
 * one shared helper. Most calls check their arguments, set the last error when these are bad, and
 * pass the buffer to the device. Capabilities take two steps: the collection descriptor is fetched
 * once into a heap record, and later queries read that record without going to the device again.
 */
#include "platform/hid/hid.h"

#include <cstring>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/hid/hid_ioctl.h"

// The magic marks a live record; the functions that take one compare it before they use the rest.
struct HIDP_PREPARSED_DATA_RECORD {
    std::uint32_t magic;
    HidCollectionDescriptor descriptor;
};

namespace {

constexpr std::uint32_t kPreparsedMagic = 0x50444948;  // "HIDP"

// One device control, waited for on either kind of handle.
bool control(HANDLE device, DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size,
             DWORD* bytes = nullptr) {
    // Zeroed, so it has no event and a wait on it uses the device handle itself.
    OVERLAPPED ov{};
    DWORD n = 0;
    BOOL ok = DeviceIoControl(device, code, const_cast<void*>(in), in_size, out, out_size, &n, &ov);
    // An overlapped handle may answer that the request is still pending. Waiting here keeps `ov`
    // and the caller's buffers in place until the device has finished with them.
    if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(device, &ov, &n, TRUE);
    if (bytes) *bytes = n;
    return ok;
}

// A buffer too small for one 16-bit unit is refused before the device is asked.
BOOLEAN get_string(HANDLE device, DWORD code, void* buffer, ULONG bytes) {
    if (!buffer || bytes < sizeof(WCHAR)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    return control(device, code, nullptr, 0, buffer, bytes);
}

}  // namespace

void HidD_GetHidGuid(GUID* guid) {
    if (guid)
        *guid = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
}

BOOLEAN HidD_GetAttributes(HANDLE device, HIDD_ATTRIBUTES* attributes) {
    if (!attributes) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HID_COLLECTION_INFORMATION info{};
    if (!control(device, IOCTL_HID_GET_COLLECTION_INFORMATION, nullptr, 0, &info, sizeof info))
        return FALSE;
    // Size is written here, not checked, so the caller need not set it first.
    attributes->Size = sizeof(HIDD_ATTRIBUTES);
    attributes->VendorID = info.VendorID;
    attributes->ProductID = info.ProductID;
    attributes->VersionNumber = info.VersionNumber;
    return TRUE;
}

BOOLEAN HidD_GetSerialNumberString(HANDLE device, void* buffer, ULONG bytes) {
    return get_string(device, IOCTL_HID_GET_SERIALNUMBER_STRING, buffer, bytes);
}

BOOLEAN HidD_GetProductString(HANDLE device, void* buffer, ULONG bytes) {
    return get_string(device, IOCTL_HID_GET_PRODUCT_STRING, buffer, bytes);
}

BOOLEAN HidD_GetManufacturerString(HANDLE device, void* buffer, ULONG bytes) {
    return get_string(device, IOCTL_HID_GET_MANUFACTURER_STRING, buffer, bytes);
}

BOOLEAN HidD_GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA* preparsed) {
    if (!preparsed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HidCollectionDescriptor d{};
    DWORD n = 0;
    if (!control(device, IOCTL_HID_GET_COLLECTION_DESCRIPTOR, nullptr, 0, &d, sizeof d, &n))
        return FALSE;
    // A shorter answer would leave fields of the zeroed descriptor looking like real lengths, so
    // only a whole one is kept.
    if (n != sizeof d) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    *preparsed = new HIDP_PREPARSED_DATA_RECORD{kPreparsedMagic, d};
    return TRUE;
}

// Ends the ownership the caller got from HidD_GetPreparsedData. Null or a record without the mark
// answers FALSE and sets no last error.
BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA preparsed) {
    if (!preparsed || preparsed->magic != kPreparsedMagic) return FALSE;
    preparsed->magic = 0;
    delete preparsed;
    return TRUE;
}

NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA preparsed, HIDP_CAPS* caps) {
    if (!preparsed || !caps || preparsed->magic != kPreparsedMagic)
        return HIDP_STATUS_INVALID_PREPARSED_DATA;
    // Clears the fields not set below, so the button, value and data index counts read as zero.
    std::memset(caps, 0, sizeof *caps);
    const HidCollectionDescriptor& d = preparsed->descriptor;
    caps->Usage = d.Usage;
    caps->UsagePage = d.UsagePage;
    caps->InputReportByteLength = d.InputReportByteLength;
    caps->OutputReportByteLength = d.OutputReportByteLength;
    caps->FeatureReportByteLength = d.FeatureReportByteLength;
    caps->NumberLinkCollectionNodes = 1;
    return HIDP_STATUS_SUCCESS;
}

BOOLEAN HidD_GetFeature(HANDLE device, void* buffer, ULONG bytes) {
    if (!buffer || bytes == 0) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // The report id travels in; the report comes back in the same buffer.
    return control(device, IOCTL_HID_GET_FEATURE, buffer, 1, buffer, bytes);
}

BOOLEAN HidD_SetFeature(HANDLE device, void* buffer, ULONG bytes) {
    if (!buffer || bytes == 0) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // The whole buffer, report id first, travels in and nothing comes back.
    return control(device, IOCTL_HID_SET_FEATURE, buffer, bytes, nullptr, 0);
}

BOOLEAN HidD_SetOutputReport(HANDLE device, void* buffer, ULONG bytes) {
    if (!buffer || bytes == 0) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    return control(device, IOCTL_HID_SET_OUTPUT_REPORT, buffer, bytes, nullptr, 0);
}
