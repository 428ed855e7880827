// Name tables, listing and record decoders of the device capability bits.
#include "common/device_caps.h"

#include <cstdio>

namespace mv {

// Row n must name bit n, because caps_listing_lines uses the bit's index as the row: 0x00004000 is
// bit 14 and prints row 14. Swapped rows still compile and print wrong names, and a row left out
// moves the later names down and leaves the last one empty.
const char caps_names[CAPS_NAME_COUNT][CAPS_NAME_SLOT] = {
    "CAPS_HAS_PHONE",
    "CAPS_CONTROLS_PHONE",
    "CAPS_HAS_LINE",
    "CAPS_CONTROLS_LINE",
    "CAPS_HAS_HEADSET_1",
    "CAPS_CONTROLS_HEADSET_1",
    "CAPS_HAS_HEADSET_2",
    "CAPS_CONTROLS_HEADSET_2",
    "CAPS_HAS_MIC",
    "CAPS_CONTROLS_MIC",
    "CAPS_HAS_SPEAKER",
    "CAPS_CONTROLS_SPEAKER",
    "CAPS_CAN_DIAL_DTMF",
    "CAPS_CAN_DIAL_PULSE",
    "CAPS_CAN_ANALIZE_LINE",
    "CAPS_REMOTE_DTMF_DETECT",
    "CAPS_LOCAL_DTMF_DETECT",
    "CAPS_REMOTE_PULSE_DETECT",
    "CAPS_LOCAL_PULSE_DETECT",
    "CAPS_HANDSET_STATUS",
    "CAPS_HEADSET_1_STATUS",
    "CAPS_HEADSET_2_STATUS",
    "CAPS_CAN_FLASH_OFF_HOOK",
    "CAPS_CALLER_ID",
    "CAPS_AUDIO_IN",
    "CAPS_AUDIO_OUT",
    "CAPS_RINGER",
    "CAPS_RING_DETECTION",
    "CAPS_BUZZER",
    "CAPS_CONTROL_RING_FREQ",
    "CAPS_CAN_GENERATE_TONES",
    "CAPS_HAS_EXT_CAPS",
};

// The CAPS_EXT_ or MASK_EXT_ prefix is part of the printed text, so each row must match its
// constant's identifier exactly.
const char caps_ext_names[CAPS_EXT_NAME_COUNT][CAPS_NAME_SLOT] = {
    "CAPS_EXT_CAN_MUTE_AUDIO_TO_LINE",
    "CAPS_EXT_SWITCH_PHONE_HEADSET",
    "CAPS_EXT_CAN_HOLD_WITHOUT_PBX",
    "CAPS_EXT_CONTROLS_DAA_IMPEDANCE",
    "CAPS_EXT_DETECT_EXTENDED_TONES",
    "CAPS_EXT_CONTROLS_PROGRESS_TONE_VOLUME",
    "CAPS_EXT_VOICE_AND_CALL_PROGRESS",
    "MASK_EXT_DOES_NOT_HAVE_SLIC",
    "CAPS_EXT_CAN_MUTE_AUDIO_FROM_LINE",
    "MASK_EXT_CAN_SET_TIMES_FOR_FLASH",
    "CAPS_EXT_KEYPAD_CONFIGURATION_0",
    "CAPS_EXT_KEYPAD_CONFIGURATION_1",
    "CAPS_EXT_KEYPAD_CONFIGURATION_2",
    "MASK_EXT_CAN_SWITCH_HANDSET_HOOK",
    "MASK_EXT_DETECTS_LOOP_CURRENT_DROP",
    "MASK_EXT_CAN_DO_ECHO_CANCELLATION",
    "MASK_EXT_DETECTS_SIT",
    "MASK_EXT_CIDCW_SEPERATE_EVENT",
    "MASK_EXT_RINGER_MELODIES",
    "",  // bits 19 to 23 have no name
    "",
    "",
    "",
    "",
};

namespace {

// The precision of 8 pads with zeros, so 4 becomes "00000004", and the cast gives %lx the argument
// type it requires. The longer label in use makes 35 characters, well inside the buffer; snprintf
// would cut a longer one.
std::string hex_word_line(const char* label, DWORD word) {
    char line[64];
    std::snprintf(line, sizeof line, "%s=%.08lx", label, static_cast<unsigned long>(word));
    return line;
}

// A record carries its capability word from 4 bytes on, and its build and
// extended word only when it is whole.
bool has_word(const BYTE* data, std::size_t length) {
    return data != nullptr && length >= 4;
}
// The length must match exactly: 9 bytes still give the capability word through has_word, but no
// build or extended word.
bool is_whole(const BYTE* data, std::size_t length) {
    return data != nullptr && length == CAPS_RECORD_SIZE;
}

}  // namespace

std::vector<std::string> caps_listing_lines(DWORD caps, DWORD ext_caps) {
    std::vector<std::string> lines;
    for (std::size_t n = 0; n < CAPS_NAME_COUNT; ++n)
        if (caps & (DWORD{1} << n)) lines.emplace_back(caps_names[n]);
    // Stopping at bit 23 keeps the index inside the table; higher bits show only in the hex line
    // below.
    for (std::size_t n = 0; n < CAPS_EXT_NAME_COUNT; ++n)
        if (ext_caps & (DWORD{1} << n)) lines.emplace_back(caps_ext_names[n]);
    lines.push_back(hex_word_line("H/W Capabilities word", caps));
    lines.push_back(hex_word_line("H/W Ext. Capabilities word", ext_caps));
    return lines;
}

// Each byte is widened to DWORD before its shift, since a BYTE would be promoted to signed int and
// a top byte of 0x80 would reach the sign bit. The bytes 01 00 00 80 10 00 00 05 give caps
// 0x01000080, build 0x10 and ext_caps 5.
DeviceCaps decode_caps_record_serial(const BYTE* data, std::size_t length) {
    DeviceCaps out;
    if (has_word(data, length))
        out.caps = (DWORD{data[0]} << 24) | (DWORD{data[1]} << 16) | (DWORD{data[2]} << 8) |
                   DWORD{data[3]};
    if (is_whole(data, length)) {
        out.build = data[4];
        out.ext_caps = (DWORD{data[5]} << 16) | (DWORD{data[6]} << 8) | DWORD{data[7]};
    }
    return out;
}

// The build sits last here, not after the capability word: 01 00 00 80 10 00 00 05 gives caps
// 0x80000001, ext_caps 0x10 and build 5.
DeviceCaps decode_caps_record_usb(const BYTE* data, std::size_t length) {
    DeviceCaps out;
    if (has_word(data, length))
        out.caps = DWORD{data[0]} | (DWORD{data[1]} << 8) | (DWORD{data[2]} << 16) |
                   (DWORD{data[3]} << 24);
    if (is_whole(data, length)) {
        out.ext_caps = DWORD{data[4]} | (DWORD{data[5]} << 8) | (DWORD{data[6]} << 16);
        out.build = data[7];
    }
    return out;
}

// The array parameter is really a pointer, so the caller must provide 8 writable bytes. Each cast
// keeps the low 8 bits: a build of 0x1FF is written as 0xFF.
void encode_caps_record_serial(const DeviceCaps& caps, BYTE out[CAPS_RECORD_SIZE]) {
    out[0] = static_cast<BYTE>(caps.caps >> 24);
    out[1] = static_cast<BYTE>(caps.caps >> 16);
    out[2] = static_cast<BYTE>(caps.caps >> 8);
    out[3] = static_cast<BYTE>(caps.caps);
    out[4] = static_cast<BYTE>(caps.build);
    out[5] = static_cast<BYTE>(caps.ext_caps >> 16);
    out[6] = static_cast<BYTE>(caps.ext_caps >> 8);
    out[7] = static_cast<BYTE>(caps.ext_caps);
}

// Keep the byte positions in step with decode_caps_record_usb, which must read back what is
// written here.
void encode_caps_record_usb(const DeviceCaps& caps, BYTE out[CAPS_RECORD_SIZE]) {
    out[0] = static_cast<BYTE>(caps.caps);
    out[1] = static_cast<BYTE>(caps.caps >> 8);
    out[2] = static_cast<BYTE>(caps.caps >> 16);
    out[3] = static_cast<BYTE>(caps.caps >> 24);
    out[4] = static_cast<BYTE>(caps.ext_caps);
    out[5] = static_cast<BYTE>(caps.ext_caps >> 8);
    out[6] = static_cast<BYTE>(caps.ext_caps >> 16);
    out[7] = static_cast<BYTE>(caps.build);
}

}  // namespace mv
