// The process's table of loaded libraries.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/apc_queue.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/process_identity.h"
#include "platform/loader/export_ordinals.h"
#include "platform/loader/library.h"
#include "platform/loader/loader_internal.h"
#include "platform/paths/open_files.h"
#include "platform/paths/win_paths.h"

namespace mv::platform {
namespace {

// One loaded library. The handle is what callers hold, dl is what the host's loader knows, and map
// identifies the library as the owner of a symbol. dev and ino identify the file whatever name it
// was loaded by.
struct Module {
    HMODULE handle = 0;
    void* dl = nullptr;
    link_map* map = nullptr;
    std::string windows_path;
    dev_t dev = 0;
    ino_t ino = 0;
    unsigned refs = 0;
    std::string in_use;  // the library's file is in use while it is loaded (open_files.h)
};

// Shared by the functions below, which take the lock before they touch the list. The lock is
// recursive because a DllMain, called with it held, may itself load libraries or look up functions
// on the same thread.
struct Loader {
    std::recursive_mutex lock;                     // the loader lock, held around DllMain too
    std::vector<std::unique_ptr<Module>> modules;  // in load order
    HMODULE next = 0x10000000u;
    void* program_dl = nullptr;
    link_map* program_map = nullptr;
};

Loader& loader() {
    static Loader* l = new Loader;  // never destroyed: libraries outlive statics
    return *l;
}

Module* find_handle(Loader& l, HMODULE h) {
    for (auto& m : l.modules)
        if (m->handle == h) return m.get();
    return nullptr;
}

// The name with ".dll" added when it has no extension; a trailing "." asks
// for no extension at all.
std::string with_default_extension(std::string_view name) {
    std::string out(name);
    // Only the last part of the path counts, so a dot in a folder name does not pass for an
    // extension: C:\a.b\foo becomes C:\a.b\foo.dll, while "foo." becomes "foo".
    std::string_view file = file_name_part(name);
    if (!file.empty() && file.back() == '.') {
        out.pop_back();
    } else if (file.find('.') == std::string_view::npos) {
        out += ".dll";
    }
    return out;
}

// A name with a folder must match the full path. A bare name matches on the file name alone, so it
// finds a library loaded from whatever folder; the first one loaded wins.
Module* find_loaded(Loader& l, std::string_view name) {
    bool has_folder = name.find_first_of("\\/:") != std::string_view::npos;
    std::string full;
    if (has_folder && !full_windows_path(name, &full)) return nullptr;
    for (auto& m : l.modules) {
        if (has_folder ? equal_ignoring_case(m->windows_path, full)
                       : equal_ignoring_case(file_name_part(m->windows_path), name))
            return m.get();
    }
    return nullptr;
}

// The address of `name` when the library itself defines it.
void* own_symbol(void* dl, link_map* map, const char* name) {
    // dlsym also searches the libraries this one depends on, so the owner of the address is
    // compared with map. Without that, a library with no DllMain could be given the DllMain of a
    // dependency, which would then be called with the wrong handle.
    dlerror();
    void* sym = dlsym(dl, name);
    if (!sym) return nullptr;
    Dl_info info{};
    link_map* owner = nullptr;
    if (!dladdr1(sym, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) || owner != map)
        return nullptr;
    return sym;
}

DllMainProc dll_main_of(const Module& m) {
    return reinterpret_cast<DllMainProc>(own_symbol(m.dl, m.map, "DllMain"));
}

// Needs the lock held. The erase destroys *m, so dl is copied and the file's use is ended
// beforehand; m must not be used afterwards.
void unload(Loader& l, Module* m) {
    void* dl = m->dl;
    open_files::end_use(m->in_use);
    for (auto it = l.modules.begin(); it != l.modules.end(); ++it) {
        if (it->get() == m) {
            l.modules.erase(it);
            break;
        }
    }
    dlclose(dl);
}

bool program_symbols(Loader& l) {
    if (l.program_dl) return true;
    // Opening a null name gives the program itself. The handle is kept for later calls and not
    // closed.
    l.program_dl = dlopen(nullptr, RTLD_NOW);
    if (!l.program_dl || dlinfo(l.program_dl, RTLD_DI_LINKMAP, &l.program_map) != 0) return false;
    return true;
}

}  // namespace

void detach_libraries_at_exit() {
    Loader& l = loader();
    std::lock_guard guard(l.lock);
    // Last loaded goes first, so a library is told before the ones loaded ahead of it. Each is
    // told once, whatever its reference count, and none is unloaded. The non-null last argument
    // means that the process is ending; FreeLibrary passes null.
    for (auto it = l.modules.rbegin(); it != l.modules.rend(); ++it)
        if (DllMainProc main = dll_main_of(**it))
            main((*it)->handle, DLL_PROCESS_DETACH, reinterpret_cast<LPVOID>(1));
}

}  // namespace mv::platform

using namespace mv::platform;

