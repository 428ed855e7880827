/*
 * Keeps the list of a driver's devices and makes them visible as nodes of the kernel host.
 * publish_device builds one node with the DOS link and the interface paths, hands it to the host
 * as a group, and remembers the group number so that remove_device or the destructor can withdraw
 * it. Devices added with add_device_object have no such record here. Group 0 means that nothing
 * was given to a host.
 */
#include "platform/driverkit/driver.h"

#include <algorithm>
#include <cctype>

#include "platform/driverkit/kernel.h"
#include "platform/driverkit/standin_interfaces.h"
#include "platform/kernelhost/host.h"

namespace mv::dk {
namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Compares without regard to case and changes `s` only on a match, so a caller can try several
// prefixes in turn.
bool strip_prefix(std::string& s, std::string_view prefix) {
    if (s.size() < prefix.size() || lower(s.substr(0, prefix.size())) != lower(std::string(prefix)))
        return false;
    s.erase(0, prefix.size());
    return true;
}

}  // namespace

DriverObject::~DriverObject() {
    for (auto& p : published_)
        if (p.group)
            if (khost::Host* host = Kernel::get().host()) host->remove_group(p.group, false);
}

NTSTATUS DriverObject::publish_device(const std::shared_ptr<Device>& device,
                                      const std::string& dos_link,
                                      const std::vector<GUID>& interfaces) {
    if (!device) return STATUS_INVALID_PARAMETER;
    khost::NodeSpec node;
    if (!dos_link.empty()) {
        std::string name = dos_link;
        if (!strip_prefix(name, "\\DosDevices\\") && !strip_prefix(name, "\\??\\"))
            return STATUS_INVALID_PARAMETER;
        if (name.empty() || name.find('\\') != std::string::npos) return STATUS_INVALID_PARAMETER;
        node.links.push_back({name, device});
    }
    std::size_t unit = devices_.size();
    char number[16];
    std::snprintf(number, sizeof number, "%04zu", unit);
    // The first device of "KitTest" becomes "ROOT\LEGACY_KITTEST\0000"; its interface paths use
    // the same name and number in lower case, with "#" between the parts.
    node.instance_id = "ROOT\\LEGACY_" + upper(name_) + "\\" + number;
    node.description = device->name();
    Published published{device, 0, {}};
    // The interfaces that belong to the DOS name are added to the caller's, skipping classes
    // already listed so that none is registered twice.
    std::vector<GUID> all = interfaces;
    for (const auto& link : node.links)
        for (const GUID& g : standin_interfaces(link.dos_name))
            if (std::find(all.begin(), all.end(), g) == all.end()) all.push_back(g);
    for (const GUID& g : all) {
        std::string path = "\\\\?\\root#legacy_" + lower(name_) + "#" + number + "#" +
                           platform::guid_to_string(g, true);
        node.interfaces.push_back({g, path, device});
        published.interface_paths.push_back(path);
    }
    // Nothing is recorded until the host accepts the node, so a collision leaves both lists
    // unchanged. Without a host the device is still recorded, with group 0.
    if (khost::Host* host = Kernel::get().host()) {
        published.group = host->add_group({node}, nullptr);
        if (published.group == 0) return STATUS_OBJECT_NAME_COLLISION;
    }
    devices_.push_back(device);
    published_.push_back(std::move(published));
    return STATUS_SUCCESS;
}

void DriverObject::remove_device(const std::shared_ptr<Device>& device) {
    auto it = std::find_if(published_.begin(), published_.end(),
                           [&](const Published& p) { return p.device == device; });
    if (it != published_.end()) {
        std::uint32_t group = it->group;
        published_.erase(it);
        if (group)
            if (khost::Host* host = Kernel::get().host()) host->remove_group(group, false);
    }
    // Runs even when no publication was found, so a device that was only added is dropped too.
    devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
}

void DriverObject::add_device_object(const std::shared_ptr<Device>& device) {
    if (device && std::find(devices_.begin(), devices_.end(), device) == devices_.end())
        devices_.push_back(device);
}

void DriverObject::forget_device(const Device* device) {
    std::erase_if(devices_, [device](const auto& d) { return d.get() == device; });
}

std::vector<std::string> DriverObject::interface_paths(const Device& device) const {
    for (const auto& p : published_)
        if (p.device.get() == &device) return p.interface_paths;
    return {};
}

}  // namespace mv::dk
