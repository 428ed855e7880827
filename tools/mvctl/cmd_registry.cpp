// mvctl reg: reads and writes the session's registry.
//
//   reg query <KEY> [value]                 the key's values and subkeys, or one value
//   reg add <KEY> [/v name | /ve] [/t type] [/d data]
//                                           makes the key; sets a value when named
//   reg delete <KEY> [value]                deletes a value, or the key and all below it
//   reg export <KEY>                        prints the key tree as registry text
//
// KEY is a root (HKLM, HKCU, HKCR, HKU or their long names) and a path:
// HKLM\SOFTWARE\Porvent\Lumora\PvHide32. An empty value name ("") is the
// key's default value. Data of REG_DWORD is decimal or 0x-hex; of
// REG_MULTI_SZ strings separated by \0; of binary types hex digits.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_errors.h"
#include "platform/registry/reg_text.h"
#include "platform/registry/registry.h"
#include "tools/mvctl/mvctl_commands.h"

namespace mv::tools {
namespace {

struct Root {
    const char* short_name;
    const char* long_name;
    HKEY key;
};

constexpr Root kRoots[] = {
    {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {"HKU", "HKEY_USERS", HKEY_USERS},
};

// A key as the user named it. root is null until parse_key has succeeded, and full() must not be
// called before that.
struct KeyName {
    const Root* root = nullptr;
    std::string path;  // below the root, may be empty

    std::string full() const {
        // Messages and output use the long root name whichever was typed: HKLM\SOFTWARE shows as
        // HKEY_LOCAL_MACHINE\SOFTWARE.
        return path.empty() ? root->long_name : std::string(root->long_name) + "\\" + path;
    }
};

// Compares without regard to case, byte by byte. The casts matter because toupper is undefined for
// a negative char.
bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Splits at the first backslash: "hklm\Software\X" gives the HKLM root and the path "Software\X".
// Without a backslash the whole text is the root and the path is empty. On failure out is left
// alone.
bool parse_key(const std::string& text, KeyName& out) {
    size_t slash = text.find('\\');
    std::string_view root = std::string_view(text).substr(0, slash);
    for (const auto& r : kRoots)
        if (iequal(root, r.short_name) || iequal(root, r.long_name)) {
            out.root = &r;
            out.path = slash == std::string::npos ? "" : text.substr(slash + 1);
            return true;
        }
    return false;
}

// Returns the exit code 1 so that callers can report and leave in one statement; usage does the
// same with 2.
int fail(const std::string& what, LONG error) {
    std::fprintf(stderr, "mvctl reg: %s: error %ld\n", what.c_str(), static_cast<long>(error));
    return 1;
}

int usage() {
    std::fprintf(stderr,
                 "usage: mvctl reg query <KEY> [value]\n"
                 "       mvctl reg add <KEY> [/v name | /ve] [/t REG_SZ|REG_DWORD|...] [/d data]\n"
                 "       mvctl reg delete <KEY> [value]\n"
                 "       mvctl reg export <KEY>\n");
    return 2;
}

// Shows text on one line: control bytes as \xHH.
std::string printable(std::string_view text) {
    std::string out;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable, while a line feed
        // becomes \x0a and cannot break a value over two lines.
        if (u < 0x20 || u == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

std::string show_data(DWORD type, const std::string& data) {
    // A REG_DWORD that is not four bytes long fails this test and is shown as hex bytes at the end
    // instead.
    if (type == REG_DWORD && data.size() == 4) {
        DWORD v = 0;
        std::memcpy(&v, data.data(), 4);
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%x", v);
        return buf;
    }
    if (type == REG_SZ || type == REG_EXPAND_SZ)
        return printable(std::string_view(data.c_str()));  // up to the terminator
    if (type == REG_MULTI_SZ) {
        std::string out;
        // An empty string ends the list, so the bytes of "a", "b" and the closing zero show as
        // a\0b. Data without a final zero is still read within bounds, because std::string keeps a
        // terminator behind its contents.
        for (size_t pos = 0; pos < data.size() && data[pos];) {
            std::string item(data.c_str() + pos);
            if (!out.empty()) out += "\\0";
            out += printable(item);
            pos += item.size() + 1;
        }
        return out;
    }
    std::string out;
    char buf[4];
    for (char c : data) {
        std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(c));
        out += buf;
    }
    return out;
}

// An open key that closes itself.
class Key {
  public:
    Key() = default;
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    // A copy would hold the same handle, and the two destructors would close it twice.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // Meant to be called once on a Key, as is create: a second call would overwrite key_ without
    // closing the first handle.
    LONG open(HKEY parent, const std::string& path, DWORD sam) {
        return RegOpenKeyEx(parent, path.c_str(), 0, sam, &key_);
    }
    // Opens the key when it exists and makes it otherwise, so adding to an existing key is no
    // error.
    LONG create(HKEY parent, const std::string& path) {
        return RegCreateKeyEx(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    }
    HKEY get() const { return key_; }

  private:
    HKEY key_ = 0;
};

struct Value {
    std::string name;
    DWORD type = 0;
    std::string data;
};

// Collects each value with its raw bytes. The list may be partly filled when an error is returned.
LONG read_values(HKEY key, std::vector<Value>& out) {
    DWORD name_len = 0, data_len = 0;
    LONG r = RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             &name_len, &data_len, nullptr, nullptr);
    if (r != ERROR_SUCCESS) return r;
    for (DWORD i = 0;; ++i) {
        // Sizes from the key's information, grown when another process made
        // a value larger in between.
        std::string name(name_len + 1, '\0');
        std::string data(data_len, '\0');
        // Both counts go in as capacities and come back as lengths, so they are set anew each
        // round. The name's capacity includes its terminator; the length returned does not.
        DWORD chars = static_cast<DWORD>(name.size()), bytes = static_cast<DWORD>(data.size());
        Value v;
        r = RegEnumValue(key, i, name.data(), &chars, nullptr, &v.type,
                         reinterpret_cast<BYTE*>(data.data()), &bytes);
        if (r == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (r == ERROR_MORE_DATA) {
            // The name is grown by a fixed rule, from 10 to 84 for example, while bytes can tell
            // how much room the data needs.
            name_len = name_len * 2 + 64;
            data_len = std::max(data_len, bytes);
            // Cancels the loop's increment so that the same value is read again. At index 0 the
            // unsigned counter wraps round and the increment brings it back to 0.
            --i;
            continue;
        }
        if (r != ERROR_SUCCESS) return r;
        v.name.assign(name.c_str(), chars);
        // Copied by length, since binary data may contain zero bytes.
        v.data.assign(data.data(), bytes);
        out.push_back(std::move(v));
    }
}

LONG read_subkeys(HKEY key, std::vector<std::string>& out) {
    // Room for the longest key name the registry allows, 255 characters, and its terminator.
    char name[256];
    for (DWORD i = 0;; ++i) {
        // Reset each round, because the call replaces the capacity with the length of the name it
        // found.
        DWORD chars = sizeof name;
        LONG r = RegEnumKeyEx(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (r != ERROR_SUCCESS) return r;
        out.emplace_back(name, chars);
    }
}

void print_value(const Value& v) {
    std::printf("    %s    %s    %s\n", v.name.empty() ? "(Default)" : printable(v.name).c_str(),
                platform::reg::type_name(v.type).c_str(), show_data(v.type, v.data).c_str());
}

int query(const KeyName& name, const std::vector<std::string>& rest) {
    Key key;
    LONG r = key.open(name.root->key, name.path, KEY_READ);
    if (r != ERROR_SUCCESS) return fail(name.full(), r);
    std::vector<Value> values;
    if (!rest.empty()) {
        // The value as the key holds it, with the spelling it was made with.
        if ((r = read_values(key.get(), values)) != ERROR_SUCCESS) return fail(name.full(), r);
        // An empty name on the command line equals the empty name of the default value, so ""
        // finds it.
        for (const auto& v : values)
            if (iequal(v.name, rest[0])) {
                std::printf("%s\n", printable(name.full()).c_str());
                print_value(v);
                return 0;
            }
        return fail(name.full() + " value \"" + rest[0] + "\"", ERROR_FILE_NOT_FOUND);
    }
    std::vector<std::string> subkeys;
    // Both lists are read before anything is printed, so a failure gives an error message and no
    // half listing.
    if ((r = read_values(key.get(), values)) != ERROR_SUCCESS ||
        (r = read_subkeys(key.get(), subkeys)) != ERROR_SUCCESS)
        return fail(name.full(), r);
    std::printf("%s\n", printable(name.full()).c_str());
    for (const auto& v : values) print_value(v);
    // Subkeys are named but not entered; export is the verb that walks the whole tree.
    for (const auto& s : subkeys)
        std::printf("\n%s\\%s\n", printable(name.full()).c_str(), printable(s).c_str());
    return 0;
}

// Commas and spaces are dropped first, so "0A,ff 01" and "0Aff01" both give three bytes. An odd
// number of digits is refused, and empty text gives no bytes.
bool parse_hex_bytes(const std::string& text, std::string& out) {
    std::string digits;
    for (char c : text)
        if (c != ',' && c != ' ') digits += c;
    if (digits.size() % 2) return false;
    for (size_t i = 0; i < digits.size(); i += 2) {
        char pair[3] = {digits[i], digits[i + 1], 0};
        char* end = nullptr;
        long v = std::strtol(pair, &end, 16);
        // strtol would accept a sign in front, so the pair "-1" would pass the first test; the
        // check of the first character refuses it.
        if (*end || !std::isxdigit(static_cast<unsigned char>(pair[0]))) return false;
        out += static_cast<char>(v);
    }
    return true;
}

// Turns the text of /d into the bytes to store. out must come in empty, since the multi-string and
// hex cases append to it.
bool make_data(DWORD type, const std::string& text, std::string& out) {
    if (type == REG_DWORD) {
        // strtoull accepts a minus sign and wraps the number round, so it is refused up front.
        // Empty text is refused too, which makes /d necessary for a REG_DWORD.
        if (text.empty() || text[0] == '-') return false;
        char* end = nullptr;
        errno = 0;
        unsigned long long v = std::strtoull(text.c_str(), &end, 0);
        if (*end || errno || v > 0xFFFFFFFFull) return false;
        DWORD d = static_cast<DWORD>(v);
        out.assign(reinterpret_cast<const char*>(&d), 4);
        return true;
    }
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // The terminator is part of the stored data: "ab" is stored as three bytes.
        out = text + '\0';
        return true;
    }
    if (type == REG_MULTI_SZ) {
        size_t pos = 0;
        while (pos <= text.size()) {
            size_t sep = text.find("\\0", pos);
            std::string item = text.substr(pos, sep == std::string::npos ? sep : sep - pos);
            // Empty items are skipped because an empty string inside the data would end the list
            // early for a reader.
            if (!item.empty()) out += item + '\0';
            if (sep == std::string::npos) break;
            pos = sep + 2;
        }
        out += '\0';
        return true;
    }
    return parse_hex_bytes(text, out);
}

// Works through all options and builds the data before it touches the registry, so a bad option or
// bad data leaves no new key behind. With neither /v nor /ve, just the key is made.
int add(const KeyName& name, const std::vector<std::string>& rest) {
    bool has_value = false;
    std::string value_name, data_text;
    DWORD type = REG_SZ;
    for (size_t i = 0; i < rest.size(); ++i) {
        const std::string& a = rest[i];
        // An option that needs an argument but stands last matches no branch and ends in the usage
        // text.
        bool has_arg = i + 1 < rest.size();
        if (iequal(a, "/ve")) {
            has_value = true;
            value_name.clear();
        } else if (iequal(a, "/v") && has_arg) {
            has_value = true;
            value_name = rest[++i];
        } else if (iequal(a, "/t") && has_arg) {
            if (!platform::reg::type_from_name(rest[++i], type)) {
                std::fprintf(stderr, "mvctl reg: unknown type %s\n", rest[i].c_str());
                return 2;
            }
        } else if (iequal(a, "/d") && has_arg) {
            data_text = rest[++i];
        } else {
            return usage();
        }
    }
    std::string data;
    if (has_value && !make_data(type, data_text, data)) {
        std::fprintf(stderr, "mvctl reg: data \"%s\" does not fit %s\n", data_text.c_str(),
                     platform::reg::type_name(type).c_str());
        return 2;
    }
    Key key;
    LONG r = key.create(name.root->key, name.path);
    if (r != ERROR_SUCCESS) return fail(name.full(), r);
    if (has_value) {
        r = RegSetValueEx(key.get(), value_name.c_str(), 0, type,
                          reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size()));
        if (r != ERROR_SUCCESS) return fail(name.full() + " value \"" + value_name + "\"", r);
    }
    return 0;
}

int remove(const KeyName& name, const std::vector<std::string>& rest) {
    // A value name, even an empty one for the default value, limits the deletion to that value;
    // the key itself stays.
    if (!rest.empty()) {
        Key key;
        LONG r = key.open(name.root->key, name.path, KEY_SET_VALUE);
        if (r == ERROR_SUCCESS) r = RegDeleteValue(key.get(), rest[0].c_str());
        return r == ERROR_SUCCESS ? 0 : fail(name.full() + " value \"" + rest[0] + "\"", r);
    }
    // An empty path would aim the tree deletion at the root itself.
    if (name.path.empty()) {
        std::fprintf(stderr, "mvctl reg: a root key cannot be deleted\n");
        return 1;
    }
    LONG r = RegDeleteTree(name.root->key, name.path.c_str());
    return r == ERROR_SUCCESS ? 0 : fail(name.full(), r);
}

// Appends the key's heading and values and then each subkey in turn, so a parent comes before what
// is below it. path is relative to parent, while full carries the whole name for the heading.
LONG export_key(HKEY parent, const std::string& path, const std::string& full, std::string& out) {
    Key key;
    LONG r = key.open(parent, path, KEY_READ);
    if (r != ERROR_SUCCESS) return r;
    std::vector<Value> values;
    std::vector<std::string> subkeys;
    if ((r = read_values(key.get(), values)) != ERROR_SUCCESS ||
        (r = read_subkeys(key.get(), subkeys)) != ERROR_SUCCESS)
        return r;
    out += "\n[" + full + "]\n";
    for (const auto& v : values)
        out += platform::reg::format_value_line(v.name, v.type, v.data) + "\n";
    for (const auto& s : subkeys)
        if ((r = export_key(key.get(), s, full + "\\" + s, out)) != ERROR_SUCCESS) return r;
    return ERROR_SUCCESS;
}

int export_tree(const KeyName& name) {
    // The text is gathered whole and written at the end, so an export that fails part way prints
    // no incomplete tree.
    std::string out = "Mervanto Registry 1\n";
    LONG r = export_key(name.root->key, name.path, name.full(), out);
    if (r != ERROR_SUCCESS) return fail(name.full(), r);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

}  // namespace

int cmd_registry(const std::vector<std::string>& args) {
    if (args.size() < 2) return usage();
    KeyName name;
    // The key is checked before the verb, so a wrong root is reported even when the verb is
    // unknown as well.
    if (!parse_key(args[1], name)) {
        std::fprintf(stderr, "mvctl reg: %s is not under HKLM, HKCU, HKCR or HKU\n",
                     args[1].c_str());
        return 2;
    }
    std::vector<std::string> rest(args.begin() + 2, args.end());
    const std::string& verb = args[0];
    // query and remove look at rest[0] alone, so the limit to one extra argument is enforced here;
    // a surplus falls through to the usage text.
    if (verb == "query" && rest.size() <= 1) return query(name, rest);
    if (verb == "add") return add(name, rest);
    if (verb == "delete" && rest.size() <= 1) return remove(name, rest);
    if (verb == "export" && rest.empty()) return export_tree(name);
    return usage();
}

}  // namespace mv::tools
