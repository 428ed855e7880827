// Test support: a pipe by which a forked child and its parent hand each other
// 32-bit values (a window handle, "ready", "done"), so cross-process tests
// synchronise on events rather than sleeps.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace mv::testing {

class Handshake {
  public:
    Handshake() {
        if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
    }
    ~Handshake() {
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }
    Handshake(const Handshake&) = delete;
    Handshake& operator=(const Handshake&) = delete;

    void put(std::uint32_t v) {
        ssize_t n;
        do {
            n = write(fds_[1], &v, sizeof v);
        } while (n < 0 && errno == EINTR);
    }

    // False when nothing came within `timeout_ms` (a failure guard, not a
    // synchronisation).
    bool get(std::uint32_t* v, int timeout_ms = 10000) {
        pollfd p{fds_[0], POLLIN, 0};
        int r;
        do {
            r = poll(&p, 1, timeout_ms);
        } while (r < 0 && errno == EINTR);
        if (r <= 0) return false;
        return read(fds_[0], v, sizeof *v) == static_cast<ssize_t>(sizeof *v);
    }

    std::uint32_t get_or(std::uint32_t fallback, int timeout_ms = 10000) {
        std::uint32_t v = fallback;
        return get(&v, timeout_ms) ? v : fallback;
    }

  private:
    int fds_[2];
};

}  // namespace mv::testing
