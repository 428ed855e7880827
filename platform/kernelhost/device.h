// The device-driver interface of the kernel host.
//
// A Device is one device object of the host: it has a name, takes the
// requests of the files opened on it (create, clean-up, close, read, write,
// device control) and completes them, now or later, from any thread
// (io_request.h). The simulated adapters are devices of this kind, and the
// system's own kernel drivers stand on the same interface through their
// framework.
//
// Threading: dispatch() is called on the host's request thread with no host
// lock held; it must not block for long (queue the request and complete it
// later instead). Completion may come from any thread.
//
// Lifetime: a file is created (Create), used, cleaned up (Cleanup, when the
// last handle to it anywhere has closed: the device completes what it still
// holds for the file) and closed (Close). A device that is removed (its
// adapter unplugged) is told once by on_removed(); requests that arrive
// afterwards fail with STATUS_DEVICE_NOT_CONNECTED without reaching it, but
// Cleanup and Close still do.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/win_types.h"
#include "platform/kernelhost/io_request.h"

namespace mv::khost {

class Device;

// One open of a device (CreateFile), shared by every handle and duplicate
// that names it.
class FileObject {
  public:
    FileObject(std::uint64_t id, std::shared_ptr<Device> device, DWORD access, DWORD share,
               DWORD flags)
        : id_(id), device_(std::move(device)), access_(access), share_(share), flags_(flags) {}

    std::uint64_t id() const { return id_; }
    Device& device() const { return *device_; }
    const std::shared_ptr<Device>& device_ptr() const { return device_; }
    DWORD access() const { return access_; }
    DWORD share() const { return share_; }
    DWORD flags() const { return flags_; }
    bool can_read() const;
    bool can_write() const;

    // The device's own state for this open (set at Create, read later).
    std::shared_ptr<void> context;

  private:
    std::uint64_t id_;
    std::shared_ptr<Device> device_;
    DWORD access_;
    DWORD share_;
    DWORD flags_;
};

class Device : public std::enable_shared_from_this<Device> {
  public:
    enum class Sharing { Shared, Exclusive };

    Device(std::string name, Sharing sharing) : name_(std::move(name)), sharing_(sharing) {}
    virtual ~Device() = default;

    // The device object's name ("\Device\HidUsb0"), for diagnostics.
    const std::string& name() const { return name_; }
    // An exclusive device refuses a second open while one is open
    // (STATUS_ACCESS_DENIED); a shared one checks share modes.
    bool exclusive() const { return sharing_ == Sharing::Exclusive; }

    // Every request of a file on this device. The default sends each major
    // to the handler below.
    virtual void dispatch(const RequestPtr& request);

    // The device is gone. Called once, on the thread that removed it.
    virtual void on_removed() {}
    bool removed() const { return removed_.load(std::memory_order_acquire); }
    void mark_removed() { removed_.store(true, std::memory_order_release); }

  protected:
    // Defaults: create, clean-up and close succeed; read, write and device
    // control are refused with STATUS_INVALID_DEVICE_REQUEST.
    virtual void on_create(const RequestPtr& r) { r->complete(STATUS_SUCCESS); }
    virtual void on_cleanup(const RequestPtr& r) { r->complete(STATUS_SUCCESS); }
    virtual void on_close(const RequestPtr& r) { r->complete(STATUS_SUCCESS); }
    virtual void on_read(const RequestPtr& r) { r->complete(STATUS_INVALID_DEVICE_REQUEST); }
    virtual void on_write(const RequestPtr& r) { r->complete(STATUS_INVALID_DEVICE_REQUEST); }
    virtual void on_device_control(const RequestPtr& r) {
        r->complete(STATUS_INVALID_DEVICE_REQUEST);
    }

  private:
    std::string name_;
    Sharing sharing_;
    std::atomic<bool> removed_{false};
};

}  // namespace mv::khost
