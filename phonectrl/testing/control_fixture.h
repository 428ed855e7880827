// The phone control as its tests use it: this process is the automation
// client (an apartment, the control made by its ProgID, a sink that records
// its events, a message loop), the hidden application is a process of its
// own - the stand-in phonectrl_fake_hub, or PvHide32 itself.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "phonectrl/testing/hub_log.h"
#include "phonectrl/testing/record_writer.h"
#include "platform/com/control_host.h"
#include "platform/testing/test_root.h"

namespace mv::phonectrl::testing {

// One event as the host received it: "ShortEvent(118, 0)".
struct SeenEvent {
    std::string text;
    DWORD thread = 0;
};

// Registers the installed control by its own export; S_OK or the failure.
HRESULT register_installed_control();

class ControlFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the stand-in hub and waits until it serves the record.
    void start_hub(const std::vector<std::string>& args = {});
    void stop_hub();
    // The hub's pid as its log tells it (one started by the control too).
    void stop_started_hub();

    // Creates the control by ProgID with a sink that records its events.
    HRESULT create(bool user_mode = true);
    // A member by name: a method, or a property get or put.
    HRESULT call(const std::string& name, const std::vector<com::Variant>& args = {},
                 LONG* value = nullptr);
    HRESULT put(const std::string& name, LONG value);

    // Runs the message loop until `count` events have come; false after the
    // guard.
    bool pump_until_events(std::size_t count, int guard_ms = 20000);

    std::vector<HubBlock> blocks() const { return read_hub_log(); }
    std::vector<std::string> event_texts() const;

    mv::testing::ScopedTestRoot root_;
    com::HostedControl host_;
    std::vector<SeenEvent> events_;
    pid_t hub_ = -1;
};

}  // namespace mv::phonectrl::testing
