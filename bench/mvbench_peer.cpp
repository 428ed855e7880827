// The peer processes of the cross-process benchmarks: clients of the hidden
// application, and the raw Unix-socket stand-ins of the baselines. Each
// prints "ready" once it is set up and ends when its standard input closes.
//
//   listen attach|register|open
//                           a client of the event record (registered with
//                           the hidden window, with the device opened), that
//                           reads every event it is woken for
//   copydata-load           a registered client that sends query 4103 to the
//                           hidden window again and again
//   echo-server PATH        answers each 540-byte block with 540 bytes
//   echo-load PATH          sends 540-byte blocks to an echo server again
//                           and again
//   relay IN OUT N M C      takes N-byte records from its one writer on IN
//                           and sends each as C records of M bytes to OUT
//   fanout IN OUT K N M     takes N-byte records from its writer on IN and
//                           sends each as M bytes to each of the K readers
//                           that connect to OUT
//   raw-reader PATH N [ack] reads N-byte records from PATH (answering each
//                           with one byte)
//   window                  a window that answers WM_COPYDATA at once
//                           (prints "ready <window>")
//   idle                    does nothing
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_session.h"
#include "common/command_block.h"
#include "common/system_commands.h"
#include "platform/window/window.h"

namespace {

using namespace mv;
using namespace mv::bench;

std::atomic<bool> g_stop{false};

void ready() {
    std::printf("ready\n");
    std::fflush(stdout);
}

// Ends the work when standard input closes; `wake` lets a blocked worker go.
void watch_input(std::function<void()> wake = {}) {
    std::thread([wake = std::move(wake)] {
        char c;
        while (read(0, &c, 1) > 0) {
        }
        g_stop = true;
        if (wake) wake();
    }).detach();
}

int listen_mode(HubClient::Level level) {
    HubClient client(true);
    if (!client.start(level)) return 1;
    ready();
    char c;
    while (read(0, &c, 1) > 0) {
    }
    client.stop();
    return 0;
}

int copydata_load() {
    HubClient client(true);
    if (!client.start(HubClient::Level::Register)) return 1;
    ready();
    watch_input();
    LRESULT r = 0;
    while (!g_stop && client.request(request_class::kCommand, client_command::kDeviceInUse, 0, r)) {
    }
    client.stop();
    return 0;
}

int accept_one(int listener) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    return fd;
}

int echo_server(const std::string& path) {
    const int listener = listen_unix(path);
    if (listener < 0) return 1;
    ready();
    std::vector<pollfd> fds{{0, POLLIN, 0}, {listener, POLLIN, 0}};
    std::uint8_t block[kCommandBlockSize];
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) return 0;
        if (fds[1].revents & POLLIN) {
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) fds.push_back({fd, POLLIN, 0});
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            if (!read_all(fds[i].fd, block, sizeof block) ||
                !write_all(fds[i].fd, block, sizeof block)) {
                close(fds[i].fd);
                fds.erase(fds.begin() + static_cast<long>(i--));
            }
        }
    }
}

int echo_load(const std::string& path) {
    const int fd = connect_unix(path);
    if (fd < 0) return 1;
    ready();
    watch_input();
    std::uint8_t block[kCommandBlockSize] = {};
    while (!g_stop && write_all(fd, block, sizeof block) && read_all(fd, block, sizeof block)) {
    }
    return 0;
}

int relay(const std::string& in, const std::string& out, std::size_t n, std::size_t m,
          std::size_t copies) {
    const int listener = listen_unix(in);
    const int next = connect_unix(out);
    if (listener < 0 || next < 0 || n == 0 || m == 0 || copies == 0) return 1;
    ready();
    watch_input();
    const int from = accept_one(listener);
    std::vector<std::uint8_t> record(std::max(n, m));
    while (!g_stop && read_all(from, record.data(), n)) {
        for (std::size_t i = 0; i < copies; ++i)
            if (!write_all(next, record.data(), m)) return 0;
    }
    return 0;
}

int fanout(const std::string& in, const std::string& out, int readers, std::size_t n,
           std::size_t m) {
    const int in_listener = listen_unix(in);
    const int out_listener = listen_unix(out);
    if (in_listener < 0 || out_listener < 0 || readers <= 0 || n == 0 || m == 0) return 1;
    ready();
    watch_input();
    std::vector<int> to;
    for (int i = 0; i < readers; ++i) {
        const int fd = accept4(out_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return 1;
        to.push_back(fd);
    }
    const int from = accept_one(in_listener);
    std::vector<std::uint8_t> record(std::max(n, m));
    while (!g_stop && read_all(from, record.data(), n)) {
        for (int fd : to)
            if (!write_all(fd, record.data(), m)) return 0;
    }
    return 0;
}

int raw_reader(const std::string& path, std::size_t n, bool ack) {
    const int fd = connect_unix(path);
    if (fd < 0 || n == 0) return 1;
    ready();
    watch_input([fd] { shutdown(fd, SHUT_RDWR); });
    std::vector<std::uint8_t> record(n);
    const std::uint8_t one = 1;
    while (!g_stop && read_all(fd, record.data(), n)) {
        if (ack && !write_all(fd, &one, 1)) break;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> a(argv + 1, argv + argc);
    auto size = [&](std::size_t i) {
        return i < a.size() ? static_cast<std::size_t>(std::strtoul(a[i].c_str(), nullptr, 10)) : 0;
    };
    if (a.empty()) return 2;
    if (a[0] == "listen" && a.size() == 2) {
        if (a[1] == "attach") return listen_mode(HubClient::Level::Attach);
        if (a[1] == "register") return listen_mode(HubClient::Level::Register);
        if (a[1] == "open") return listen_mode(HubClient::Level::Open);
    }
    if (a[0] == "copydata-load") return copydata_load();
    if (a[0] == "echo-server" && a.size() == 2) return echo_server(a[1]);
    if (a[0] == "echo-load" && a.size() == 2) return echo_load(a[1]);
    if (a[0] == "relay" && a.size() == 6) return relay(a[1], a[2], size(3), size(4), size(5));
    if (a[0] == "fanout" && a.size() == 6)
        return fanout(a[1], a[2], static_cast<int>(size(3)), size(4), size(5));
    if (a[0] == "raw-reader" && a.size() >= 3)
        return raw_reader(a[1], size(2), a.size() > 3 && a[3] == "ack");
    if (a[0] == "window") {
        // A window that answers WM_COPYDATA at once with the microseconds
        // since the monotonic time at the start of its data.
        WNDCLASS wc{};
        wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m != WM_COPYDATA) return DefWindowProc(h, m, w, l);
            const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
            std::int64_t t0 = 0;
            std::memcpy(&t0, cds->lpData, 8);
            timespec ts{};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            return static_cast<LRESULT>(ts.tv_sec * 1000000000LL + ts.tv_nsec - t0) / 1000;
        };
        wc.lpszClassName = "MvBenchPeer";
        if (!RegisterClass(&wc)) return 1;
        const HWND w =
            CreateWindowEx(0, "MvBenchPeer", "bench peer", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
        if (!w) return 1;
        std::printf("ready %u\n", static_cast<unsigned>(w));
        std::fflush(stdout);
        watch_input([w] { PostMessage(w, WM_QUIT, 0, 0); });
        MSG m;
        while (GetMessage(&m, 0, 0, 0) > 0) DispatchMessage(&m);
        return 0;
    }
    if (a[0] == "idle") {
        ready();
        char c;
        while (read(0, &c, 1) > 0) {
        }
        return 0;
    }
    std::fprintf(stderr, "mvbench_peer: unknown mode\n");
    return 2;
}
