#pragma once

#include "platform/core/win_types.h"

namespace mv::setup {

// The program; it ends when the menu window closes.
int run_setup(HINSTANCE instance);

}  // namespace mv::setup
