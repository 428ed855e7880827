// The registry functions. Every call runs under one process lock: it resolves
// the key handle, reads the hive (reloaded when another process committed a
// change) or changes it under the hive's file lock, and answers a Win32 code.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/session_root.h"
#include "platform/core/win_errors.h"
#include "platform/registry/hive.h"
#include "platform/registry/hive_store.h"
#include "platform/registry/registry.h"
#include "platform/registry/session_settings.h"

using mv::platform::reg::Hive;
using mv::platform::reg::HiveStore;
using mv::platform::reg::RegKey;
using mv::platform::reg::RegValue;

namespace {

constexpr DWORD kDelete = 0x00010000u;
constexpr DWORD kWriteDac = 0x00040000u;
constexpr DWORD kWriteOwner = 0x00080000u;
constexpr DWORD kMaximumAllowed = 0x02000000u;
constexpr DWORD kGenericAll = 0x10000000u;
constexpr DWORD kGenericExecute = 0x20000000u;
constexpr DWORD kGenericWrite = 0x40000000u;
constexpr DWORD kGenericRead = 0x80000000u;
// Rights that change a key: refused on HKLM in a non-administrator session.
constexpr DWORD kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | kDelete | kWriteDac | kWriteOwner;

// Key names longer than this are refused, as the registry refuses them.
constexpr size_t kMaxKeyNameChars = 255;

// Handles of opened keys are multiples of 4 from here up, far below the
// predefined keys at 0x80000000.
constexpr HKEY kFirstHandle = 0x00000100u;
constexpr size_t kMaxHandles = 0x00100000u;

constexpr int kHiveCount = 4;
constexpr int kLocalMachine = 2;
const char* const kHiveStems[kHiveCount] = {"HKCR", "HKCU", "HKLM", "HKU"};
const char* const kHiveRoots[kHiveCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                            "HKEY_LOCAL_MACHINE", "HKEY_USERS"};

struct OpenKey {
    int hive = 0;
    std::uint64_t id = 1;
    DWORD access = 0;
};

struct State {
    std::string root;
    std::unique_ptr<HiveStore> hives[kHiveCount];
    std::vector<std::optional<OpenKey>> handles;

    HiveStore& store(int hive) {
        if (!hives[hive])
            hives[hive] = std::make_unique<HiveStore>(kHiveStems[hive], kHiveRoots[hive]);
        return *hives[hive];
    }
};

std::mutex g_mutex;
State* g_state = nullptr;

// The process lock and the state of the current session root. A changed root
// (tests give each case its own) starts from nothing: the handles of the old
// root are gone with it.
class Session {
  public:
    Session() : lock_(g_mutex) {
        const std::string& root = mv::platform::session_root();
        if (!g_state || g_state->root != root) {
            delete g_state;
            g_state = new State;
            g_state->root = root;
        }
    }
    State* operator->() { return g_state; }

