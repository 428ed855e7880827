#include "hidden/event_server/event_server.h"

#include <cstring>
#include <vector>

#include "common/security_attributes.h"
#include "common/system_events.h"
#include "hidden/log/hide_log.h"
#include "platform/core/handle_table.h"
#include "platform/core/last_error.h"
#include "platform/core/wake_word.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/file_mapping.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/kobj/tick_clock.h"
#include "platform/loader/process.h"
#include "platform/window/window.h"

namespace mv::hidden {
namespace {

constexpr std::size_t kServiceStackBytes = 4096;

// A client to wake: its slot and its opened event.
struct Wake {
    LONG slot;
    HANDLE event;
};

}  // namespace

EventServer::~EventServer() {
    stop();
}

bool EventServer::map(EventChannel channel, Record& r) {
    r.mapping = CreateFileMapping(INVALID_HANDLE_VALUE, win32::everyone_security_attributes(),
                                  PAGE_READWRITE, 0, kEventRecordSize, event_record_name(channel));
    if (!r.mapping) return false;
    // A mapping made new is zeroed; one that the clients made first keeps
    // their slots and count.
    r.view = static_cast<EventRecord*>(
        MapViewOfFile(r.mapping, FILE_MAP_ALL_ACCESS, 0, 0, kEventRecordSize));
    if (!r.view) {
        CloseHandle(r.mapping);
        r.mapping = 0;
        return false;
    }
    return true;
}

void EventServer::unmap(Record& r) {
    for (ClientWake& c : r.clients) forget(c);
    if (r.view) UnmapViewOfFile(r.view);
    if (r.mapping) CloseHandle(r.mapping);
    r = {};
}

void EventServer::forget(ClientWake& c) {
    if (c.event) CloseHandle(c.event);
    if (c.process) CloseHandle(c.process);
    c = {};
}

HANDLE EventServer::client_event(EventChannel channel, Record& record, LONG slot, LONG marker,
                                 bool* gone) {
    ClientWake& c = record.clients[static_cast<std::size_t>(slot)];
    *gone = false;
    if (c.marker == marker && c.gone) {
        // A new process with the same id may have taken the slot over.
        if (!slot_owner_alive(marker)) return *gone = true, HANDLE{0};
        forget(c);
    }
    if (c.marker != marker) {
        forget(c);
        c.marker = marker;
        c.process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(marker));
    }
    const bool ended =
        c.process ? WaitForSingleObject(c.process, 0) == WAIT_OBJECT_0 : !slot_owner_alive(marker);
    if (!c.event)
        c.event = OpenEvent(EVENT_ALL_ACCESS, FALSE, client_event_name(channel, slot).c_str());
    if (c.event && !ended) return c.event;
    if (!c.event && !ended) return 0;  // its event is not made yet
    // Gone: its event is not woken (nor kept alive by this writer).
    forget(c);
    c.marker = marker;
    c.gone = true;
    *gone = true;
    return 0;
}

bool EventServer::launch_service_thread(std::function<void()> body) {
    auto* routine = new std::function<void()>(std::move(body));
    const HANDLE thread = CreateThread(
        nullptr, kServiceStackBytes,
        [](LPVOID p) -> DWORD {
            std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
            (*f)();
            return 0;
        },
        routine, 0, nullptr);
    if (!thread) {
        delete routine;
        return false;
    }
    SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL);
    thread_ = thread;
    return true;
}

int EventServer::start(HWND window, Tick tick) {
    if (running()) return 1;
    security_built_ = win32::build_everyone_security() != 0;
    if (!map(EventChannel::Pstn, pstn_) || !map(EventChannel::Ip, ip_)) {
        stop();
        return -1;
    }
    for (EventRecord* r : {pstn_.view, ip_.view}) {
        __atomic_store_n(&r->window, window, __ATOMIC_RELEASE);
        __atomic_store_n(&r->ready, 1, __ATOMIC_RELEASE);
    }
    auto service = std::make_shared<ServiceState>();
    service->run = true;
    service_ = service;
    const bool launched = launch_service_thread([service, tick = std::move(tick)] {
        service->running = true;
        while (service->run) {
            Sleep(kPeriodMs);
            if (!service->run) break;
            if (tick) tick();
        }
        service->running = false;
    });
    const DWORD begun = GetTickCount();
    while (launched && !service->running && GetTickCount() - begun < thread_start_guard_ms_)
        Sleep(kPollMs);
    if (!service->running) {
        hide_log("!*** The event server's service thread did not start ***");
        stop();
        return -1;
    }
    return 1;
}

void EventServer::end_service_thread() {
    if (!service_) return;
    service_->run = false;
    // The service thread may be sending to a window of this thread; messages
    // sent to it are served while it waits for the thread to end. A thread
    // that never ran is not waited for.
    if (thread_) {
        while (service_->running) {
            MSG msg{};
            PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE);
            Sleep(kPollMs);
        }
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = 0;
    }
    service_.reset();
}

void EventServer::stop() {
    end_service_thread();
    {
        std::lock_guard lock(writer_lock_);
        for (EventRecord* r : {pstn_.view, ip_.view}) {
            if (!r) continue;
            __atomic_store_n(&r->ready, 0, __ATOMIC_RELEASE);
            __atomic_store_n(&r->window, 0u, __ATOMIC_RELEASE);
        }
        unmap(pstn_);
        unmap(ip_);
    }
    if (security_built_) win32::free_everyone_security();
    security_built_ = false;
}

