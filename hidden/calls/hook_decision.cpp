/*
 * Chooses the line for the telephone set from the state of both lines, the hook code and the
 * holders, and builds the tips that name the line. decide_hook_line gives a line and a prompt
 * kind, and the prompt functions build the texts from the dialling digits. Nothing is kept between
 * calls, so the current owner has to come in with the inputs.
 */
#include "hidden/calls/hook_decision.h"

#include <cstdio>

#include "common/device_event_codes.h"
#include "common/system_events.h"

namespace mv::hidden {

bool is_on_hook_code(DWORD code) {
    return code == device_event::kOnHook || code == system_event::kVirtualOnHook;
}

bool is_off_hook_code(DWORD code) {
    return code == device_event::kOffHook || code == system_event::kVirtualOffHook;
}

HookDecision decide_hook_line(DWORD code, const HookInputs& in) {
    if (in.owner == hook_line::kSuspended) return {hook_line::kSuspended, HookPrompt::None};
    // The owner is the default: a case that sets no line leaves it, such as an on-hook code with
    // both lines idle.
    HookDecision d{in.owner, HookPrompt::None};
    // A single busy line gets the set whatever the hook code is.
    if (in.pstn_idle && !in.ip_idle) {
        d.line = hook_line::kIp;
    } else if (!in.pstn_idle && in.ip_idle) {
        d.line = hook_line::kPstn;
    } else if (!in.pstn_idle && !in.ip_idle) {
        // With both lines busy, hanging up releases the set, and any other code leaves it with its
        // owner.
        if (is_on_hook_code(code)) d.line = hook_line::kNone;
    } else if (is_off_hook_code(code)) {
        if (!in.ip_line_active) {
            d.line = hook_line::kNone;
        } else {
            d.line = hook_line::kIp;
            // With another IP client in use the line is still kIp, but no prompt is asked for.
            if (!in.use_other_ip_client) {
                if (in.holders.ip_side_default()) {
                    d.prompt = HookPrompt::Ip;
                } else {
                    // Holders that are PSTN clients only end here: the line goes back from kIp to
                    // kPstn with the matching prompt.
                    d.prompt = HookPrompt::Pstn;
                    d.line = hook_line::kPstn;
                }
            }
        }
    }
    return d;
}

std::string ip_line_prompt(const DiallingDigits& d, bool pstn_usable, bool ip_clients_only) {
    char text[160];
    // Without a PSTN line to go to, the text leaves out the switching digit.
    if (!pstn_usable || ip_clients_only)
        std::snprintf(text, sizeof text, "IP line, dial '%c' for a PC-to-PC call...",
                      d.pc2pc_prefix);
    else if (d.lines_switching == kHookFlashDigit)
        std::snprintf(text, sizeof text,
                      "IP line, dial 'Hook-Flash' to switch to PSTN line, dial '%c' for a "
                      "PC-to-PC call...",
                      d.pc2pc_prefix);
    else
        std::snprintf(text, sizeof text,
                      "IP line, dial '%c' to switch to PSTN line, dial '%c' for a PC-to-PC call...",
                      d.lines_switching, d.pc2pc_prefix);
    return text;
}

std::string pstn_line_prompt(const DiallingDigits& d) {
    if (d.lines_switching == kHookFlashDigit)
        return "PSTN line, dial 'Hook-Flash' to switch to IP line...";
    char text[80];
    std::snprintf(text, sizeof text, "PSTN line, dial '%c' to switch to IP line...",
                  d.lines_switching);
    return text;
}

std::string dialling_prompt(const DiallingDigits& d, const std::string& number) {
    // 'S' stands for a key here, so it is written as 'SEND' and not as the character.
    if (d.start_dialing == kSendKey)
        return "Dialing '" + number + "' on IP line, press 'SEND' to start the call";
    return "Dialing '" + number + "' on IP line, press '" + std::string(1, d.start_dialing) +
           "' to start the call";
}

}  // namespace mv::hidden
