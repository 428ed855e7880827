// Mapping of Windows paths onto the simulated drive C: and the process's
// current directory.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/paths/paths_internal.h"
#include "platform/paths/win_paths.h"

namespace mv::platform {
namespace {

// Characters Windows refuses in a file name (':' is allowed only after the
// drive letter, which is taken off before the check).
bool forbidden_in_name(char c) {
    // The cast keeps bytes of 128 and above from being refused as control characters where char is
    // signed. It also stops a zero byte here, which strchr would otherwise match at its own
    // terminator.
    return static_cast<unsigned char>(c) < 32 || std::strchr("<>:\"|?*", c) != nullptr;
}

// No components give "C:\" itself; otherwise the result has no trailing backslash, which
// split_full and the length check in parse_path count on.
std::string join_windows(const std::vector<std::string>& components) {
    std::string out = "C:\\";
    for (size_t i = 0; i < components.size(); ++i) {
        if (i) out += '\\';
        out += components[i];
    }
    return out;
}

// Splits a full Windows path made by parse_path back into its components.
std::vector<std::string> split_full(const std::string& full) {
    // "C:\WINDOWS\TEMP" yields "WINDOWS" from positions 3 to 9, then "TEMP" from 11; "C:\" has
    // size 3, so the loop is skipped and the list is empty.
    std::vector<std::string> out;
    size_t pos = 3;  // after "C:\"
    while (pos < full.size()) {
        size_t next = full.find('\\', pos);
        if (next == std::string::npos) next = full.size();
        if (next > pos) out.push_back(full.substr(pos, next - pos));
        pos = next + 1;
    }
    return out;
}

std::string drive_root_host() {
    return session_root() + "/drive_c";
}

std::mutex g_cwd_mutex;
std::optional<std::string> g_cwd;  // full Windows path

// The caller holds g_cwd_mutex, because the first call also fills g_cwd. The root is stored before
// the variable is looked at, so it stands when the variable is unset, empty or names another
// drive.
std::string current_directory_locked() {
    if (!g_cwd) {
        g_cwd = "C:\\";
        // A process started by CreateProcess is told its starting folder.
        if (const char* given = std::getenv(kCurrentDirectoryVariable); given && *given) {
            std::vector<std::string> parts;
            if (parse_path(given, {}, &parts)) g_cwd = join_windows(parts);
        }
    }
    return *g_cwd;
}

// Appends the entry of folder `host` whose name equals `name` ignoring case:
// the exact name when it exists, else the first match in byte order (so that
// the choice is the same every time). False when there is none.
bool find_entry(const std::string& host, const std::string& name, std::string* found) {
    struct stat st {};
    // lstat sees the entry itself, so a link counts as found even when its target is missing. The
    // exact name also saves reading the folder.
    if (lstat((host + "/" + name).c_str(), &st) == 0) {
        *found = name;
        return true;
    }
    DIR* dir = opendir(host.c_str());
    if (!dir) return false;
    bool any = false;
    while (dirent* e = readdir(dir)) {
        std::string_view entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        if (!equal_ignoring_case(entry, name)) continue;
        // readdir promises no order, so the smallest name is kept instead of the first seen: for
        // "dup.ini" beside "Dup.ini" and "DUP.INI", the latter wins because 'U' sorts before 'u'.
        if (!any || entry < *found) *found = entry;
        any = true;
    }
    closedir(dir);
    return any;
}

struct DriveState {
    std::mutex mutex;
    std::string made_for;  // the session root whose standard folders exist
};

// Allocated once and not freed, so the mutex still exists for code that runs while the process's
// static objects are being destroyed.
DriveState& drive_state() {
    static DriveState* s = new DriveState;
    return *s;
}

const char* const kStandardFolders[] = {
    "WINDOWS\\SYSTEM32",
    "WINDOWS\\SYSTEM",
    "WINDOWS\\TEMP",
    "Program Files",
};

}  // namespace

// The comparison is byte by byte with the C library's toupper; the casts are needed because a
// negative char is not a valid argument to it.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Slashes are unified first, then the drive letter is taken off, the starting folder chosen, the
// characters checked and the parts resolved on a stack. `components` is written only on success,
// so a refused path leaves the caller's list as it was.
bool parse_path(std::string_view path, const std::vector<std::string>* base,
                std::vector<std::string>* components) {
    std::string p(path);
    for (char& c : p)
        if (c == '/') c = '\\';
    if (p.empty() || (p.size() >= 2 && p[0] == '\\' && p[1] == '\\')) {
        SetLastError(ERROR_PATH_NOT_FOUND);  // empty, UNC or device name
        return false;
    }
    std::vector<std::string> out;
    std::string_view rest = p;
    bool rooted = false;
    // Removing the drive letter does not make a path rooted: "C:x" leaves "x" and is taken against
    // the starting folder, while "C:\x" leaves "\x" and starts from the root.
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        if (std::toupper(static_cast<unsigned char>(rest[0])) != 'C') {
            SetLastError(ERROR_PATH_NOT_FOUND);  // the session has drive C: only
            return false;
        }
        rest.remove_prefix(2);
    }
    if (!rest.empty() && rest[0] == '\\') rooted = true;
    if (!rooted) {
        if (base) {
            out = *base;
        } else {
            std::lock_guard lock(g_cwd_mutex);
            out = split_full(current_directory_locked());
        }
    }
    // The whole remainder is checked before any ".." is resolved, so "a<b\.." is refused although
    // the bad name would drop out.
    for (char c : rest) {
        if (c != '\\' && forbidden_in_name(c)) {
            SetLastError(ERROR_INVALID_NAME);
            return false;
        }
    }
    size_t pos = 0;
    while (pos <= rest.size()) {
        size_t next = rest.find('\\', pos);
        if (next == std::string_view::npos) next = rest.size();
        std::string part(rest.substr(pos, next - pos));
        pos = next + 1;
        if (part.empty() || part == ".") continue;
        // This test must come before trailing dots are stripped, which would empty "..". After the
        // stripping no stored name ends in a dot, so none can act as "." or ".." on the host.
        if (part == "..") {
            if (!out.empty()) out.pop_back();  // stops at the root, as on Windows
            continue;
        }
        while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
        if (part.empty()) continue;
        out.push_back(std::move(part));
    }
    // The limit counts the terminator: with MAX_PATH at 260, a full path of 259 characters passes
    // and one of 260 is refused.
    if (join_windows(out).size() >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    *components = std::move(out);
    return true;
}

// Each name is looked up in the folder found so far, so the result carries the spelling on disk.
// After the first name that is not there, the rest are appended as given, which lets callers build
// paths for files yet to be created.
bool resolve_components(const std::vector<std::string>& components, std::string* host) {
    std::string out = drive_root_host();
    bool missing = false;
    for (size_t i = 0; i < components.size(); ++i) {
        const std::string& name = components[i];
        std::string found;
        if (missing || !find_entry(out, name, &found)) {
            missing = true;
            out += '/';
            out += name;
            continue;
        }
        out += '/';
        out += found;
        // The last component is exempt, so the path may name a link itself; what happens to it is
        // then up to the caller.
        if (i + 1 < components.size()) {
            // A link may stand for a file of the install layout, never for a
            // folder through which a path would leave the drive.
            struct stat st {};
            if (lstat(out.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
                SetLastError(ERROR_ACCESS_DENIED);
                return false;
            }
        }
    }
    *host = std::move(out);
    return true;
}

void ensure_drive() {
    const std::string& root = session_root();
    DriveState& s = drive_state();
    std::lock_guard lock(s.mutex);
    // The root is compared instead of a plain flag, so a different session root gets its folders
    // too.
    if (s.made_for == root) return;
    make_private_dirs(root + "/drive_c");
    for (const char* folder : kStandardFolders) {
        std::vector<std::string> parts;
        // The empty base keeps these relative names at the drive's root and out of the current
        // directory and its mutex.
        if (!parse_path(folder, &kNoComponents, &parts)) continue;
        std::string host = drive_root_host();
        std::vector<std::string> prefix;
        for (const std::string& part : parts) {
            prefix.push_back(part);
            // Resolving the growing prefix before each mkdir reuses a folder that exists in
            // another case, such as "windows", instead of making "WINDOWS" beside it. An existing
            // folder merely makes mkdir fail, and that result is ignored.
            if (!resolve_components(prefix, &host)) break;
            mkdir(host.c_str(), 0700);
        }
    }
    s.made_for = root;
}

// `full` keeps the caller's spelling while `host` takes the one on disk. It is filled in before
// the lookup, so it may be set even when the call fails.
bool host_path_of(std::string_view windows_path, std::string* host, std::string* full) {
    ensure_drive();
    std::vector<std::string> parts;
    if (!parse_path(windows_path, nullptr, &parts)) return false;
    if (full) *full = join_windows(parts);
    return resolve_components(parts, host);
}

std::string current_directory() {
    std::lock_guard lock(g_cwd_mutex);
    return current_directory_locked();
}

std::string drive_c_host_path() {
    ensure_drive();
    return drive_root_host();
}

// Works on the text alone: the drive is neither made nor searched, so the path need not exist.
bool full_windows_path(std::string_view windows_path, std::string* full) {
    std::vector<std::string> parts;
    if (!parse_path(windows_path, nullptr, &parts)) return false;
    *full = join_windows(parts);
    return true;
}

bool to_host_path(std::string_view windows_path, std::string* host_path) {
    return host_path_of(windows_path, host_path, nullptr);
}

bool to_windows_path(std::string_view host_path, std::string* windows_path) {
    // The drive's folder is tried as the session spells it and with its links resolved, since a
    // host path may come in either form. If realpath fails the second stays empty and is skipped.
    std::string roots[2] = {drive_root_host(), {}};
    char real[PATH_MAX];
    if (realpath(roots[0].c_str(), real)) roots[1] = real;
    for (const std::string& root : roots) {
        if (root.empty() || host_path.substr(0, root.size()) != root) continue;
        std::string_view rest = host_path.substr(root.size());
        // The prefix must end at a separator, otherwise "drive_cx/y" would pass as a path inside
        // "drive_c".
        if (!rest.empty() && rest[0] != '/') continue;
        std::vector<std::string> parts;
        size_t pos = 0;
        bool ok = true;
        while (pos < rest.size()) {
            size_t next = rest.find('/', pos);
            if (next == std::string_view::npos) next = rest.size();
            std::string part(rest.substr(pos, next - pos));
            pos = next + 1;
            if (part.empty() || part == ".") continue;
            // A ".." is refused and not resolved, because it could climb out of the drive's
            // folder.
            if (part == "..") ok = false;
            parts.push_back(std::move(part));
        }
        if (!ok) break;
        *windows_path = join_windows(parts);
        return true;
    }
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
}

}  // namespace mv::platform

using mv::platform::host_path_of;

DWORD GetCurrentDirectory(DWORD size, LPSTR buffer) {
    return mv::platform::copy_out(mv::platform::current_directory(), buffer, size);
}

BOOL SetCurrentDirectory(LPCSTR path) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string host, full;
    if (!host_path_of(path, &host, &full)) return FALSE;
    struct stat st {};
    if (stat(host.c_str(), &st) != 0) {
        // ENOTDIR means that a file stands where a folder is needed, as in
        // "C:\WINDOWS\file.txt\x".
        SetLastError(errno == ENOTDIR ? ERROR_DIRECTORY : ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    // Locked only now, because host_path_of takes the same mutex for a relative path and a
    // std::mutex cannot be locked twice by one thread. Storing the name last also leaves the old
    // directory in force after a failure; the host process's own working directory is not touched.
    std::lock_guard lock(mv::platform::g_cwd_mutex);
    mv::platform::g_cwd = full;
    return TRUE;
}
