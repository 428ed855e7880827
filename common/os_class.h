// The operating-system class the deliverables branch on, in two forms: the
// first tells the NT family (2) from Windows 98 (98) and Windows 95 (95); the
// second also tells Windows 2000 and later (2000) from NT4 (2). Where the
// system speaks of NT4 it means class 2 of the second form.
//
// Each form is asked of the system once per process and kept; the session's
// Windows version (platform/sysinfo) is what the system reports.
#pragma once

namespace mv::win32 {

inline constexpr int kOsClassNt = 2;
inline constexpr int kOsClass95 = 95;
inline constexpr int kOsClass98 = 98;
inline constexpr int kOsClass2000 = 2000;

// 2 for the NT family, 98 for Windows with a minor version above 9, else 95.
int os_version_class();
// As above, but 2000 for the NT family with a major version of 5 or more.
int os_version_class_2000();

inline bool os_is_nt_family() {
    return os_version_class() == kOsClassNt;
}
inline bool os_is_nt4() {
    return os_version_class_2000() == kOsClassNt;
}

// Forgets both kept classes, so that the next call asks again: for a process
// whose session changed its Windows version (tests of each branch).
void forget_os_class();

}  // namespace mv::win32
