// The console telephony application: one line application and one phone
// application of the session's telephony service, driven by commands a
// person types (or a script, or the session tool sends), printing what
// happens as it happens: call states, caller ID, digits, replies.
//
// It keeps one open line, one current call (the newest one offered or
// made; a call that goes idle is let go) and one open phone. New calls are
// answered only when told; their digits are monitored from the start.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/tapi/tapi.h"

namespace mv::tools::tapi {

class Console {
  public:
    // Events are printed to `events`.
    explicit Console(std::ostream& events);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Initialises the line and phone applications. False when the service
    // cannot be reached.
    bool start();
    // Runs one command line, printing its result to `out`; false when it
    // failed. "help" lists the commands.
    bool run(const std::string& line, std::ostream& out);
    bool quit();
    void wait_for_quit();
    // Prints to the events' stream, whole, between the events.
    void print(const std::string& text);

  private:
    struct Command {
        const char* name;
        const char* usage;
        bool (Console::*run)(const std::vector<std::string>& args, std::ostream& out);
    };
    static const std::vector<Command>& commands();

    // Line and phone messages, on threads of their own.
    void line_loop();
    void phone_loop();
    void on_line_message(const LINEMESSAGE& m);
    void on_phone_message(const PHONEMESSAGE& m);
    void event(const std::string& line);
    // The result of a request: an asynchronous one is remembered until its
    // reply comes.
    bool result(LONG rc, const std::string& what, std::ostream& out);
    void replied_locked(DWORD request);

    bool cmd_help(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_lines(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_phones(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_open(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_close(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_call(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_answer(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_drop(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_hold(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_unhold(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_swap(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_transfer(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_conference(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_dial(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_digits(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_tone(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_gather(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_monitor(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_info(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_id(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_play(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_record(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_special(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_phone(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_config(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_providers(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_locations(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_location(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_dialing(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_wait(const std::vector<std::string>& args, std::ostream& out);
    bool cmd_quit(const std::vector<std::string>& args, std::ostream& out);

    // The wave device id of the current call for "wave/in" or "wave/out".
    bool call_wave_device(const char* device_class, UINT* id, std::ostream& out);
    HCALL current_call();
    // The latest call other than the current one whose state is one of
    // `states` (0: none).
    HCALL other_call(DWORD states);
    // A slot of made_ for a handle that the request's reply fills in.
    HCALL* handle_slot();

    std::ostream& events_;
    std::mutex mutex_;
    std::condition_variable changed_;
    HLINEAPP line_app_ = 0;
    HPHONEAPP phone_app_ = 0;
    DWORD line_devices_ = 0, phone_devices_ = 0;
    HLINE line_ = 0;
    DWORD line_id_ = 0;
    HCALL call_ = 0;
    std::set<DWORD> states_seen_;  // of the current call
    // The calls not idle yet with their last state, the latest reported last.
    std::vector<std::pair<HCALL, DWORD>> calls_;
    HCALL conference_ = 0;           // the conference call, filled in by its request's reply
    std::set<DWORD> requests_;       // asynchronous requests not replied to yet
    std::set<DWORD> early_replies_;  // replies that came before their request was noted
    int digits_seen_ = 0;
    int digits_waited_ = 0;  // digits earlier waits took
    int gathers_done_ = 0;
    int gathers_waited_ = 0;
    std::vector<char> gathered_;
    DWORD gather_want_ = 0;
    HPHONE phone_ = 0;
    DWORD phone_id_ = 0;   // the device the phone was opened on
    HCALL made_[16] = {};  // where made calls' handles go (kept until their replies)
    unsigned made_next_ = 0;
    std::vector<char> special_params_[16];  // device-specific parameters until their replies
    unsigned special_next_ = 0;
    bool stopping_ = false;
    bool quit_ = false;
    std::thread line_thread_, phone_thread_;
};

}  // namespace mv::tools::tapi
