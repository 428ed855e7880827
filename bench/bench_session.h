// What the cross-process benchmarks share: a session as a user runs it (the
// kernel host with a simulated USB adapter plugged and PvHide32 driving it),
// peer processes of the benchmark's own program mvbench_peer (clients of the
// hidden application and the raw baselines), the raw Unix-socket helpers the
// baselines are made of, and the statistics printed as counters.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/event_client.h"
#include "platform/core/win_types.h"
#include "platform/testing/test_root.h"

namespace mv::bench {

using Clock = std::chrono::steady_clock;

// Microseconds between two instants.
double micros(Clock::time_point from, Clock::time_point to);

// A sorted copy's value at fraction q (0.5: the median).
double percentile(std::vector<double> samples, double q);

// A program of the build started with a pipe on its standard output and
// one on its standard input. Closing the input tells a peer to end; the
// destructor does that and waits (killing what does not end in time).
class Peer {
  public:
    Peer(const std::string& program, const std::vector<std::string>& args);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The next line it prints, without its end; false after `timeout` or at
    // the end of its output.
    bool read_line(std::string& line, std::chrono::milliseconds timeout);
    // Reads lines until one begins with `prefix`; false when none comes.
    bool wait_for(const std::string& prefix, std::chrono::milliseconds timeout,
                  std::string* line = nullptr);
    // Writes a line to its standard input.
    bool say(const std::string& line);
    // Closes its input and waits for its end.
    void finish();

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    std::string buffered_;
};

// A peer running `mvbench_peer <args>` that has said "ready" (null when it
// did not).
std::unique_ptr<Peer> start_peer(const std::vector<std::string>& args);

// A session of its own: a fresh root with the build's files installed,
// PvHide32 set to drive a USB adapter, the kernel host with the simulated
// adapter plugged and PvHide32 running with its hidden window. ok() is
// false (and why() says why) when any of it failed.
class HubSession {
  public:
    HubSession();
    ~HubSession();
    HubSession(const HubSession&) = delete;
    HubSession& operator=(const HubSession&) = delete;

    bool ok() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    const std::string& root() const { return root_.path(); }
    HWND window() const { return window_; }
    pid_t hidden_pid() const { return hidden_; }
    pid_t host_pid() const { return host_; }

  private:
    mv::testing::ScopedTestRoot root_;
    std::string why_;
    pid_t hidden_ = -1;
    pid_t host_ = -1;
    HWND window_ = 0;
};

// A client of the hidden application as the provider's link is one: it
// attaches to the PSTN event record, registers with the hidden window and,
// when asked, opens the device. With `drain` a thread of its own reads every
// event it is woken for; without, the caller reads through events().
class HubClient {
  public:
    enum class Level { Attach, Register, Open };
    explicit HubClient(bool drain) : drain_(drain) {}
    ~HubClient() { stop(); }
    HubClient(const HubClient&) = delete;
    HubClient& operator=(const HubClient&) = delete;

    bool start(Level level);
    void stop();
    // Sends a request block to the hidden window and waits for its answer.
    bool request(DWORD cls, DWORD command, DWORD parameter, LRESULT& result,
                 const std::string& text = {});
    EventClient& events() { return client_; }

  private:
    void drain();

    const bool drain_;
    EventClient client_{EventChannel::Pstn};
    HWND window_ = 0;
    bool registered_ = false;
    bool opened_ = false;
    bool stopping_ = false;
    std::thread reader_;
};

// Raw Unix stream sockets, the stuff of the baselines.
int listen_unix(const std::string& path);
int connect_unix(const std::string& path);
bool write_all(int fd, const void* data, std::size_t size);
bool read_all(int fd, void* data, std::size_t size);

// Context switches (voluntary and not) of every thread of a process, by
// thread name; a thread that ended meanwhile is not counted.
struct ThreadSwitches {
    pid_t tid;
    std::string name;
    std::uint64_t switches;
};
std::vector<ThreadSwitches> thread_switches(pid_t pid);

}  // namespace mv::bench
