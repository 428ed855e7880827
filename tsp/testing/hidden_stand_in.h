// The hidden application's side for the provider's tests in one process: a
// window of the class "PvTspHiddenWindow" on a thread of its own, which
// records every command block it is sent and answers it (the block's
// default result, or what a responder says), and the hidden application's
// event server, which writes the events for the clients.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/command_block.h"
#include "common/event_record.h"
#include "hidden/event_server/event_server.h"
#include "platform/window/window.h"

namespace mv::tsp::testing {

// Polls a condition until it holds or the guard time has passed.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds guard = std::chrono::seconds(20));

class HiddenStandIn {
  public:
    // The answer to a block; none: its default result.
    using Responder = std::function<std::optional<LRESULT>(const CommandBlock&)>;

    HiddenStandIn();
    ~HiddenStandIn();
    HiddenStandIn(const HiddenStandIn&) = delete;
    HiddenStandIn& operator=(const HiddenStandIn&) = delete;

    HWND window() const { return window_; }
    void set_responder(Responder responder);
    std::vector<CommandBlock> blocks();
    void clear_blocks();
    std::size_t count(DWORD request_class);
    // The commands of class 3 as (command, parameter), log lines left out.
    std::vector<std::pair<DWORD, DWORD>> commands();
    // Log lines as the provider sent them.
    std::vector<std::string> lines();
    // The dial strings of the dial commands (4240), in order.
    std::vector<std::string> dial_strings();
    bool has_line(const std::string& text);

    // An event for the clients once the record is free (kind 0).
    bool write_event(DWORD code, DWORD parameter, DWORD value = 0, const void* data = nullptr,
                     std::size_t bytes = 0, LONG kind = record_kind::kEvent,
                     LONG target = kAllClients);
    // The hidden application stops (ready flag 0) and starts again with a
    // new window.
    void restart();
    void stop_server();
    const EventRecord* record();

  private:
    static LRESULT window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
    void call(std::function<void()> f);
    HWND make_window();
    void run();

    hidden::EventServer server_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    HWND window_ = 0;
    bool failed_ = false;
    std::vector<CommandBlock> blocks_;
    Responder responder_;
    HANDLE mapping_ = 0;
    EventRecord* view_ = nullptr;
};

}  // namespace mv::tsp::testing
