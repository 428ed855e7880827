// Results of the hidden window's command channel.
#pragma once

#include "platform/core/win_types.h"

namespace mv::cmd_result {

inline constexpr DWORD kOpened = 4129;  // 0x1021
inline constexpr DWORD kClosed = 4130;  // 0x1022
inline constexpr DWORD kBusy = 4133;    // 0x1025: open or close in progress, port not taken
inline constexpr DWORD kDeviceClosed = 0x80000048u;  // the device is closed or the open failed
inline constexpr DWORD kIpAppMissing = 0x80000043u;  // IP application not running, or not served

}  // namespace mv::cmd_result
