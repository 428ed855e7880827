#include <cstdio>

#include "platform/core/session_root.h"
#include "tools/mvctl/mvctl_commands.h"

namespace mv::tools {

int cmd_root(const std::vector<std::string>&) {
    std::printf("%s\n", platform::session_root().c_str());
    return 0;
}

}  // namespace mv::tools
