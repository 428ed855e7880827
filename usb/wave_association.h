// Which wave-out, wave-in and mixer devices of the system belong to the open
// USB device: its call audio flows through its own USB audio interfaces
// (interface 0 the call, interface 3 "Aux" the line) and the system's wave
// drivers.
//
// On Windows 2000 and later a device belongs when the instance part of its
// device interface path matches the "ParentIdPrefix" that the USB device's
// enumeration key holds; on 95 and 98 when the "DeviceID" of its driver
// entry names the product id, the interface and the serial. The mixer is the
// one whose interface path names vendor, product and interface 0.
//
// The matching is pure (the *_matches functions); the device lists come from
// a WaveDeviceSource, which the multimedia facility provides.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace mv::kdxusb {

inline constexpr LONG kNoWaveDevice = -2;

struct WaveIds {
    LONG wave_out = kNoWaveDevice;
    LONG wave_in = kNoWaveDevice;   // audio interface 0
    LONG wave_aux = kNoWaveDevice;  // audio interface 3
};

// What the system's multimedia devices answer about themselves.
class WaveDeviceSource {
  public:
    virtual ~WaveDeviceSource() = default;
    virtual UINT wave_out_count() = 0;
    virtual UINT wave_in_count() = 0;
    virtual UINT mixer_count() = 0;
    enum class Kind { wave_out, wave_in, mixer };
    // The device interface path (DRV_QUERYDEVICEINTERFACE); false when the
    // query fails.
    virtual bool interface_path(Kind kind, UINT id, std::string& path) = 0;
    // The driver entry (DRV_QUERYDRVENTRY); false when the query fails.
    virtual bool driver_entry(Kind kind, UINT id, std::string& entry) = 0;
    virtual std::string name(Kind kind, UINT id) = 0;
};

// The session's multimedia devices (mm_devices.cpp).
WaveDeviceSource& system_wave_devices();

// Windows 2000 and later.
bool wave_out_matches(const std::string& path, const std::string& parent_id_prefix);
// 0 interface 0, 3 interface 3, -1 no match.
int wave_in_match(const std::string& path, const std::string& parent_id_prefix);
// Windows 95 and 98: 0 interface 0, 3 interface 3, -1 no match.
int device_id_match(const std::string& device_id, std::uint16_t product_id,
                    const std::string& serial);
bool mixer_matches(const std::string& path, std::uint16_t product_id);

// The device's wave ids. The serial names a registry key only when it is
// plain letters and digits; otherwise nothing is found.
WaveIds find_wave_devices(WaveDeviceSource& source, std::uint16_t product_id,
                          const std::string& serial);
// The mixer id, -2 when a mixer's query fails, -3 when none matches.
LONG find_mixer(WaveDeviceSource& source, std::uint16_t product_id);

}  // namespace mv::kdxusb
