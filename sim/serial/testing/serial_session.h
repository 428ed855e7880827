// A session as the installer, the hardware set-up and the user leave it for
// a serial-road adapter on NT4, for the tests that run the real processes:
// the build's files installed, the simulated adapter on its port with the
// identity the case gives it (the Desktop model on COM2, or the PC card in
// the slot of COM3), LmNtDrv started on that port ("ComPort" COM2, or COM0
// for the card), PvHide32 set to it ("Com-Port" 2 or 0) and running, so
// that it drives the adapter through PvWave32's mixer channel. Ending it
// ends PvHide32 and stops the kernel host. The test's own session root must
// be in place first.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/kernelhost/khost_client.h"

namespace mv::sim::serial::testing {

enum class SerialModel { Desktop, PcCard };

class SerialSession {
  public:
    SerialSession() = default;
    ~SerialSession();
    SerialSession(const SerialSession&) = delete;
    SerialSession& operator=(const SerialSession&) = delete;

    // False, with what did not happen in `why`, when a step failed. The
    // capability record (reply 226, hex) replaces the model's own when given.
    bool start(SerialModel model, const std::string& caps_hex, std::string* why);

    // A "serialsim" request to the session's adapter (ring, offhook, key ...).
    khost::ControlResult steer(const std::vector<std::string>& args) const;
    bool ok(const std::vector<std::string>& args) const { return steer(args).error == 0; }
    // The commands the device received, oldest first, each as its code (and
    // " parameter" when it has one), as "serialsim commands" lists them.
    std::vector<std::string> commands() const;
    pid_t hidden_application() const { return hidden_; }

  private:
    std::string port_;
    pid_t hidden_ = -1;
    bool host_ = false;
};

}  // namespace mv::sim::serial::testing
