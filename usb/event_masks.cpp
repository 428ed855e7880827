/*
 * Decides from the three mask bytes and the event code alone whether an event is suppressed; it
 * keeps no state.
 */
#include "usb/event_masks.h"

namespace mv::kdxusb {

namespace {

bool in(LONG code, LONG first, LONG last) {
    return code >= first && code <= last;
}

bool masked_by_mask_bit(int bit, LONG code) {
    switch (bit) {
        case 0:
            return in(code, 64, 79) || code == 95;
        case 2:
            return code == 95;
        case 4:
            return code == 97;
        case 5:
            return code == 98 || code == 99;
        case 6:
            return in(code, 100, 103);
        case 7:
            return code == 116 || code == 117;
        default:
            return false;
    }
}

}  // namespace

bool is_masked(const EventMasks& masks, LONG code) {
    // One matching bit is enough, and bits may overlap: 95 falls to bit 0 or bit 2. With mask 0x80
    // only bit 7 is tried, so 116 answers true while 98 goes on to the tests below.
    for (int bit = 0; bit < 8; ++bit)
        if ((masks.mask >> bit & 1) && masked_by_mask_bit(bit, code)) return true;
    if ((masks.ring_caller_id & 0x40) && code == 118) return true;
    if ((masks.ring_caller_id & 0x80) && code == 225) return true;
    if ((masks.call_waiting & 0x01) && code == 119) return true;
    return false;
}

}  // namespace mv::kdxusb
