/*
 * Decides whether the family's programs and telephony drivers are installed. A program is looked
 * for through the "Path" value of its HKLM key and then in the system folder; a driver counts as
 * present when TAPI lists it or when its file lies in the system folder. The TAPI search serves
 * removal too, so check and removal match names in the same way.
 */
#include "install/uninst/presence.h"

#include <vector>

#include "common/program_paths.h"
#include "common/tapi_provider_list.h"
#include "common/tapi_stubs.h"
#include "install/uninst/registry_lines.h"
#include "install/uninst/uninst_state.h"
#include "platform/core/win_errors.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"

namespace mv::uninst {
namespace {

constexpr DWORD kProviderListBytes = 5464;
constexpr DWORD kApiVersion = 0x00020000;

bool system_file_exists(const std::string& name) {
    const std::string path = mv::platform::system_directory() + "\\" + name;
    return win32::file_exists(path.c_str()) != 0;
}

}  // namespace

// "Path" is tested as a full file path, not as a folder. `found` is written only on success, so
// callers can chain several searches over one string.
int find_component_exe(const std::string& key_path, const std::string& file, std::string* found) {
    std::string path = read_registry_string(HKEY_LOCAL_MACHINE, key_path, "Path", MAX_PATH);
    if (!win32::file_exists(path.c_str())) {
        path = mv::platform::system_directory();
        while (!path.empty() && path.back() == '\\') path.pop_back();
        // `file` brings its own backslash, so those at the end of the folder were stripped first.
        path += file;
        if (!win32::file_exists(path.c_str())) return 0;
    }
    if (found) *found = path;
    return 1;
}

int find_tapi_provider(const std::string& file_name, bool remove) {
    std::vector<win32::ListedProvider> providers;
    // A list that cannot be read counts as no provider at all.
    if (win32::read_provider_list(tapi_stubs::pvuninst::lineGetProviderList, kApiVersion,
                                  kProviderListBytes, &providers) != 0)
        return 0;
    for (const win32::ListedProvider& p : providers) {
        if (!mv::platform::equal_ignoring_case(p.file, file_name)) continue;
        if (remove) {
            // The search ends at the first match, so one call removes at most one provider.
            tapi_stubs::pvuninst::lineRemoveProvider(p.id, 0);
            delete_key_tree(HKEY_LOCAL_MACHINE,
                            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Provider" +
                                std::to_string(p.id));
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
    // Both searches read the same "Path" value; they differ only in the file name tried in the
    // system folder.
    return find_component_exe("SOFTWARE\\Porvent\\Kadrix", "\\kdxPhone.exe", found) ||
           find_component_exe("SOFTWARE\\Porvent\\Kadrix", "\\Kadrix.exe", found);
}

bool vostrel_present() {
    return find_vostrel_program(nullptr);
}

}  // namespace mv::uninst
