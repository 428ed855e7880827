// The console's command socket: with --listen the console application also
// takes commands from the session tool through the SOCK_SEQPACKET socket
// "tapi/console.sock" under the session root (peers of the session's user
// only), one command a packet, answered with what the command printed.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace mv::tools::tapi {

std::string console_socket_path();

// Serves the socket on a thread of its own until `stop` holds or the server
// goes; `run` gets a command and answers its output. The server's end waits
// for a command being served, so what `run` and `stop` reach must outlive it.
class ConsoleSocketServer {
  public:
    ConsoleSocketServer() = default;
    ~ConsoleSocketServer();
    ConsoleSocketServer(const ConsoleSocketServer&) = delete;
    ConsoleSocketServer& operator=(const ConsoleSocketServer&) = delete;

    // False when the socket cannot be made.
    bool serve(const std::function<std::string(const std::string&)>& run,
               const std::function<bool()>& stop);

  private:
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

// Sends one command to the running console; false when there is none.
bool send_console_command(const std::string& command, std::string* reply);

}  // namespace mv::tools::tapi
