// Tests of the kernel drivers as their clients meet them: a session of the
// case's own whose kernel host (the session's mvkhost, with the simulated
// machine) loads a driver by name, and programs in other processes.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/kernelhost/khost_client.h"
#include "platform/testing/test_root.h"

namespace mv::kernel::testing {

class HostedSession {
  public:
    // Installs the build's files (and the WDM-core test driver as the
    // service "LmWdmCore") into the session, and LmNtDrv's service keys
    // (demand start).
    HostedSession();
    ~HostedSession();

    // A steering request to the host (serialsim, machine, driver ...).
    khost::ControlResult host(const std::vector<std::string>& args);
    bool ok(const std::vector<std::string>& args);
    // Writes a value of the driver's Parameters key.
    void set_parameter(const std::string& driver, const std::string& name, const std::string& text);
    void set_parameter(const std::string& driver, const std::string& name, unsigned value);
    const std::string& root() const { return root_.path(); }

  private:
    mv::testing::ScopedTestRoot root_;
};

// A program of the build run with its output read line by line.
class Program {
  public:
    explicit Program(const std::vector<std::string>& argv);
    ~Program();
    // The next line, or "" at its end or after `timeout`.
    std::string line(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Lines until one that starts with `prefix` (returned), "" when none came.
    std::string until(const std::string& prefix,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));
    const std::vector<std::string>& lines() const { return lines_; }
    int wait(int timeout_ms = 60000);
    void kill_now();
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
    std::vector<std::string> lines_;
};

// What an mvctl command printed first, once it has ended.
std::string mvctl_line(const std::vector<std::string>& args);

}  // namespace mv::kernel::testing
