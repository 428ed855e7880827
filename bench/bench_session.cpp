/*
 * Starts, drives and ends the processes that a cross-process benchmark measures, and supplies its
 * socket, timing and counting helpers. A Peer is a child process spoken to in lines over two
 * pipes, and a HubSession brings up the whole installation in a fixed order and takes it down in
 * its destructor. A HubClient climbs from attaching to registering to opening, recording how far
 * it got so that stopping undoes just those steps. Set-up failures are kept as state, not thrown,
 * so callers must check started(), ok() or the returned value before going on.
 */
#include "bench/bench_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/command_block.h"
#include "common/command_results.h"
#include "common/hidden_channel.h"
#include "platform/kernelhost/khost_client.h"
#include "platform/loader/install_layout.h"
#include "platform/registry/registry.h"
#include "platform/window/window.h"
#include "sim/usb/usbsim_client.h"

extern char** environ;

namespace mv::bench {
namespace {

using namespace std::chrono_literals;

constexpr auto kGuard = 20s;  // the longest any step of a set-up may take

bool set_dword(HKEY key, const char* name, DWORD value) {
    return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                         sizeof value) == 0;
}

// Waits for a child's end; kills it when it does not end in time.
void reap(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    int status = 0;
    // Zero means the child still runs; its pid or an error ends the loop, so a pid that is no
    // child of this process returns at once.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            // After SIGKILL a blocking wait is needed to collect the child, or it would stay
            // behind as a zombie.
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(2ms);
    }
}

}  // namespace

double micros(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
}

double percentile(std::vector<double> samples, double q) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    // Rounds to the nearest rank instead of interpolating. With 2000 samples and q 0.9, 0.9 * 1999
    // + 0.5 is 1799.6, so index 1799 is taken; with 4 samples the median is index 2, the upper of
    // the middle two.
    const auto at = static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(at, samples.size() - 1)];
}

Peer::Peer(const std::string& program, const std::vector<std::string>& args) {
    int out[2], in[2];
    // Close-on-exec keeps these descriptors out of peers spawned later. A copy of the input's
    // write end held by another peer would keep this one from seeing end of file when finish()
    // closes it. The dup2 copies on 0 and 1 do not carry the flag, so they survive the exec.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    if (pipe2(in, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return;
    }
    const std::string path = mv::testing::program_dir() + "/" + program;
    std::vector<std::string> all{path};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `all`, which must not change from here until the
    // spawn.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends; while it held the write end itself, read_line would
    // never see the end of the output.
    close(out[1]);
    close(in[0]);
    pid_ = pid;
    out_ = out[0];
    in_ = in[1];
}

Peer::~Peer() {
    finish();
    if (out_ >= 0) close(out_);
}

