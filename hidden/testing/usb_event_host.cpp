// For tests only: the hidden application as PvHide32 runs it, with a way for
// a test in another process to make the test USB device library raise
// events through the application's USB callback, as the device would.
//
// The test writes lines "<code> <parameter> <extra>" into the session file
// "test_usb/raise.txt" and sets the named event "TestUsbRaise"; each line is
// raised in order on this program's trigger thread (the USB reader thread of
// a real device), and "TestUsbRaised" is set when all have been handled.
#include <sstream>
#include <string>
#include <thread>

#include "hidden/app/command_line_verbs.h"
#include "hidden/app/startup.h"
#include "hidden/testing/test_usb_control.h"
#include "platform/core/handle_table.h"
#include "platform/core/session_root.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/loader/library.h"

namespace {

void raise_lines() {
    std::string text;
    mv::platform::read_file(mv::platform::session_path("test_usb/raise.txt"), text);
    const HMODULE usb = GetModuleHandle("KdxUSB.dll");
    const auto raise = reinterpret_cast<TestUsbRaiseFn>(GetProcAddress(usb, "TestUsb_Raise"));
    if (!raise) return;
    std::istringstream lines(text);
    long code = 0, parameter = 0, extra = 0;
    while (lines >> code >> parameter >> extra) raise(code, parameter, nullptr, extra);
}

void trigger_loop() {
    const HANDLE go = CreateEvent(nullptr, FALSE, FALSE, "TestUsbRaise");
    const HANDLE done = CreateEvent(nullptr, FALSE, FALSE, "TestUsbRaised");
    while (WaitForSingleObject(go, INFINITE) == WAIT_OBJECT_0) {
        raise_lines();
        SetEvent(done);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::thread(trigger_loop).detach();
    return mv::hidden::run_hidden_application(mv::hidden::join_command_line(argc, argv));
}
