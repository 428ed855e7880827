// The driver entries of the session: where the installable drivers are
// listed (installed_drivers.h has the rules).
#pragma once

#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace mv::platform::mm {

// The names of the entries of one kind in entry order: the kind alone, then
// the kind followed by 1 to 99.
std::vector<std::string> driver_entry_names(const char* kind);

// The entries as the session's OS class keeps them: the registry key
// Drivers32 on the NT family, section "drivers" of system.ini on 95/98.
class DriverEntries {
  public:
    DriverEntries();
    ~DriverEntries();
    DriverEntries(const DriverEntries&) = delete;
    DriverEntries& operator=(const DriverEntries&) = delete;

    // The entry's value without surrounding blanks; empty when the entry is
    // missing, empty, not text, or longer than a file name can be.
    std::string value(const std::string& name) const;

  private:
    bool nt_ = true;
    HKEY key_ = 0;
    std::string ini_host_path_;
};

}  // namespace mv::platform::mm
