// Apartments of the threads and the in-process servers of the process.
#include "platform/com/apartment.h"

#include <mutex>
#include <vector>

#include "platform/com/com_registry.h"
#include "platform/loader/library.h"
#include "platform/paths/win_paths.h"

namespace {

// Counts apartments per thread and per process, and creates objects from servers loaded by their
// registered path. CoCreateInstance goes through CoGetClassObject, which reads the path from the
// registry, takes the module from the shared server list and asks its export for the factory. The
// thread's counter gates creation; the process counter, kept under the state mutex, starts the
// unloading when the last apartment ends. Each successful CoInitialize, S_FALSE included, needs
// its own CoUninitialize.
thread_local int t_initialised = 0;

struct LoadedServer {
    std::string path;
    HMODULE module;
};

struct ProcessState {
    // Recursive: a server's DllMain may come back here while it is loaded.
    std::recursive_mutex mutex;
    int apartments = 0;
    std::vector<LoadedServer> servers;
};

ProcessState& state() {
    static ProcessState* s = new ProcessState;  // outlives the threads that end late
    return *s;
}

// "C:\..." (a drive, a colon and a backslash).
bool is_full_path(const std::string& path) {
    // The size test comes first so that the indexing stays in range. "C:\" alone has 3 characters
    // and is refused.
    return path.size() > 3 && path[1] == ':' && path[2] == '\\' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The server loaded by that path (loading it on first use).
HRESULT server_module(const std::string& path, HMODULE* module) {
    ProcessState& s = state();
    std::lock_guard lock(s.mutex);
    // Case is ignored, so one library registered in two spellings shares one entry.
    for (const LoadedServer& l : s.servers)
        if (mv::platform::equal_ignoring_case(l.path, path)) {
            *module = l.module;
            return S_OK;
        }
    // The mutex stays held during the load, so a second thread asking for the same path waits and
    // then finds the entry. The search loop is over, so a nested push_back disturbs no iterator in
    // use.
    const HMODULE m = LoadLibrary(path.c_str());
    if (!m) return CO_E_DLLNOTFOUND;
    s.servers.push_back({path, m});
    *module = m;
    return S_OK;
}

void free_unused_servers() {
    ProcessState& s = state();
    std::vector<HMODULE> unload;
    {
        std::lock_guard lock(s.mutex);
        for (auto it = s.servers.begin(); it != s.servers.end();) {
            auto can = reinterpret_cast<DllCanUnloadNowProc>(
                GetProcAddress(it->module, "DllCanUnloadNow"));
            // A server without the export stays listed and loaded.
            if (can && can() == S_OK) {
                unload.push_back(it->module);
                it = s.servers.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Freed after the lock is released, so that a server's unload code does not run with the list
    // locked.
    for (HMODULE m : unload) FreeLibrary(m);
}

}  // namespace

HRESULT CoInitialize(void* reserved) {
    if (reserved) return E_INVALIDARG;
    // The count rises even when S_FALSE is returned; only the step from 0 to 1 adds a process
    // apartment.
    if (t_initialised++ > 0) return S_FALSE;
    std::lock_guard lock(state().mutex);
    ++state().apartments;
    return S_OK;
}

void CoUninitialize() {
    // The zero test keeps an unmatched call from driving the count negative.
    if (t_initialised == 0 || --t_initialised > 0) return;
    bool last = false;
    {
        std::lock_guard lock(state().mutex);
        last = --state().apartments == 0;
    }
    if (last) free_unused_servers();
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (t_initialised == 0) return CO_E_NOTINITIALIZED;
    if (reserved) return E_INVALIDARG;
    if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    const std::string key = "CLSID\\" + mv::platform::guid_to_string(clsid) + "\\InprocServer32";
    const auto path = mv::com::detail::read_text(key, nullptr);
    if (!path || path->empty()) return REGDB_E_CLASSNOTREG;
    // Loaded by the registered full path only, never searched for.
    if (!is_full_path(*path)) return CO_E_DLLNOTFOUND;
    HMODULE module = 0;
    if (const HRESULT hr = server_module(*path, &module); FAILED(hr)) return hr;
    auto get = reinterpret_cast<DllGetClassObjectProc>(GetProcAddress(module, "DllGetClassObject"));
    if (!get) return CO_E_ERRORINDLL;
    return get(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(outer, iid, object);
    // The factory is released whether or not creation succeeded; a created object lives on its own
    // reference.
    factory->Release();
    return hr;
}

void CoFreeUnusedLibraries() {
    free_unused_servers();
}

namespace mv::com {

HRESULT clsid_from_prog_id(std::string_view prog_id, CLSID* clsid) {
    if (!clsid) return E_POINTER;
    // A backslash would turn the name into a deeper key path: "A\B" would read "A\B\CLSID".
    if (prog_id.empty() || prog_id.find('\\') != std::string_view::npos) return CO_E_CLASSSTRING;
    const auto text = detail::read_text(std::string(prog_id) + "\\CLSID", nullptr);
    const auto guid = text ? platform::guid_from_string(*text) : std::nullopt;
    if (!guid) return CO_E_CLASSSTRING;
    *clsid = *guid;
    return S_OK;
}

HRESULT clsid_from_name(std::string_view name, CLSID* clsid) {
    if (!clsid) return E_POINTER;
    if (!name.empty() && name.front() == '{') {
        const auto guid = platform::guid_from_string(name);
        // A malformed "{...}" fails here and is not tried as a ProgID.
        if (!guid) return CO_E_CLASSSTRING;
        *clsid = *guid;
        return S_OK;
    }
    return clsid_from_prog_id(name, clsid);
}

bool in_apartment() {
    return t_initialised > 0;
}

}  // namespace mv::com
