// A stand-in for the IP-telephony application, for tests only (the real one
// is outside the system). It owns a window of class "VuDovHiddenWindow" and
// answers the hidden application's requests as that application must:
//   4160 open -> 4129, 4161 close -> 4130, 4096 version word, 4102 version,
//   4240 digits -> 0, 4241 call, 4242 answer, 4243 hang up -> 0,
//   4244 validate -> 0 (3 for an empty number), 1, 17, 4098 answered,
//   notifications (4213, 4214, 4277, 4309) -> 0.
// Every request is written to the session file "log/ipapp.log" as
// "<command> <parameter> <text>".
//
// Options:
//   --answer <command>=<value>  answer a command with another value
//   --hold <command>            before answering that command, set the named
//                               event "IpStandInHolding" and wait until the
//                               named event "IpStandInRelease" is set
// Posting WM_USER+10 (wParam code, lParam parameter) to its window makes it
// send the hidden window that IP event (WM_COPYDATA kind 0x2000 in the
// event-record layout; code 225 carries the caller's number as data).
// WM_USER+11 to +17 steer its use of the bridge device (ip_bridge_client.h;
// options --ip-source and --ip-record).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "common/command_block.h"
#include "common/event_record.h"
#include "common/hidden_channel.h"
#include "hidden/testing/ip_bridge_client.h"
#include "platform/core/handle_table.h"
#include "platform/core/session_root.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/window/window.h"

namespace {

constexpr UINT kSendIpEvent = WM_USER + 10;

std::map<DWORD, LRESULT> g_answers = {
    {1, 6},       {17, 3},   {4096, 0x0102}, {4098, 0}, {4102, 0x00010002}, {4160, 4129},
    {4161, 4130}, {4213, 0}, {4214, 0},      {4240, 0}, {4241, 0},          {4242, 0},
    {4243, 0},    {4244, 0}, {4277, 0},      {4309, 0},
};
DWORD g_hold_command = 0;

void record(DWORD command, DWORD parameter, const std::string& text) {
    const std::string path = mv::platform::session_path("log/ipapp.log");
    if (FILE* f = std::fopen(path.c_str(), "a")) {
        std::fprintf(f, "%u %u %s\n", command, parameter, text.c_str());
        std::fclose(f);
    }
}

void hold() {
    const HANDLE holding = CreateEvent(nullptr, TRUE, FALSE, "IpStandInHolding");
    const HANDLE release = CreateEvent(nullptr, TRUE, FALSE, "IpStandInRelease");
    SetEvent(holding);
    WaitForSingleObject(release, 60000);
    CloseHandle(holding);
    CloseHandle(release);
}

LRESULT on_request(const COPYDATASTRUCT* cds) {
    mv::CommandBlock block{};
    if (cds->dwData != mv::hidden_channel::kKindIpRequest ||
        !mv::read_command_block(cds->lpData, cds->cbData, block))
        return 0;
    record(block.command, block.parameter, mv::block_text(block));
    if (block.command == g_hold_command) hold();
    if (block.command == 4244 && mv::block_text(block).empty()) return 3;
    const auto it = g_answers.find(block.command);
    return it == g_answers.end() ? 0 : it->second;
}

void send_ip_event(DWORD code, DWORD parameter) {
    const HWND hidden = FindWindow(mv::hidden_channel::kWindowClass, nullptr);
    if (!hidden) return;
    mv::EventRecord event{};
    event.size = mv::kEventRecordSize;
    event.kind = mv::record_kind::kEvent;
    event.code = code;
    event.parameter = parameter;
    if (code == 225) {
        const char number[] = "5551234";
        std::memcpy(event.data, number, sizeof number);
        event.data_length = sizeof number - 1;
    }
    COPYDATASTRUCT cds{mv::hidden_channel::kKindIpEvent, static_cast<DWORD>(sizeof event), &event};
    SendMessage(hidden, WM_COPYDATA, hidden, reinterpret_cast<LPARAM>(&cds));
}

LRESULT window_proc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (ipapp::handle(window, msg, wparam, lparam)) return 0;
    switch (msg) {
        case WM_COPYDATA:
            return on_request(reinterpret_cast<const COPYDATASTRUCT*>(lparam));
        case kSendIpEvent:
            send_ip_event(static_cast<DWORD>(wparam), static_cast<DWORD>(lparam));
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProc(window, msg, wparam, lparam);
    }
}

bool parse_options(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--hold" && i + 1 < argc) {
            g_hold_command = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 0));
        } else if (arg == "--answer" && i + 1 < argc) {
            const std::string pair = argv[++i];
            const auto eq = pair.find('=');
            if (eq == std::string::npos) return false;
            g_answers[static_cast<DWORD>(std::strtoul(pair.substr(0, eq).c_str(), nullptr, 0))] =
                static_cast<LRESULT>(std::strtoll(pair.substr(eq + 1).c_str(), nullptr, 0));
        } else if (i + 1 < argc && ipapp::take_option(arg, argv[i + 1])) {
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!parse_options(argc, argv)) {
        std::fprintf(stderr,
                     "usage: ip_app_standin [--answer cmd=value]... [--hold cmd] [--ip-source "
                     "tone:<hz>|<wav>] [--ip-record <wav>]\n");
        return 2;
    }
    WNDCLASS wc{};
    wc.lpfnWndProc = window_proc;
    wc.lpszClassName = mv::hidden_channel::kIpAppWindowClass;
    RegisterClass(&wc);
    const HWND window = CreateWindowEx(0, mv::hidden_channel::kIpAppWindowClass, "NetVeil", 0, 0, 0,
                                       0, 0, 0, 0, 0, nullptr);
    if (!window) return 1;
    MSG msg{};
    while (GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
    return 0;
}
