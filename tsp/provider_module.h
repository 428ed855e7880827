// The provider library's module handle, kept at load: its resources and the
// path TAPI loads the dialog side from are found by it.
#pragma once

#include "platform/core/win_types.h"

namespace mv::tsp {

void SetProviderModule(HINSTANCE module);
HINSTANCE ProviderModule();

}  // namespace mv::tsp
