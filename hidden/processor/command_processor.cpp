// The processor's entry: the request classes, the owner of the device and the
// helpers every part of the processor shares.
#include "hidden/processor/command_processor.h"

#include <algorithm>
#include <cstring>

#include "common/command_results.h"
#include "common/system_commands.h"
#include "hidden/dispatcher/event_dispatcher.h"
#include "hidden/log/hide_log.h"
#include "hidden/ui/tray_icon.h"
#include "platform/kobj/kernel_objects.h"

namespace mv::hidden {

namespace cc = client_command;

void ProcessorRequest::set_data(const void* bytes, std::size_t count) {
    // Null bytes count as no data, and more than kCommandDataSize is cut. The array has one
    // element more than that, so the zero below fits even after a full 512 bytes.
    length = bytes ? std::min(count, kCommandDataSize) : 0;
    if (length) std::memcpy(data, bytes, length);
    data[length] = 0;
}

ProcessorRequest make_request(DWORD request_class, DWORD command, DWORD parameter, bool ip,
                              bool internal, LONG default_result) {
    // The data stays empty and terminated; callers that need some add it with set_data() or
    // set_text().
    ProcessorRequest r;
    r.request_class = request_class;
    r.command = command;
    r.parameter = parameter;
    r.ip = ip;
    r.internal = internal;
    r.default_result = default_result;
    return r;
}

CommandProcessor::CommandProcessor(AppState& state, DeviceBinding& device, IpAppInterface& ip_app,
                                   TrayIcon& tray, Dialogs& dialogs, WavPlayer& wav)
    : state_(state),
      device_(device),
      ip_app_(ip_app),
      tray_(tray),
      dialogs_(dialogs),
      wav_(wav),
      wait_([](DWORD ms) { Sleep(ms); }) {}

LRESULT CommandProcessor::process(const ProcessorRequest& r) {
    // A client's log line is written whatever its class.
    if (r.command == cc::kLogLine) {
        // Handled ahead of the class switch and without touching the device, so a log line is
        // accepted while the device is closed.
        log_line_as_sent(r.text());
        return 0;
    }
    switch (r.request_class) {
        case request_class::kOpenPlug:
            return open(r);
        case request_class::kClosePlug:
            return close(r);
        case request_class::kCommand:
            return command(r);
        default:  // registration, unregistration
            // These classes do nothing here; the caller decides their answer through
            // default_result.
            return r.default_result;
    }
}

// Runs process() directly on the calling thread, marked as internal and as belonging to the PSTN
// line.
LRESULT CommandProcessor::internal_command(DWORD cmd, DWORD parameter) {
    return process(make_request(request_class::kCommand, cmd, parameter, false, true));
}

LRESULT CommandProcessor::internal_ip_command(DWORD cmd, const std::string& text) {
    ProcessorRequest r = make_request(request_class::kCommand, cmd, 0, true, true);
    r.set_text(text);
    return process(r);
}

// Closes nothing itself: it logs what was attempted and supplies the code for the caller to
// return.
LRESULT CommandProcessor::device_closed(const std::string& what) {
    hide_log("!**** ERROR (%s) - device closed !", what.c_str());
    return static_cast<LRESULT>(cmd_result::kDeviceClosed);
}

// The owners are none, PSTN, IP and suspended; 4 restores the owner that a
// suspension put aside. Only these are taken: another number, a second
// suspension or a restore without one changes nothing.
void CommandProcessor::set_owner(DWORD n) {
    hide_log(" **** Set device owner = %lu ?", static_cast<unsigned long>(n));
    const DWORD owner = state_.owner;
    if (n == cc::kOwnerSuspend) {
        // A second suspension would save "suspended" as the owner to go back to, and a restore
        // would then never leave that state.
        if (owner == cc::kOwnerSuspend) return;
        saved_owner_ = owner;
        state_.owner = cc::kOwnerSuspend;
        hide_log(" **** Suspend device owner !!!");
    } else if (n == cc::kOwnerRestore) {
        if (owner != cc::kOwnerSuspend) return;
        state_.owner = saved_owner_.load();
        hide_log(" **** Restore device owner !!!");
    } else if (n > cc::kOwnerSuspend || (owner != cc::kOwnerNone && n != cc::kOwnerNone)) {
        // Ownership does not pass straight from one line to the other: going from PSTN to IP takes
        // a change to none first. Setting none is also accepted during a suspension and ends it; a
        // later restore then does nothing.
        return;
    } else {
        state_.owner = n;
        hide_log(" **** Set device owner = %lu !!!", static_cast<unsigned long>(n));
    }
    // Reached only when the owner was set, since the refused requests have returned above.
    tray_.refresh();
}

void CommandProcessor::write_pstn_event(DWORD code, DWORD parameter, const void* data,
                                        std::size_t bytes) {
    // Before link() has been called there is no dispatcher, and the event is dropped.
    if (dispatcher_) dispatcher_->write_pstn(code, parameter, 0, data, bytes);
}

}  // namespace mv::hidden
