/*
 * Runs a text console over the telephony API. A command line goes through run() to a cmd_ method,
 * which makes the API call and lets result() print the outcome and note an asynchronous request.
 * Two threads fetch line and phone messages, print them as events and update the state that
 * commands use: the known calls, the current call, open requests and digit counts. That shared
 * state is guarded by mutex_, and changed_ wakes cmd_wait and wait_for_quit. start() must succeed
 * before commands that need telephony, and the destructor shuts the API down before it joins the
 * threads.
 */
#include "tools/mvtapi/console.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>

#include "platform/kobj/kernel_objects.h"
#include "platform/mm/mmsystem.h"
#include "platform/tapi/tapi_wire.h"
#include "tools/mvtapi/names.h"
#include "tools/mvtapi/wav_file.h"

namespace mv::tools::tapi {
namespace {

constexpr DWORD kApiVersion = TAPI_VERSION_2_0;
constexpr DWORD kDefaultWaitMs = 30000;
// A call in one of these states can be taken back, swapped or transferred; other_call looks for
// them.
constexpr DWORD kHeldStates =
    LINECALLSTATE_ONHOLD | LINECALLSTATE_ONHOLDPENDCONF | LINECALLSTATE_ONHOLDPENDTRANSFER;
// The states of a call put aside: held, or a party of a conference.
constexpr DWORD kAsideStates = kHeldStates | LINECALLSTATE_CONFERENCED;

// Splits at white space, so a word cannot hold a blank. Commands that take free text put the rest
// together again with joined().
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Puts one blank between words, so a run of blanks in the typed line comes out as one.
std::string joined(const std::vector<std::string>& words, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < words.size(); ++i) out += (out.empty() ? "" : " ") + words[i];
    return out;
}

// Leaves *value alone on failure, so callers can set a default before the call.
bool number(const std::string& text, DWORD* value) {
    char* end = nullptr;
    // Base 0 accepts the C forms: "0x1F" is 31 and "010" is 8.
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    // The whole text must be used up, so "12a" is no number.
    if (text.empty() || *end != '\0') return false;
    *value = static_cast<DWORD>(v);
    return true;
}

// The call named by the word at `at`, else `fallback`.
HCALL call_word(const std::vector<std::string>& words, std::size_t at, HCALL fallback) {
    // A word that is missing or is no number gives the fallback, without an error.
    DWORD given = 0;
    return words.size() > at && number(words[at], &given) ? given : fallback;
}

// A text of a filled structure, in its string format.
std::string text_at(const std::vector<BYTE>& buffer, DWORD size, DWORD offset, DWORD format) {
    // These structures hold strings as a size and an offset from their start, so buffer must be
    // the whole filled structure. An empty string, or one that reaches past the buffer, gives an
    // empty text.
    if (size == 0 || offset + size > buffer.size()) return {};
    const BYTE* p = buffer.data() + offset;
    if (format == STRINGFORMAT_UNICODE) {
        // The offset may be odd for 16-bit characters, so the bytes are copied out and not read in
        // place. The size may count the terminator, which is why the text is cut at the first
        // zero.
        std::u16string w(size / 2, u'\0');
        std::memcpy(w.data(), p, w.size() * 2);
        const auto zero = w.find(u'\0');
        if (zero != std::u16string::npos) w.resize(zero);
        return mv::tapi::wire::narrow(w);
    }
    return std::string(reinterpret_cast<const char*>(p),
                       strnlen(reinterpret_cast<const char*>(p), size));
}

}  // namespace

Console::Console(std::ostream& events) : events_(events) {}

// The order matters. The flag goes up first, then the shutdowns make the application handles
// invalid, which ends the message loops, and last the threads are joined so that neither touches
// members that are being destroyed. The lock is given up before this, because the loops take it on
// their way out.
Console::~Console() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (line_app_) lineShutdown(line_app_);
    if (phone_app_) phoneShutdown(phone_app_);
    if (line_thread_.joinable()) line_thread_.join();
    if (phone_thread_.joinable()) phone_thread_.join();
}

// Gives false when there is no line telephony. A failure on the phone side is tolerated:
// phone_app_ stays 0 and no phone thread is started.
bool Console::start() {
    DWORD version = kApiVersion;
    LINEINITIALIZEEXPARAMS params{};
    params.dwTotalSize = sizeof params;
    // With this option messages are fetched by lineGetMessage, as line_loop does, and no window or
    // callback is needed.
    params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
    const LONG rc =
        lineInitializeEx(&line_app_, 0, nullptr, "mvtapi", &line_devices_, &version, &params);
    if (rc != 0) {
        event("telephony is not there: " + result_name(rc));
        return false;
    }
    // The line call has written the version it settled on, so the highest one is asked for afresh.
    version = kApiVersion;
    PHONEINITIALIZEEXPARAMS phone_params = params;
    if (phoneInitializeEx(&phone_app_, 0, nullptr, "mvtapi", &phone_devices_, &version,
                          &phone_params) != 0)
        phone_app_ = 0;
    // Started after both initialisations, since the loops use the application handles without a
    // lock.
    line_thread_ = std::thread([this] { line_loop(); });
    if (phone_app_) phone_thread_ = std::thread([this] { phone_loop(); });
    event("telephony: " + std::to_string(line_devices_) + " lines, " +
          std::to_string(phone_devices_) + " phones");
    return true;
}

void Console::print(const std::string& text) {
    std::lock_guard lock(mutex_);
    events_ << text << std::flush;
}

// Takes mutex_ itself so that lines from the two threads and the commands do not mix. Message
// handlers therefore call it outside their own locked blocks.
void Console::event(const std::string& line) {
    std::lock_guard lock(mutex_);
    events_ << line << std::endl;
}

// Each fetch waits at most 500 ms, so stopping_ is looked at regularly even when no message comes.
// An invalid handle means the application was shut down, and the thread ends at once.
void Console::line_loop() {
    for (;;) {
        LINEMESSAGE m{};
        const LONG rc = lineGetMessage(line_app_, &m, 500);
        if (rc == LINEERR_INVALAPPHANDLE) return;
        if (rc != 0) {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            continue;
        }
        on_line_message(m);
    }
}

// The same loop for phone messages, with the phone side's own error for a handle that is gone.
void Console::phone_loop() {
    for (;;) {
        PHONEMESSAGE m{};
        const LONG rc = phoneGetMessage(phone_app_, &m, 500);
        if (rc == PHONEERR_INVALAPPHANDLE) return;
        if (rc != 0) {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            continue;
        }
        on_phone_message(m);
    }
}

