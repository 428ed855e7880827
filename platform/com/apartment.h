// The apartment and the creation of objects.
//
// Each thread that uses objects calls CoInitialize first: the thread becomes
// a single-threaded apartment, and the objects it creates are called, fire
// their events and run their timers on it (through its message loop). There
// is no marshalling: an object is used on the thread that made it. Calls
// nest (S_FALSE after the first); the last CoUninitialize of a thread ends
// its apartment, and when no apartment is left in the process the servers
// that agree (DllCanUnloadNow) are unloaded.
//
// Objects are made by in-process servers only. A class is found in HKCR
// "CLSID\{clsid}\InprocServer32", whose default value is the server's full
// Windows path; the library is loaded by that path and nothing else (a value
// that is not a full path is refused as CO_E_DLLNOTFOUND), asked for the
// class's factory with its export DllGetClassObject and kept loaded until
// CoFreeUnusedLibraries finds that its DllCanUnloadNow answers S_OK.
// A ProgID is found in HKCR "<ProgID>\CLSID".
#pragma once

#include <string>
#include <string_view>

#include "platform/com/unknown.h"

// S_OK, S_FALSE when the thread is initialised already; E_INVALIDARG when
// `reserved` is not null.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// CO_E_NOTINITIALIZED outside an apartment; REGDB_E_CLASSNOTREG when the
// class is not registered (or not for CLSCTX_INPROC_SERVER);
// CO_E_DLLNOTFOUND when its server cannot be loaded; CO_E_ERRORINDLL when
// the server has no DllGetClassObject; else what the server answers.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID iid, void** object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
void CoFreeUnusedLibraries();

// The exports of an in-process server.
using DllGetClassObjectProc = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowProc = HRESULT (*)();
using DllRegisterServerProc = HRESULT (*)();

namespace mv::com {

// The class of a ProgID: CO_E_CLASSSTRING when none is registered.
HRESULT clsid_from_prog_id(std::string_view prog_id, CLSID* clsid);
// A class named either way: "{...}" as a CLSID, anything else as a ProgID.
HRESULT clsid_from_name(std::string_view name, CLSID* clsid);
// Whether the calling thread is in an apartment.
bool in_apartment();

}  // namespace mv::com
