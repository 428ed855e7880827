/*
 * Keeps a table of file uses that processes share, with one small record file per use, named after
 * the device and inode of the used file. add_open and add_image write records, copy_use and
 * give_use pass them on, end_use removes them, and the refusal functions compare a planned access
 * with those still live. Records are read and changed under a TableLock, and live_uses clears out
 * those of ended processes on the way. Delete-on-close leaves a marker file, on which finish acts
 * once no open is left.
 */
#include "platform/paths/open_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "platform/core/session_files.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/process_identity.h"

namespace mv::platform::open_files {
namespace {

constexpr DWORD kShareRead = 0x1;
constexpr DWORD kShareWrite = 0x2;
constexpr DWORD kShareDelete = 0x4;

// The letters are stored in the records, and parse_use accepts no others, so all processes sharing
// the table must agree on them.
enum class Kind : char { Open = 'o', Image = 'i' };

struct Use {
    std::string path;  // the use's own file
    FileId id;
    DWORD pid = 0;
    // Together with pid it tells the owner from a later process that was given the same pid.
    std::uint64_t start_time = 0;
    Kind kind = Kind::Open;
    DWORD access = 0;
    DWORD share = 0;
    bool delete_on_close = false;
    std::string host;
};

std::string folder() {
    const std::string dir = session_path("files/open");
    make_private_dirs(dir);
    return dir;
}

// The dash at the end closes the inode number, so a search for "1f-2-" doesn't pick up records of
// "1f-20-".
std::string id_prefix(const FileId& id) {
    char text[64];
    std::snprintf(text, sizeof text, "%" PRIx64 "-%" PRIx64 "-", id.dev, id.ino);
    return text;
}

// Device 0x1f and inode 0x2a give "1f-2a.delete". The dot keeps the marker out of the search in
// live_uses, which looks for "1f-2a-".
std::string marker_path(const FileId& id) {
    std::string p = id_prefix(id);
    p.back() = '.';
    return folder() + "/" + p + "delete";
}

// The table's lock, across processes (the file) and threads (the mutex).
class TableLock {
  public:
    // The lock isn't recursive: a thread that holds one must not make another. That is why
    // live_uses, mark and finish take none and rely on their caller's.
    TableLock() : guard_(mutex()) {
        fd_ = open_session_file(session_path("files/open.lock"), O_RDWR | O_CREAT);
        if (fd_ >= 0)
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~TableLock() {
        if (fd_ >= 0) close(fd_);
    }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

  private:
    static std::mutex& mutex() {
        // Never destroyed, because at_exit still needs the lock while static objects are being
        // torn down.
        static std::mutex* m = new std::mutex;
        return *m;
    }
    std::lock_guard<std::mutex> guard_;
    int fd_ = -1;
};

// This process's uses, ended when it exits. A forked child starts with none
// of its parent's.
struct OwnUses {
    std::mutex mutex;
    pid_t pid = 0;
    std::set<std::string> paths;
};

OwnUses& own() {
    static OwnUses* o = new OwnUses;
    return *o;
}

void at_exit() {
    end_process_uses();
}

void remember(const std::string& path) {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(at_exit); });
    OwnUses& o = own();
    std::lock_guard lock(o.mutex);
    // After a fork the set still holds the parent's paths; without this reset the child would end
    // the parent's uses at its own exit.
    if (o.pid != getpid()) {
        o.paths.clear();
        o.pid = getpid();
    }
    o.paths.insert(path);
}

void forget(const std::string& path) {
    OwnUses& o = own();
    std::lock_guard lock(o.mutex);
    if (o.pid == getpid()) o.paths.erase(path);
}

// An open by process 1234 may read "1234 567 o 1 3 0", with the host path on the second line,
// where spaces in it can't upset the parsing of the fields.
std::string format_use(const Use& u) {
    char head[160];
    std::snprintf(head, sizeof head, "%" PRIu32 " %" PRIu64 " %c %" PRIu32 " %" PRIu32 " %d\n",
                  u.pid, u.start_time, static_cast<char>(u.kind), u.access, u.share,
                  u.delete_on_close ? 1 : 0);
    return head + u.host + "\n";
}

bool parse_use(const std::string& path, const FileId& id, Use* out) {
    std::string text;
    if (!read_file(path, text)) return false;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line)) return false;
    unsigned long long start = 0;
    unsigned pid = 0, access = 0, share = 0;
    char kind = 0;
    int doc = 0;
    if (std::sscanf(line.c_str(), "%u %llu %c %u %u %d", &pid, &start, &kind, &access, &share,
                    &doc) != 6)
        return false;
    if (kind != 'o' && kind != 'i') return false;
    std::getline(in, out->host);
    out->path = path;
    out->id = id;
    out->pid = pid;
    out->start_time = start;
    out->kind = static_cast<Kind>(kind);
    out->access = access;
    out->share = share;
    out->delete_on_close = doc != 0;
    return true;
}

