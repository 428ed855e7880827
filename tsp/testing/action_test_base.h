// The base of the tests of the delayed actions and the PBX command language
// in one process: a stand-in of the hidden window with its event server,
// the provider's link to it, the line object of an open Zu@r (whose line is
// analysed) with recording TAPI procedures, and nothing pending.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "common/command_block.h"
#include "common/command_results.h"
#include "common/system_commands.h"
#include "platform/testing/test_root.h"
#include "tsp/delayed_action.h"
#include "tsp/device_commands.h"
#include "tsp/device_event_handler.h"
#include "tsp/event_wait.h"
#include "tsp/hidden_link.h"
#include "tsp/line_data.h"
#include "tsp/testing/hidden_stand_in.h"
#include "tsp/testing/tapi_recorder.h"

namespace mv::tsp::testing {

inline constexpr BYTE kZuarModel = 6;
inline constexpr BYTE kZuarVersion = 51;

class ActionTestBase : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(hidden_.window(), 0u);
        ASSERT_TRUE(TheHiddenLink().Attach());
        ResetTapiRecorder(0x100);
        init_line();
        TheDelayedActions() = DelayedActionState{};
        SetLineInUse(false);
        SetHandsetOffHook(false);
    }
    void TearDown() override {
        TheHiddenLink().Detach();
        TheHiddenLink().SetDelayedActionHandlers(nullptr, nullptr);
    }
    // The line object as a test begins with it.
    void init_line() {
        InitLineData(0, RecordCompletion);
        line().htLine = 0x77;
        line().line_event_proc = RecordLineEvent;
        line().default_media_modes = LINEMEDIAMODE_INTERACTIVEVOICE;
        line().device_open = 1;
        line().model = kZuarModel;
        line().version = kZuarVersion;
    }
    // The link, handing its events to the device event handler.
    void start_link() {
        TheHiddenLink().SetDeviceEventHandler(DeviceEventHandler);
        ASSERT_EQ(TheHiddenLink().StartHiddenLink(), 1);
        hidden_.clear_blocks();
    }
    ATSPLineData& line() { return TheLineData(); }

    // Once a wait for a device event runs: `first`, then the device raises
    // `code` (0: nothing).
    std::thread raise_when_waited_for(DWORD code, std::function<void()> first = nullptr) {
        return std::thread([this, code, first] {
            if (!eventually([] { return WaitingForEvent(); })) return;
            if (first) first();
            if (code) hidden_.write_event(code, 0);
        });
    }
    // The hidden window answers these commands and queries (the rest with
    // their default results), and the device's open and close as done.
    void answer(std::map<DWORD, LONG> answers) {
        hidden_.set_responder([answers](const CommandBlock& b) -> std::optional<LRESULT> {
            const auto it = answers.find(b.command);
            if (plain_class(b) == request_class::kCommand && it != answers.end()) return it->second;
            if (plain_class(b) == request_class::kOpenPlug) return cmd_result::kOpened;
            if (plain_class(b) == request_class::kClosePlug) return cmd_result::kClosed;
            return std::nullopt;
        });
    }
    // The hidden application refuses the dial commands of these digits (all
    // of them for an empty text).
    void refuse_dialing(const std::string& digits = {}) {
        hidden_.set_responder([digits](const CommandBlock& b) -> std::optional<LRESULT> {
            if (plain_class(b) == request_class::kCommand &&
                b.command == client_command::kDialDigits &&
                (digits.empty() || block_text(b) == digits))
                return 1;
            return std::nullopt;
        });
    }

    mv::testing::ScopedTestRoot root_;
    HiddenStandIn hidden_;
};

}  // namespace mv::tsp::testing
