// PvUninst: the uninstaller. Its mode comes from the command line (the
// component dialog, the device mode, the deferred run, the waiting child).
#include "install/uninst/uninstall_app.h"
#include "platform/loader/library.h"
#include "platform/loader/process.h"

int main() {
    const std::string tail = mv::uninst::command_line_tail(GetCommandLine());
    return mv::uninst::run_uninstaller(GetModuleHandle(nullptr),
                                       mv::uninst::parse_command_line(tail));
}
