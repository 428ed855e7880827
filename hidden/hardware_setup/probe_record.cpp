/*
 * Sorts the USB library's events by code and copies what each one carries into the probe's record.
 * Events with other codes leave the record as it was.
 */
#include "hidden/hardware_setup/probe_record.h"

#include <cstdint>

#include "common/device_caps.h"
#include "common/device_event_codes.h"

namespace mv::hidden {

void ProbeRecord::take(LONG code, LONG parameter, const void* data) {
    switch (static_cast<DWORD>(code)) {
        case device_event::kDeviceReset:
            opened = true;
            break;
        case device_event::kModelReply:
            // Just the low byte is the model: a parameter of 0x1A5 is stored as 0xA5.
            model = static_cast<DWORD>(parameter) & 0xFF;
            break;
        case device_event::kRevisionReply:
            revision = static_cast<DWORD>(parameter) & 0xFF;
            break;
        case device_event::kCapabilityReply: {
            // The reply's eight bytes after the code and the length must all
            // be there.
            if (!data || parameter < static_cast<LONG>(CAPS_RECORD_SIZE)) break;
            const auto* b = static_cast<const std::uint8_t*>(data);
            // The offset 2 steps over the event code and the length, so decoding starts at the
            // first byte of the capability word.
            const DeviceCaps caps = decode_caps_record_usb(b + 2, CAPS_RECORD_SIZE);
            capabilities = caps.caps;
            extended_capabilities = caps.ext_caps;
            build = caps.build;
            break;
        }
        default:
            break;
    }
}

}  // namespace mv::hidden
