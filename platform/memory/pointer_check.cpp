// The pointer probes: the ranges of the process's memory map.
#include <cinttypes>
#include <cstdio>

#include "platform/memory/memory.h"

namespace {

// True when every byte of [first, first + bytes) lies in mappings that allow
// `permission` ('r' or 'w'), one after another without a hole.
bool range_allowed(std::uintptr_t first, std::uintptr_t bytes, char permission) {
    if (bytes == 0) return true;
    if (first == 0) return false;
    const std::uintptr_t last = first + bytes - 1;
    if (last < first) return false;  // wraps around the address space
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return false;
    std::uintptr_t covered = first;  // the first byte not yet found allowed
    bool ok = false;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        std::uintptr_t start = 0, end = 0;
        char perms[5] = {};
        if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %4s", &start, &end, perms) != 3) continue;
        if (end <= covered) continue;
        if (start > covered) break;  // a hole before the rest of the range
        const bool allowed = permission == 'r' ? perms[0] == 'r' : perms[1] == 'w';
        if (!allowed) break;
        if (end - 1 >= last) {
            ok = true;
            break;
        }
        covered = end;
    }
    std::fclose(maps);
    return ok;
}

}  // namespace

BOOL IsBadReadPtr(LPCVOID address, UINT_PTR bytes) {
    return range_allowed(reinterpret_cast<std::uintptr_t>(address), bytes, 'r') ? FALSE : TRUE;
}

BOOL IsBadWritePtr(LPVOID address, UINT_PTR bytes) {
    return range_allowed(reinterpret_cast<std::uintptr_t>(address), bytes, 'w') ? FALSE : TRUE;
}
