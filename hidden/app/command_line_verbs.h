// The command-line verbs. The command line is compared with each verb by a
// prefix comparison that ignores its case; the first verb that matches
// applies. A verb is run either for this instance ("own": messages are posted
// to its own window) or for a running instance that a second start found
// ("forwarded": messages are sent to that window and waited for), with the
// exceptions each verb names.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/win_types.h"

namespace mv::hidden {

enum class Verb {
    None,
    TestRing,
    Call,
    On,
    Off,
    Terminate,
    Suspend,
    Resume,
    Setup,
    Manual,
    Install,
    IpSetup,
    FixReg,
    Detect,
};

Verb match_verb(std::string_view command_line);

enum class Delivery {
    None,
    Post,      // PostMessage to the window
    Send,      // SendMessage to the window and wait
    CopyData,  // WM_COPYDATA with an IP request (CALL)
};

struct VerbPlan {
    Delivery delivery = Delivery::None;
    UINT message = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    bool set_end_after_setup = false;         // own INSTALL, IP-SETUP, DETECT
    bool offer_manual_configuration = false;  // MANUAL: 99 in the setting becomes 0
    bool repair_device_class_keys = false;    // FIXREG, on Windows 95 and 98
    bool close_after = false;                 // own FIXREG: post WM_CLOSE afterwards
    bool ring_test = false;                   // TESTRING, in this process
    std::string call_number;                  // forwarded CALL
};

VerbPlan plan_verb(Verb verb, std::string_view command_line, bool forwarded);

// The command line as the program received it: its arguments joined by
// blanks, leading blanks removed.
std::string join_command_line(int argc, char** argv);

// The number of "CALL <number>": the rest after the verb and its blanks.
std::string call_number_of(std::string_view command_line);

}  // namespace mv::hidden
