/*
 * Turns an event code and its data into one line of text. translate_event looks first in a table
 * of texts that ignore the data, then in a switch for codes whose data shapes the text, then in
 * the register range, and last falls back to printing numbers. Each text it writes goes through
 * put, which turns snprintf's result into the length returned.
 */
#include "usb/event_text.h"

#include <cstdio>

namespace mv::kdxusb {

namespace {

struct FixedText {
    LONG code;
    const char* text;
};

// Searched before the switch in translate_event, so a code listed here hides a case for the same
// code there.
constexpr FixedText kFixedTexts[] = {
    {48, "Mute OFF"},
    {49, "Mute ON"},
    {90, "Volume down"},
    {91, "Volume up"},
    {92, "Redial"},
    {93, "Hot-Key"},
    {94, "Send"},
    {95, "Key released"},
    {97, "Flash hook"},
    {98, "On hook"},
    {99, "Off hook"},
    {100, "Headset Plugged Out"},
    {101, "Headset Plugged In"},
    {102, "Headset #2 Out"},
    {103, "Headset #2 In"},
    {104, "Dial tone detected"},
    {105, "Stutter Dial tone detected"},
    {106, "Detection Timeout"},
    {107, "Busy detected"},
    {108, "Voice detected"},
    {109, "Ring-back detected"},
    {110, "Incoming Fax detected"},
    {111, "Fax answer tone detected"},
    {112, "Message Waiting detected"},
    {113, "Confirmation Tone detected"},
    {114, "Reorder signal detected"},
    {116, "End ring burst"},
    {117, "Start ring burst"},
    {119, "Incoming Call Waiting signal detected"},
    {120, "Line Current Droped"},
    {121, "Line Current Restored"},
    {126, "Line Ring Stop Detected"},
    {127, "Device reset Occured"},
    {240, "Device Disconnected"},
    {354, "Parallel Phone  Off-Hook"},
    {355, "Parallel Phone  On-Hook"},
};

// Codes shown by number alone.
bool is_plain_code(LONG code) {
    // The gaps are codes that have a text elsewhere: 48 and 49 are in the table, 64 and 80 in the
    // switch. A code that gets its own text is matched before this test, so it need not be taken
    // out of a range.
    return (code >= 0 && code <= 47) || (code >= 50 && code <= 63) || (code >= 65 && code <= 79) ||
           (code >= 81 && code <= 89) || code == 96 || code == 115 || (code >= 122 && code <= 125);
}

const char* sit_text(LONG data) {
    switch (data) {
        case 1:
            return "SIT Detected, Vacant Circuit or Operator Intercept.";
        case 2:
            return "SIT Detected, No Circuit Found.";
        case 3:
            return "SIT Detected, Reorder.";
        default:
            return "SIT Detected, unknown sequence.";
    }
}

// snprintf returns the length the full text would have had, even when it cuts it. A result of 70
// therefore becomes 63, the characters really in the buffer before the terminator; an error counts
// as 0.
LONG put(char* buffer, int n) {
    return n < 0 ? 0
                 : static_cast<LONG>(n < static_cast<int>(kEventTextMax) ? n : kEventTextMax - 1);
}

}  // namespace

LONG translate_event(char* buffer, LONG code, LONG data, PatternMediaLookup media) {
    constexpr std::size_t n = kEventTextMax;
    for (const FixedText& t : kFixedTexts)
        if (t.code == code) return put(buffer, std::snprintf(buffer, n, "%s", t.text));
    switch (code) {
        case 64:
            if (data >= 0 && data <= 9)
                return put(buffer, std::snprintf(buffer, n, "DTMF: '%d'", data));
            // Data 10 to 13 become the letters A to D: 12 gives 'A' + 2, so the text is "DTMF:
            // 'C'".
            if (data >= 10 && data <= 13)
                return put(buffer, std::snprintf(buffer, n, "DTMF: '%c'", 'A' + (data - 10)));
            if (data == 14) return put(buffer, std::snprintf(buffer, n, "DTMF: '*'"));
            if (data == 15) return put(buffer, std::snprintf(buffer, n, "DTMF: '#'"));
            return data;  // nothing written
        case 80:
            return put(buffer, std::snprintf(buffer, n, "Pulse: '%d'", data));
        case 118:
            // Zero means a ring without a pattern number, so the lookup is skipped; any other
            // value is passed to `media`, and a null `media` shows type 0.
            if (data == 0) return put(buffer, std::snprintf(buffer, n, "Line Ring Detected"));
            return put(buffer, std::snprintf(buffer, n, "Distinctive Ring Pattern %d Type %d", data,
                                             media ? media(data) : 0));
        case 160:
            return put(buffer, std::snprintf(buffer, n, "%s", sit_text(data)));
        case 192:
            return put(buffer, std::snprintf(buffer, n, "Device model: %02X", data));
        case 193:
            return put(buffer, std::snprintf(buffer, n, "Device revision: %02X", data));
        case 224:
            return put(buffer, std::snprintf(buffer, n, "Long Event, size: %d", data));
        case 225:
            return put(buffer, std::snprintf(buffer, n, "Caller ID, size: %d", data));
        case 228:
            return put(buffer, std::snprintf(buffer, n, "Call Waiting Caller ID, size: %d", data));
        case 229:
            return put(buffer, std::snprintf(buffer, n, "Tone Monitor %d", data));
        case 256:
            return put(buffer, std::snprintf(buffer, n, "Watch Dog Status %d", data));
        default:
            break;
    }
    // Eight consecutive codes share one text, with the register number taken from the code: code
    // 203 with data 5 gives "Register 3: 05".
    if (code >= 200 && code <= 207)
        return put(buffer, std::snprintf(buffer, n, "Register %d: %02X", code - 200, data));
    if (is_plain_code(code)) return put(buffer, std::snprintf(buffer, n, "Event: %02X", code));
    // Both numbers are hexadecimal and two digits is only the minimum width: code 300 with data 10
    // gives "Event: 12C , Data: 0A".
    return put(buffer, std::snprintf(buffer, n, "Event: %02X , Data: %02X", code, data));
}

}  // namespace mv::kdxusb
