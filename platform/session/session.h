// The user's session as a whole: ending it (ExitWindowsEx, which a program
// asks for and the session tool carries out), restarting the machine, and
// logging the user on again.
//
// ExitWindowsEx only records the request (who asked, with which flags) in
// the session file "session/exit_requests" and succeeds; nothing ends until
// someone restarts the session, as the session tool does (`mvctl session
// restart`).
//
// A restart asks every top-level window of the session with
// WM_QUERYENDSESSION; unless forced, one refusal (FALSE) cancels it, and the
// windows already asked get WM_ENDSESSION with FALSE. Otherwise every window
// gets WM_ENDSESSION with TRUE, and then every process of the session ends,
// as the machine goes down: the processes of the session's user that run in
// this session root (MERVANTO_ROOT in their environment, or "--root <root>"
// on their command line), the kernel host and the telephony service
// included, except the process that restarts and the processes it runs
// under. The programs that are started again on demand (the kernel host,
// the telephony service) come back when next needed; a simulated adapter
// must be plugged again, as after a real restart.
//
// Logging on starts, in this order, every program named by the values of
// HKLM and HKCU "Software\Microsoft\Windows\CurrentVersion\Run" and HKCU
// "...\RunOnce"; a RunOnce value is deleted before its program starts, so it
// runs once even when it fails. Each value is a command line, started as
// CreateProcess starts it (no shell); the programs run on without being
// waited for.
#pragma once

#include <string>
#include <vector>

#include "platform/core/win_types.h"

inline constexpr UINT EWX_LOGOFF = 0x00000000;
inline constexpr UINT EWX_SHUTDOWN = 0x00000001;
inline constexpr UINT EWX_REBOOT = 0x00000002;
inline constexpr UINT EWX_FORCE = 0x00000004;
inline constexpr UINT EWX_POWEROFF = 0x00000008;

// Records the request; FALSE (ERROR_ACCESS_DENIED) only when it cannot be
// recorded.
BOOL ExitWindowsEx(UINT flags, DWORD reason);

namespace mv::platform::session {

struct ExitRequest {
    DWORD pid = 0;
    UINT flags = 0;
    DWORD reason = 0;
    std::string program;  // the asking program's Windows path
};

// The requests recorded so far, oldest first.
std::vector<ExitRequest> exit_requests();

struct RestartResult {
    bool restarted = false;
    std::vector<HWND> refused_by;  // windows that answered FALSE (not forced)
    std::vector<DWORD> ended;      // processes that ended
};

RestartResult restart(bool force);

// The processes that a restart ends now.
std::vector<DWORD> session_processes();

struct StartedProgram {
    std::string key;  // "HKLM\...\Run", "HKCU\...\Run", "HKCU\...\RunOnce"
    std::string name;
    std::string command_line;
    DWORD pid = 0;    // 0 when it could not be started
    DWORD error = 0;  // CreateProcess's error then
};

std::vector<StartedProgram> log_on();

}  // namespace mv::platform::session
