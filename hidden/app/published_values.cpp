/*
 * Writes and reads back the registry values through which other programs find and message the
 * hidden application. Both functions use the same key and value names from hidden_channel, so the
 * two sides cannot drift apart.
 */
#include "hidden/app/published_values.h"

#include "common/hidden_channel.h"
#include "common/system_commands.h"
#include "hidden/win32/registry_access.h"
#include "platform/registry/registry.h"

namespace mv::hidden {

namespace hc = hidden_channel;

bool publish_values(const std::string& program_path) {
    const char* key = hc::kMachineKey;
    bool ok = reg_write_string(HKEY_LOCAL_MACHINE, key, hc::kValuePath, program_path);
    // The &= does not short-circuit: a failed write makes the result false, but the remaining
    // values are still attempted, so false can mean a partly written set.
    ok &= reg_write_string(HKEY_LOCAL_MACHINE, key, hc::kValueWindowClass, hc::kWindowClass);
    ok &= reg_write_dword(HKEY_LOCAL_MACHINE, key, hc::kValueMessageCode, hc::kMessageCode);
    ok &= reg_write_dword(HKEY_LOCAL_MACHINE, key, hc::kValueSuspendCode,
                          client_command::kSuspendCom);
    ok &=
        reg_write_dword(HKEY_LOCAL_MACHINE, key, hc::kValueResumeCode, client_command::kResumeCom);
    return ok;
}

PublishedValues read_published_values() {
    const char* key = hc::kMachineKey;
    PublishedValues v;
    // With these defaults, a stored empty string or 0 cannot be told from a missing value.
    v.path = reg_read_string(HKEY_LOCAL_MACHINE, key, hc::kValuePath, "");
    v.window_class = reg_read_string(HKEY_LOCAL_MACHINE, key, hc::kValueWindowClass, "");
    v.message_code = reg_read_dword(HKEY_LOCAL_MACHINE, key, hc::kValueMessageCode, 0);
    v.suspend_code = reg_read_dword(HKEY_LOCAL_MACHINE, key, hc::kValueSuspendCode, 0);
    v.resume_code = reg_read_dword(HKEY_LOCAL_MACHINE, key, hc::kValueResumeCode, 0);
    return v;
}

}  // namespace mv::hidden
