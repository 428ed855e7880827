/*
 * Keeps the event's handle in an atomic, so reading and replacing it need no lock.
 */
#include "tsp/dialing_done_event.h"

#include <atomic>

namespace mv::tsp {
namespace {

std::atomic<HANDLE> g_event{0};

}  // namespace

HANDLE DialingDoneEvent() {
    return g_event.load();
}

void SetDialingDoneEvent(HANDLE event) {
    g_event.store(event);
}

}  // namespace mv::tsp
