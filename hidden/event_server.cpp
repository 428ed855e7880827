/*
 * Publishes events to client processes through two shared-memory records, one for PSTN and one for
 * IP, and runs a periodic tick on its own thread. Starting maps both records before the thread
 * exists, and stopping ends the thread before the records are unmapped. Both public writers go
 * through one routine that fills a record under the writer lock and then sets the named event of
 * each occupied client slot.
 */
#include "hidden/event_server.h"

#include <cstdio>
#include <cstring>

#include "common/hidden_channel.h"
#include "hidden/hide_log.h"
#include "platform/core/handle_table.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/file_mapping.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/window/window.h"

namespace mv::hidden {

EventServer::~EventServer() {
    stop();
}

bool EventServer::map(const char* name, Record& r) {
    r.mapping =
        CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kEventRecordSize, name);
    if (!r.mapping) return false;
    // The last error must be read before MapViewOfFile, which may change it. It tells whether
    // another process made the mapping first; if so its contents are kept, including slots already
    // taken.
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    r.view = static_cast<EventRecord*>(
        MapViewOfFile(r.mapping, FILE_MAP_ALL_ACCESS, 0, 0, kEventRecordSize));
    if (!r.view) {
        CloseHandle(r.mapping);
        r.mapping = 0;
        return false;
    }
    if (!existed) std::memset(static_cast<void*>(r.view), 0, kEventRecordSize);
    return true;
}

void EventServer::unmap(Record& r) {
    if (r.view) UnmapViewOfFile(r.view);
    if (r.mapping) CloseHandle(r.mapping);
    r = {};
}

int EventServer::start(HWND window, Tick tick) {
    // A repeated start succeeds without effect; the new window and tick are ignored.
    if (running()) return 1;
    if (!map(hidden_channel::kPstnRecordName, pstn_record_)) return -1;
    if (!map(hidden_channel::kIpRecordName, ip_record_)) {
        // The first record is undone because running() looks at its view and would otherwise
        // report a server that never started.
        unmap(pstn_record_);
        return -1;
    }
    pstn_ = pstn_record_.view;
    ip_ = ip_record_.view;
    for (EventRecord* rec : {pstn_, ip_}) {
        rec->window = window;
        rec->ready = 1;
    }
    tick_ = std::move(tick);
    run_ = true;
    // Set before the thread is created, so that a stop coming at once still waits for run() to
    // finish.
    thread_running_ = true;
    thread_ = std::thread([this] { run(); });
    return 1;
}

void EventServer::stop() {
    if (!running()) return;
    run_ = false;
    // The service thread may be sending to a window of this thread; messages
    // sent to it are served while it waits for the thread to end.
    while (thread_running_) {
        MSG msg{};
        PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE);
        Sleep(2);
    }
    if (thread_.joinable()) thread_.join();
    {
        // A writer in progress finishes first, and later ones find a null record and return, so
        // the views can be unmapped after the lock is released.
        std::lock_guard lock(writer_lock_);
        for (EventRecord* rec : {pstn_, ip_}) {
            rec->ready = 0;
            rec->window = 0;
        }
        pstn_ = nullptr;
        ip_ = nullptr;
    }
    unmap(pstn_record_);
    unmap(ip_record_);
}

void EventServer::run() {
    while (run_) {
        Sleep(kPeriodMs);
        // The flag is checked again after the sleep, so a stop during the pause ends the loop
        // without another tick.
        if (!run_) break;
        if (tick_) tick_();
    }
    thread_running_ = false;
}

void EventServer::write_pstn_event(DWORD code, DWORD parameter, DWORD value, const void* data,
                                   std::size_t bytes) {
    write(false, true, hidden_channel::kPstnEventNameFormat,
          " #*#*#*#*# MutexEvent(%.08lx) SET #*#*#*#*#", code, parameter, value, data, bytes);
}

void EventServer::write_ip_event(DWORD code, DWORD parameter, const void* data, std::size_t bytes) {
    write(true, false, hidden_channel::kIpEventNameFormat,
          " #*#*#*#*# IP_MutexEvent(%.08lx) SET #*#*#*#*#", code, parameter, 0, data, bytes);
}

void EventServer::write(bool ip, bool wait_for_readers, const char* event_format,
                        const char* log_format, DWORD code, DWORD parameter, DWORD value,
                        const void* data, std::size_t bytes) {
    std::unique_lock lock(writer_lock_);
    EventRecord* rec = ip ? ip_ : pstn_;
    if (!rec) return;
    // Only PSTN events wait, and only once for 20 ms; an event still unread after that is
    // overwritten. The lock is released meanwhile, so the record pointer must be fetched again in
    // case a stop cleared it.
    if (wait_for_readers && rec->kind != record_kind::kEmpty && rec->client_count != 0) {
        lock.unlock();
        hide_log(" *** @@@ Hey man - wait your turn !!! @@@ ***");
        Sleep(20);
        lock.lock();
        rec = ip ? ip_ : pstn_;
        if (!rec) return;
    }
    rec->size = kEventRecordSize;
    rec->code = code;
    rec->parameter = parameter;
    rec->value = value;
    if (data && bytes) {
        // The length of an event's data is the parameter's low 15 bits, cut
        // to the data field and to the bytes given.
        std::size_t n = parameter & 0x7FFF;
        if (n > bytes) n = bytes;
        if (n > kEventDataSize) n = kEventDataSize;
        std::memcpy(rec->data, data, n);
        rec->data_length = static_cast<DWORD>(n);
    } else {
        rec->data_length = 0;
        rec->data[0] = 0;
    }
    rec->target = kAllClients;
    rec->readers_left = rec->client_count;
    rec->sequence = next_sequence(rec->sequence);
    // The kind is stored last with release order, so a reader that loads it with acquire order and
    // sees the event also sees the fields written before it.
    __atomic_store_n(&rec->kind, record_kind::kEvent, __ATOMIC_RELEASE);
    for (std::size_t slot = 0; slot < kEventClientSlots; ++slot) {
        if (rec->slots[slot] == 0) continue;
        char name[40];
        std::snprintf(name, sizeof name, event_format, static_cast<unsigned long>(slot));
        const HANDLE event = OpenEvent(EVENT_ALL_ACCESS, FALSE, name);
        // A client whose event cannot be opened is skipped, and the remaining slots are still
        // woken.
        if (!event) continue;
        SetEvent(event);
        hide_log(log_format, static_cast<unsigned long>(slot));
        CloseHandle(event);
    }
}

}  // namespace mv::hidden
