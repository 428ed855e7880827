// A stand-in for the hidden application as the wave driver meets it: a
// window of class "PvTspHiddenWindow" in a process of its own, which opens
// the driver's mixer, names its window (and, with --trace, a list box of its
// own for the driver's trace) through the command channel and opens the
// device for itself (unless --no-open). It prints, one line each:
//   "ready" once set up ("open <result>" before it),
//   "event <wParam> <lParam>" for every WM_USER+2 it gets,
//   "copydata <dwData> <cbData> <hex bytes>" for every WM_COPYDATA,
//   "trace <line>" for every trace line (with --trace),
//   "result <code> <result>" for every command it is told to send.
// It is told to send a command by WM_APP+1 (code, parameter) posted to its
// window, and ends at WM_CLOSE.
// A volume request (WM_USER+2 4192 to 4195) is answered with 0x4444 + the
// request's offset.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/hidden_channel.h"
#include "platform/mm/mmsystem.h"
#include "platform/window/list_messages.h"
#include "platform/window/window.h"

namespace {

constexpr UINT kCommandMessage = WM_APP + 1;
HMIXER g_mixer = 0;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

LRESULT hub_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == mv::hidden_channel::kMessageCode) {
        say("event " + std::to_string(wp) + " " + std::to_string(static_cast<DWORD>(lp)));
        if (wp >= 4192 && wp <= 4195) return static_cast<LRESULT>(0x4444 + (wp - 4192));
        return 0;
    }
    if (msg == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
        std::string line =
            "copydata " + std::to_string(data->dwData) + " " + std::to_string(data->cbData) + " ";
        const auto* bytes = static_cast<const unsigned char*>(data->lpData);
        char hex[4];
        for (DWORD i = 0; i < data->cbData; ++i) {
            std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
            line += hex;
        }
        say(line);
        return 1;
    }
    if (msg == kCommandMessage) {
        const DWORD result = mixerMessage(g_mixer, DRV_USER, wp, static_cast<DWORD_PTR>(lp));
        say("result " + std::to_string(wp) + " " + std::to_string(static_cast<LONG>(result)));
        return 0;
    }
    if (msg == WM_CLOSE) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(w, msg, wp, lp);
}

LRESULT trace_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == LB_INSERTSTRING) {
        say(std::string("trace ") + reinterpret_cast<const char*>(lp));
        return 0;
    }
    return DefWindowProc(w, msg, wp, lp);
}

HWND make_window(const char* class_name, WNDPROC proc) {
    WNDCLASS wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = class_name;
    RegisterClass(&wc);
    return CreateWindowEx(0, class_name, mv::hidden_channel::kWindowTitle, 0, 0, 0, 0, 0, 0, 0, 0,
                          nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    bool trace = false, open = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--trace") == 0) trace = true;
        if (std::strcmp(argv[i], "--no-open") == 0) open = false;
    }
    const HWND hidden = make_window(mv::hidden_channel::kWindowClass, hub_proc);
    const HWND list = trace ? make_window("WaveHubTraceList", trace_proc) : 0;
    for (UINT i = 0; i < mixerGetNumDevs() && !g_mixer; ++i) {
        MIXERCAPS caps{};
        if (mixerGetDevCaps(i, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
        if (std::strncmp(caps.szPname, "Mervanto NT Mixer", 17) != 0) continue;
        if (mixerOpen(&g_mixer, i, 0, 0, MIXER_OBJECTF_MIXER) != MMSYSERR_NOERROR) g_mixer = 0;
    }
    if (!g_mixer) {
        say("no mixer");
        return 1;
    }
    mixerMessage(g_mixer, DRV_USER, 4097, hidden);
    if (list) mixerMessage(g_mixer, DRV_USER, 4100, list);
    if (open)
        say("open " + std::to_string(static_cast<LONG>(mixerMessage(g_mixer, DRV_USER, 4160, 0))));
    say("ready");
    MSG m{};
    while (GetMessage(&m, 0, 0, 0) > 0) DispatchMessage(&m);
    mixerMessage(g_mixer, DRV_USER, 4161, 0);
    mixerMessage(g_mixer, DRV_USER, 4097, 0);
    mixerClose(g_mixer);
    say("bye");
    std::_Exit(0);
}
