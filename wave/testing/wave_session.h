// The wave driver's session tests share this: a session with the simulated
// serial adapter on COM2, LmNtDrv loaded in the kernel host, PvWave32
// registered, and a stand-in for the hidden application (wave_hub) that holds
// the device; files on the session's drive; the programs of the test build.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kernel/testing/hosted_session.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/loader/process.h"
#include "platform/mm/installed_drivers.h"
#include "platform/mm/mmsystem.h"
#include "platform/mm/testing/pcm_format.h"
#include "platform/paths/win_paths.h"
#include "platform/testing/test_root.h"
#include "platform/window/window.h"
#include "sim/serial/wav_file.h"
#include "wave/driver_registration.h"

namespace mv::wave::testing {

using kernel::testing::HostedSession;
using kernel::testing::Program;
using namespace std::chrono_literals;

inline constexpr UINT kHubCommand = WM_APP + 1;
inline constexpr DWORD kGuardMs = 20000;

inline std::string host_of(const std::string& windows) {
    std::string path;
    EXPECT_TRUE(platform::to_host_path(windows, &path)) << windows;
    return path;
}

// A file of the session's drive: its Windows path.
inline std::string drive_file(const std::string& name) {
    const std::string folder = "C:\\wave";
    std::filesystem::create_directories(host_of(folder));
    return folder + "\\" + name;
}

inline WAVEFORMATEX pcm(DWORD rate, WORD channels, WORD bits) {
    return mv::testing::pcm_format(channels, rate, bits);
}

struct WaveSession : HostedSession {
    std::unique_ptr<Program> hub;

    WaveSession() {
        set_parameter("LmNtDrv", "ComPort", "COM2");
        EXPECT_TRUE(ok({"serialsim", "plug", "COM2"}));
        auto loaded = host({"driver", "load", "LmNtDrv"});
        EXPECT_EQ(loaded.error, 0u) << loaded.text;
        EXPECT_TRUE(register_wave_driver());
    }
    ~WaveSession() {
        if (hub) {
            if (const HWND w = hub_window()) PostMessage(w, WM_CLOSE, 0, 0);
            hub->until("bye", 10s);
            if (hub->wait(10000) == -1) hub->kill_now();
        }
        platform::close_installed_drivers();
    }

    // Starts the hub; its open's result.
    LONG start_hub(const std::vector<std::string>& args = {"--trace"}) {
        std::vector<std::string> argv{"wave_hub"};
        argv.insert(argv.end(), args.begin(), args.end());
        hub = std::make_unique<Program>(argv);
        const std::string open = hub->until("open ");
        EXPECT_FALSE(open.empty());
        EXPECT_EQ(hub->until("ready"), "ready");
        const LONG result = open.empty() ? 1 : std::stol(open.substr(5));
        if (result == 0) clear_heard();
        return result;
    }
    HWND hub_window() const { return FindWindow("PvTspHiddenWindow", nullptr); }
    // A command through the hub's channel: its result.
    LONG command(DWORD code, DWORD parameter = 0) {
        EXPECT_TRUE(PostMessage(hub_window(), kHubCommand, code, static_cast<LPARAM>(parameter)));
        const std::string prefix = "result " + std::to_string(code) + " ";
        const std::string line = hub->until(prefix);
        EXPECT_FALSE(line.empty()) << code;
        return line.empty() ? 1 : std::stol(line.substr(prefix.size()));
    }

    std::size_t heard_count() {
        auto r = host({"serialsim", "heard", "count"});
        return r.error ? 0 : std::stoul(r.text);
    }
    // What the adapter heard, once it heard at least `bytes` bytes.
    std::vector<std::uint8_t> heard(std::size_t bytes) {
        EXPECT_TRUE(mv::testing::wait_until([&] { return heard_count() >= bytes; }, kGuardMs))
            << heard_count() << " of " << bytes;
        const std::string file = drive_file("heard.wav");
        EXPECT_TRUE(ok({"serialsim", "heard", file}));
        std::string error;
        auto bytes_heard = sim::serial::read_wav_mulaw(host_of(file), &error);
        EXPECT_TRUE(bytes_heard) << error;
        return bytes_heard ? *bytes_heard : std::vector<std::uint8_t>{};
    }
    std::string commands() { return host({"serialsim", "commands"}).text; }
    // Forgets what the adapter heard so far (the commands' frames leave
    // bytes of their own in it).
    void clear_heard() { EXPECT_TRUE(ok({"serialsim", "heard", drive_file("before.wav")})); }
};

// A program of the session's drive under a name of its own: the build's
// wave_client.
inline std::string client_named(const std::string& name) {
    const std::string windows = "C:\\Program Files\\Mervanto\\" + name;
    std::filesystem::remove(host_of(windows));
    std::filesystem::create_symlink(mv::testing::program_dir() + "/wave_client", host_of(windows));
    return windows;
}

// Starts the program with one argument; the process handle, 0 when it did
// not start.
inline HANDLE start_client(const std::string& program, const std::string& argument) {
    std::string line = "\"" + program + "\" " + argument;
    STARTUPINFO si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcess(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &si, &pi))
        return 0;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// The started program's exit code once it has ended (0xDEAD when it did not
// start or end).
inline DWORD client_exit(HANDLE process) {
    if (!process) return 0xDEAD;
    DWORD code = 0xDEAD;
    if (WaitForSingleObject(process, kGuardMs) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code;
}

inline DWORD run_client(const std::string& program, const std::string& argument) {
    return client_exit(start_client(program, argument));
}

inline int run_to_end(Program& p, int timeout_ms = 120000) {
    return p.wait(timeout_ms);
}

}  // namespace mv::wave::testing
