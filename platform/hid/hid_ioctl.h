// The device controls through which the HID functions (hid.h) reach a HID
// device of the kernel host, and the records they carry. A HID device of
// the host (the simulated USB adapter) answers them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/devio/devio.h"

inline constexpr DWORD IOCTL_HID_SET_FEATURE =
    CTL_CODE(FILE_DEVICE_KEYBOARD, 100, METHOD_IN_DIRECT, FILE_ANY_ACCESS);
inline constexpr DWORD IOCTL_HID_GET_FEATURE =
    CTL_CODE(FILE_DEVICE_KEYBOARD, 100, METHOD_OUT_DIRECT, FILE_ANY_ACCESS);
inline constexpr DWORD IOCTL_HID_GET_COLLECTION_DESCRIPTOR =
    CTL_CODE(FILE_DEVICE_KEYBOARD, 100, METHOD_NEITHER, FILE_ANY_ACCESS);
inline constexpr DWORD IOCTL_HID_SET_OUTPUT_REPORT =
    CTL_CODE(FILE_DEVICE_KEYBOARD, 101, METHOD_IN_DIRECT, FILE_ANY_ACCESS);
inline constexpr DWORD IOCTL_HID_GET_COLLECTION_INFORMATION =
    CTL_CODE(FILE_DEVICE_KEYBOARD, 106, METHOD_BUFFERED, FILE_ANY_ACCESS);
inline constexpr DWORD IOCTL_HID_GET_MANUFACTURER_STRING =
    CTL_CODE(FILE_DEVICE_KEYBOARD, 110, METHOD_OUT_DIRECT, FILE_ANY_ACCESS);
inline constexpr DWORD IOCTL_HID_GET_PRODUCT_STRING =
    CTL_CODE(FILE_DEVICE_KEYBOARD, 111, METHOD_OUT_DIRECT, FILE_ANY_ACCESS);
inline constexpr DWORD IOCTL_HID_GET_SERIALNUMBER_STRING =
    CTL_CODE(FILE_DEVICE_KEYBOARD, 112, METHOD_OUT_DIRECT, FILE_ANY_ACCESS);

// Answer of IOCTL_HID_GET_COLLECTION_INFORMATION.
struct HID_COLLECTION_INFORMATION {
    ULONG DescriptorSize;  // bytes of the collection descriptor
    std::uint8_t Polled;
    std::uint8_t Reserved1[1];
    USHORT VendorID;
    USHORT ProductID;
    USHORT VersionNumber;
};
static_assert(sizeof(HID_COLLECTION_INFORMATION) == 12);
static_assert(offsetof(HID_COLLECTION_INFORMATION, VendorID) == 6);

// Answer of IOCTL_HID_GET_COLLECTION_DESCRIPTOR: what the preparsed data of
// this layer holds.
struct HidCollectionDescriptor {
    USHORT UsagePage;
    USHORT Usage;
    USHORT InputReportByteLength;
    USHORT OutputReportByteLength;
    USHORT FeatureReportByteLength;
    USHORT Reserved;
};
static_assert(sizeof(HidCollectionDescriptor) == 12);
