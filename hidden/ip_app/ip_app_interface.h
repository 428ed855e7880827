// The IP-telephony application as the hidden application uses it. It is a
// program outside the system with a window of class "VuDovHiddenWindow".
// Requests go to that window as WM_COPYDATA of kind 0x4000 carrying a command
// block whose class and command fields both hold the command and whose
// parameter is the data length; the answer is the message result. It counts
// as installed when its program exists: the machine value NetVeil32 "Path",
// else "NetVeil32.exe" in the system folder.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/core/win_types.h"

namespace mv::hidden {

class IpAppInterface {
  public:
    virtual ~IpAppInterface() = default;

    virtual HWND window() const;
    virtual bool installed() const;
    // The program's file name ("Path", else the system folder's
    // NetVeil32.exe, whichever exists; empty when neither does).
    virtual std::string program_path() const;
    // Starts the program without waiting; false when it could not be started.
    virtual bool start();

    // Sends a request with a parameter and data; 0x80000043 when the window
    // is missing (see missing()) or the message could not be delivered.
    virtual LRESULT request(DWORD command, DWORD parameter, const void* data = nullptr,
                            std::size_t bytes = 0);
    // A text and its terminating zero as data, its byte count as parameter.
    LRESULT request_text(DWORD command, const std::string& text);

    // What a request answers when the application's window is missing: the
    // handler set for that runs first (the hidden application closes a
    // device that was turned on only for the IP line), then 0x80000043.
    LRESULT missing();
    void set_missing_handler(std::function<void()> handler) { on_missing_ = std::move(handler); }

    // The configuration request: WM_USER+2 4099 with kind * 65536 + (2 when
    // the PSTN line is not usable, else 1); kind 0 the dialling rules, kind 1
    // the IP-telephony configuration. Sent (-1 when it did not run) or posted.
    LRESULT configure(DWORD kind, bool pstn_usable, bool wait);

  private:
    std::function<void()> on_missing_;
};

}  // namespace mv::hidden
