// Event delivery: every event of the library, whatever raised it, passes
// here. Without a stored callback it is logged and dropped; a masked event
// likewise; otherwise it is logged and handed to the client's callback, or,
// in window mode (user value -1), sent to the client's window as the text
// "0000@cccc@dddd@TTTTTTTT@display" (code, data, the multimedia time in
// hexadecimal, the caller-ID display text of the last caller-ID event).
//
// Called on the reader thread, the caller of PvDoCommand, PvOpen and
// PvHardwareReset, and the thread of the device-state window; the callback
// is called on that thread, with no lock of the library held.
#pragma once

#include "platform/core/win_types.h"
#include "usb/event_masks.h"
#include "usb/kdxusb_api.h"

namespace mv::kdxusb {

struct EventSinkConfig {
    PvEventCallback callback = nullptr;
    LONG_PTR user = 0;
};

void set_event_sink(const EventSinkConfig& sink);
void clear_event_sink();
bool has_event_sink();

void set_event_masks(const EventMasks& masks);
EventMasks event_masks();
void set_mask_byte(BYTE mask);
void set_ring_caller_id_mask(BYTE mask);
void set_call_waiting_mask(BYTE mask);

// 0 delivered, -2 no callback, -3 masked. For events 225 and 228 `block` is
// the caller-ID message and `data` its length.
LONG dispatch_event(LONG code, LONG data, const void* block, LONG extra);

}  // namespace mv::kdxusb
