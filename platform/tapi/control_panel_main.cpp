// mvrundll32, installed as "rundll32.exe": the control panel as far as the
// system opens it, the telephony applet ("shell32.dll,Control_RunDLL
// telephon.cpl"), which shows the dialing-properties dialog. Anything else
// it is asked to run is refused with exit code 1.
#include <strings.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/loader/process.h"
#include "platform/tapi/tapi.h"

int main() {
    const std::vector<std::string> args = mv::platform::split_command_line(GetCommandLine());
    if (args.size() == 3 && strcasecmp(args[1].c_str(), "shell32.dll,Control_RunDLL") == 0 &&
        strcasecmp(args[2].c_str(), "telephon.cpl") == 0)
        return lineTranslateDialog(0, 0, TAPI_VERSION_2_0, 0, nullptr) == 0 ? 0 : 1;
    std::fprintf(stderr, "rundll32: only the telephony applet is here\n");
    return 1;
}
