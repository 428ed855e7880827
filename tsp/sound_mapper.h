// The system sound mapper's preference: with "PreferredOnly" (HKCU
// "Software\Microsoft\Multimedia\Sound Mapper") it uses the preferred wave
// devices alone. The configuration flows turn it on where it is off or
// missing; a key that is not there is not made.
#pragma once

namespace mv::tsp {

void SetSoundMapperPreference();

}  // namespace mv::tsp