// Runs on the line thread. State is changed in short locked blocks, while events and API calls are
// made outside them; the notify at the end lets waiting commands look at their conditions again.
void Console::on_line_message(const LINEMESSAGE& m) {
    const HCALL h = m.hDevice;
    switch (m.dwMessageID) {
        case LINE_CALLSTATE: {
            const DWORD state = static_cast<DWORD>(m.dwParam1);
            bool fresh = false;
            {
                std::lock_guard lock(mutex_);
                auto known = std::find_if(calls_.begin(), calls_.end(),
                                          [h](const auto& c) { return c.first == h; });
                // A call counts as new when its handle is unknown, except when the first thing
                // heard of it is that it is idle.
                fresh = known == calls_.end() && state != LINECALLSTATE_IDLE;
                // Erased and added again at the end, so calls_ is ordered by latest change and
                // other_call finds the most recent by searching from the back.
                if (known != calls_.end()) calls_.erase(known);
                if (state != LINECALLSTATE_IDLE) calls_.emplace_back(h, state);
                // A call put aside (held, or a party of a conference) does
                // not become the current call; the one that talks does.
                if (h != call_ && state != LINECALLSTATE_IDLE && !(state & kAsideStates)) {
                    // The seen states belong to one call. Clearing them here keeps a wait from
                    // being met by a state of the call before.
                    call_ = h;
                    states_seen_.clear();
                }
                // Idle is noted here too, before call_ is cleared further down, so "wait idle" is
                // still met after the call has gone.
                if (h == call_) states_seen_.insert(state);
            }
            std::string text = "call " + std::to_string(h) + " " + call_state_name(state);
            if (m.dwParam3 == LINECALLPRIVILEGE_OWNER) text += " (new, owner)";
            if (m.dwParam3 == LINECALLPRIVILEGE_MONITOR) text += " (new, monitor)";
            event(text);
            // Digits of a new call are shown as they come.
            if (fresh) lineMonitorDigits(h, LINEDIGITMODE_DTMF);
            if (state == LINECALLSTATE_IDLE) {
                // An idle call's handle stays allocated until it is given back. This comes after
                // the event, which still names the call.
                lineDeallocateCall(h);
                std::lock_guard lock(mutex_);
                // Checked again under the lock: the end of a held call must not clear the one that
                // talks.
                if (h == call_) call_ = 0;
            }
            break;
        }
        case LINE_CALLINFO:
            // Other changes to the call's information are passed over without an event.
            if (m.dwParam1 & LINECALLINFOSTATE_CALLERID) {
                std::vector<BYTE> buffer(2048);
                auto* info = reinterpret_cast<LINECALLINFO*>(buffer.data());
                // The API fills no more than the size stated here and places its strings behind
                // the fixed part of the same buffer.
                info->dwTotalSize = static_cast<DWORD>(buffer.size());
                if (lineGetCallInfo(h, info) == 0)
                    event("callerid " +
                          text_at(buffer, info->dwCallerIDSize, info->dwCallerIDOffset,
                                  STRINGFORMAT_UNICODE) +
                          " \"" +
                          text_at(buffer, info->dwCallerIDNameSize, info->dwCallerIDNameOffset,
                                  STRINGFORMAT_UNICODE) +
                          "\"");
            }
            break;
        case LINE_REPLY: {
            {
                // Taken off the open requests before the event is printed, whether the request
                // succeeded or failed; "wait reply" looks for the end of requests, not for
                // success.
                std::lock_guard lock(mutex_);
                replied_locked(static_cast<DWORD>(m.dwParam1));
            }
            // Going through DWORD keeps the low 32 bits, so an error such as 0x80000001 becomes a
            // negative LONG whatever the width of the parameter.
            const LONG result = static_cast<LONG>(static_cast<DWORD>(m.dwParam2));
            event("reply " + std::to_string(m.dwParam1) + " " +
                  (result == 0 ? std::string("ok") : result_name(result)));
            break;
        }
        case LINE_MONITORDIGITS: {
            {
                std::lock_guard lock(mutex_);
                // A running count, not a flag, so that digits arriving between two waits are not
                // lost.
                ++digits_seen_;
            }
            // The digit comes as a character in the low byte.
            event(std::string("digit ") + static_cast<char>(m.dwParam1 & 0xFF));
            break;
        }
        case LINE_GATHERDIGITS: {
            std::string digits;
            {
                std::lock_guard lock(mutex_);
                // Copied under the lock, as cmd_gather may set the buffer up anew. The buffer
                // starts as zeros, so a gathering that ends early gives just the digits that came.
                digits.assign(gathered_.data(), strnlen(gathered_.data(), gathered_.size()));
                ++gathers_done_;
            }
            event("gathered " + digits);
            break;
        }
        case LINE_GENERATE:
            event(m.dwParam1 == LINEGENERATETERM_DONE ? "generated" : "generation cancelled");
            break;
        case LINE_ADDRESSSTATE: {
            char text[64];
            std::snprintf(text, sizeof text, "address %u state %08X",
                          static_cast<unsigned>(m.dwParam1), static_cast<unsigned>(m.dwParam2));
            event(text);
            break;
        }
        case LINE_MONITORTONE:
            event("tone " + std::to_string(m.dwParam1));
            break;
        case LINE_LINEDEVSTATE:
            // After this the old handles mean nothing, so the line and its calls are forgotten and
            // later commands work with no handle until a line is opened again.
            if (m.dwParam1 == LINEDEVSTATE_REINIT) {
                event("the telephony service went away");
                std::lock_guard lock(mutex_);
                line_ = 0;
                call_ = 0;
                calls_.clear();
            } else {
                char text[64];
                std::snprintf(text, sizeof text, "line state %08X",
                              static_cast<unsigned>(m.dwParam1));
                event(text);
            }
            break;
        case LINE_CLOSE: {
            event("line closed by the provider");
            std::lock_guard lock(mutex_);
            // The line is already closed, so its handle is dropped without calling lineClose, and
            // its calls go with it.
            line_ = 0;
            call_ = 0;
            calls_.clear();
            break;
        }
        default:
            event("line message " + std::to_string(m.dwMessageID));
    }
    changed_.notify_all();
}

// Runs on the phone thread. Each case fills text, which is printed once at the end, when no lock
// is held any more.
void Console::on_phone_message(const PHONEMESSAGE& m) {
    char text[96];
    switch (m.dwMessageID) {
        case PHONE_STATE:
            std::snprintf(text, sizeof text, "phone state %08X %u",
                          static_cast<unsigned>(m.dwParam1), static_cast<unsigned>(m.dwParam2));
            break;
        case PHONE_BUTTON:
            std::snprintf(text, sizeof text, "phone button %u mode %u state %u",
                          static_cast<unsigned>(m.dwParam1), static_cast<unsigned>(m.dwParam2),
                          static_cast<unsigned>(m.dwParam3));
            break;
        case PHONE_REPLY: {
            {
                std::lock_guard lock(mutex_);
                // Line and phone requests share one set of open requests, so "wait reply" covers
                // both.
                replied_locked(static_cast<DWORD>(m.dwParam1));
            }
            const LONG result = static_cast<LONG>(static_cast<DWORD>(m.dwParam2));
            std::snprintf(text, sizeof text, "reply %u %s", static_cast<unsigned>(m.dwParam1),
                          result == 0 ? "ok" : result_name(result).c_str());
            break;
        }
        case PHONE_DEVSPECIFIC:
            std::snprintf(text, sizeof text, "phone devspecific %u %u",
                          static_cast<unsigned>(m.dwParam1), static_cast<unsigned>(m.dwParam2));
            break;
        case PHONE_CLOSE: {
            // The braces of this case end the lock before event() takes it again.
            std::lock_guard lock(mutex_);
            phone_ = 0;
            std::snprintf(text, sizeof text, "phone closed by the provider");
            break;
        }
        default:
            std::snprintf(text, sizeof text, "phone message %u", m.dwMessageID);
    }
    event(text);
    changed_.notify_all();
}

// The caller must hold mutex_, since both sets are also used by result() on the command's thread.
void Console::replied_locked(DWORD request) {
    // The reply may come before the command that made the request has
    // noted it: it is kept until then.
    if (requests_.erase(request) == 0) early_replies_.insert(request);
}

