// The line object: all call-control state of the provider's one line device
// with its one address, in one process-wide object. It holds the ten call
// objects, the call slots that give each call its role (`Active`,
// `Consult`, `Conf` and seven `Other` slots), the procedures TAPI handed
// over, the cached device status and the working state of dialing, digit
// gathering, tone monitoring and tone generation.
//
// The handles the provider gives TAPI are 32-bit ids, never addresses: the
// line handle is the id the line got when it was opened, a call handle (and
// the call ID of its call information) is the call object's index with the
// generation it was taken in. A handle of a closed line or of a call freed
// since is stale and names nothing.
//
// Every reader and writer holds the provider lock (tsp/provider_lock.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/win_types.h"
#include "platform/tapi/tspi.h"
#include "platform/wide/wide.h"

namespace mv::tsp {

inline constexpr int kCallCount = 10;
inline constexpr int kOtherSlotCount = 7;
inline constexpr std::size_t kAddressChars = 80;
inline constexpr std::size_t kPartyChars = 40;
inline constexpr std::size_t kLineTextChars = 40;
inline constexpr std::size_t kPartSerialBytes = 128;
inline constexpr std::size_t kToneMonitorEntries = 256;
inline constexpr std::size_t kToneMonitorEntryBytes = 24;
inline constexpr std::size_t kToneGenerateItems = 8;
inline constexpr std::size_t kToneGenerateItemBytes = 12;

// Initial values of the line object.
inline constexpr DWORD kDefaultCallParamFlags = 10;
inline constexpr DWORD kDefaultSwitching = 58;
inline constexpr DWORD kDefaultMediaTerminalModes = 96;
inline constexpr DWORD kDefaultTerminalModes = 24;  // ringer and hookswitch on the set
inline constexpr DWORD kTerminalRingerOnSet = 0x08;
inline constexpr DWORD kTerminalHookswitchOnSet = 0x10;

// The bearer mode of a pass-through modem call.
inline constexpr DWORD kBearerPassThrough = 0x40;

struct ATSPCallData {
    HTAPICALL htCall;  // 0 once the call is released
    DWORD reason;
    DWORD origin;
    DWORD state;       // 0: no state yet
    DWORD state_mode;  // the mode reported with the state
    DWORD media_mode;
    DWORD monitored_media;             // the line's default detection modes when the call was made
    WCHAR destination[kAddressChars];  // as dialed, with its dialing-mode prefix
    WCHAR displayable[kAddressChars];
    WCHAR called_party[kPartyChars];
    WCHAR comment[kAddressChars];
    WCHAR caller_number[kPartyChars];
    WCHAR caller_name[kPartyChars];
    DWORD caller_id_flags;  // LINECALLPARTYID_ bits
    DWORD bearer_mode;
    DWORD countdown;          // seconds, 0 = off
    DWORD dial_pause;         // ms
    DWORD dial_speed;         // ms
    DWORD digit_duration;     // ms
    DWORD wait_for_dialtone;  // ms
    // The handle TAPI knows the call by, and its call ID.
    DWORD id;
};

struct ATSPLineData {
    BYTE device_open;  // by the line or the phone
    DWORD line_device_id;
    DWORD line_dev_state_mask;
    DWORD address_state_mask;
    HTAPILINE htLine;
    LINEEVENT line_event_proc;  // null while the line is closed
    ASYNC_COMPLETION completion_proc;
    BYTE in_service;
    ATSPCallData calls[kCallCount];
    BYTE call_in_use[kCallCount];
    DWORD max_conference_size;
    ATSPCallData* active;
    ATSPCallData* consult;
    ATSPCallData* conf;
    ATSPCallData* other[kOtherSlotCount];
    DWORD remembered_request_id;  // completed later by a delayed action
    DWORD request_to_post;        // completed with success by the dispatcher
    DWORD app_specific;
    BYTE dial_incomplete;
    DWORD check_dialtone;
    DWORD dial_tone_timeout;  // seconds
    WCHAR line_name[kLineTextChars];
    WCHAR line_address_name[kLineTextChars];
    WCHAR port_name[kLineTextChars];
    PHONEEVENT phone_event_proc;
    HTAPIPHONE htPhone;
    DWORD phone_state_mask;
    DWORD phone_button_state_mask;
    DWORD phone_button_mode_mask;
    BYTE devspecific_filter;  // 0 off, 255 every event, else one event code
    LONG generating;          // tones or digits: the generation's token, 0 when none runs
    DWORD generate_end_to_end_id;
    WCHAR generate_digits[41];
    DWORD generate_digit_duration;
    DWORD digit_monitor_modes;
    DWORD gather_end_to_end_id;
    DWORD gather_state;
    WCHAR* gather_buffer;
    DWORD gather_buffer_digits;
    DWORD gather_collected;
    WCHAR gather_termination[40];
    DWORD gather_first_timeout;  // seconds
    DWORD gather_inter_timeout;  // seconds
    DWORD call_param_flags;
    DWORD default_media_modes;
    const WCHAR* pbx_command;
    DWORD dial_to_analyze_timeout;  // seconds
    DWORD pass_through_entry;       // 999: none
    DWORD manual_dialing_timeout;   // seconds
    BYTE default_dtmf_from_local;
    // The status cache.
    DWORD capabilities;
    DWORD ext_capabilities;
    BYTE model;
    BYTE version;
    BYTE part_serial[kPartSerialBytes];
    DWORD part_serial_length;
    BYTE message_waiting;
    DWORD dial_tone_mode;  // 1 normal, 2 special
    DWORD pbx_state;       // 0 idle, 1 executing, 2 waiting for a device event
    DWORD switching;       // the current switching command
    BYTE audio_on_headset;
    BYTE audio_to_line_muted;
    BYTE audio_from_line_muted;
    DWORD saved_wave_out_volume;
    BYTE wave_out_muted;  // for analysis
    DWORD forward_state;  // 1: forwarded or do-not-disturb
    WCHAR forward_destination[kAddressChars];
    DWORD forward_country;
    DWORD requested_country;
    DWORD media_terminal_modes;
    DWORD terminal_modes;
    BYTE tone_monitor_in_use[kToneMonitorEntries];
    BYTE tone_monitor[kToneMonitorEntries][kToneMonitorEntryBytes];
    DWORD tone_monitor_count;
    BYTE tone_generate[kToneGenerateItems][kToneGenerateItemBytes];
    DWORD tone_generate_count;
    UINT tone_timer_id;
    ATSPCallData* call_to_drop;
    // The member the last conference push added (PopConferenceMember).
    ATSPCallData* last_conference_member;
    // The handle of the line while it is open (0 while closed).
    DWORD line_id;
    // The duplicate of the pass-through modem port handed to an application.
    HANDLE modem_duplicate;
};

ATSPLineData& TheLineData();

// Fills the line object with zero, sets the device ID, the completion
// procedure and the settings to their initial values, resets it, and leaves
// the device closed and the line in service.
void InitLineData(DWORD line_device_id, ASYNC_COMPLETION completion);
// The reset at line close (and at initialisation).
void ResetLineData();

// The handle of the line: a new one when it opens; a handle names the line
// only while it is open with that id.
HDRVLINE AssignLineHandle();
bool IsLineHandle(HDRVLINE handle);

// The id of a call object taken now (the call slots take them).
DWORD NewCallId(int index);

// A call object's handle for TAPI, and the call that a handle names (null
// when it is stale, free or no call's).
HDRVCALL CallHandle(const ATSPCallData* call);
ATSPCallData* CallFromHandle(HDRVCALL handle);
// The index of a call object, -1 when it is none of the ten.
int CallIndex(const ATSPCallData* call);

}  // namespace mv::tsp
