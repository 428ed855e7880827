// The exceptions of PvDrv's port engine. Only the engine's start and stop
// (LumoPort::OpenPort and ClosePort) raise them, when a system object cannot
// be made, signalled or awaited; the library's exports turn them into
// results and never let one reach their callers.
#pragma once

#include "platform/core/win_types.h"

namespace mv::pvdrv {

// The base of the library's errors: a message text it owns and a code.
class XPvError {
  public:
    // The message is `class_name`, ": " and `text`.
    XPvError(const char* class_name, const char* text, LONG code);
    XPvError(const XPvError& other);
    XPvError& operator=(const XPvError& other);
    virtual ~XPvError();

    const char* message() const { return message_ ? message_ : ""; }
    LONG code() const { return code_; }

  private:
    char* message_ = nullptr;
    LONG code_ = 0;
};

// The engine's communication failure; its code is always 0.
class XComm : public XPvError {
  public:
    explicit XComm(const char* text) : XPvError("XComm", text, 0) {}
};

}  // namespace mv::pvdrv
