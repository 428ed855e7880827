// mvctl window: the session's windows and messages.
//
//   window list                              every window of the session
//   window find <class> [title]              the handle FindWindow gives
//   window send <target> <msg> [w] [l] [--text T | --out N]
//                                            SendMessage; prints the result. --text
//                                            passes T as lParam (WM_SETTEXT,
//                                            LB_INSERTSTRING ...); --out passes a
//                                            buffer of N bytes and prints its text
//                                            (WM_GETTEXT, LB_GETTEXT ...)
//   window post <target> <msg> [w] [l]       PostMessage
//   window gettext <target>                  the window's text
//   window settext <target> <text>           SetWindowText
//   window copydata <target> [options] ...   WM_COPYDATA; prints the result
//       --dwdata N        the kind (default 0x8000)
//       --wparam N        wParam (default: the target's own handle, as the
//                         system's senders do)
//       --text T | --hex HEX
//                         the bytes to carry, or
//       --block CLASS COMMAND PARAM [--default N] [--block-text T]
//               [--client N]
//                         a 540-byte command block; bit 0x8000 is set in its
//                         class, as every request needs
//   Common option: --timeout MS (default 5000) for send and copydata.
//
// <target> is a window handle (0x... or decimal) or a class name; --title T
// picks the window by title instead. <msg> is a number or a name such as
// WM_CLOSE or WM_USER+2.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/window/list_messages.h"
#include "platform/window/window.h"
#include "platform/window/window_table.h"
#include "tools/mvctl/mvctl_commands.h"

namespace mv::tools {
namespace {

// The command block of the hidden window's request channel.
struct CommandBlock {
    // Set to the size of the whole block, 540.
    std::uint32_t size;
    // The class from the command line with kPendingBit added, so class 1 is sent as 0x8001.
    std::uint32_t request_class;
    // Signed, unlike its neighbours, so a default of -1 can be given.
    std::int32_t default_result;
    std::uint32_t command;
    std::uint32_t parameter;
    // Text with its terminator, at most 511 characters; the rest of the array stays zero.
    char data[512];
    // Counts the terminator: "abc" gives 4. Without text it is 0, not 1.
    std::uint32_t data_length;
    std::uint32_t client_index;
};
// The block is copied to the receiver byte by byte, so its layout is part of the protocol. Five
// 4-byte fields put data at 20, its 512 bytes end at 532, and two more fields make 540. A changed
// field type or order stops the build here.
static_assert(sizeof(CommandBlock) == 540);
static_assert(offsetof(CommandBlock, data) == 20);
static_assert(offsetof(CommandBlock, data_length) == 532);
static_assert(offsetof(CommandBlock, client_index) == 536);

// Added by copydata to the class of each block, whether or not the caller has set it already.
constexpr std::uint32_t kPendingBit = 0x8000;

struct Named {
    const char* name;
    UINT value;
};
// Names parse_message accepts, spelled exactly so. A message not listed can still be given as a
// number or as an offset, such as WM_APP+1.
constexpr Named kMessages[] = {
    {"WM_NULL", WM_NULL},
    {"WM_CLOSE", WM_CLOSE},
    {"WM_QUIT", WM_QUIT},
    {"WM_COMMAND", WM_COMMAND},
    {"WM_TIMER", WM_TIMER},
    {"WM_GETTEXTLENGTH", WM_GETTEXTLENGTH},
    {"WM_QUERYENDSESSION", WM_QUERYENDSESSION},
    {"WM_ENDSESSION", WM_ENDSESSION},
    {"WM_POWERBROADCAST", WM_POWERBROADCAST},
    {"WM_SYSCOMMAND", WM_SYSCOMMAND},
    {"WM_SETTEXT", WM_SETTEXT},
    {"WM_GETTEXT", WM_GETTEXT},
    {"LB_ADDSTRING", LB_ADDSTRING},
    {"LB_INSERTSTRING", LB_INSERTSTRING},
    {"LB_GETTEXT", LB_GETTEXT},
    {"LB_GETCOUNT", LB_GETCOUNT},
    {"LB_RESETCONTENT", LB_RESETCONTENT},
    {"WM_USER", WM_USER},
    {"WM_APP", WM_APP},
};

// Base 0 lets the prefix decide: "16", "0x10" and "020" all give 16. False leaves the output
// unchanged, which callers rely on to keep their defaults.
bool parse_number(const std::string& s, std::int64_t* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno on failure but does not clear it on success, so an old value would look
    // like an overflow.
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 0);
    if (errno != 0 || *end != '\0') {
        // Values above the signed range, such as 0xffffffffffffffff, are read again as unsigned
        // and keep their bit pattern, here as -1. Text that is no number fails here a second time
        // and is refused.
        unsigned long long u = std::strtoull(s.c_str(), &end, 0);
        if (*end != '\0') return false;
        v = static_cast<long long>(u);
    }
    *out = v;
    return true;
}

bool parse_message(const std::string& s, UINT* out) {
    std::int64_t n;
    // Numbers are tried first, so a name is looked up when the text as a whole is not one.
    if (parse_number(s, &n)) {
        *out = static_cast<UINT>(n);
        return true;
    }
    std::string base = s;
    std::int64_t offset = 0;
    // "WM_USER+2" splits into the name and 2 and gives 0x400 + 2 = 0x402. Nothing behind the plus
    // sign is an error, because an empty text is no number.
    if (auto plus = s.find('+'); plus != std::string::npos) {
        base = s.substr(0, plus);
        if (!parse_number(s.substr(plus + 1), &offset)) return false;
    }
    for (const Named& m : kMessages) {
        if (base == m.name) {
            *out = m.value + static_cast<UINT>(offset);
            return true;
        }
    }
    return false;
}

// Takes "--name value" out of the arguments.
bool take_option(std::vector<std::string>& args, const char* name, std::string* value) {
    // Stops one short of the end: a name standing last has no value and stays among the arguments.
    // Just the first occurrence is taken. When none is found the value keeps what the caller put
    // in, which is how defaults work.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == name) {
            *value = args[i + 1];
            // Removing both words lets the remaining arguments be read by position, wherever the
            // option stood.
            args.erase(args.begin() + static_cast<long>(i),
                       args.begin() + static_cast<long>(i) + 2);
            return true;
        }
    }
    return false;
}

