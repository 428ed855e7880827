/*
 * Opens, reads, writes and measures files on the drive, keeping Win32 sharing rules on top of
 * POSIX descriptors. An open turns the access mask into use bits, checks the path and any existing
 * file, records the use with open_files and puts a DiskFile into the handle table. That object
 * owns the descriptor and the use, and its destructor ends both; until it exists, each failing
 * path must give back what it holds. Transfers and size queries find the object again by handle.
 * For a child process it is written out as tab-separated text, from which the child makes its own
 * open.
 */
#include "platform/paths/disk_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/process_identity.h"
#include "platform/paths/open_files.h"
#include "platform/paths/paths_internal.h"
#include "platform/paths/win_paths.h"

namespace mv::platform {
namespace {

// prepare_inheritance names this kind and adopt_file is registered under it; the two must agree
// for a child to find its adopter.
constexpr const char* kAdopterKind = "file";

// Execute access counts as reading, and GENERIC_ALL gives all three bits. A mask with none of
// these, such as 0 for attributes only, gives 0 and so conflicts with no other open.
DWORD use_bits(DWORD access) {
    DWORD bits = 0;
    if (access & (GENERIC_READ | GENERIC_EXECUTE | GENERIC_ALL | FILE_READ_DATA))
        bits |= open_files::kUseRead;
    if (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA))
        bits |= open_files::kUseWrite;
    if (access & (DELETE | GENERIC_ALL)) bits |= open_files::kUseDelete;
    return bits;
}

// A POSIX open needs some mode, so a use of 0 or of deleting alone opens for reading; the transfer
// check on use() still refuses to read. O_CLOEXEC keeps the descriptor out of started programs,
// which get their own through adopt_file.
int open_flags(DWORD use) {
    const bool read = use & open_files::kUseRead;
    const bool write = use & open_files::kUseWrite;
    return (write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY) | O_CLOEXEC;
}

class DiskFile : public KernelObject {
  public:
    DiskFile(int fd, DWORD use, DWORD flags, std::string host, std::string use_path)
        : fd_(fd),
          use_(use),
          flags_(flags),
          host_(std::move(host)),
          use_path_(std::move(use_path)) {}
    ~DiskFile() override {
        // The descriptor goes first, so the use is not given up while the file is still open here.
        close(fd_);
        open_files::end_use(use_path_);
    }
    const char* kind() const override { return "file"; }

    bool prepare_inheritance(std::string* kind, std::string* data) override {
        // The child's use is made before the child runs, so the file stays held even if this
        // handle is closed in the meantime.
        std::string copy = open_files::copy_use(use_path_);
        if (copy.empty()) return false;
        *kind = kAdopterKind;
        *data = std::to_string(use_) + "\t" + std::to_string(flags_) + "\t" + copy + "\t" + host_;
        return true;
    }
    // The copied use passes to the child. The start time goes with the pid because the system
    // reuses pids.
    void inherited_by(const std::string& data, DWORD pid, std::uint64_t start_time) override {
        std::string use;
        if (parse(data, nullptr, nullptr, &use, nullptr))
            open_files::give_use(use, pid, start_time);
    }
    // No child will end the copied use, so it is ended here; otherwise the file would stay held.
    void inheritance_failed(const std::string& data) override {
        std::string use;
        if (parse(data, nullptr, nullptr, &use, nullptr)) open_files::end_use(use);
    }

    // What a child is told of an inherited file.
    static bool parse(const std::string& data, DWORD* use, DWORD* flags, std::string* use_path,
                      std::string* host) {
        std::string parts[4];
        size_t from = 0;
        for (int i = 0; i < 4; ++i) {
            // The first three fields end at a tab and the last takes the rest, so a host path may
            // contain tabs. In "1\t0\t/u\t/h" the tabs are at 1, 3 and 6, and the host is the 2
            // characters from 7.
            size_t tab = i < 3 ? data.find('\t', from) : data.size();
            if (tab == std::string::npos) return false;
            parts[i] = data.substr(from, tab - from);
            from = tab + 1;
        }
        if (use) *use = static_cast<DWORD>(std::strtoul(parts[0].c_str(), nullptr, 10));
        if (flags) *flags = static_cast<DWORD>(std::strtoul(parts[1].c_str(), nullptr, 10));
        if (use_path) *use_path = parts[2];
        if (host) *host = parts[3];
        // The outputs are already filled when this returns false, so a caller must look at the
        // result first.
        return !parts[2].empty() && !parts[3].empty();
    }

    int fd() const { return fd_; }
    DWORD use() const { return use_; }

