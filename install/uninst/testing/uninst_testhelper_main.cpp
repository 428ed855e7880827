// A program for the uninstaller's session tests: it holds a file of the
// drive as another program would, until it is killed.
//   load <path>   loads the library (a multimedia program holding a driver)
//   hold <path>   opens the file for reading without delete sharing
// When it holds the file it writes "held-<pid>" under the session root.
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/core/session_root.h"
#include "platform/devio/devio.h"
#include "platform/loader/library.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    if (std::strcmp(argv[1], "load") == 0) {
        if (!LoadLibrary(argv[2])) return 3;
    } else if (std::strcmp(argv[1], "hold") == 0) {
        if (CreateFile(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, 0) ==
            INVALID_HANDLE_VALUE)
            return 3;
    } else {
        return 2;
    }
    if (!mv::platform::write_file_atomic(
            mv::platform::session_path("held-" + std::to_string(getpid())), argv[2]))
        return 4;
    for (;;) pause();
}
