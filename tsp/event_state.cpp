/*
 * Holds the one state that all callers share, built on the first call.
 */
#include "tsp/event_state.h"

namespace mv::tsp {

DeviceEventState& TheDeviceEventState() {
    static DeviceEventState state;
    return state;
}

}  // namespace mv::tsp
