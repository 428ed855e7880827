// The line and phone applications of this process, as lineInitialize(Ex) and
// phoneInitialize(Ex) made them: how each is told of its messages, and its
// queue of messages.
//
// Messages reach an application in the order the service sent them: with
// the event option they wait in the queue for lineGetMessage/phoneGetMessage
// and the event is set while one waits; otherwise the application's
// callback is called for each, on the thread that initialised, from a
// hidden window's procedure (so that thread must get and dispatch its
// messages).
//
// Before a message is queued, what belongs in the application's own memory
// is put there: the results of an asynchronous request (new call handles, a
// device-specific request's parameters, a park address) when its LINE_REPLY
// or PHONE_REPLY comes, the digits gathered when LINE_GATHERDIGITS comes.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/tapi/tapi.h"
#include "platform/tapi/tapi_wire.h"

namespace mv::tapi::app {

// Makes an application. With `use_event` an event is made (manual reset,
// TAPI's: remove_app closes it) and given back; else `callback` is called
// through a hidden window of the calling thread.
bool add_app(DWORD handle, bool phone, LINECALLBACK callback, bool use_event, HANDLE* event);
bool app_known(DWORD handle, bool phone);
// Ends an application: its window and event go, a thread waiting in
// lineGetMessage is woken. False for an unknown application.
bool remove_app(DWORD handle, bool phone);

// lineGetMessage / phoneGetMessage: 0, LINEERR_INVALAPPHANDLE (unknown, or
// not an event application; PHONEERR_ for a phone), LINEERR_OPERATIONFAILED
// when nothing came within the time-out.
LONG get_message(DWORD handle, bool phone, LINEMESSAGE* message, DWORD timeout_ms);

// Where an asynchronous request's results go: run with the request's result
// and the reply's payload when its reply message comes, before the message
// is queued.
void expect_reply(DWORD request, std::function<void(LONG result, std::string_view payload)> put);
// Where the digits gathered for a call go.
void expect_digits(DWORD end_to_end, LPSTR buffer, DWORD count);

// From the link's reader thread.
void deliver_message(const wire::Message& m);
// The connection `generation` ended (the service went away): every
// application made on it gets LINEDEVSTATE_REINIT (PHONESTATE_REINIT).
void service_lost(std::uint64_t generation);
void reset_apps_after_fork();
// Ends every application of the process (the library is unloaded).
void remove_all_apps();

}  // namespace mv::tapi::app
