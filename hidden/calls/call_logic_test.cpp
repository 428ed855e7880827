// The pure parts of calls and line switching: the caller-ID display text,
// the hook decision and its prompts, and the idle switching.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/device_event_codes.h"
#include "common/system_events.h"
#include "hidden/calls/caller_id_display.h"
#include "hidden/calls/hook_decision.h"
#include "hidden/calls/idle_switching.h"

namespace mv::hidden {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A parameter: type, length, value.
Bytes param(std::uint8_t type, const std::string& value) {
    Bytes b(2 + value.size());
    b[0] = type;
    b[1] = static_cast<std::uint8_t>(value.size());
    std::copy(value.begin(), value.end(), b.begin() + 2);
    return b;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An MDMF caller-ID message around its parameters.
Bytes mdmf(const Bytes& inner) {
    Bytes b{0x80, static_cast<std::uint8_t>(inner.size())};
    b.insert(b.end(), inner.begin(), inner.end());
    return b;
}

TEST(CallerIdDisplay, TextOfEachKindOfStream) {
    struct Case {
        const char* what;
        Bytes data;
        std::string text;
        std::string date;
    };
    // A date is month, day, hour, minute: 12250830 becomes 25/12 08:30. Type 4 is read in two
    // ways: inside a 0x80 message "O" gives the reason for a missing number, while at the top
    // level the value starts with eight date digits, so 122508305551234567 splits into 12250830
    // and 5551234567. With the eight digits and no number, the date is dropped too. Message
    // waiting alone gives an empty text, whereas a stream without usable parameters gives Unknown.
    // The parentheses appear when the name holds the reason.
    const Case cases[] = {
        {"name and number", mdmf(join({param(7, "JOHN"), param(2, "5551234")})), "JOHN at 5551234",
         ""},
        {"blocked name alone", mdmf(param(7, "P")), "(Blocked)", ""},
        {"name out of area", mdmf(join({param(8, "O")})), "(Out Of Area)", ""},
        {"number out of area", mdmf(param(4, "O")), "Out Of Area", ""},
        {"date, number", mdmf(join({param(1, "12250830"), param(2, "5551234")})), "5551234",
         "25/12 08:30"},
        {"SDMF without header", param(4, "122508305551234567"), "5551234567", "25/12 08:30"},
        {"SDMF too short for a number", param(4, "12250830"), "Unknown", ""},
        {"0x84 message", join({param(0x84, "0101000099887"), param(7, "ANN")}), "ANN at 99887",
         "01/01 00:00"},
        {"only message waiting", param(6, "B"), "", ""},
        {"visual message waiting", mdmf(param(11, "\x01")), "", ""},
        {"date of the wrong length", mdmf(param(1, "1225083")), "Unknown", ""},
        {"nothing", {}, "Unknown", ""},
        {"unknown types skipped", join({param(0x33, "xx"), param(2, "42")}), "42", ""},
        {"type 0 ends the walk", join({param(2, "42"), Bytes{0}, param(7, "LATE")}), "42", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CallerIdFields f = parse_caller_id(c.data.data(), c.data.size());
        EXPECT_EQ(caller_id_text(f), c.text);
        EXPECT_EQ(f.date, c.date);
    }
}

TEST(CallerIdDisplay, CutAndTruncatedStreamsStayInTheirBytes) {
    // A length past the end makes the value empty; the bytes are not touched.
    Bytes cut = join({param(7, "JOHN"), Bytes{2, 40, '5', '5'}});
    // The copy shows that parsing leaves the caller's bytes unchanged, even though the second
    // parameter claims 40 bytes where 2 are left. The name before it must survive.
    const Bytes copy = cut;
    EXPECT_EQ(format_caller_id(cut.data(), cut.size()), "JOHN");
    EXPECT_EQ(cut, copy);
    // A type byte without its length.
    const Bytes lone = join({param(2, "77"), Bytes{7}});
    EXPECT_EQ(format_caller_id(lone.data(), lone.size()), "77");
    // A value with a zero inside ends there.
    const Bytes zero = param(7, std::string("AB\0CD", 5));
    EXPECT_EQ(format_caller_id(zero.data(), zero.size()), "AB");
    EXPECT_EQ(format_caller_id(nullptr, 10), "Unknown");
}

TEST(CallerIdDisplay, LogLineShowsUnprintableBytesInHex) {
    // The low control bytes, 0x80 and 0xFF come out as two hex digits in brackets, but 0x7F passes
    // as it is, so the range of plain characters includes it.
    const Bytes data{0x80, 0x06, 0x07, 0x04, 'J', 'O', 'H', 'N', 0x7F, 0xFF};
    EXPECT_EQ(caller_id_log_line(data.data(), data.size()),
              " Caller-ID: [80][06][07][04]JOHN\x7F[FF]");
}

// The hook cases start from this and change a field or two: IP line active, application on, IP the
// default handler. The other fields keep the defaults of HookInputs, which the idle rows rely on.
HookInputs idle_inputs() {
    HookInputs in;
    in.ip_line_active = true;
    in.holders.on = true;
    in.holders.default_handler_is_ip = true;
    return in;
}

TEST(HookDecision, LineForEachSituation) {
    using namespace hook_line;
    constexpr DWORD kOff = device_event::kOffHook;
    constexpr DWORD kOn = device_event::kOnHook;
    struct Case {
        const char* what;
        DWORD code;
        HookInputs in;
        HookDecision expected;
    };
    HookInputs ip_busy = idle_inputs();
    ip_busy.ip_idle = false;
    HookInputs pstn_busy = idle_inputs();
    pstn_busy.pstn_idle = false;
    HookInputs both_busy = idle_inputs();
    both_busy.pstn_idle = both_busy.ip_idle = false;
    // With both calls up the hook code decides: on hook gives kNone, off hook keeps the owner,
    // here kPstn.
    both_busy.owner = kPstn;
    HookInputs pstn_default = idle_inputs();
    pstn_default.holders.default_handler_is_ip = false;
    // Starting from the PSTN default shows that the other IP client outweighs it: the line becomes
    // kIp, and without a prompt.
    HookInputs other_client = pstn_default;
    other_client.use_other_ip_client = true;
    // Without an active IP line, off hook gives kNone although the owner is kPstn, while on hook
    // keeps that owner, so the same inputs serve two rows.
    HookInputs no_ip_line = idle_inputs();
    no_ip_line.ip_line_active = false;
    no_ip_line.owner = kPstn;
    // The default handler is PSTN here, yet with the application off and IP clients alone the line
    // must be kIp.
    HookInputs ip_clients_only = pstn_default;
    ip_clients_only.holders.on = false;
    ip_clients_only.holders.ip_clients = true;
    // The same IP call without this owner gives kIp, so the row shows that kSuspended outweighs a
    // running IP call.
    HookInputs suspended = ip_busy;
    suspended.owner = kSuspended;
    const Case cases[] = {
        {"IP call only", kOff, ip_busy, {kIp, HookPrompt::None}},
        {"PSTN call only", kOn, pstn_busy, {kPstn, HookPrompt::None}},
        {"both calls, on hook", kOn, both_busy, {kNone, HookPrompt::None}},
        {"both calls, off hook keeps the owner", kOff, both_busy, {kPstn, HookPrompt::None}},
        {"idle, IP default", kOff, idle_inputs(), {kIp, HookPrompt::Ip}},
        {"idle, virtual off hook",
         system_event::kVirtualOffHook,
         idle_inputs(),
         {kIp, HookPrompt::Ip}},
        {"idle, PSTN default", kOff, pstn_default, {kPstn, HookPrompt::Pstn}},
        {"idle, other IP client", kOff, other_client, {kIp, HookPrompt::None}},
        {"idle, IP clients only", kOff, ip_clients_only, {kIp, HookPrompt::Ip}},
        {"idle, no IP line", kOff, no_ip_line, {kNone, HookPrompt::None}},
        {"idle, on hook keeps the owner", kOn, no_ip_line, {kPstn, HookPrompt::None}},
        {"suspended", kOff, suspended, {kSuspended, HookPrompt::None}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decide_hook_line(c.code, c.in), c.expected);
    }
}

TEST(HookDecision, PromptTexts) {
    DiallingDigits d;  // '#', '*', '#'
    EXPECT_EQ(ip_line_prompt(d, true, false),
              "IP line, dial '#' to switch to PSTN line, dial '*' for a PC-to-PC call...");
    // The offer to switch lines is dropped both when the second argument is false and when the
    // third is true; the PC-to-PC part stays.
    EXPECT_EQ(ip_line_prompt(d, false, false), "IP line, dial '*' for a PC-to-PC call...");
    EXPECT_EQ(ip_line_prompt(d, true, true), "IP line, dial '*' for a PC-to-PC call...");
    EXPECT_EQ(pstn_line_prompt(d), "PSTN line, dial '#' to switch to IP line...");
    EXPECT_EQ(dialling_prompt(d, "123"), "Dialing '123' on IP line, press '#' to start the call");
    // '!' and 'S' are shown to the user as Hook-Flash and SEND instead of the raw characters.
    d.lines_switching = '!';
    d.start_dialing = 'S';
    EXPECT_EQ(ip_line_prompt(d, true, false),
              "IP line, dial 'Hook-Flash' to switch to PSTN line, dial '*' for a PC-to-PC call...");
    EXPECT_EQ(pstn_line_prompt(d), "PSTN line, dial 'Hook-Flash' to switch to IP line...");
    EXPECT_EQ(dialling_prompt(d, "9"), "Dialing '9' on IP line, press 'SEND' to start the call");
}

TEST(IdleSwitching, CommandForTheHolders) {
    struct Case {
        const char* what;
        Holders h;
        bool line_usable;
        DWORD default_switching;
        DWORD expected;
    };
    // The holders are application on, PSTN clients, IP clients and IP default, in that order. 10
    // is expected without a usable line or when the IP side wins; otherwise the given default
    // switching comes back unchanged, which the row with 106 checks against a fixed 58. The
    // default handler counts when the application is on or both kinds of clients are there; with
    // one kind alone it is ignored.
    const Case cases[] = {
        {"no line", {true, false, false, true}, false, 58, 10},
        {"ON, IP default", {true, false, false, true}, true, 58, 10},
        {"ON, PSTN default", {true, false, false, false}, true, 58, 58},
        {"closed", {false, false, false, true}, true, 58, 58},
        {"PSTN clients take the default switching", {false, true, false, true}, true, 106, 106},
        {"IP clients only", {false, false, true, false}, true, 58, 10},
        {"both, IP default", {true, true, true, true}, true, 58, 10},
        {"both, PSTN default", {true, true, true, false}, true, 58, 58},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(idle_switching_command(c.h, c.line_usable, c.default_switching), c.expected);
    }
}

}  // namespace
}  // namespace mv::hidden
