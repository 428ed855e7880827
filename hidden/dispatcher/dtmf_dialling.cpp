// DTMF digits of the telephone set (events 64 press and 95 release): the
// clients get them, and on the IP line they switch lines, start PC-to-PC
// calls and collect the number of an IP call, which the start-dialing digit
// sends.
#include <cstring>

#include "common/call_states.h"
#include "common/command_results.h"
#include "common/device_caps.h"
#include "common/device_event_codes.h"
#include "common/dtmf_digits.h"
#include "common/system_commands.h"
#include "hidden/dispatcher/event_dispatcher.h"
#include "hidden/ip_app/ip_app_interface.h"
#include "hidden/log/hide_log.h"
#include "hidden/processor/command_processor.h"
#include "hidden/settings/settings.h"
#include "platform/ui/message_box.h"

namespace mv::hidden {
namespace {

namespace cc = client_command;
namespace de = device_event;

constexpr DWORD kDialledTipMs = 4000;
constexpr DWORD kDigitsAnswerParameter = 2;  // one digit and its zero

constexpr const char* kNoDiallingRules =
    "Sorry - No dialing rules defined !\n\nDo you want to run the dialing rules wizard ?";
constexpr const char* kBoxCaption = "Mervanto";

// Bits 10 to 12 of the extended capability word: the keypad. A keypad of
// configuration 1 has a send key.
constexpr DWORD kKeypadShift = 10;
constexpr DWORD kKeypadMask = 0x7;
constexpr DWORD kKeypadWithSendKey = 1;

// Only the first character of a setting counts, and an empty setting takes the fallback.
char first_char(const std::string& text, char fallback) {
    return text.empty() ? fallback : text.front();
}

}  // namespace

// The settings are read at each call, so a changed digit applies from the next key on. With empty
// settings the line-switching and the start-dialing digit are both '#', which makes the order of
// the tests in dtmf_first_digit() matter.
DiallingDigits EventDispatcher::dialling_digits() const {
    DiallingDigits d;
    d.lines_switching = first_char(read_setting_text(Setting::LinesSwitchingDigit), '#');
    d.pc2pc_prefix = first_char(read_setting_text(Setting::Pc2PcPrefixDigit), '*');
    d.start_dialing = first_char(read_setting_text(Setting::StartDialingDigit), '#');
    // An extended word of 0x400 gives 1 after the shift, and the send key then replaces the
    // configured start digit.
    const DWORD keypad = (processor_->extended_capabilities() >> kKeypadShift) & kKeypadMask;
    if (keypad == kKeypadWithSendKey) d.start_dialing = kSendKey;
    return d;
}

// The character of a digit value: 0-9, A-D, '*' (which stands for '.' in an
// IP number unless '*' starts the dialling) and '#'; other values are
// characters of their own (the flash is '!').
char EventDispatcher::digit_char(DWORD value) const {
    // Lets a keypad without a dot enter one: 10*5 is collected as "10.5".
    if (value == 14 && collecting_ && dialling_digits().start_dialing != '*') return '.';
    // A zero return means the value has no digit character, and the low seven bits are used
    // instead, so 33 becomes '!'.
    if (const char c = event_digit_char(value)) return c;
    return static_cast<char>(value & 0x7F);
}

void EventDispatcher::dtmf(DWORD code, DWORD parameter) {
    const bool release = code == de::kDtmfEnd;
    if (!release) {
        saved_dtmf_ = static_cast<LONG>(parameter);
    } else {
        // The release takes the value stored by its press and empties the store, so both events
        // carry the same digit. A release with no stored press keeps its own parameter.
        const LONG saved = saved_dtmf_.exchange(kNoDigit);
        if (saved != kNoDigit) parameter = static_cast<DWORD>(saved);
    }
    Route route = by_owner();
    const DigitWithOrigin d = split_digit_origin(parameter);
    // A digit whose origin is known goes straight to the clients and takes no part in line
    // switching or number collection.
    if (d.origin != de::kOriginUnknown) {
        write(route, code, d.digit, d.origin);
        return;
    }
    const Holders h = processor_->holders();
    if (processor_->ip_line_active() && !h.pstn_only()) {
        const char c = digit_char(parameter);
        // A true return has cleared first_digit_, so the tests below already treat this key as an
        // ordinary digit.
        if (first_digit_ && !dtmf_first_digit(c, code, parameter)) return;
        const DWORD pstn = state_->pstn_call_state;
        // Appended on release only, so one key press adds one character to the text shown.
        if (!first_digit_ && release && pstn == call_state::kConnected) {
            std::string shown;
            {
                std::lock_guard lock(texts_mutex_);
                digits_.push_back(c);
                shown = digits_;
            }
            processor_->show_tip("Dialed '" + shown + "' on PSTN line...", kDialledTipMs);
        }
        // Sent on the press only, and not while a number is being collected, since those digits
        // are not meant for the connected call.
        if (!first_digit_ && !collecting_ && !release && !processor_->ip_streams_held() &&
            read_setting(Setting::SendDtmfInIpCalls) &&
            state_->ip_call_state == call_state::kConnected) {
            const char digit[2] = {c, 0};
            ip_app_->request(ip_command::kDigits, kDigitsAnswerParameter, digit, sizeof digit);
        }
        bool ip_written = false;
        if (collecting_ && !dtmf_collecting(c, code, parameter, ip_written)) return;
        // dtmf_collecting() has written the IP record already; leaving the route set would write
        // it twice.
        if (ip_written) route.ip = false;
        if (!release) processor_->stop_tone();
    }
    write(route, code, parameter);
}

// The first digit after an off-hook on the IP line; false when the digit
// was used up.
bool EventDispatcher::dtmf_first_digit(char c, DWORD code, DWORD parameter) {
    const bool release = code == de::kDtmfEnd;
    const DiallingDigits dd = dialling_digits();
    const Holders h = processor_->holders();
    const bool ip_idle = state_->ip_call_state == call_state::kIdle;
    const bool pstn_idle = state_->pstn_call_state == call_state::kIdle;
    // Tested before the start digit, so when both are '#' the key switches lines if the PSTN line
    // is usable and an IP user is present, and otherwise counts as the start digit.
    if (c == dd.lines_switching && processor_->pstn_line_usable() && h.ip_user_present()) {
        {
            std::lock_guard lock(texts_mutex_);
            digits_.clear();
        }
        // The press is used up too, but the switch waits for the release. It needs exactly one of
        // the two lines to be idle; with both idle or both in use nothing changes.
        if (release) {
            if (!pstn_idle && ip_idle) {
                switch_to_ip_line();
                processor_->play_tone(tone::kDial);
            } else if (pstn_idle && !ip_idle) {
                switch_to_pstn_line();
                processor_->stop_tone();
            }
        }
        return false;
    }
    if (c == dd.start_dialing) {
        // There is no number to send yet, so the start digit is dropped here unless it is also the
        // PC-to-PC prefix, which begins a number on its release.
        if (c != dd.pc2pc_prefix || !release) return false;
        // Written here because the false return makes dtmf() stop before its own write.
        write_ip(code, parameter);
        std::string shown;
        {
            std::lock_guard lock(texts_mutex_);
            digits_.push_back(c);
            shown = digits_;
        }
        processor_->show_tip(dialling_prompt(dd, shown));
        processor_->stop_tone();
        if (pstn_idle && !ip_idle) collecting_ = true;
        first_digit_ = false;
        return false;
    }
    // Collection starts only when the IP line is in use and the PSTN line idle. dtmf() then passes
    // this same digit to dtmf_collecting(), which stores it.
    if (pstn_idle && !ip_idle) collecting_ = true;
    first_digit_ = false;
    processor_->hide_tip();
    return true;
}

// A digit while an IP number is collected; false when nothing more is done
// with it. `ip_written` tells that the IP record has it already.
bool EventDispatcher::dtmf_collecting(char c, DWORD code, DWORD parameter, bool& ip_written) {
    const bool release = code == de::kDtmfEnd;
    const DiallingDigits dd = dialling_digits();
    std::string number;
    {
        std::lock_guard lock(texts_mutex_);
        // Copied under the lock, so the tip and the call are made without holding the mutex.
        number = digits_;
    }
    if (c == dd.start_dialing) {
        // After a lone line-switching digit the start digit is used up without ending the number.
        if (number == std::string(1, dd.lines_switching)) return false;
        if (!first_digit_) {
            // The press already ends the number. collecting_ is then false, so the release of the
            // same key does not come back here.
            end_ip_number(parameter);
            return false;
        }
    }
    write_ip(code, parameter);
    ip_written = true;
    // Added on the press only, so the release does not store the digit twice.
    if (!release) {
        {
            std::lock_guard lock(texts_mutex_);
            digits_.push_back(c);
            number = digits_;
        }
        processor_->show_tip(dialling_prompt(dd, number));
    }
    return true;
}

// The start-dialing digit ends the number: it is validated and called.
void EventDispatcher::end_ip_number(DWORD parameter) {
    collecting_ = false;
    std::string number;
    {
        std::lock_guard lock(texts_mutex_);
        // A leading international prefix is removed from the stored digits as well: "0114420"
        // becomes "4420". compare() finds a shorter text unequal, so no length test is needed.
        if (digits_.compare(0, 3, "011") == 0) digits_.erase(0, 3);
        number = digits_;
    }
    LRESULT valid = ip_app_->request_text(ip_command::kValidate, number);
    if (valid == static_cast<LRESULT>(ip_command::kNoDiallingRules)) {
        const bool usable = processor_->pstn_line_usable();
        if (MessageBox(state_->window, kNoDiallingRules, kBoxCaption, MB_YESNO | MB_ICONERROR) ==
            IDYES) {
            if (ip_app_->configure(0, usable, true) != -1)
                valid = ip_app_->request_text(ip_command::kValidate, number);
            else if (read_setting_text(Setting::SingleInterface).empty())
                ip_app_->configure(0, usable, false);
        }
        return;
    }
    if (valid == 0) {
        const Holders h = processor_->holders();
        // When only PSTN clients are present no call is made here, and just the release record of
        // the end digit is written. With both kinds present the call is made and the record
        // follows.
        if (!h.pstn_clients || h.ip_clients) {
            processor_->show_tip("Calling '" + number + "' on IP line...");
            processor_->internal_ip_command(cc::kMakeCall, number);
            if (!h.pstn_clients) return;
        }
        write_ip(de::kDtmfEnd, parameter);
        return;
    }
    // The error stays on screen while the handset is off the hook and otherwise goes after four
    // seconds.
    processor_->show_tip("Error calling '" + number + "' on IP line...",
                         off_hook_now() ? kTipPersistent : kDialledTipMs);
    // A tone still playing is stopped before the reorder tone starts.
    processor_->stop_tone();
    processor_->play_tone(tone::kReorder);
}

}  // namespace mv::hidden