// Reads the API's three kinds of answer: a positive number is a request that will be answered
// later by a reply message, 0 is done, and a negative number is an error. A true for a request
// means accepted, not completed; "wait reply" waits for the rest.
bool Console::result(LONG rc, const std::string& what, std::ostream& out) {
    if (rc > 0) {
        std::lock_guard lock(mutex_);
        // If reply 7 overtook this line, 7 is in early_replies_. It is removed and not added to
        // the open requests, where it would stay for ever and block "wait reply".
        if (early_replies_.erase(static_cast<DWORD>(rc)) == 0)
            requests_.insert(static_cast<DWORD>(rc));
        out << what << ": request " << rc << std::endl;
        return true;
    }
    if (rc == 0) {
        out << what << ": ok" << std::endl;
        return true;
    }
    out << what << " failed: " << result_name(rc) << std::endl;
    return false;
}

// Gives a copy, as the line thread may change the current call at any time. It is 0 when there is
// none, and commands pass that on for the API to refuse.
HCALL Console::current_call() {
    std::lock_guard lock(mutex_);
    return call_;
}

// One table serves both run(), which looks up the name, and cmd_help, which prints the usage texts
// in this order. A new command needs an entry here and a method with the same parameters.
const std::vector<Console::Command>& Console::commands() {
    static const std::vector<Command> list = {
        {"help", "help                      the commands", &Console::cmd_help},
        {"lines", "lines                     the line devices", &Console::cmd_lines},
        {"phones", "phones                    the phone devices", &Console::cmd_phones},
        {"open", "open <line>               open a line to make and take calls",
         &Console::cmd_open},
        {"close", "close                     close the line", &Console::cmd_close},
        {"call", "call <number>             make a call", &Console::cmd_call},
        {"answer", "answer                    answer the call offered", &Console::cmd_answer},
        {"drop", "drop                      end the call", &Console::cmd_drop},
        {"hold", "hold [<call>]             hold the call", &Console::cmd_hold},
        {"unhold", "unhold [<call>]           take the call back", &Console::cmd_unhold},
        {"swap", "swap [<call> <held>]      hold the call and take the held one back",
         &Console::cmd_swap},
        {"transfer", "transfer setup [<call>]|complete [conference]  transfer the held call",
         &Console::cmd_transfer},
        {"conference", "conference setup [<call>]|add|remove [<call>]  a conference call",
         &Console::cmd_conference},
        {"dial", "dial <digits>             dial on the call", &Console::cmd_dial},
        {"digits", "digits <digits>           send DTMF digits", &Console::cmd_digits},
        {"tone", "tone busy|ringback|beep|billing [ms]  send a tone", &Console::cmd_tone},
        {"gather", "gather <count> [ends]     collect digits the far end sends",
         &Console::cmd_gather},
        {"monitor", "monitor <hz>[+<hz>[+<hz>]] [ms]|off  watch for a tone on the call",
         &Console::cmd_monitor},
        {"info", "info                      the call's information", &Console::cmd_info},
        {"id", "id wave/out|wave/in       the call's wave device", &Console::cmd_id},
        {"play", "play <file.wav>           play a WAV file to the call", &Console::cmd_play},
        {"record", "record <file.wav> <ms>    record the call into a WAV file",
         &Console::cmd_record},
        {"special", "special <text>            a device-specific request to the line",
         &Console::cmd_special},
        {"phone",
         "phone open <n>|close|hook|headset on|off|lamp <n> on|off|ring <mode>|gain|volume "
         "[value]|button <n>|caps|status|special|data <text>  the phone device",
         &Console::cmd_phone},
        {"config", "config line [class]|phone|provider <id>  the provider's dialogs",
         &Console::cmd_config},
        {"providers", "providers [add <file>|remove <id>]  the telephony providers",
         &Console::cmd_providers},
        {"locations", "locations                 the dialing locations", &Console::cmd_locations},
        {"location", "location <id>             make a location current", &Console::cmd_location},
        {"dialing", "dialing                   the dialing-properties dialog",
         &Console::cmd_dialing},
        {"wait", "wait <state>|reply|digit [n]|gathered [ms]  until it happens",
         &Console::cmd_wait},
        {"quit", "quit                      end", &Console::cmd_quit},
    };
    return list;
}

bool Console::run(const std::string& line, std::ostream& out) {
    const std::vector<std::string> words = words_of(line);
    // Blank lines and lines starting with '#' count as success, so a script may hold both.
    if (words.empty() || words[0][0] == '#') return true;
    for (const Command& c : commands())
        if (words[0] == c.name) return (this->*c.run)(words, out);
    // Reached when no name matched exactly; abbreviations are not accepted.
    out << "unknown command '" << words[0] << "' (help lists them)" << std::endl;
    return false;
}

bool Console::cmd_help(const std::vector<std::string>&, std::ostream& out) {
    for (const Command& c : commands()) out << "  " << c.usage << std::endl;
    return true;
}

bool Console::cmd_lines(const std::vector<std::string>&, std::ostream& out) {
    // Device ids run from 0 to the count given at start(). A line that cannot be used gets its own
    // message, and the list goes on.
    for (DWORD id = 0; id < line_devices_; ++id) {
        DWORD version = 0;
        LINEEXTENSIONID ext{};
        // A version must be agreed for a device before its capabilities can be asked for; 1.4 to
        // 2.0 is offered.
        if (lineNegotiateAPIVersion(line_app_, id, TAPI_VERSION_1_4, kApiVersion, &version, &ext) !=
            0) {
            out << "line " << id << ": not usable" << std::endl;
            continue;
        }
        std::vector<BYTE> buffer(4096);
        auto* caps = reinterpret_cast<LINEDEVCAPS*>(buffer.data());
        // The size must be set before the call, which uses it as the limit for what it writes.
        caps->dwTotalSize = static_cast<DWORD>(buffer.size());
        const LONG rc = lineGetDevCaps(line_app_, id, version, 0, caps);
        if (rc != 0) {
            out << "line " << id << ": " << result_name(rc) << std::endl;
            continue;
        }
        out << "line " << id << ": "
            << text_at(buffer, caps->dwLineNameSize, caps->dwLineNameOffset, caps->dwStringFormat)
            << " ("
            << text_at(buffer, caps->dwProviderInfoSize, caps->dwProviderInfoOffset,
                       caps->dwStringFormat)
            << ")" << std::endl;
    }
    return true;
}

bool Console::cmd_phones(const std::vector<std::string>&, std::ostream& out) {
    for (DWORD id = 0; id < phone_devices_; ++id) {
        DWORD version = 0;
        PHONEEXTENSIONID ext{};
        // The phone side agrees on versions separately from the line side, with its own function
        // and application handle.
        if (phoneNegotiateAPIVersion(phone_app_, id, TAPI_VERSION_1_4, kApiVersion, &version,
                                     &ext) != 0) {
            out << "phone " << id << ": not usable" << std::endl;
            continue;
        }
        std::vector<BYTE> buffer(4096);
        auto* caps = reinterpret_cast<PHONECAPS*>(buffer.data());
        caps->dwTotalSize = static_cast<DWORD>(buffer.size());
        const LONG rc = phoneGetDevCaps(phone_app_, id, version, 0, caps);
        out << "phone " << id << ": "
            << (rc == 0 ? text_at(buffer, caps->dwPhoneNameSize, caps->dwPhoneNameOffset,
                                  caps->dwStringFormat)
                        : result_name(rc))
            << std::endl;
    }
    return true;
}

