/*
 * Switches the current user's sound mapper to preferred devices alone, writing only when the
 * stored value reads as zero.
 */
#include "tsp/sound_mapper.h"

#include "platform/registry/registry.h"
#include "tsp/registry_key.h"

namespace mv::tsp {

void SetSoundMapperPreference() {
    RegistryKey key;
    if (!key.Open(HKEY_CURRENT_USER, u"Software\\Microsoft\\Multimedia\\Sound Mapper", false))
        return;
    if (key.ReadDword(u"PreferredOnly", 0) == 0) key.WriteDword(u"PreferredOnly", 1);
}

}  // namespace mv::tsp
