// What the parts of the telephony library share.
#pragma once

#include "platform/tapi/tapi.h"

namespace mv::tapi {

HLINEAPP add_line_app();
bool remove_line_app(HLINEAPP app);
bool line_app_known(HLINEAPP app);
// The line devices an application sees: none, as no provider is hosted.
DWORD line_device_count();

}  // namespace mv::tapi
