// Type libraries: lookups in the static description, registration under
// HKCR "TypeLib", loading by the registered path, and the checks of a
// dispatch call.
#include "platform/com/type_library.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/com/com_registry.h"
#include "platform/loader/library.h"
#include "platform/paths/win_paths.h"

namespace mv::com {
namespace {

// Answers questions about a type library from static tables and connects those tables to the
// registry. Registration writes the module's path under a key made of the library's id and
// version; loading goes the other way, from a class to its library id and version, then to the
// path, the module and the description that the module exports. For dispatch calls, names become
// ids and the arguments are checked against the member's description before use. Names are
// compared without regard to case throughout.
bool same_name(std::string_view a, std::string_view b) {
    return platform::equal_ignoring_case(a, b);
}

std::string narrow_name(LPCOLESTR name) {
    std::string s;
    // A character outside ASCII becomes a question mark instead of losing its high bits, which
    // could turn it into a different, valid letter. A null name gives an empty string.
    for (; name && *name; ++name) s.push_back(*name <= 0x7F ? static_cast<char>(*name) : '?');
    return s;
}

std::string version_key(const TypeLibrary& library) {
    char version[24];
    // Both parts are hexadecimal, as parse_version reads them: version 1, 16 gives "1.10" and
    // comes back as 1, 16. The longest form, "ffff.ffff", fits easily.
    std::snprintf(version, sizeof version, "%x.%x", library.major, library.minor);
    return "TypeLib\\" + platform::guid_to_string(library.libid) + "\\" + version;
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// "1.0" -> 1, 0; false when it is not two hexadecimal numbers.
bool parse_version(const std::string& text, WORD& major, WORD& minor) {
    char* end = nullptr;
    const unsigned long a = std::strtoul(text.c_str(), &end, 16);
    // An end pointer still at the start means that no digit was read, so ".0" is refused here and
    // "1." by the same test on the second part.
    if (end == text.c_str() || *end != '.') return false;
    const char* rest = end + 1;
    const unsigned long b = std::strtoul(rest, &end, 16);
    if (end == rest || *end != 0 || a > 0xFFFF || b > 0xFFFF) return false;
    major = static_cast<WORD>(a);
    minor = static_cast<WORD>(b);
    return true;
}

}  // namespace

const MemberInfo* InterfaceInfo::find(DISPID id, WORD flags) const {
    // Members can share an id, as the reading and writing sides of a property do; the flags are
    // matched as bits against the kind to pick the side that is called.
    for (const MemberInfo& m : members)
        if (m.id == id && (static_cast<WORD>(m.kind) & flags)) return &m;
    return nullptr;
}

const MemberInfo* InterfaceInfo::find(std::string_view name) const {
    for (const MemberInfo& m : members)
        if (same_name(m.name, name)) return &m;
    return nullptr;
}

const CoClassInfo* TypeLibrary::find_class(REFCLSID clsid) const {
    for (const CoClassInfo& c : classes)
        if (c.clsid == clsid) return &c;
    return nullptr;
}

const InterfaceInfo* TypeLibrary::find_interface(REFIID iid) const {
    for (const InterfaceInfo* i : interfaces)
        if (i->iid == iid) return i;
    return nullptr;
}

HRESULT register_type_library(const TypeLibrary& library, const std::string& module_path) {
    const std::string key = version_key(library);
    const std::string folder = folder_of(module_path);
    const std::string flags = "0";
    // Starts from nothing, so that no entry of an earlier registration of the same version
    // remains.
    HRESULT hr = detail::delete_key(key);
    if (SUCCEEDED(hr)) hr = detail::write_key(key, nullptr, &library.name);
    if (SUCCEEDED(hr)) hr = detail::write_key(key + "\\0\\win32", nullptr, &module_path);
    if (SUCCEEDED(hr)) hr = detail::write_key(key + "\\FLAGS", nullptr, &flags);
    if (SUCCEEDED(hr)) hr = detail::write_key(key + "\\HELPDIR", nullptr, &folder);
    if (FAILED(hr)) unregister_type_library(library);
    return hr;
}

HRESULT unregister_type_library(const TypeLibrary& library) {
    const std::string key = version_key(library);
    const HRESULT hr = detail::delete_key(key);
    // Cuts off the version to get the key of the library id. That key goes too once it is empty,
    // but stays while another version is registered under it.
    const std::string library_key = key.substr(0, key.rfind('\\'));
    if (SUCCEEDED(hr) && detail::key_is_empty(library_key)) return detail::delete_key(library_key);
    return hr;
}

HRESULT load_type_library(const std::string& module_path, const TypeLibrary** library) {
    if (!library) return E_POINTER;
    *library = nullptr;
    // The module stays loaded: the description is its static data. One
    // reference per process and path is enough.
    static std::mutex mutex;
    // Held over both the lookup and the load, so that two threads asking for the same path do not
    // both load it.
    std::lock_guard lock(mutex);
    HMODULE module = GetModuleHandle(module_path.c_str());
    if (!module) module = LoadLibrary(module_path.c_str());
    if (!module) return TYPE_E_CANTLOADLIBRARY;
    auto get = reinterpret_cast<GetTypeLibraryProc>(GetProcAddress(module, kTypeLibraryExport));
    const TypeLibrary* found = get ? get() : nullptr;
    if (!found) return TYPE_E_CANTLOADLIBRARY;
    *library = found;
    return S_OK;
}

HRESULT load_registered_type_library(const GUID& libid, WORD major, WORD minor,
                                     const TypeLibrary** library) {
    if (!library) return E_POINTER;
    *library = nullptr;
    // Only the id and the version matter here, as version_key uses nothing else.
    TypeLibrary probe{libid, {}, major, minor, {}, {}};
    const auto path = detail::read_text(version_key(probe) + "\\0\\win32", nullptr);
    if (!path || path->empty()) return TYPE_E_LIBNOTREGISTERED;
    const TypeLibrary* found = nullptr;
    if (const HRESULT hr = load_type_library(*path, &found); FAILED(hr)) return hr;
    // The file at the registered path may by now describe another library, so its own id is
    // compared before it is handed out.
    if (found->libid != libid) return TYPE_E_CANTLOADLIBRARY;
    *library = found;
    return S_OK;
}

HRESULT type_library_of_class(REFCLSID clsid, const TypeLibrary** library,
                              const CoClassInfo** coclass) {
    if (!library || !coclass) return E_POINTER;
    *library = nullptr;
    *coclass = nullptr;
    const std::string key = "CLSID\\" + platform::guid_to_string(clsid);
    // A class counts as registered if either its own key or its server key has a default value; a
    // class without a description is still found by its server.
    if (!detail::read_text(key, nullptr) && !detail::read_text(key + "\\InprocServer32", nullptr))
        return REGDB_E_CLASSNOTREG;
    const auto libid_text = detail::read_text(key + "\\TypeLib", nullptr);
    const auto libid = libid_text ? platform::guid_from_string(*libid_text) : std::nullopt;
    if (!libid) return TYPE_E_LIBNOTREGISTERED;
    // Without a Version key the library is looked up as 1.0; a version that is present but
    // unreadable is an error instead.
    WORD major = 1, minor = 0;
    if (const auto version = detail::read_text(key + "\\Version", nullptr))
        if (!parse_version(*version, major, minor)) return TYPE_E_LIBNOTREGISTERED;
    const TypeLibrary* found = nullptr;
    if (const HRESULT hr = load_registered_type_library(*libid, major, minor, &found); FAILED(hr))
        return hr;
    const CoClassInfo* c = found->find_class(clsid);
    if (!c) return TYPE_E_ELEMENTNOTFOUND;
    *library = found;
    *coclass = c;
    return S_OK;
}

HRESULT ids_of_names(const InterfaceInfo& info, LPCOLESTR* names, UINT count, DISPID* ids) {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    const MemberInfo* member = info.find(narrow_name(names[0]));
    // The first name is the member, the others its parameters. Every slot is filled even on
    // failure, so a caller can see from DISPID_UNKNOWN which names were not found; with an unknown
    // member that is all of them.
    ids[0] = member ? member->id : DISPID_UNKNOWN;
    bool all = member != nullptr;
    for (UINT i = 1; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        if (!member) continue;
        const std::string name = narrow_name(names[i]);
        // A parameter's id is its position in the declaration, counted from 0.
        for (std::size_t p = 0; p < member->params.size(); ++p)
            if (same_name(member->params[p].name, name)) ids[i] = static_cast<DISPID>(p);
        if (ids[i] == DISPID_UNKNOWN) all = false;
    }
    return all ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT check_call(const InterfaceInfo& info, DISPID id, WORD flags, const DISPPARAMS* params,
                   CheckedCall* call, UINT* arg_error) {
    if (!params || !call) return E_INVALIDARG;
    const MemberInfo* m = info.find(id, flags);
    if (!m) return DISP_E_MEMBERNOTFOUND;
    const UINT count = params->cArgs;
    // The count must match exactly: an optional argument cannot be left out.
    if (count != m->params.size()) return DISP_E_BADPARAMCOUNT;
    if (count && !params->rgvarg) return E_INVALIDARG;
    if (m->kind == MemberKind::Put) {
        // A property write must name its new value with DISPID_PROPERTYPUT, and that must be the
        // only named argument; other calls may name none.
        if (params->cNamedArgs != 1 || !params->rgdispidNamedArgs ||
            params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_PARAMNOTFOUND;
    } else if (params->cNamedArgs != 0) {
        return DISP_E_NONAMEDARGS;
    }
    call->member = m;
    // The list is in declaration order and points into the caller's rgvarg, so it is valid only as
    // long as that array is.
    call->args.assign(count, nullptr);
    // With three arguments, the first declared one is in slot 2 and the last in slot 0. Types must
    // be equal, as nothing is converted, and an error reports the slot in rgvarg, not the declared
    // position.
    for (UINT i = 0; i < count; ++i) {
        // rgvarg holds the last argument first.
        const UINT slot = count - 1 - i;
        const VARIANT* v = &params->rgvarg[slot];
        if (v->vt != m->params[i].type) {
            if (arg_error) *arg_error = slot;
            return DISP_E_TYPEMISMATCH;
        }
        call->args[i] = v;
    }
    return S_OK;
}

}  // namespace mv::com