bool Peer::read_line(std::string& line, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The buffer is searched before the clock is looked at, so a line that has already arrived
        // is returned even with no time left.
        if (auto end = buffered_.find('\n'); end != std::string::npos) {
            line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (out_ < 0 || left.count() <= 0) return false;
        pollfd p{out_, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        char chunk[512];
        const ssize_t n = read(out_, chunk, sizeof chunk);
        // At the end of the output, text without a closing newline stays in the buffer and is not
        // returned as a line.
        if (n <= 0) return false;
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

bool Peer::wait_for(const std::string& prefix, std::chrono::milliseconds timeout,
                    std::string* found) {
    const auto deadline = Clock::now() + timeout;
    std::string line;
    // One deadline covers all the lines, so a talkative peer cannot stretch the wait. Lines that
    // do not match are dropped.
    while (read_line(
        line, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()))) {
        if (line.rfind(prefix, 0) == 0) {
            if (found) *found = line;
            return true;
        }
    }
    return false;
}

bool Peer::say(const std::string& line) {
    return in_ >= 0 && write_all(in_, (line + "\n").data(), line.size() + 1);
}

void Peer::finish() {
    if (in_ >= 0) {
        close(in_);
        in_ = -1;
    }
    if (pid_ > 0) {
        reap(pid_, 10s);
        pid_ = -1;
    }
}

std::unique_ptr<Peer> start_peer(const std::vector<std::string>& args) {
    auto peer = std::make_unique<Peer>("mvbench_peer", args);
    // On failure the unique_ptr destroys the peer, which closes its input and waits for it.
    if (!peer->started() || !peer->wait_for("ready", kGuard)) return nullptr;
    return peer;
}

HubSession::HubSession() {
    if (!platform::install_system_files(mv::testing::program_dir())) {
        why_ = "the build's files could not be installed";
        return;
    }
    HKEY key = 0;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, hidden_channel::kMachineKey, 0, nullptr, 0,
                       KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0) {
        why_ = "no machine key";
        return;
    }
    // The settings are written before PvHide32 is started further down.
    set_dword(key, "Com-Port", 96);
    set_dword(key, "Handle USB", 1);
    RegCloseKey(key);
    if (!sim::usb::UsbSimClient::plug(10)) {
        why_ = "the kernel host did not plug the adapter";
        return;
    }
    // Text that is no number gives 0, and the destructor waits only for a pid above 0.
    host_ = static_cast<pid_t>(std::atoi(khost::host_control({"host", "pid"}, false).text.c_str()));
    hidden_ = mv::testing::spawn_program("PvHide32", {});
    if (hidden_ <= 0) {
        why_ = "PvHide32 did not start";
        return;
    }
    const auto deadline = Clock::now() + kGuard;
    while ((window_ = FindWindow(hidden_channel::kWindowClass, nullptr)) == 0) {
        if (Clock::now() > deadline) {
            why_ = "PvHide32 made no window";
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
}

HubSession::~HubSession() {
    // The guard matters: hidden_ starts as -1, and kill(-1, ...) would signal every process the
    // user may signal.
    if (hidden_ > 0) {
        kill(hidden_, SIGTERM);
        reap(hidden_, 10s);
    }
    khost::host_control({"host", "stop"}, false);
    if (host_ > 0) {
        // Not a child of this process: wait until it has gone.
        const auto deadline = Clock::now() + 10s;
        while (kill(host_, 0) == 0 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    }
}

bool HubClient::start(Level level) {
    if (client_.attach() != 0) return false;
    // The reader starts before registering, so events that arrive during the requests below are
    // already being read.
    if (drain_) reader_ = std::thread([this] { drain(); });
    if (level == Level::Attach) return true;
    window_ = FindWindow(hidden_channel::kWindowClass, nullptr);
    LRESULT r = 0;
    if (!window_ || !request(request_class::kRegister, 0, 0, r, "bench")) return false;
    registered_ = true;
    if (level == Level::Register) return true;
    if (!request(request_class::kOpenPlug, 0, 0, r) || static_cast<DWORD>(r) != cmd_result::kOpened)
        return false;
    opened_ = true;
    return true;
}

void HubClient::stop() {
    LRESULT r = 0;
    // Undone in the reverse order of start(); the flags make a second call, such as the
    // destructor's, skip both requests.
    if (opened_) request(request_class::kClosePlug, 0, 0, r);
    if (registered_) request(request_class::kUnregister, 0, 0, r, "bench");
    opened_ = registered_ = false;
    // Set before the wake, so that the reader finds it when it returns from its endless wait. The
    // join comes before detach because the reader still uses client_.
    stopping_ = true;
    client_.wake();
    if (reader_.joinable()) reader_.join();
    client_.detach();
}

bool HubClient::request(DWORD cls, DWORD command, DWORD parameter, LRESULT& result,
                        const std::string& text) {
    const CommandBlock block = text.empty() ? make_command_block(cls, command, parameter)
                                            : make_text_block(cls, command, parameter, text);
    return client_.send_request(window_, block, 20000, result);
}

void HubClient::drain() {
    std::uint8_t data[kEventDataSize];
    while (!stopping_) {
        client_.wait(INFINITE);
        // Reads until the record is empty, as one wake-up may stand for more than one event.
        while (client_.read(data, sizeof data).kind != record_kind::kEmpty) {
        }
    }
}

// A stream socket bound (or connected) to `path`; -1 on failure.
int unix_socket(const std::string& path, bool listening) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Equal length is refused too, because the terminating null needs a byte of its own.
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A socket file left at this path would make bind fail with "address in use".
    if (listening) unlink(path.c_str());
    const auto* a = reinterpret_cast<sockaddr*>(&addr);
    const bool ok = listening ? bind(fd, a, sizeof addr) == 0 && listen(fd, 64) == 0
                              : connect(fd, a, sizeof addr) == 0;
    if (!ok) {
        close(fd);
        return -1;
    }
    return fd;
}

int listen_unix(const std::string& path) {
    return unix_socket(path, true);
}

int connect_unix(const std::string& path) {
    return unix_socket(path, false);
}

bool write_all(int fd, const void* data, std::size_t size) {
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a vanished reader into an error return instead of a SIGPIPE that
        // would end the benchmark.
        const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // Peer::say passes a pipe, on which send fails with ENOTSOCK; plain write takes over for
        // it.
        if (n < 0 && errno == ENOTSOCK) {
            const ssize_t w = write(fd, p, size);
            if (w <= 0) return false;
            p += w;
            size -= static_cast<std::size_t>(w);
            continue;
        }
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool read_all(int fd, void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        // End of file before `size` bytes counts as failure. Short reads are joined: 540 bytes may
        // come as 300 and then 240.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::vector<ThreadSwitches> thread_switches(pid_t pid) {
    std::vector<ThreadSwitches> out;
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(task.c_str());
    if (!dir) return out;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        ThreadSwitches t{static_cast<pid_t>(std::atoi(e->d_name)), {}, 0};
        std::ifstream status(task + "/" + e->d_name + "/status");
        std::string line;
        bool seen = false;
        while (std::getline(status, line)) {
            if (line.rfind("Name:", 0) == 0) {
                std::istringstream words(line.substr(5));
                words >> t.name;
            } else if (line.find("ctxt_switches:") != std::string::npos) {
                // Matches both the voluntary and the nonvoluntary line, so 12 and 3 add up to 15.
                t.switches += std::strtoull(line.substr(line.find(':') + 1).c_str(), nullptr, 10);
                seen = true;
            }
        }
        // A thread that ended after being listed has no status to read, so nothing was seen and it
        // is left out.
        if (seen) out.push_back(t);
    }
    closedir(dir);
    return out;
}

}  // namespace mv::bench
