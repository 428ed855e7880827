// Every subcommand of the session tool, one file a facility.
#pragma once

#include <string>
#include <vector>

namespace mv::tools {

int cmd_root(const std::vector<std::string>& args);
int cmd_winver(const std::vector<std::string>& args);
int cmd_registry(const std::vector<std::string>& args);
int cmd_usbsim(const std::vector<std::string>& args);
int cmd_devices(const std::vector<std::string>& args);
int cmd_power(const std::vector<std::string>& args);
int cmd_objects(const std::vector<std::string>& args);
int cmd_window(const std::vector<std::string>& args);
int cmd_ui(const std::vector<std::string>& args);
int cmd_hidden(const std::vector<std::string>& args);
int cmd_install(const std::vector<std::string>& args);
int cmd_events(const std::vector<std::string>& args);
int cmd_com(const std::vector<std::string>& args);

}  // namespace mv::tools
