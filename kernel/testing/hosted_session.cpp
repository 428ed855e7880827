/*
 * Sets up driver files and service keys for a kernel host, passes control requests to that host,
 * and runs child programs whose output is read through a descriptor. HostedSession does its setup
 * in the constructor and stops the host in the destructor. Program buffers raw output until a
 * whole line is there, and tracks the child by a pid that turns to -1 once the child is reaped.
 */
#include "kernel/testing/hosted_session.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "hidden/hardware_setup/kernel_driver_keys.h"
#include "platform/loader/install_layout.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"

namespace mv::kernel::testing {

// The member root_ is constructed before this body runs, so the test root is already in place when
// the files and keys are written.
HostedSession::HostedSession() {
    unsetenv("MERVANTO_KHOST");
    platform::install_system_files(mv::testing::program_dir(), {"mv_wdm_core_driver.so"});
    std::string image = platform::system_directory() + "\\mv_wdm_core_driver.dll";
    HKEY key = 0;
    RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\LmWdmCore", 0, nullptr,
                   0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    // The size counts the terminating NUL, which registry strings are stored with.
    RegSetValueEx(key, "ImagePath", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(image.c_str()),
                  static_cast<DWORD>(image.size() + 1));
    RegCloseKey(key);
    // RegCreateKeyEx also creates the missing keys along the path, so Devices and LmDevice need no
    // calls of their own.
    RegCreateKeyEx(HKEY_LOCAL_MACHINE,
                   "SYSTEM\\CurrentControlSet\\Services\\LmWdmCore\\Devices\\LmDevice\\0", 0,
                   nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegCloseKey(key);
    // LmNtDrv's keys as the hidden application writes them, started by the
    // tests (on demand) rather than at the host's start.
    hidden::RegisterKernelDriver();
    key = 0;
    // This opens the key without creating it, so the registration above has to come first.
    RegOpenKeyEx(HKEY_LOCAL_MACHINE, hidden::kDriverServiceKey, 0, KEY_ALL_ACCESS, &key);
    const DWORD demand = 3;
    RegSetValueEx(key, "Start", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&demand), 4);
    RegCloseKey(key);
}

// Runs before root_ is destroyed, so the host is told to stop while the test root still exists.
HostedSession::~HostedSession() {
    khost::host_control({"host", "stop"}, false);
}

khost::ControlResult HostedSession::host(const std::vector<std::string>& args) {
    return khost::host_control(args);
}

bool HostedSession::ok(const std::vector<std::string>& args) {
    return host(args).error == 0;
}

// Creates the key if it is missing; the caller owns the handle and must close it.
static HKEY parameters_key(const std::string& driver) {
    HKEY key = 0;
    std::string path = "SYSTEM\\CurrentControlSet\\Services\\" + driver + "\\Parameters";
    RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                   nullptr);
    return key;
}

void HostedSession::set_parameter(const std::string& driver, const std::string& name,
                                  const std::string& text) {
    HKEY key = parameters_key(driver);
    RegSetValueEx(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                  static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

void HostedSession::set_parameter(const std::string& driver, const std::string& name,
                                  unsigned value) {
    HKEY key = parameters_key(driver);
    DWORD v = value;
    RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    RegCloseKey(key);
}

// The first element is the program and the rest its arguments, so argv must not be empty.
Program::Program(const std::vector<std::string>& argv) {
    pid_ = mv::testing::spawn_program(argv[0], {argv.begin() + 1, argv.end()}, &out_);
}

Program::~Program() {
    if (pid_ > 0 && wait(0) == -1) kill_now();
    if (out_ >= 0) close(out_);
}

// Text after the newline stays in pending_ for the next call: if a read brings "open ok\nrea",
// this returns "open ok" and keeps "rea". Each returned line is also added to lines_.
std::string Program::line(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string l = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            lines_.push_back(l);
            return l;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (out_ < 0 || left.count() <= 0) return "";
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
        char buffer[4096];
        ssize_t n = read(out_, buffer, sizeof buffer);
        // At the end of output the descriptor becomes -1, so it is neither polled nor closed
        // again. A last line without a newline is given one, and the next pass returns it.
        if (n <= 0) {
            close(out_);
            out_ = -1;
            if (pending_.empty()) return "";
            pending_ += '\n';
            continue;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

// One deadline covers all the lines read, however many are skipped; the skipped ones remain
// available from lines().
std::string Program::until(const std::string& prefix, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return "";
        std::string l = line(left);
        if (l.rfind(prefix, 0) == 0) return l;
        // An empty result alone may be a blank line, so the search ends early only once the output
        // is closed too.
        if (l.empty() && out_ < 0) return "";
    }
}

// The exit code is handed out once: after that pid_ is -1 and further calls return -1, as they
// also do when the wait times out.
int Program::wait(int timeout_ms) {
    if (pid_ <= 0) return -1;
    int code = mv::testing::wait_child(pid_, timeout_ms);
    if (code != -1) pid_ = -1;
    return code;
}

void Program::kill_now() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    mv::testing::wait_child(pid_, 20000);
    pid_ = -1;
}

// If the command is still running after the 30 second wait, Program's destructor kills it.
std::string mvctl_line(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"mvctl"};
    argv.insert(argv.end(), args.begin(), args.end());
    Program p(argv);
    const std::string line = p.line();
    p.wait(30000);
    return line;
}

}  // namespace mv::kernel::testing
