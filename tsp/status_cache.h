// The device status that the line object caches while the device is open:
// the capability word (query 33), the extended capability word (4101) and
// the model and version bytes (4096: revision + 256 × model). While the
// device is closed every read asks the device and stores the answer; while
// it is open the stored values are answered.
//
// The caller holds the provider lock.
#pragma once

#include <cstddef>

#include "platform/core/win_types.h"
#include "platform/wide/wide.h"

namespace mv::tsp {

inline constexpr const WCHAR* kProviderVersionText = u"1.08.82";

DWORD GetCapabilities();
DWORD GetExtCapabilities();
// With `open` asks the three queries and stores them; then the device open
// flag becomes `open`.
void LoadStatusCache(bool open);

// "PvTsp32 (<model name> TAPI driver 1.08.82)" into `buffer` (cut to
// `capacity` characters, terminated; none for a null buffer). Answers the
// size of the whole text in bytes with its terminator. While the device is
// closed the model and version are asked first.
DWORD GetProviderInfo(WCHAR* buffer, std::size_t capacity);

}  // namespace mv::tsp