void EventServer::write_pstn_event(DWORD code, DWORD parameter, DWORD value, const void* data,
                                   std::size_t bytes, LONG kind, LONG target) {
    write(EventChannel::Pstn, code, parameter, value, data, bytes, kind, target);
}

void EventServer::write_ip_event(DWORD code, DWORD parameter, DWORD value, const void* data,
                                 std::size_t bytes, LONG kind, LONG target) {
    write(EventChannel::Ip, code, parameter, value, data, bytes, kind, target);
}

void EventServer::write(EventChannel channel, DWORD code, DWORD parameter, DWORD value,
                        const void* data, std::size_t bytes, LONG kind, LONG target) {
    const bool pstn = channel == EventChannel::Pstn;
    Record& record = pstn ? pstn_ : ip_;
    if (!running()) return;
    if (pstn && code == system_event::kPlaybackFinished) {
        const LONG tone = posted_tone_.exchange(-1);
        if (tone >= 0) {
            hide_log(" **** Posted tone: ;T%d", static_cast<int>(tone));
            if (tone_player_) tone_player_(static_cast<DWORD>(tone));
        }
    }
    // Nothing under the lock logs: a line to the debug window serves the
    // messages sent to this thread meanwhile, and their handlers write events.
    std::unique_lock lock(writer_lock_);
    EventRecord* r = record.view;
    if (!r) return;
    if (pstn && load_kind(r) != record_kind::kEmpty &&
        (target != kAllClients || r->client_count != 0)) {
        lock.unlock();
        hide_log(" *** @@@ Hey man - wait your turn !!! @@@ ***");
        // The one wait lasts 20 ms at most, and ends as soon as the readers
        // have taken the record (the last one wakes this writer): a burst of
        // device events is not held up 20 ms an event while the clients keep
        // up. The record is looked at under the lock only (a stop may unmap
        // it meanwhile); the sleep itself touches nothing of it.
        const timespec until =
            platform::monotonic_after(platform::monotonic_now(), kWaitYourTurnMs);
        for (;;) {
            lock.lock();
            r = record.view;
            if (!r) return;
            const LONG seen = load_kind(r);
            if (seen == record_kind::kEmpty || platform::monotonic_reached(until)) break;
            const platform::WakeWatch watch{
                platform::shared_wake_word(const_cast<std::uint32_t*>(
                    reinterpret_cast<volatile std::uint32_t*>(&r->kind))),
                static_cast<std::uint32_t>(seen)};
            lock.unlock();
            platform::sleep_on_words(&watch, 1, &until);
        }
    }

    // The clients to wake, and those whose process has gone.
    std::vector<Wake> wakes;
    LONG gone = 0;
    for (LONG slot = 0; slot < static_cast<LONG>(kEventClientSlots); ++slot) {
        if (target != kAllClients && slot != target) continue;
        const LONG marker = r->slots[slot];
        if (marker == 0) {
            forget(record.clients[static_cast<std::size_t>(slot)]);
            continue;
        }
        bool ended = false;
        if (const HANDLE event = client_event(channel, record, slot, marker, &ended))
            wakes.push_back({slot, event});
        else if (ended)
            ++gone;
    }

    // The kind goes to 0 and the sequence number on before anything else
    // changes, so that a reader copying meanwhile sees that it must read again.
    __atomic_store_n(&r->kind, record_kind::kEmpty, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_RELEASE);
    __atomic_store_n(&r->sequence, next_sequence(r->sequence), __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_RELEASE);

    r->size = static_cast<LONG>(kEventRecordSize);
    r->code = code;
    r->parameter = parameter;
    r->value = value;
    std::size_t n = 0;
    if (data && bytes) {
        const std::size_t given = bytes < kEventDataSize ? bytes : kEventDataSize;
        if (kind == record_kind::kText) {
            // The text up to its zero, always terminated in the record.
            n = strnlen(static_cast<const char*>(data), given);
            if (n == kEventDataSize) --n;
        } else {
            n = parameter & 0x7FFF;
            if (n > given) n = given;
        }
        std::memcpy(r->data, data, n);
    }
    if (n < kEventDataSize && (n == 0 || kind == record_kind::kText)) r->data[n] = 0;
    r->data_length = static_cast<DWORD>(n);
    r->target = target;
    const LONG count = r->client_count;
    r->readers_left = target != kAllClients ? 1 : (count > gone ? count - gone : 0);
    if (kind == record_kind::kText) r->last_text_code = static_cast<LONG>(code);
    __atomic_store_n(&r->kind, kind, __ATOMIC_RELEASE);

    for (const Wake& w : wakes) SetEvent(w.event);
    lock.unlock();
    for (const Wake& w : wakes)
        hide_log(pstn ? " #*#*#*#*# MutexEvent(%.08lx) SET #*#*#*#*#"
                      : " #*#*#*#*# IP_MutexEvent(%.08lx) SET #*#*#*#*#",
                 static_cast<unsigned long>(w.slot));
}

}  // namespace mv::hidden
