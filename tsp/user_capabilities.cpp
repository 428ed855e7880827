/*
 * Reads two DWORD values through the user settings key into a struct returned by value, keeping no
 * copy between calls.
 */
#include "tsp/user_capabilities.h"

#include "tsp/key_classes.h"

namespace mv::tsp {

UserCapabilities ReadUserCapabilities() {
    const UserSettingsKey key;
    UserCapabilities caps;
    caps.capabilities = key.ReadDword(u"Device Capabilities", 0);
    caps.extended = key.ReadDword(u"Extended Device Capabilities", 0);
    return caps;
}

}  // namespace mv::tsp
