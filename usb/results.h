// Results of the USB library's exports and of its inner steps.
#pragma once

#include "platform/core/win_types.h"

namespace mv::kdxusb {

inline constexpr LONG kOk = 0;
inline constexpr LONG kAccessCodeMismatch = 1;  // PvE2Rom: nothing sent
inline constexpr LONG kNullPointer = -1;
inline constexpr LONG kBadArgument = -2;  // also: no callback stored (dispatch)
inline constexpr LONG kFailed = -3;       // also: masked (dispatch), not supported
inline constexpr LONG kOutOfRange = -4;
inline constexpr LONG kNoMemory = -5;
inline constexpr LONG kAlreadyOpen = -6;
inline constexpr LONG kNotOpen = -7;  // also: SetupAPI cannot be loaded
inline constexpr LONG kReservedNotZero = -14;
inline constexpr LONG kNotInitialised = -15;
inline constexpr LONG kAlreadyInitialised = -17;
inline constexpr LONG kNoDevice = -20;

inline constexpr LONG kLibraryVersion = 2089;
// The product id answered before any device was opened.
inline constexpr WORD kDefaultProductId = 4;

}  // namespace mv::kdxusb
