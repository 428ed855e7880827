/*
 * Turns the text of a command line into a plan, without sending anything itself. The arguments are
 * joined into one line, match_verb picks a verb from its start, and plan_verb translates that verb
 * into a message, flags or a call number. Whoever receives the VerbPlan has to carry it out. The
 * functions share no mutable state, so the only order is that of the data: the line given to
 * plan_verb should be the one the verb was matched in, because CALL reads its number from it.
 */
#include "hidden/app/command_line_verbs.h"

#include <cctype>

#include "common/wm_user2_codes.h"
#include "platform/window/window.h"

namespace mv::hidden {
namespace {

struct VerbName {
    Verb verb;
    const char* name;
};

// In the order they are tried.
constexpr VerbName kVerbs[] = {
    {Verb::TestRing, "TESTRING"}, {Verb::Call, "CALL"},           {Verb::On, "ON"},
    {Verb::Off, "OFF"},           {Verb::Terminate, "TERMINATE"}, {Verb::Suspend, "SUSPEND"},
    {Verb::Resume, "RESUME"},     {Verb::Setup, "SETUP"},         {Verb::Manual, "MANUAL"},
    {Verb::Install, "INSTALL"},   {Verb::IpSetup, "IP-SETUP"},    {Verb::FixReg, "FIXREG"},
    {Verb::Detect, "DETECT"},
};

bool starts_with_ignoring_case(std::string_view line, std::string_view verb) {
    if (line.size() < verb.size()) return false;
    for (std::size_t i = 0; i < verb.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(line[i])) != verb[i]) return false;
    return true;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

constexpr UINT kWmUser2 = wm_user2::kMessage;
constexpr WPARAM kTurnOn = 40019;
constexpr WPARAM kTurnOff = 40020;

}  // namespace

Verb match_verb(std::string_view line) {
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    // Nothing checks where the verb ends, so "ONLINE" matches ON, while "term" is too short for
    // TERMINATE and gives None.
    for (const auto& v : kVerbs)
        if (starts_with_ignoring_case(line, v.name)) return v.verb;
    return Verb::None;
}

std::string call_number_of(std::string_view line) {
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    // The four characters are dropped unchecked, so the line must already have matched CALL. The
    // min keeps a shorter line from being cut past its end, which would be undefined.
    line.remove_prefix(std::min<std::size_t>(line.size(), 4));  // "CALL"
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    return std::string(line);
}

VerbPlan plan_verb(Verb verb, std::string_view line, bool forwarded) {
    VerbPlan p;
    // Own: posted to this instance's window; forwarded: sent to the running
    // one, unless the verb says it is posted in both cases.
    const Delivery own_or_sent = forwarded ? Delivery::Send : Delivery::Post;
    // Fills the four message fields together and leaves the flags alone. A case that doesn't call
    // it keeps Delivery::None unless it sets the delivery itself.
    auto message = [&p](Delivery d, UINT msg, WPARAM w, LPARAM l) {
        p.delivery = d;
        p.message = msg;
        p.wparam = w;
        p.lparam = l;
    };
    switch (verb) {
        case Verb::None:
            break;
        case Verb::TestRing:
            p.ring_test = true;
            break;
        case Verb::Call:
            // An own CALL leaves the plan at its defaults: no delivery and no number.
            if (forwarded) {
                p.delivery = Delivery::CopyData;
                p.call_number = call_number_of(line);
            }
            break;
        case Verb::On:
            message(own_or_sent, WM_COMMAND, kTurnOn, 0);
            break;
        case Verb::Off:
            message(own_or_sent, WM_COMMAND, kTurnOff, 0);
            break;
        case Verb::Terminate:
            message(Delivery::Post, WM_CLOSE, 0, 0);
            break;
        case Verb::Suspend:
            message(Delivery::Post, kWmUser2, wm_user2::kSuspend, 0);
            break;
        case Verb::Resume:
            message(Delivery::Post, kWmUser2, wm_user2::kResume, 0);
            break;
        case Verb::Setup:
            message(Delivery::Post, kWmUser2, wm_user2::kOpenDialog, wm_user2::kDialogSetup);
            break;
        case Verb::Manual:
            p.offer_manual_configuration = true;
            message(Delivery::Post, kWmUser2, wm_user2::kOpenDialog, wm_user2::kDialogSetup);
            break;
        case Verb::Install:
            p.set_end_after_setup = !forwarded;
            message(own_or_sent, kWmUser2, wm_user2::kOpenDialog, wm_user2::kDialogSetup);
            break;
        case Verb::IpSetup:
            p.set_end_after_setup = !forwarded;
            message(own_or_sent, kWmUser2, wm_user2::kOpenDialog, wm_user2::kDialogIpConfiguration);
            break;
        case Verb::FixReg:
            p.repair_device_class_keys = true;
            // When forwarded, only the key repair is planned and the running instance gets no
            // message, so it is not closed.
            if (!forwarded) {
                p.close_after = true;
                message(Delivery::Post, WM_CLOSE, 0, 0);
            }
            break;
        case Verb::Detect:
            p.set_end_after_setup = !forwarded;
            message(own_or_sent, kWmUser2, wm_user2::kOpenDialog, wm_user2::kDialogDetection);
            break;
    }
    return p;
}

std::string join_command_line(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        // Testing the line rather than the index means empty leading arguments add no blank.
        if (!line.empty()) line += ' ';
        line += argv[i];
    }
    std::size_t first = 0;
    while (first < line.size() && is_blank(line[first])) ++first;
    return line.substr(first);
}

}  // namespace mv::hidden
