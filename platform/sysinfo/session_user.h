// Who the session's user is to the system: an administrator or not. Kept in
// the session file "registry/administrator" ("0" for a user without
// administrator rights), so that every process of the session sees the
// same; a session is an administrator's by default.
//
// A user without administrator rights may not change the machine: HKLM
// writes are refused (registry.h), and so are writes below the Windows
// folder and "Program Files" (win_paths.h).
#pragma once

namespace mv::platform {

void set_session_administrator(bool administrator);
bool session_administrator();

}  // namespace mv::platform
