// The caller-ID and message-waiting requests toward the telephone set: the
// 116-byte record that the USB library's PvGenerateETSI_CID takes, made from
// a client's request text ("number|date|name", optionally led by "*+*" or
// "*-*" for the ring before the message) or from a message-waiting state,
// and the lines the hidden application logs for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/caller_id_request_record.h"

namespace mv::hidden {

using CallerIdRequest = CidRequestRecord;

// What the request takes from the settings and the clock.
struct CallerIdSettings {
    bool ring_first = true;  // "Generate Caller-ID with RING" / "Generate VMW with RING"
    bool mdmf = false;       // "Generate Caller-ID as MDMF"
    std::uint16_t level = 16000;
    // The date used when the request's date is not 8 characters: the
    // current UTC time as "MMDDhhmm".
    std::string now_date = "01010000";
};

CallerIdRequest make_caller_id_request(std::string_view text, bool off_hook,
                                       const CallerIdSettings& settings);
CallerIdRequest make_message_waiting_request(bool on, bool off_hook,
                                             const CallerIdSettings& settings);

// The current UTC time as "MMDDhhmm".
std::string caller_id_date_now();

// The lines logged before the request goes to the library, in order.
std::vector<std::string> caller_id_log_lines(const CallerIdRequest& request);

}  // namespace mv::hidden
