// The single-process guard: only one process of the session uses the library
// at a time. The guard is a named file mapping of one byte, made by
// PvInitialize and released by PvShutdown (or when the process ends): a
// second process that finds the name taken is refused. The name lives in the
// session's object namespace, private to its user, and goes away with its
// last holder, also one that died without shutting down.
#pragma once

#include "platform/core/win_types.h"

namespace mv::kdxusb {

inline constexpr char kInstanceMappingName[] = "Global\\KdxUsbDllDataFile";

class InstanceGuard {
  public:
    // False when another holder has the name, or the mapping or its view
    // cannot be made (nothing is then held).
    bool acquire();
    void release();
    bool held() const { return mapping_ != 0; }

  private:
    HANDLE mapping_ = 0;
    void* view_ = nullptr;
};

}  // namespace mv::kdxusb
