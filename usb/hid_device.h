// The USB device as the library holds it: found among the HID devices,
// opened twice (a synchronous handle for report writes and feature reads, an
// overlapped one for the reader's input reports), with its identity, the
// capabilities of its reports, its feature report and, on models 5 and 10,
// its device interface registry key.
//
// Discovery loads SetupAPI by name ("SetupAPI.DLL") for each open and frees
// it at the end; the first HID device of vendor 0x0BEF with a product id of
// the family is opened, every other one skipped.
//
// Threads: open and close run on the caller of PvOpen/PvClose while no other
// thread of the library uses the device. Report writes and feature reads may
// come from any thread; they are serialised with the closing and reopening
// of the synchronous handle (removal queries and power events).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/win_types.h"
#include "usb/device_strings.h"
#include "usb/hid_report.h"

namespace mv::kdxusb {

struct DeviceIdentity {
    std::uint16_t product_id = 4;
    std::uint16_t version = 0;
    std::string serial;   // at most 255 characters, the low byte of each UTF-16 unit
    std::string product;  // likewise
    std::uint16_t input_length = kReportBytes;
    std::uint16_t output_length = kReportBytes;
    std::uint16_t feature_length = kReportBytes;
};

class HidDevice {
  public:
    // 0, -7 (SetupAPI cannot be loaded) or -20 (no device of the family).
    LONG open();
    void close();
    bool is_open() const { return overlapped_ != INVALID_HANDLE_VALUE; }

    const DeviceIdentity& identity() const { return identity_; }
    const std::string& path() const { return path_; }
    HANDLE overlapped_handle() const { return overlapped_; }
    HANDLE read_event() const { return read_event_; }
    HKEY interface_key() const { return interface_key_; }
    HANDLE sync_handle();

    // A whole output report; false when it could not be written.
    bool write_report(const Report& report);
    // The feature report (report id 0); false when it could not be read.
    bool read_feature(Report& report);

    // Removal queries and power events.
    void close_sync();
    bool reopen_sync();
    bool sync_closed();

  private:
    HANDLE open_path(DWORD flags) const;

    std::mutex io_mutex_;  // sync_
    HANDLE sync_ = INVALID_HANDLE_VALUE;
    HANDLE overlapped_ = INVALID_HANDLE_VALUE;
    HANDLE read_event_ = 0;
    HKEY interface_key_ = 0;
    std::string path_;
    DeviceIdentity identity_;
};

}  // namespace mv::kdxusb
