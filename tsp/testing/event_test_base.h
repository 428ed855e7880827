// The base of the tests of the device event handler in one process: the
// base of the action tests (a stand-in of the hidden window, the link, the
// line object of an open Zu@r with recording TAPI procedures), with the
// phone open, the handler's own state at rest and what the tests read back
// from what TAPI was told.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/tapi/tapi_constants.h"
#include "tsp/call_slots.h"
#include "tsp/config_values.h"
#include "tsp/delayed_action.h"
#include "tsp/device_event_handler.h"
#include "tsp/event_state.h"
#include "tsp/provider_lock.h"
#include "tsp/testing/action_test_base.h"
#include "tsp/testing/tapi_recorder.h"
#include "tsp/testing/test_registry.h"
#include "tsp/testing/test_text.h"

namespace mv::tsp::testing {

// Capabilities of a device whose handset answers and dials (hook and
// handset bits).
inline constexpr DWORD kHandsetCapabilities = 0x740C;
inline constexpr HTAPIPHONE kPhoneHandle = 0x99;

// A call state as TAPI was told it: call, state, mode.
using State = std::tuple<HTAPICALL, DWORD, DWORD>;
// A phone message: message, first parameter.
using Message = std::pair<DWORD, DWORD_PTR>;

class EventTestBase : public ActionTestBase {
  protected:
    void SetUp() override {
        ActionTestBase::SetUp();
        reset();
    }
    // The line, the phone and the handler's state as a test begins with them.
    void reset() {
        init_line();
        line().capabilities = kHandsetCapabilities;
        line().phone_event_proc = RecordPhoneEvent;
        line().htPhone = kPhoneHandle;
        TheDelayedActions() = DelayedActionState{};
        TheDeviceEventState() = DeviceEventState{};
        SetHandsetOffHook(false);
        ResetTapiRecorder(0x100);
        hidden_.clear_blocks();
    }
    // A call of TAPI's handle in `Active` (or `Consult`).
    ATSPCallData* put_call(HTAPICALL handle, DWORD state, bool active = true) {
        ATSPCallData* call = AllocCall(handle, LINECALLORIGIN_OUTBOUND, LINECALLREASON_DIRECT);
        call->state = state;
        (active ? line().active : line().consult) = call;
        return call;
    }
    void event(DWORD code, DWORD parameter = 0, DWORD value = 0, const BYTE* data = nullptr,
               DWORD length = 0) {
        DeviceEventHandler(value, code, parameter, data, length);
    }
    static void setting(const DwordValue& v, DWORD value) {
        ASSERT_TRUE(SetMachineDword(kHiddenKey, Narrow(v.name).c_str(), value));
    }

    static std::vector<State> states() {
        std::vector<State> out;
        for (const auto& e : LineEvents())
            if (e.message == LINE_CALLSTATE)
                out.emplace_back(e.htCall, static_cast<DWORD>(e.param1),
                                 static_cast<DWORD>(e.param2));
        return out;
    }
    // The line messages other than the call states (the masks of the line
    // ask for no NUMCALLS notices).
    static std::vector<DWORD> line_messages() {
        std::vector<DWORD> out;
        for (const auto& e : LineEvents())
            if (e.message != LINE_CALLSTATE) out.push_back(e.message);
        return out;
    }
    // The first line message of its kind; null when there was none.
    static std::optional<LineEvent> line_message(DWORD message) {
        for (const auto& e : LineEvents())
            if (e.message == message) return e;
        return std::nullopt;
    }
    static std::vector<Message> phone_messages() {
        std::vector<Message> out;
        for (const auto& e : PhoneEvents()) out.emplace_back(e.message, e.param1);
        return out;
    }
    // Whether `part` was sent to the hidden window in this order, with any
    // other commands between.
    bool commands_in_order(const std::vector<std::pair<DWORD, DWORD>>& part) {
        const auto sent = hidden_.commands();
        std::size_t at = 0;
        for (const auto& c : sent)
            if (at < part.size() && c == part[at]) ++at;
        return at == part.size();
    }
};

}  // namespace mv::tsp::testing
