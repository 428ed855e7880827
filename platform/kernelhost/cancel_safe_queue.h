// A queue of pending requests that handles their cancellation: a request
// cancelled while it waits here is taken out and completed with
// STATUS_CANCELLED; one taken out by the device is its own to complete.
#pragma once

#include <deque>
#include <mutex>

#include "platform/kernelhost/io_request.h"

namespace mv::khost {

class CancelSafeQueue {
  public:
    // Queues a request. False when it was cancelled already: it has then
    // been completed with STATUS_CANCELLED here.
    bool insert(const RequestPtr& request);
    // The oldest queued request, now the caller's to complete; null when
    // none is left.
    RequestPtr remove_next();
    // The oldest queued request of one file, as remove_next.
    RequestPtr remove_next_of(const FileObject* file);
    // Completes every queued request (of one file, or all) with `status`.
    void flush(const FileObject* file, NTSTATUS status);
    void flush_all(NTSTATUS status);
    size_t size() const;

  private:
    bool take(const RequestPtr& request);
    RequestPtr pop_if(const FileObject* file);

    mutable std::mutex mutex_;
    std::deque<RequestPtr> queue_;
};

}  // namespace mv::khost
