/*
 * Reduces the reported Windows version to a class number and keeps one answer for each form,
 * because the two differ from Windows 2000 on.
 */
#include "common/os_class.h"

#include <atomic>

#include "platform/sysinfo/os_version.h"

namespace mv::win32 {
namespace {

// -1 until first asked.
std::atomic<int> g_class{-1};
std::atomic<int> g_class_2000{-1};

int ask(bool with_2000) {
    OSVERSIONINFO info{};
    info.dwOSVersionInfoSize = sizeof info;
    // A failed query counts as Windows 95, and that answer is kept too.
    if (!GetVersionEx(&info)) return kOsClass95;
    if (info.dwPlatformId == VER_PLATFORM_WIN32_NT)
        return with_2000 && info.dwMajorVersion >= 5 ? kOsClass2000 : kOsClassNt;
    return info.dwMinorVersion > 9 ? kOsClass98 : kOsClass95;
}

// Threads that meet -1 together may each ask the system; no lock prevents it, and the last store
// stays.
int cached(std::atomic<int>& slot, bool with_2000) {
    int c = slot.load(std::memory_order_acquire);
    if (c < 0) {
        c = ask(with_2000);
        slot.store(c, std::memory_order_release);
    }
    return c;
}

}  // namespace

int os_version_class() {
    return cached(g_class, false);
}

int os_version_class_2000() {
    return cached(g_class_2000, true);
}

void forget_os_class() {
    g_class.store(-1, std::memory_order_release);
    g_class_2000.store(-1, std::memory_order_release);
}

}  // namespace mv::win32
