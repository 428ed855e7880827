// lmdevice: a program that uses the kernel driver's device the way its
// clients do, through the kernel host from a process of its own: it opens
// "\\.\LmDevice0", opens the port, keeps event and long-event requests
// pending and prints every event, sends commands, plays a WAV file to the
// device and records what the device says, or streams the counter pattern
// both ways and checks what comes back. For tests and for people.
//
//   lmdevice [--seconds S] [--events N] [--until CODE] [--command C[:P]]...
//            [--every MS C[:P]] [--play F.wav] [--record F.wav] [--counter]
//            [--name \\.\LmDevice0 | --interface {class GUID}] [--reset]
//
// It runs for S seconds (5), or until N events came, or until event CODE
// came, or (with --play or --record-bytes) until the file has been played
// and at least B bytes recorded; --every sends one more command every MS
// milliseconds meanwhile.
//
// --interface opens the first instance of the device interface class that
// SetupAPI lists (printing "path <path>"); --reset sends LUMO_RESET after
// the open.
//
// Prints "open <status>", "event <code> <parameter>", "long <code> <hex>",
// "command <code> <status>", "played <bytes>", "recorded <bytes>",
// "counter <report>", "closed"; ends 0 when the device opened.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/core/lumo_codes.h"
#include "platform/core/guid.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/hid/setupapi.h"
#include "sim/serial/counter_check.h"
#include "sim/serial/wav_file.h"

