/*
 * Turns a port name into a working UART: it searches the machine's serial controllers, claims what
 * the chosen one uses and attaches the device core to it. The constructor drives the sequence and
 * leaves the outcome in status_, so a creator has to check Status() before publishing the object.
 * The configuration query hands controllers to OnConfigure, which fills the Found that
 * InitResources then claims and connects. A step that fails returns at once without undoing
 * earlier ones, because the destructor does that.
 */
#include "kernel/lmntdrv/lm_device.h"

#include <cstdarg>
#include <cstdio>

#include "kernel/core/pc_card_probe.h"
#include "platform/driverkit/registry_key.h"
#include "platform/driverkit/resources.h"
#include "platform/driverkit/tracer.h"

namespace mv::kernel {
namespace {

std::string device_name(unsigned unit) {
    return "LmDevice" + std::to_string(unit);
}

std::shared_ptr<dk::Tracer> make_tracer(const std::string& name, const DriverParameters& p) {
    auto t = std::make_shared<dk::Tracer>(name, static_cast<int>(p.trace_output_level),
                                          static_cast<int>(p.trace_break_level));
    t->connect(p.trace_device & 1);
    return t;
}

// Both sides are normalised, so a setting of "com07" selects the controller "COM7".
bool same_name(const std::string& a, const std::string& b) {
    return canonical_port_name(a) == canonical_port_name(b);
}

}  // namespace

void LmDriverContext::log(std::uint32_t code, NTSTATUS status, std::string text,
                          std::vector<std::uint8_t> dump) const {
    dk::ErrorLogEntry e;
    e.code = code;
    e.final_status = status;
    e.strings = {std::move(text)};
    e.dump_data = std::move(dump);
    dk::write_error_log_entry(event_source, e);
}

// The base class is initialised before the members, so its arguments can still read shared, which
// is moved from only afterwards. The body uses context_ because shared is empty by then.
LmDevice::LmDevice(dk::DriverObject& driver, unsigned unit, DWORD flags,
                   std::shared_ptr<const LmDriverContext> shared)
    : LmPortDevice(driver, "\\Device\\" + device_name(unit), flags, shared->flavor,
                   shared->pool_tag, make_tracer(device_name(unit), shared->parameters)),
      context_(std::move(shared)),
      unit_(unit) {
    const LmDriverContext& context = *context_;
    status_ = ConstructionStatus();
    if (!NT_SUCCESS(status_)) return;
    registry_path_ = context.registry_path + "\\Devices\\LmDevice\\" + std::to_string(unit);
    dk::RegistryKey key;
    // The key only has to exist: no value is read from it here, and whatever error open gives
    // becomes STATUS_UNSUCCESSFUL.
    if (!NT_SUCCESS(key.open(registry_path_))) {
        dtrace("Failed to open device registry key: LmDevice%u", unit);
        status_ = STATUS_UNSUCCESSFUL;
        context.log(kEventLoadFailed, status_, "Can't open registry path " + registry_path_);
        return;
    }
    status_ = InitResources(context.parameters.com_port);
}

LmDevice::~LmDevice() {
    // The UART is let go before the claims, so that no other driver is granted ports this device
    // still uses. This also runs after a failed InitResources, since the constructor itself
    // returned normally.
    DetachUart();
    dk::release_resources(this);
}

void LmDevice::dtrace(const char* format, ...) const {
    char text[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes through "%s" so that a percent sign in it is not read as a format
    // again.
    if (tracer()) tracer()->trace(dk::TraceInfo, "%s", text);
}

NTSTATUS LmDevice::OnConfigure(const dk::ControllerDescription& c, const std::string& port_name,
                               Found& found) {
    dtrace("OnConfigure, id=%s", c.identifier.c_str());
    const bool find_card = same_name(port_name, "COM0");
    if (find_card) {
        // The first card found wins; later controllers are not probed.
        if (found.port && found.interrupt) return STATUS_SUCCESS;
    } else if (!same_name(c.identifier, port_name)) {
        return STATUS_SUCCESS;
    }
    if (!c.has_port || !c.has_interrupt) {
        dtrace("Couldn't find PortBase=%x IRQ=%x", c.port_base, c.interrupt_level);
        return STATUS_SUCCESS;
    }
    if (find_card && !probe_pc_card(dk::PortRange(c.port_base, c.port_length)))
        return STATUS_SUCCESS;  // dropped: its registers are as they were
    found.port = found.interrupt = true;
    found.port_base = c.port_base;
    found.port_length = c.port_length;
    found.level = c.interrupt_level;
    found.vector = c.interrupt_vector;
    found.bus_type = c.bus_type;
    found.bus_number = c.bus_number;
    found.pc_card = find_card;
    dtrace("Found PortBase=%x Length=%x and IRQ=%x Level=%x", c.port_base, c.port_length,
           c.interrupt_vector, c.interrupt_level);
    return STATUS_SUCCESS;
}

NTSTATUS LmDevice::InitResources(const std::string& port_name) {
    Found found;
    dk::query_device_description(
        dk::ConfigurationType::SerialController,
        [&](const dk::ControllerDescription& c) { return OnConfigure(c, port_name, found); });
    if (!found.port || !found.interrupt) {
        dtrace("Couldn't locate port %s", port_name.c_str());
        context_->log(kEventNoPort, STATUS_DEVICE_NOT_CONNECTED, port_name);
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    dk::ResourceRequest request;
    request.bus_type = found.bus_type;
    request.bus_number = found.bus_number;
    NTSTATUS status = request.add_interrupt(found.level);
    if (!NT_SUCCESS(status)) {
        dtrace("AddIrq failed (%x)", static_cast<unsigned>(status));
        context_->log(kEventNoResource, status, "Port IRQ " + std::to_string(found.level));
        return status;
    }
    status = request.add_port_range(found.port_base, found.port_length);
    if (!NT_SUCCESS(status)) {
        dtrace("AddIoPortRange failed (%x)", static_cast<unsigned>(status));
        // Hex without a prefix: base 0x2F8 is logged as "Port Base 2F8", giving "Device failed to
        // allocate Port Base 2F8."
        char base[16];
        std::snprintf(base, sizeof base, "%X", found.port_base);
        context_->log(kEventNoResource, status, std::string("Port Base ") + base);
        return status;
    }
    status = dk::claim_resources(this, request);
    if (!NT_SUCCESS(status)) {
        dtrace("Submit failed (%x)", static_cast<unsigned>(status));
        context_->log(kEventLoadFailed, status, "Resource submission failed");
        return status;
    }
    // The ports are mapped first because the handler may run as soon as it is connected.
    MapUart(found.port_base);
    status = ConnectInterrupt(found.level);
    if (!NT_SUCCESS(status)) {
        dtrace("InitializeAndConnect failed (%x)", static_cast<unsigned>(status));
        context_->log(kEventLoadFailed, status, "Error connecting interrupt");
        return status;
    }
    // Reached only on full success, so pc_card() stays false after a failure. The core needs to
    // know because the card's short reset pulses RTS only, while the desktop model's long one
    // pulses DTR too.
    pc_card_ = found.pc_card;
    SetPcCard(found.pc_card);
    return STATUS_SUCCESS;
}

}  // namespace mv::kernel