  private:
    std::lock_guard<std::mutex> lock_;
};

bool is_predefined(HKEY key) {
    return key >= HKEY_CLASSES_ROOT && key <= HKEY_USERS;
}

DWORD map_access(DWORD sam, int hive) {
    DWORD access = sam & 0x00FFFFFFu;
    if (sam & kGenericRead) access |= KEY_READ;
    if (sam & kGenericWrite) access |= KEY_WRITE;
    if (sam & kGenericExecute) access |= KEY_EXECUTE;
    if (sam & (kGenericAll | kMaximumAllowed)) access |= KEY_ALL_ACCESS;
    // The most a non-administrator gets on the machine hive is reading.
    if ((sam & kMaximumAllowed) && hive == kLocalMachine && !mv::platform::session_administrator())
        access &= ~kWriteRights;
    return access;
}

bool write_refused(int hive) {
    return hive == kLocalMachine && !mv::platform::session_administrator();
}

std::optional<OpenKey> resolve(Session& s, HKEY key) {
    if (is_predefined(key))
        return OpenKey{static_cast<int>(key - HKEY_CLASSES_ROOT), 1, KEY_ALL_ACCESS};
    if (key < kFirstHandle || (key - kFirstHandle) % 4 != 0) return std::nullopt;
    size_t slot = (key - kFirstHandle) / 4;
    if (slot >= s->handles.size()) return std::nullopt;
    return s->handles[slot];
}

HKEY insert_handle(Session& s, const OpenKey& k) {
    auto& h = s->handles;
    size_t slot = 0;
    while (slot < h.size() && h[slot]) ++slot;
    if (slot == h.size()) {
        if (h.size() >= kMaxHandles) return 0;
        h.emplace_back();
    }
    h[slot] = k;
    return kFirstHandle + static_cast<HKEY>(slot * 4);
}

// Splits a sub-key path into its names. One trailing backslash is allowed;
// an empty name elsewhere, a name too long or one with a control character
// is refused (the hive file keeps one key name per line).
bool split_path(LPCSTR sub_key, std::vector<std::string_view>& parts) {
    parts.clear();
    if (!sub_key) return true;
    std::string_view path(sub_key);
    if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    if (path.empty()) return sub_key[0] == '\0';
    size_t pos = 0;
    for (;;) {
        size_t slash = path.find('\\', pos);
        std::string_view part =
            path.substr(pos, slash == std::string_view::npos ? slash : slash - pos);
        if (part.empty() || part.size() > kMaxKeyNameChars) return false;
        for (char c : part)
            if (static_cast<unsigned char>(c) < 0x20) return false;
        parts.push_back(part);
        if (slash == std::string_view::npos) return true;
        pos = slash + 1;
    }
}

RegKey* walk(const Hive& hive, RegKey* from, const std::vector<std::string_view>& parts) {
    for (auto part : parts) {
        if (!from) return nullptr;
        from = Hive::child(*from, part);
    }
    return from;
}

std::string_view value_name(LPCSTR name) {
    return name ? std::string_view(name) : std::string_view();
}

// Copies data into a caller's buffer as the query functions do: the size is
// always reported; a buffer too short gives ERROR_MORE_DATA.
LONG copy_data(const RegValue& v, LPDWORD type, LPBYTE data, LPDWORD data_bytes) {
    if (type) *type = v.type;
    DWORD size = static_cast<DWORD>(v.data.size());
    if (!data_bytes) return ERROR_SUCCESS;
    if (data) {
        if (*data_bytes < size) {
            *data_bytes = size;
            return ERROR_MORE_DATA;
        }
        if (size) std::memcpy(data, v.data.data(), size);
    }
    *data_bytes = size;
    return ERROR_SUCCESS;
}

// Copies a name into a caller's buffer of *chars characters (terminator
// included); on success *chars is the name's length.
LONG copy_name(const std::string& name, LPSTR out, LPDWORD chars) {
    if (name.size() + 1 > *chars) return ERROR_MORE_DATA;
    std::memcpy(out, name.c_str(), name.size() + 1);
    *chars = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Stores string values with their terminator as the registry does, also when
// the caller left it out; a multi-string gets its closing empty string.
std::string stored_data(DWORD type, const BYTE* data, DWORD data_bytes) {
    std::string out(reinterpret_cast<const char*>(data), data ? data_bytes : 0);
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        if (out.empty() || out.back() != '\0') out += '\0';
    } else if (type == REG_MULTI_SZ && !out.empty()) {
        if (out.back() != '\0') out += '\0';
        if (out.size() >= 2 && out[out.size() - 2] != '\0') out += '\0';
    }
    return out;
}

LONG open_or_create(HKEY key, LPCSTR sub_key, DWORD sam, bool create, HKEY* result,
                    LPDWORD disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    Session s;
    auto parent = resolve(s, key);
    if (!parent) return ERROR_INVALID_HANDLE;
    std::vector<std::string_view> parts;
    if (!split_path(sub_key, parts)) return ERROR_INVALID_PARAMETER;
    DWORD access = map_access(sam, parent->hive);
    if ((access & kWriteRights) && write_refused(parent->hive)) return ERROR_ACCESS_DENIED;

    std::uint64_t id = 0;
    bool made = false;
    HiveStore& store = s->store(parent->hive);
    LONG r;
    if (!create) {
        r = store.read([&](const Hive& hive) -> LONG {
            RegKey* from = hive.find(parent->id);
            if (!from) return ERROR_KEY_DELETED;
            RegKey* target = walk(hive, from, parts);
            if (!target) return ERROR_FILE_NOT_FOUND;
            id = target->id;
            return ERROR_SUCCESS;
        });
    } else {
        r = store.write([&](Hive& hive, bool& changed) -> LONG {
            RegKey* at = hive.find(parent->id);
            if (!at) return ERROR_KEY_DELETED;
            size_t i = 0;
            for (; i < parts.size(); ++i) {
                RegKey* next = Hive::child(*at, parts[i]);
                if (!next) break;
                at = next;
            }
            if (i < parts.size()) {
                if (!(parent->access & KEY_CREATE_SUB_KEY) || write_refused(parent->hive))
                    return ERROR_ACCESS_DENIED;
                for (; i < parts.size(); ++i) at = &hive.add_child(*at, parts[i]);
                changed = made = true;
            }
            id = at->id;
            return ERROR_SUCCESS;
        });
    }
    if (r != ERROR_SUCCESS) return r;
    if (is_predefined(key) && parts.empty()) {
        *result = key;
    } else {
        HKEY h = insert_handle(s, OpenKey{parent->hive, id, access});
        if (!h) return ERROR_TOO_MANY_OPEN_FILES;
        *result = h;
    }
    if (disposition) *disposition = made ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

// Runs a reading body on the key behind a handle that has the given right.
template <class Body>
LONG with_key(HKEY key, DWORD right, Body body) {
    Session s;
    auto k = resolve(s, key);
    if (!k) return ERROR_INVALID_HANDLE;
    if ((k->access & right) != right) return ERROR_ACCESS_DENIED;
    return s->store(k->hive).read([&](const Hive& hive) -> LONG {
        const RegKey* rk = hive.find(k->id);
        if (!rk) return ERROR_KEY_DELETED;
        return body(*rk);
    });
}

// Runs a changing body on the key behind a handle that has the given right.
template <class Body>
LONG change_key(HKEY key, DWORD right, Body body) {
    Session s;
    auto k = resolve(s, key);
    if (!k) return ERROR_INVALID_HANDLE;
    if ((k->access & right) != right || write_refused(k->hive)) return ERROR_ACCESS_DENIED;
    return s->store(k->hive).write([&](Hive& hive, bool& changed) -> LONG {
        RegKey* rk = hive.find(k->id);
        if (!rk) return ERROR_KEY_DELETED;
        return body(hive, *rk, changed);
    });
}

}  // namespace

LONG RegOpenKeyEx(HKEY key, LPCSTR sub_key, DWORD options, DWORD sam, HKEY* result) {
    return open_or_create(key, sub_key, sam, false, result, nullptr);
}

LONG RegOpenKey(HKEY key, LPCSTR sub_key, HKEY* result) {
    return open_or_create(key, sub_key, kMaximumAllowed, false, result, nullptr);
}

LONG RegCreateKeyEx(HKEY key, LPCSTR sub_key, DWORD reserved, LPSTR key_class, DWORD options,
                    DWORD sam, LPSECURITY_ATTRIBUTES sa, HKEY* result, LPDWORD disposition) {
    return open_or_create(key, sub_key, sam, true, result, disposition);
}

LONG RegCreateKey(HKEY key, LPCSTR sub_key, HKEY* result) {
    return open_or_create(key, sub_key, kMaximumAllowed, true, result, nullptr);
}

LONG RegCloseKey(HKEY key) {
    Session s;
    if (is_predefined(key)) return ERROR_SUCCESS;
    if (!resolve(s, key)) return ERROR_INVALID_HANDLE;
    s->handles[(key - kFirstHandle) / 4].reset();
    return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                     LPDWORD data_bytes) {
    if (data && !data_bytes) return ERROR_INVALID_PARAMETER;
    return with_key(key, KEY_QUERY_VALUE, [&](const RegKey& k) -> LONG {
        auto it = k.values.find(mv::platform::reg::fold(value_name(name)));
        if (it == k.values.end()) return ERROR_FILE_NOT_FOUND;
        return copy_data(it->second, type, data, data_bytes);
    });
}

LONG RegSetValueEx(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                   DWORD data_bytes) {
    if (!data && data_bytes) return ERROR_INVALID_PARAMETER;
    std::string stored = stored_data(type, data, data_bytes);
    return change_key(key, KEY_SET_VALUE, [&](Hive&, RegKey& k, bool& changed) -> LONG {
        std::string_view n = value_name(name);
        RegValue& v = k.values[mv::platform::reg::fold(n)];
        v.name = std::string(n);
        v.type = type;
        v.data = std::move(stored);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValue(HKEY key, LPCSTR name) {
    return change_key(key, KEY_SET_VALUE, [&](Hive&, RegKey& k, bool& changed) -> LONG {
        if (k.values.erase(mv::platform::reg::fold(value_name(name))) == 0)
            return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteKey(HKEY key, LPCSTR sub_key) {
    std::vector<std::string_view> parts;
    if (!sub_key || !*sub_key) return ERROR_INVALID_PARAMETER;
    if (!split_path(sub_key, parts)) return ERROR_INVALID_PARAMETER;
    bool whole_tree = !mv::platform::reg::nt_family();
    // Deleting goes by the rights on the key deleted, not on the handle it is
    // named from: a handle opened for reading serves to delete its subkeys.
    return change_key(key, 0, [&](Hive& hive, RegKey& k, bool& changed) -> LONG {
        RegKey* target = walk(hive, &k, parts);
        if (!target) return ERROR_FILE_NOT_FOUND;
        if (!target->subkeys.empty() && !whole_tree) return ERROR_ACCESS_DENIED;
        hive.remove_child(*target->parent, target->name);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD name_chars, LPDWORD reserved,
                  LPSTR key_class, LPDWORD class_chars, void* last_write_time) {
    if (!name || !name_chars) return ERROR_INVALID_PARAMETER;
    return with_key(key, KEY_ENUMERATE_SUB_KEYS, [&](const RegKey& k) -> LONG {
        if (index >= k.subkeys.size()) return ERROR_NO_MORE_ITEMS;
        auto it = std::next(k.subkeys.begin(), index);
        LONG r = copy_name(it->second->name, name, name_chars);
        if (r != ERROR_SUCCESS) return r;
        // Keys have no class here; the write time is not kept.
        if (key_class && class_chars && *class_chars) key_class[0] = '\0';
        if (class_chars) *class_chars = 0;
        if (last_write_time) std::memset(last_write_time, 0, 8);
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKey(HKEY key, DWORD index, LPSTR name, DWORD name_chars) {
    return RegEnumKeyEx(key, index, name, &name_chars, nullptr, nullptr, nullptr, nullptr);
}

LONG RegEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD name_chars, LPDWORD reserved,
                  LPDWORD type, LPBYTE data, LPDWORD data_bytes) {
    if (!name || !name_chars || (data && !data_bytes)) return ERROR_INVALID_PARAMETER;
    return with_key(key, KEY_QUERY_VALUE, [&](const RegKey& k) -> LONG {
        if (index >= k.values.size()) return ERROR_NO_MORE_ITEMS;
        const RegValue& v = std::next(k.values.begin(), index)->second;
        LONG r = copy_name(v.name, name, name_chars);
        if (r != ERROR_SUCCESS) return r;
        return copy_data(v, type, data, data_bytes);
    });
}

LONG RegQueryInfoKey(HKEY key, LPSTR key_class, LPDWORD class_chars, LPDWORD reserved,
                     LPDWORD sub_keys, LPDWORD max_sub_key_len, LPDWORD max_class_len,
                     LPDWORD values, LPDWORD max_value_name_len, LPDWORD max_value_len,
                     LPDWORD security_descriptor, void* last_write_time) {
    return with_key(key, KEY_QUERY_VALUE, [&](const RegKey& k) -> LONG {
        DWORD longest_key = 0, longest_name = 0, longest_data = 0;
        for (const auto& [_, sub] : k.subkeys)
            longest_key = std::max(longest_key, static_cast<DWORD>(sub->name.size()));
        for (const auto& [_, v] : k.values) {
            longest_name = std::max(longest_name, static_cast<DWORD>(v.name.size()));
            longest_data = std::max(longest_data, static_cast<DWORD>(v.data.size()));
        }
        if (key_class && class_chars && *class_chars) key_class[0] = '\0';
        if (class_chars) *class_chars = 0;
        if (sub_keys) *sub_keys = static_cast<DWORD>(k.subkeys.size());
        if (max_sub_key_len) *max_sub_key_len = longest_key;
        if (max_class_len) *max_class_len = 0;
        if (values) *values = static_cast<DWORD>(k.values.size());
        if (max_value_name_len) *max_value_name_len = longest_name;
        if (max_value_len) *max_value_len = longest_data;
        if (security_descriptor) *security_descriptor = 0;
        if (last_write_time) std::memset(last_write_time, 0, 8);
        return ERROR_SUCCESS;
    });
}

LONG RegFlushKey(HKEY key) {
    // Every change is already in the hive file, replaced whole, when its call
    // returns; what flushing promises the system's programs (the change is
    // kept and every process sees it) holds without forcing the file to the
    // disk, which costs milliseconds at every settings write.
    Session s;
    return resolve(s, key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
