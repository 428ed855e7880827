// The values the hidden application publishes at start under its machine key
// (HKLM "SOFTWARE\Porvent\Lumora\PvHide32") so that other programs find it:
// "Path" (its full file name), "WindowClass" ("PvTspHiddenWindow"),
// "MessageCode" (1026, WM_USER+2), "wParamForSuspend" (4144) and
// "wParamForResume" (4145).
#pragma once

#include <string>

#include "platform/core/win_types.h"

namespace mv::hidden {

struct PublishedValues {
    std::string path;
    std::string window_class;
    DWORD message_code = 0;
    DWORD suspend_code = 0;
    DWORD resume_code = 0;
};

// Writes the five values; false when one could not be written.
bool publish_values(const std::string& program_path);
// Reads them back (missing values read empty or 0).
PublishedValues read_published_values();

}  // namespace mv::hidden
