/*
 * Tests a name by its first eight characters, so a longer name passes and a null one gives 0.
 */
#include "tsp/family_name.h"

#include <cstring>

namespace mv::tsp {

int IsFamilyDeviceName(const char* name) {
    static constexpr char kFamily[] = "Mervanto";
    return name && std::strncmp(name, kFamily, sizeof kFamily - 1) == 0 ? 1 : 0;
}

}  // namespace mv::tsp