namespace {

using namespace mv::kernel;
using Clock = std::chrono::steady_clock;

std::mutex g_print;
std::atomic<bool> g_stop{false};
std::atomic<int> g_events{0};
std::atomic<int> g_until{-1};
std::atomic<bool> g_seen_until{false};

void count_event(int code) {
    ++g_events;
    if (code == g_until) g_seen_until = true;
}

void say(const std::string& line) {
    std::lock_guard lock(g_print);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

struct Pending {
    OVERLAPPED ov{};
    std::vector<std::uint8_t> buffer;
};

// Keeps `depth` requests of one kind in flight and hands each completion to
// `done`; `refill` fills a write's buffer (false: nothing more to write).
void stream(HANDLE h, DWORD code, std::size_t depth, std::size_t size,
            const std::function<void(const std::uint8_t*, DWORD)>& done,
            const std::function<bool(std::vector<std::uint8_t>&)>& refill = nullptr) {
    std::deque<Pending> pending;
    auto issue = [&] {
        pending.emplace_back();
        Pending& p = pending.back();
        bool writing = code == LUMO_WRITE;
        if (writing) {
            if (!refill(p.buffer)) {
                pending.pop_back();
                return false;
            }
        } else {
            p.buffer.resize(size);
        }
        BOOL ok =
            writing ? DeviceIoControl(h, code, p.buffer.data(), static_cast<DWORD>(p.buffer.size()),
                                      nullptr, 0, nullptr, &p.ov)
                    : DeviceIoControl(h, code, nullptr, 0, p.buffer.data(),
                                      static_cast<DWORD>(p.buffer.size()), nullptr, &p.ov);
        if (!ok && GetLastError() != ERROR_IO_PENDING) {
            pending.pop_back();
            return false;
        }
        return true;
    };
    while (!g_stop && pending.size() < depth && issue()) {
    }
    while (!pending.empty()) {
        Pending& p = pending.front();
        while (!g_stop && !HasOverlappedIoCompleted(&p.ov))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (g_stop) break;
        DWORD n = 0;
        if (GetOverlappedResult(h, &p.ov, &n, TRUE)) done(p.buffer.data(), n);
        pending.pop_front();
        if (!g_stop) issue();
    }
    // This thread's requests go with it.
    CancelIo(h);
    for (Pending& p : pending) {
        DWORD n = 0;
        GetOverlappedResult(h, &p.ov, &n, TRUE);
    }
}

std::string hex(const std::uint8_t* b, DWORD n) {
    std::string s;
    char x[4];
    for (DWORD i = 0; i < n; ++i) {
        std::snprintf(x, sizeof x, "%02X", b[i]);
        s += x;
    }
    return s;
}

// The path of the first interface of the class SetupAPI lists, or "".
std::string first_interface(const std::string& class_text) {
    auto guid = mv::platform::guid_from_string(class_text);
    if (!guid) return "";
    HDEVINFO list = SetupDiGetClassDevs(&*guid, nullptr, 0, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (list == INVALID_HANDLE_VALUE) return "";
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    std::string path;
    if (SetupDiEnumDeviceInterfaces(list, nullptr, &*guid, 0, &data)) {
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetail(list, &data, nullptr, 0, &size, nullptr);
        std::vector<std::uint8_t> buffer(size);
        auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA>(buffer.data());
        if (size >= sizeof *detail) {
            detail->cbSize = sizeof *detail;
            if (SetupDiGetDeviceInterfaceDetail(list, &data, detail, size, nullptr, nullptr))
                path = detail->DevicePath;
        }
    }
    SetupDiDestroyDeviceInfoList(list);
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    std::string name = "\\\\.\\LmDevice0", play, record;
    double seconds = 5;
    int want_events = 0;
    std::size_t record_bytes = 0;
    bool counter = false, reset = false;
    std::string interface_class;
    std::vector<std::pair<int, int>> commands;
    std::pair<int, int> every_command{-1, -1};
    long every_ms = 0;
    auto parse_command = [](const std::string& c) {
        auto colon = c.find(':');
        return std::pair<int, int>{std::atoi(c.c_str()), colon == std::string::npos
                                                             ? -1
                                                             : std::atoi(c.c_str() + colon + 1)};
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--seconds")
            seconds = std::atof(next().c_str());
        else if (a == "--events")
            want_events = std::atoi(next().c_str());
        else if (a == "--play")
            play = next();
        else if (a == "--record")
            record = next();
        else if (a == "--record-bytes")
            record_bytes = std::strtoul(next().c_str(), nullptr, 10);
        else if (a == "--counter")
            counter = true;
        else if (a == "--name")
            name = next();
        else if (a == "--interface")
            interface_class = next();
        else if (a == "--reset")
            reset = true;
        else if (a == "--until")
            g_until = std::atoi(next().c_str());
        else if (a == "--command")
            commands.push_back(parse_command(next()));
        else if (a == "--every") {
            every_ms = std::atol(next().c_str());
            every_command = parse_command(next());
        } else {
            std::fprintf(stderr,
                         "usage: lmdevice [--seconds S] [--events N] [--until CODE] "
                         "[--command C[:P]]... [--every MS C[:P]] [--play F.wav] [--record F.wav] "
                         "[--record-bytes B] [--counter] [--name N | --interface GUID] "
                         "[--reset]\n");
            return 2;
        }
    }
    std::vector<std::uint8_t> to_play;
    if (!play.empty()) {
        std::string error;
        auto audio = mv::sim::serial::read_wav_mulaw(play, &error);
        if (!audio) {
            std::fprintf(stderr, "lmdevice: %s\n", error.c_str());
            return 2;
        }
        to_play = std::move(*audio);
    }

    if (!interface_class.empty()) {
        name = first_interface(interface_class);
        if (name.empty()) {
            say("no interface " + interface_class);
            return 1;
        }
        say("path " + name);
    }
    HANDLE h = CreateFile(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, 0);
    if (h == INVALID_HANDLE_VALUE) {
        say("open failed " + std::to_string(GetLastError()));
        return 1;
    }
    DWORD result = 0, n = 0;
    BOOL opened = DeviceIoControl(h, LUMO_OPEN_PORT, nullptr, 0, &result, 4, &n, nullptr);
    say("open " + std::string(opened ? "ok" : "failed " + std::to_string(GetLastError())));
    if (!opened) {
        CloseHandle(h);
        return 1;
    }
    if (reset) {
        DWORD status = 0;
        BOOL ok = DeviceIoControl(h, LUMO_RESET, nullptr, 0, &status, 4, &n, nullptr);
        say("reset " + std::string(ok ? "ok" : "failed " + std::to_string(GetLastError())));
    }
    // Unity volume both ways, so the audio passes as it is.
    DWORD unity = kReceiveBit | kTransmitBit | 16;
    DeviceIoControl(h, LUMO_SET_VOLUME, &unity, 4, nullptr, 0, &n, nullptr);

    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        stream(h, LUMO_EVENT, 8, 2, [](const std::uint8_t* b, DWORD got) {
            say("event " + std::to_string(got ? b[0] : 0) + " " +
                std::to_string(got > 1 ? b[1] : 0));
            count_event(got ? b[0] : 0);
        });
    });
    threads.emplace_back([&] {
        stream(h, LUMO_LONG_EVENT, 2, 257, [](const std::uint8_t* b, DWORD got) {
            say("long " + std::to_string(got ? b[0] : 0) + " " + hex(b + 1, got ? got - 1 : 0));
            count_event(got ? b[0] : 0);
        });
    });
    std::mutex audio_mutex;
    std::vector<std::uint8_t> recorded;
    if (!record.empty() || counter)
        threads.emplace_back([&] {
            stream(h, LUMO_READ, 8, 160, [&](const std::uint8_t* b, DWORD got) {
                std::lock_guard lock(audio_mutex);
                recorded.insert(recorded.end(), b, b + got);
            });
        });
    std::atomic<std::size_t> played{0};
    std::uint8_t next_count = 0;
    if (!to_play.empty() || counter)
        threads.emplace_back([&] {
            stream(
                h, LUMO_WRITE, 8, 160, [&](const std::uint8_t*, DWORD got) { played += got; },
                [&](std::vector<std::uint8_t>& buffer) {
                    if (counter) {
                        buffer = mv::sim::serial::counter_bytes(next_count, 160);
                        next_count = static_cast<std::uint8_t>(next_count + 160);
                        return true;
                    }
                    static std::size_t at = 0;
                    if (at >= to_play.size()) return false;
                    std::size_t chunk = std::min<std::size_t>(160, to_play.size() - at);
                    buffer.assign(to_play.begin() + static_cast<long>(at),
                                  to_play.begin() + static_cast<long>(at + chunk));
                    at += chunk;
                    return true;
                });
        });

    auto start = Clock::now();
    auto deadline = start + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto send = [&](int code, int parameter) {
        std::uint8_t in[2] = {static_cast<std::uint8_t>(code),
                              static_cast<std::uint8_t>(parameter < 0 ? 0 : parameter)};
        DWORD count = 0;
        BOOL ok = DeviceIoControl(h, LUMO_COMMAND, in, parameter < 0 ? 1 : 2, nullptr, 0, &count,
                                  nullptr);
        say("command " + std::to_string(code) + " " +
            (ok ? "ok" : "failed " + std::to_string(GetLastError())));
    };
    for (const auto& [code, parameter] : commands) {
        send(code, parameter);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    say("ready");
    auto next_every = Clock::now() + std::chrono::milliseconds(every_ms);
    auto audio_done = [&] {
        if (to_play.empty() && record_bytes == 0) return false;
        std::lock_guard lock(audio_mutex);
        return played >= to_play.size() && recorded.size() >= record_bytes;
    };
    while (Clock::now() < deadline && (want_events == 0 || g_events < want_events) &&
           !g_seen_until && !audio_done()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (every_ms > 0 && Clock::now() >= next_every) {
            send(every_command.first, every_command.second);
            next_every += std::chrono::milliseconds(every_ms);
        }
    }
    g_stop = true;
    for (auto& t : threads) t.join();

    if (!to_play.empty()) say("played " + std::to_string(played.load()));
    if (counter) say("counter " + mv::sim::serial::check_counter(recorded).text());
    if (!record.empty()) {
        std::string error;
        if (!mv::sim::serial::write_wav_mulaw(record, recorded, &error))
            say("record failed " + error);
        say("recorded " + std::to_string(recorded.size()));
    }
    DeviceIoControl(h, LUMO_CLOSE_PORT, nullptr, 0, &result, 4, &n, nullptr);
    CloseHandle(h);
    say("closed");
    return 0;
}
