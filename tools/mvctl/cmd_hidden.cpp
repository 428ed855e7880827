// mvctl hidden: the hidden application as its clients see it: the values it
// publishes, a command block sent to its window, a WM_USER+2 code.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/command_block.h"
#include "common/hidden_channel.h"
#include "platform/registry/registry.h"
#include "platform/window/window.h"
#include "tools/mvctl/mvctl_commands.h"

namespace mv::tools {
namespace {

namespace hc = hidden_channel;

// Hands back a value's raw bytes and its type from the machine key, or false when the key or the
// value cannot be read. The bytes are kept as stored, so a string normally still ends with its
// terminator here, and callers go through c_str() to stop at it.
bool read_value(const char* name, DWORD& type, std::string& bytes) {
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, hc::kMachineKey, 0, KEY_QUERY_VALUE, &key) != 0)
        return false;
    DWORD size = 0;
    // Asked without a buffer, the call gives the type and the size in bytes; the second call fills
    // a buffer of that size. A value that grows between the two makes the second call fail, and
    // the function then returns false.
    LONG rc = RegQueryValueEx(key, name, nullptr, &type, nullptr, &size);
    if (rc == 0) {
        bytes.assign(size, '\0');
        rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()),
                             &size);
        bytes.resize(size);
    }
    RegCloseKey(key);
    return rc == 0;
}

void print_value(const char* name) {
    DWORD type = 0;
    std::string bytes;
    if (!read_value(name, type, bytes)) {
        std::printf("%-18s (missing)\n", name);
    } else if (type == REG_DWORD && bytes.size() == 4) {
        DWORD v = 0;
        std::memcpy(&v, bytes.data(), 4);
        std::printf("%-18s REG_DWORD %lu (0x%lx)\n", name, static_cast<unsigned long>(v),
                    static_cast<unsigned long>(v));
    } else {
        std::printf("%-18s REG_SZ    %s\n", name, bytes.c_str());
    }
}

// The window and message the clients bind to: the published values, else
// the fixed names.
HWND hidden_window() {
    DWORD type = 0;
    std::string cls;
    // A value that is present but is not a string counts as missing, so the fixed class name takes
    // over in both cases.
    if (!read_value(hc::kValueWindowClass, type, cls) || type != REG_SZ) cls = hc::kWindowClass;
    return FindWindow(cls.c_str(), nullptr);
}

UINT hidden_message() {
    DWORD type = 0;
    std::string bytes;
    // Starts at the fixed code and is overwritten just when a four-byte REG_DWORD was read, so a
    // missing or odd value leaves it standing.
    DWORD v = hc::kMessageCode;
    if (read_value(hc::kValueMessageCode, type, bytes) && type == REG_DWORD && bytes.size() == 4)
        std::memcpy(&v, bytes.data(), 4);
    return v;
}

bool number(const std::string& text, DWORD& out) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // An empty text must be refused by itself, since strtoull stops at once on the terminator and
    // *end looks like a full parse. A number too large for strtoull comes back as its maximum and
    // fails the range test. With base 0, "0x10" gives 16.
    if (text.empty() || *end || v > 0xFFFFFFFFull) return false;
    out = static_cast<DWORD>(v);
    return true;
}

void print_result(LRESULT r) {
    // Keeps the low 32 bits, so a result of -1 prints as 4294967295 (0xffffffff).
    const DWORD v = static_cast<DWORD>(r);
    std::printf("%lu (0x%08lx)\n", static_cast<unsigned long>(v), static_cast<unsigned long>(v));
}

// Expects the arguments after the word "send", unlike send_code, which still has its own word at
// index 0.
int send_block(const std::vector<std::string>& args) {
    std::size_t i = 0;
    ULONG_PTR kind = hc::kKindPstnRequest;
    if (i < args.size() && args[i] == "--ip") {
        kind = hc::kKindIpRequest;
        ++i;
    }
    DWORD cls = 0, command = 0, parameter = 0;
    // The count is tested first, so the indexing after it stays in range. With "--ip 2 5", i is 1,
    // the three arguments meet the minimum of i + 2, and the parameter stays 0.
    if (args.size() < i + 2 || !number(args[i], cls) || !number(args[i + 1], command) ||
        (args.size() > i + 2 && !number(args[i + 2], parameter))) {
        std::fprintf(stderr,
                     "usage: mvctl hidden send [--ip] <class> <command> [parameter] [text]\n");
        return 2;
    }
    // Text is the fourth argument after the option, so it can be given just together with a
    // parameter.
    const CommandBlock block = args.size() > i + 3
                                   ? make_text_block(cls, command, parameter, args[i + 3])
                                   : make_command_block(cls, command, parameter);
    const HWND window = hidden_window();
    if (!window) {
        std::fprintf(stderr, "mvctl: the hidden application is not running\n");
        return 1;
    }
    // The structure points at the block on this stack. That holds because SendMessage returns
    // after the receiver has handled the message; a posted message would outlive the block.
    COPYDATASTRUCT cds{kind, static_cast<DWORD>(sizeof block), const_cast<CommandBlock*>(&block)};
    print_result(SendMessage(window, WM_COPYDATA, window, reinterpret_cast<LPARAM>(&cds)));
    return 0;
}

int send_code(const std::vector<std::string>& args) {
    DWORD code = 0, parameter = 0;
    if (args.size() < 2 || !number(args[1], code) ||
        (args.size() > 2 && !number(args[2], parameter))) {
        std::fprintf(stderr, "usage: mvctl hidden code <code> [parameter]\n");
        return 2;
    }
    const HWND window = hidden_window();
    if (!window) {
        std::fprintf(stderr, "mvctl: the hidden application is not running\n");
        return 1;
    }
    print_result(SendMessage(window, hidden_message(), code, static_cast<LPARAM>(parameter)));
    return 0;
}

}  // namespace

int cmd_hidden(const std::vector<std::string>& args) {
    const std::string what = args.empty() ? "" : args[0];
    if (what == "values") {
        for (const char* name : {hc::kValuePath, hc::kValueWindowClass, hc::kValueMessageCode,
                                 hc::kValueSuspendCode, hc::kValueResumeCode})
            print_value(name);
        const HWND window = hidden_window();
        std::printf("%-18s %s\n", "window", window ? std::to_string(window).c_str() : "(none)");
        return 0;
    }
    // Dropping the first argument is valid here because what equals "send" just when args has one.
    if (what == "send") return send_block({args.begin() + 1, args.end()});
    if (what == "code") return send_code(args);
    std::fprintf(stderr,
                 "usage: mvctl hidden values\n"
                 "       mvctl hidden send [--ip] <class> <command> [parameter] [text]\n"
                 "       mvctl hidden code <code> [parameter]\n");
    return 2;
}

}  // namespace mv::tools