// Agrees on a version, opens the line and publishes the handle in line_ once everything before has
// worked, so a failed open leaves an earlier handle in place.
bool Console::cmd_open(const std::vector<std::string>& args, std::ostream& out) {
    DWORD id = 0;
    if (args.size() != 2 || !number(args[1], &id)) {
        out << "usage: open <line>" << std::endl;
        return false;
    }
    DWORD version = 0;
    LINEEXTENSIONID ext{};
    LONG rc = lineNegotiateAPIVersion(line_app_, id, TAPI_VERSION_1_4, kApiVersion, &version, &ext);
    if (rc != 0) return result(rc, "open", out);
    HLINE line = 0;
    // Owner rights let the console answer and control calls that come in for the listed media
    // modes; monitor rights let it watch the others.
    rc = lineOpen(line_app_, id, &line, version, 0, 0,
                  LINECALLPRIVILEGE_OWNER | LINECALLPRIVILEGE_MONITOR,
                  LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_AUTOMATEDVOICE, nullptr);
    if (rc != 0) return result(rc, "open", out);
    // Asks for all line and address state changes, which then arrive in on_line_message as events.
    lineSetStatusMessages(line, LINEDEVSTATE_ALL, LINEADDRESSSTATE_ALL);
    {
        // line_id_ is kept beside the handle because the configuration dialog goes by device, not
        // by open line.
        std::lock_guard lock(mutex_);
        line_ = line;
        line_id_ = id;
    }
    out << "line " << id << " open" << std::endl;
    return true;
}

bool Console::cmd_close(const std::vector<std::string>&, std::ostream& out) {
    HLINE line = 0;
    {
        std::lock_guard lock(mutex_);
        // Takes the handle out under the lock, so that two closes cannot both use it. Calls are
        // forgotten at once and do not wait for idle messages.
        std::swap(line, line_);
        call_ = 0;
        calls_.clear();
    }
    return result(lineClose(line), "close", out);
}

bool Console::cmd_call(const std::vector<std::string>& args, std::ostream& out) {
    if (args.size() < 2) {
        out << "usage: call <number>" << std::endl;
        return false;
    }
    HLINE line = 0;
    {
        std::lock_guard lock(mutex_);
        line = line_;
        // Cleared before the call is made, so that "call" followed by "wait connected" cannot be
        // met by the previous call. Doing it after the request could lose states of the new call.
        states_seen_.clear();
    }
    // The number may be typed with blanks: "call 555 1234" dials "555 1234". The new call becomes
    // current through its state messages, not from the handle written here.
    return result(lineMakeCall(line, handle_slot(), joined(args, 1).c_str(), 0, nullptr), "call",
                  out);
}

bool Console::cmd_answer(const std::vector<std::string>&, std::ostream& out) {
    // No user information is sent along with the answer, hence the null pointer and the size 0.
    return result(lineAnswer(current_call(), nullptr, 0), "answer", out);
}

bool Console::cmd_drop(const std::vector<std::string>&, std::ostream& out) {
    // Only asks for the end of the call; the handle is given back when the idle message arrives.
    return result(lineDrop(current_call(), nullptr, 0), "drop", out);
}

HCALL* Console::handle_slot() {
    // Where a handle goes when the request succeeds: kept for the reply.
    HCALL* slot = &made_[made_next_++ % std::size(made_)];
    *slot = 0;
    // The API writes through this pointer after the command has returned, so it has to be a member
    // and not a local. The slots are used in turn, so requests that overlap get different ones.
    return slot;
}

// Finds the most recently changed call in one of the given states, leaving out the current one; 0
// when there is none. With calls 5 (held) and 6 (talking and current), asking for kHeldStates
// gives 5.
HCALL Console::other_call(DWORD states) {
    std::lock_guard lock(mutex_);
    for (auto c = calls_.rbegin(); c != calls_.rend(); ++c)
        if (c->first != call_ && (c->second & states)) return c->first;
    return 0;
}

bool Console::cmd_hold(const std::vector<std::string>& args, std::ostream& out) {
    // Without a handle on the command line the current call is meant.
    const HCALL call = call_word(args, 1, current_call());
    return result(lineHold(call), "hold", out);
}

bool Console::cmd_unhold(const std::vector<std::string>& args, std::ostream& out) {
    // A call that was put on hold stays current until another one talks, so "hold" then "unhold"
    // works without naming it.
    const HCALL call = call_word(args, 1, current_call());
    return result(lineUnhold(call), "unhold", out);
}

bool Console::cmd_swap(const std::vector<std::string>& args, std::ostream& out) {
    const HCALL active = call_word(args, 1, current_call());
    // By default the talking call is exchanged with the latest held one. Their new states come as
    // messages, and these move call_ to the one that now talks.
    return result(lineSwapHold(active, call_word(args, 2, other_call(kHeldStates))), "swap", out);
}

bool Console::cmd_transfer(const std::vector<std::string>& args, std::ostream& out) {
    if (args.size() >= 2 && args[1] == "setup") {
        const HCALL call = call_word(args, 2, current_call());
        // Puts the call on hold pending transfer and makes a second call to consult on, whose
        // handle goes to the slot.
        return result(lineSetupTransfer(call, handle_slot(), nullptr), "transfer", out);
    }
    if (args.size() >= 2 && args[1] == "complete" &&
        (args.size() == 2 || (args.size() == 3 && args[2] == "conference"))) {
        // The held call goes to the call that talks now, or joins it in a
        // conference.
        const bool conference = args.size() == 3;
        // kHeldStates includes the pending-transfer state, so this finds the call that "transfer
        // setup" put aside.
        const HCALL held = other_call(kHeldStates);
        // In conference mode the API makes a conference call and its handle goes to conference_,
        // so "conference add" can use it afterwards. A plain transfer makes no such call.
        return result(lineCompleteTransfer(
                          held, current_call(), conference ? &conference_ : nullptr,
                          conference ? LINETRANSFERMODE_CONFERENCE : LINETRANSFERMODE_TRANSFER),
                      "transfer", out);
    }
    out << "usage: transfer setup [<call>]|complete [conference]" << std::endl;
    return false;
}

// The order of use is setup, which makes the conference and a call to consult on, then add, which
// joins the current call to it. conference_ carries the handle from one command to the next.
bool Console::cmd_conference(const std::vector<std::string>& args, std::ostream& out) {
    const std::string what = args.size() >= 2 ? args[1] : "";
    if (what == "setup" && args.size() <= 3) {
        const HCALL call = call_word(args, 2, current_call());
        // No line is named, as the existing call already tells which one is meant. The conference
        // is asked for with three parties.
        return result(lineSetupConference(call, 0, &conference_, handle_slot(), 3, nullptr),
                      "conference", out);
    }
    if (what == "add" && args.size() == 2)
        return result(lineAddToConference(conference_, current_call()), "conference", out);
    // Without a handle the party whose state changed last is removed.
    if (what == "remove" && args.size() <= 3)
        return result(
            lineRemoveFromConference(call_word(args, 2, other_call(LINECALLSTATE_CONFERENCED))),
            "conference", out);
    out << "usage: conference setup [<call>]|add|remove [<call>]" << std::endl;
    return false;
}

