// The kernel of the kernel host: what the driver framework shares across
// drivers in the host's process: the host that owns the device names, the
// machine with its interrupt controller and deferred-procedure worker, the
// resources the drivers claimed, and the drivers loaded by name.
//
// The host's program attaches its host and machine before it serves; code
// that runs without them (unit tests of a driver) gets a machine whose ports
// read 0xFF and a clock that follows real time, and devices that are
// published nowhere.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/core/win_types.h"
#include "platform/driverkit/dpc.h"
#include "platform/driverkit/driver.h"
#include "platform/driverkit/interrupt.h"
#include "platform/driverkit/machine.h"
#include "platform/driverkit/pnp_manager.h"
#include "platform/driverkit/system_worker.h"

namespace mv::khost {
class Host;
}

namespace mv::dk {

class Kernel {
  public:
    static Kernel& get();

    void attach_host(khost::Host* host);
    khost::Host* host();
    // The machine drivers reach (null: none, ports read 0xFF).
    void attach_machine(Machine* machine);
    Machine* machine();

    InterruptController& interrupts() { return interrupts_; }
    DpcWorker& dpcs() { return dpcs_; }

    // Waits until the processor side has nothing to do for the machine: no
    // interrupt latched or being served and no deferred procedure queued or
    // running. The machine's clock waits for this between its steps, so that
    // the machine never runs ahead of its processor. False after `timeout`.
    bool wait_processor_idle(std::chrono::milliseconds timeout);

    // Loading by name. A driver built into the host (the system's own) is
    // entered directly; any other image is the Services key's "ImagePath"
    // when it has one ("System32\DRIVERS\LmNtDrv.sys", "\SystemRoot\...", a
    // full path), else System32\DRIVERS\<name>.sys, loaded by its full path.
    // The entry's status is answered (STATUS_IMAGE_ALREADY_LOADED when it
    // runs already); `message` tells what happened.
    NTSTATUS load_driver(const std::string& name, std::string* message);
    // Loading a Windows 9x virtual device (the system loads one at the first
    // CreateFile of "\\.\<name>.VXD"): the image "<name>.vxd" of the system
    // folder, whose DriverEntry gets the key
    // "\Registry\Machine\System\CurrentControlSet\Services\VxD\<name>". It is
    // listed as "<name>.vxd" and stays loaded.
    NTSTATUS load_virtual_device(const std::string& name, std::string* message);
    // Unloads a driver: STATUS_DEVICE_BUSY while one of its devices is open,
    // STATUS_OBJECT_NAME_NOT_FOUND when it is not loaded.
    NTSTATUS unload_driver(const std::string& name, std::string* message);
    std::vector<std::string> loaded_drivers();

    // A driver of the host itself, entered by name as if loaded.
    void register_builtin_driver(const std::string& name, DriverEntryProc entry);

    // Stopping a driver's service: unloaded at once when none of its devices
    // is open (STATUS_SUCCESS), else once the last of them closes
    // (STATUS_PENDING); STATUS_OBJECT_NAME_NOT_FOUND when it does not run.
    NTSTATUS stop_driver(const std::string& name, std::string* message);
    enum class DriverState { Stopped, Running, StopPending };
    DriverState driver_state(const std::string& name);

    // Plug and play: runs `use` on the service's driver, loaded first when
    // it is not, under the loading lock.
    NTSTATUS use_driver(const std::string& name, const std::function<NTSTATUS(DriverObject&)>& use,
                        std::string* message);
    // Unloads a plug-and-play driver that has no device left.
    void unload_if_unused(const std::string& name);

    // A device's last file has closed (the framework tells it).
    void device_released(const Device& device);

    PnpManager& pnp() { return pnp_; }
    SystemWorker& worker() { return worker_; }

  private:
    Kernel() = default;
    struct Loaded {
        std::unique_ptr<DriverObject> driver;
        HMODULE module = 0;
    };
    void take_devices_away(DriverObject& driver);
    NTSTATUS load_locked(const std::string& name, std::string* message);
    NTSTATUS load_image(const std::string& name, const std::string& image,
                        const std::string& registry_path, std::string* message);
    NTSTATUS unload_locked(const std::string& name, std::string* message);
    bool devices_open_locked(const DriverObject& driver);

    std::mutex mutex_;
    khost::Host* host_ = nullptr;
    Machine* machine_ = nullptr;
    InterruptController interrupts_;
    DpcWorker dpcs_;
    std::mutex load_mutex_;                           // loads and unloads one at a time
    std::map<std::string, Loaded> drivers_;           // by lower-case name
    std::map<std::string, DriverEntryProc> builtin_;  // by lower-case name
    std::set<std::string> stop_pending_;              // lower-case names
    SystemWorker worker_;
    PnpManager pnp_;
};

// Attaches the host to the kernel and gives it the steering verbs:
//   driver load <name>     load a driver by name (its entry's status decides)
//   driver unload <name>   unload it (refused while its devices are open)
//   driver list            the drivers loaded
//   service start <name>   the service manager's start of a kernel-driver
//                          service: the driver's load (Win32 error of its
//                          entry's status; 1056 when it runs already)
//   service stop <name>    unloads it once none of its devices is open
//                          ("stop pending" until then; 1062 when it does
//                          not run; 1052 for a plug-and-play driver that
//                          serves device nodes)
//   service status <name>  running, stop pending or stopped
//   service boot           start_system_drivers()
//   power sleep|wake       a system power request to every started node
// and, in sessions of Windows 95 and 98, loads a virtual device at the first
// open of its name.
void install_driver_loader(khost::Host& host);

// The system's start: the kernel-driver services of the registry whose
// start type is boot, system or automatic (0-2), by start type, the serial
// port driver ("Serial") last so that it takes the ports the others left.
// Answers what each load said, a line each.
std::string start_system_drivers();

// The services' registry key in kernel form for a service name.
std::string services_registry_path(const std::string& name);

// The time on the attached machine (or real time without one), and a stall.
MachineTime machine_time();
void stall(MachineTime units);

}  // namespace mv::dk
