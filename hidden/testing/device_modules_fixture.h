// For tests only: the hidden application's device modules put together as
// the application does (binding, sending rules, call states, queries, audio
// settings) over a recording binding, with the device's use set by the test
// and the log lines kept.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "hidden/binding/audio_settings.h"
#include "hidden/binding/device_queries.h"
#include "hidden/calls/call_states.h"
#include "hidden/log/hide_log.h"
#include "hidden/processor/command_sender.h"
#include "hidden/settings/app_state.h"
#include "hidden/testing/recording_binding.h"
#include "hidden/ui/dialogs.h"
#include "hidden/ui/tray_icon.h"
#include "platform/testing/test_root.h"

namespace mv::hidden::testing {

// The modules ask for the device's use through callbacks that read the fixture's flags at each
// call, so a test can change a flag midway and the next query sees it. The callbacks capture this,
// which ties them to the fixture's lifetime.
class DeviceModulesTest : public ::testing::Test {
  protected:
    DeviceModulesTest()
        : dialogs(state),
          calls(state, tray, dialogs),
          sender(state, binding, calls),
          queries(state, binding),
          audio(state, binding) {
        state.com_port = 1;
        BindingContext ctx;
        ctx.state = &state;
        binding.attach(std::move(ctx));
        // The sender takes the binding in its constructor, so the binding can learn of the sender
        // only afterwards, through this setter.
        binding.set_sender(&sender);
        sender.set_line_usable([this] { return queries.line_usable(false); });
        calls.set_activity([this] { return open_or_on; }, [this] { return ip_line_active; });
        DeviceActivity activity;
        activity.open_or_on = [this] { return open_or_on; };
        activity.opening_or_closing = [this] { return opening; };
        activity.held_by_client = [this] { return held_by_client; };
        queries.set_activity(std::move(activity));
        queries.set_audio(&audio);
        queries.set_tray(&tray);
        audio.set_event_writer([this](DWORD code, DWORD parameter) {
            std::lock_guard lock(mutex);
            events.push_back({code, parameter});
        });
        set_log_sink([this](const std::string& line) {
            std::lock_guard lock(mutex);
            log.push_back(line);
        });
    }
    // The sink captures this. The destructor body runs before the members are destroyed, so the
    // sink is replaced while log and mutex still exist.
    ~DeviceModulesTest() override { set_log_sink(nullptr); }

    // Matches a part of a line, among the lines kept since the last clear_log.
    bool logged(const std::string& text) {
        std::lock_guard lock(mutex);
        for (const auto& l : log)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    unsigned logged_count(const std::string& text) {
        std::lock_guard lock(mutex);
        unsigned n = 0;
        // Adds one for each matching line, however often the text occurs within it.
        for (const auto& l : log) n += l.find(text) != std::string::npos;
        return n;
    }
    // Lets a test look only at what its next step logs; events are left as they are.
    void clear_log() {
        std::lock_guard lock(mutex);
        log.clear();
    }

    // Members are built in the order declared here, whatever the initializer list says. The root
    // comes first and so outlives the modules, and state, tray, dialogs and binding must precede
    // the modules that are given them.
    mv::testing::ScopedTestRoot root;
    AppState state;
    TrayIcon tray;
    Dialogs dialogs;
    RecordingBinding binding;
    CallStates calls;
    CommandSender sender;
    DeviceQueries queries;
    AudioSettings audio;

    bool open_or_on = false;
    bool opening = false;
    bool held_by_client = false;
    bool ip_line_active = false;

    // Guards log and events. It is not recursive, so a test that holds it must not call logged,
    // logged_count or clear_log.
    std::mutex mutex;
    std::vector<std::string> log;
    std::vector<std::pair<DWORD, DWORD>> events;
};

}  // namespace mv::hidden::testing
