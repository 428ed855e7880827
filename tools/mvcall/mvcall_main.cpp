// mvcall: takes one incoming call on the session's device as a client of the
// hidden application, printing each step (call_client.h).
//   mvcall [--timeout <seconds>] [--no-caller-id]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/mvcall/call_client.h"

int main(int argc, char** argv) {
    mv::tools::CallOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long seconds = std::strtol(argv[++i], &end, 10);
            if (*end || seconds <= 0 || seconds > 3600) {
                std::fprintf(stderr, "mvcall: the time-out is 1 to 3600 seconds\n");
                return 2;
            }
            options.step_timeout_ms = static_cast<DWORD>(seconds) * 1000;
        } else if (std::strcmp(argv[i], "--no-caller-id") == 0) {
            options.wait_for_caller_id = false;
        } else {
            std::fprintf(stderr, "usage: mvcall [--timeout <seconds>] [--no-caller-id]\n");
            return 2;
        }
    }
    return mv::tools::run_first_call(options);
}
