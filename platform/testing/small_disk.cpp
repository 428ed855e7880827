/*
 * Runs a test body in a forked child whose session root lies on a tmpfs of limited size. The child
 * enters its own mount namespace, makes the mounts private, mounts the tmpfs and then calls the
 * body; a step that fails sends its reason through a pipe and exits with kNoSmallDisk. The parent
 * waits, reads the reason and removes the mount point. Inside the body, fill_disk() uses up the
 * space and run_checks() turns a list of checks into an exit code.
 */
#include "platform/testing/small_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/testing/test_root.h"

namespace mv::testing {
namespace {

bool write_text(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The text goes out in one write, because the kernel takes an id map whole and a second write
    // to it fails.
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// In the child: a mount namespace of its own, as root directly, else in a
// user namespace that maps the caller to root. False with errno.
bool own_mount_namespace() {
    // Both ids are read before unshare: in a new user namespace without a map they would read as
    // the overflow id.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWNS) == 0) return true;
    // Only EPERM, the lack of the right, leads to the second attempt with a user namespace;
    // another error is reported as it is.
    if (errno != EPERM || unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // Without privilege the kernel refuses gid_map until setgroups is denied, so this order
    // matters. For uid 1000 the map reads "0 1000 1": root inside is 1000 outside, for one id.
    return write_text("/proc/self/setgroups", "deny") &&
           write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

}  // namespace

int run_on_small_disk(const std::function<int()>& body, std::string* why_not, std::size_t bytes,
                      int timeout_ms) {
    std::string base = std::filesystem::temp_directory_path().string() + "/mervanto-disk-XXXXXX";
    // mkdtemp replaces the X's inside base itself, so base names the real folder from here on.
    if (!mkdtemp(base.data())) {
        if (why_not) *why_not = std::string("no folder for the mount: ") + std::strerror(errno);
        return kNoSmallDisk;
    }
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        rmdir(base.c_str());
        if (why_not) *why_not = "no pipe";
        return kNoSmallDisk;
    }
    pid_t pid = start_child([&]() -> int {
        close(report[0]);
        auto cannot = [&](const char* step) {
            std::string m = std::string(step) + ": " + std::strerror(errno);
            [[maybe_unused]] ssize_t n = write(report[1], m.data(), m.size());
            return kNoSmallDisk;
        };
        if (!own_mount_namespace()) return cannot("no mount namespace of its own");
        // Where mounts are shared, a new one would spread to the parent's namespace; private
        // propagation keeps the tmpfs in the child.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return cannot("mounts cannot be made private");
        // The default of 4u << 20 gives "size=4194304,mode=0700".
        std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (mount("tmpfs", base.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            return cannot("no tmpfs may be mounted");
        // Closed before the body runs, so that a process forked there does not hold the pipe open
        // and keep the parent's read from ending.
        close(report[1]);
        std::string root = base + "/session";
        setenv("MERVANTO_ROOT", root.c_str(), 1);
        platform::reset_session_root_for_tests();
        int rc = body();
        // A kernel host started on the way ends once its session root goes.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        return rc;
    });
    // The parent's copy must go too, or the read below would block when the child wrote nothing.
    close(report[1]);
    int rc = pid < 0 ? kNoSmallDisk : wait_child(pid, timeout_ms);
    char reason[256];
    ssize_t n = read(report[0], reason, sizeof reason);
    close(report[0]);
    if (rc == kNoSmallDisk && why_not)
        *why_not =
            n > 0 ? std::string(reason, static_cast<size_t>(n)) : "the child could not start";
    // The tmpfs was mounted in the child's namespace alone, so here the folder is still empty and
    // rmdir is enough.
    rmdir(base.c_str());
    return rc;
}

bool fill_disk() {
    std::string path = platform::session_path("filler");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::vector<char> block(64 * 1024, 'x');
    // When a block no longer fits whole, the size is halved, from 65536 down to 1, so the last
    // gaps are filled too. The loop ends on a one-byte write that failed.
    for (size_t size = block.size(); size > 0; size /= 2) {
        while (write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
        }
    }
    // errno is still that of the last write, so it is read before close can change it.
    bool full = errno == ENOSPC;
    close(fd);
    return full;
}

int run_checks(const std::vector<Check>& checks) {
    for (size_t i = 0; i < checks.size(); ++i) {
        // Cleared before each check, so the error printed below does not stem from an earlier one.
        SetLastError(0);
        if (checks[i].holds()) continue;
        std::fprintf(stderr, "failed: %s (last error %lu)\n", checks[i].what,
                     static_cast<unsigned long>(GetLastError()));
        // Counted from 1, because 0 means that all checks held: a failure of the third check
        // answers 3.
        return static_cast<int>(i + 1);
    }
    return 0;
}

}  // namespace mv::testing
