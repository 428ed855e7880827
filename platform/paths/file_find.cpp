/*
 * Lists a folder in one go and hands its entries out one at a time. FindFirstFile splits the path
 * at its last slash, reads the folder, keeps the names that match the pattern and stores them with
 * attributes and sizes in a Search behind a handle. It gives out the first entry itself, so
 * FindNextFile continues with the second. A running search doesn't see later changes to the
 * folder.
 */
#include "platform/paths/file_find.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/file_attributes.h"
#include "platform/core/handle_table.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/paths/paths_internal.h"

namespace mv::platform {
namespace {

struct Entry {
    std::string name;
    DWORD attributes = 0;
    std::uint64_t size = 0;
};

class Search : public KernelObject {
  public:
    explicit Search(std::vector<Entry> entries) : entries_(std::move(entries)) {}
    const char* kind() const override { return "find"; }
    // Copies the entry at at_ and moves on; at the end it returns false and leaves data untouched.
    // The mutex keeps two threads on one handle from getting the same entry.
    bool next(LPWIN32_FIND_DATA data) {
        std::lock_guard lock(mutex_);
        if (at_ >= entries_.size()) return false;
        const Entry& e = entries_[at_++];
        std::memset(data, 0, sizeof *data);
        data->dwFileAttributes = e.attributes;
        // A size of 0x100000005 gives 1 in the high half and 5 in the low one.
        data->nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(e.size);
        // The extra byte is the terminating null. FindFirstFile drops names of MAX_PATH characters
        // or more, so both fit into cFileName.
        std::memcpy(data->cFileName, e.name.c_str(), e.name.size() + 1);
        return true;
    }

  private:
    std::mutex mutex_;
    std::vector<Entry> entries_;
    size_t at_ = 0;
};

// tolower takes only values of unsigned char and EOF, so a negative char has to be converted
// first.
char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

}  // namespace

// For "a.inf.inf" and "*.inf" the run of '*' grows to "a" and ".inf" fits at index 1, but the
// pattern is then used up with text left. The run grows on until ".inf" fits at index 5 and both
// end together.
bool name_matches_pattern(std::string_view name, std::string_view pattern) {
    // Greedy match with one back-tracking point for the last '*'.
    size_t n = 0, p = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up here. For "ac" and "a?c" the final 'c' of the pattern is left over, so
    // there is no match.
    return p == pattern.size();
}

}  // namespace mv::platform

HANDLE FindFirstFile(LPCSTR path, LPWIN32_FIND_DATA data) {
    using namespace mv::platform;
    if (!path || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string text = path;
    const size_t slash = text.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "." : text.substr(0, slash + 1);
    const std::string pattern = slash == std::string::npos ? text : text.substr(slash + 1);
    std::string host;
    if (!host_path_of(folder, &host, nullptr)) return INVALID_HANDLE_VALUE;
    DIR* d = opendir(host.c_str());
    if (!d) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::vector<Entry> entries;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || name.size() >= MAX_PATH) continue;
        if (!name_matches_pattern(name, pattern)) continue;
        struct stat st {};
        // stat describes the target of a link; lstat takes over for a link whose target is
        // missing. An entry that neither can read, such as one deleted meanwhile, is left out.
        if (stat((host + "/" + name).c_str(), &st) != 0 &&
            lstat((host + "/" + name).c_str(), &st) != 0)
            continue;
        Entry entry{name, 0, static_cast<std::uint64_t>(st.st_size)};
        if (S_ISDIR(st.st_mode))
            entry.attributes = FILE_ATTRIBUTE_DIRECTORY;
        else
            entry.attributes =
                (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
        entries.push_back(std::move(entry));
    }
    closedir(d);
    if (entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto search = std::make_shared<Search>(std::move(entries));
    // The list isn't empty here, so this succeeds, and no other thread can take the first entry
    // before the handle exists.
    search->next(data);
    HANDLE h = handle_insert(search);
    if (!h) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return h;
}

BOOL FindNextFile(HANDLE search, LPWIN32_FIND_DATA data) {
    auto s = mv::platform::handle_lookup_as<mv::platform::Search>(search);
    if (!s || !data) {
        SetLastError(data ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!s->next(data)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

BOOL FindClose(HANDLE search) {
    // The typed lookup keeps a handle to another kind of object from being closed here.
    if (!mv::platform::handle_lookup_as<mv::platform::Search>(search)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return mv::platform::handle_remove(search) ? TRUE : FALSE;
}
