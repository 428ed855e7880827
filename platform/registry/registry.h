// The registry: HKLM, HKCU, HKCR and HKU with keys and typed values, stored as
// readable text files under the session root (registry/HKLM.reg ...), shared
// by every process of the session: what one process commits, the next call of
// any other process sees. Results are Win32 error codes (ERROR_SUCCESS ...).
//
// - Key and value names are compared without regard to case and keep the case
//   they were created with. HKCR is a hive of its own.
// - A sub-key path is names joined by backslashes; one trailing backslash is
//   allowed. An empty name, a name longer than 255 characters or one with a
//   control character gives ERROR_INVALID_PARAMETER.
// - Opened keys are handles of this process (multiples of 4 from 0x100), never
//   one of the predefined keys. Opening a predefined key with an empty
//   sub-key gives the predefined key itself; closing it does nothing.
// - A key opened without a right refuses what needs it (KEY_QUERY_VALUE to
//   query and enumerate values, KEY_ENUMERATE_SUB_KEYS to enumerate subkeys,
//   KEY_SET_VALUE to set and delete values, KEY_CREATE_SUB_KEY to create a
//   subkey) with ERROR_ACCESS_DENIED. RegOpenKey and RegCreateKey open with
//   the most the session may have.
// - In a non-administrator session every change of HKLM (and opening an HKLM
//   key with a right to change it) gives ERROR_ACCESS_DENIED.
// - A handle whose key was deleted (by this or another process) answers
//   ERROR_KEY_DELETED, also when a key of the same name was made again.
// - Keys have no class and no write time here: the class comes back empty and
//   a write time (FILETIME, 8 bytes) as zero.
#pragma once

#include "platform/core/win_types.h"
#include "platform/sysinfo/session_user.h"  // a session without administrator rights

inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

inline constexpr DWORD KEY_QUERY_VALUE = 0x0001u;
inline constexpr DWORD KEY_SET_VALUE = 0x0002u;
inline constexpr DWORD KEY_CREATE_SUB_KEY = 0x0004u;
inline constexpr DWORD KEY_ENUMERATE_SUB_KEYS = 0x0008u;
inline constexpr DWORD KEY_NOTIFY = 0x0010u;
inline constexpr DWORD KEY_CREATE_LINK = 0x0020u;
inline constexpr DWORD KEY_READ = 0x00020019u;
inline constexpr DWORD KEY_WRITE = 0x00020006u;
inline constexpr DWORD KEY_EXECUTE = 0x00020019u;
inline constexpr DWORD KEY_ALL_ACCESS = 0x000F003Fu;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

LONG RegOpenKeyEx(HKEY key, LPCSTR sub_key, DWORD options, DWORD sam, HKEY* result);
LONG RegOpenKey(HKEY key, LPCSTR sub_key, HKEY* result);
LONG RegCreateKeyEx(HKEY key, LPCSTR sub_key, DWORD reserved, LPSTR key_class, DWORD options,
                    DWORD sam, LPSECURITY_ATTRIBUTES sa, HKEY* result, LPDWORD disposition);
LONG RegCreateKey(HKEY key, LPCSTR sub_key, HKEY* result);
LONG RegCloseKey(HKEY key);
// A null name is the key's default value. A buffer too short gives
// ERROR_MORE_DATA with the needed size in *data_bytes; a null buffer gives
// the size alone. A missing value gives ERROR_FILE_NOT_FOUND.
LONG RegQueryValueEx(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                     LPDWORD data_bytes);
// String values (REG_SZ, REG_EXPAND_SZ) are stored with their terminator,
// added when the data lacks it; a REG_MULTI_SZ gets its closing terminator.
LONG RegSetValueEx(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                   DWORD data_bytes);
LONG RegDeleteValue(HKEY key, LPCSTR name);
// NT family: a key with subkeys is refused with ERROR_ACCESS_DENIED; 95/98
// (the session's OS class): the whole tree goes. The handle the sub-key is
// named from needs no right of its own.
LONG RegDeleteKey(HKEY key, LPCSTR sub_key);
// The sub-key and everything below it, deepest first, on every OS class.
// ERROR_FILE_NOT_FOUND when it does not exist.
LONG RegDeleteTree(HKEY key, LPCSTR sub_key);
// Keys and values are enumerated by index in case-insensitive name order;
// past the last one ERROR_NO_MORE_ITEMS. *name_chars is the buffer's size in
// characters with the terminator; a name that does not fit gives
// ERROR_MORE_DATA, else *name_chars becomes its length.
LONG RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD name_chars, LPDWORD reserved,
                  LPSTR key_class, LPDWORD class_chars, void* last_write_time);
LONG RegEnumKey(HKEY key, DWORD index, LPSTR name, DWORD name_chars);
LONG RegEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD name_chars, LPDWORD reserved,
                  LPDWORD type, LPBYTE data, LPDWORD data_bytes);
LONG RegQueryInfoKey(HKEY key, LPSTR key_class, LPDWORD class_chars, LPDWORD reserved,
                     LPDWORD sub_keys, LPDWORD max_sub_key_len, LPDWORD max_class_len,
                     LPDWORD values, LPDWORD max_value_name_len, LPDWORD max_value_len,
                     LPDWORD security_descriptor, void* last_write_time);
// Every change is in the hive file when its call returns, so flushing only
// checks the handle (the file is not forced to the disk).
LONG RegFlushKey(HKEY key);
