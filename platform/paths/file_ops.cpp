// The file functions on Windows paths: attributes, delete, copy, move and
// folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/paths/open_files.h"
#include "platform/paths/paths_internal.h"
#include "platform/paths/win_paths.h"

namespace {

using mv::platform::host_path_of;

// "/r/c/a.txt" gives "/r/c"; a name without a slash gives the current folder.
std::string parent_of(const std::string& host) {
    auto slash = host.rfind('/');
    return slash == std::string::npos ? std::string(".") : host.substr(0, slash);
}

// stat follows links, so a link to a folder counts as one. A failed stat counts as no folder.
bool is_folder(const std::string& host) {
    struct stat st {};
    return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The Win32 error for a failed host call on `host`: a missing entry whose
// folder is missing too is a missing path, as on Windows.
DWORD error_for(int err, const std::string& host) {
    if (err == ENOENT && !is_folder(parent_of(host))) return ERROR_PATH_NOT_FOUND;
    return mv::platform::win32_error_from_errno(err);
}

// Returns FALSE so that a caller can set the error and leave in one statement.
BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Reads errno, so it must be called right after the failed host call, before anything else can
// change it.
BOOL fail_errno(const std::string& host) {
    return fail(error_for(errno, host));
}

bool resolve(LPCSTR path, std::string* host) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return host_path_of(path, host, nullptr);
}

// As resolve, for a path that is to be changed: refused below the machine's
// folders for a user without administrator rights.
bool resolve_for_change(LPCSTR path, std::string* host) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string full;
    // The check needs the full Windows path, not the host path. machine_path_writable sets
    // ERROR_ACCESS_DENIED itself when it refuses, so callers just return FALSE.
    return host_path_of(path, host, &full) && mv::platform::machine_path_writable(full);
}

bool root_of_drive(const std::string& host) {
    return host == mv::platform::drive_c_host_path();
}

// Writes a copy of `from` as a new file in the target's folder and returns its
// name; the caller renames it over the target.
bool write_copy(const std::string& from, mode_t mode, const std::string& target,
                std::string* temp) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    // mkostemp overwrites the X's in place, so name holds the real path afterwards. Using the
    // target's folder keeps the later rename within one file system, where it replaces the target
    // in one step and readers never meet half a copy.
    std::string name = parent_of(target) + "/.copy-XXXXXX";
    int out = mkostemp(name.data(), O_CLOEXEC);
    if (out < 0) {
        // close may change errno, from which the caller derives the Win32 error.
        int saved = errno;
        close(in);
        errno = saved;
        return false;
    }
    bool ok = true;
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the file and a good result; a negative count is a read error.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // write may take less than asked. If it takes 4096 of 65536 bytes, the next turn starts at
        // buf + 4096 with 61440 left.
        for (ssize_t done = 0; done < n && ok;) {
            ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0)
                ok = false;
            else
                done += w;
        }
        if (!ok) break;
    }
    int saved = errno;
    if (ok && fchmod(out, mode) != 0) ok = false;
    // close can be the first call to report a failed write, so the copy is discarded in that case
    // too.
    if (close(out) != 0) ok = false;
    close(in);
    if (!ok) {
        unlink(name.c_str());
        errno = saved ? saved : EIO;
        return false;
    }
    *temp = std::move(name);
    return true;
}

}  // namespace

// Describes the target of a link, since stat follows it. The owner's write bit alone decides about
// read-only: mode 0644 gives the archive attribute, 0444 gives archive and read-only. A folder is
// reported without a read-only state.
DWORD GetFileAttributes(LPCSTR path) {
    std::string host;
    if (!resolve(path, &host)) return INVALID_FILE_ATTRIBUTES;
    struct stat st {};
    if (stat(host.c_str(), &st) != 0) {
        SetLastError(error_for(errno, host));
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
    if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

BOOL SetFileAttributes(LPCSTR path, DWORD attributes) {
    std::string host;
    if (!resolve_for_change(path, &host)) return FALSE;
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail(ERROR_INVALID_PARAMETER);
    struct stat st {};
    if (lstat(host.c_str(), &st) != 0) return fail_errno(host);
    // chmod would follow a link and change its target, and a folder without the owner's write bit
    // would take no new entries. Both are left as they are and reported as done.
    if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode)) return TRUE;
    // The mask drops the file type and keeps the permission bits. Setting read-only turns 0644
    // into 0444, and clearing it gives 0644 back.
    mode_t mode = st.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~static_cast<mode_t>(S_IWUSR);
    else
        mode |= S_IWUSR;
    if (chmod(host.c_str(), mode) != 0) return fail_errno(host);
    return TRUE;
}

