// Finding the file of a library or program on the simulated drive.
#include <sys/stat.h>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/loader/loader_internal.h"
#include "platform/paths/win_paths.h"

namespace mv::platform {
namespace {

// Both outputs are written only on success, so a failed candidate leaves `found` as it was. The
// check follows links: a link whose target has gone counts as missing.
bool try_file(const std::string& windows, FoundFile* found) {
    std::string full, host;
    if (!full_windows_path(windows, &full) || !to_host_path(full, &host)) return false;
    struct stat st {};
    if (stat(host.c_str(), &st) != 0) return false;
    found->windows = std::move(full);
    found->host = std::move(host);
    return true;
}

}  // namespace

bool find_file(std::string_view name, const std::string* folders, size_t folder_count,
               FoundFile* found) {
    if (name.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    // A separator or a colon makes the name a path, and the folder list is then ignored.
    if (name.find_first_of("\\/:") != std::string_view::npos) {
        std::string full;
        if (!full_windows_path(name, &full)) return false;
        if (try_file(full, found)) return true;
        std::string folder = full.substr(0, full.rfind('\\'));
        // For "C:\x.dll" the cut leaves "C:", which names the drive's current directory; the added
        // backslash makes it the root.
        if (folder.size() == 2) folder += '\\';
        DWORD attributes = GetFileAttributes(folder.c_str());
        bool folder_exists =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        // Tells a missing file in an existing folder from a missing folder.
        SetLastError(folder_exists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        return false;
    }
    for (size_t i = 0; i < folder_count; ++i) {
        std::string candidate = folders[i];
        // An empty entry would turn into "\name", a path from the drive's root, so it is skipped.
        if (candidate.empty()) continue;
        if (candidate.back() != '\\') candidate += '\\';
        if (try_file(candidate + std::string(name), found)) return true;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
}

}  // namespace mv::platform
