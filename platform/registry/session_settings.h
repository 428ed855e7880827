// Session settings the registry follows, kept in files under the session root
// so that every process of the session sees the same.
#pragma once

namespace mv::platform::reg {

// True unless the session's OS class (the session file "winver") is 95 or 98.
// The full reader and writer of that file belong to the system-information
// module; the registry only needs to know the family.
bool nt_family();

}  // namespace mv::platform::reg
