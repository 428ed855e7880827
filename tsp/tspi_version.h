// The TSPI version negotiated with TAPI, one for the process. It reads
// 0x20000 (TAPI 2.0) until a negotiation has stored a value; reading it
// stores nothing.
#pragma once

#include "platform/core/win_types.h"

namespace mv::tsp {

inline constexpr DWORD kTspiVersionLow = 0x10004;
inline constexpr DWORD kTspiVersionHigh = 0x20000;

DWORD NegotiatedTspiVersion();
bool TspiVersionNegotiated();
void SetNegotiatedTspiVersion(DWORD version);

}  // namespace mv::tsp
