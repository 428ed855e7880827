// What the stand-in of the hidden application (phonectrl_fake_hub) was
// sent, read back from its log, and the waits of the control's tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace mv::phonectrl::testing {

struct HubBlock {
    DWORD request_class = 0;
    DWORD command = 0;
    DWORD parameter = 0;
    LONG default_result = 0;
    DWORD length = 0;
    LONG client = -1;
    std::string data;  // the bytes of the data

    // "0x8003 4224 3 [a.wav\0]" as a test prints it.
    std::string describe() const;
};

// The blocks of the log (default: the session's "fake_hub.log").
std::vector<HubBlock> read_hub_log(const std::string& path = {});
// The pid that the newest hub of the log wrote, or -1.
int hub_pid(const std::string& path = {});

// Asks `condition` every 10 ms until it holds or `guard_ms` have passed.
bool eventually(const std::function<bool()>& condition, int guard_ms = 20000);

}  // namespace mv::phonectrl::testing