BOOL DeleteFile(LPCSTR path) {
    std::string host;
    if (!resolve_for_change(path, &host)) return FALSE;
    struct stat st {};
    // lstat, because unlink removes a link itself and not its target.
    if (lstat(host.c_str(), &st) != 0) return fail_errno(host);
    if (S_ISDIR(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
    // The host checks write permission on the folder for unlink, not on the file, so a read-only
    // file has to be refused here.
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return fail(ERROR_ACCESS_DENIED);
    // The host would also unlink a file that is open or running, so the table of uses has to be
    // asked first.
    if (DWORD error = mv::platform::open_files::delete_refusal(host)) return fail(error);
    if (unlink(host.c_str()) != 0) return fail_errno(host);
    return TRUE;
}

BOOL CopyFile(LPCSTR existing, LPCSTR target, BOOL fail_if_exists) {
    std::string from, to;
    if (!resolve(existing, &from) || !resolve_for_change(target, &to)) return FALSE;
    struct stat src {};
    if (stat(from.c_str(), &src) != 0) return fail_errno(from);
    if (!S_ISREG(src.st_mode)) return fail(ERROR_ACCESS_DENIED);
    struct stat dst {};
    if (stat(to.c_str(), &dst) == 0) {
        if (fail_if_exists) return fail(ERROR_FILE_EXISTS);
        if (S_ISDIR(dst.st_mode)) return fail(ERROR_ACCESS_DENIED);
        // The rename at the end replaces a link itself, so a read-only target behind the link
        // doesn't stand in the way.
        struct stat link {};
        bool is_link = lstat(to.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        if (!is_link && !(dst.st_mode & S_IWUSR)) return fail(ERROR_ACCESS_DENIED);
        if (DWORD error = mv::platform::open_files::write_refusal(to)) return fail(error);
    }
    if (!is_folder(parent_of(to))) return fail(ERROR_PATH_NOT_FOUND);
    std::string temp;
    // Only the owner's bits are carried over: 0644 becomes 0600, and 0444 becomes 0400, so a
    // read-only source gives a read-only copy.
    if (!write_copy(from, src.st_mode & 0700, to, &temp)) return fail_errno(to);
    // The target may have appeared since the check above. RENAME_NOREPLACE lets the kernel test
    // and rename in one step, so such a file isn't overwritten.
    int rc = fail_if_exists
                 ? renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE)
                 : rename(temp.c_str(), to.c_str());
    if (rc != 0) {
        // Saved before unlink, which may change errno.
        int saved = errno;
        unlink(temp.c_str());
        return fail(saved == EEXIST ? ERROR_FILE_EXISTS : error_for(saved, to));
    }
    return TRUE;
}

BOOL MoveFileEx(LPCSTR existing, LPCSTR target, DWORD flags) {
    // Flags outside these two are refused, not ignored. target is tested for null here because it
    // goes to host_path_of directly, without the test in resolve_for_change.
    if (flags & ~(MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) || !target)
        return fail(ERROR_INVALID_PARAMETER);
    std::string from, to, to_full;
    if (!resolve_for_change(existing, &from) || !host_path_of(target, &to, &to_full) ||
        !mv::platform::machine_path_writable(to_full))
        return FALSE;
    struct stat src {};
    if (lstat(from.c_str(), &src) != 0) return fail_errno(from);
    if (root_of_drive(from) || root_of_drive(to)) return fail(ERROR_ACCESS_DENIED);
    // Unlike a delete, a rename isn't refused because the file is a running image; an open that
    // doesn't share deletion still refuses it.
    if (DWORD error = mv::platform::open_files::rename_refusal(from)) return fail(error);
    if (from == to) {
        // The target names the same entry: a change of case only, which
        // Windows allows.
        std::string name = to_full.substr(to_full.rfind('\\') + 1);
        // Both paths resolved to the existing entry, so the new spelling must come from the last
        // component of to_full: for C:\d\A.TXT that is A.TXT.
        to = parent_of(from) + "/" + name;
        if (to == from) return TRUE;
        if (rename(from.c_str(), to.c_str()) != 0) return fail_errno(to);
        return TRUE;
    }
    struct stat dst {};
    bool exists = lstat(to.c_str(), &dst) == 0;
    if (exists) {
        if (!(flags & MOVEFILE_REPLACE_EXISTING)) return fail(ERROR_ALREADY_EXISTS);
        if (S_ISDIR(dst.st_mode) || S_ISDIR(src.st_mode)) return fail(ERROR_ACCESS_DENIED);
        if (S_ISREG(dst.st_mode) && !(dst.st_mode & S_IWUSR)) return fail(ERROR_ACCESS_DENIED);
        // A replaced target vanishes as if deleted, so it must pass the same check as in
        // DeleteFile.
        if (DWORD error = mv::platform::open_files::delete_refusal(to)) return fail(error);
    }
    if (!is_folder(parent_of(to))) return fail(ERROR_PATH_NOT_FOUND);
    // Without the replace flag, a target created after the lstat above makes this fail with EEXIST
    // and isn't lost.
    int rc = (flags & MOVEFILE_REPLACE_EXISTING)
                 ? rename(from.c_str(), to.c_str())
                 : renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (rc != 0) {
        if (errno == EEXIST) return fail(ERROR_ALREADY_EXISTS);
        if (errno == EINVAL) return fail(ERROR_ACCESS_DENIED);  // a folder into itself
        return fail_errno(to);
    }
    return TRUE;
}

BOOL MoveFile(LPCSTR existing, LPCSTR target) {
    return MoveFileEx(existing, target, MOVEFILE_COPY_ALLOWED);
}

// The security attributes are ignored; the new folder is open to its owner alone.
BOOL CreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES) {
    std::string host;
    if (!resolve_for_change(path, &host)) return FALSE;
    if (root_of_drive(host)) return fail(ERROR_ALREADY_EXISTS);
    if (!is_folder(parent_of(host))) return fail(ERROR_PATH_NOT_FOUND);
    if (mkdir(host.c_str(), 0700) != 0)
        return fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : error_for(errno, host));
    return TRUE;
}

BOOL RemoveDirectory(LPCSTR path) {
    std::string host;
    if (!resolve_for_change(path, &host)) return FALSE;
    if (root_of_drive(host)) return fail(ERROR_ACCESS_DENIED);
    struct stat st {};
    // lstat keeps a link to a folder from passing as the folder; it gets ERROR_DIRECTORY.
    if (lstat(host.c_str(), &st) != 0) return fail_errno(host);
    if (!S_ISDIR(st.st_mode)) return fail(ERROR_DIRECTORY);
    // POSIX allows either errno value for a folder that still has entries.
    if (rmdir(host.c_str()) != 0)
        return fail(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY
                                                          : error_for(errno, host));
    return TRUE;
}
