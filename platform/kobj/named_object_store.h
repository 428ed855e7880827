// The session's namespace of named kernel objects.
//
// Each named event, mutex, semaphore or mapping is one file under
// session_path("kobj/ns/"): its first page holds a NamedRecord (kind, full
// name, the table of processes that hold it, and the object's state); a
// mapping's data follows that page. Every process that opens the name maps
// the page MAP_SHARED, and every access happens under the session wait lock.
//
// Lifetime: each process that holds the object has one entry in the holder
// table with the number of its references (handles and views). When the last
// reference anywhere goes, the file is removed. Entries of processes that
// died are pruned whenever the name is opened or a reference is given up, so
// a killed process does not keep a name alive.
//
// Names are case-sensitive. "Global\" and "Local\" name the same session
// namespace. A name becomes a file name by escaping every byte outside
// [A-Za-z0-9_-] as %XX, so no name can reach outside the folder; very long
// names are hashed, and the full name kept in the record tells two names
// with the same hash apart.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/win_types.h"
#include "platform/kobj/object_states.h"

namespace mv::platform {

inline constexpr size_t kNamedPageBytes = 4096;
// The longest name an object may have (MAX_PATH characters).
inline constexpr size_t kMaxObjectName = 260;
inline constexpr size_t kMaxHolders = 128;
// NamedRecord::magic of a record that is complete.
inline constexpr std::uint32_t kNamedRecordMagic = 0x4A424F4Bu;  // "KOBJ"

struct HolderEntry {
    std::uint32_t pid;
    std::uint32_t references;
    std::uint64_t start_time;
};
static_assert(sizeof(HolderEntry) == 16);

struct NamedRecord {
    std::uint32_t magic;  // written last when the record is made
    std::uint32_t kind;   // ObjectKind
    std::uint32_t holder_count;
    std::uint32_t wake;  // the object's wake word (wake_word.h)
    char name[kMaxObjectName + 4];
    HolderEntry holders[kMaxHolders];
    union {
        EventState event;
        MutexState mutex;
        SemaphoreState semaphore;
        MappingState mapping;
    } object;
};
static_assert(offsetof(NamedRecord, wake) == 12);
static_assert(offsetof(NamedRecord, name) == 16);
static_assert(offsetof(NamedRecord, holders) == 280);
static_assert(offsetof(NamedRecord, object) == 2328);
static_assert(sizeof(NamedRecord) <= kNamedPageBytes);

// One process's reference to a named object: the mapped record page, and for
// a mapping the open file that views are mapped from. Copies of a handle
// share one node; the node gives up the process's reference when it goes.
class NamedNode {
  public:
    NamedNode(std::string path, dev_t dev, ino_t ino, NamedRecord* record, int data_fd);
    ~NamedNode();
    NamedNode(const NamedNode&) = delete;
    NamedNode& operator=(const NamedNode&) = delete;

    NamedRecord* record() const { return record_; }
    // The object's file (mappings only, else -1); data starts at
    // kNamedPageBytes.
    int data_fd() const { return data_fd_; }

  private:
    std::string path_;
    dev_t dev_;
    ino_t ino_;
    NamedRecord* record_;
    int data_fd_;
};

struct NamedOpenResult {
    std::shared_ptr<NamedNode> node;  // null on failure
    bool existed = false;
    DWORD error = 0;
};

// Opens the object called `name` (not null, not empty) of kind `kind`. With
// `create`, a missing (or dead) name is made: its record zeroed, `data_bytes`
// of zeroed data after the page for a mapping, then `init` fills the state
// (called under the wait lock). Errors: ERROR_FILE_NOT_FOUND (missing, open
// only), ERROR_INVALID_HANDLE (the name belongs to another kind),
// ERROR_INVALID_NAME (empty after its prefix), ERROR_FILENAME_EXCED_RANGE
// (longer than kMaxObjectName),
// ERROR_NOT_ENOUGH_MEMORY (holder table full, or no room for the data).
NamedOpenResult open_named_object(const char* name, ObjectKind kind, bool create,
                                  std::uint64_t data_bytes,
                                  const std::function<void(NamedRecord&)>& init);

// The object name without its namespace prefix, or false (with the error)
// when it cannot name an object.
bool normalise_object_name(const char* name, std::string& out, DWORD& error);

// The file name (inside kobj/ns) of a normalised object name.
std::string object_file_name(std::string_view name);

}  // namespace mv::platform
