// The device event dispatcher: every device event (from the wave driver's
// WM_USER+2, the USB library's callback, virtual hook events of other
// programs and the hidden application itself) ends here, and a second,
// smaller dispatcher takes the events of the IP-telephony application.
//
// The dispatcher keeps the telephone set's state (hook, headset, call
// waiting, full duplex, the caller texts), decides which line (PSTN or IP)
// the set serves at every hook event, lets the user dial IP calls from the
// set's keypad, and writes each event into the PSTN record, the IP record or
// both for the clients. An event goes to the PSTN record when the device
// owner is none or PSTN, and to the IP record when it is none or IP, unless
// the event's own rule says otherwise; the value field of the PSTN record
// carries the origin of a DTMF digit (1 the telephone set, 2 the line).
//
// Every event is logged " Dispatch ;E<code>,<parameter>" (" Dispatch IP ..."
// for IP events).
//
// Threads: called on the main thread, on the service thread (WM_USER+2
// taken from the queue) and on the USB library's reader thread. The flags
// it keeps are atomic; the texts and the digit buffer have a lock of their
// own; the event server serialises the records.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include "hidden/calls/hook_decision.h"
#include "hidden/settings/app_state.h"
#include "platform/core/win_types.h"

namespace mv::hidden {

class CommandProcessor;
class EventServer;
class IpAppInterface;
class WavPlayer;

class EventDispatcher {
  public:
    // Where client events go: the event server's records, or (tests) a sink
    // of their own. `ip` false is the PSTN record.
    using EventSink = std::function<void(bool ip, DWORD code, DWORD parameter, DWORD value,
                                         const void* data, std::size_t bytes)>;

    void link(AppState& state, CommandProcessor& processor, EventServer& events,
              IpAppInterface& ip_app, WavPlayer& wav);
    void set_event_sink(EventSink sink) { sink_ = std::move(sink); }

    // The device event dispatcher.
    void dispatch(DWORD code, DWORD parameter);
    // The IP event dispatcher, with the IP event's data.
    void dispatch_ip(const EventData& event);

    DWORD last_code() const { return last_code_; }
    DWORD last_parameter() const { return last_parameter_; }
    unsigned count() const { return count_; }
    // Forgets the last event (the dial string's wait for the dial tone).
    void forget_last_code() { last_code_ = 0; }

    // While the next digit may still switch lines: the prompt of the one
    // call there is (the IP prompt for an IP call alone, the PSTN prompt for
    // a PSTN call alone).
    void show_first_digit_prompt();

    // Writes an event for every client of the PSTN or the IP record.
    void write_pstn(DWORD code, DWORD parameter, DWORD value = 0, const void* data = nullptr,
                    std::size_t bytes = 0);
    void write_ip(DWORD code, DWORD parameter, const void* data = nullptr, std::size_t bytes = 0);

    // The hook decision for an on-hook or off-hook code: the line the set
    // serves (0 none, 1 PSTN, 2 IP, 3 suspended), with its prompt shown.
    DWORD hook_decision(DWORD code);
    // Moves the telephone set to the IP line, or back to the PSTN line
    // (dialling `number` there when it is given and no PSTN open holds it).
    void switch_to_ip_line();
    void switch_to_pstn_line(const std::string& number = {});

    void clear_headset_flags();
    // A headset found plugged in without its event (the end of the open
    // debounce): in, and in while off hook when the handset is off hook.
    void mark_headset_in();
    bool headset_in_while_off_hook() const { return headset_in_while_off_hook_; }
    bool call_waiting() const { return call_waiting_; }
    bool full_duplex() const { return full_duplex_; }
    std::string pstn_caller_text() const;
    std::string ip_caller_text() const;
    std::string ip_digits() const;

  private:
    struct Route {
        bool pstn = false;
        bool ip = false;
    };
    Route by_owner() const;
    static Route pstn_only() { return {true, false}; }
    void write(const Route& route, DWORD code, DWORD parameter, DWORD value = 0,
               const void* data = nullptr, std::size_t bytes = 0);

    bool ignored_for_line_or_headset(DWORD code);
    void pulse_digit(DWORD parameter);
    void hook_flash(DWORD parameter);
    void headset_out();
    void headset_in();
    void ring(DWORD parameter);
    void ring_handling();
    void call_waiting_event();
    void caller_id(DWORD code);
    void long_data(DWORD code);
    void full_duplex_on(DWORD parameter);
    void full_duplex_off(DWORD parameter);

    void on_hook(DWORD code, DWORD parameter);
    void off_hook(DWORD code, DWORD parameter);
    void replay_tone(int which);

    void dtmf(DWORD code, DWORD parameter);
    bool dtmf_first_digit(char c, DWORD code, DWORD parameter);
    bool dtmf_collecting(char c, DWORD code, DWORD parameter, bool& ip_written);
    void end_ip_number(DWORD parameter);
    char digit_char(DWORD value) const;
    DiallingDigits dialling_digits() const;
    void show_ip_prompt();
    void show_pstn_prompt();

    void ip_call_failed(const EventData& e);
    void ip_answered();
    void ip_in_progress(const EventData& e);
    bool ip_incoming_call();
    void ip_withdrawn(DWORD& code, DWORD& parameter);
    void ip_rejected(const EventData& e);
    void ip_cancelled(const EventData& e, DWORD& parameter, bool error);

    bool linked() const { return processor_ != nullptr; }
    bool off_hook_now() const;

    AppState* state_ = nullptr;
    CommandProcessor* processor_ = nullptr;
    EventServer* events_ = nullptr;
    IpAppInterface* ip_app_ = nullptr;
    WavPlayer* wav_ = nullptr;
    EventSink sink_;

    std::atomic<DWORD> last_code_{0};
    std::atomic<DWORD> last_parameter_{0};
    std::atomic<unsigned> count_{0};

    std::atomic<bool> headset_in_while_off_hook_{false};
    std::atomic<bool> call_waiting_{false};
    std::atomic<bool> full_duplex_{false};
    static constexpr LONG kNoDigit = -1;
    std::atomic<LONG> saved_dtmf_{kNoDigit};

    // IP dialling from the telephone set.
    std::atomic<bool> first_digit_{false};
    std::atomic<bool> collecting_{false};

    mutable std::mutex texts_mutex_;  // digits_, pstn_caller_text_, ip_caller_text_
    std::string digits_;
    std::string pstn_caller_text_;
    std::string ip_caller_text_;
};

}  // namespace mv::hidden
