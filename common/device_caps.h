// The device capability bits: what the attached adapter model can do.
//
// Every model describes itself in two words, the capability word (32 bits) and
// the extended capability word (24 bits carried, held in a 32-bit value whose
// upper 8 bits are 0), and reports both with its firmware build number in the
// capability record, its reply to device query 33 (long event 226). The hidden
// application caches the three values and answers its clients' queries 33 and
// 4101 with them; the provider, the hidden application and the test wizard
// decide by them which features, dialogs and test stages exist.
//
// This header is the one definition of both words: every bit by name and
// value, the fixed words and masks used elsewhere, the name tables the wizard
// prints, and the decoders of the capability record in the byte orders of its
// two producers. Everything here is pure and thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace mv {

// ---- Capability word -------------------------------------------------------
// A set bit states that the attached device has or can do what the name says.
inline constexpr DWORD CAPS_HAS_PHONE = 0x00000001;           // telephone set port
inline constexpr DWORD CAPS_CONTROLS_PHONE = 0x00000002;      // can control the set
inline constexpr DWORD CAPS_HAS_LINE = 0x00000004;            // analogue line port
inline constexpr DWORD CAPS_CONTROLS_LINE = 0x00000008;       // off hook / hang up
inline constexpr DWORD CAPS_HAS_HEADSET_1 = 0x00000010;       // first headset jack
inline constexpr DWORD CAPS_CONTROLS_HEADSET_1 = 0x00000020;  // controls the first headset
inline constexpr DWORD CAPS_HAS_HEADSET_2 = 0x00000040;       // second headset jack
inline constexpr DWORD CAPS_CONTROLS_HEADSET_2 = 0x00000080;  // controls the second headset
inline constexpr DWORD CAPS_HAS_MIC = 0x00000100;             // microphone input
inline constexpr DWORD CAPS_CONTROLS_MIC = 0x00000200;        // controls the microphone
inline constexpr DWORD CAPS_HAS_SPEAKER = 0x00000400;         // speaker output
inline constexpr DWORD CAPS_CONTROLS_SPEAKER = 0x00000800;    // controls the speaker
inline constexpr DWORD CAPS_CAN_DIAL_DTMF = 0x00001000;       // dials on the line with DTMF
inline constexpr DWORD CAPS_CAN_DIAL_PULSE = 0x00002000;      // dials on the line with pulses
// Call-progress tones (dial tone, busy, ringback) are analysed. The spelling is
// the system's identifier and the text the wizard prints.
inline constexpr DWORD CAPS_CAN_ANALIZE_LINE = 0x00004000;
inline constexpr DWORD CAPS_REMOTE_DTMF_DETECT = 0x00008000;   // DTMF from the line
inline constexpr DWORD CAPS_LOCAL_DTMF_DETECT = 0x00010000;    // DTMF keyed on the set
inline constexpr DWORD CAPS_REMOTE_PULSE_DETECT = 0x00020000;  // pulses from the line
inline constexpr DWORD CAPS_LOCAL_PULSE_DETECT = 0x00040000;   // pulses dialled on the set
inline constexpr DWORD CAPS_HANDSET_STATUS = 0x00080000;       // hook state of the set reported
inline constexpr DWORD CAPS_HEADSET_1_STATUS = 0x00100000;     // first headset plugging reported
inline constexpr DWORD CAPS_HEADSET_2_STATUS = 0x00200000;     // second headset plugging reported
inline constexpr DWORD CAPS_CAN_FLASH_OFF_HOOK = 0x00400000;   // hook flash while off hook
inline constexpr DWORD CAPS_CALLER_ID = 0x00800000;            // caller ID decoded
inline constexpr DWORD CAPS_AUDIO_IN = 0x01000000;             // audio recorded from the device
inline constexpr DWORD CAPS_AUDIO_OUT = 0x02000000;            // audio played to the device
inline constexpr DWORD CAPS_RINGER = 0x04000000;               // rings the telephone set
inline constexpr DWORD CAPS_RING_DETECTION = 0x08000000;       // line ringing detected
inline constexpr DWORD CAPS_BUZZER = 0x10000000;               // buzzer present
inline constexpr DWORD CAPS_CONTROL_RING_FREQ = 0x20000000;    // ringing frequency settable
inline constexpr DWORD CAPS_CAN_GENERATE_TONES = 0x40000000;   // generates tones to set or line
inline constexpr DWORD CAPS_HAS_EXT_CAPS = 0x80000000;         // the extended word is valid

