// lumo.vxd: the Windows 9x virtual device of the serial and PC-card models.
// The system does not deliver it (PvDrv only calls it); this stand-in serves
// its function numbers on the kernel drivers' own device core, in the kernel
// host, where sessions of Windows 95 and 98 load it at the first open of
// "\\.\lumo.VXD".
//
// It runs the core as the NT4 driver does on a COM port (unity volume at the
// start, line commands one at a time). It takes the UART of the COM port the
// hidden application's "Com-Port"
// setting names (HKLM SOFTWARE\Porvent\Lumora\PvHide32), at its load or, when
// that names none, at the first port open. Each call is one function with
// its block of five words (word 3 is the result word a failure fills in):
//   16 open the port (result: the power-up result)   17 close the port
//   18 read, 19 write (word 0 bytes at word 2)        20 event, 33 long event
//   21 command (word 0, word 1)                       24 reset reads and writes
//   25 hardware reset                                 32 version (word 0)
//   34 volume (word 0 direction, word 1 level)        81 volume of word 0 (word 1)
//   82 flow (word 0 direction, word 1 on)             128 set flag, 129 get flag (word 1)
//   48 interrupt word 0 free (it fails for a line the machine uses)
//   49 device type (0 while the PC card is in; it fails otherwise). The card
//      is the serial controller whose UART answers the PC card's probe; a
//      controller that a device holds (this one's core included) is not
//      touched, and a UART that is not the card gets its registers back.
//   144 driver callback (word 1: 0)
// The version is the DWORD "Version" of its key (HKLM
// System\CurrentControlSet\Services\VxD\lumo), 3025 when missing. Requests
// that a reset or a close cancels are not completed: the caller never hears
// of them again (PvDrv returns those buffers itself). When its last handle
// closes, its port is closed and whatever it still held is dropped.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel/core/lm_port_device.h"
#include "kernel/core/lumo_codes.h"
#include "kernel/core/pc_card_probe.h"
#include "platform/driverkit/driver.h"
#include "platform/driverkit/pool.h"
#include "platform/driverkit/registry_key.h"
#include "platform/driverkit/resources.h"
#include "platform/driverkit/vxd_request.h"
#include "platform/kernelhost/device.h"
#include "platform/registry/registry.h"

namespace mv::kernel {
namespace {

constexpr DWORD kDefaultVersion = 3025;
constexpr int kResultWord = 3;
constexpr DWORD kReadWrite = 0xC0000000u;  // GENERIC_READ | GENERIC_WRITE
constexpr const char* kSettingsKey = "SOFTWARE\\Porvent\\Lumora\\PvHide32";

namespace fn {
constexpr DWORD kOpenPort = 16, kClosePort = 17, kRead = 18, kWrite = 19, kEvent = 20;
constexpr DWORD kCommand = 21, kSoftwareReset = 24, kHardwareReset = 25, kGetVersion = 32;
constexpr DWORD kLongEvent = 33, kSetVolume = 34, kCheckIrq = 48, kGetDevType = 49;
constexpr DWORD kGetVolume = 81, kSetFlow = 82, kSetFlag = 128, kGetFlag = 129;
constexpr DWORD kDriverCallback = 144;
}  // namespace fn

DWORD direction_bit(DWORD direction) {
    return direction == 0 ? kReceiveBit : kTransmitBit;
}

std::vector<std::uint8_t> word_bytes(DWORD word) {
    return {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
            static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
}

DWORD read_word(const std::vector<std::uint8_t>& bytes) {
    DWORD w = 0;
    for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i) w |= DWORD(bytes[i]) << (8 * i);
    return w;
}

// The UART of "COMn" in the hardware description.
bool find_com_port(DWORD number, dk::ControllerDescription* found) {
    if (number < 1 || number > 255) return false;
    std::string name = "COM" + std::to_string(number);
    bool have = false;
    dk::query_device_description(dk::ConfigurationType::SerialController,
                                 [&](const dk::ControllerDescription& c) {
                                     if (c.identifier == name && c.has_port && c.has_interrupt) {
                                         *found = c;
                                         have = true;
                                     }
                                     return STATUS_SUCCESS;
                                 });
    return have;
}

class CoreDevice : public LmPortDevice {
  public:
    using LmPortDevice::LmPortDevice;
    ~CoreDevice() override { dk::release_resources(this); }
};

class LumoVxd : public dk::Device {
  public:
    LumoVxd(dk::DriverObject& driver, std::string registry_path)
        : dk::Device(driver, "\\Device\\lumo", 0x22, dk::DO_BUFFERED_IO),
          registry_path_(std::move(registry_path)) {}

