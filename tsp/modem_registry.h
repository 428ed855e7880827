// The PC's modems as the system's modem class lists them in the registry,
// for the fax and modem pass-through.
//
// The modem class key: on the NT family HKLM
// "System\CurrentControlSet\Control\Class\" with the first sub-key of that
// class list whose "Class" is "Modem" (any case); on Windows 95 and 98
// "System\CurrentControlSet\Services\Class\Modem". A modem entry is a
// sub-key of it named by four decimal digits ("0000", "0001", ...); its
// number is the entry number. Entry 999 means no pass-through modem.
//
// A modem's port is its "AttachedTo"; a plug-and-play modem without one is
// found by its "MatchingDeviceId" ("<bus>\<id>") under HKLM "ENUM\<bus>": the
// first device key whose name begins with <id> has the port as "PORTNAME"
// in its first instance. Its model is "Model".
#pragma once

#include <cstddef>
#include <string>

#include "platform/core/win_types.h"
#include "platform/wide/wide.h"
#include "platform/window/window.h"

namespace mv::tsp {

inline constexpr std::size_t kModemPortChars = 260;
inline constexpr std::size_t kModemModelChars = 201;
inline constexpr std::size_t kModemKeyPathChars = 260;

// The modem class key's path under HKLM; empty when no class is the modem
// class.
std::u16string ModemClassKeyPath();

// Reads the entry (its sub-key name) into the buffers given (either may be
// null). True when every item asked for was found and is not empty.
bool GetModemInfo(const WCHAR* entry_name, WCHAR* port, WCHAR* model);
// The modem entries that have a port and a model.
DWORD CountModems();
// Fills a list box: "Disable Pass-Through mode", then "<model> on <port>
// (<entry>)" for each modem with port and model; selects the line of the
// current entry (the first line when none is) and focuses the list.
void FillModemList(HWND list, DWORD current_entry);

// The COM port number of an entry: the number after "COM" (any case) of its
// port, 0 when it has none.
DWORD GetModemPort(DWORD entry);

// The path of the entry's key (its device-specific text in the line's
// capabilities): the class key and "\%.04d", or "\XXXX" for entry 999. Set
// again after every change of the entry.
void SetPassThroughEntry(DWORD entry);
const WCHAR* ModemKeyPath();

// The device-specific part of the line capabilities before the key path:
// one item, the text at offset 8.
struct ModemDevSpecificHeader {
    DWORD items = 1;
    DWORD text_offset = 8;
};
static_assert(sizeof(ModemDevSpecificHeader) == 8);

}  // namespace mv::tsp
