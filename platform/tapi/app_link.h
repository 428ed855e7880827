// The application side's road to the telephony service: one connection per
// process, made when first needed (starting the service when it does not
// run), with a reader thread that hands replies to the threads that asked
// and messages to the line and phone applications (app_state.h).
//
// A reply is taken by its caller before the reader goes on, so what the
// caller does with the reply (remembering where a request's results go)
// is done before any message that follows it is looked at.
//
// A forked child starts without the parent's connection and applications.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/tapi/tapi_wire.h"
#include "platform/tapi/var_struct.h"

namespace mv::tapi::app {

// Ends the connection and waits for its reader (the library is unloaded).
void close_link();

// Which connection the process has now (counts the connections made).
std::uint64_t connection_generation();

// The service's socket and program.
std::string service_socket_path();
std::string service_program();

// Sends a request and waits for its reply; `on_reply` runs with the
// function's result and the reply's items (after the result) before the
// reader goes on. With `start` a service that does not run is started.
// Answers the function's result, or LINEERR_OPERATIONFAILED when the
// service cannot be reached or the connection ended before the reply
// (LINEERR_NODRIVER when it does not run and `start` is false).
LONG request(wire::Fn fn, wire::Writer& args,
             const std::function<void(LONG result, wire::Reader& reply)>& on_reply = {},
             bool start = true);

// The arguments of a request (fill, then hand to request()).
inline wire::Writer arguments(wire::Fn fn) {
    wire::Writer w(wire::Kind::Request, 0);
    w.u32(static_cast<std::uint32_t>(fn));
    return w;
}

// Optional arguments: a presence word, then the item.
void put_text(wire::Writer& w, const char* text);  // as UTF-16
void put_wide(wire::Writer& w, const WCHAR* text);
void put_bytes(wire::Writer& w, const void* data, DWORD size);

// Copies a structure of the reply into the caller's, of `total` bytes,
// checking its parts against what arrived.
void take_structure(wire::Reader& reply, const VarLayout& layout, void* out, DWORD total);

}  // namespace mv::tapi::app
