// Type libraries as static data: a server describes its interfaces (names,
// dispatch ids, kinds, parameters and help texts), its classes and their
// event interfaces in a TypeLibrary it keeps for the life of the module, and
// hands it out through its export "DllGetTypeLibrary". Registration writes
// under HKCR "TypeLib\{libid}\<major>.<minor>": the library's name as the
// default value, "0\win32" the module's full path, "FLAGS" "0" and "HELPDIR"
// the module's folder. A host finds a class's library through the class's
// "TypeLib" and "Version" values and loads the module by the registered
// path (which stays loaded for the life of the process: the data is its).
//
// The same description serves the server's IDispatch: names to ids, and the
// checks of a call (member and kind, argument count, the put's named
// argument, argument types) before the server runs the member.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/com/dispatch.h"

namespace mv::com {

enum class MemberKind : WORD {
    Method = DISPATCH_METHOD,
    Get = DISPATCH_PROPERTYGET,
    Put = DISPATCH_PROPERTYPUT,
};

struct ParamInfo {
    std::string name;
    VARTYPE type;  // VT_I4 or VT_BSTR
};

struct MemberInfo {
    DISPID id;
    MemberKind kind;
    std::string name;
    std::vector<ParamInfo> params;  // in order; a put's value is its one parameter
    VARTYPE result;                 // VT_EMPTY, or the type a get gives
    std::string help;
};

struct InterfaceInfo {
    IID iid;
    std::string name;
    bool dispinterface_only;  // an event interface: dispatch calls only
    std::string help;
    std::vector<MemberInfo> members;

    // The member with that id whose kind is among `flags` (DISPATCH_...).
    const MemberInfo* find(DISPID id, WORD flags) const;
    // The first member of that name (compared without case).
    const MemberInfo* find(std::string_view name) const;
};

struct CoClassInfo {
    CLSID clsid;
    std::string name;
    std::string help;
    const InterfaceInfo* default_interface;
    const InterfaceInfo* source_interface;  // its events, or null
};

struct TypeLibrary {
    GUID libid;
    std::string name;
    WORD major;
    WORD minor;
    std::vector<const InterfaceInfo*> interfaces;
    std::vector<CoClassInfo> classes;

    const CoClassInfo* find_class(REFCLSID clsid) const;
    const InterfaceInfo* find_interface(REFIID iid) const;
};

using GetTypeLibraryProc = const TypeLibrary* (*)();
inline constexpr const char* kTypeLibraryExport = "DllGetTypeLibrary";

// Writes the library's keys (any earlier ones of that version replaced).
HRESULT register_type_library(const TypeLibrary& library, const std::string& module_path);
// Removes the version's key, and the library's key when no other version
// is left. A library that was not registered is not an error.
HRESULT unregister_type_library(const TypeLibrary& library);
// The library of a module, by its full path. TYPE_E_CANTLOADLIBRARY when
// the module cannot be loaded or has no library.
HRESULT load_type_library(const std::string& module_path, const TypeLibrary** library);
// The registered library of that version; TYPE_E_LIBNOTREGISTERED when
// there is none.
HRESULT load_registered_type_library(const GUID& libid, WORD major, WORD minor,
                                     const TypeLibrary** library);
// The library and the class description of a registered class.
// REGDB_E_CLASSNOTREG for an unknown class, TYPE_E_LIBNOTREGISTERED when it
// names no library, TYPE_E_ELEMENTNOTFOUND when its library lacks it.
HRESULT type_library_of_class(REFCLSID clsid, const TypeLibrary** library,
                              const CoClassInfo** coclass);

// GetIDsOfNames by the description: the member's id, then the positions of
// the named parameters.
HRESULT ids_of_names(const InterfaceInfo& info, LPCOLESTR* names, UINT count, DISPID* ids);

// A call that passed the checks: the member and its arguments in their
// declared order.
struct CheckedCall {
    const MemberInfo* member = nullptr;
    std::vector<const VARIANT*> args;
};
// DISP_E_MEMBERNOTFOUND (no such member of that kind), DISP_E_BADPARAMCOUNT,
// DISP_E_NONAMEDARGS (named arguments where none belong),
// DISP_E_PARAMNOTFOUND (a put without its named value),
// DISP_E_TYPEMISMATCH with the argument's index in rgvarg in `arg_error`,
// E_INVALIDARG for missing parameters.
HRESULT check_call(const InterfaceInfo& info, DISPID id, WORD flags, const DISPPARAMS* params,
                   CheckedCall* call, UINT* arg_error);

}  // namespace mv::com
