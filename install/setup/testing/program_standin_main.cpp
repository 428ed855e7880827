// A program outside the system that the CD menu starts (the PDF reader,
// notepad, the preparation program, an installer), placed by the tests under
// the name it stands for. It writes its arguments, one a line, to the
// session file "ran-<its file name>.txt"; while a session file
// "hold-<its file name>" exists it does not end.
#include <chrono>
#include <string>
#include <thread>

#include "platform/core/session_root.h"
#include "platform/loader/library.h"

int main(int argc, char** argv) {
    char path[300] = {};
    const DWORD n = GetModuleFileName(0, path, sizeof path);
    std::string name(path, n < sizeof path ? n : 0);
    const std::size_t slash = name.find_last_of('\\');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    std::string report;
    for (int i = 1; i < argc; ++i) report += std::string(argv[i]) + "\n";
    if (!mv::platform::write_file_atomic(mv::platform::session_path("ran-" + name + ".txt"),
                                         report))
        return 1;
    std::string held;
    while (mv::platform::read_file(mv::platform::session_path("hold-" + name), held))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
}
