#include "hidden/event_dispatcher.h"

#include "common/system_commands.h"
#include "hidden/event_server.h"
#include "hidden/hide_log.h"

namespace mv::hidden {

void EventDispatcher::connect(EventServer& server, std::function<DWORD()> owner) {
    server_ = &server;
    owner_ = std::move(owner);
}

void EventDispatcher::dispatch(DWORD code, DWORD parameter) {
    hide_log(" Dispatch ;E%.08lx,%.08lx", static_cast<unsigned long>(code),
             static_cast<unsigned long>(parameter));
    last_code_ = code;
    last_parameter_ = parameter;
    ++count_;
    route(code, parameter);
}

void EventDispatcher::route(DWORD code, DWORD parameter) {
    if (!server_) return;
    const DWORD owner = owner_ ? owner_() : client_command::kOwnerNone;
    if (owner == client_command::kOwnerNone || owner == client_command::kOwnerPstn)
        server_->write_pstn_event(code, parameter);
    if (owner == client_command::kOwnerNone || owner == client_command::kOwnerIp)
        server_->write_ip_event(code, parameter);
}

void EventDispatcher::dispatch_ip(const EventData& event) {
    hide_log(" Dispatch IP ;E%.08lx,%.08lx", static_cast<unsigned long>(event.code),
             static_cast<unsigned long>(event.parameter));
    last_code_ = event.code;
    last_parameter_ = event.parameter;
    ++count_;
}

}  // namespace mv::hidden
