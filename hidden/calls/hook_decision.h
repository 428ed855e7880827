// Which line the telephone set serves, decided at every hook event, and the
// prompts that tell the user how to move the set between the lines.
//
// Who holds the device decides most of it: the user who turned it on (ON
// without clients), PSTN clients (the TAPI provider, the phone control), IP
// clients (the IP-telephony application's clients), or both kinds.
//
// Pure and thread-safe.
#pragma once

#include <string>

#include "platform/core/win_types.h"

namespace mv::hidden {

// The holders of the device at one moment.
struct Holders {
    bool on = false;            // turned on by the user or auto-start
    bool pstn_clients = false;  // PSTN clients hold it open
    bool ip_clients = false;    // IP clients hold it open
    bool default_handler_is_ip = false;

    bool on_without_clients() const { return on && !pstn_clients && !ip_clients; }
    bool pstn_only() const { return pstn_clients && !ip_clients; }
    bool ip_only() const { return ip_clients && !pstn_clients; }
    bool both() const { return pstn_clients && ip_clients; }
    // Someone is there for an IP call: ON without clients, both kinds of
    // clients, or IP clients only.
    bool ip_user_present() const { return on_without_clients() || ip_clients; }
    // The IP side takes the telephone set by default: ON without clients or
    // both kinds of clients with "Default Handler is IP", or IP clients only.
    bool ip_side_default() const {
        return ((on_without_clients() || both()) && default_handler_is_ip) || ip_only();
    }
};

// Lines of the hook decision (and of the device owner).
namespace hook_line {
inline constexpr DWORD kNone = 0;
inline constexpr DWORD kPstn = 1;
inline constexpr DWORD kIp = 2;
inline constexpr DWORD kSuspended = 3;
}  // namespace hook_line

enum class HookPrompt { None, Ip, Pstn };

struct HookInputs {
    DWORD owner = 0;
    bool pstn_idle = true;
    bool ip_idle = true;
    bool ip_line_active = false;
    bool use_other_ip_client = false;
    Holders holders;
};

struct HookDecision {
    DWORD line = hook_line::kNone;
    HookPrompt prompt = HookPrompt::None;
    friend bool operator==(const HookDecision&, const HookDecision&) = default;
};

// The line for hook code 98 or 4337 (on hook) or 99 or 4336 (off hook).
HookDecision decide_hook_line(DWORD code, const HookInputs& in);

bool is_on_hook_code(DWORD code);
bool is_off_hook_code(DWORD code);

// The digits of the IP dialling settings.
struct DiallingDigits {
    char lines_switching = '#';  // '!' means the hook flash
    char pc2pc_prefix = '*';
    char start_dialing = '#';  // 'S' is the USB device's send key
};
inline constexpr char kHookFlashDigit = '!';
inline constexpr char kSendKey = 'S';

// The persistent tips that say which line the set is on.
std::string ip_line_prompt(const DiallingDigits& d, bool pstn_usable, bool ip_clients_only);
std::string pstn_line_prompt(const DiallingDigits& d);
std::string dialling_prompt(const DiallingDigits& d, const std::string& number);

}  // namespace mv::hidden
