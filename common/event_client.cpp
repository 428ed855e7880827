/*
 * Attaches a process to a shared event record and reads events from it. attach() maps the record,
 * claims a slot and creates the event named after that slot. read() copies the record under a
 * sequence check, and consume() then counts this reader off and frees the record after the last
 * one. last_sequence_ is set before each counting off, so a record still in place is not counted
 * off twice. detach() counts off a waiting record and gives back the slot before release() drops
 * the handles.
 */
#include "common/event_client.h"

#include <cstring>

#include "common/debug_log.h"
#include "common/hidden_channel.h"
#include "common/security_attributes.h"
#include "platform/core/handle_table.h"
#include "platform/core/last_error.h"
#include "platform/core/wake_word.h"
#include "platform/core/win_errors.h"
#include "platform/kobj/file_mapping.h"
#include "platform/kobj/kernel_objects.h"
#include "platform/window/window.h"

namespace mv {
namespace {

// Readers-left taken down by one, never below 0; true when this reader
// leaves it at 0.
bool take_reader(volatile LONG* readers_left) {
    // With 2 readers left, the first caller stores 1 and gets false, the second stores 0 and gets
    // true. A failed exchange retries with the value it saw; a count already at 0 also gives true.
    LONG left = *readers_left;
    while (left > 0) {
        const LONG seen = InterlockedCompareExchange(readers_left, left - 1, left);
        if (seen == left) return left == 1;
        left = seen;
    }
    return true;
}

}  // namespace

EventClient::EventClient(EventChannel channel) : channel_(channel) {}

EventClient::~EventClient() {
    detach();
}

LONG EventClient::claim_slot(EventRecord* record) {
    // The marker is the process id, so two clients in one process hold two slots.
    const LONG me = static_cast<LONG>(GetCurrentProcessId());
    for (std::size_t i = 0; i < kEventClientSlots; ++i) {
        volatile LONG* slot = &record->slots[i];
        const LONG marker = *slot;
        if (marker == 0) {
            // A claimer that loses this race moves on to the next slot. Only a slot that was empty
            // adds to the client count.
            if (InterlockedCompareExchange(slot, me, 0) == 0) {
                InterlockedIncrement(&record->client_count);
                return static_cast<LONG>(i);
            }
        } else if (!slot_owner_alive(marker)) {
            // The gone client's share of the client count passes to this one.
            if (InterlockedCompareExchange(slot, me, marker) == marker) return static_cast<LONG>(i);
        }
    }
    return -1;
}

DWORD EventClient::attach() {
    if (attached()) return 0;
    security_built_ = win32::build_everyone_security() != 0;
    LPSECURITY_ATTRIBUTES sa = win32::everyone_security_attributes();
    const char* name = event_record_name(channel_);
    // A mapping made new is zeroed; the hidden application finds it and keeps
    // what the clients wrote.
    mapping_ =
        CreateFileMapping(INVALID_HANDLE_VALUE, sa, PAGE_READWRITE, 0, kEventRecordSize, name);
    if (mapping_)
        view_ = static_cast<EventRecord*>(
            MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, kEventRecordSize));
    if (!view_) {
        // Saved first, because the calls in release() may change the last error. The fallback
        // below keeps a failure from returning 0, which means attached.
        const DWORD error = GetLastError();
        release();
        return error ? error : ERROR_GEN_FAILURE;
    }
    index_ = claim_slot(view_);
    if (index_ < 0) {
        win32::debug_log("!*** No free client slot in %s ***", name);
        release();
        return ERROR_NO_MORE_ITEMS;
    }
    // Created after the claim, as the name contains the slot number. It is manual-reset and starts
    // unset; wait() resets it.
    event_ = CreateEvent(sa, TRUE, FALSE, client_event_name(channel_, index_).c_str());
    if (!event_) {
        const DWORD error = GetLastError();
        // Count and slot are given back before release(), which clears view_ and index_. The
        // exchange frees the slot only while it still holds this process's id.
        InterlockedDecrement(&view_->client_count);
        InterlockedCompareExchange(&view_->slots[index_], 0,
                                   static_cast<LONG>(GetCurrentProcessId()));
        release();
        return error ? error : ERROR_GEN_FAILURE;
    }
    // Events written before this client counted among the readers are not
    // its to read.
    last_sequence_ = load_sequence(view_);
    // The starting point for poll_server(): a server already running at this moment is not
    // reported as Started.
    ready_seen_ = server_ready();
    return 0;
}

void EventClient::detach() {
    if (!attached()) return;
    {
        // read() uses last_sequence_ under the same lock.
        std::lock_guard lock(read_mutex_);
        read_off_pending();
    }
    InterlockedDecrement(&view_->client_count);
    InterlockedCompareExchange(&view_->slots[index_], 0, static_cast<LONG>(GetCurrentProcessId()));
    release();
}

// Also cleans up after a partly finished attach(), so each handle is tested. It does not touch the
// slot or the client count; the caller must have given them back.
void EventClient::release() {
    if (event_) CloseHandle(event_);
    if (view_) UnmapViewOfFile(view_);
    if (mapping_) CloseHandle(mapping_);
    if (security_built_) win32::free_everyone_security();
    event_ = 0;
    view_ = nullptr;
    mapping_ = 0;
    index_ = -1;
    security_built_ = false;
}

bool EventClient::server_ready() const {
    return view_ && __atomic_load_n(&view_->ready, __ATOMIC_ACQUIRE) != 0;
}

