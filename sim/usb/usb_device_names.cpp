/*
 * Builds the names of one adapter from its product id and serial alone, so the same adapter gets
 * the same names whenever it is plugged. A hash of both supplies the instance prefixes, and
 * format() puts the strings together.
 */
#include "sim/usb/usb_device_names.h"

#include <cstdarg>
#include <cstdio>

namespace mv::sim::usb {
namespace {

// Reading the bytes as unsigned keeps those above 0x7F from being sign-extended into the hash. The
// multiplication wraps modulo 2 to the 32nd.
std::uint32_t fnv1a(const std::string& text) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
    // Longer text is cut to 255 characters.
    char text[256];
    va_list args;
    va_start(args, f);
    std::vsnprintf(text, sizeof text, f, args);
    va_end(args);
    return text;
}

}  // namespace

UsbDeviceNames device_names(const UsbIdentity& id) {
    UsbDeviceNames n;
    const unsigned pid = id.product_id;
    const char* serial = id.serial.c_str();
    // The "/" keeps pairs apart: serial "1" with product 23 and serial "12" with product 3 hash
    // "1/23" and "12/3".
    unsigned hash = fnv1a(id.serial + "/" + std::to_string(pid));
    n.parent_id_prefix = format("7&%08x&0", hash);
    // Same hash, other leading digit: the HID instance shares the adapter's number but not its
    // ParentIdPrefix.
    const std::string hid_prefix = format("8&%08x&0", hash);
    const std::string audio_guid = platform::guid_to_string(kAudioInterfaceClass, true);
    const std::string hid_guid = platform::guid_to_string(kHidInterfaceClass, true);
    const char* prefix = n.parent_id_prefix.c_str();

    n.enum_key = format("SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_0bef&Pid_%04X\\%s", pid, serial);
    n.usb_instance = format("USB\\VID_0BEF&PID_%04X\\%s", pid, serial);
    n.hid_instance = format("HID\\VID_0BEF&PID_%04X&MI_02\\%s&0000", pid, hid_prefix.c_str());
    n.hid_path = format("\\\\?\\hid#vid_0bef&pid_%04x&mi_02#%s&0000#%s", pid, hid_prefix.c_str(),
                        hid_guid.c_str());
    n.audio_instance = format("USB\\VID_0BEF&PID_%04X&MI_00\\%s&0000", pid, prefix);
    n.audio_path = format("\\\\?\\usb#vid_0bef&pid_%04x&mi_00#%s&0000#%s\\global", pid, prefix,
                          audio_guid.c_str());
    n.aux_instance = format("USB\\VID_0BEF&PID_%04X&MI_03\\%s&0003", pid, prefix);
    n.aux_path = format("\\\\?\\usb#vid_0bef&pid_%04x&mi_03#%s&0003#%s\\global", pid, prefix,
                        audio_guid.c_str());
    n.wave_out_name = id.product;
    n.wave_in_name = id.product;
    n.aux_in_name = id.product + " Aux";
    n.mixer_name = id.product;
    n.device_id_98_audio =
        format("USB\\VID_0BEF&PID_%04X&MI_00\\0USB&VID_0BEF&PID_%04X&%s", pid, pid, serial);
    n.device_id_98_aux =
        format("USB\\VID_0BEF&PID_%04X&MI_03\\3USB&VID_0BEF&PID_%04X&%s", pid, pid, serial);
    return n;
}

}  // namespace mv::sim::usb
