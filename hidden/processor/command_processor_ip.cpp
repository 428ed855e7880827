// Commands (class 3) whose IP form differs from the PSTN one: what the
// IP-telephony application answers itself, the switching that the IP line
// may not choose, and the calls that go through the IP application.
#include "common/command_results.h"
#include "common/device_caps.h"
#include "common/device_command_codes.h"
#include "common/system_commands.h"
#include "hidden/ip_app/ip_app_interface.h"
#include "hidden/log/hide_log.h"
#include "hidden/processor/command_processor.h"
#include "hidden/settings/settings.h"

namespace mv::hidden {
namespace {

namespace cc = client_command;
namespace dc = device_command;

constexpr LRESULT result(DWORD value) {
    return static_cast<LRESULT>(value);
}

}  // namespace

// Returns true once the command is settled here and answer is filled in. On false, answer is left
// untouched and command() goes on to pstn_command, so whatever is not listed here, the WAV and
// tone commands for example, gets the common handling.
bool CommandProcessor::ip_command(const ProcessorRequest& r, LRESULT& answer) {
    switch (r.command) {
        case dc::kQueryModel:
        case dc::kQueryRevision:
        case cc::kInterfaceVersion:
        case cc::kTrayIconHandle:
            answer = ip_app_.request(r.command, 0);
            return true;
        case dc::kQueryCapabilities:
            answer = result(CAPS_WORD_IP_CLIENT);
            return true;
        // The IP line has the set on the computer or, for 42..122, back on
        // the line; it chooses nothing else.
        case dc::kSwitchPhoneIp:
        case dc::kSwitchPhoneLineIp:
        case dc::kSwitchPhoneIpLineCanMute:
            // Three requested switchings end in the same one, since only kSwitchPhoneIp is sent
            // with the client's parameter. The result of send is not looked at; the client gets
            // default_result either way.
            send(dc::kSwitchPhoneIp, r.parameter);
            answer = r.default_result;
            return true;
        case dc::kSwitch42:
        case dc::kSwitchIdle:
        case dc::kSwitchHold:
        case dc::kSwitch90:
        case dc::kSwitch122:
            send(dc::kSwitchIdle, r.parameter);
            answer = r.default_result;
            return true;
        case dc::kRepeatProgressOff:
        case dc::kRepeatProgressOn:
        case dc::kEventMask:
        case dc::kRingCallerIdMask:
        case dc::kCallWaitingMask:
            // These are answered here rather than left to the default case, because pstn_command
            // would send them on to the device.
            hide_log(" **** Ignoring command (IP) ****");
            answer = r.default_result;
            return true;
        case dc::kDial:
            hide_log(" **** Ignoring DIAL command (IP) ****");
            answer = r.default_result;
            return true;
        case cc::kOpenDialog:
            answer = ip_app_.configure(1, pstn_line_usable(), true);
            // state_ holds its own copy of this setting, so it is read again once configure
            // returns, to pick up a change made there.
            state_.default_handler_is_ip = read_setting(Setting::DefaultHandlerIsIp);
            return true;
        case cc::kWaveInDevice:
            answer = static_cast<LRESULT>(ip_bridge_device_numbers().wave_in);
            return true;
        case cc::kWaveOutDevice:
            answer = static_cast<LRESULT>(ip_bridge_device_numbers().wave_out);
            return true;
        case cc::kMixerDevice:
            answer = static_cast<LRESULT>(ip_bridge_device_numbers().mixer);
            return true;
        case cc::kDialDigits:
            // Digits are refused while the IP streams are held, a flag that CommandSender sets and
            // clears.
            if (state_.ip_streams_held) {
                answer = result(cmd_result::kDeviceClosed);
                return true;
            }
            // The length passed is one more than r.length: for three digits it is 4.
            answer = ip_app_.request(ip_command::kDigits, r.parameter, r.data, r.length + 1);
            return true;
        case cc::kMakeCall:
            answer = ip_call(r);
            return true;
        case cc::kAnswer:
            answer = ip_answer();
            return true;
        case cc::kHangUp:
        case cc::kHangUpTapiClosed:
            answer = ip_hang_up(r);
            return true;
        case cc::kValidateIpNumber: {
            hide_log(" **** IP-Validate %s", r.text().c_str());
            std::string number = r.text();
            // At most one leading T or P is dropped, from a copy of the text: "T0123" becomes
            // "0123", "TP12" becomes "P12". The test for empty comes first because number[0] is
            // read next.
            if (!number.empty() &&
                (number[0] == 'T' || number[0] == 't' || number[0] == 'P' || number[0] == 'p'))
                number.erase(0, 1);
            // Only the reply kNoDiallingRules becomes kDeviceClosed; other replies answer 0, which
            // is also what pstn_command gives without checking.
            answer = ip_app_.request_text(ip_command::kValidate, number) ==
                             result(ip_command::kNoDiallingRules)
                         ? result(cmd_result::kDeviceClosed)
                         : 0;
            return true;
        }
        default:
            return false;
    }
}

}  // namespace mv::hidden
