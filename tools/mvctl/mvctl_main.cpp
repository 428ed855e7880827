// mvctl: the session tool. It shows and steers what a session holds, as a
// Windows user has reg.exe and a window spy.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/core/session_root.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: mvctl <command> ...\n"
                 "  root                      print the session root\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string cmd = argv[1];
    if (cmd == "root") {
        std::printf("%s\n", mv::platform::session_root().c_str());
        return 0;
    }
    return usage();
}