    // Binds the core to the UART "Com-Port" names, once.
    bool Bind();

  protected:
    NTSTATUS DeviceControl(dk::Irp* irp) override;
    NTSTATUS CleanUp(dk::Irp* irp) override;
    NTSTATUS Close(dk::Irp* irp) override;

  private:
    // A call passed on to the core as a request of its own.
    struct Forwarded {
        dk::Irp* irp;
        dk::VxdCall call;
        khost::RequestPtr inner;
    };
    using Answer = void (*)(dk::VxdCall& call, khost::IoRequest& done, ULONG* information);

    NTSTATUS Forward(dk::Irp* irp, const dk::VxdCall& call, DWORD code,
                     std::vector<std::uint8_t> input, DWORD output_length, Answer answer);
    static void CancelOuter(dk::Device& device, dk::Irp* irp);
    NTSTATUS Fail(dk::Irp* irp, dk::VxdCall& call, LONG result = 0);
    DWORD Version();
    bool IrqInUse(DWORD irq);
    bool PcCardIn();

    std::string registry_path_;
    std::mutex probe_mutex_;  // one probe at a time, its claims this device's
    std::mutex bind_mutex_;
    std::shared_ptr<CoreDevice> core_;
    std::shared_ptr<khost::FileObject> core_file_;
    std::mutex mutex_;  // forwarded_
    std::map<dk::Irp*, std::shared_ptr<Forwarded>> forwarded_;
};

bool LumoVxd::Bind() {
    std::lock_guard lock(bind_mutex_);
    if (core_) return true;
    DWORD port = 0;
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD type = 0, size = sizeof port;
        if (RegQueryValueEx(key, "Com-Port", nullptr, &type, reinterpret_cast<BYTE*>(&port),
                            &size) != ERROR_SUCCESS ||
            type != REG_DWORD)
            port = 0;
        RegCloseKey(key);
    }
    dk::ControllerDescription c;
    if (!find_com_port(port, &c)) return false;
    auto core = std::make_shared<CoreDevice>(driver(), "\\Device\\lumoCore", dk::DO_BUFFERED_IO,
                                             Flavor::Nt4, dk::pool_tag("LmVx"), nullptr);
    dk::ResourceRequest request;
    request.bus_type = c.bus_type;
    request.bus_number = c.bus_number;
    request.interrupts = {c.interrupt_level};
    request.ports = {{c.port_base, c.port_length}};
    if (!NT_SUCCESS(dk::claim_resources(core.get(), request)) ||
        !NT_SUCCESS(core->AttachUart(c.port_base, c.interrupt_level)))
        return false;
    // One open of the core for the life of the device: the virtual device
    // is its only client.
    auto file = std::make_shared<khost::FileObject>(0, core, kReadWrite, 0, 0);
    auto create = std::make_shared<khost::IoRequest>(khost::Major::Create, file, 0, 0);
    core->dispatch(create);
    if (!NT_SUCCESS(create->status())) return false;
    core_ = core;
    core_file_ = file;
    return true;
}

DWORD LumoVxd::Version() {
    dk::RegistryKey key;
    DWORD version = kDefaultVersion;
    if (NT_SUCCESS(key.open(registry_path_))) key.query_dword("Version", &version);
    return version;
}

bool LumoVxd::IrqInUse(DWORD irq) {
    bool used = false;
    dk::query_device_description(dk::ConfigurationType::SerialController,
                                 [&](const dk::ControllerDescription& c) {
                                     if (c.has_interrupt && c.interrupt_level == irq) used = true;
                                     return STATUS_SUCCESS;
                                 });
    return used;
}

bool LumoVxd::PcCardIn() {
    std::lock_guard lock(probe_mutex_);
    bool found = false;
    dk::query_device_description(
        dk::ConfigurationType::SerialController, [&](const dk::ControllerDescription& c) {
            if (!c.has_port) return STATUS_SUCCESS;
            // The probe holds the ports for as long as it takes them.
            dk::ResourceRequest request;
            request.bus_type = c.bus_type;
            request.bus_number = c.bus_number;
            request.ports = {{c.port_base, c.port_length}};
            if (!NT_SUCCESS(dk::claim_resources(this, request))) return STATUS_SUCCESS;
            found = probe_pc_card(dk::PortRange(c.port_base, c.port_length), FoundCard::GiveBack);
            dk::release_resources(this);
            return found ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;  // the first card ends it
        });
    return found;
}

NTSTATUS LumoVxd::Fail(dk::Irp* irp, dk::VxdCall& call, LONG result) {
    call.word[kResultWord] = static_cast<DWORD>(result);
    return dk::complete_vxd_call(irp, call, STATUS_UNSUCCESSFUL, 0);
}

void LumoVxd::CancelOuter(dk::Device& device, dk::Irp* irp) {
    dk::release_cancel_lock();
    auto& self = static_cast<LumoVxd&>(device);
    khost::RequestPtr inner;
    {
        std::lock_guard lock(self.mutex_);
        auto it = self.forwarded_.find(irp);
        if (it != self.forwarded_.end()) inner = it->second->inner;
    }
    // The core cancels its request; its end forgets this one.
    if (inner) inner->cancel();
}

NTSTATUS LumoVxd::Forward(dk::Irp* irp, const dk::VxdCall& call, DWORD code,
                          std::vector<std::uint8_t> input, DWORD output_length, Answer answer) {
    auto f = std::make_shared<Forwarded>();
    f->irp = irp;
    f->call = call;
    f->inner = std::make_shared<khost::IoRequest>(khost::Major::DeviceControl, core_file_,
                                                  irp->process_id(), 0);
    f->inner->set_ioctl_code(code);
    f->inner->input() = std::move(input);
    f->inner->output().resize(output_length);
    {
        std::lock_guard lock(mutex_);
        forwarded_[irp] = f;
    }
    f->inner->set_completion_sink([this, f, answer](khost::IoRequest& done) {
        {
            std::lock_guard lock(mutex_);
            forwarded_.erase(f->irp);
        }
        f->irp->set_cancel_routine(nullptr);
        if (done.status() == STATUS_CANCELLED) {
            dk::forget_vxd_call(f->irp, f->call);
            return;
        }
        ULONG information = 0;
        if (NT_SUCCESS(done.status()) && answer) answer(f->call, done, &information);
        dk::complete_vxd_call(f->irp, f->call, done.status(), information);
    });
    irp->set_cancel_routine(CancelOuter);
    core_->dispatch(f->inner);
    return STATUS_PENDING;
}

// What a finished core request gives the caller.
void answer_data(dk::VxdCall& call, khost::IoRequest& done, ULONG* information) {
    ULONG n = static_cast<ULONG>(std::min<std::size_t>(done.information(), call.data_length));
    if (call.data && n) std::memcpy(call.data, done.output().data(), n);
    *information = n;
}

void answer_written(dk::VxdCall&, khost::IoRequest& done, ULONG* information) {
    *information = static_cast<ULONG>(done.information());
}

void answer_volume(dk::VxdCall& call, khost::IoRequest& done, ULONG*) {
    DWORD word = read_word(done.output());
    call.word[1] = call.word[0] == 0 ? (word >> 16) & 0xFF : word & 0xFF;
}

void answer_flag(dk::VxdCall& call, khost::IoRequest& done, ULONG*) {
    call.word[1] = done.output().empty() ? 0 : done.output()[0];
}

NTSTATUS LumoVxd::DeviceControl(dk::Irp* irp) {
    dk::VxdCall call;
    if (!dk::read_vxd_call(irp, &call)) return STATUS_INVALID_PARAMETER;
    DWORD* w = call.word;
    switch (call.function) {
        case fn::kGetVersion:
            w[0] = Version();
            return dk::complete_vxd_call(irp, call, STATUS_SUCCESS, 0);
        case fn::kCheckIrq:
            if (IrqInUse(w[0])) return Fail(irp, call);
            return dk::complete_vxd_call(irp, call, STATUS_SUCCESS, 0);
        case fn::kGetDevType:
            if (!PcCardIn()) return Fail(irp, call);
            return dk::complete_vxd_call(irp, call, STATUS_SUCCESS, 0);
        case fn::kDriverCallback:
            w[1] = 0;
            return dk::complete_vxd_call(irp, call, STATUS_SUCCESS, 0);
        default:
            break;
    }
    if (!Bind()) return Fail(irp, call, kPortNoUart);
    switch (call.function) {
        case fn::kOpenPort: {
            LONG result = core_->ImpPowerUp();
            core_->ImpHardwareReset();
            if (result != 0) return Fail(irp, call, result);
            return dk::complete_vxd_call(irp, call, STATUS_SUCCESS, 0);
        }
        case fn::kClosePort: {
            LONG result = core_->ImpPowerDown();
            if (result != 0) return Fail(irp, call, result);
            return dk::complete_vxd_call(irp, call, STATUS_SUCCESS, 0);
        }
        case fn::kRead:
            return Forward(irp, call, LUMO_READ, {}, call.data_length, answer_data);
        case fn::kEvent:
            return Forward(irp, call, LUMO_EVENT, {}, call.data_length, answer_data);
        case fn::kLongEvent:
            return Forward(irp, call, LUMO_LONG_EVENT, {}, call.data_length, answer_data);
        case fn::kWrite:
            return Forward(irp, call, LUMO_WRITE,
                           std::vector<std::uint8_t>(call.data, call.data + call.data_length), 0,
                           answer_written);
        case fn::kCommand:
            return Forward(irp, call, LUMO_COMMAND,
                           {static_cast<std::uint8_t>(w[0]), static_cast<std::uint8_t>(w[1])}, 0,
                           nullptr);
        case fn::kSoftwareReset:
            return Forward(irp, call, LUMO_RESET_EX, word_bytes(3), 0, nullptr);
        case fn::kHardwareReset:
            return Forward(irp, call, LUMO_RESET, {}, 0, nullptr);
        case fn::kSetVolume:
            return Forward(irp, call, LUMO_SET_VOLUME, word_bytes(direction_bit(w[0]) + w[1]), 0,
                           nullptr);
        case fn::kGetVolume:
            return Forward(irp, call, LUMO_GET_VOLUME, {}, 4, answer_volume);
        case fn::kSetFlow:
            return Forward(irp, call, LUMO_FLOW_CONTROL, word_bytes(direction_bit(w[0]) + w[1]), 0,
                           nullptr);
        case fn::kSetFlag:
            return Forward(irp, call, LUMO_SET_FLAG,
                           {static_cast<std::uint8_t>(w[0]), static_cast<std::uint8_t>(w[1])}, 0,
                           nullptr);
        case fn::kGetFlag:
            return Forward(irp, call, LUMO_GET_FLAG, {static_cast<std::uint8_t>(w[0])}, 1,
                           answer_flag);
        default:
            return dk::complete_vxd_call(irp, call, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
}

NTSTATUS LumoVxd::CleanUp(dk::Irp* irp) {
    // The file's requests are cancelled at the core; their ends forget them.
    std::vector<khost::RequestPtr> inner;
    {
        std::lock_guard lock(mutex_);
        for (auto& [outer, f] : forwarded_)
            if (&outer->file() == &irp->file()) inner.push_back(f->inner);
    }
    for (auto& r : inner) r->cancel();
    return irp->status() = STATUS_SUCCESS;
}

NTSTATUS LumoVxd::Close(dk::Irp* irp) {
    // The last handle gone: the device is done with, as when the system
    // unloads it, and its port is closed.
    if (open_files() == 1 && core_) {
        core_->ImpSoftwareReset(15);
        core_->ImpPowerDown();
    }
    return irp->status() = STATUS_SUCCESS;
}

}  // namespace
}  // namespace mv::kernel

extern "C" NTSTATUS DriverEntry(mv::dk::DriverObject* driver, const char* registry_path) {
    auto device = std::make_shared<mv::kernel::LumoVxd>(*driver, registry_path);
    device->Bind();
    return driver->publish_device(device, "\\DosDevices\\lumo.VXD");
}
