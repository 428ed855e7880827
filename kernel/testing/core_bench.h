// A bench for the kernel drivers' device core inside one process: the
// simulated machine on a virtual clock with the adapter (or what a test
// puts there) on COM2, one core device on its UART, and requests made as
// the kernel host makes them. Time moves only when the bench lets it (and
// by the core's own status reads), and every step waits for the interrupt
// handler and the deferred procedure, so a case runs the same every time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/core/lm_port_device.h"
#include "platform/driverkit/driver.h"
#include "platform/kernelhost/io_request.h"
#include "sim/serial/serial_machine.h"

namespace mv::kernel::testing {

class CoreBench {
  public:
    explicit CoreBench(Flavor flavor, sim::serial::PortKind com2 = sim::serial::PortKind::Adapter,
                       DWORD flags = 0x0C, std::shared_ptr<dk::Tracer> tracer = nullptr);
    ~CoreBench();

    LmPortDevice& device() { return *device_; }
    sim::serial::SerialMachine& machine() { return *machine_; }

    // Another open of the device (a create dispatched on it).
    std::shared_ptr<khost::FileObject> open();
    void close(const std::shared_ptr<khost::FileObject>& file);
    const std::shared_ptr<khost::FileObject>& file() const { return file_; }

    // A device control, read or write dispatched now on `file` (the first
    // open when null).
    khost::RequestPtr control(DWORD code, std::vector<std::uint8_t> input = {},
                              DWORD output_length = 0,
                              std::shared_ptr<khost::FileObject> file = nullptr);
    khost::RequestPtr read(DWORD length);
    khost::RequestPtr write(std::vector<std::uint8_t> bytes);
    // Control codes with a 32-bit word in or out.
    khost::RequestPtr control_word(DWORD code, DWORD word);
    static DWORD word_of(const khost::RequestPtr& r);

    // Powers the port up (LUMO_OPEN_PORT) and lets the device's reset
    // announcement pass; true when the open succeeded.
    bool open_port();
    // Lets machine time pass.
    void run_ms(double ms);
    void run_units(sim::serial::MachineTime units);
    // Steers the adapter on COM2 at the machine's time.
    void adapter(const std::function<void(sim::serial::SerialAdapter&)>& steer);

    // What the PC put on the line: breaks as "B"/"b" (on, off) and bytes as
    // hex, recorded by a line hook on the adapter.
    std::vector<std::string> line_log();
    void clear_line_log();

  private:
    std::unique_ptr<sim::serial::SerialMachine> machine_;
    dk::DriverObject driver_;
    std::shared_ptr<LmPortDevice> device_;
    std::shared_ptr<khost::FileObject> file_;
    std::uint64_t next_file_ = 1;
    std::vector<std::string> log_;
    std::mutex log_mutex_;
};

}  // namespace mv::kernel::testing