// ---- Extended capability word ----------------------------------------------
// Bits 19 to 23 have no name and no meaning; they are 0 on every device.
inline constexpr DWORD CAPS_EXT_CAN_MUTE_AUDIO_TO_LINE = 0x000001;
inline constexpr DWORD CAPS_EXT_SWITCH_PHONE_HEADSET = 0x000002;
inline constexpr DWORD CAPS_EXT_CAN_HOLD_WITHOUT_PBX = 0x000004;
inline constexpr DWORD CAPS_EXT_CONTROLS_DAA_IMPEDANCE = 0x000008;
// Stutter, confirmation, message-waiting and reorder tones are detected.
inline constexpr DWORD CAPS_EXT_DETECT_EXTENDED_TONES = 0x000010;
inline constexpr DWORD CAPS_EXT_CONTROLS_PROGRESS_TONE_VOLUME = 0x000020;
inline constexpr DWORD CAPS_EXT_VOICE_AND_CALL_PROGRESS = 0x000040;
// No subscriber line interface circuit for the telephone set.
inline constexpr DWORD MASK_EXT_DOES_NOT_HAVE_SLIC = 0x000080;
inline constexpr DWORD CAPS_EXT_CAN_MUTE_AUDIO_FROM_LINE = 0x000100;
// The hook-flash timing can be set (commands 221 and 237).
inline constexpr DWORD MASK_EXT_CAN_SET_TIMES_FOR_FLASH = 0x000200;
// Keypad configuration: a 3-bit field in bits 10 to 12.
inline constexpr DWORD CAPS_EXT_KEYPAD_CONFIGURATION_0 = 0x000400;
inline constexpr DWORD CAPS_EXT_KEYPAD_CONFIGURATION_1 = 0x000800;
inline constexpr DWORD CAPS_EXT_KEYPAD_CONFIGURATION_2 = 0x001000;
inline constexpr DWORD MASK_EXT_CAN_SWITCH_HANDSET_HOOK = 0x002000;
inline constexpr DWORD MASK_EXT_DETECTS_LOOP_CURRENT_DROP = 0x004000;
inline constexpr DWORD MASK_EXT_CAN_DO_ECHO_CANCELLATION = 0x008000;
inline constexpr DWORD MASK_EXT_DETECTS_SIT = 0x010000;  // special information tones
// Caller ID on call waiting comes as an event of its own. The spelling is the
// system's identifier and the text the wizard prints.
inline constexpr DWORD MASK_EXT_CIDCW_SEPERATE_EVENT = 0x020000;
inline constexpr DWORD MASK_EXT_RINGER_MELODIES = 0x040000;

// The 24 bits that the extended word carries.
inline constexpr DWORD CAPS_EXT_WORD_BITS = 0x00FFFFFF;

// ---- Fixed words and masks -------------------------------------------------
// The line bits. While the hidden application's setting "PSTN Line Exists" is
// 0 it clears them from every capability word it reports.
inline constexpr DWORD CAPS_LINE_BITS = CAPS_HAS_LINE | CAPS_CONTROLS_LINE | CAPS_CAN_DIAL_DTMF |
                                        CAPS_CAN_DIAL_PULSE | CAPS_CAN_ANALIZE_LINE |
                                        CAPS_REMOTE_DTMF_DETECT | CAPS_REMOTE_PULSE_DETECT |
                                        CAPS_CAN_FLASH_OFF_HOOK | CAPS_CALLER_ID;
static_assert(CAPS_LINE_BITS == 0x00C2F00C);
// What a capability word is ANDed with when there is no line.
inline constexpr DWORD CAPS_NO_LINE_MASK = 0xFF3D0FF3;
static_assert(CAPS_NO_LINE_MASK == ~CAPS_LINE_BITS);

// The word the hidden application reports when the device does not answer
// query 33 under a temporary open. It has no CAPS_CALLER_ID ...
inline constexpr DWORD CAPS_WORD_UNANSWERED =
    CAPS_HAS_PHONE | CAPS_HAS_LINE | CAPS_CONTROLS_LINE | CAPS_CAN_DIAL_DTMF | CAPS_CAN_DIAL_PULSE |
    CAPS_CAN_ANALIZE_LINE | CAPS_REMOTE_DTMF_DETECT | CAPS_LOCAL_DTMF_DETECT |
    CAPS_LOCAL_PULSE_DETECT | CAPS_HANDSET_STATUS | CAPS_AUDIO_IN | CAPS_AUDIO_OUT | CAPS_RINGER |
    CAPS_RING_DETECTION;
