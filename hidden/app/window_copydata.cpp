// WM_COPYDATA at the hidden window: command blocks of the PSTN and IP
// clients, IP events and long-event data.
#include <cstring>

#include "common/command_results.h"
#include "common/wm_user2_codes.h"
#include "hidden/app/hidden_app.h"
#include "hidden/channel/copydata_channel.h"
#include "hidden/log/hide_log.h"

namespace mv::hidden {

LRESULT HiddenApp::on_copydata(HWND window, WPARAM wparam, const COPYDATASTRUCT* cds) {
    // Senders pass the target window as wParam; anything else is not for us.
    if (wparam != static_cast<WPARAM>(window) || !cds) return 1;
    const CopyDataMessage m = read_copydata(cds->dwData, cds->lpData, cds->cbData);
    switch (m.kind) {
        case CopyDataKind::PstnRequest:
            return on_request(false, m.block);
        case CopyDataKind::IpRequest:
            return on_request(true, m.block);
        case CopyDataKind::IpEvent: {
            {
                std::lock_guard lock(state_.buffers_mutex);
                EventData& e = state_.ip_event;
                e.code = m.code;
                e.parameter = m.parameter;
                e.length = m.length;
                std::memcpy(e.data, m.data, m.length);
                state_.ip_event_stored = true;  // a later one replaces it
            }
            hide_log(" IP Event: ;E%.08lx,%.08lx", static_cast<unsigned long>(m.code),
                     static_cast<unsigned long>(m.parameter));
            PostMessage(window, wm_user2::kMessage, wm_user2::kIpEventPending, 0);
            return 1;
        }
        case CopyDataKind::LongEventData: {
            std::lock_guard lock(state_.buffers_mutex);
            EventData& e = state_.long_event;
            e.code = m.code;
            e.length = m.length;
            std::memcpy(e.data, m.data, m.length);
            return 1;
        }
        case CopyDataKind::Ignored:
            return 1;
    }
    return 1;
}

LRESULT HiddenApp::on_request(bool ip, const CommandBlock& block) {
    const DWORD cls = plain_class(block);
    const bool open_or_close = cls == request_class::kOpenPlug || cls == request_class::kClosePlug;
    if (open_or_close && processor_.busy()) {
        hide_log(" **** Already opening, BUSY... ****");
        return static_cast<LRESULT>(cmd_result::kBusy);
    }
    ProcessorRequest r =
        make_request(cls, block.command, block.parameter, ip, false, block.default_result);
    r.set_data(block.data, bounded_data_length(block));
    const LRESULT result = processor_.process(r);
    std::atomic<LONG>& holders = ip ? state_.ip_clients : state_.pstn_clients;
    if (cls == request_class::kOpenPlug && result == static_cast<LRESULT>(cmd_result::kOpened))
        ++holders;
    // A close that finds the device already closed also answers 4130; the
    // count of holders never goes below none.
    if (cls == request_class::kClosePlug && result == static_cast<LRESULT>(cmd_result::kClosed) &&
        holders > 0)
        --holders;
    return result;
}

}  // namespace mv::hidden
