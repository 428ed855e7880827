// A stand-in for the hidden application in the phone control's tests: the
// window of class "PvTspHiddenWindow" published as the ready server of the
// event record, answering the requests it is sent from a script and
// writing each one as a line into its log (the session file
// "fake_hub.log" unless --log says otherwise), so a test sees exactly what
// the hidden application received.
//
//   --open A,B,...     answers to the device opens in turn, the last one
//                      repeated (default 4129)
//   --close A,B,...    the same for the closes (default 4130)
//   --answer C=A,B...  the same for command C
//   --echo             any other command answers command * 100 + the
//                      sender's client index
//
// While the session file "fake_hub.hold" exists the hub waits before it
// serves, so a test decides when a hub started by someone else is ready.
//
// Log lines: "block class=<n> command=<n> parameter=<n> default=<n>
// length=<n> client=<n> data=<hex bytes>".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/command_block.h"
#include "common/hidden_channel.h"
#include "phonectrl/testing/record_writer.h"
#include "platform/core/session_root.h"
#include "platform/window/window.h"

namespace {

using mv::CommandBlock;

struct Answers {
    std::vector<LONG> list;
    std::size_t next = 0;
    LONG take() {
        const LONG a = list[next < list.size() ? next : list.size() - 1];
        if (next < list.size()) ++next;
        return a;
    }
};

struct Script {
    Answers open{{4129}};
    Answers close{{4130}};
    std::map<DWORD, Answers> commands;
    bool echo = false;
    std::FILE* log = nullptr;
} g_script;

std::vector<LONG> parse_list(const std::string& text) {
    std::vector<LONG> out;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t comma = text.find(',', pos);
        out.push_back(
            static_cast<LONG>(std::strtoll(text.substr(pos, comma - pos).c_str(), nullptr, 0)));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return out;
}

void log_block(const CommandBlock& b) {
    std::string hex;
    char byte[4];
    for (std::size_t i = 0; i < mv::bounded_data_length(b); ++i) {
        std::snprintf(byte, sizeof byte, "%02X", b.data[i]);
        hex += byte;
    }
    std::fprintf(g_script.log,
                 "block class=%lu command=%lu parameter=%lu default=%ld length=%lu client=%ld "
                 "data=%s\n",
                 static_cast<unsigned long>(b.request_class), static_cast<unsigned long>(b.command),
                 static_cast<unsigned long>(b.parameter), static_cast<long>(b.default_result),
                 static_cast<unsigned long>(b.data_length), static_cast<long>(b.client_index),
                 hex.c_str());
    std::fflush(g_script.log);
}

LRESULT answer(const CommandBlock& b) {
    switch (mv::plain_class(b)) {
        case mv::request_class::kOpenPlug:
            return g_script.open.take();
        case mv::request_class::kClosePlug:
            return g_script.close.take();
        case mv::request_class::kCommand: {
            const auto found = g_script.commands.find(b.command);
            if (found != g_script.commands.end()) return found->second.take();
            if (g_script.echo) return static_cast<LRESULT>(b.command) * 100 + b.client_index;
            return b.default_result;
        }
        default:
            return b.default_result;
    }
}

LRESULT hub_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_COPYDATA) {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        CommandBlock b;
        if (!copy || copy->dwData != mv::hidden_channel::kKindPstnRequest ||
            !mv::read_command_block(copy->lpData, copy->cbData, b))
            return 0;
        log_block(b);
        return answer(b);
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

}  // namespace

int main(int argc, char** argv) {
    std::string log_path = mv::platform::session_path("fake_hub.log");
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--open") {
            g_script.open.list = parse_list(value), ++i;
        } else if (a == "--close") {
            g_script.close.list = parse_list(value), ++i;
        } else if (a == "--answer") {
            const std::size_t eq = value.find('=');
            if (eq == std::string::npos) return 2;
            g_script.commands[static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 0))].list =
                parse_list(value.substr(eq + 1));
            ++i;
        } else if (a == "--echo") {
            g_script.echo = true;
        } else if (a == "--log") {
            log_path = value, ++i;
        } else {
            std::fprintf(stderr, "phonectrl_fake_hub: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    g_script.log = std::fopen(log_path.c_str(), "a");
    if (!g_script.log) return 1;

    WNDCLASS wc{};
    wc.lpfnWndProc = hub_window_proc;
    wc.lpszClassName = mv::hidden_channel::kWindowClass;
    if (!RegisterClass(&wc)) return 1;
    const HWND window =
        CreateWindowEx(0, mv::hidden_channel::kWindowClass, mv::hidden_channel::kWindowTitle, 0, 0,
                       0, 0, 0, 0, 0, 0, nullptr);
    mv::phonectrl::testing::RecordWriter record;
    if (!window || !record.mapped()) return 1;
    const std::string hold = mv::platform::session_path("fake_hub.hold");
    while (access(hold.c_str(), F_OK) == 0) usleep(10000);
    record.serve(window);
    std::fprintf(g_script.log, "ready pid=%d\n", static_cast<int>(getpid()));
    std::fflush(g_script.log);
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
    record.serve(0);
    return 0;
}
