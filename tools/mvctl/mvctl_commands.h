// Every subcommand of the session tool, one file a facility.
#pragma once

#include <string>
#include <vector>

namespace mv::tools {

// Sends a steering request to the kernel host and prints its answer (to
// standard error when it failed); the exit code.
int forward_to_host(const std::vector<std::string>& request);
// A verb that is only forwarded: its usage without arguments or with "help".
int forward_verb(const char* verb, const char* usage, const std::vector<std::string>& args);

int cmd_root(const std::vector<std::string>& args);
int cmd_session(const std::vector<std::string>& args);
int cmd_winver(const std::vector<std::string>& args);
int cmd_registry(const std::vector<std::string>& args);
int cmd_usbsim(const std::vector<std::string>& args);
int cmd_serialsim(const std::vector<std::string>& args);
int cmd_machine(const std::vector<std::string>& args);
int cmd_driver(const std::vector<std::string>& args);
int cmd_devices(const std::vector<std::string>& args);
int cmd_power(const std::vector<std::string>& args);
int cmd_objects(const std::vector<std::string>& args);
int cmd_window(const std::vector<std::string>& args);
int cmd_ui(const std::vector<std::string>& args);
int cmd_hidden(const std::vector<std::string>& args);
int cmd_install(const std::vector<std::string>& args);
int cmd_events(const std::vector<std::string>& args);
int cmd_com(const std::vector<std::string>& args);
int cmd_pvdrv(const std::vector<std::string>& args);
int cmd_wave(const std::vector<std::string>& args);
int cmd_tapi(const std::vector<std::string>& args);
int cmd_service(const std::vector<std::string>& args);
int cmd_pccard(const std::vector<std::string>& args);
int cmd_eventlog(const std::vector<std::string>& args);

}  // namespace mv::tools
