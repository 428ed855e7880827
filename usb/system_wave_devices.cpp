// The session's multimedia devices as the wave association sees them. The
// multimedia facility of the platform is not part of the session yet: until
// it is, the session has no wave or mixer devices, every id stays -2 and the
// mixer search answers -3.
#include "usb/wave_association.h"

namespace mv::kdxusb {

namespace {

class NoWaveDevices : public WaveDeviceSource {
  public:
    UINT wave_out_count() override { return 0; }
    UINT wave_in_count() override { return 0; }
    UINT mixer_count() override { return 0; }
    bool interface_path(Kind, UINT, std::string&) override { return false; }
    bool driver_entry(Kind, UINT, std::string&) override { return false; }
    std::string name(Kind, UINT) override { return {}; }
};

}  // namespace

WaveDeviceSource& system_wave_devices() {
    static NoWaveDevices source;
    return source;
}

}  // namespace mv::kdxusb
