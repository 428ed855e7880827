// The hidden application as the sessions of the end-to-end tests run it:
// its device settings written as the hardware set-up leaves them, then
// PvHide32 started and awaited until its event record serves clients.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/core/win_types.h"

namespace mv::sim::testing {

// Writes DWORD values under PvHide32's machine key; false when it could not.
bool set_hidden_settings(const std::vector<std::pair<const char*, DWORD>>& values);

// Starts PvHide32 and waits (20 s at most) for its window and its event
// record; false, with what did not happen in `why`, when it did not come.
// `hidden` is its process id (-1 when none started), to be ended.
bool start_hidden_application(pid_t* hidden, std::string* why);

// Ends PvHide32 as the session's end does.
void end_hidden_application(pid_t hidden);

}  // namespace mv::sim::testing
