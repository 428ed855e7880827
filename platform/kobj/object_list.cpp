/*
 * Lists the session's named objects by walking the files under kobj/ns. Each file's record is
 * copied under the wait lock, checked, and turned into text with the pids of its living holders;
 * the result is sorted by name. It only reads: a record without living holders is left out, but
 * its file stays.
 */
#include "platform/kobj/object_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/core/session_files.h"
#include "platform/core/session_root.h"
#include "platform/kobj/file_mapping.h"
#include "platform/kobj/named_object_store.h"
#include "platform/kobj/process_identity.h"
#include "platform/kobj/wait_lock.h"

namespace mv::platform {
namespace {

std::string describe(const NamedRecord& rec) {
    switch (static_cast<ObjectKind>(rec.kind)) {
        case ObjectKind::event: {
            const EventState& e = rec.object.event;
            return std::string(e.manual_reset ? "manual" : "auto") +
                   (e.signalled ? ", set" : ", reset");
        }
        case ObjectKind::mutex: {
            const MutexState& m = rec.object.mutex;
            // A tid of 0 means no owner; otherwise the text is pid:tid, as in "owned by 812:815".
            if (m.owner_tid == 0) return m.abandoned ? "free, abandoned" : "free";
            return "owned by " + std::to_string(m.owner_pid) + ":" + std::to_string(m.owner_tid);
        }
        case ObjectKind::semaphore:
            return std::to_string(rec.object.semaphore.count) + " of " +
                   std::to_string(rec.object.semaphore.maximum);
        case ObjectKind::mapping:
            return std::to_string(rec.object.mapping.size) + " bytes" +
                   (rec.object.mapping.protect == PAGE_READONLY ? ", read-only" : "");
    }
    return "?";
}

const char* kind_name(std::uint32_t kind) {
    switch (static_cast<ObjectKind>(kind)) {
        case ObjectKind::event:
            return "event";
        case ObjectKind::mutex:
            return "mutex";
        case ObjectKind::semaphore:
            return "semaphore";
        case ObjectKind::mapping:
            return "mapping";
    }
    // Null marks an unknown kind, and read_object rejects the record on it before describe runs.
    return nullptr;
}

// Reads one object file; false when it holds no live object.
bool read_object(const std::string& path, NamedObjectInfo& info) {
    int fd = open_session_file(path, O_RDONLY);
    if (fd < 0) return false;
    struct stat st {};
    // Touching a mapped page beyond the end of the file raises SIGBUS, so a file still too short
    // for its record is skipped.
    bool ok = fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(kNamedPageBytes);
    void* page = ok ? mmap(nullptr, kNamedPageBytes, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    close(fd);
    if (page == MAP_FAILED) return false;
    NamedRecord rec;
    {
        // The lock covers only the copy, which gives one consistent state; the process checks and
        // text work below run without it.
        WaitLockGuard lock;
        std::memcpy(&rec, page, sizeof rec);
    }
    munmap(page, kNamedPageBytes);
    const char* kind = kind_name(rec.kind);
    // The magic is written last and cleared on removal, so this turns away unfinished and removed
    // records.
    if (rec.magic != kNamedRecordMagic || kind == nullptr) return false;
    rec.name[sizeof rec.name - 1] = '\0';
    info.kind = kind;
    info.name = rec.name;
    // Control characters become '?', so "a\nb" is listed as "a?b" on one line.
    for (char& c : info.name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    info.state = describe(rec);
    // Keeps the loop inside the table whatever count the file holds.
    std::uint32_t n = std::min<std::uint32_t>(rec.holder_count, kMaxHolders);
    for (std::uint32_t i = 0; i < n; ++i) {
        const HolderEntry& h = rec.holders[i];
        if (h.references > 0 && process_alive(h.pid, h.start_time))
            info.holder_pids.push_back(h.pid);
    }
    return !info.holder_pids.empty();
}

}  // namespace

std::vector<NamedObjectInfo> list_named_objects() {
    std::vector<NamedObjectInfo> out;
    std::string folder = session_path("kobj/ns");
    DIR* dir = opendir(folder.c_str());
    if (!dir) return out;
    while (dirent* entry = readdir(dir)) {
        // Skips "." and ".."; object files start with "n-" or "h-", so none is lost.
        if (entry->d_name[0] == '.') continue;
        NamedObjectInfo info;
        if (read_object(folder + "/" + entry->d_name, info)) out.push_back(std::move(info));
    }
    closedir(dir);
    std::sort(out.begin(), out.end(),
              [](const NamedObjectInfo& a, const NamedObjectInfo& b) { return a.name < b.name; });
    return out;
}

}  // namespace mv::platform
