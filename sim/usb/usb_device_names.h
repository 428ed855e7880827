// The names under which a plugged simulated adapter appears: its device
// nodes (instance and hardware ids), its HID interface path, the audio
// interface paths through which the USB library finds its wave-out, wave-in
// and mixer devices, and the registry value that ties them to the device.
//
// The shapes follow those of Windows 2000 and XP, which the library's
// comparisons rely on: in an audio interface path the vendor and product
// start at position 12 ("0bef&pid_0005&mi_00"), the interface number at 26
// ("mi_00") and the instance at 32, whose first ten characters are those of
// the device's ParentIdPrefix; the Windows 98 DeviceID of a wave device is
// "USB\VID_0BEF&PID_0005&MI_00\0USB&VID_0BEF&PID_0005&" followed by the
// serial string.
#pragma once

#include <string>

#include "platform/core/guid.h"
#include "platform/wdmaud/usb_audio_function.h"
#include "sim/usb/usb_adapter_model.h"

namespace mv::sim::usb {

// Interface classes and setup classes the adapter appears in.
inline constexpr GUID kHidInterfaceClass = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
inline constexpr GUID kAudioInterfaceClass = KSCATEGORY_AUDIO;
inline constexpr GUID kSetupClassMedia = {
    0x4D36E96C, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
inline constexpr GUID kSetupClassHid = {
    0x745A17A0, 0x74D3, 0x11D0, {0xB6, 0xFE, 0x00, 0xA0, 0xC9, 0x0F, 0x57, 0xDA}};
inline constexpr GUID kSetupClassUsb = {
    0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

struct UsbDeviceNames {
    std::string parent_id_prefix;  // "7&1a2b3c4d&0"
    std::string enum_key;          // under HKLM, holds "ParentIdPrefix" ("...Pid_000A\\<serial>")
    std::string usb_instance;      // "USB\VID_0BEF&PID_0005\<serial>"
    std::string hid_instance;
    std::string hid_path;        // "\\?\hid#vid_0bef&pid_0005&mi_02#...#{4d1e55b2-...}"
    std::string audio_instance;  // interface 0: wave out, wave in, mixer
    std::string audio_path;
    std::string aux_instance;  // interface 3: the "Aux" wave in
    std::string aux_path;
    std::string wave_out_name, wave_in_name, aux_in_name, mixer_name;
    std::string device_id_98_audio, device_id_98_aux;  // Windows 98 DeviceIDs
};

UsbDeviceNames device_names(const UsbIdentity& identity);

}  // namespace mv::sim::usb
