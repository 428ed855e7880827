// The line's forwarding: on to a destination (with the country code that
// was asked for), on without one (do not disturb), or off. The caller holds
// the provider lock.
#pragma once

#include "platform/wide/wide.h"

namespace mv::tsp {

// A null or empty destination with `on` is do not disturb.
void SetForwardData(bool on, const WCHAR* destination);

// LINE_ADDRESSSTATE (FORWARD) when the line has an event procedure and
// TAPI asked for it.
void ReportForwardNotice();

}  // namespace mv::tsp