HWND resolve(const std::string& target, const std::string& title) {
    // A title takes precedence; a target given with it narrows the search to that class, and is
    // not read as a handle here.
    if (!title.empty()) return FindWindow(target.empty() ? nullptr : target.c_str(), title.c_str());
    std::int64_t n;
    // A target that reads as a number is a handle, not a class name, and has to be that of an
    // existing window. Zero is returned otherwise, as FindWindow does when it finds nothing.
    if (parse_number(target, &n)) return IsWindow(static_cast<HWND>(n)) ? static_cast<HWND>(n) : 0;
    return FindWindow(target.c_str(), nullptr);
}

int no_window(const std::string& target) {
    std::fprintf(stderr, "mvctl: no window %s\n", target.c_str());
    return 1;
}

UINT timeout_of(std::vector<std::string>& args) {
    std::string t;
    std::int64_t n = 5000;
    // A value that is no number falls back to 5 seconds instead of ending the command.
    if (take_option(args, "--timeout", &t) && !parse_number(t, &n)) n = 5000;
    return static_cast<UINT>(n);
}

// Delivery and reply are kept apart: a window answering 0 is a success and prints "0 (0x0)", while
// a failed or timed-out send exits with 1. The exit code does not depend on the reply's value.
int report(BOOL ok, DWORD_PTR result) {
    if (!ok) {
        std::fprintf(stderr, "mvctl: not delivered (error %u)\n", GetLastError());
        return 1;
    }
    std::printf("%lld (0x%llx)\n", static_cast<long long>(static_cast<LRESULT>(result)),
                static_cast<unsigned long long>(result));
    return 0;
}

int list() {
    std::printf("%-10s %-7s %-7s %-10s %-6s %-8s %-24s %s\n", "HWND", "PID", "TID", "PARENT", "ID",
                "STATE", "CLASS", "TITLE");
    for (const auto& w : platform::wintable::list()) {
        // Four fixed places for visible, disabled, child and message-only, with a dash where one
        // does not apply: a visible child window shows "v-c-".
        std::string state;
        state += (w.style & WS_VISIBLE) ? 'v' : '-';
        state += (w.style & WS_DISABLED) ? 'd' : '-';
        state += (w.style & WS_CHILD) ? 'c' : '-';
        state += (w.flags & platform::wintable::kMessageOnly) ? 'm' : '-';
        std::printf("0x%08x %-7u %-7u 0x%08x %-6u %-8s %-24s \"%s\"\n", w.hwnd, w.pid, w.tid,
                    w.parent, w.id, state.c_str(), w.cls.c_str(), w.title.c_str());
    }
    return 0;
}

bool hex_bytes(const std::string& hex, std::vector<std::uint8_t>* out) {
    std::string digits;
    // Blanks are dropped first, so "0a ff" and "0aff" both give the bytes 10 and 255.
    for (char c : hex)
        if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
    // An odd number of digits is refused before anything is stored. A bad digit further on may
    // leave earlier bytes in the output, so the caller drops it on false.
    if (digits.size() % 2) return false;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        char* end = nullptr;
        std::string pair = digits.substr(i, 2);
        long v = std::strtol(pair.c_str(), &end, 16);
        if (*end != '\0') return false;
        out->push_back(static_cast<std::uint8_t>(v));
    }
    return true;
}