bool Console::cmd_dial(const std::vector<std::string>& args, std::ostream& out) {
    if (args.size() < 2) {
        out << "usage: dial <digits>" << std::endl;
        return false;
    }
    // Dials further digits on a call that exists already, whereas "call" makes a new one.
    return result(lineDial(current_call(), joined(args, 1).c_str(), 0), "dial", out);
}

bool Console::cmd_digits(const std::vector<std::string>& args, std::ostream& out) {
    if (args.size() != 2) {
        out << "usage: digits <digits>" << std::endl;
        return false;
    }
    // The duration of 0 leaves the length of each digit to the provider's default.
    return result(lineGenerateDigits(current_call(), LINEDIGITMODE_DTMF, args[1].c_str(), 0),
                  "digits", out);
}

bool Console::cmd_tone(const std::vector<std::string>& args, std::ostream& out) {
    DWORD duration = 0;
    // An unknown name gives mode 0, which leads to the usage text just as a missing word does.
    const DWORD mode = args.size() >= 2 ? tone_mode_of(args[1]) : 0;
    if (!mode || args.size() > 3 || (args.size() == 3 && !number(args[2], &duration))) {
        out << "usage: tone busy|ringback|beep|billing [ms]" << std::endl;
        return false;
    }
    // A duration left at 0 asks for the provider's default length.
    return result(lineGenerateTone(current_call(), mode, duration, 0, nullptr), "tone", out);
}

// Starts collecting and returns; the digits arrive later in the member buffer, and
// LINE_GATHERDIGITS tells on_line_message to read them from there.
bool Console::cmd_gather(const std::vector<std::string>& args, std::ostream& out) {
    DWORD count = 0;
    if (args.size() < 2 || args.size() > 3 || !number(args[1], &count) || count == 0 ||
        count > 64) {
        out << "usage: gather <count 1-64> [ending digits]" << std::endl;
        return false;
    }
    char* buffer = nullptr;
    {
        std::lock_guard lock(mutex_);
        // One more than asked for, so a terminator has room. The zeros also clear the digits of
        // the gathering before.
        gathered_.assign(count + 1, '\0');
        gather_want_ = count;
        buffer = gathered_.data();
    }
    const std::string ends = args.size() == 3 ? args[2] : "";
    // The two zeros at the end set no time limits, so gathering ends by count, by an ending digit
    // or by being cancelled.
    return result(
        lineGatherDigits(current_call(), LINEDIGITMODE_DTMF, buffer, count, ends.c_str(), 0, 0),
        "gather", out);
}

bool Console::cmd_monitor(const std::vector<std::string>& args, std::ostream& out) {
    // An empty tone list turns the watching off.
    if (args.size() == 2 && args[1] == "off")
        return result(lineMonitorTones(current_call(), nullptr, 0), "monitor", out);
    // One tone of up to three frequencies, heard for at least its time.
    LINEMONITORTONE tone{};
    // Lets the parts be stored by position: "350+440" fills the first two and leaves the third at
    // 0, which means unused.
    DWORD* frequencies[] = {&tone.dwFrequency1, &tone.dwFrequency2, &tone.dwFrequency3};
    std::size_t n = 0;
    bool ok = args.size() == 2 || args.size() == 3;
    if (ok) {
        std::istringstream in(args[1]);
        // n is tested before it is used as an index, so a fourth part ends the loop as an error
        // and writes nothing.
        for (std::string part; ok && std::getline(in, part, '+');)
            ok = n < 3 && number(part, frequencies[n++]);
    }
    // The tone must last 100 ms to be reported, unless a time is given.
    tone.dwDuration = 100;
    if (ok && args.size() == 3) ok = number(args[2], &tone.dwDuration);
    if (!ok || n == 0) {
        out << "usage: monitor <hz>[+<hz>[+<hz>]] [ms]|off" << std::endl;
        return false;
    }
    return result(lineMonitorTones(current_call(), &tone, 1), "monitor", out);
}

// Needs two questions, since the caller and the line are in the call's information but the state
// is in its status. Either failure ends the command with its error.
bool Console::cmd_info(const std::vector<std::string>&, std::ostream& out) {
    const HCALL call = current_call();
    std::vector<BYTE> buffer(2048);
    auto* info = reinterpret_cast<LINECALLINFO*>(buffer.data());
    info->dwTotalSize = static_cast<DWORD>(buffer.size());
    LONG rc = lineGetCallInfo(call, info);
    if (rc != 0) return result(rc, "info", out);
    LINECALLSTATUS status{};
    // The size of the fixed part alone is enough, as the state is read from there.
    status.dwTotalSize = sizeof status;
    rc = lineGetCallStatus(call, &status);
    if (rc != 0) return result(rc, "info", out);
    out << "call " << call << " on line " << info->dwLineDeviceID << ": "
        << call_state_name(status.dwCallState) << ", caller "
        << text_at(buffer, info->dwCallerIDSize, info->dwCallerIDOffset, STRINGFORMAT_UNICODE)
        << " \""
        << text_at(buffer, info->dwCallerIDNameSize, info->dwCallerIDNameOffset,
                   STRINGFORMAT_UNICODE)
        << "\"" << std::endl;
    return true;
}

// Asks which wave device belongs to the current call, for a class such as "wave/out". The answer
// is a VARSTRING whose bytes are the device number. On failure the message is already printed, so
// callers just return.
bool Console::call_wave_device(const char* device_class, UINT* id, std::ostream& out) {
    std::vector<BYTE> buffer(64);
    auto* v = reinterpret_cast<VARSTRING*>(buffer.data());
    v->dwTotalSize = static_cast<DWORD>(buffer.size());
    const LONG rc = lineGetID(0, 0, current_call(), LINECALLSELECT_CALL, v, device_class);
    if (rc != 0) return result(rc, device_class, out);
    // Fewer than two bytes cannot hold a number, and one that would reach past the buffer is not
    // read.
    if (v->dwStringSize < sizeof(WORD) || v->dwStringOffset + v->dwStringSize > buffer.size()) {
        out << device_class << ": no device id" << std::endl;
        return false;
    }
    DWORD value = 0;
    // The number may come as 2 or 4 bytes. At most 4 are copied into a value that starts at 0, and
    // for 2 the low half is taken.
    std::memcpy(&value, buffer.data() + v->dwStringOffset, std::min<DWORD>(v->dwStringSize, 4));
    *id = v->dwStringSize == sizeof(WORD) ? (value & 0xFFFF) : value;
    return true;
}

bool Console::cmd_id(const std::vector<std::string>& args, std::ostream& out) {
    // The class goes to the API as typed, so just these two spellings are let through.
    if (args.size() != 2 || (args[1] != "wave/out" && args[1] != "wave/in")) {
        out << "usage: id wave/out|wave/in" << std::endl;
        return false;
    }
    UINT device = 0;
    if (!call_wave_device(args[1].c_str(), &device, out)) return false;
    out << args[1] << " of the call: wave device " << device << std::endl;
    return true;
}