static_assert(CAPS_WORD_UNANSWERED == 0x0F0DF00D);
// ... while the word answered to an IP client's capability query has it.
inline constexpr DWORD CAPS_WORD_IP_CLIENT = CAPS_WORD_UNANSWERED | CAPS_CALLER_ID;
static_assert(CAPS_WORD_IP_CLIENT == 0x0F8DF00D);

// The test wizard runs its call stages only when every bit of
// CAPS_CALL_STAGES_ALL and at least one bit of CAPS_CALL_STAGES_ANY are set.
inline constexpr DWORD CAPS_CALL_STAGES_ALL =
    CAPS_HAS_LINE | CAPS_CONTROLS_LINE | CAPS_CAN_ANALIZE_LINE;
static_assert(CAPS_CALL_STAGES_ALL == 0x0000400C);
inline constexpr DWORD CAPS_CALL_STAGES_ANY = CAPS_CAN_DIAL_DTMF | CAPS_CAN_DIAL_PULSE;
static_assert(CAPS_CALL_STAGES_ANY == 0x00003000);

// The capability word a client is told: the device's word, without the line
// bits when "PSTN Line Exists" is 0. The extended word is never changed.
constexpr DWORD caps_word_for_clients(DWORD caps, bool pstn_line_exists) {
    return pstn_line_exists ? caps : (caps & CAPS_NO_LINE_MASK);
}

// ---- Names as the wizard prints them ---------------------------------------
// Two tables of fixed 100-character slots (texts of at most 99 characters):
// slot n names bit n. Slots 19 to 23 of the extended table are empty texts.
inline constexpr std::size_t CAPS_NAME_SLOT = 100;
inline constexpr std::size_t CAPS_NAME_COUNT = 32;
inline constexpr std::size_t CAPS_EXT_NAME_COUNT = 24;
extern const char caps_names[CAPS_NAME_COUNT][CAPS_NAME_SLOT];
extern const char caps_ext_names[CAPS_EXT_NAME_COUNT][CAPS_NAME_SLOT];

// The wizard's listing of the two words, in the order the lines are inserted
// (each at the top of its log list, so the saved log reads in this order): one
// line per set bit of the capability word (bits 0 to 31) with the bit's name;
// one line per set bit among bits 0 to 23 of the extended word (an empty line
// for the unnamed bits 19 to 23); then "H/W Capabilities word=%.08lx" and
// "H/W Ext. Capabilities word=%.08lx". The extended word is listed whether or
// not CAPS_HAS_EXT_CAPS is set.
std::vector<std::string> caps_listing_lines(DWORD caps, DWORD ext_caps);

// ---- The capability record -------------------------------------------------
// The 8-byte payload of long event 226.
inline constexpr std::size_t CAPS_RECORD_SIZE = 8;

struct DeviceCaps {
    DWORD caps = 0;      // capability word
    DWORD ext_caps = 0;  // extended capability word (upper 8 bits 0)
    DWORD build = 0;     // firmware build number (8 bits)
    bool operator==(const DeviceCaps&) const = default;
};

// A record from a serial or PC-card device: bytes 0-3 the capability word,
// most significant first; byte 4 the build; bytes 5-7 the extended word, most
// significant first. A record of 4 bytes or more gives the capability word; the
// build and extended word only come with a record of exactly 8 bytes. What a
// record does not carry is 0. A null `data` is read as an empty record.
DeviceCaps decode_caps_record_serial(const BYTE* data, std::size_t length);

// A record from the USB library: bytes 0-3 the capability word, least
// significant first; bytes 4-6 the extended word, least significant first;
// byte 7 the build. The same length rule as for the serial record.
DeviceCaps decode_caps_record_usb(const BYTE* data, std::size_t length);

// The two records as their producers write them (8 bytes into `out`). The
// extended word's upper 8 bits and the build's upper 24 bits are not carried.
void encode_caps_record_serial(const DeviceCaps& caps, BYTE out[CAPS_RECORD_SIZE]);
void encode_caps_record_usb(const DeviceCaps& caps, BYTE out[CAPS_RECORD_SIZE]);

}  // namespace mv