HWND EventClient::server_window() const {
    return view_ ? __atomic_load_n(&view_->window, __ATOMIC_ACQUIRE) : 0;
}

// Compares the flag with its last seen state, so a stop and a start between two calls give None.
ServerChange EventClient::poll_server() {
    const bool ready = server_ready();
    if (ready == ready_seen_) return ServerChange::None;
    ready_seen_ = ready;
    return ready ? ServerChange::Started : ServerChange::Stopped;
}

// The caller sets last_sequence_ first; a second call for the same record would use up another
// reader's share of readers-left.
void EventClient::consume(LONG sequence, LONG kind) {
    if (!take_reader(&view_->readers_left)) return;
    // The last reader frees the record, unless the writer has begun the
    // next one meanwhile, and wakes a writer waiting for its turn.
    if (load_sequence(view_) == sequence &&
        InterlockedCompareExchange(&view_->kind, 0, kind) == kind)
        platform::wake_sleepers(platform::shared_wake_word(
            const_cast<std::uint32_t*>(reinterpret_cast<volatile std::uint32_t*>(&view_->kind))));
}

// Makes the same checks as read() but copies nothing. The caller holds read_mutex_ and view_ is
// mapped.
void EventClient::read_off_pending() {
    const LONG sequence = load_sequence(view_);
    const LONG kind = load_kind(view_);
    if (kind == record_kind::kEmpty || view_->size != static_cast<LONG>(kEventRecordSize)) return;
    if (sequence == last_sequence_) return;
    const LONG target = view_->target;
    if (target != kAllClients && target != index_) return;
    last_sequence_ = sequence;
    consume(sequence, kind);
}

ClientEvent EventClient::read(void* data, std::size_t capacity) {
    ClientEvent e;
    std::lock_guard lock(read_mutex_);
    if (!view_) return e;
    EventRecord* r = view_;
    auto* out = static_cast<std::uint8_t*>(data);
    // Without a buffer the event's fields are still returned and the record is still counted off,
    // with length 0.
    if (!out) capacity = 0;
    // A record rewritten under the copy is read again; a writer that keeps
    // rewriting wakes the client again anyway.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const LONG sequence = load_sequence(r);
        const LONG kind = load_kind(r);
        // Returns a fresh event, as e may hold fields from an attempt that was overwritten.
        if (kind == record_kind::kEmpty) return {};
        const bool checked = r->size == static_cast<LONG>(kEventRecordSize);
        if (checked) {
            if (sequence == last_sequence_) return {};
            const LONG target = r->target;
            // A record for another client is left alone, so its readers-left stays for that
            // client.
            if (target != kAllClients && target != index_) return {};
        }
        e.kind = kind;
        e.value = r->value;
        e.code = r->code;
        e.parameter = r->parameter;
        e.sequence = sequence;
        std::size_t n = r->data_length;
        // The length comes from shared memory; both limits keep the copy inside the record's data
        // and the caller's buffer.
        if (n > kEventDataSize) n = kEventDataSize;
        if (n > capacity) n = capacity;
        // A 10-byte text in a 10-byte buffer is cut to 9, with the zero at out[9] and length 9.
        if (kind == record_kind::kText && n == capacity && n > 0) --n;  // room for the zero
        if (n) std::memcpy(out, const_cast<const std::uint8_t*>(r->data), n);
        if (kind == record_kind::kText && n < capacity) out[n] = 0;
        e.length = static_cast<DWORD>(n);
        // Keeps the copying loads ahead of the second sequence load; otherwise the check could
        // pass on a half-rewritten copy.
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        if (__atomic_load_n(&r->sequence, __ATOMIC_RELAXED) != sequence) continue;
        if (checked) {
            // Set only once the copy has proved whole, so a retry does not take the record for one
            // already read.
            last_sequence_ = sequence;
            consume(sequence, kind);
        } else {
            InterlockedCompareExchange(&r->kind, 0, kind);
        }
        return e;
    }
    // After four overwritten copies last_sequence_ is unchanged, so a later call can still read
    // the record.
    return {};
}

bool EventClient::wait(DWORD timeout_ms) {
    if (!event_) {
        // At most 10 ms even for a long timeout, so the caller soon gets control back; a timeout
        // of 3 sleeps 3.
        Sleep(timeout_ms < 10 ? timeout_ms : 10);
        return false;
    }
    if (WaitForSingleObject(event_, timeout_ms) != WAIT_OBJECT_0) return false;
    ResetEvent(event_);
    return true;
}

void EventClient::wake() {
    if (event_) SetEvent(event_);
}

void EventClient::prepare_request() {
    if (!view_) return;
    view_->size = static_cast<LONG>(kEventRecordSize);
    view_->last_text_code = -1;
}

bool EventClient::send_request(HWND window, CommandBlock block, DWORD timeout_ms, LRESULT& result) {
    // The block is passed by value, so the caller's own copy keeps its index.
    block.client_index = static_cast<std::uint32_t>(index_);
    prepare_request();
    COPYDATASTRUCT cds{hidden_channel::kKindPstnRequest, static_cast<DWORD>(sizeof block), &block};
    DWORD_PTR answer = 0;
    // The message points to cds and block on this stack frame. On failure result is left as it
    // was.
    if (!SendMessageTimeout(window, WM_COPYDATA, window, reinterpret_cast<LPARAM>(&cds),
                            SMTO_NORMAL, timeout_ms, &answer))
        return false;
    result = static_cast<LRESULT>(answer);
    return true;
}

}  // namespace mv