// The pid in hex and a counter keep names apart: the first use made by process 4660 ends in
// "1234-1". The name stays the same when give_use changes the owner, so it doesn't tell who owns
// the use now.
std::string new_use_path(const FileId& id) {
    static std::atomic<unsigned> sequence{0};
    char tail[48];
    std::snprintf(tail, sizeof tail, "%x-%x", static_cast<unsigned>(getpid()),
                  sequence.fetch_add(1) + 1);
    return folder() + "/" + id_prefix(id) + tail;
}

bool write_use(const Use& u) {
    return write_file_atomic(u.path, format_use(u));
}

// Marks the file for deletion with its last open.
void mark(const Use& u) {
    write_file_atomic(marker_path(u.id), u.host + "\n");
}

// Deletes a marked file once no open of it is left.
void finish(const FileId& id, const std::vector<Use>& left) {
    // Running images don't hold the deletion up; only opens do.
    for (const Use& u : left)
        if (u.kind == Kind::Open) return;
    const std::string marker = marker_path(id);
    std::string text;
    if (!read_file(marker, text)) return;
    unlink(marker.c_str());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The path may name a different file by now. Comparing device and inode keeps a new file under
    // the old name from being deleted.
    FileId now;
    if (file_id_of(text, &now) && now.dev == id.dev && now.ino == id.ino) unlink(text.c_str());
}

// The live uses of a file; those of ended processes are dropped (marking
// the file when they asked for delete-on-close). Under the table lock.
std::vector<Use> live_uses(const FileId& id) {
    std::vector<Use> out;
    const std::string dir = folder();
    const std::string prefix = id_prefix(id);
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    // The names are collected first, since records are removed below and readdir doesn't define
    // what it shows of changes made while it reads.
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    closedir(d);
    bool dropped = false;
    for (const std::string& name : names) {
        Use u;
        const std::string path = dir + "/" + name;
        if (!parse_use(path, id, &u)) continue;
        if (!process_alive(u.pid, u.start_time)) {
            // The marker has to exist before finish runs, as finish deletes nothing without one.
            if (u.kind == Kind::Open && u.delete_on_close) mark(u);
            unlink(path.c_str());
            dropped = true;
            continue;
        }
        out.push_back(std::move(u));
    }
    // Runs only after the loop, when out is complete; earlier, a live open still to be read could
    // be missed and its file deleted.
    if (dropped) finish(id, out);
    return out;
}

// What an existing use allows of a new access, and what the new share mode
// allows of an existing use.
bool compatible(const Use& u, DWORD access, DWORD share) {
    DWORD used = u.access;
    DWORD allows = u.share;
    if (u.kind == Kind::Image) {
        used = kUseRead;
        allows = kShareRead;
    }
    // An open without data access (attributes only) is not checked and
    // imposes nothing.
    if (access == 0 || used == 0) return true;
    // The first three checks hold the new access against what the existing use shares, the last
    // three the reverse. If the existing use reads and shares reading, a new writer fails the
    // second check, and a new reader that shares nothing fails the fourth.
    if ((access & kUseRead) && !(allows & kShareRead)) return false;
    if ((access & kUseWrite) && !(allows & kShareWrite)) return false;
    if ((access & kUseDelete) && !(allows & kShareDelete)) return false;
    if ((used & kUseRead) && !(share & kShareRead)) return false;
    if ((used & kUseWrite) && !(share & kShareWrite)) return false;
    if ((used & kUseDelete) && !(share & kShareDelete)) return false;
    return true;
}

// The refusal of an access by the live uses of the file at `host`.
DWORD refusal(const std::string& host, DWORD access, bool images_refuse) {
    FileId id;
    // A file that can't be looked up refuses nothing, and the caller's own file call then meets
    // the error.
    if (!file_id_of(host, &id)) return 0;
    TableLock lock;
    for (const Use& u : live_uses(id)) {
        if (u.kind == Kind::Image) {
            if (images_refuse) return ERROR_ACCESS_DENIED;
            continue;
        }
        // The planned operation isn't an open and restricts nobody, so it shares everything and
        // only the limits set by existing opens count.
        if (!compatible(u, access, kShareRead | kShareWrite | kShareDelete))
            return ERROR_SHARING_VIOLATION;
    }
    return 0;
}