// Plays the whole file as one buffer and waits until the device has given it back. The file is
// read first, so a bad one is reported before a device is opened.
bool Console::cmd_play(const std::vector<std::string>& args, std::ostream& out) {
    if (args.size() != 2) {
        out << "usage: play <file.wav>" << std::endl;
        return false;
    }
    WavSound sound;
    std::string error;
    if (!read_wav(args[1], &sound, &error)) {
        out << "play failed: " << error << std::endl;
        return false;
    }
    UINT device = 0;
    if (!call_wave_device("wave/out", &device, out)) return false;
    // Resets itself after each wait. The device also signals it on opening, so a signal alone does
    // not mean that the sound has ended; the loop below therefore tests WHDR_DONE.
    const HANDLE done = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HWAVEOUT wave = 0;
    MMRESULT mm = waveOutOpen(&wave, device, &sound.format, done, 0, CALLBACK_EVENT);
    if (mm != MMSYSERR_NOERROR) {
        CloseHandle(done);
        out << "play failed: the wave device " << device << " answered " << mm << std::endl;
        return false;
    }
    // The header and the sound's bytes belong to the device until the header is unprepared, so
    // both must outlive the loop.
    WAVEHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(sound.data.data());
    header.dwBufferLength = static_cast<DWORD>(sound.data.size());
    waveOutPrepareHeader(wave, &header, sizeof header);
    mm = waveOutWrite(wave, &header, sizeof header);
    // The sound's length and a margin for the device.
    const DWORD bytes_per_second = sound.format.nAvgBytesPerSec ? sound.format.nAvgBytesPerSec : 1;
    // 16000 bytes at 8000 a second give 2000 ms, and with the margin a limit of 12000 ms.
    const DWORD limit = static_cast<DWORD>(sound.data.size() * 1000ull / bytes_per_second) + 10000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
    // Waits in steps of 100 ms, so the deadline is noticed even if the event is never signalled.
    while (mm == MMSYSERR_NOERROR && !(header.dwFlags & WHDR_DONE) &&
           std::chrono::steady_clock::now() < deadline)
        WaitForSingleObject(done, 100);
    const bool played = mm == MMSYSERR_NOERROR && (header.dwFlags & WHDR_DONE);
    // A buffer still queued cannot be unprepared; the reset makes the device give it back first.
    if (!played) waveOutReset(wave);
    waveOutUnprepareHeader(wave, &header, sizeof header);
    waveOutClose(wave);
    CloseHandle(done);
    out << (played ? "played " : "play failed: ") << sound.data.size() << " bytes to wave device "
        << device << std::endl;
    return played;
}

