/*
 * Opens, sizes and maps session files. The open and reserve helpers retry when a signal interrupts
 * them and leave other errors to the caller, while mapping a shared page ends the process on
 * failure. That mapping locks the file before it reserves, maps and prepares the page.
 */
#include "platform/core/session_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/session_root.h"

namespace mv::platform {

int open_session_file(const std::string& path, int flags, mode_t mode) {
    int fd;
    do {
        fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int reserve_file_space(int fd, std::uint64_t bytes) {
    // posix_fallocate rejects a length of zero with EINVAL, so an empty request succeeds here.
    if (bytes == 0) return 0;
    int rc;
    do {
        // The error comes back as the return value, not through errno.
        rc = posix_fallocate(fd, 0, static_cast<off_t>(bytes));
    } while (rc == EINTR);
    return rc;
}

void* map_session_page(const std::string& relative, std::size_t bytes, void (*prepare)(void*)) {
    const std::string path = session_path(relative);
    auto refuse = [&](const char* what, int err) {
        refuse_session(std::string("cannot ") + what + " the session file " + path + ": " +
                       std::strerror(err));
    };
    int fd = open_session_file(path, O_RDWR | O_CREAT);
    if (fd < 0) refuse("open", errno);
    while (flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) refuse("lock", errno);
    if (int err = reserve_file_space(fd, bytes); err != 0) refuse("reserve room for", err);
    void* page = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED) refuse("map", errno);
    if (prepare) prepare(page);
    flock(fd, LOCK_UN);
    // The mapping outlives the descriptor, so callers have only the page to keep.
    close(fd);
    return page;
}

}  // namespace mv::platform
