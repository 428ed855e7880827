// PvWiz32, the PBX wizard the provider's dialogs start, as a stand-in: it
// records how it was started (its path, folder and arguments) under HKCU
// "Software\Mervanto Tests\PvWiz32" and writes a PBX definition under HKLM
// "SOFTWARE\Porvent\Lumora\Pbx" from its arguments:
//   (none)                 a new PBX "Wizard PBX" with prefixes 9 and 0
//   <name>                 "Edited" 1 in that PBX's key
//   /p<name> /cUser<n>     "User<n>" "*7<n>" in that PBX's key
#include <string>
#include <vector>

#include "platform/loader/library.h"
#include "platform/loader/process.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"

namespace {

void set_text(HKEY key, const char* name, const std::string& value) {
    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                  static_cast<DWORD>(value.size() + 1));
}

HKEY create(HKEY root, const std::string& path) {
    HKEY key = 0;
    RegCreateKeyEx(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    return key;
}

}  // namespace

int main() {
    const std::vector<std::string> args = mv::platform::split_command_line(GetCommandLine());
    char path[MAX_PATH] = {}, folder[MAX_PATH] = {};
    GetModuleFileName(0, path, MAX_PATH);
    GetCurrentDirectory(MAX_PATH, folder);

    if (HKEY record = create(HKEY_CURRENT_USER, "Software\\Mervanto Tests\\PvWiz32")) {
        std::string joined;
        for (std::size_t i = 1; i < args.size(); ++i) joined += (i > 1 ? "\n" : "") + args[i];
        set_text(record, "Program", path);
        set_text(record, "Folder", folder);
        set_text(record, "Arguments", joined);
        const DWORD count = static_cast<DWORD>(args.size() - 1);
        RegSetValueEx(record, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count),
                      sizeof count);
        RegFlushKey(record);
        RegCloseKey(record);
    }

    const std::string pbx_root = "SOFTWARE\\Porvent\\Lumora\\Pbx\\";
    if (args.size() == 1) {
        if (HKEY pbx = create(HKEY_LOCAL_MACHINE, pbx_root + "Wizard PBX")) {
            set_text(pbx, "LocalPrefix", "9");
            set_text(pbx, "LongDistancePrefix", "0");
            RegCloseKey(pbx);
        }
    } else if (args.size() == 2) {
        if (HKEY pbx = create(HKEY_LOCAL_MACHINE, pbx_root + args[1])) {
            const DWORD one = 1;
            RegSetValueEx(pbx, "Edited", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                          sizeof one);
            RegCloseKey(pbx);
        }
    } else if (args.size() == 3 && args[1].rfind("/p", 0) == 0 && args[2].rfind("/cUser", 0) == 0) {
        const std::string n = args[2].substr(6);
        if (HKEY pbx = create(HKEY_LOCAL_MACHINE, pbx_root + args[1].substr(2))) {
            set_text(pbx, ("User" + n).c_str(), "*7" + n);
            RegCloseKey(pbx);
        }
    } else {
        return 2;
    }
    return 0;
}
