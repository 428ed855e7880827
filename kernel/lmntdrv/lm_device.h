// The NT4 driver's device, unit 0: the device core on the UART of the
// serial controller its "ComPort" names (or of the PC card, "COM0"), with
// the driver's tracing and event-log entries on the way there.
//
// Construction: the device's tracer (named after the device), the queues,
// the device's registry key ("<service>\Devices\LmDevice\<unit>", which must
// exist), then InitResources. Its status tells whether the device can be
// published.
//
// InitResources runs the configuration query over the serial controllers
// (OnConfigure for each), claims the found controller's interrupt and port
// range, connects the interrupt and maps the ports. Every failure is traced,
// logged with its event code and answered.
//
// The destructor turns the UART's interrupts off, disconnects the handler,
// gives the claims back and unmaps the ports.
#pragma once

#include <memory>
#include <string>

#include "kernel/core/lm_port_device.h"
#include "kernel/lmntdrv/driver_parameters.h"
#include "platform/driverkit/error_log.h"
#include "platform/driverkit/machine.h"

namespace mv::kernel {

// Event codes of the driver's message table.
inline constexpr std::uint32_t kEventNotConfigured = 0x80070002u;
inline constexpr std::uint32_t kEventLoadFailed = 0xC0070001u;
inline constexpr std::uint32_t kEventNoPort = 0xC0070003u;
inline constexpr std::uint32_t kEventNoResource = 0xC0070004u;

// What the driver shares with its device: its kind, tracer settings and
// event log.
struct LmDriverContext {
    Flavor flavor = Flavor::Nt4;
    std::string tracer_name;   // "LMNTDRV"
    std::string event_source;  // the event log's source
    std::uint32_t pool_tag = 0;
    DriverParameters parameters;
    std::string registry_path;

    void log(std::uint32_t code, NTSTATUS status, std::string text,
             std::vector<std::uint8_t> dump = {}) const;
};

class LmDevice : public LmPortDevice {
  public:
    LmDevice(dk::DriverObject& driver, unsigned unit, DWORD flags,
             std::shared_ptr<const LmDriverContext> context);
    ~LmDevice() override;

    NTSTATUS Status() const { return status_; }
    unsigned unit() const { return unit_; }
    bool pc_card() const { return pc_card_; }
    const std::string& registry_path() const { return registry_path_; }

    NTSTATUS InitResources(const std::string& port_name);

  private:
    struct Found {
        bool port = false, interrupt = false;
        std::uint32_t port_base = 0, port_length = 0;
        std::uint32_t level = 0, vector = 0;
        dk::BusType bus_type = dk::BusType::Isa;
        std::uint32_t bus_number = 0;
        bool pc_card = false;
    };
    NTSTATUS OnConfigure(const dk::ControllerDescription& controller, const std::string& port_name,
                         Found& found);
    void dtrace(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    std::shared_ptr<const LmDriverContext> context_;
    unsigned unit_;
    std::string registry_path_;
    bool pc_card_ = false;
    NTSTATUS status_ = STATUS_SUCCESS;
};

}  // namespace mv::kernel
