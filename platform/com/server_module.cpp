// The module side of an in-process server.
#include "platform/com/server_module.h"

#include "platform/loader/library.h"

namespace mv::com {
namespace {

// Hands out COM objects through a reference-counted class factory and registers or unregisters the
// server that holds them. A factory counts as a live object of its module from construction to its
// last Release, which keeps the module from reporting that it can be unloaded. Registration runs
// the script first and the type library second, and takes the script back when the library fails.
// The registration tool's side loads a server by name and calls its export.
class ClassFactory final : public IClassFactory {
  public:
    ClassFactory(ServerModule& module, CreateObjectProc create) : module_(module), create_(create) {
        module_.object_made();
    }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The count is kept in a local because the member is gone after the delete.
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        IUnknown* made = create_();
        if (!made) return E_OUTOFMEMORY;
        const HRESULT hr = made->QueryInterface(iid, object);
        // Drops the reference from creation. After a successful query the caller's own reference
        // keeps the object alive; after a failed one this destroys it.
        made->Release();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        module_.lock(lock != FALSE);
        return S_OK;
    }

  private:
    ~ClassFactory() { module_.object_gone(); }

    ServerModule& module_;
    CreateObjectProc create_;
    std::atomic<ULONG> refs_{1};
};

}  // namespace

std::string ServerModule::path() const {
    char path[260];
    const DWORD n = GetModuleFileName(instance_, path, sizeof path);
    // A result equal to the buffer size means the path was cut off, so it counts as no path rather
    // than a wrong one.
    return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
}

HRESULT ServerModule::register_server(std::string_view script, const TypeLibrary& library) const {
    const std::string module = path();
    if (module.empty()) return SELFREG_E_CLASS;
    HRESULT hr = register_script(script, {{"MODULE", module}});
    if (FAILED(hr)) return hr;
    hr = register_type_library(library, module);
    if (FAILED(hr)) unregister_script(script, {{"MODULE", module}});
    return hr;
}

HRESULT ServerModule::unregister_server(std::string_view script, const TypeLibrary& library) const {
    // Both removals run even if the first fails; the script's error is the one reported when both
    // do.
    const HRESULT a = unregister_script(script, {{"MODULE", path()}});
    const HRESULT b = unregister_type_library(library);
    return FAILED(a) ? a : b;
}

HRESULT run_self_registration(const std::string& library, bool register_it) {
    const HMODULE m = LoadLibrary(library.c_str());
    if (!m) return CO_E_DLLNOTFOUND;
    auto proc = reinterpret_cast<HRESULT (*)()>(
        GetProcAddress(m, register_it ? "DllRegisterServer" : "DllUnregisterServer"));
    const HRESULT hr = proc ? proc() : CO_E_ERRORINDLL;
    // The export must have returned before the library is let go, since its code lies in that
    // module.
    FreeLibrary(m);
    return hr;
}

HRESULT class_factory(ServerModule& module, CreateObjectProc create, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    auto* factory = new ClassFactory(module, create);
    const HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
}

}  // namespace mv::com
