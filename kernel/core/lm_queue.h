// The ring of requests that the drivers park their audio buffers and event
// requests in until the interrupt handler has filled or emptied them.
//
// Items from head up to fill are filled (waiting for the deferred procedure
// to complete them); items from fill up to tail wait to be filled. In a full
// ring head, fill and tail meet both when nothing and when everything is
// filled, so the ring keeps the number of filled items as well. Every
// operation runs synchronised with the interrupt handler (the device calls
// them through its interrupt object), except Initialize and Free.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/win_types.h"
#include "platform/driverkit/irp.h"

namespace mv::kernel {

class LmPortDevice;

struct QITEM {
    ULONG length;          // bytes the request asks for
    ULONG done;            // bytes transferred so far
    std::uint8_t* buffer;  // the request's system buffer
    dk::Irp* request;
};

class Queue {
  public:
    UCHAR head = 0;
    UCHAR fill = 0;
    UCHAR tail = 0;
    UCHAR count = 0;
    UCHAR size = 0;    // 0 when the item array could not be had
    UCHAR filled = 0;  // items from head that are filled
    QITEM* items = nullptr;
    LmPortDevice* owner = nullptr;

    Queue() = default;
    ~Queue() { Free(); }
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    // Allocates `capacity` zeroed items from the pool under `tag`; false
    // (and size 0) when that fails.
    bool Initialize(UCHAR capacity, LmPortDevice* queue_owner, std::uint32_t tag);
    void Free();

    bool add(std::uint8_t* buffer, ULONG length, dk::Irp* request);
    QITEM* getUnused();
    bool markUsed();
    bool remove();
    // The request of the head item when it is filled, its transfer count
    // set to the item's done count.
    dk::Irp* getUsed();
    // Clears every item. Requests whose cancel routine can still be taken
    // are handed to `orphans` with a transfer count of 0 for the caller to
    // complete as cancelled (outside the synchronisation); requests being
    // cancelled are left to their cancel routines. A reset never drops a
    // request uncompleted.
    void reset(std::vector<dk::Irp*>* orphans);
    // Takes the item of `request` out, keeping the order of the others.
    bool cancelingIrp(dk::Irp* request);
    // The requests of one file, taken out as cancelingIrp does (to cancel).
    void take_file(const void* file, std::vector<dk::Irp*>* taken);

  private:
    UCHAR at(unsigned from_head) const { return static_cast<UCHAR>((head + from_head) % size); }
};

}  // namespace mv::kernel
