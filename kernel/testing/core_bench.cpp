/*
 * Joins a simulated serial machine, the kernel singleton and one port device, then dispatches
 * requests to the device from the calling thread. Each request comes back at once, finished or
 * not, so a test may have to advance the clock with run_ms or run_units before it checks the
 * status. Activity on COM2's line collects in a log that the line hook shares with the test under
 * a mutex.
 */
#include "kernel/testing/core_bench.h"

#include <cstdio>
#include <cstring>

#include "kernel/core/lumo_codes.h"
#include "platform/driverkit/kernel.h"
#include "platform/driverkit/pool.h"

namespace mv::kernel::testing {

using sim::serial::MachineTime;
using sim::serial::SerialMachine;

CoreBench::CoreBench(Flavor flavor, sim::serial::PortKind com2, DWORD flags,
                     std::shared_ptr<dk::Tracer> tracer)
    : driver_("CoreBench", dk::services_registry_path("CoreBench")) {
    dk::Kernel& k = dk::Kernel::get();
    machine_ = std::make_unique<SerialMachine>(&k.interrupts(), [](std::chrono::milliseconds t) {
        return dk::Kernel::get().wait_processor_idle(t);
    });
    machine_->set_clock(SerialMachine::Clock::Virtual);
    machine_->set_port(2, com2);
    k.attach_machine(machine_.get());
    device_ = std::make_shared<LmPortDevice>(driver_, "\\Device\\LmDevice0", flags, flavor,
                                             dk::pool_tag("Test"), std::move(tracer));
    device_->AttachUart(SerialMachine::port_base(2), SerialMachine::port_irq(2));
    // The hook goes in before the first open, so that whatever the open puts on the line is logged
    // too.
    adapter([this](sim::serial::SerialAdapter& a) {
        a.set_line_hook([this](const sim::serial::LineActivity& act) {
            std::lock_guard lock(log_mutex_);
            char text[8];
            switch (act.kind) {
                case sim::serial::LineActivity::Kind::Break:
                    log_.push_back(act.value ? "B" : "b");
                    break;
                case sim::serial::LineActivity::Kind::Byte:
                    std::snprintf(text, sizeof text, "%02X", act.value);
                    log_.push_back(text);
                    break;
                default:
                    break;
            }
            return false;
        });
    });
    file_ = open();
}

CoreBench::~CoreBench() {
    // A test that closed the first open itself has left file_ null; any further opens are the
    // test's own to close.
    if (file_) close(file_);
    dk::Kernel::get().wait_processor_idle(std::chrono::seconds(10));
    device_.reset();
    // The kernel was given a raw pointer, so it lets go before the machine is destroyed. The
    // machine is reset by hand because members die in reverse order of declaration: the log and
    // its mutex would otherwise go first, with the hook still pointing at them.
    dk::Kernel::get().attach_machine(nullptr);
    machine_.reset();
}

std::shared_ptr<khost::FileObject> CoreBench::open() {
    auto file = std::make_shared<khost::FileObject>(next_file_++, device_, 0xC0000000u, 3, 0);
    auto create = std::make_shared<khost::IoRequest>(khost::Major::Create, file, 1, 1);
    device_->dispatch(create);
    return file;
}

// Cleanup comes before Close, as Windows sends them. Closing the bench's own file also clears
// file_, which read, write and a control without a file depend on.
void CoreBench::close(const std::shared_ptr<khost::FileObject>& file) {
    device_->dispatch(std::make_shared<khost::IoRequest>(khost::Major::Cleanup, file, 1, 1));
    device_->dispatch(std::make_shared<khost::IoRequest>(khost::Major::Close, file, 1, 1));
    if (file == file_) file_.reset();
}

khost::RequestPtr CoreBench::control(DWORD code, std::vector<std::uint8_t> input,
                                     DWORD output_length, std::shared_ptr<khost::FileObject> file) {
    auto r =
        std::make_shared<khost::IoRequest>(khost::Major::DeviceControl, file ? file : file_, 1, 1);
    r->set_ioctl_code(code);
    r->input() = std::move(input);
    r->output().resize(output_length);
    device_->dispatch(r);
    return r;
}

khost::RequestPtr CoreBench::read(DWORD length) {
    auto r = std::make_shared<khost::IoRequest>(khost::Major::Read, file_, 1, 1);
    r->output().resize(length);
    device_->dispatch(r);
    return r;
}

khost::RequestPtr CoreBench::write(std::vector<std::uint8_t> bytes) {
    auto r = std::make_shared<khost::IoRequest>(khost::Major::Write, file_, 1, 1);
    r->input() = std::move(bytes);
    device_->dispatch(r);
    return r;
}

khost::RequestPtr CoreBench::control_word(DWORD code, DWORD word) {
    std::vector<std::uint8_t> in(4);
    std::memcpy(in.data(), &word, 4);
    return control(code, in, 0);
}

// Gives 0 when the output is shorter than four bytes, so check the request's status before taking
// a 0 as the device's answer.
DWORD CoreBench::word_of(const khost::RequestPtr& r) {
    DWORD v = 0;
    if (r->output().size() >= 4) std::memcpy(&v, r->output().data(), 4);
    return v;
}

bool CoreBench::open_port() {
    auto r = control(LUMO_OPEN_PORT, {}, 4);
    run_ms(20);
    return r->completed() && r->status() == STATUS_SUCCESS;
}

void CoreBench::run_units(MachineTime units) {
    machine_->advance(units);
}

// One millisecond is 576 machine units, so the 20 ms in open_port advance the clock by 11520.
void CoreBench::run_ms(double ms) {
    run_units(static_cast<MachineTime>(ms * 576));
}

void CoreBench::adapter(const std::function<void(sim::serial::SerialAdapter&)>& steer) {
    machine_->with_adapter(2, [&](sim::serial::SerialAdapter& a, MachineTime) { steer(a); });
}

std::vector<std::string> CoreBench::line_log() {
    std::lock_guard lock(log_mutex_);
    return log_;
}

// The log grows from construction on; clear it just before the step whose line activity is to be
// checked.
void CoreBench::clear_line_log() {
    std::lock_guard lock(log_mutex_);
    log_.clear();
}

}  // namespace mv::kernel::testing
