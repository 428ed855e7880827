// What the USB probe learns of the device from the USB library's events:
// that it opened (event 127), its model (192) and revision (193), and from
// the capability reply (226) its capability words and firmware build. The
// reply comes in the USB form: the data block begins with the event code
// and the length (8), then the eight reply bytes; the record takes it only
// when those ten bytes are there.
//
// The library raises the events on the thread that calls PvOpen or
// PvDoCommand, or on its own threads; the probe's waiting loop reads the
// opened flag, so that flag is atomic, and the other fields are read after
// the library has been shut down.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/core/win_types.h"

namespace mv::hidden {

struct ProbeRecord {
    std::atomic<bool> opened{false};
    std::atomic<DWORD> model{0};
    std::atomic<DWORD> revision{0};
    std::atomic<DWORD> capabilities{0};
    std::atomic<DWORD> extended_capabilities{0};
    std::atomic<DWORD> build{0};

    // One event of the library: its code, its parameter (the length of the
    // reply for long events, 8 for 226) and the data block (null when none).
    void take(LONG code, LONG parameter, const void* data);
};

}  // namespace mv::hidden
