// A kernel driver for the framework's tests: one device "\Device\KitTest0"
// ("\\.\KitTest0") whose requests exercise the framework's paths.
//   read                  held until released or cancelled
//   write                 done at once with all its bytes
//   control 0x800 echo    the input reversed into the output
//   control 0x801 hold    held until released or cancelled
//   control 0x802         releases every held request (output 0xAB)
//   control 0x803         through the device queue; answers its waiting count
// The device is also an instance of the interface class
// {8E7A6C2B-1D3F-4A55-9B21-6C0D2E4F7A10}. Each open allocates a block tagged "KitT", freed at its
// close. The Parameters value "FailEntry" (DWORD, non-zero) makes the entry fail after its device
// was made. The unload routine writes an information entry "unloaded" to the event log.
#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/devio/devio.h"
#include "platform/driverkit/device_queue.h"
#include "platform/driverkit/driver.h"
#include "platform/driverkit/error_log.h"
#include "platform/driverkit/pool.h"
#include "platform/driverkit/registry_key.h"

namespace {

using namespace mv::dk;

constexpr std::uint32_t kTag = pool_tag("KitT");
constexpr DWORD kEcho = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD kHold = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD kRelease = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x802, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD kQueued = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x803, METHOD_BUFFERED, FILE_ANY_ACCESS);

// Held requests wait in held_, guarded by mutex_, while kQueued requests go through queue_. Where
// both locks are needed, the cancel lock is taken before mutex_. Release, cleanup and cancellation
// can compete for a held request; the one that takes its cancel routine away completes it, so it
// is completed once.
class KitDevice : public Device {
  public:
    explicit KitDevice(DriverObject& driver)
        : Device(driver, "\\Device\\KitTest0", FILE_DEVICE_UNKNOWN, DO_BUFFERED_IO),
          queue_([this](Irp* irp) { start_io(irp); }) {}

