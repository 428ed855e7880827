/*
 * Implements the loopback devices of the device tests and the control that steers them. Written
 * bytes go to a waiting read or are kept until one comes, while device controls echo, fail or stay
 * pending according to their code. A single bench holds the host, the group of plugged devices and
 * the shared device whose counters the control reports. Plugging in builds new devices, so
 * counters and kept data start afresh.
 */
#include "platform/devio/testing/test_devices.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

#include "platform/kernelhost/cancel_safe_queue.h"

namespace mv::devio_testing {
namespace {

using khost::RequestPtr;

class LoopbackDevice : public khost::Device {
  public:
    using Device::Device;

    // Atomic because the stats control reads them without taking a lock.
    std::atomic<int> creates{0}, cleanups{0}, closes{0};

    // Counts waiting requests, not kept writes.
    size_t pending() const { return reads_.size() + parked_.size(); }

    void on_removed() override {
        reads_.flush_all(STATUS_DEVICE_NOT_CONNECTED);
        parked_.flush_all(STATUS_DEVICE_NOT_CONNECTED);
    }

  protected:
    void on_create(const RequestPtr& r) override {
        ++creates;
        r->complete(STATUS_SUCCESS);
    }
    void on_cleanup(const RequestPtr& r) override {
        ++cleanups;
        // Cancels just the requests of the file being cleaned up; those of other opens stay
        // queued.
        reads_.flush(&r->file(), STATUS_CANCELLED);
        parked_.flush(&r->file(), STATUS_CANCELLED);
        r->complete(STATUS_SUCCESS);
    }
    void on_close(const RequestPtr& r) override {
        ++closes;
        r->complete(STATUS_SUCCESS);
    }
    void on_read(const RequestPtr& r) override {
        // Held over both the check and the insert. Otherwise a write could slip in between, and
        // its bytes would be kept while the read waits.
        std::lock_guard lock(mutex_);
        if (!data_.empty()) {
            fill(r, data_.front());
            data_.pop_front();
            return;
        }
        reads_.insert(r);
    }
    void on_write(const RequestPtr& r) override {
        // Copied first, so the bytes are still at hand once the request is completed.
        std::vector<std::uint8_t> bytes = r->input();
        // The writer is told the full size whatever a reader takes: 12 bytes succeed as 12 even if
        // a read has room for 5.
        r->complete(STATUS_SUCCESS, bytes.size());
        std::lock_guard lock(mutex_);
        if (RequestPtr reader = reads_.remove_next())
            fill(reader, bytes);
        else
            data_.push_back(std::move(bytes));
    }
    void on_device_control(const RequestPtr& r) override {
        auto& out = r->output();
        const auto& in = r->input();
        size_t n = std::min(out.size(), in.size());
        // Done before the code is looked at, so failing controls carry data too.
        std::copy(in.begin(), in.begin() + static_cast<long>(n), out.begin());
        switch (r->ioctl_code()) {
            case kIoctlEcho:
            case kIoctlReadOnly:
                r->complete(STATUS_SUCCESS, n);
                return;
            case kIoctlFailWithData:
                r->complete(STATUS_UNSUCCESSFUL, n);
                return;
            case kIoctlOverflow:
                r->complete(STATUS_BUFFER_OVERFLOW, n);
                return;
            case kIoctlPend:
                // Stays here until it is cancelled, its file is cleaned up or the device is
                // removed.
                parked_.insert(r);
                return;
            default:
                r->complete(STATUS_INVALID_DEVICE_REQUEST);
                return;
        }
    }

  private:
    static void fill(const RequestPtr& r, const std::vector<std::uint8_t>& bytes) {
        // Bytes beyond the reader's buffer are dropped.
        size_t n = std::min(bytes.size(), r->output().size());
        std::copy(bytes.begin(), bytes.begin() + static_cast<long>(n), r->output().begin());
        r->complete(STATUS_SUCCESS, n);
    }

    std::mutex mutex_;  // data_
    std::deque<std::vector<std::uint8_t>> data_;
    khost::CancelSafeQueue reads_;
    khost::CancelSafeQueue parked_;
};

struct TestBench {
    khost::Host* host = nullptr;
    std::mutex mutex;
    std::shared_ptr<LoopbackDevice> shared;
    std::uint32_t group = 0;

    void plug() {
        std::lock_guard lock(mutex);
        // A group other than 0 means the devices are in place, so plugging in twice changes
        // nothing.
        if (group) return;
        shared = std::make_shared<LoopbackDevice>("\\Device\\MvTestShared",
                                                  khost::Device::Sharing::Shared);
        auto exclusive = std::make_shared<LoopbackDevice>("\\Device\\MvTestExclusive",
                                                          khost::Device::Sharing::Exclusive);
        khost::NodeSpec node;
        node.setup_class = kTestInterfaceClass;
        node.instance_id = "ROOT\\MVTEST\\0000";
        node.description = "Loopback test device";
        node.hardware_ids = {"root\\mvtest"};
        node.links = {{"MvTestShared", shared}, {"MvTestExclusive", exclusive}};
        node.interfaces = {{kTestInterfaceClass, kTestInterfacePath, shared}};
        group = host->add_group({node}, [this] {
            // Runs on the removing thread while plug() cannot: steering is
            // one request at a time.
            group = 0;
        });
    }
};

TestBench& bench() {
    // Not destroyed at exit, so host threads that still run then can use it.
    static TestBench* b = new TestBench;
    return *b;
}

}  // namespace

void install_test_devices(khost::Host& host) {
    // Must come first, since plug() adds its group through this pointer.
    bench().host = &host;
    bench().plug();
    host.add_control("testdev", [&host](const std::vector<std::string>& args) {
        TestBench& b = bench();
        if (args.size() == 2 && args[1] == "stats") {
            // The bench keeps the device after an unplug, so the counters can still be read.
            auto d = b.shared;
            return khost::ControlReply{0, "creates=" + std::to_string(d->creates) +
                                              " cleanups=" + std::to_string(d->cleanups) +
                                              " closes=" + std::to_string(d->closes) +
                                              " pending=" + std::to_string(d->pending())};
        }
        if (args.size() == 2 && args[1] == "unplug") {
            // Taken as a copy because the removal sets the bench's own value to 0.
            std::uint32_t g = b.group;
            if (!g || !host.remove_group(g, false)) return khost::ControlReply{ERROR_NOT_FOUND, ""};
            return khost::ControlReply{0, "unplugged"};
        }
        if (args.size() == 2 && args[1] == "plug") {
            b.plug();
            return khost::ControlReply{0, "plugged"};
        }
        return khost::ControlReply{ERROR_INVALID_PARAMETER, "usage: testdev stats|plug|unplug"};
    });
}

}  // namespace mv::devio_testing
