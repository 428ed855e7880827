/*
 * Carries device nodes from arrival to removal by sending plug-and-play and power requests through
 * each node's device stack. Adding a node creates the bus's device, lets the service's driver put
 * its own device above it, starts the stack and then publishes its interfaces with the host. Stop,
 * start, removal and power changes find the node by number and send their requests to the top of
 * the stack. The public operations hold op_mutex_ throughout, and the helpers ending in _locked
 * expect it held. The last step of a surprise removal may be left to the system worker.
 */
#include "platform/driverkit/pnp_manager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/driverkit/driver.h"
#include "platform/driverkit/kdevice.h"
#include "platform/driverkit/kernel.h"
#include "platform/driverkit/serial_port_list.h"
#include "platform/kernelhost/host.h"

namespace mv::dk {
namespace {

std::string lower(std::string s) {
    // The cast to unsigned char keeps a negative char away from tolower, for which such an
    // argument is undefined.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string hex_status(NTSTATUS status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

// The bus's device for a node: it answers the plug-and-play requests of
// its hardware, and every power request, with success.
class PhysicalDevice : public Device {
  public:
    PhysicalDevice(DriverObject& bus, std::string name) : Device(bus, std::move(name), 0x22, 0) {}

    // The bottom of the stack: a request it does not know keeps the status already in the IRP, so
    // that what the drivers above set is not overwritten.
    NTSTATUS Pnp(Irp* irp) override {
        switch (irp->minor_function()) {
            case IRP_MN_START_DEVICE:
            case IRP_MN_QUERY_STOP_DEVICE:
            case IRP_MN_CANCEL_STOP_DEVICE:
            case IRP_MN_STOP_DEVICE:
            case IRP_MN_QUERY_REMOVE_DEVICE:
            case IRP_MN_CANCEL_REMOVE_DEVICE:
            case IRP_MN_SURPRISE_REMOVAL:
            case IRP_MN_REMOVE_DEVICE:
                return STATUS_SUCCESS;
            default:
                return irp->status();
        }
    }
    NTSTATUS Power(Irp* irp) override {
        StartNextPowerIrp(irp);
        return STATUS_SUCCESS;
    }

  protected:
    // Nothing opens the bus's device by itself.
    NTSTATUS Create(Irp*) override { return STATUS_INVALID_DEVICE_REQUEST; }
};

}  // namespace

// A node starts as NotStarted, so one whose driver adds no device keeps that state and only
// `problem` says why. `physical` is the bottom of the stack and is shared, because the driver's
// add_device receives it too.
struct PnpManager::Node {
    std::uint32_t number = 0;
    PnpNodeSpec spec;
    std::shared_ptr<PhysicalDevice> physical;
    PnpNodeState state = PnpNodeState::NotStarted;
    NTSTATUS problem = STATUS_SUCCESS;
    std::uint32_t group = 0;  // the host's publication, 0 when none
    std::vector<std::string> interface_paths;
    // Set when a power request returned without allowing the next one; set_system_power then skips
    // the node and reports it busy.
    bool power_blocked = false;
};

const char* pnp_node_state_name(PnpNodeState state) {
    switch (state) {
        case PnpNodeState::Started:
            return "started";
        case PnpNodeState::NotStarted:
            return "not working";
        case PnpNodeState::Stopped:
            return "stopped";
        case PnpNodeState::SurpriseRemoved:
            return "surprise removed";
    }
    // Reached only for a value outside the enumeration.
    return "?";
}

namespace {

// Sends one request to the top of a node's stack, holding the stack's
// devices while it runs (a removal lets the driver give its device up).
NTSTATUS send(Device& physical, khost::Major major, UCHAR minor, const PnpParameters* parameters,
              PnpParameters* out = nullptr) {
    // A remove request can make the driver drop its device while that device's own code is still
    // running. These references keep each device of the stack alive until the call has returned.
    std::vector<std::shared_ptr<khost::Device>> held;
    for (Device* d = &physical; d; d = d->upper_device()) held.push_back(d->shared_from_this());
    Device* top = physical.stack_top();
    Irp irp(*top, major, minor);
    // The IRP works on a copy, so the caller's parameters stay as they were; changes made by the
    // drivers are seen only through `out`.
    if (parameters) irp.parameters() = *parameters;
    NTSTATUS status = top->call(&irp);
    if (out) *out = irp.parameters();
    return status;
}

}  // namespace

// The pointer is good only while op_mutex_ is held and the node is still in nodes_;
// finish_removal_locked takes it out.
PnpManager::Node* PnpManager::find_locked(std::uint32_t number) {
    auto it = nodes_.find(number);
    return it == nodes_.end() ? nullptr : it->second.get();
}

std::uint32_t PnpManager::add_node(PnpNodeSpec spec, std::string* message) {
    std::lock_guard op(op_mutex_);
    // Instance ids are compared without regard to case. A surprise-removed node whose files are
    // still open is still in the map, so the same instance cannot return until that removal has
    // finished.
    for (const auto& [n, node] : nodes_)
        if (lower(node->spec.instance_id) == lower(spec.instance_id)) {
            *message = spec.instance_id + " is present already";
            return 0;
        }
    auto node = std::make_shared<Node>();
    node->number = next_node_++;
    // One driver object per bus name, made at its first node and kept in buses_, since the
    // physical devices are constructed with a reference to it.
    auto& bus = buses_[spec.bus];
    if (!bus) bus = std::make_unique<DriverObject>(spec.bus, services_registry_path(spec.bus));
    char name[48];
    std::snprintf(name, sizeof name, "\\Device\\%sPdo%u", spec.bus.c_str(), node->number);
    node->physical = std::make_shared<PhysicalDevice>(*bus, name);
    // The spec is moved here, so everything below must read node->spec.
    node->spec = std::move(spec);
    nodes_[node->number] = node;
    if (!node->spec.port_name.empty())
        add_listed_port(node->spec.instance_id, node->spec.port_name, node->spec.friendly_name);

    std::string driver_message;
    // Runs with op_mutex_ held and takes the loading lock inside it. Code that runs under the
    // loading lock must therefore not call back into these operations.
    NTSTATUS status = Kernel::get().use_driver(
        node->spec.service,
        [&](DriverObject& driver) {
            if (!driver.add_device) return STATUS_NOT_SUPPORTED;
            return driver.add_device(driver, node->physical);
        },
        &driver_message);
    // Success alone is not enough: a driver may return success without attaching a device above
    // the physical one, and the node then gets STATUS_NO_SUCH_DEVICE as its problem.
    if (!NT_SUCCESS(status) || node->physical->upper_device() == nullptr) {
        node->problem = NT_SUCCESS(status) ? STATUS_NO_SUCH_DEVICE : status;
        *message = "node " + std::to_string(node->number) + " " + node->spec.instance_id +
                   ": no device added by " + node->spec.service + " (" + driver_message + ", " +
                   hex_status(node->problem) + ")";
        // The driver may have been loaded just for this node. The node itself stays listed as not
        // working, so its number is still answered.
        Kernel::get().unload_if_unused(node->spec.service);
        return node->number;
    }
    start_locked(*node, message);
    return node->number;
}

// Answers a pointer into the list, valid only as long as the list is unchanged, or null when no
// entry has the type.
const CmPartialResource* first_resource(const CmResourceList& list, CmPartialResource::Type type) {
    for (const CmPartialResource& r : list)
        if (r.type == type) return &r;
    return nullptr;
}

// Shared by add_node and start_node, which makes a restart use the same resources as the first
// start. Raw and translated lists are the same here.
NTSTATUS PnpManager::start_locked(Node& node, std::string* message) {
    PnpParameters p;
    p.allocated = node.spec.resources;
    p.translated = node.spec.resources;
    NTSTATUS status = send(*node.physical, khost::Major::Pnp, IRP_MN_START_DEVICE, &p);
    const std::string name = "node " + std::to_string(node.number) + " " + node.spec.instance_id;
    if (!NT_SUCCESS(status)) {
        node.state = PnpNodeState::NotStarted;
        node.problem = status;
        *message = name + " does not work: start failed with " + hex_status(status);
        return status;
    }
    node.state = PnpNodeState::Started;
    node.problem = STATUS_SUCCESS;
    // Published only after the driver accepted the start, so that arrival is not announced for a
    // device that failed.
    publish_locked(node);
    *message = name + " started";
    return status;
}

void PnpManager::publish_locked(Node& node) {
    // Stopping does not withdraw the publication, so a restarted node still has its group and must
    // not be announced a second time.
    if (node.group) return;
    khost::Host* host = Kernel::get().host();
    khost::NodeSpec spec;
    spec.setup_class = node.spec.setup_class;
    spec.instance_id = node.spec.instance_id;
    spec.description = node.spec.description;
    spec.hardware_ids = node.spec.hardware_ids;
    std::string base = lower(node.spec.instance_id);
    // Device paths cannot contain the id's backslashes. "PCMCIA\MERVANTO-PCMCIA-5A1C\1" becomes
    // "pcmcia#mervanto-pcmcia-5a1c#1", and each path is "\\?\" + that + "#" + the interface's
    // GUID.
    std::replace(base.begin(), base.end(), '\\', '#');
    Device* top = node.physical->stack_top();
    auto top_ptr = std::static_pointer_cast<Device>(top->shared_from_this());
    node.interface_paths.clear();
    // Interfaces registered by any device of the stack are collected, but each one is published
    // with the top device, so that opens pass through the whole stack.
    for (Device* d = top; d; d = d->lower_device())
        for (const GUID& g : d->registered_interfaces()) {
            std::string path = "\\\\?\\" + base + "#" + platform::guid_to_string(g, true);
            spec.interfaces.push_back({g, path, top_ptr});
            node.interface_paths.push_back(path);
        }
    const std::uint32_t number = node.number;
    if (host)
        node.group = host->add_group({spec}, nullptr, [this, number] {
            std::string message;
            return NT_SUCCESS(remove_node(number, &message));
        });
}

NTSTATUS PnpManager::stop_node(std::uint32_t number, std::string* message) {
    std::lock_guard op(op_mutex_);
    Node* node = find_locked(number);
    // The comma expression sets the message and returns the status to its right; the other early
    // returns use the same form.
    if (!node) return *message = "no such node", STATUS_NO_SUCH_DEVICE;
    if (node->state != PnpNodeState::Started)
        return *message = "node is " + std::string(pnp_node_state_name(node->state)),
               STATUS_INVALID_DEVICE_REQUEST;
    NTSTATUS status = send(*node->physical, khost::Major::Pnp, IRP_MN_QUERY_STOP_DEVICE, nullptr);
    if (!NT_SUCCESS(status)) {
        // Drivers that agreed before another refused are waiting for a stop, and the cancel
        // returns them to normal work.
        send(*node->physical, khost::Major::Pnp, IRP_MN_CANCEL_STOP_DEVICE, nullptr);
        *message = "stop refused: " + hex_status(status);
        return status;
    }
    status = send(*node->physical, khost::Major::Pnp, IRP_MN_STOP_DEVICE, nullptr);
    node->state = PnpNodeState::Stopped;
    *message = "node " + std::to_string(number) + " stopped";
    return STATUS_SUCCESS;
}

NTSTATUS PnpManager::start_node(std::uint32_t number, std::string* message) {
    std::lock_guard op(op_mutex_);
    Node* node = find_locked(number);
    if (!node) return *message = "no such node", STATUS_NO_SUCH_DEVICE;
    if (node->state == PnpNodeState::Started) return *message = "started already", STATUS_SUCCESS;
    // Without a device above the physical one there is no function driver to start; the bus's
    // device alone would answer success.
    if (node->state == PnpNodeState::SurpriseRemoved || !node->physical->upper_device())
        return *message = "node cannot start", STATUS_INVALID_DEVICE_REQUEST;
    return start_locked(*node, message);
}

NTSTATUS PnpManager::remove_node(std::uint32_t number, std::string* message) {
    std::lock_guard op(op_mutex_);
    Node* node = find_locked(number);
    if (!node) return *message = "no such node", STATUS_NO_SUCH_DEVICE;
    if (node->state == PnpNodeState::SurpriseRemoved)
        return *message = "removal pending", STATUS_DELETE_PENDING;
    // A node without a function driver has nobody to ask and goes straight to the withdrawal.
    if (node->physical->upper_device()) {
        NTSTATUS status =
            send(*node->physical, khost::Major::Pnp, IRP_MN_QUERY_REMOVE_DEVICE, nullptr);
        if (!NT_SUCCESS(status)) {
            send(*node->physical, khost::Major::Pnp, IRP_MN_CANCEL_REMOVE_DEVICE, nullptr);
            *message = "removal refused by the driver: " + hex_status(status);
            return status;
        }
    }
    if (node->group) {
        khost::Host* host = Kernel::get().host();
        // The driver has already agreed at this point, so a refusal here must be followed by a
        // cancel to it. The group is kept, and the node goes on as before.
        if (host && !host->remove_group(node->group, true)) {
            send(*node->physical, khost::Major::Pnp, IRP_MN_CANCEL_REMOVE_DEVICE, nullptr);
            *message = "removal refused by a window";
            return STATUS_DEVICE_BUSY;
        }
        node->group = 0;
    }
    // Erases the node, so `node` must not be used after this call; the message is built from the
    // number.
    finish_removal_locked(number);
    *message = "node " + std::to_string(number) + " removed";
    return STATUS_SUCCESS;
}

NTSTATUS PnpManager::surprise_remove(std::uint32_t number, std::string* message) {
    std::lock_guard op(op_mutex_);
    Node* node = find_locked(number);
    if (!node) return *message = "no such node", STATUS_NO_SUCH_DEVICE;
    if (node->state == PnpNodeState::SurpriseRemoved)
        return *message = "removal pending", STATUS_DELETE_PENDING;
    // Unlike remove_node, nothing is asked: the driver is told, and the publication is withdrawn
    // without a chance to refuse.
    if (node->physical->upper_device())
        send(*node->physical, khost::Major::Pnp, IRP_MN_SURPRISE_REMOVAL, nullptr);
    node->state = PnpNodeState::SurpriseRemoved;
    if (node->group) {
        if (khost::Host* host = Kernel::get().host()) host->remove_group(node->group, false);
        node->group = 0;
    }
    // The remove request has to wait for open files. The node stays in nodes_ in this state until
    // device_released finds it closed.
    if (files_open_locked(*node)) {
        *message = "node " + std::to_string(number) + " surprise removed; removal when closed";
        return STATUS_SUCCESS;
    }
    finish_removal_locked(number);
    *message = "node " + std::to_string(number) + " removed";
    return STATUS_SUCCESS;
}

bool PnpManager::files_open_locked(const Node& node) {
    for (Device* d = node.physical.get(); d; d = d->upper_device())
        if (d->open_files() > 0) return true;
    return false;
}

void PnpManager::finish_removal_locked(std::uint32_t number) {
    auto it = nodes_.find(number);
    if (it == nodes_.end()) return;
    // This reference keeps the node alive after the erase, since the remove request and the
    // service name below still need it.
    std::shared_ptr<Node> node = it->second;
    nodes_.erase(it);
    if (!node->spec.port_name.empty()) remove_listed_port(node->spec.instance_id);
    if (node->physical->upper_device())
        send(*node->physical, khost::Major::Pnp, IRP_MN_REMOVE_DEVICE, nullptr);
    // Must follow the remove request, in which the driver gives its device up; before that the
    // driver still has a device and would not count as unused.
    Kernel::get().unload_if_unused(node->spec.service);
}

void PnpManager::device_released(const Device& device) {
    // Only devices of a stack; the check runs on the worker, never under the
    // caller (the host's request thread, which a removal may be waiting for).
    if (!device.lower_device() && !device.upper_device()) return;
    Kernel::get().worker().post([this] {
        std::lock_guard op(op_mutex_);
        // Numbers are gathered first because finish_removal_locked erases from nodes_, which would
        // invalidate the loop's iterator. A repeated notice does no harm: it finds no node left to
        // finish.
        std::vector<std::uint32_t> done;
        for (const auto& [n, node] : nodes_)
            if (node->state == PnpNodeState::SurpriseRemoved && !files_open_locked(*node))
                done.push_back(n);
        for (std::uint32_t n : done) finish_removal_locked(n);
    });
}

// A failing or busy node does not stop the round. The result is the last failure met, while the
// message has a line for each started node, such as "node 2: power state 4 0x00000000".
NTSTATUS PnpManager::set_system_power(int state, std::string* message) {
    std::lock_guard op(op_mutex_);
    NTSTATUS result = STATUS_SUCCESS;
    *message = "";
    for (auto& [n, node] : nodes_) {
        if (node->state != PnpNodeState::Started) continue;
        std::string name = "node " + std::to_string(n);
        if (node->power_blocked) {
            *message += name + ": a power request is still in progress\n";
            result = STATUS_DEVICE_BUSY;
            continue;
        }
        PnpParameters p;
        p.power_type = PowerStateType::System;
        p.power_state = state;
        PnpParameters out;
        NTSTATUS status = send(*node->physical, khost::Major::Power, IRP_MN_SET_POWER, &p, &out);
        // Read from the IRP's parameters after the call: a driver that has not allowed the next
        // power request blocks later ones for this node.
        if (!out.next_power_may_start) node->power_blocked = true;
        if (!NT_SUCCESS(status)) result = status;
        *message +=
            name + ": power state " + std::to_string(state) + " " + hex_status(status) + "\n";
    }
    return result;
}

// Answers copies taken under the lock, so the caller may read them freely while nodes change.
std::vector<PnpManager::NodeInfo> PnpManager::nodes() {
    std::lock_guard op(op_mutex_);
    std::vector<NodeInfo> list;
    for (const auto& [n, node] : nodes_) {
        Device* top = node->physical->stack_top();
        // When the physical device is itself the top, no function driver is attached and the
        // device name is left empty.
        list.push_back({n, node->spec.instance_id, node->spec.service, node->state, node->problem,
                        node->interface_paths, top == node->physical.get() ? "" : top->name()});
    }
    return list;
}

std::string PnpManager::describe() {
    std::string text;
    // nodes() takes and releases op_mutex_ itself, so this must not be called with the lock held.
    // The status is shown only for nodes that did not start.
    for (const NodeInfo& n : nodes()) {
        text += std::to_string(n.number) + " " + n.instance_id + " " + n.service + " " +
                pnp_node_state_name(n.state);
        if (!n.device.empty()) text += " " + n.device;
        if (n.state == PnpNodeState::NotStarted) text += " (" + hex_status(n.problem) + ")";
        text += "\n";
        for (const auto& p : n.interface_paths) text += "  " + p + "\n";
    }
    return text;
}

}  // namespace mv::dk