bool use_of(const std::string& path, Use* out) {
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    unsigned long long dev = 0, ino = 0;
    if (std::sscanf(name.c_str(), "%llx-%llx-", &dev, &ino) != 2) return false;
    return parse_use(path, FileId{dev, ino}, out);
}

}  // namespace

// Uses lstat, so a link has its own identity, separate from its target's.
bool file_id_of(const std::string& host, FileId* id) {
    struct stat st {};
    if (lstat(host.c_str(), &st) != 0) return false;
    id->dev = static_cast<std::uint64_t>(st.st_dev);
    id->ino = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

DWORD add_open(const std::string& host, const FileId& id, DWORD access, DWORD share,
               bool delete_on_close, std::string* use) {
    // Delete-on-close counts as delete access, so existing opens with access of their own must
    // share deletion, and so must later ones.
    if (delete_on_close) access |= kUseDelete;
    // Held from the check until the record is written; otherwise two processes could each find the
    // file free and both open it.
    TableLock lock;
    for (const Use& u : live_uses(id))
        if (!compatible(u, access, share)) return ERROR_SHARING_VIOLATION;
    Use u;
    u.path = new_use_path(id);
    u.id = id;
    u.pid = static_cast<DWORD>(getpid());
    u.start_time = own_start_time();
    u.kind = Kind::Open;
    u.access = access;
    u.share = share;
    u.delete_on_close = delete_on_close;
    u.host = host;
    if (!write_use(u)) return ERROR_NOT_ENOUGH_MEMORY;
    remember(u.path);
    *use = u.path;
    return 0;
}

std::string add_image(const std::string& host, DWORD pid, std::uint64_t start_time) {
    Use u;
    if (!file_id_of(host, &u.id)) return {};
    TableLock lock;
    u.path = new_use_path(u.id);
    u.pid = pid;
    u.start_time = start_time;
    u.kind = Kind::Image;
    u.access = kUseRead;
    u.share = kShareRead;
    u.host = host;
    if (!write_use(u)) return {};
    // A use held for another process isn't ended at this one's exit. Its record goes when
    // live_uses finds that process gone.
    if (pid == static_cast<DWORD>(getpid())) remember(u.path);
    return u.path;
}

void end_use(const std::string& path) {
    if (path.empty()) return;
    forget(path);
    TableLock lock;
    Use u;
    if (!use_of(path, &u)) {
        unlink(path.c_str());
        return;
    }
    // The record must go before live_uses reads the table, or this use would itself count as an
    // open left and finish would not delete the file. The marker has to be in place by then as
    // well.
    unlink(path.c_str());
    if (u.kind == Kind::Open && u.delete_on_close) mark(u);
    finish(u.id, live_uses(u.id));
}

// The copy keeps the access, share mode and delete-on-close of the original but belongs to this
// process. Each has its own record, so a deletion waits until both have ended.
std::string copy_use(const std::string& path) {
    TableLock lock;
    Use u;
    if (!use_of(path, &u)) return {};
    u.path = new_use_path(u.id);
    u.pid = static_cast<DWORD>(getpid());
    u.start_time = own_start_time();
    if (!write_use(u)) return {};
    remember(u.path);
    return u.path;
}

// Rewrites the owner under the same path, so a path handed out earlier stays valid. The use is
// then remembered or forgotten here, depending on whether this process is the new owner.
void give_use(const std::string& path, DWORD pid, std::uint64_t start_time) {
    TableLock lock;
    Use u;
    if (!use_of(path, &u)) return;
    if (u.pid != pid || u.start_time != start_time) {
        u.pid = pid;
        u.start_time = start_time;
        if (!write_use(u)) return;
    }
    if (pid == static_cast<DWORD>(getpid()))
        remember(path);
    else
        forget(path);
}

DWORD delete_refusal(const std::string& host) {
    return refusal(host, kUseDelete, true);
}

DWORD rename_refusal(const std::string& host) {
    return refusal(host, kUseDelete, false);
}

DWORD write_refusal(const std::string& host) {
    return refusal(host, kUseWrite, true);
}

void end_process_uses() {
    if (!session_root_in_use()) return;
    std::set<std::string> paths;
    {
        OwnUses& o = own();
        std::lock_guard lock(o.mutex);
        // A forked child that has added no use of its own still sees the parent's pid and leaves
        // the parent's uses alone.
        if (o.pid != getpid()) return;
        // Taken out under the mutex and ended after its release, because end_use calls forget,
        // which locks the same mutex.
        paths.swap(o.paths);
    }
    for (const std::string& p : paths) end_use(p);
}

}  // namespace mv::platform::open_files
