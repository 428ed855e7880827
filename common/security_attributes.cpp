/*
 * Keeps one shared set of security attributes that grants Everyone all rights, with a count of its
 * users. The first build allocates the chain of SID, access list and descriptor, and later builds
 * only raise the count. Each successful build is paired with one free, and the last free releases
 * the chain. One mutex guards the count and the pointers.
 */
#include "common/security_attributes.h"

#include <mutex>

#include "common/os_class.h"

namespace mv::win32 {
namespace {

// The world authority (0, 0, 0, 0, 0, 1) with the one sub-authority 0 names
// Everyone.
struct EveryoneSid {
    BYTE revision = 1;
    BYTE sub_authority_count = 1;
    BYTE authority[6] = {0, 0, 0, 0, 0, 1};
    DWORD sub_authority[1] = {0};
};

inline constexpr DWORD kAllRights = 0x001FFFFFu;
inline constexpr DWORD kSetAccess = 2;  // the entry replaces what the trustee had
inline constexpr DWORD kNoInheritance = 0;
inline constexpr DWORD kTrusteeIsSid = 0;
inline constexpr DWORD kTrusteeWellKnownGroup = 5;

// One entry of the list; trustee is borrowed from SecurityObjects, which owns the SID.
struct AccessEntry {
    DWORD rights = kAllRights;
    DWORD mode = kSetAccess;
    DWORD inheritance = kNoInheritance;
    DWORD trustee_form = kTrusteeIsSid;
    DWORD trustee_type = kTrusteeWellKnownGroup;
    const EveryoneSid* trustee = nullptr;
};

struct AccessList {
    BYTE revision = 2;
    WORD entry_count = 1;
    AccessEntry entry;
};

inline constexpr BYTE kDescriptorRevision = 1;
// Windows looks at the access list only when this bit is set in the descriptor's control word.
inline constexpr WORD kDaclPresent = 0x0004;

struct SecurityDescriptor {
    BYTE revision = 0;
    WORD control = 0;
    const AccessList* dacl = nullptr;
};

// Owns the three allocations; they exist just while users is above 0.
struct SecurityObjects {
    EveryoneSid* sid = nullptr;
    AccessList* list = nullptr;
    SecurityDescriptor* descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes{};
    int users = 0;
};

std::mutex g_mutex;
SecurityObjects g_objects;

// Deletes in the reverse order of building, then clears the pointers and attributes so that the
// next build starts afresh.
void release(SecurityObjects& s) {
    delete s.descriptor;
    delete s.list;
    delete s.sid;
    s.descriptor = nullptr;
    s.list = nullptr;
    s.sid = nullptr;
    s.attributes = {};
}

}  // namespace

// Answers 0 for kOsClass95 and counts no user, so everyone_security_attributes then gives null.
int build_everyone_security() {
    if (os_version_class() == kOsClass95) return 0;
    std::lock_guard lock(g_mutex);
    if (g_objects.users > 0) {
        ++g_objects.users;
        return 1;
    }
    SecurityObjects& s = g_objects;
    s.sid = new EveryoneSid;
    s.list = new AccessList;
    s.list->entry.trustee = s.sid;
    s.descriptor = new SecurityDescriptor;  // zeroed, then initialised
    s.descriptor->revision = kDescriptorRevision;
    s.descriptor->control = kDaclPresent;
    s.descriptor->dacl = s.list;
    s.attributes.nLength = sizeof(SECURITY_ATTRIBUTES);
    s.attributes.lpSecurityDescriptor = s.descriptor;
    // Handles created with these attributes are not inherited by child processes.
    s.attributes.bInheritHandle = FALSE;
    s.users = 1;
    return 1;
}

// The pointer leads to the shared object, not a copy. It is to be used only while the caller's own
// build is still counted, since the last free clears what it points to.
LPSECURITY_ATTRIBUTES everyone_security_attributes() {
    std::lock_guard lock(g_mutex);
    return g_objects.users > 0 ? &g_objects.attributes : nullptr;
}

void free_everyone_security() {
    std::lock_guard lock(g_mutex);
    // A free without a build is ignored, which keeps the count from going below 0.
    if (g_objects.users == 0) return;
    if (--g_objects.users == 0) release(g_objects);
}

}  // namespace mv::win32
