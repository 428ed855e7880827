// mvctl service: the session's services through the service control manager
// as sc.exe shows them; mvctl pccard: the PC-card slots of the simulated
// machine; mvctl eventlog: the system event log the kernel drivers write.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/core/last_error.h"
#include "platform/core/session_root.h"
#include "platform/services/service_manager.h"
#include "tools/mvctl/mvctl_commands.h"

namespace mv::tools {
namespace {

const char kServiceUsage[] =
    "usage: mvctl service query|start|stop|delete <name>\n"
    "       mvctl service create <name> kernel|own boot|system|auto|demand|disabled [<image>]\n";

const char kPcCardUsage[] =
    "usage: mvctl pccard insert [COMn]   a card into a slot (COM3, COM4, COM2 when not named)\n"
    "       mvctl pccard eject [COMn]    take it out in order (a window or its driver may "
    "refuse)\n"
    "       mvctl pccard pull [COMn]     pull it out at once\n"
    "       mvctl pccard stop|start [COMn]  stop its device node and start it again (2000/XP)\n"
    "       mvctl pccard state           the slots and the device nodes\n";

// States without a case here, such as a paused service, are shown as a question mark.
const char* state_name(DWORD state) {
    switch (state) {
        case SERVICE_STOPPED:
            return "STOPPED";
        case SERVICE_START_PENDING:
            return "START_PENDING";
        case SERVICE_STOP_PENDING:
            return "STOP_PENDING";
        case SERVICE_RUNNING:
            return "RUNNING";
    }
    return "?";
}

// Reads the last error, so it has to run directly after the failing call, before a handle is
// closed or another call can replace the code. Its result serves as the exit code: 1 for a failed
// operation, while a wrong command line gives 2.
int failed(const char* what) {
    std::fprintf(stderr, "mvctl: %s failed (error %lu)\n", what,
                 static_cast<unsigned long>(GetLastError()));
    return 1;
}

// Compares exactly, including case, and stores the position of the match. When nothing matches,
// *out keeps its old value.
bool pick(const std::string& text, const char* const* names, DWORD count, DWORD* out) {
    for (DWORD i = 0; i < count; ++i)
        if (text == names[i]) return *out = i, true;
    return false;
}

}  // namespace

// Opens the manager, then creates or opens the named service, and collects the exit code in rc so
// that both handles are closed at the common end.
int cmd_service(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        std::fputs(kServiceUsage, stderr);
        return 2;
    }
    const std::string& verb = args[0];
    const char* name = args[1].c_str();
    const bool query = verb == "query";
    // A query asks only for the right to connect, and below only for the right to read the status.
    // The other verbs ask for full access.
    SC_HANDLE manager =
        OpenSCManager(nullptr, nullptr, query ? SC_MANAGER_CONNECT : SC_MANAGER_ALL_ACCESS);
    if (!manager) return failed("OpenSCManager");
    SC_HANDLE service = 0;
    int rc = 0;
    if (verb == "create" && (args.size() == 4 || args.size() == 5)) {
        // The position of each word is the start type itself, from SERVICE_BOOT_START (0) to
        // SERVICE_DISABLED (4): "demand" is at index 3, which is SERVICE_DEMAND_START. The order
        // must not change.
        static const char* const kStarts[] = {"boot", "system", "auto", "demand", "disabled"};
        DWORD start = 0;
        // Zero stands for an unknown word, which works because neither service type is zero.
        DWORD type = args[2] == "kernel" ? SERVICE_KERNEL_DRIVER
                     : args[2] == "own"  ? SERVICE_WIN32_OWN_PROCESS
                                         : 0;
        // This early return has to close the manager itself; no service handle exists yet.
        if (!type || !pick(args[3], kStarts, 5, &start)) {
            std::fputs(kServiceUsage, stderr);
            CloseServiceHandle(manager);
            return 2;
        }
        // The name also serves as the display name. Without a fifth word the image path is passed
        // as null.
        service = CreateService(manager, name, name, SERVICE_ALL_ACCESS, type, start,
                                SERVICE_ERROR_NORMAL, args.size() == 5 ? args[4].c_str() : nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr);
        // The comma expression prints the message and then yields 0 as the exit code.
        rc = service ? (std::printf("created %s\n", name), 0) : failed("CreateService");
    } else if (args.size() == 2 &&
               (query || verb == "start" || verb == "stop" || verb == "delete")) {
        service = OpenService(manager, name, query ? SERVICE_QUERY_STATUS : SERVICE_ALL_ACCESS);
        if (!service) {
            rc = failed("OpenService");
        } else if (verb == "start") {
            rc = StartService(service, 0, nullptr) ? (std::printf("started %s\n", name), 0)
                                                   : failed("StartService");
        } else if (verb == "delete") {
            rc = DeleteService(service) ? (std::printf("deleted %s\n", name), 0)
                                        : failed("DeleteService");
        } else {
            // Both calls fill the same structure, so stop prints the state reported in answer to
            // the control, which may still be STOP_PENDING.
            SERVICE_STATUS status{};
            BOOL ok = verb == "stop" ? ControlService(service, SERVICE_CONTROL_STOP, &status)
                                     : QueryServiceStatus(service, &status);
            rc = ok ? (std::printf("%s %s\n", name, state_name(status.dwCurrentState)), 0)
                    : failed(verb == "stop" ? "ControlService" : "QueryServiceStatus");
        }
    } else {
        // Unknown verbs and wrong word counts, such as "start a b", end here. The manager is
        // already open, so the code falls through to the closing calls instead of returning.
        std::fputs(kServiceUsage, stderr);
        rc = 2;
    }
    if (service) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return rc;
}

int cmd_pccard(const std::vector<std::string>& args) {
    return forward_verb("pccard", kPcCardUsage, args);
}

// Reads the log file of the session directly and does not go through the kernel host.
int cmd_eventlog(const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "usage: mvctl eventlog\n");
        return 2;
    }
    // A log that cannot be opened yields no lines, so the command then prints nothing and still
    // returns 0.
    std::ifstream log(platform::session_path("log/event.log"));
    std::string line;
    while (std::getline(log, line)) std::printf("%s\n", line.c_str());
    return 0;
}

}  // namespace mv::tools