HMODULE LoadLibrary(LPCSTR name) {
    if (!name || !*name) {
        SetLastError(name ? ERROR_MOD_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return 0;
    }
    Loader& l = loader();
    std::lock_guard guard(l.lock);
    std::string wanted = with_default_extension(name);
    // Already loaded: only the count rises, with no search of the folders and no second DllMain
    // call.
    if (Module* m = find_loaded(l, wanted)) {
        ++m->refs;
        return m->handle;
    }
    // Searched in this order: the program's folder, the system folder, the Windows folder.
    const std::string folders[] = {program_windows_folder(), system_directory(),
                                   windows_directory()};
    FoundFile file;
    if (!find_file(wanted, folders, 3, &file)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    struct stat st {};
    // stat follows symbolic links, so the install layout's two links to one build file give the
    // same dev and ino, and the check below treats them as one library.
    if (stat(file.host.c_str(), &st) != 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    // The same file under another name or folder is the same library.
    for (auto& m : l.modules) {
        if (m->dev == st.st_dev && m->ino == st.st_ino) {
            ++m->refs;
            return m->handle;
        }
    }
    // RTLD_NOW makes missing functions fail here instead of at a later call. RTLD_LOCAL keeps the
    // library's names from serving other libraries.
    void* dl = dlopen(file.host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return 0;
    }
    auto module = std::make_unique<Module>();
    if (dlinfo(dl, RTLD_DI_LINKMAP, &module->map) != 0) {
        dlclose(dl);
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return 0;
    }
    // Handles are numbers, not addresses: 0x10000000, then 0x10010000 and so on. Unloading does
    // not give a number back for reuse, so an old handle does not come to mean the next library
    // loaded.
    module->handle = l.next;
    l.next += 0x10000u;
    module->dl = dl;
    module->windows_path = file.windows;
    module->dev = st.st_dev;
    module->ino = st.st_ino;
    module->refs = 1;
    module->in_use = open_files::add_image(file.host, GetCurrentProcessId(), own_start_time());
    Module* m = module.get();
    // Listed before DllMain runs, so that DllMain can already use its own handle. The list holds
    // pointers, so m stays valid when a nested load makes the list grow.
    l.modules.push_back(std::move(module));
    if (DllMainProc main = dll_main_of(*m)) {
        // A library that refuses to attach is still told to detach, then removed, and the caller
        // gets 0. One without a DllMain counts as loaded.
        if (!main(m->handle, DLL_PROCESS_ATTACH, nullptr)) {
            main(m->handle, DLL_PROCESS_DETACH, nullptr);
            unload(l, m);
            SetLastError(ERROR_DLL_INIT_FAILED);
            return 0;
        }
    }
    return m->handle;
}

BOOL FreeLibrary(HMODULE module) {
    Loader& l = loader();
    std::lock_guard guard(l.lock);
    Module* m = find_handle(l, module);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Earlier calls only lower the count. The last one runs DllMain while the code is still
    // mapped, and unloads after that.
    if (--m->refs > 0) return TRUE;
    if (DllMainProc main = dll_main_of(*m)) main(m->handle, DLL_PROCESS_DETACH, nullptr);
    unload(l, m);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    // Null would also read as ordinal 0, which ends the table and so cannot stand for an export.
    if (!name) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // Names below 0x10000 are ordinals, found through the library's table.
    const std::uintptr_t ordinal = reinterpret_cast<std::uintptr_t>(name);
    // Decided before name is used as text, since an ordinal is not an address that can be read.
    const bool by_ordinal = ordinal < 0x10000u;
    Loader& l = loader();
    std::lock_guard guard(l.lock);
    void* sym = nullptr;
    void* dl = nullptr;
    link_map* map = nullptr;
    if (module == 0 || module == kProgramModule) {
        if (program_symbols(l)) {
            dl = l.program_dl;
            map = l.program_map;
        }
    } else {
        Module* m = find_handle(l, module);
        if (!m) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        dl = m->dl;
        map = m->map;
    }
    if (dl && by_ordinal) {
        const auto* row =
            static_cast<const MvExportOrdinal*>(own_symbol(dl, map, kExportOrdinalsSymbol));
        // With rows {1, "A"}, {5, "B"} and {0, null}, ordinal 5 stops at the second row and looks
        // up "B". A library without the table gives a null row and skips the loop, ending in
        // ERROR_PROC_NOT_FOUND.
        for (; row && row->ordinal != 0; ++row)
            if (row->ordinal == ordinal) {
                if (row->name) sym = own_symbol(dl, map, row->name);
                break;
            }
    } else if (dl) {
        // A function that merely comes from a dependency is not found here.
        sym = own_symbol(dl, map, name);
    }
    if (!sym) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(sym);
}

HMODULE GetModuleHandle(LPCSTR name) {
    if (!name) return kProgramModule;
    Loader& l = loader();
    std::lock_guard guard(l.lock);
    std::string wanted = with_default_extension(name);
    // The count is not raised, so the caller must not pair this with FreeLibrary.
    if (Module* m = find_loaded(l, wanted)) return m->handle;
    // The program is not in the list, so it is compared apart. As ".dll" was added to a bare name,
    // "foo" does not find the program foo.exe; "foo.exe" does.
    std::string program = program_windows_path();
    bool has_folder = wanted.find_first_of("\\/:") != std::string::npos;
    std::string full;
    if (has_folder ? full_windows_path(wanted, &full) && equal_ignoring_case(full, program)
                   : equal_ignoring_case(file_name_part(program), wanted))
        return kProgramModule;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
}

DWORD GetModuleFileName(HMODULE module, LPSTR buffer, DWORD size) {
    std::string path;
    if (module == 0 || module == kProgramModule) {
        path = program_windows_path();
    } else {
        Loader& l = loader();
        std::lock_guard guard(l.lock);
        Module* m = find_handle(l, module);
        if (!m) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        // Copied under the lock, so the text stays good if the library is unloaded later.
        path = m->windows_path;
    }
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Strictly less, to leave room for the null. A path of 10 characters fits in 11 bytes and
    // returns 10. With 10 bytes it is cut to 9 characters and a null, and the result equals size,
    // with ERROR_INSUFFICIENT_BUFFER set.
    if (path.size() < size) {
        std::memcpy(buffer, path.c_str(), path.size() + 1);
        return static_cast<DWORD>(path.size());
    }
    std::memcpy(buffer, path.data(), size - 1);
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}
