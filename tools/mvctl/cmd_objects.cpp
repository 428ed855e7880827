#include <cstdio>

#include "platform/kobj/object_list.h"
#include "tools/mvctl/mvctl_commands.h"

namespace mv::tools {

// objects: lists the session's named kernel objects, one a line: kind, name,
// state, and the processes that hold it.
int cmd_objects(const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "usage: mvctl objects\n");
        return 2;
    }
    for (const auto& o : platform::list_named_objects()) {
        std::printf("%-9s  %s  [%s]  held by", o.kind.c_str(), o.name.c_str(), o.state.c_str());
        for (DWORD pid : o.holder_pids) std::printf(" %u", pid);
        std::printf("\n");
    }
    return 0;
}

}  // namespace mv::tools
