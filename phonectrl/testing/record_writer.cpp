// The writer of the event record for the phone control's tests.
#include "phonectrl/testing/record_writer.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "common/event_channel.h"
#include "platform/kobj/file_mapping.h"
#include "platform/kobj/kernel_objects.h"

namespace mv::phonectrl::testing {

RecordWriter::RecordWriter() {
    mapping_ = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kEventRecordSize,
                                 event_record_name(EventChannel::Pstn));
    if (mapping_)
        record_ = static_cast<EventRecord*>(
            MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, kEventRecordSize));
}

RecordWriter::~RecordWriter() {
    if (record_) UnmapViewOfFile(record_);
    if (mapping_) CloseHandle(mapping_);
}

void RecordWriter::serve(HWND window) {
    if (!record_) return;
    record_->size = static_cast<LONG>(kEventRecordSize);
    // The window is stored before ready, so a client that sees ready set also finds the window.
    // Passing 0 withdraws the hub.
    __atomic_store_n(&record_->window, window, __ATOMIC_RELEASE);
    __atomic_store_n(&record_->ready, window ? 1 : 0, __ATOMIC_RELEASE);
}

int RecordWriter::clients() const {
    int n = 0;
    for (std::size_t i = 0; record_ && i < kEventClientSlots; ++i)
        if (record_->slots[i] != 0 && slot_owner_alive(record_->slots[i])) ++n;
    return n;
}

bool RecordWriter::write(LONG kind, DWORD value, DWORD code, DWORD parameter,
                         const std::string& data, LONG target, DWORD guard_ms) {
    if (!record_) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guard_ms);
    // The previous event must be consumed first, or it would be overwritten. After guard_ms the
    // write gives up with the record unchanged.
    while (load_kind(record_) != record_kind::kEmpty) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    __atomic_store_n(&record_->kind, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&record_->sequence, next_sequence(record_->sequence), __ATOMIC_RELEASE);
    record_->size = static_cast<LONG>(kEventRecordSize);
    record_->value = value;
    record_->code = code;
    record_->parameter = parameter;
    // Longer data is cut to kEventDataSize. Bytes of an earlier event may remain behind the new
    // ones, so data_length marks the valid part.
    const std::size_t n = data.size() < kEventDataSize ? data.size() : kEventDataSize;
    std::memcpy(record_->data, data.data(), n);
    record_->data_length = static_cast<DWORD>(n);
    record_->target = target;
    record_->readers_left = target == kAllClients ? clients() : 1;
    // Storing kind last, with release order, publishes all the fields above; set any earlier, a
    // client could read a half-filled event.
    __atomic_store_n(&record_->kind, kind, __ATOMIC_RELEASE);
    // Every taken slot is woken, even for a single target, and a slot whose event can't be opened
    // is skipped.
    for (std::size_t i = 0; i < kEventClientSlots; ++i) {
        if (record_->slots[i] == 0) continue;
        HANDLE e = OpenEvent(EVENT_MODIFY_STATE, FALSE,
                             client_event_name(EventChannel::Pstn, static_cast<LONG>(i)).c_str());
        if (e) {
            SetEvent(e);
            CloseHandle(e);
        }
    }
    return true;
}

}  // namespace mv::phonectrl::testing
