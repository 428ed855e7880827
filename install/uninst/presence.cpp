#include "install/uninst/presence.h"

#include <cstring>
#include <vector>

#include "common/program_paths.h"
#include "common/tapi_stubs.h"
#include "install/uninst/registry_lines.h"
#include "install/uninst/uninst_state.h"
#include "platform/core/win_errors.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"

namespace mv::uninst {
namespace {

constexpr DWORD kProviderListBytes = 5464;
constexpr DWORD kProviderListLimit = 1u << 20;
constexpr DWORD kApiVersion = 0x00020000;

// The provider list as TAPI gives it, asked again with the size it needs
// when the first buffer was too small. Empty when there is none.
std::vector<std::uint8_t> provider_list() {
    DWORD size = kProviderListBytes;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<std::uint8_t> buffer(size);
        auto* list = reinterpret_cast<LINEPROVIDERLIST*>(buffer.data());
        list->dwTotalSize = size;
        if (tapi_stubs::pvuninst::lineGetProviderList(kApiVersion, list) != 0) return {};
        if (list->dwNeededSize <= list->dwTotalSize) return buffer;
        if (list->dwNeededSize > kProviderListLimit) return {};
        size = list->dwNeededSize;
    }
    return {};
}

bool system_file_exists(const std::string& name) {
    const std::string path = mv::platform::system_directory() + "\\" + name;
    return win32::file_exists(path.c_str()) != 0;
}

}  // namespace

int find_component_exe(const std::string& key_path, const std::string& file, std::string* found) {
    std::string path = read_registry_string(HKEY_LOCAL_MACHINE, key_path, "Path", MAX_PATH);
    if (!win32::file_exists(path.c_str())) {
        path = mv::platform::system_directory();
        while (!path.empty() && path.back() == '\\') path.pop_back();
        path += file;
        if (!win32::file_exists(path.c_str())) return 0;
    }
    if (found) *found = path;
    return 1;
}

int find_tapi_provider(const std::string& file_name, bool remove) {
    std::vector<std::uint8_t> buffer = provider_list();
    if (buffer.size() < sizeof(LINEPROVIDERLIST)) return 0;
    const auto* list = reinterpret_cast<const LINEPROVIDERLIST*>(buffer.data());
    const size_t used = std::min<size_t>(list->dwUsedSize, buffer.size());
    const size_t entries = list->dwProviderListOffset;
    for (DWORD i = 0; i < list->dwNumProviders; ++i) {
        const size_t at = entries + size_t{i} * sizeof(LINEPROVIDERENTRY);
        if (entries < sizeof(LINEPROVIDERLIST) || at + sizeof(LINEPROVIDERENTRY) > used) break;
        LINEPROVIDERENTRY entry;
        std::memcpy(&entry, buffer.data() + at, sizeof entry);
        if (entry.dwProviderFilenameOffset >= used || entry.dwProviderFilenameSize == 0) continue;
        const size_t length =
            std::min<size_t>(entry.dwProviderFilenameSize, used - entry.dwProviderFilenameOffset);
        const char* text =
            reinterpret_cast<const char*>(buffer.data()) + entry.dwProviderFilenameOffset;
        const std::string name(text, strnlen(text, length));
        if (!mv::platform::equal_ignoring_case(name, file_name)) continue;
        if (remove) {
            tapi_stubs::pvuninst::lineRemoveProvider(entry.dwPermanentProviderID, 0);
            delete_key_tree(HKEY_LOCAL_MACHINE,
                            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Provider" +
                                std::to_string(entry.dwPermanentProviderID));
        }
        return 1;
    }
    return 0;
}

bool core_present() {
    return find_component_exe(kMachineKey, "\\PvHide32.exe") != 0;
}

bool quindrel_present() {
    return find_component_exe("SOFTWARE\\Porvent\\Lumora\\NetVeil32", "\\NetVeil32.exe") != 0;
}

bool tapi_driver_present() {
    return find_tapi_provider("PvTsp32.tsp", false) || system_file_exists("PvTsp32.tsp");
}

bool ip_tapi_driver_present() {
    return find_tapi_provider("PvTspIp.tsp", false) || system_file_exists("PvTspIp.tsp");
}

bool find_vostrel_program(std::string* found) {
    return find_component_exe("SOFTWARE\\Porvent\\Kadrix", "\\kdxPhone.exe", found) ||
           find_component_exe("SOFTWARE\\Porvent\\Kadrix", "\\Kadrix.exe", found);
}

bool vostrel_present() {
    return find_vostrel_program(nullptr);
}

}  // namespace mv::uninst
