// mvtapi: the console telephony application (console.h). Without arguments
// it reads commands from its standard input; with arguments it runs them in
// order ("open 0 , call 5551234 , wait connected , drop": commands are
// separated by "," words) and ends, with exit code 1 when one failed. With
// --listen it also takes commands from the session tool (mvctl tapi send)
// until it is told to quit.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/mvtapi/console.h"
#include "tools/mvtapi/console_socket.h"

int main(int argc, char** argv) {
    bool listen = false;
    std::vector<std::string> script;
    std::string command;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--listen") {
            listen = true;
        } else if (a == ",") {
            if (!command.empty()) script.push_back(command);
            command.clear();
        } else {
            command += (command.empty() ? "" : " ") + a;
        }
    }
    if (!command.empty()) script.push_back(command);

    mv::tools::tapi::Console console(std::cout);
    if (!console.start()) return 2;
    auto run = [&](const std::string& line) {
        std::ostringstream out;
        const bool ok = console.run(line, out);
        console.print(out.str());
        return std::make_pair(ok, out.str());
    };
    // Ends before the console it serves.
    mv::tools::tapi::ConsoleSocketServer server;
    if (listen && !server.serve([&](const std::string& line) { return run(line).second; },
                                [&] { return console.quit(); })) {
        std::cerr << "mvtapi: cannot take commands from the session tool" << std::endl;
        return 2;
    }
    for (const std::string& line : script)
        if (!run(line).first && !listen) return 1;
    if (!script.empty() && !listen) return 0;
    for (std::string line; !console.quit() && std::getline(std::cin, line);) run(line);
    // Told through the socket from now on, until a command says quit.
    if (listen) console.wait_for_quit();
    return 0;
}
