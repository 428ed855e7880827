/*
 * Logs each device or IP event and keeps its code and parameter. Both entry points share the same
 * fields and counter, so the last event may be of either kind.
 */
#include "hidden/event_dispatcher.h"

#include "hidden/hide_log.h"

namespace mv::hidden {

void EventDispatcher::dispatch(DWORD code, DWORD parameter) {
    hide_log(" Dispatch ;E%.08lx,%.08lx", static_cast<unsigned long>(code),
             static_cast<unsigned long>(parameter));
    last_code_ = code;
    last_parameter_ = parameter;
    ++count_;
}

void EventDispatcher::dispatch_ip(const EventData& event) {
    hide_log(" Dispatch IP ;E%.08lx,%.08lx", static_cast<unsigned long>(event.code),
             static_cast<unsigned long>(event.parameter));
    last_code_ = event.code;
    last_parameter_ = event.parameter;
    ++count_;
}

}  // namespace mv::hidden
