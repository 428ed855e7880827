#include "platform/core/session_root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
    else
        root = "/tmp/mervanto-" + std::to_string(getuid());
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

}  // namespace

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
    if (!make_private_dirs(root)) {
        std::fprintf(stderr, "mervanto: cannot create the session root %s\n", root.c_str());
        std::exit(70);
    }
    struct stat st {};
    if (stat(root.c_str(), &st) != 0 || (st.st_uid != getuid() && getuid() != 0)) {
        std::fprintf(stderr, "mervanto: the session root %s belongs to another user\n",
                     root.c_str());
        std::exit(70);
    }
    if ((st.st_mode & 0077) != 0) chmod(root.c_str(), 0700);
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
    std::string path = session_root();
    path += '/';
    path += relative;
    auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > session_root().size())
        make_private_dirs(path.substr(0, slash));
    return path;
}

bool write_file_atomic(const std::string& path, std::string_view contents) {
    std::string tmp = path + ".tmp." + std::to_string(getpid()) + "." +
                      std::to_string(reinterpret_cast<std::uintptr_t>(&contents));
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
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
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
