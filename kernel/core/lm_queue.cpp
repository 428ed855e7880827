/*
 * Parks requests in a fixed ring where the totals count and filled decide what is full or still to
 * be filled, and the indexes only say where. A request enters at tail through add, is filled
 * through getUnused and markUsed, and leaves at head through getUsed and remove. Cancelling goes
 * around that order through reset, cancelingIrp and take_file. With size 0 each operation returns
 * before it reaches at(), which divides by size.
 */
#include "kernel/core/lm_queue.h"

#include <cstring>

#include "platform/driverkit/pool.h"

namespace mv::kernel {

bool Queue::Initialize(UCHAR capacity, LmPortDevice* queue_owner, std::uint32_t tag) {
    Free();
    owner = queue_owner;
    items = static_cast<QITEM*>(dk::pool_allocate(sizeof(QITEM) * capacity, tag));
    if (!items) return false;
    std::memset(static_cast<void*>(items), 0, sizeof(QITEM) * capacity);
    size = capacity;
    return true;
}

void Queue::Free() {
    dk::pool_free(items);
    items = nullptr;
    size = 0;
    head = fill = tail = count = filled = 0;
}

bool Queue::add(std::uint8_t* buffer, ULONG length, dk::Irp* request) {
    if (count == size) return false;
    items[tail] = {length, 0, buffer, request};
    ++count;
    tail = at(count);
    return true;
}

QITEM* Queue::getUnused() {
    if (size == 0 || filled == count) return nullptr;
    return &items[fill];
}

bool Queue::markUsed() {
    if (!getUnused()) return false;
    ++filled;
    fill = at(filled);
    return true;
}

bool Queue::remove() {
    if (count == 0) return false;
    items[head] = {};
    head = at(1);
    --count;
    if (filled) --filled;
    // The place is counted from the new head: with size 4, head 3 and filled 1, head becomes 0,
    // filled 0 and fill 0.
    fill = at(filled);
    return true;
}

dk::Irp* Queue::getUsed() {
    if (filled == 0) return nullptr;
    QITEM& item = items[head];
    if (item.request) item.request->information() = item.done;
    return item.request;
}

void Queue::reset(std::vector<dk::Irp*>* orphans) {
    for (unsigned k = 0; k < count; ++k) {
        QITEM& item = items[at(k)];
        dk::Irp* r = item.request;
        if (r && r->set_cancel_routine(nullptr)) {
            r->information() = 0;
            orphans->push_back(r);
        }
        item = {};
    }
    head = fill = tail = count = filled = 0;
}

bool Queue::cancelingIrp(dk::Irp* request) {
    for (unsigned k = 0; k < count; ++k) {
        if (items[at(k)].request != request) continue;
        // Later items move one place toward head. With size 4, head 3, count 3 and k 1, slot 1 is
        // copied to slot 0 and cleared, and tail becomes 1.
        for (unsigned j = k; j + 1 < count; ++j) items[at(j)] = items[at(j + 1)];
        items[at(count - 1)] = {};
        --count;
        tail = at(count);
        if (k < filled) --filled;
        fill = at(filled);
        return true;
    }
    return false;
}

void Queue::take_file(const void* file, std::vector<dk::Irp*>* taken) {
    for (unsigned k = 0; k < count;) {
        dk::Irp* r = items[at(k)].request;
        if (r && &r->file() == file && r->set_cancel_routine(nullptr)) {
            cancelingIrp(r);
            r->information() = 0;
            taken->push_back(r);
            // The next item has slid into place k, so k must not advance or that item would be
            // skipped.
            continue;
        }
        ++k;
    }
}

}  // namespace mv::kernel
