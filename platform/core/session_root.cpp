#include "platform/core/session_root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

namespace mv::platform {
namespace {

std::mutex g_root_mutex;
// Every root the process has used, never freed: session_root() hands out
// references that callers keep using after the lock is gone, other threads
// still run while a test moves the process to a new root, and detached
// threads still run while the process exits and destroys its statics.
std::deque<std::string>* g_roots = new std::deque<std::string>;
const std::string* g_root = nullptr;  // the root in use, an entry of g_roots

std::string choose_root() {
    std::string root;
    if (const char* env = std::getenv("MERVANTO_ROOT"); env && *env)
        root = env;
    else if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run)
        root = std::string(run) + "/mervanto";
    else if (geteuid() == 0)
        root = "/run/mervanto";  // root's own folder: nobody else may make it first
    else
        root = "/tmp/mervanto-" + std::to_string(getuid());
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

// Why `root` cannot be the session root, or empty when it can: it must be a
// real folder (never a symbolic link), owned by this process's user, and
// written by nobody else. A folder of the user that others may only read is
// closed to them (mode 0700) on the way.
std::string root_refusal(const std::string& root) {
    struct stat st {};
    if (lstat(root.c_str(), &st) != 0)
        return std::string("cannot be made: ") + std::strerror(errno);
    if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return "it is not a folder";
    if (st.st_uid != geteuid())
        return "it belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    if ((st.st_mode & 0022) != 0) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string("other users may write into it (mode ") + mode + ")";
    }
    if ((st.st_mode & 0077) != 0) {
        // Through the folder itself, so that a name swapped meanwhile is
        // never the one changed.
        int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat opened {};
        bool same = fd >= 0 && fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev &&
                    opened.st_ino == st.st_ino;
        bool closed = same && fchmod(fd, 0700) == 0;
        if (fd >= 0) close(fd);
        if (!closed) return "it cannot be made private (mode 0700)";
    }
    return {};
}

// Makes the folders of `relative` (a path below `root`, without a file
// name) one by one; each must be a real folder of the session's user.
bool make_folders_below(const std::string& root, std::string_view relative) {
    std::string path = root;
    size_t pos = 0;
    while (pos < relative.size()) {
        size_t end = relative.find('/', pos);
        if (end == std::string_view::npos) end = relative.size();
        if (end > pos) {
            path += '/';
            path += relative.substr(pos, end - pos);
            if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
            struct stat st {};
            if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
                return false;
        }
        pos = end + 1;
    }
    return true;
}

}  // namespace

void refuse_session(const std::string& message) {
    std::fprintf(stderr, "mervanto: %s\n", message.c_str());
    std::fflush(nullptr);
    // Other threads may still run: nothing is torn down under them.
    std::_Exit(kSessionRefusedExit);
}

bool make_private_dirs(const std::string& path) {
    if (path.empty()) return false;
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const std::string& session_root() {
    std::lock_guard lock(g_root_mutex);
    if (g_root) return *g_root;
    std::string root = choose_root();
    // The folders above the root are made as needed; the root itself is
    // checked as it is, whoever made it.
    auto slash = root.rfind('/');
    if (slash != std::string::npos && slash > 0) make_private_dirs(root.substr(0, slash));
    if (mkdir(root.c_str(), 0700) != 0 && errno != EEXIST)
        refuse_session("cannot create the session root " + root + ": " + std::strerror(errno));
    if (std::string why = root_refusal(root); !why.empty())
        refuse_session("refusing the session root " + root + ": " + why);
    // Everything the session creates is private to its user.
    umask(077);
    if (g_roots->empty() || g_roots->back() != root) g_roots->push_back(root);
    g_root = &g_roots->back();
    return *g_root;
}

bool session_root_in_use() {
    std::lock_guard lock(g_root_mutex);
    return g_root != nullptr;
}

std::string session_root_name() {
    std::lock_guard lock(g_root_mutex);
    return g_root ? *g_root : choose_root();
}

std::string session_path(std::string_view relative) {
    const std::string& root = session_root();
    auto slash = relative.rfind('/');
    if (slash != std::string_view::npos) make_folders_below(root, relative.substr(0, slash));
    std::string path = root;
    path += '/';
    path += relative;
    return path;
}

bool write_file_atomic(const std::string& path, std::string_view contents) {
    std::string tmp = path + ".tmp." + std::to_string(getpid()) + "." +
                      std::to_string(reinterpret_cast<std::uintptr_t>(&contents));
    // Made new, never an existing file (or a link) of that name; one left by
    // a writer that died with this pid is the session's own and goes.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(tmp.c_str(), flags, 0600);
    if (fd < 0 && errno == EEXIST && unlink(tmp.c_str()) == 0) fd = open(tmp.c_str(), flags, 0600);
    if (fd < 0) return false;
    const char* p = contents.data();
    size_t left = contents.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int saved = errno;
            close(fd);
            unlink(tmp.c_str());
            errno = saved;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (close(fd) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
        int saved = errno;
        unlink(tmp.c_str());
        errno = saved;
        return false;
    }
    return true;
}

bool read_file(const std::string& path, std::string& contents) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    contents.clear();
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return false;
        }
        if (n == 0) break;
        contents.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

void session_root_lock_for_fork() {
    g_root_mutex.lock();
}

void session_root_unlock_after_fork() {
    g_root_mutex.unlock();
}

void reset_session_root_for_tests() {
    std::lock_guard lock(g_root_mutex);
    g_root = nullptr;
}

}  // namespace mv::platform