// Takes the arguments by value because each option found is removed from them; what remains in
// first place is the target. The payload is then built from the block, the hex digits or the text,
// in that order of preference, and sent with a time limit.
int copydata(std::vector<std::string> args) {
    UINT timeout = timeout_of(args);
    std::string title, dw = "0x8000", wp, text, hex, def = "0", block_text, client = "0";
    take_option(args, "--title", &title);
    take_option(args, "--dwdata", &dw);
    take_option(args, "--wparam", &wp);
    bool has_text = take_option(args, "--text", &text);
    bool has_hex = take_option(args, "--hex", &hex);
    take_option(args, "--default", &def);
    take_option(args, "--block-text", &block_text);
    take_option(args, "--client", &client);
    std::vector<std::string> block;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The block needs all three of its values behind it. They are copied out before the four
        // words are erased, so the target may stand before or after them.
        if (args[i] == "--block" && i + 3 < args.size()) {
            block.assign(args.begin() + static_cast<long>(i) + 1,
                         args.begin() + static_cast<long>(i) + 4);
            args.erase(args.begin() + static_cast<long>(i),
                       args.begin() + static_cast<long>(i) + 4);
            break;
        }
    }
    if (args.empty() && title.empty()) {
        std::fprintf(stderr, "usage: mvctl window copydata <target> [options]\n");
        return 2;
    }
    std::string target = args.empty() ? "" : args[0];
    HWND hwnd = resolve(target, title);
    if (!hwnd) return no_window(target.empty() ? title : target);

    std::vector<std::uint8_t> bytes;
    std::int64_t n;
    if (!block.empty()) {
        // Cleared at the start, which also supplies the text's terminator and the zeros behind it.
        CommandBlock b{};
        std::int64_t cls, cmd, param, d, ci;
        if (!parse_number(block[0], &cls) || !parse_number(block[1], &cmd) ||
            !parse_number(block[2], &param) || !parse_number(def, &d) ||
            !parse_number(client, &ci)) {
            std::fprintf(stderr, "mvctl: the block's fields are numbers\n");
            return 2;
        }
        b.size = sizeof b;
        b.request_class = static_cast<std::uint32_t>(cls) | kPendingBit;
        b.default_result = static_cast<std::int32_t>(d);
        b.command = static_cast<std::uint32_t>(cmd);
        b.parameter = static_cast<std::uint32_t>(param);
        // Leaves room for the terminator: 600 characters are cut to 511, and data_length becomes
        // 512.
        std::size_t len = std::min(block_text.size(), sizeof b.data - 1);
        std::memcpy(b.data, block_text.data(), len);
        b.data_length = static_cast<std::uint32_t>(len ? len + 1 : 0);
        b.client_index = static_cast<std::uint32_t>(ci);
        const auto* p = reinterpret_cast<const std::uint8_t*>(&b);
        bytes.assign(p, p + sizeof b);
    } else if (has_hex) {
        if (!hex_bytes(hex, &bytes)) {
            std::fprintf(stderr, "mvctl: --hex takes pairs of hex digits\n");
            return 2;
        }
    } else if (has_text) {
        bytes.assign(text.begin(), text.end());
        // The terminator is sent along, so "abc" travels as 4 bytes.
        bytes.push_back(0);
    }
    COPYDATASTRUCT cds{};
    // A kind that is no number falls back to the default, unlike the block's fields, which are
    // refused.
    cds.dwData = parse_number(dw, &n) ? static_cast<ULONG_PTR>(n) : 0x8000;
    cds.cbData = static_cast<DWORD>(bytes.size());
    // Points into bytes, which has to live until the send returns. Without a payload the pointer
    // is null and the size 0.
    cds.lpData = bytes.empty() ? nullptr : bytes.data();
    WPARAM wparam = hwnd;
    if (!wp.empty() && parse_number(wp, &n)) wparam = static_cast<WPARAM>(n);
    DWORD_PTR result = 0;
    // WM_COPYDATA has to be sent, not posted: its data is valid just for the duration of the call.
    // The time limit keeps a hung window from blocking the tool.
    BOOL ok = SendMessageTimeout(hwnd, WM_COPYDATA, wparam, reinterpret_cast<LPARAM>(&cds),
                                 SMTO_NORMAL, timeout, &result);
    return report(ok, result);
}

