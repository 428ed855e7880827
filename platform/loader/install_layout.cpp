// Links of the install layout.
#include "platform/loader/install_layout.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/paths/win_paths.h"

namespace mv::platform {
namespace {

// One row pairs the name on the simulated drive with the file name in the build's bin folder.
struct SystemFile {
    const char* windows_name;
    const char* build_file;
};

constexpr SystemFile kSystemFiles[] = {
    {"PvHide32.exe", "PvHide32"},          {"Vetwiz.exe", "Vetwiz"},
    {"PvUninst.exe", "PvUninst"},          {"setup.exe", "setup"},
    {"PvFixWav.exe", "PvFixWav"},          {"PvDrv.dll", "PvDrv.so"},
    {"KdxUSB.dll", "KdxUSB.so"},           {"PvWave32.dll", "PvWave32.so"},
    {"PvTsp32.tsp", "PvTsp32.so"},         {"PvPhCtrl.ocx", "PvPhCtrl.so"},
    {"Pv4Tapi.dll", "Pv4Tapi.so"},         {"LmNtDrv.sys", "LmNtDrv.so"},
    {"KdxVelorand.sys", "KdxVelorand.so"}, {"setupapi.dll", "setupapi.so"},
    {"tapi32.dll", "tapi32.so"},           {"rundll32.exe", "mvrundll32"},
    {"wdmaud.drv", "wdmaud.so"},           {"Serial.sys", "Serial.so"},
    {"lumo.vxd", "lumo_vxd.so"},
};

constexpr const char* kInstallFolder = "C:\\Program Files\\Mervanto";

// ERROR_ALREADY_EXISTS counts as success, so a folder made by another process between the check
// and the create does no harm.
bool ensure_folder(const std::string& windows) {
    DWORD attributes = GetFileAttributes(windows.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    return CreateDirectory(windows.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// Makes (or replaces) the link `folder\name` -> `target`.
bool link_into(const std::string& folder, const std::string& name, const std::string& target) {
    std::string host;
    if (!to_host_path(folder + "\\" + name, &host)) return false;
    // The link is made under a temporary name in the same folder and then renamed over the final
    // one. The rename replaces an old link in one step, so the name is not missing in between. The
    // process id keeps two installing processes from sharing a temporary name.
    std::string temp = host + ".link-" + std::to_string(getpid());
    // A link left by an earlier process with the same id would make symlink fail.
    unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), host.c_str()) != 0) {
        // errno is read before unlink, which may change it.
        SetLastError(win32_error_from_errno(errno));
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool has_suffix(const std::string& s, const char* suffix) {
    size_t n = std::char_traits<char>::length(suffix);
    // The size is tested first, as s.size() - n would wrap for a string shorter than the suffix.
    // Case matters.
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool install_one(const std::string& bin, const std::string& windows_name,
                 const std::string& build_file, const std::vector<std::string>& folders) {
    std::string target = bin + "/" + build_file;
    for (const std::string& folder : folders)
        if (!link_into(folder, windows_name, target)) return false;
    // LmNtDrv.sys thus gets three links: system folder, install folder and DRIVERS. Test files do
    // not come here, as their names end in .dll or .exe.
    if (has_suffix(windows_name, ".sys"))
        return link_into(system_directory() + "\\DRIVERS", windows_name, target);
    return true;
}

}  // namespace

bool install_system_files(const std::string& bin_dir) {
    return install_system_files(bin_dir, {});
}

bool install_system_files(const std::string& bin_dir, const std::vector<std::string>& test_files) {
    char real[PATH_MAX];
    // The links hold this absolute path, so they work from whatever folder they are followed.
    if (!realpath(bin_dir.c_str(), real)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    const std::string bin = real;
    const std::vector<std::string> folders = {system_directory(), kInstallFolder};
    for (const std::string& folder : folders)
        if (!ensure_folder(folder)) return false;
    // Comes after the loop, because the system folder must exist before a folder can be made in
    // it.
    if (!ensure_folder(system_directory() + "\\DRIVERS")) return false;

    for (const SystemFile& file : kSystemFiles) {
        if (access((bin + "/" + file.build_file).c_str(), F_OK) != 0) continue;
        // Links made before a failure stay in place; a later call replaces them.
        if (!install_one(bin, file.windows_name, file.build_file, folders)) return false;
    }
    for (const std::string& file : test_files) {
        if (access((bin + "/" + file).c_str(), F_OK) != 0) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        // mv_test_dll.so loses its last three characters and becomes mv_test_dll.dll; a name
        // without .so just gains .exe.
        std::string name =
            has_suffix(file, ".so") ? file.substr(0, file.size() - 3) + ".dll" : file + ".exe";
        if (!install_one(bin, name, file, folders)) return false;
    }
    return true;
}

}  // namespace mv::platform
