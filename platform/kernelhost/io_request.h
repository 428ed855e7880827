// A request on an open device file, as a device of the kernel host sees it.
//
// The host makes one request for every create, clean-up, close, read, write
// and device control that reaches a device, hands it to the device's
// dispatch, and tells the issuing process when the device completes it. A
// device completes a request exactly once, now or later, from any thread; a
// later complete() is ignored.
//
// Cancellation: while a request waits in a device's queue the device sets a
// cancel routine. When the request is cancelled (the issuing thread's
// CancelIo or end, its handle closed) the host takes that routine and calls
// it; the routine takes the request out of the queue and completes it with
// STATUS_CANCELLED. A device that takes a request out of its queue to finish
// it clears the routine first; when that fails, cancellation has begun and
// the routine completes it. CancelSafeQueue (cancel_safe_queue.h) does this
// bookkeeping for the common case.
//
// Buffers: input() holds the bytes written or the control input; output()
// is sized to the read length or control output length, and the device
// fills its first `information` bytes. The issuing process gets those bytes
// back only when the output length is not 0 and the status is not an error.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/win_errors.h"
#include "platform/core/win_types.h"

namespace mv::khost {

class FileObject;
class IoRequest;
using RequestPtr = std::shared_ptr<IoRequest>;

// Pnp and Power are made by the kernel itself (plug-and-play manager,
// power changes), never by a process: they have no file.
enum class Major : std::uint8_t { Create, Cleanup, Close, Read, Write, DeviceControl, Pnp, Power };

class IoRequest : public std::enable_shared_from_this<IoRequest> {
  public:
    using CancelRoutine = std::function<void(const RequestPtr&)>;
    using CompletionSink = std::function<void(IoRequest&)>;

    IoRequest(Major major, std::shared_ptr<FileObject> file, DWORD process_id, DWORD thread_id);

    Major major() const { return major_; }
    FileObject& file() const { return *file_; }
    const std::shared_ptr<FileObject>& file_ptr() const { return file_; }
    DWORD process_id() const { return process_id_; }
    DWORD thread_id() const { return thread_id_; }

    // Device control code (DeviceControl only).
    DWORD ioctl_code() const { return ioctl_code_; }
    void set_ioctl_code(DWORD code) { ioctl_code_ = code; }

    std::vector<std::uint8_t>& input() { return input_; }
    const std::vector<std::uint8_t>& input() const { return input_; }
    std::vector<std::uint8_t>& output() { return output_; }
    DWORD output_length() const { return static_cast<DWORD>(output_.size()); }

    // Completes the request with a status and the bytes transferred. Only the
    // first call counts.
    void complete(NTSTATUS status, ULONG_PTR information = 0);
    bool completed() const { return completed_.load(std::memory_order_acquire); }
    NTSTATUS status() const { return status_; }
    ULONG_PTR information() const { return information_; }

    // Sets the cancel routine of a queued request. False when the request
    // has been cancelled already: the caller then completes it with
    // STATUS_CANCELLED itself (and must not queue it).
    bool set_cancel_routine(CancelRoutine routine);
    // Takes the cancel routine back. False when cancellation has begun: the
    // routine runs (or ran) and completes the request.
    bool clear_cancel_routine();
    bool cancel_requested() const { return cancel_requested_.load(std::memory_order_acquire); }

    // Host side: asks for cancellation; runs the routine when one is set.
    void cancel();
    // Host side: where the completion goes (set before dispatch).
    void set_completion_sink(CompletionSink sink) { sink_ = std::move(sink); }

  private:
    Major major_;
    std::shared_ptr<FileObject> file_;
    DWORD process_id_;
    DWORD thread_id_;
    DWORD ioctl_code_ = 0;
    std::vector<std::uint8_t> input_;
    std::vector<std::uint8_t> output_;

    std::mutex cancel_mutex_;  // guards cancel_routine_ and routine_taken_
    CancelRoutine cancel_routine_;
    bool routine_taken_ = false;  // cancel() took the routine to run it
    std::atomic<bool> cancel_requested_{false};

    std::atomic<bool> completed_{false};
    NTSTATUS status_ = STATUS_PENDING;
    ULONG_PTR information_ = 0;
    CompletionSink sink_;
};

}  // namespace mv::khost
