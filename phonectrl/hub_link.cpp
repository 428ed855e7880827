// The phone control's link to the hidden application.
#include "phonectrl/hub_link.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/busy_wait.h"
#include "common/command_block.h"
#include "common/command_results.h"
#include "common/debug_log.h"
#include "common/hidden_channel.h"
#include "common/process_start.h"
#include "common/program_paths.h"
#include "common/system_commands.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/window/window.h"

namespace mv::phonectrl {
namespace {

constexpr char kHello[] = "Hello - I am PvPhCtrl !!!";
constexpr char kBye[] = "Bye Bye - I am PvPhCtrl !!!";
// Both sizes include the closing zero, which is sent too because the calls pass sizeof.
static_assert(sizeof kHello == 26 && sizeof kBye == 28);

constexpr DWORD kPlayStopWaitMs = 300;
constexpr DWORD kBusyWaitMs = 500;
constexpr int kCloseTries = 5;
constexpr DWORD kByeWaitMs = 200;
constexpr DWORD kFullRingPollMs = 10;

}  // namespace

// The link is made on first use, once even if threads race for it, and its destructor runs at
// process exit.
HubLink& HubLink::instance() {
    static HubLink link;
    return link;
}

HubLink::~HubLink() {
    shutdown();
}

void HubLink::trace(std::string_view text) const {
    win32::debug_log_text(text);
}

bool HubLink::start_hidden_application() {
    std::string program;
    if (!win32::hidden_app_program(program)) {
        trace("!*** PvHide32 is not installed ***");
        return false;
    }
    const DWORD started =
        win32::start_process(program, {}, SW_SHOWNORMAL, false, win32::StartWait::NoWait);
    if (started < win32::kStartSucceeded) {
        trace("!*** PvHide32 could not be started ***");
        return false;
    }
    trace(" *** PvHide32 started ***");
    return true;
}

bool HubLink::connect() {
    // send locks this mutex again on the same thread, here and under disconnect and close_device,
    // so it must stay recursive.
    std::lock_guard lock(mutex_);
    if (connected_) return true;
    if (client_.attach() != 0) {
        trace("!*** Not connected to PvHide32: no client slot ***");
        return false;
    }
    if (!client_.server_ready()) {
        // The result is not needed, since the server is asked again right after. If it is not up
        // yet the slot is given back and the caller has to connect again.
        start_hidden_application();
        // Not waited for: the next connect finds it up.
        if (!client_.server_ready()) {
            client_.detach();
            return false;
        }
    }
    if (!send(request_class::kRegister, 0, 0, 0, kHello, sizeof kHello)) {
        client_.detach();
        return false;
    }
    // Set before the thread exists, as the reader's loop would otherwise see false and end at
    // once.
    run_ = true;
    reader_ = CreateThread(nullptr, 4096, &HubLink::reader_main, this, 0, nullptr);
    if (!reader_) {
        run_ = false;
        // The hello was already delivered, so the registration is taken back before the slot is
        // given up.
        send(request_class::kUnregister, 0, 0, 0, kBye, sizeof kBye);
        client_.detach();
        return false;
    }
    SetThreadPriority(reader_, THREAD_PRIORITY_ABOVE_NORMAL);
    connected_ = true;
    return true;
}

void HubLink::disconnect() {
    std::lock_guard lock(mutex_);
    if (device_open_) {
        // When the close is not confirmed everything stays as it was, with the device marked open
        // and the reader running, so disconnect can be called again.
        if (!close_device()) return;
        device_open_ = false;
    }
    if (!connected_) return;
    send(request_class::kUnregister, 0, 0, 0, kBye, sizeof kBye);
    // The reader still runs during this pause and can go on taking records until it is stopped
    // below.
    Sleep(kByeWaitMs);
    connected_ = false;
    stop_reader();
    client_.detach();
}

// Unlike disconnect, this neither closes the device nor says goodbye; it only ends the thread and
// gives up the slot.
void HubLink::shutdown() {
    std::lock_guard lock(mutex_);
    connected_ = false;
    stop_reader();
    client_.detach();
}

void HubLink::stop_reader() {
    // Cleared before the wake, or the reader could find it still true and go back to its endless
    // wait. Callers hold the mutex while waiting for the thread, so the reader must never take it.
    // They detach only afterwards, as the reader uses the client until it ends.
    run_ = false;
    if (!reader_) return;
    client_.wake();
    WaitForSingleObject(reader_, INFINITE);
    CloseHandle(reader_);
    reader_ = 0;
}

// An empty result means the request got no answer: no slot, no server window, or a failed send. An
// answer of 0 is a real one, so callers must tell the two apart.
std::optional<LONG> HubLink::send(DWORD cls, LONG default_result, DWORD command, DWORD parameter,
                                  const void* data, std::size_t length) {
    std::lock_guard lock(mutex_);
    if (!client_.attached()) return std::nullopt;
    client_.prepare_request();
    const HWND window = client_.server_window();
    if (!window || !IsWindow(window)) return std::nullopt;
    // The block is this call's own: WM_COPYDATA carries a copy of it.
    CommandBlock block = make_command_block(cls | request_class::kPending, command, parameter, data,
                                            std::min(length, kCommandDataSize), default_result,
                                            static_cast<DWORD>(client_.index()));
    COPYDATASTRUCT copy{hidden_channel::kKindPstnRequest, static_cast<DWORD>(sizeof block), &block};
    DWORD_PTR answer = 0;
    if (!SendMessageTimeout(window, WM_COPYDATA, window, reinterpret_cast<LPARAM>(&copy),
                            SMTO_NORMAL, INFINITE, &answer))
        return std::nullopt;
    // Cut to 32 bits first and then made signed, so an answer of 0xFFFFFFFF becomes -1 where
    // DWORD_PTR is wider.
    return static_cast<LONG>(static_cast<DWORD>(answer));
}

bool HubLink::close_device() {
    std::lock_guard lock(mutex_);
    send(request_class::kCommand, 0, client_command::kStopPlaying, 0);
    win32::busy_wait(kPlayStopWaitMs);
    send(request_class::kCommand, 0, client_command::kStopRecording, 0);
    win32::busy_wait(kPlayStopWaitMs);
    std::optional<LONG> answer;
    // Only a busy answer is tried again. Five tries have four pauses of 500 ms between them, so a
    // device that stays busy costs about two seconds here.
    for (int i = 0; i < kCloseTries; ++i) {
        answer = send(request_class::kClosePlug, 0, 0, 0);
        if (!answer || static_cast<DWORD>(*answer) != cmd_result::kBusy) break;
        if (i + 1 < kCloseTries) win32::busy_wait(kBusyWaitMs);
    }
    // A missing answer counts as not closed, the same as any other result.
    return answer && static_cast<DWORD>(*answer) == cmd_result::kClosed;
}

DWORD HubLink::reader_main(void* self) {
    static_cast<HubLink*>(self)->read_events();
    return 0;
}

void HubLink::read_events() {
    while (run_) {
        // Tested before the read, because commit does nothing on a full ring and a record already
        // read would be lost.
        if (ring_.full()) {
            // The record stays unread (its readers-left kept) until the
            // timer has made room.
            client_.wait(kFullRingPollMs);
            continue;
        }
        RingEntry& entry = ring_.slot();
        // The data goes straight into the free slot, which the timer cannot see until commit. A
        // record of another kind is left uncommitted and its slot is used again.
        const ClientEvent e = client_.read(entry.data, kRingDataBytes);
        if (e.kind == record_kind::kText || e.kind == record_kind::kEvent) {
            entry.kind = e.kind;
            entry.value = e.value;
            entry.code = e.code;
            entry.parameter = e.parameter;
            entry.length = e.length;
            // Must follow the field assignments, as moving the write index hands the entry to the
            // timer.
            ring_.commit();
        }
        client_.wait(INFINITE);
    }
}

}  // namespace mv::phonectrl