int send_or_post(std::vector<std::string> args, bool post) {
    UINT timeout = timeout_of(args);
    std::string title, text, out;
    take_option(args, "--title", &title);
    bool has_text = take_option(args, "--text", &text);
    bool has_out = take_option(args, "--out", &out);
    // An empty target keeps the positions the same with a title: the message is at index 1 and
    // wParam at index 2 in both forms.
    if (!title.empty()) args.insert(args.begin(), "");
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: mvctl window %s <target> <msg> [wparam] [lparam]\n",
                     post ? "post" : "send");
        return 2;
    }
    HWND hwnd = resolve(args[0], title);
    if (!hwnd) return no_window(args[0].empty() ? title : args[0]);
    UINT msg;
    if (!parse_message(args[1], &msg)) {
        std::fprintf(stderr, "mvctl: unknown message %s\n", args[1].c_str());
        return 2;
    }
    std::int64_t w = 0, l = 0;
    if ((args.size() > 2 && !parse_number(args[2], &w)) ||
        (args.size() > 3 && !parse_number(args[3], &l))) {
        std::fprintf(stderr, "mvctl: wparam and lparam are numbers\n");
        return 2;
    }
    // Posting returns before the message is handled, so lParam goes out as the plain number given;
    // the pointers set further down are for a send, which waits for the reply.
    if (post) {
        if (!PostMessage(hwnd, msg, static_cast<WPARAM>(w), static_cast<LPARAM>(l))) {
            std::fprintf(stderr, "mvctl: not posted (error %u)\n", GetLastError());
            return 1;
        }
        return 0;
    }
    std::vector<char> buffer;
    if (has_text) {
        // The address replaces an lParam given as a number, and text lives until the send has
        // returned.
        l = reinterpret_cast<std::intptr_t>(text.c_str());
    } else if (has_out) {
        std::int64_t size = 0;
        // One byte up to 1 MiB; the lower limit leaves room for at least a terminator.
        if (!parse_number(out, &size) || size <= 0 || size > (1 << 20)) {
            std::fprintf(stderr, "mvctl: --out takes a size of 1 to 1048576 bytes\n");
            return 2;
        }
        // The size is not copied into wParam. WM_GETTEXT expects its limit there, so it is given
        // on the command line as well: "WM_GETTEXT 256 --out 256".
        buffer.assign(static_cast<std::size_t>(size), '\0');
        l = reinterpret_cast<std::intptr_t>(buffer.data());
    }
    DWORD_PTR result = 0;
    BOOL ok = SendMessageTimeout(hwnd, msg, static_cast<WPARAM>(w), static_cast<LPARAM>(l),
                                 SMTO_NORMAL, timeout, &result);
    int rc = report(ok, result);
    if (ok && has_out) {
        buffer.back() = '\0';
        std::printf("%s\n", buffer.data());
    }
    return rc;
}

}  // namespace

int cmd_window(const std::vector<std::string>& all) {
    if (all.empty()) {
        std::fprintf(stderr,
                     "usage: mvctl window list | find <class> [title] | send|post <target> <msg> "
                     "[w] [l] | gettext <target> | settext <target> <text> | copydata <target> "
                     "[--dwdata N] [--wparam N] [--text T | --hex H | --block CLASS CMD PARAM "
                     "[--default N] [--block-text T] [--client N]] [--timeout MS]\n");
        return 2;
    }
    std::string sub = all[0];
    // A copy without the subcommand's name, since taking options out changes the list.
    std::vector<std::string> args(all.begin() + 1, all.end());
    if (sub == "list") return list();
    if (sub == "find") {
        if (args.empty()) return 2;
        // A dash stands for no class, so "find - Title" searches by title alone.
        HWND h = FindWindow(args[0] == "-" ? nullptr : args[0].c_str(),
                            args.size() > 1 ? args[1].c_str() : nullptr);
        if (!h) return no_window(args[0]);
        std::printf("0x%08x\n", h);
        return 0;
    }
    if (sub == "send") return send_or_post(args, false);
    if (sub == "post") return send_or_post(args, true);
    if (sub == "copydata") return copydata(args);
    if (sub == "gettext" || sub == "settext") {
        std::string title;
        take_option(args, "--title", &title);
        // As in send_or_post, the empty target holds the first place, so the new text of settext
        // is at index 1 with and without a title.
        if (!title.empty()) args.insert(args.begin(), "");
        if (args.empty() || (sub == "settext" && args.size() < 2)) return 2;
        HWND h = resolve(args[0], title);
        if (!h) return no_window(args[0]);
        if (sub == "settext") return SetWindowText(h, args[1].c_str()) ? 0 : 1;
        char buf[4096];
        GetWindowText(h, buf, sizeof buf);
        std::printf("%s\n", buf);
        return 0;
    }
    std::fprintf(stderr, "mvctl: unknown window command %s\n", sub.c_str());
    return 2;
}

}  // namespace mv::tools
