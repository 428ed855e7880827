/*
 * Hands each event to the one registered client and keeps the state this needs: the sink, the
 * masks and the last caller-ID text, all under one mutex. dispatch_event copies the sink and works
 * out the mask verdict under that mutex, releases it, then calls the client's function or goes
 * through send_window_text. A setter that runs meanwhile affects the next dispatch, not one that
 * already has its copy.
 */
#include "usb/event_dispatch.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/kobj/tick_clock.h"
#include "platform/window/window.h"
#include "usb/caller_id_display.h"
#include "usb/debug_log.h"
#include "usb/results.h"

namespace mv::kdxusb {

namespace {

std::mutex g_mutex;  // everything below
EventSinkConfig g_sink;
EventMasks g_masks;
char g_display[kDisplayTextMax + 1] = {};

constexpr LONG kCallerIdEvent = 225;
constexpr LONG kCallWaitingCallerIdEvent = 228;
constexpr LONG kToneMonitorEvent = 229;

void send_window_text(HWND window, LONG code, LONG data, const void* block) {
    char text[320];
    {
        std::lock_guard lock(g_mutex);
        if (code == kCallerIdEvent || code == kCallWaitingCallerIdEvent) {
            std::size_t n = data > 0 ? static_cast<std::size_t>(data) : 0;
            std::string shown = caller_id_display_text(
                block ? static_cast<const BYTE*>(block) : nullptr, block ? n : 0);
            std::snprintf(g_display, sizeof g_display, "%s", shown.c_str());
        }
        // Event 229 brings its value in the block, so its first sizeof(LONG) bytes replace `data`;
        // without a block the passed `data` stays.
        if (code == kToneMonitorEvent && block) std::memcpy(&data, block, sizeof data);
        std::snprintf(text, sizeof text, "%04d@%04d@%04d@%08X@%s", 0, code, data,
                      static_cast<unsigned>(timeGetTime()), g_display);
    }
    // SendMessage returns only after the window has handled the text, so the stack buffer lives
    // long enough. The mutex must be free by now: a window procedure that calls a setter here
    // would otherwise block on it.
    SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

}  // namespace

void set_event_sink(const EventSinkConfig& sink) {
    std::lock_guard lock(g_mutex);
    g_sink = sink;
    // Without this, the previous client's caller-ID text would show up in the new client's window
    // messages.
    g_display[0] = '\0';
}

void clear_event_sink() {
    set_event_sink({});
}

bool has_event_sink() {
    std::lock_guard lock(g_mutex);
    return g_sink.callback != nullptr;
}

void set_event_masks(const EventMasks& masks) {
    std::lock_guard lock(g_mutex);
    g_masks = masks;
}

EventMasks event_masks() {
    std::lock_guard lock(g_mutex);
    return g_masks;
}

void set_mask_byte(BYTE mask) {
    std::lock_guard lock(g_mutex);
    g_masks.mask = mask;
}

void set_ring_caller_id_mask(BYTE mask) {
    std::lock_guard lock(g_mutex);
    g_masks.ring_caller_id = mask;
}

void set_call_waiting_mask(BYTE mask) {
    std::lock_guard lock(g_mutex);
    g_masks.call_waiting = mask;
}

LONG dispatch_event(LONG code, LONG data, const void* block, LONG extra) {
    EventSinkConfig sink;
    bool masked;
    {
        std::lock_guard lock(g_mutex);
        sink = g_sink;
        masked = is_masked(g_masks, code);
    }
    // Tested before the mask, so a masked code without a sink answers kBadArgument, not kFailed.
    if (!sink.callback) {
        log_line("Application doesn't have Callback !");
        return kBadArgument;
    }
    if (masked) {
        log_line("Event 0x%X is Masked !, skipping Callback", static_cast<unsigned>(code));
        return kFailed;
    }
    log_line("Calling App. Event 0x%X  EventData 0x%X  Data 0x%X, Calling App ...",
             static_cast<unsigned>(code), static_cast<unsigned>(data),
             static_cast<unsigned>(extra));
    if (sink.user != PV_WINDOW_MODE) {
        LONG result = sink.callback(code, data, sink.user, block, extra, 0);
        log_line("App Event Callback returned %x.", static_cast<unsigned>(result));
        return kOk;
    }
    // In window mode the callback field carries a window handle, so it must never be called as a
    // function.
    HWND window = static_cast<HWND>(reinterpret_cast<std::uintptr_t>(sink.callback));
    send_window_text(window, code, data, block);
    return kOk;
}

}  // namespace mv::kdxusb
