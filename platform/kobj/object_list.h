// The named objects a session holds, for people and tools (mvctl objects).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace mv::platform {

struct NamedObjectInfo {
    std::string kind;  // "event", "mutex", "semaphore", "mapping"
    std::string name;
    std::string state;               // "manual, set", "owned by 12:14", "2 of 10", "604 bytes"
    std::vector<DWORD> holder_pids;  // processes that hold it, alive
};

// Every live named object of the session, sorted by name. Objects whose
// holders have all died are left out (they go when the name is next used).
std::vector<NamedObjectInfo> list_named_objects();

}  // namespace mv::platform
