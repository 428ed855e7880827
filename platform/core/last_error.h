// The calling thread's last-error value.
#pragma once

#include "platform/core/win_types.h"

DWORD GetLastError();
void SetLastError(DWORD error);

namespace mv::platform {
// Maps an errno value to the nearest Win32 error code.
DWORD win32_error_from_errno(int err);
// Maps a kernel-side NTSTATUS to the Win32 error a user-mode caller sees.
DWORD win32_error_from_ntstatus(NTSTATUS status);
}  // namespace mv::platform
