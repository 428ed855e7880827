// A subcommand of the session tool: its name, a line of help, and its body,
// which gets the arguments after the name and returns the exit code.
#pragma once

#include <string>
#include <vector>

namespace mv::tools {

struct Command {
    const char* name;
    const char* help;
    int (*run)(const std::vector<std::string>& args);
};

}  // namespace mv::tools
