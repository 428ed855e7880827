// One instance a session: the owned mutex "PvTspHiddenWindow". A second
// start finds the mutex and hands its command line to the window of the
// running instance.
#pragma once

#include "platform/core/win_types.h"

namespace mv::hidden {

class SingleInstance {
  public:
    // Creates the mutex, owned. first() tells whether this is the only
    // instance (the mutex did not exist and could be created).
    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    bool first() const { return first_; }
    // Releases and closes the mutex.
    void close();

  private:
    HANDLE mutex_ = 0;
    bool first_ = false;
};

// The running instance's hidden window, or 0.
HWND find_running_instance();

}  // namespace mv::hidden
