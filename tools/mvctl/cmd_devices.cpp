// mvctl devices: the device nodes of the session's kernel host with their
// interfaces, their removal as SetupAPI removes them, and the host itself.
#include <cstdio>

#include "platform/core/guid.h"
#include "platform/hid/dbt.h"
#include "platform/kernelhost/khost_client.h"
#include "tools/mvctl/mvctl_commands.h"

namespace mv::tools {

int cmd_devices(const std::vector<std::string>& args) {
    if (args.empty()) {
        auto nodes = khost::host_enumerate(false);
        if (!nodes) {
            std::printf("no kernel host runs: no devices\n");
            return 0;
        }
        for (const auto& n : *nodes) {
            std::printf("node %u %s %s \"%s\"\n", n.node_id,
                        platform::guid_to_string(n.setup_class).c_str(), n.instance_id.c_str(),
                        n.description.c_str());
            for (const auto& id : n.hardware_ids) std::printf("  hardware id %s\n", id.c_str());
            for (const auto& i : n.interfaces)
                std::printf("  interface %s %s\n",
                            platform::guid_to_string(i.interface_class).c_str(), i.path.c_str());
        }
        return 0;
    }
    std::vector<std::string> request;
    bool start = false;
    if (args.size() == 2 && args[0] == "remove") {
        request = {"pnp", "remove", args[1]};
    } else if (args.size() == 1 && (args[0] == "stop" || args[0] == "pid")) {
        request = {"host", args[0]};
    } else if (args.size() == 1 && args[0] == "start") {
        request = {"host", "pid"};  // answered by a host started for it
        start = true;
    }
    if (request.empty()) {
        std::fprintf(
            stderr,
            "usage: mvctl devices                  list the device nodes\n"
            "       mvctl devices remove <n>       remove node n (windows may refuse)\n"
            "       mvctl devices start|pid|stop   start the kernel host, its pid, stop it\n");
        return 2;
    }
    khost::ControlResult r = khost::host_control(request, start);
    std::printf("%s\n", r.text.c_str());
    return r.error == 0 ? 0 : 1;
}

}  // namespace mv::tools

namespace mv::tools {

// mvctl power: a power event to every window of the session, as the system
// sends it around a suspend and a resume.
int cmd_power(const std::vector<std::string>& args) {
    struct Event {
        const char* name;
        WPARAM value;
    };
    static constexpr Event kEvents[] = {
        {"query", PBT_APMQUERYSUSPEND},
        {"suspend", PBT_APMSUSPEND},
        {"resume", PBT_APMRESUMESUSPEND},
        {"resume-critical", PBT_APMRESUMECRITICAL},
        {"resume-automatic", PBT_APMRESUMEAUTOMATIC},
    };
    for (const Event& e : kEvents) {
        if (args.size() != 1 || args[0] != e.name) continue;
        bool agreed = platform::broadcast_power_event(e.value);
        std::printf("%s\n", agreed ? "sent" : "refused by a window");
        // The devices of a running kernel host sleep after the windows
        // heard of the suspend, and wake before they hear of the resume.
        if (agreed && e.value == PBT_APMSUSPEND) khost::host_control({"power", "sleep"}, false);
        if (e.value == PBT_APMRESUMESUSPEND || e.value == PBT_APMRESUMEAUTOMATIC)
            khost::host_control({"power", "wake"}, false);
        return agreed ? 0 : 1;
    }
    std::fprintf(stderr,
                 "usage: mvctl power query|suspend|resume|resume-critical|resume-automatic\n");
    return 2;
}

}  // namespace mv::tools
