/*
 * Opens or creates one registry key per object and holds its handle until destruction. Neither
 * constructor reports an error: a failure leaves key_ at 0, which ReadDword answers with the
 * default and the destructor skips.
 */
#include "devapi/reg_key.h"

#include "platform/core/win_errors.h"

namespace mv::pvdrv {

const char* reg_class_for(DWORD value_type) {
    switch (value_type) {
        case REG_SZ:
            return "REG_SZ";
        case REG_DWORD:
            return "REG_DWORD";
        default:
            return "REG_NONE";
    }
}

RegKey::RegKey(HKEY root, const char* sub_key) {
    if (RegOpenKeyEx(root, sub_key, 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = 0;
}

RegKey::RegKey(HKEY root, const char* sub_key, DWORD value_type) {
    char key_class[16];
    const char* name = reg_class_for(value_type);
    std::size_t i = 0;
    // Stops one short of the array to keep room for the terminator; the longest name, REG_DWORD,
    // takes 10 of the 16 bytes.
    for (; name[i] && i + 1 < sizeof key_class; ++i) key_class[i] = name[i];
    key_class[i] = 0;
    if (RegCreateKeyEx(root, sub_key, 0, key_class, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                       nullptr, &key_, nullptr) != ERROR_SUCCESS)
        key_ = 0;
}

RegKey::~RegKey() {
    if (key_) RegCloseKey(key_);
}

DWORD RegKey::ReadDword(const char* name, DWORD default_value) const {
    if (!key_) return default_value;
    DWORD type = 0, value = 0, size = sizeof value;
    // size goes in as the room in value and comes back as the stored length, so both it and the
    // type are checked.
    if (RegQueryValueEx(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return default_value;
    return value;
}

}  // namespace mv::pvdrv