// Records into one buffer sized for the whole time, then writes what came to the file.
bool Console::cmd_record(const std::vector<std::string>& args, std::ostream& out) {
    DWORD ms = 0;
    if (args.size() != 3 || !number(args[2], &ms) || ms == 0 || ms > 600000) {
        out << "usage: record <file.wav> <ms up to 600000>" << std::endl;
        return false;
    }
    UINT device = 0;
    if (!call_wave_device("wave/in", &device, out)) return false;
    WavSound sound;
    // Mono at 8000 samples a second with 16 bits each: 16000 bytes a second in blocks of 2.
    sound.format = {WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    // 16000 bytes a second are 16 a millisecond, so the longest time of 600000 ms takes 9.6
    // million bytes.
    sound.data.assign(static_cast<std::size_t>(ms) * 16, 0);
    const HANDLE done = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HWAVEIN wave = 0;
    MMRESULT mm = waveInOpen(&wave, device, &sound.format, done, 0, CALLBACK_EVENT);
    if (mm != MMSYSERR_NOERROR) {
        CloseHandle(done);
        out << "record failed: the wave device " << device << " answered " << mm << std::endl;
        return false;
    }
    WAVEHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(sound.data.data());
    header.dwBufferLength = static_cast<DWORD>(sound.data.size());
    waveInPrepareHeader(wave, &header, sizeof header);
    // The buffer is queued before the start, so the first samples have somewhere to go.
    waveInAddBuffer(wave, &header, sizeof header);
    mm = waveInStart(wave);
    // A full buffer ends the loop earlier; the extra 10 seconds allow for a device that delivers
    // late.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms + 10000);
    while (mm == MMSYSERR_NOERROR && !(header.dwFlags & WHDR_DONE) &&
           std::chrono::steady_clock::now() < deadline)
        WaitForSingleObject(done, 100);
    // Gives a partly filled buffer back with its count, so a recording stopped by the deadline
    // keeps what had arrived. The count is therefore read after this line.
    waveInReset(wave);
    const DWORD got = header.dwBytesRecorded;
    waveInUnprepareHeader(wave, &header, sizeof header);
    waveInClose(wave);
    CloseHandle(done);
    // Drops the silent rest of the buffer, so the file is as long as the recording.
    sound.data.resize(std::min<std::size_t>(got, sound.data.size()));
    if (!write_wav(args[1], sound)) {
        out << "record failed: cannot write " << args[1] << std::endl;
        return false;
    }
    out << "recorded " << sound.data.size() << " bytes from wave device " << device << std::endl;
    return true;
}

bool Console::cmd_special(const std::vector<std::string>& args, std::ostream& out) {
    HLINE line = 0;
    {
        std::lock_guard lock(mutex_);
        line = line_;
    }
    // The parameters stay here until the request completes.
    std::vector<char>& text = special_params_[special_next_++ % std::size(special_params_)];
    const std::string joined_text = joined(args, 1);
    text.assign(joined_text.begin(), joined_text.end());
    // The terminator is counted in the size that is passed, so the provider receives a complete C
    // string.
    text.push_back('\0');
    return result(lineDevSpecific(line, 0, 0, text.data(), static_cast<DWORD>(text.size())),
                  "special", out);
}

// Handles each phone verb in its own block, and a block returns when verb and arguments fit.
// Whatever falls through to the end gets the usage text.
bool Console::cmd_phone(const std::vector<std::string>& args, std::ostream& out) {
    const std::string verb = args.size() >= 2 ? args[1] : "";
    HPHONE phone = 0;
    {
        std::lock_guard lock(mutex_);
        // Work goes on with a copy of the handle, because the phone thread sets phone_ to 0 when
        // the provider closes the phone.
        phone = phone_;
    }
    // Shared by the blocks below as a device, lamp, button or level. number() stands behind the
    // test of the verb, so it is written just for the verb in use.
    DWORD id = 0;
    if (verb == "open" && args.size() == 3 && number(args[2], &id)) {
        DWORD version = 0;
        PHONEEXTENSIONID ext{};
        LONG rc =
            phoneNegotiateAPIVersion(phone_app_, id, TAPI_VERSION_1_4, kApiVersion, &version, &ext);
        if (rc == 0) rc = phoneOpen(phone_app_, id, &phone, version, 0, 0, PHONEPRIVILEGE_OWNER);
        if (rc != 0) return result(rc, "phone open", out);
        // Without this request the phone's state and button messages would not reach
        // on_phone_message.
        phoneSetStatusMessages(phone, 0x00FFFFFFu, 0x3F, 0x0F);
        std::lock_guard lock(mutex_);
        phone_ = phone;
        phone_id_ = id;
        out << "phone " << id << " open" << std::endl;
        return true;
    }
    if (verb == "close" && args.size() == 2) {
        {
            std::lock_guard lock(mutex_);
            // Forgotten before the close, which uses the copy taken above.
            phone_ = 0;
        }
        return result(phoneClose(phone), "phone close", out);
    }
    // Settles the third word for hook and headset together; lamp checks its own, as its number
    // comes first.
    const bool on_off = args.size() == 3 && (args[2] == "on" || args[2] == "off");
    // The words describe the hook, not the sound: "phone hook on" hangs up, and "phone hook off"
    // lifts the handset with microphone and speaker live.
    if ((verb == "hook" || verb == "headset") && on_off)
        return result(
            phoneSetHookSwitch(
                phone, verb == "hook" ? PHONEHOOKSWITCHDEV_HANDSET : PHONEHOOKSWITCHDEV_HEADSET,
                args[2] == "on" ? PHONEHOOKSWITCHMODE_ONHOOK : PHONEHOOKSWITCHMODE_MICSPEAKER),
            "phone " + verb, out);
    if (verb == "lamp" && args.size() == 4 && number(args[2], &id) &&
        (args[3] == "on" || args[3] == "off"))
        return result(
            phoneSetLamp(phone, id, args[3] == "on" ? PHONELAMPMODE_STEADY : PHONELAMPMODE_OFF),
            "phone lamp", out);
    if (verb == "ring" && args.size() == 3 && number(args[2], &id))
        return result(phoneSetRing(phone, id, 0xFFFF), "phone ring", out);
    // With a value the level is set, which may be an asynchronous request; without one it is read
    // and printed at once.
    if ((verb == "gain" || verb == "volume") && args.size() <= 3) {
        const bool gain = verb == "gain";
        if (args.size() == 3) {
            if (!number(args[2], &id)) return false;
            return result(gain ? phoneSetGain(phone, PHONEHOOKSWITCHDEV_HANDSET, id)
                               : phoneSetVolume(phone, PHONEHOOKSWITCHDEV_HANDSET, id),
                          "phone " + verb, out);
        }
        DWORD value = 0;
        const LONG rc = gain ? phoneGetGain(phone, PHONEHOOKSWITCHDEV_HANDSET, &value)
                             : phoneGetVolume(phone, PHONEHOOKSWITCHDEV_HANDSET, &value);
        if (rc != 0) return result(rc, "phone " + verb, out);
        out << "phone " << verb << " " << value << std::endl;
        return true;
    }
    if (verb == "button" && args.size() == 3 && number(args[2], &id)) {
        // Room for the fixed part and the button's text, which text_at takes from the same buffer.
        std::vector<BYTE> buffer(256);
        auto* info = reinterpret_cast<PHONEBUTTONINFO*>(buffer.data());
        info->dwTotalSize = static_cast<DWORD>(buffer.size());
        const LONG rc = phoneGetButtonInfo(phone, id, info);
        if (rc != 0) return result(rc, "phone button", out);
        out << "phone button " << id << " \""
            << text_at(buffer, info->dwButtonTextSize, info->dwButtonTextOffset,
                       STRINGFORMAT_UNICODE)
            << "\" mode " << info->dwButtonMode << " function " << info->dwButtonFunction
            << std::endl;
        return true;
    }
    if (verb == "caps" && args.size() == 2) {
        DWORD device = 0;
        {
            std::lock_guard lock(mutex_);
            // Capabilities belong to the device and not to the open phone, so the stored id is
            // used and a version is agreed for it again.
            device = phone_id_;
        }
        DWORD version = 0;
        PHONEEXTENSIONID ext{};
        LONG rc = phoneNegotiateAPIVersion(phone_app_, device, TAPI_VERSION_1_4, kApiVersion,
                                           &version, &ext);
        std::vector<BYTE> buffer(4096);
        auto* caps = reinterpret_cast<PHONECAPS*>(buffer.data());
        caps->dwTotalSize = static_cast<DWORD>(buffer.size());
        // Skipped when no version was agreed, so the check below reports whichever call failed
        // first.
        if (rc == 0) rc = phoneGetDevCaps(phone_app_, device, version, 0, caps);
        if (rc != 0) return result(rc, "phone caps", out);
        char words[128];
        std::snprintf(
            words, sizeof words, "buttons %u ring modes %u states %08X features %08X set data %u",
            static_cast<unsigned>(caps->dwNumButtonLamps),
            static_cast<unsigned>(caps->dwNumRingModes), static_cast<unsigned>(caps->dwPhoneStates),
            static_cast<unsigned>(caps->dwPhoneFeatures),
            static_cast<unsigned>(caps->dwNumSetData));
        // The device's record, its zeros and other unprintable bytes as dots.
        std::string record;
        // A record that would reach past the buffer is shown as empty.
        if (caps->dwDevSpecificOffset + caps->dwDevSpecificSize <= buffer.size())
            for (DWORD i = 0; i < caps->dwDevSpecificSize; ++i) {
                const char c = static_cast<char>(buffer[caps->dwDevSpecificOffset + i]);
                // Works with signed and unsigned char alike: bytes from 0x80 up are either
                // negative or above 0x7E, and become dots both ways.
                record += c >= 0x20 && c < 0x7F ? c : '.';
            }
        out << "phone caps: " << words << " record \"" << record << "\"" << std::endl;
        return true;
    }
    // Shows the present state of the open phone, where caps shows what the device can do.
    if (verb == "status" && args.size() == 2) {
        std::vector<BYTE> buffer(512);
        auto* st = reinterpret_cast<PHONESTATUS*>(buffer.data());
        st->dwTotalSize = static_cast<DWORD>(buffer.size());
        const LONG rc = phoneGetStatus(phone, st);
        if (rc != 0) return result(rc, "phone status", out);
        char words[128];
        std::snprintf(words, sizeof words, "handset %u headset %u ring %u owners %u",
                      static_cast<unsigned>(st->dwHandsetHookSwitchMode),
                      static_cast<unsigned>(st->dwHeadsetHookSwitchMode),
                      static_cast<unsigned>(st->dwRingMode),
                      static_cast<unsigned>(st->dwNumOwners));
        out << "phone status: " << words << std::endl;
        return true;
    }
    if ((verb == "special" || verb == "data") && args.size() >= 3) {
        // The parameters stay here until the request completes.
        std::vector<char>& text = special_params_[special_next_++ % std::size(special_params_)];
        const std::string joined_text = joined(args, 2);
        text.assign(joined_text.begin(), joined_text.end());
        // A special request is a C string and carries its terminator; data is sent as the bare
        // bytes. "phone data AB" passes 2 bytes, "phone special AB" passes 3.
        if (verb == "special") text.push_back('\0');
        const auto size = static_cast<DWORD>(text.size());
        return result(verb == "special" ? phoneDevSpecific(phone, text.data(), size)
                                        : phoneSetData(phone, 0, text.data(), size),
                      "phone " + verb, out);
    }
    out << "usage: phone open <n>|close|hook on|off|headset on|off|lamp <n> on|off|ring <mode>|"
           "gain [value]|volume [value]|button <n>|caps|status|special <text>|data <text>"
        << std::endl;
    return false;
}

bool Console::cmd_config(const std::vector<std::string>& args, std::ostream& out) {
    const std::string what = args.size() >= 2 ? args[1] : "";
    DWORD id = 0;
    if (what == "line" && args.size() <= 3) {
        // Uses the device id noted by "open", as the dialog needs no open line.
        DWORD line = 0;
        {
            std::lock_guard lock(mutex_);
            line = line_id_;
        }
        // The class picks which of the provider's dialogs is shown; without one the general line
        // dialog is meant.
        return result(lineConfigDialog(line, 0, args.size() == 3 ? args[2].c_str() : "tapi/line"),
                      "config line", out);
    }
    if (what == "phone" && args.size() == 2)
        return result(phoneConfigDialog(0, 0, "tapi/phone"), "config phone", out);
    if (what == "provider" && args.size() == 3 && number(args[2], &id))
        return result(lineConfigProvider(0, id), "config provider", out);
    out << "usage: config line [class]|phone|provider <id>" << std::endl;
    return false;
}

bool Console::cmd_providers(const std::vector<std::string>& args, std::ostream& out) {
    DWORD id = 0;
    // Tested for at least three words, where remove wants exactly three, because the path may be
    // split over several.
    if (args.size() >= 3 && args[1] == "add") {
        // The file is the rest of the line: a path may hold blanks.
        const LONG rc = lineAddProvider(joined(args, 2).c_str(), 0, &id);
        if (rc == 0) out << "provider " << id << " added" << std::endl;
        // Success has already printed its own line with the new id, so result() is used just for
        // errors.
        return rc == 0 || result(rc, "add", out);
    }
    if (args.size() == 3 && args[1] == "remove" && number(args[2], &id))
        return result(lineRemoveProvider(id, 0), "remove", out);
    if (args.size() != 1) {
        out << "usage: providers [add <file>|remove <id>]" << std::endl;
        return false;
    }
    std::vector<BYTE> buffer(8192);
    auto* list = reinterpret_cast<LINEPROVIDERLIST*>(buffer.data());
    list->dwTotalSize = static_cast<DWORD>(buffer.size());
    const LONG rc = lineGetProviderList(kApiVersion, list);
    if (rc != 0) return result(rc, "providers", out);
    for (DWORD i = 0; i < list->dwNumProviders; ++i) {
        LINEPROVIDERENTRY e;
        // Entries lie one after another from the list's offset. Each is copied out so that its
        // alignment in the byte buffer does not matter, while its string offsets still count from
        // the start of the buffer.
        std::memcpy(&e, buffer.data() + list->dwProviderListOffset + i * sizeof e, sizeof e);
        out << "provider " << e.dwPermanentProviderID << ": "
            << text_at(buffer, e.dwProviderFilenameSize, e.dwProviderFilenameOffset,
                       STRINGFORMAT_ASCII)
            << std::endl;
    }
    return true;
}

// Reads the dialing locations out of one buffer in the same way as the providers: fixed entries
// first, then strings found by offset from the buffer's start.
bool Console::cmd_locations(const std::vector<std::string>&, std::ostream& out) {
    std::vector<BYTE> buffer(8192);
    auto* caps = reinterpret_cast<LINETRANSLATECAPS*>(buffer.data());
    caps->dwTotalSize = static_cast<DWORD>(buffer.size());
    const LONG rc = lineGetTranslateCaps(line_app_, kApiVersion, caps);
    if (rc != 0) return result(rc, "locations", out);
    for (DWORD i = 0; i < caps->dwNumLocations; ++i) {
        LINELOCATIONENTRY e;
        // Entry i starts i entry sizes after the list's offset.
        std::memcpy(&e, buffer.data() + caps->dwLocationListOffset + i * sizeof e, sizeof e);
        out << "location " << e.dwPermanentLocationID << ": "
            << text_at(buffer, e.dwLocationNameSize, e.dwLocationNameOffset, STRINGFORMAT_ASCII)
            << ", country " << e.dwCountryCode << ", area "
            << text_at(buffer, e.dwCityCodeSize, e.dwCityCodeOffset, STRINGFORMAT_ASCII)
            << (e.dwOptions & LINELOCATIONOPTION_PULSEDIAL ? ", pulse" : ", tone")
            << (e.dwPermanentLocationID == caps->dwCurrentLocationID ? " (current)" : "")
            << std::endl;
    }
    if (caps->dwNumLocations == 0) out << "no locations" << std::endl;
    return true;
}

bool Console::cmd_location(const std::vector<std::string>& args, std::ostream& out) {
    DWORD id = 0;
    if (args.size() != 2 || !number(args[1], &id)) {
        out << "usage: location <id>" << std::endl;
        return false;
    }
    // Takes the permanent id that "locations" prints, not a position in that list.
    return result(lineSetCurrentLocation(line_app_, id), "location", out);
}

bool Console::cmd_dialing(const std::vector<std::string>&, std::ostream& out) {
    return result(lineTranslateDialog(line_app_, 0, kApiVersion, 0, nullptr), "dialing", out);
}

// Blocks until the event has happened or the time is up. Events are matched by stored state, so
// one that came before the command still counts: "wait connected" returns at once if the current
// call has already been connected.
bool Console::cmd_wait(const std::vector<std::string>& args, std::ostream& out) {
    if (args.size() < 2) {
        out << "usage: wait <state>|reply|digit [n]|gathered [ms]" << std::endl;
        return false;
    }
    const std::string what = args[1];
    std::size_t next = 2;
    DWORD count = 1;
    // The first number after "digit" is the count and the second the time. "wait digit 3 5000"
    // waits 5 seconds for three digits, while "wait digit 5000" waits for 5000 digits.
    if (what == "digit" && args.size() > next && number(args[next], &count)) ++next;
    DWORD ms = kDefaultWaitMs;
    if (args.size() > next && !number(args[next], &ms)) {
        out << "wait: '" << args[next] << "' is no time in ms" << std::endl;
        return false;
    }
    const DWORD state = call_state_of(what);
    // Taken before the conditions are built, as they read counters that the line thread changes.
    // wait_for gives the lock up while it sleeps, so messages can still be handled.
    std::unique_lock lock(mutex_);
    std::function<bool()> happened;
    if (state) {
        happened = [&] { return states_seen_.count(state) != 0; };
    } else if (what == "reply") {
        // Met when no request is open, so it waits for all outstanding ones together.
        happened = [&] { return requests_.empty(); };
    } else if (what == "digit") {
        // The next digits after those an earlier wait took, whenever they came.
        const int target = digits_waited_ + static_cast<int>(count);
        happened = [&, target] { return digits_seen_ >= target; };
    } else if (what == "gathered") {
        const int target = gathers_waited_ + 1;
        happened = [&, target] { return gathers_done_ >= target; };
    } else {
        out << "wait: '" << what << "' is no call state, reply, digit or gathered" << std::endl;
        return false;
    }
    if (!changed_.wait_for(lock, std::chrono::milliseconds(ms), happened)) {
        out << "wait " << what << ": not within " << ms << " ms" << std::endl;
        return false;
    }
    // Counted as taken after success alone, so a wait that timed out can be repeated without
    // losing digits.
    if (what == "digit") digits_waited_ += static_cast<int>(count);
    if (what == "gathered") ++gathers_waited_;
    out << "wait " << what << ": ok" << std::endl;
    return true;
}

// Lets the loop that feeds commands ask whether to stop; the lock is needed as another thread may
// set the flag.
bool Console::quit() {
    std::lock_guard lock(mutex_);
    return quit_;
}

// Sleeps until cmd_quit has run on another thread. Other notifications wake it as well, so the
// flag is tested each time.
void Console::wait_for_quit() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return quit_; });
}

// Just raises the flag and wakes the waiters; the telephony itself is shut down by the destructor.
bool Console::cmd_quit(const std::vector<std::string>&, std::ostream& out) {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    out << "bye" << std::endl;
    return true;
}

}  // namespace mv::tools::tapi
