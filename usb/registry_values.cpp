/*
 * Wraps the registry calls so that failure comes back as 0, false or nullopt instead of an error
 * code. Keys come from open or create and belong to the caller until passed to close. The readers
 * and writers accept a key of 0 and report failure, so a failed open can be passed straight on to
 * them. Nothing is cached: a read goes to the registry each time.
 */
#include "usb/registry_values.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"

namespace mv::kdxusb::reg {

namespace {

// A text value longer than this is not read at all.
constexpr DWORD kMaxTextBytes = 1u << 16;

}  // namespace

// A result longer than 255 characters is cut to fit the buffer, still with its NUL.
std::string name(const char* format, ...) {
    char buf[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

HKEY open(HKEY parent, const std::string& sub_key) {
    HKEY key = 0;
    if (RegOpenKeyEx(parent, sub_key.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    return key;
}

HKEY open(const std::string& path) {
    return open(HKEY_LOCAL_MACHINE, path);
}

// A key that already exists is opened with its contents kept; disposition would tell the two cases
// apart, but both count as success.
HKEY create(HKEY parent, const std::string& sub_key) {
    HKEY key = 0;
    DWORD disposition = 0;
    if (RegCreateKeyEx(parent, sub_key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_READ | KEY_WRITE, nullptr, &key, &disposition) != ERROR_SUCCESS)
        return 0;
    return key;
}

HKEY create(const std::string& path) {
    return create(HKEY_LOCAL_MACHINE, path);
}

void close(HKEY key) {
    if (key) RegCloseKey(key);
}

std::optional<DWORD> read_dword(HKEY key, const std::string& value) {
    DWORD data = 0, type = 0, size = sizeof data;
    // The type has to be tested as well as the size: a REG_SZ of three characters and its NUL also
    // takes four bytes.
    if (!key ||
        RegQueryValueEx(key, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data),
                        &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof data)
        return std::nullopt;
    return data;
}

std::optional<std::string> read_text(HKEY key, const std::string& value, std::size_t max_chars) {
    DWORD type = 0, size = 0;
    if (!key ||
        RegQueryValueEx(key, value.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ || size > kMaxTextBytes)
        return std::nullopt;
    std::vector<char> bytes(static_cast<std::size_t>(size) + 1, '\0');
    // The value can change between the size query and this read. One that grew fails with
    // ERROR_MORE_DATA, and one that changed type is refused by the second check.
    DWORD got = size;
    if (RegQueryValueEx(key, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()),
                        &got) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    std::size_t n = strnlen(bytes.data(), std::min<std::size_t>(got, bytes.size()));
    return std::string(bytes.data(), std::min(n, max_chars));
}

bool write_dword(HKEY key, const std::string& value, DWORD data) {
    return key && RegSetValueEx(key, value.c_str(), 0, REG_DWORD,
                                reinterpret_cast<const BYTE*>(&data), sizeof data) == ERROR_SUCCESS;
}

bool write_text(HKEY key, const std::string& value, const std::string& text) {
    return key &&
           RegSetValueEx(key, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

std::optional<std::vector<std::string>> subkeys(HKEY key, std::size_t max_chars,
                                                std::size_t limit) {
    if (!key) return std::nullopt;
    std::vector<std::string> out;
    // The index counts keys while out.size() counts kept names, so skipped names do not use up the
    // limit.
    for (DWORD i = 0; out.size() < limit; ++i) {
        char buf[256] = {};
        DWORD chars = sizeof buf;
        LONG r = RegEnumKeyEx(key, i, buf, &chars, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        // A name too long for the buffer is passed over; the index still advances, so the
        // enumeration goes on behind it.
        if (r == ERROR_MORE_DATA) continue;
        if (r != ERROR_SUCCESS) return std::nullopt;
        if (chars <= max_chars) out.emplace_back(buf, chars);
    }
    return out;
}

std::optional<DWORD> subkey_count(HKEY key) {
    DWORD n = 0;
    if (!key || RegQueryInfoKey(key, nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return std::nullopt;
    return n;
}

bool is_single_key_name(const std::string& name) {
    return !name.empty() && name.find('\\') == std::string::npos;
}

std::optional<DWORD> decimal(const std::string& text) {
    // Ten digits cannot overflow the 64-bit sum, so the range test can wait until the end:
    // 4294967295 passes, 4294967296 does not. Leading zeros count towards the ten.
    if (text.empty() || text.size() > 10) return std::nullopt;
    unsigned long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<DWORD>(v);
}

}  // namespace mv::kdxusb::reg
