// A request as a driver sees it: the major function, its buffered data, its
// I/O status and its cancellation.
//
// Buffers: every request is buffered. system_buffer() is one buffer that
// holds the write data or the control input when the request comes, and
// whose first `information` bytes are handed back as the read data or the
// control output when it completes; its size is the larger of the two
// lengths, and it is null when both are 0. A device control's input is
// read from it before output is written over it.
//
// Plug-and-play and power requests are made by the kernel (the
// plug-and-play manager, a power change), not by a process: they have a
// minor function and parameters, no file and no buffer.
//
// Ownership: the framework keeps a request alive from its dispatch until it
// completes, so a driver may hold it by plain pointer (in its queues) while
// it is pending. A request completes once; later calls are ignored.
//
// Cancellation (the system cancel lock): cancel_lock() guards the requests'
// cancel routines. When the system cancels a request (its thread ended,
// CancelIo, its handle closed) it takes the cancel lock, sets the request's
// cancel flag, takes the cancel routine out and calls it with the lock still
// held; the routine releases the lock (release_cancel_lock) and completes
// the request. Without a routine the flag is all that happens. A driver
// that queues a request sets its routine with set_cancel_routine, which
// answers the routine it replaces (so a null answer from setting a null
// routine tells that cancellation has taken the routine and will complete
// the request). A routine set on a request whose flag is set already runs
// at once, as if the cancel had come just then.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/win_errors.h"
#include "platform/core/win_types.h"
#include "platform/driverkit/pnp_types.h"
#include "platform/kernelhost/io_request.h"

namespace mv::dk {

class Device;
class Irp;

using CancelRoutine = void (*)(Device& device, Irp* irp);

// The system cancel lock.
void acquire_cancel_lock();
void release_cancel_lock();

class Irp {
  public:
    Irp(Device& device, khost::RequestPtr request);
    // A plug-and-play or power request of the kernel's (major Pnp or Power).
    Irp(Device& device, khost::Major major, UCHAR minor);
    Irp(const Irp&) = delete;
    Irp& operator=(const Irp&) = delete;

    khost::Major major() const { return request_->major(); }
    DWORD ioctl_code() const { return request_->ioctl_code(); }
    Device& device() const { return device_; }
    // Requests of a process only (plug-and-play and power have no file).
    khost::FileObject& file() const { return request_->file(); }
    bool has_file() const { return request_->file_ptr() != nullptr; }
    // Plug-and-play and power requests: the minor function and what it
    // carries (start resources, power state).
    UCHAR minor_function() const { return minor_; }
    PnpParameters& parameters() { return parameters_; }
    DWORD process_id() const { return request_->process_id(); }

    std::uint8_t* system_buffer() { return buffer_.empty() ? nullptr : buffer_.data(); }
    // Bytes of the write data or control input.
    ULONG input_length() const { return input_length_; }
    // Bytes asked for by a read, or the control output's length.
    ULONG output_length() const { return output_length_; }

    // IoStatus: the transfer count and the status the request completes with.
    ULONG_PTR& information() { return information_; }
    NTSTATUS& status() { return status_; }

    void mark_pending() { pending_ = true; }
    bool pending() const { return pending_; }

    // Completes with `status` and the transfer count in information().
    // Answers `status`.
    NTSTATUS complete(NTSTATUS status);
    bool completed() const { return completed_.load(std::memory_order_acquire); }

    bool cancel_flag() const { return cancel_.load(std::memory_order_acquire); }
    CancelRoutine set_cancel_routine(CancelRoutine routine);

    // The framework's side: the system asks to cancel.
    void system_cancel();

  private:
    Device& device_;
    khost::RequestPtr request_;
    UCHAR minor_ = 0;
    PnpParameters parameters_;
    std::vector<std::uint8_t> buffer_;
    ULONG input_length_ = 0;
    ULONG output_length_ = 0;
    ULONG_PTR information_ = 0;
    NTSTATUS status_ = STATUS_SUCCESS;
    bool pending_ = false;
    std::atomic<bool> completed_{false};
    std::atomic<bool> cancel_{false};
    std::mutex routine_mutex_;
    CancelRoutine cancel_routine_ = nullptr;
};

}  // namespace mv::dk
