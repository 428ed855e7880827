/*
 * Controls the session's telephony service through requests on the application link, and the
 * console telephony application through its command socket. Start and status make the same request
 * and differ only in whether a missing service may be started. Sending a command needs a listening
 * console, and its exit code is read from the text of the answer.
 */
#include <cstdio>
#include <string>

#include "platform/tapi/app_link.h"
#include "tools/mvctl/mvctl_commands.h"
#include "tools/mvtapi/console_socket.h"
#include "tools/mvtapi/names.h"

namespace mv::tools {
namespace {

constexpr const char* kUsage =
    "usage: mvctl tapi start|status|stop       the session's telephony service\n"
    "       mvctl tapi send <command ...>      a command to the console (mvtapi --listen)\n";

// The service's status; with `start` a service that does not run is started.
int service_status(bool start) {
    namespace wire = mv::tapi::wire;
    wire::Writer w = mv::tapi::app::arguments(wire::Fn::ServiceStatus);
    std::string text;
    const LONG rc = mv::tapi::app::request(
        wire::Fn::ServiceStatus, w,
        [&](LONG result, wire::Reader& reply) {
            // The text is taken only from a successful reply and printed after the request has
            // returned.
            if (result == 0) text = reply.text();
        },
        start);
    // A service that does not run is an ordinary answer, so it goes to stdout, but the exit code
    // is still 1.
    if (rc == LINEERR_NODRIVER) {
        std::printf("the telephony service does not run\n");
        return 1;
    }
    if (rc != 0) {
        std::fprintf(stderr, "mvctl tapi: %s\n", tapi::result_name(rc).c_str());
        return 1;
    }
    std::printf("%s", text.c_str());
    return 0;
}

}  // namespace

// tapi: the telephony service and the console telephony application.
int cmd_tapi(const std::vector<std::string>& args) {
    const std::string verb = args.empty() ? "" : args[0];
    if (verb == "start" || verb == "status") return service_status(verb == "start");
    if (verb == "stop") {
        namespace wire = mv::tapi::wire;
        wire::Writer w = mv::tapi::app::arguments(wire::Fn::ServiceStop);
        // The final false keeps a stop request from starting the service first.
        const LONG rc = mv::tapi::app::request(wire::Fn::ServiceStop, w, {}, false);
        if (rc == LINEERR_NODRIVER) std::printf("the telephony service does not run\n");
        return rc == 0 ? 0 : 1;
    }
    if (verb == "send" && args.size() >= 2) {
        std::string command;
        // The words are joined with single spaces, so "send a b" sends "a b" and shell quoting is
        // not kept.
        for (std::size_t i = 1; i < args.size(); ++i) command += (i > 1 ? " " : "") + args[i];
        std::string reply;
        if (!tapi::send_console_command(command, &reply)) {
            std::fprintf(stderr, "mvctl tapi: no console takes commands (mvtapi --listen)\n");
            return 1;
        }
        // The answer is printed in full before it is searched. The phrases below must match the
        // console's wording, or the exit code changes.
        std::printf("%s", reply.c_str());
        // A command that failed says so in its answer.
        return reply.find("failed") != std::string::npos ||
                       reply.find("not within") != std::string::npos ||
                       reply.find("usage:") != std::string::npos ||
                       reply.find("unknown command") != std::string::npos
                   ? 1
                   : 0;
    }
    std::fprintf(stderr, "%s", kUsage);
    return 2;
}

}  // namespace mv::tools
