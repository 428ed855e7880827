// A kernel driver as the kernel host loads it: a shared library in the
// install layout whose entry point
//
//   extern "C" NTSTATUS DriverEntry(mv::dk::DriverObject* driver,
//                                   const char* registry_path);
//
// is called with the driver's Services key
// ("\Registry\Machine\System\CurrentControlSet\Services\LmNtDrv"). The entry
// creates its devices and publishes them (publish_device); a failure status
// unloads it again, with the devices it made. At unload the driver's unload
// routine runs first, then its devices are taken away.
//
// A plug-and-play driver sets add_device in its entry: the plug-and-play
// manager calls it for each device node it finds for the driver, with the
// bus's device for the node; the driver makes its device, attaches it on
// top of the bus's device and keeps it with add_device_object. Its devices
// are published by the manager (with the node's identity and the device
// interfaces they registered) once they have started.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/guid.h"
#include "platform/core/win_types.h"
#include "platform/driverkit/kdevice.h"

namespace mv::dk {

class DriverObject {
  public:
    DriverObject(std::string name, std::string registry_path)
        : name_(std::move(name)), registry_path_(std::move(registry_path)) {}
    ~DriverObject();
    DriverObject(const DriverObject&) = delete;
    DriverObject& operator=(const DriverObject&) = delete;

    // The service name ("LmNtDrv") and the Services key in kernel form.
    const std::string& name() const { return name_; }
    const std::string& registry_path() const { return registry_path_; }

    // The driver's unload routine (optional).
    std::function<void(DriverObject&)> unload;
    // The add-device routine of a plug-and-play driver.
    std::function<NTSTATUS(DriverObject&, const std::shared_ptr<Device>& physical)> add_device;

    // Keeps a device of the driver that the plug-and-play manager publishes.
    void add_device_object(const std::shared_ptr<Device>& device);

    // Makes a device visible: under its DOS name when `dos_link` is given
    // ("\DosDevices\LmDevice0", opened as "\\.\LmDevice0") and as an
    // instance of each interface class. STATUS_OBJECT_NAME_COLLISION when a
    // name is taken, STATUS_INVALID_PARAMETER for a link of another form.
    NTSTATUS publish_device(const std::shared_ptr<Device>& device, const std::string& dos_link,
                            const std::vector<GUID>& interfaces = {});
    // Takes a device away again (its files fail from now on).
    void remove_device(const std::shared_ptr<Device>& device);
    // Forgets a device without touching its publication (the plug-and-play
    // manager's own).
    void forget_device(const Device* device);

    const std::vector<std::shared_ptr<Device>>& devices() const { return devices_; }
    // The interface paths of a published device ("\\?\root#lmntdrv#0000#{...}").
    std::vector<std::string> interface_paths(const Device& device) const;

  private:
    struct Published {
        std::shared_ptr<Device> device;
        std::uint32_t group;
        std::vector<std::string> interface_paths;
    };

    std::string name_;
    std::string registry_path_;
    std::vector<std::shared_ptr<Device>> devices_;
    std::vector<Published> published_;
};

using DriverEntryProc = NTSTATUS (*)(DriverObject* driver, const char* registry_path);

}  // namespace mv::dk
