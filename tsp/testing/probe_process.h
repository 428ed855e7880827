// A probe program of the provider's tests across processes, started with
// its arguments, and its output read line by line as it comes.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/child_output.h"
#include "platform/testing/test_root.h"

namespace mv::tsp::testing {

struct ProbeProcess {
    ProbeProcess(const std::string& program, const std::vector<std::string>& args,
                 std::chrono::milliseconds guard = std::chrono::seconds(120)) {
        int fd = -1;
        pid = mv::testing::spawn_program(program, args, &fd, true);
        if (pid > 0) out = std::make_unique<mv::testing::ChildOutput>(pid, fd, guard);
    }
    ~ProbeProcess() {
        out.reset();
        if (pid > 0) mv::testing::wait_child(pid, 10000);
    }
    ProbeProcess(const ProbeProcess&) = delete;
    ProbeProcess& operator=(const ProbeProcess&) = delete;

    pid_t pid = -1;
    std::unique_ptr<mv::testing::ChildOutput> out;
};

}  // namespace mv::tsp::testing