  protected:
    NTSTATUS Create(Irp* irp) override {
        // The file's context owns the block and has pool_free as its deleter, so the reset in
        // Close returns it to the pool. If the allocation fails the open still succeeds, and the
        // deleter is later called with null, which pool_free accepts.
        irp->file().context = std::shared_ptr<void>(pool_allocate(64, kTag), pool_free);
        return STATUS_SUCCESS;
    }
    NTSTATUS Close(Irp* irp) override {
        irp->file().context.reset();
        return STATUS_SUCCESS;
    }
    // Cancels what this file still has outstanding, in held_ and in the device queue, and leaves
    // the requests of other opens alone.
    NTSTATUS CleanUp(Irp* irp) override {
        std::vector<Irp*> mine;
        acquire_cancel_lock();
        {
            std::lock_guard lock(mutex_);
            for (auto it = held_.begin(); it != held_.end();) {
                // A null answer from set_cancel_routine means that a cancellation has already
                // claimed the request; it is left in the list for cancel_held to remove and
                // complete.
                if (&(*it)->file() == &irp->file() && (*it)->set_cancel_routine(nullptr)) {
                    mine.push_back(*it);
                    it = held_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        release_cancel_lock();
        // Completed after both locks are released, so that no completion code runs while they are
        // held.
        for (Irp* r : mine) r->complete(STATUS_CANCELLED);
        queue_.cancel_file(&irp->file());
        return STATUS_SUCCESS;
    }
    NTSTATUS Read(Irp* irp) override { return hold(irp); }
    NTSTATUS Write(Irp* irp) override {
        irp->information() = irp->input_length();
        return STATUS_SUCCESS;
    }
    NTSTATUS DeviceControl(Irp* irp) override {
        switch (irp->ioctl_code()) {
            case kEcho: {
                std::uint8_t* b = irp->system_buffer();
                // The whole input is reversed in the shared buffer, but only the smaller length is
                // reported: input "abcd" with room for 2 bytes returns "dc".
                ULONG n = std::min(irp->input_length(), irp->output_length());
                if (b) std::reverse(b, b + irp->input_length());
                irp->information() = n;
                return STATUS_SUCCESS;
            }
            case kHold:
                return hold(irp);
            case kRelease: {
                std::deque<Irp*> all;
                acquire_cancel_lock();
                {
                    std::lock_guard lock(mutex_);
                    // The requests are gathered under the locks and completed afterwards. One
                    // whose routine is already gone is being cancelled and is not gathered.
                    for (Irp* r : held_)
                        if (r->set_cancel_routine(nullptr)) all.push_back(r);
                    // This also drops entries that are being cancelled; cancel_held completes
                    // those and does not mind that take finds nothing.
                    held_.clear();
                }
                release_cancel_lock();
                for (Irp* r : all) {
                    if (r->system_buffer())
                        std::fill_n(r->system_buffer(), r->output_length(), 0xAB);
                    r->information() = r->output_length();
                    r->complete(STATUS_SUCCESS);
                }
                return STATUS_SUCCESS;
            }
            case kQueued:
                // Marked before it is handed over, because start_io or a cancellation may complete
                // the request at any time afterwards; it is not touched again here.
                irp->mark_pending();
                queue_.start_packet(irp, cancel_queued);
                return STATUS_PENDING;
            default:
                return STATUS_INVALID_DEVICE_REQUEST;
        }
    }

  private:
    // Parks a request until release, cleanup or cancellation completes it. Listing it and setting
    // its routine happen under one hold of the cancel lock, so the other paths, which take that
    // lock, do not find a listed request that has no routine yet.
    NTSTATUS hold(Irp* irp) {
        irp->mark_pending();
        acquire_cancel_lock();
        {
            std::lock_guard lock(mutex_);
            held_.push_back(irp);
        }
        irp->set_cancel_routine(cancel_held);
        // A cancellation that came before the routine was set found nothing to call, so the flag
        // is checked afterwards. Getting the routine back means no cancel routine will run for
        // this request, and it must be completed here.
        bool cancelled = irp->cancel_flag() && irp->set_cancel_routine(nullptr);
        release_cancel_lock();
        if (cancelled) {
            take(irp);
            irp->complete(STATUS_CANCELLED);
        }
        // The request was marked pending, so this is the answer even when it has just been
        // completed as cancelled.
        return STATUS_PENDING;
    }
    // Answers false when the request is no longer listed, as after a release has emptied held_.
    bool take(Irp* irp) {
        std::lock_guard lock(mutex_);
        auto it = std::find(held_.begin(), held_.end(), irp);
        if (it == held_.end()) return false;
        held_.erase(it);
        return true;
    }
    // Called with the cancel lock held and has to release it itself. The request leaves held_
    // first, so that no later release or cleanup meets it after completion.
    static void cancel_held(Device& device, Irp* irp) {
        static_cast<KitDevice&>(device).take(irp);
        release_cancel_lock();
        irp->information() = 0;
        irp->complete(STATUS_CANCELLED);
    }
    static void cancel_queued(Device& device, Irp* irp) {
        // Taken out of the queue while the cancel lock is still held, so that it is not started
        // after being cancelled.
        static_cast<KitDevice&>(device).queue_.remove(irp);
        release_cancel_lock();
        irp->complete(STATUS_CANCELLED);
    }
    // Runs for the request the queue has made current. With room for 4 bytes of output it stores
    // the waiting count; with less it succeeds without storing one.
    void start_io(Irp* irp) {
        if (irp->output_length() >= 4) {
            DWORD n = static_cast<DWORD>(queue_.waiting());
            std::memcpy(irp->system_buffer(), &n, 4);
            irp->information() = 4;
        }
        irp->complete(STATUS_SUCCESS);
        // Lets the queue move on to its next request; without this call those waiting would not be
        // started. The finished request is no longer used by then.
        queue_.start_next_packet();
    }

    std::mutex mutex_;
    std::deque<Irp*> held_;
    DeviceQueue queue_;
};

void unload(DriverObject& driver) {
    ErrorLogEntry entry;
    entry.code = 0x40000001;
    entry.strings = {"unloaded"};
    write_error_log_entry(driver.name(), entry);
}

}  // namespace

extern "C" NTSTATUS DriverEntry(DriverObject* driver, const char* registry_path) {
    driver->unload = unload;
    auto device = std::make_shared<KitDevice>(*driver);
    const GUID kInterface = {
        0x8E7A6C2B, 0x1D3F, 0x4A55, {0x9B, 0x21, 0x6C, 0x0D, 0x2E, 0x4F, 0x7A, 0x10}};
    NTSTATUS status = driver->publish_device(device, "\\DosDevices\\KitTest0", {kInterface});
    if (!NT_SUCCESS(status)) return status;
    RegistryKey parameters;
    // query_dword writes only on success, so a missing key, a missing value or one of another type
    // leaves 0 and the entry succeeds.
    DWORD fail = 0;
    if (NT_SUCCESS(parameters.open(std::string(registry_path) + "\\Parameters")))
        parameters.query_dword("FailEntry", &fail);
    return fail ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}
