// What the library's line and phone functions share: the shapes of their
// requests (a plain result, a structure, words, new call handles) and
// initialising an application.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/tapi/app_link.h"
#include "platform/tapi/tapi.h"
#include "platform/tapi/var_struct.h"

namespace mv::tapi::app {

LONG simple(wire::Fn fn, wire::Writer& w);
// A request answering a structure into the caller's `out` of `total` bytes.
LONG structure(wire::Fn fn, wire::Writer& w, const VarLayout& layout, void* out, DWORD total);
// A request answering words into the caller's pointers (null ones skipped).
LONG words(wire::Fn fn, wire::Writer& w, std::initializer_list<LPDWORD> outs);
// An asynchronous request that gives the caller new call handles: they are
// written where the caller said when the request succeeds.
LONG with_calls(wire::Fn fn, wire::Writer& w, std::vector<LPHCALL> outs);
// An asynchronous request whose parameters come back into the caller's
// buffer when it completes.
LONG with_params_back(wire::Fn fn, wire::Writer& w, LPVOID params, DWORD size);

void put_params(wire::Writer& w, const LINECALLPARAMS* params);
// A text of at most `size` bytes that may lack its terminator, as UTF-16.
std::u16string sized_text(LPCSTR text, DWORD size);
std::string text_of(LPCSTR s);

// lineInitialize(Ex) and phoneInitialize(Ex): a line or phone application
// told of its messages through `callback` (a hidden window of this thread)
// or, with `use_event`, through the event given back.
LONG initialize(bool phone, LPDWORD app, LINECALLBACK callback, const std::string& name,
                LPDWORD devices, DWORD api, bool use_event, HANDLE* event);
LONG initialize_ex(bool phone, LPDWORD app, LINECALLBACK callback, const std::string& name,
                   LPDWORD devices, LPDWORD api_version, LPLINEINITIALIZEEXPARAMS params);
LONG shutdown_app(bool phone, DWORD app);

}  // namespace mv::tapi::app
