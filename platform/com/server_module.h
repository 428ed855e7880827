// The module side of an in-process server: the count of live objects and of
// server locks that DllCanUnloadNow answers from, a class factory over a
// creation function, the module's own path and self-registration from its
// script and type library.
#pragma once

#include <atomic>
#include <string>

#include "platform/com/registry_script.h"
#include "platform/com/type_library.h"
#include "platform/com/unknown.h"

namespace mv::com {

class ServerModule {
  public:
    // Each object of the server counts from its creation to its last
    // Release; a factory counts as one too.
    void object_made() { objects_.fetch_add(1); }
    void object_gone() { objects_.fetch_sub(1); }
    void lock(bool on) { on ? locks_.fetch_add(1) : locks_.fetch_sub(1); }
    // S_OK when nothing is alive or locked, else S_FALSE.
    HRESULT can_unload() const { return objects_ == 0 && locks_ == 0 ? S_OK : S_FALSE; }

    // The module handle (from its DllMain) and its full Windows path.
    void set_instance(HINSTANCE instance) { instance_ = instance; }
    HINSTANCE instance() const { return instance_; }
    std::string path() const;

    // The script run with "%MODULE%" as the module's path, and the type
    // library: both registered, or both removed. A failed registration
    // leaves nothing behind.
    HRESULT register_server(std::string_view script, const TypeLibrary& library) const;
    HRESULT unregister_server(std::string_view script, const TypeLibrary& library) const;

  private:
    std::atomic<long> objects_{0};
    std::atomic<long> locks_{0};
    HINSTANCE instance_ = 0;
};

// Makes an object whose reference the caller receives (null when it could
// not be made).
using CreateObjectProc = IUnknown* (*)();

// What a registration tool does with a server: loads the library (a full
// Windows path, or a name searched as LoadLibrary searches), runs its
// DllRegisterServer or DllUnregisterServer and lets it go again.
// CO_E_DLLNOTFOUND when it cannot be loaded, CO_E_ERRORINDLL when it lacks
// the export, else what the export answers.
HRESULT run_self_registration(const std::string& library, bool register_it);

// A factory of one class for DllGetClassObject: the interface `iid` of a new
// factory that makes objects with `create`.
HRESULT class_factory(ServerModule& module, CreateObjectProc create, REFIID iid, void** object);

}  // namespace mv::com
