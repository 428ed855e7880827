/*
 * Keeps the one line object and gives out the ids that stand for the line and its calls.
 * InitLineData clears the object and sets the lasting settings, then lets ResetLineData fill in
 * the state of a single open. Line and call ids come from one counter, and a handle is accepted
 * only when it equals the id now stored. Nothing here takes a lock.
 */
#include "tsp/line_data.h"

#include <cstring>
#include <type_traits>

#include "tsp/config_values.h"
#include "tsp/tone_lists.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

// InitLineData clears the object with memset, so a member such as std::string must not get in.
static_assert(std::is_trivially_copyable_v<ATSPLineData>);

ATSPLineData g_line;

// Ids are an index in the low four bits (0 to 9 a call object, 15 the line)
// and a generation above it that moves on with every call taken and every
// line opened; 0 is never a handle.
constexpr DWORD kIndexBits = 4;
constexpr DWORD kIndexMask = 0x0F;
constexpr DWORD kLineIndex = 0x0F;
DWORD g_generation = 0;

DWORD next_id(DWORD index) {
    // The mask keeps the 28 bits that fit above the index. Generation 1 with index 3 gives 0x13,
    // and with the line's index 0x1F. After 0x0FFFFFFF the counter skips 0, which with index 0
    // would make the id 0.
    g_generation = (g_generation + 1) & (0xFFFFFFFFu >> kIndexBits);
    if (g_generation == 0) g_generation = 1;
    return (g_generation << kIndexBits) | index;
}

DWORD handle_value(const void* handle) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    // A wider value becomes 0 instead of being cut, as its low half could match a live id.
    return value > 0xFFFFFFFFu ? 0 : static_cast<DWORD>(value);
}

template <typename H>
H handle_of(DWORD id) {
    return reinterpret_cast<H>(static_cast<std::uintptr_t>(id));
}

}  // namespace

// Used by the call slots when a call object is taken.
DWORD NewCallId(int index) {
    return next_id(static_cast<DWORD>(index));
}

ATSPLineData& TheLineData() {
    return g_line;
}

void InitLineData(DWORD line_device_id, ASYNC_COMPLETION completion) {
    ATSPLineData& line = g_line;
    // The generation counter lies outside the object, so ids given before go on being stale.
    std::memset(&line, 0, sizeof line);
    line.line_device_id = line_device_id;
    line.completion_proc = completion;
    line.max_conference_size = 3;
    line.check_dialtone = provider_value::kCheckDialtone.default_value;
    line.dial_tone_timeout = provider_value::kDialToneTimeout.default_value;
    StrCopy(line.line_name, kLineTextChars, provider_value::kLineName.default_value);
    StrCopy(line.line_address_name, kLineTextChars, provider_value::kLineAddress.default_value);
    StrCopy(line.port_name, kLineTextChars, u"COM0");
    line.dial_to_analyze_timeout = provider_value::kDialToAnalizeTimeout.default_value;
    line.pass_through_entry = provider_value::kPassThroughEntry.default_value;
    line.manual_dialing_timeout = provider_value::kManualDialingTimeout.default_value;
    line.default_dtmf_from_local = provider_value::kDefaultDtmfFromLocal.default_value ? 1 : 0;
    // The reset touches none of the settings made above.
    ResetLineData();
    line.device_open = 0;
    line.in_service = 1;
}

void ResetLineData() {
    // device_open is left alone, because the phone may still hold the device.
    ATSPLineData& line = g_line;
    line.line_dev_state_mask = 0;
    line.address_state_mask = 0;
    line.htLine = 0;
    line.line_event_proc = nullptr;
    line.line_id = 0;
    line.active = line.consult = line.conf = nullptr;
    for (auto& other : line.other) other = nullptr;
    line.last_conference_member = nullptr;
    // The call objects are not cleared, so these flags are what makes their old handles invalid.
    for (auto& in_use : line.call_in_use) in_use = 0;
    line.remembered_request_id = 0;
    line.dial_incomplete = 0;
    KillToneTimer();
    line.generating = 0;
    line.generate_end_to_end_id = 0;
    line.digit_monitor_modes = 0;
    line.gather_end_to_end_id = 0;
    line.gather_state = 0;
    line.gather_buffer = nullptr;
    line.gather_buffer_digits = 0;
    line.gather_collected = 0;
    line.gather_termination[0] = 0;
    line.gather_first_timeout = 0;
    line.gather_inter_timeout = 0;
    line.htPhone = 0;
    line.phone_state_mask = 0;
    line.phone_button_state_mask = 0;
    line.phone_button_mode_mask = 0;
    line.devspecific_filter = 0;
    line.call_param_flags = kDefaultCallParamFlags;
    line.default_media_modes = 0;
    line.message_waiting = 0;
    line.pbx_state = 0;
    line.switching = kDefaultSwitching;
    line.audio_on_headset = 0;
    line.audio_to_line_muted = 0;
    line.audio_from_line_muted = 0;
    line.media_terminal_modes = kDefaultMediaTerminalModes;
    line.terminal_modes = kDefaultTerminalModes;
    line.saved_wave_out_volume = 0;
    line.wave_out_muted = 0;
}

HDRVLINE AssignLineHandle() {
    g_line.line_id = next_id(kLineIndex);
    return handle_of<HDRVLINE>(g_line.line_id);
}

bool IsLineHandle(HDRVLINE handle) {
    const DWORD id = handle_value(handle);
    // A closed line has id 0 and a null handle also gives 0, so equality alone would accept null.
    return id != 0 && id == g_line.line_id;
}

HDRVCALL CallHandle(const ATSPCallData* call) {
    return handle_of<HDRVCALL>(call ? call->id : 0);
}

ATSPCallData* CallFromHandle(HDRVCALL handle) {
    const DWORD id = handle_value(handle);
    const DWORD index = id & kIndexMask;
    // Handle 0x13 leads to call 3 and is valid while that object holds id 0x13; once it is taken
    // again as 0x23, the old handle fails. The line's index 15 is beyond the ten calls and is
    // refused here.
    if (id == 0 || index >= static_cast<DWORD>(kCallCount)) return nullptr;
    ATSPCallData& call = g_line.calls[index];
    return g_line.call_in_use[index] && call.id == id ? &call : nullptr;
}

int CallIndex(const ATSPCallData* call) {
    if (!call || call < g_line.calls || call >= g_line.calls + kCallCount) return -1;
    return static_cast<int>(call - g_line.calls);
}

}  // namespace mv::tsp
