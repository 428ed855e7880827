#include "tsp/event_wait.h"

namespace mv::tsp {

bool WaitingForEvent() {
    return false;
}

void EndEventWaitAsTimeout() {}

}  // namespace mv::tsp