  private:
    int fd_;
    // Holds open_files bits and not the Win32 access mask; disk_file_transfer tests them.
    DWORD use_;
    DWORD flags_;
    std::string host_;
    std::string use_path_;
};

// A child's object of an inherited file: its own open of the same file,
// holding the use its starter made for it.
std::shared_ptr<KernelObject> adopt_file(const std::string& data) {
    DWORD use = 0, flags = 0;
    std::string use_path, host;
    if (!DiskFile::parse(data, &use, &flags, &use_path, &host)) return nullptr;
    // The child takes the use for itself and need not wait for the starter's inherited_by.
    open_files::give_use(use_path, static_cast<DWORD>(getpid()), own_start_time());
    // Opened without creating or truncating, so the content stays. The position starts at 0 and is
    // not shared with the starter.
    int fd = open(host.c_str(), open_flags(use));
    if (fd < 0) {
        open_files::end_use(use_path);
        return nullptr;
    }
    return std::make_shared<DiskFile>(fd, use, flags, host, use_path);
}

// The adopter is there from the start of every program that links this
// facility, so that what a child inherited is its own at once (and ends
// with it).
const bool g_adopter_registered = [] {
    add_handle_adopter(kAdopterKind, adopt_file);
    return true;
}();

HANDLE fail(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

HANDLE create_disk_file(LPCSTR name, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES sa,
                        DWORD disposition, DWORD flags) {
    if (!name || disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING)
        return fail(ERROR_INVALID_PARAMETER);
    std::string host, full;
    if (!host_path_of(name, &host, &full)) return INVALID_HANDLE_VALUE;
    const bool delete_on_close = flags & FILE_FLAG_DELETE_ON_CLOSE;
    DWORD use = use_bits(access);
    // CREATE_ALWAYS also empties a file but is let through without write access.
    if (disposition == TRUNCATE_EXISTING && !(use & open_files::kUseWrite))
        return fail(ERROR_INVALID_PARAMETER);
    // OPEN_ALWAYS counts as creating even when the file is there, so it needs a place the user may
    // write to.
    const bool creates = disposition != OPEN_EXISTING && disposition != TRUNCATE_EXISTING;
    const bool changes =
        creates || (use & (open_files::kUseWrite | open_files::kUseDelete)) || delete_on_close;
    if (changes && !machine_path_writable(full)) return INVALID_HANDLE_VALUE;

    struct stat st {};
    // lstat looks at the name itself, so a link whose target is missing still exists here.
    // CREATE_NEW then answers ERROR_FILE_EXISTS, and the other dispositions fail at the stat
    // below.
    const bool exists = lstat(host.c_str(), &st) == 0;
    if (!exists) {
        if (errno != ENOENT) return fail(win32_error_from_errno(errno));
        if (!creates) {
            struct stat parent {};
            const std::string folder = host.substr(0, host.rfind('/'));
            return fail(stat(folder.c_str(), &parent) == 0 ? ERROR_FILE_NOT_FOUND
                                                           : ERROR_PATH_NOT_FOUND);
        }
    } else {
        if (disposition == CREATE_NEW) return fail(ERROR_FILE_EXISTS);
        struct stat target {};
        if (stat(host.c_str(), &target) != 0) return fail(ERROR_FILE_NOT_FOUND);
        if (S_ISDIR(target.st_mode)) return fail(ERROR_ACCESS_DENIED);
        const bool link = S_ISLNK(st.st_mode);
        const bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
        // CREATE_ALWAYS is let through because it replaces the link and leaves the target alone.
        if (link && (use & open_files::kUseWrite) && !(disposition == CREATE_ALWAYS))
            return fail(ERROR_ACCESS_DENIED);
        if (!(target.st_mode & S_IWUSR) && !link &&
            ((use & open_files::kUseWrite) || delete_on_close || truncates))
            return fail(ERROR_ACCESS_DENIED);
        if ((use & open_files::kUseWrite) || truncates)
            if (DWORD error = open_files::write_refusal(host)) return fail(error);
    }

    // An existing file is checked against its uses before anything changes it.
    std::string use_path;
    open_files::FileId id;
    // A link about to be replaced is left out, since the target's uses have no bearing on the new
    // file. Its use is recorded after the open instead.
    if (exists && !(S_ISLNK(st.st_mode) && disposition == CREATE_ALWAYS)) {
        if (!open_files::file_id_of(host, &id)) return fail(ERROR_FILE_NOT_FOUND);
        if (DWORD error =
                open_files::add_open(host, id, use, share_mode, delete_on_close, &use_path))
            return fail(error);
    }
    int oflags = open_flags(use);
    if (!exists) {
        // O_EXCL makes the open fail if another process has created the name since the lstat.
        oflags |= O_CREAT | O_EXCL;
    } else if (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) {
        if (S_ISLNK(st.st_mode)) {
            unlink(host.c_str());  // the link goes, a new file takes its place
            oflags |= O_CREAT | O_EXCL;
        } else {
            oflags |= O_TRUNC;
        }
    }
    // POSIX leaves O_TRUNC with O_RDONLY undefined. CREATE_ALWAYS with GENERIC_READ therefore
    // opens for both, while the handle's use stays read-only and WriteFile is still refused.
    if ((oflags & O_TRUNC) && !(oflags & (O_WRONLY | O_RDWR)))
        oflags = (oflags & ~O_ACCMODE) | O_RDWR;
    int fd = open(host.c_str(), oflags | (oflags & O_CREAT ? O_NOFOLLOW : 0), 0600);
    if (fd < 0) {
        // Saved first, because end_use may change errno.
        const int err = errno;
        open_files::end_use(use_path);
        return fail(err == EEXIST ? ERROR_FILE_EXISTS : win32_error_from_errno(err));
    }
    // Empty means that the file is new or took a link's place; its id could not be had before the
    // open. No DiskFile owns the descriptor yet, so failures here close it by hand.
    if (use_path.empty()) {
        if (!open_files::file_id_of(host, &id)) {
            close(fd);
            return fail(ERROR_FILE_NOT_FOUND);
        }
        if (DWORD error =
                open_files::add_open(host, id, use, share_mode, delete_on_close, &use_path)) {
            close(fd);
            return fail(error);
        }
    }
    HANDLE h = handle_insert(std::make_shared<DiskFile>(fd, use, flags, host, use_path));
    if (!h) return fail(ERROR_NOT_ENOUGH_MEMORY);  // the object's end closed the file
    if (sa && sa->bInheritHandle) handle_set_inheritable(h, true);
    // Set last, so that none of the calls above can disturb it. Success also sets the error, since
    // callers tell a new file from an old one by it.
    SetLastError(exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return h;
}

int disk_file_transfer(HANDLE handle, bool write, void* buffer, DWORD size, long long offset,
                       DWORD* done) {
    // The shared pointer keeps the descriptor open during the transfer even if another thread
    // closes the handle.
    auto file = std::dynamic_pointer_cast<DiskFile>(handle_lookup(handle));
    if (!file) return -1;
    if (done) *done = 0;
    const DWORD needed = write ? open_files::kUseWrite : open_files::kUseRead;
    if (!(file->use() & needed)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    DWORD moved = 0;
    // One system call may move less than asked. For 10 bytes at offset 100, a first round of 6
    // makes the second ask for 4 at 106. A size of 0 succeeds at once.
    while (moved < size) {
        char* at = static_cast<char*>(buffer) + moved;
        const size_t left = size - moved;
        ssize_t n;
        if (offset >= 0)
            n = write ? pwrite(file->fd(), at, left, offset + moved)
                      : pread(file->fd(), at, left, offset + moved);
        else
            n = write ? ::write(file->fd(), at, left) : read(file->fd(), at, left);
        if (n < 0 && errno == EINTR) continue;
        // The count stays 0 on an error, even if earlier rounds moved bytes.
        if (n < 0) {
            SetLastError(win32_error_from_errno(errno));
            return 0;
        }
        if (n == 0) break;  // end of file
        moved += static_cast<DWORD>(n);
    }
    if (done) *done = moved;
    SetLastError(ERROR_SUCCESS);
    return 1;
}

bool disk_file_size(HANDLE handle, long long* size) {
    auto file = std::dynamic_pointer_cast<DiskFile>(handle_lookup(handle));
    struct stat st {};
    // Asks the descriptor and not the name. On failure neither the size nor the last error is set
    // here.
    if (!file || fstat(file->fd(), &st) != 0) return false;
    *size = st.st_size;
    return true;
}

}  // namespace mv::platform

UINT GetTempFileName(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR buffer) {
    using namespace mv::platform;
    if (!path || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string folder = path;
    if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += '\\';
    if (GetFileAttributes(folder.c_str()) != FILE_ATTRIBUTE_DIRECTORY) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    const std::string start = folder + std::string(prefix ? prefix : "").substr(0, 3);
    auto name_of = [&](UINT number) {
        char tail[16];
        // Only the low 16 bits are used, in hex without padding, so the tail is at most
        // "FFFF.TMP".
        std::snprintf(tail, sizeof tail, "%X.TMP", number & 0xFFFFu);
        return start + tail;
    };
    // The 8 is that longest tail. A start of 251 characters gives 259 and leaves room for the
    // terminator in 260; one of 252 is refused.
    if (start.size() + 8 >= MAX_PATH) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    if (unique != 0) {
        const std::string name = name_of(unique);
        std::memcpy(buffer, name.c_str(), name.size() + 1);
        return unique & 0xFFFFu;
    }
    // The step of 7919 is odd, so calls of one process within the same second start from different
    // numbers.
    static std::atomic<unsigned> counter{0};
    const unsigned seed = static_cast<unsigned>(std::time(nullptr)) ^
                          (static_cast<unsigned>(getpid()) << 4) ^ counter.fetch_add(7919);
    for (unsigned i = 0; i < 0x10000u; ++i) {
        // 0 is replaced by 1 because a return of 0 means failure.
        const UINT number = ((seed + i) & 0xFFFFu) ? ((seed + i) & 0xFFFFu) : 1;
        const std::string name = name_of(number);
        // CREATE_NEW is what keeps two processes from getting the same name: only one of them can
        // create it.
        HANDLE h = create_disk_file(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL);
        if (h == INVALID_HANDLE_VALUE) {
            // Only a taken name is worth another number. Any other error would come back each
            // time, so it ends the search and stays as the last error.
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return 0;
        }
        CloseHandle(h);
        std::memcpy(buffer, name.c_str(), name.size() + 1);
        SetLastError(ERROR_SUCCESS);
        return number;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}
