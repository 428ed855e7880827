// The plug-and-play manager of the kernel host: the device nodes that a bus
// reports (the PC-card slot reports an inserted card), each with the bus's
// device for it and the resources it decodes, the function driver that
// the node names loaded and its device added, and the requests that start,
// stop and remove the node; the power requests of the system's power
// changes; and the publication of every started node with its device
// interfaces (SetupAPI lists them; windows registered for the interface
// class hear their arrival and removal).
//
// Node states: started; not started (the driver failed the start, or none
// could be added: the node "does not work"); stopped (query stop and stop,
// for a new resource assignment); surprise removed (the hardware is gone:
// the driver has been told, requests fail, and the removal completes once
// the last file of the node's devices has closed); removed (forgotten).
//
// A driver is loaded when the first node names it and unloaded when its
// last device has been removed. Operations run one at a time; the removal
// that follows a surprise removal runs on the kernel's system worker.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/guid.h"
#include "platform/core/win_types.h"
#include "platform/driverkit/pnp_types.h"

namespace mv::dk {

class Device;
class DriverObject;

struct PnpNodeSpec {
    std::string bus = "PCMCIA";  // the bus that reports it
    std::string instance_id;     // "PCMCIA\MERVANTO-PCMCIA-5A1C\1"
    std::string description;
    std::vector<std::string> hardware_ids;
    GUID setup_class{};
    std::string service;  // the function driver ("KdxVelorand")
    // A device the system lists as a serial port: its port ("COM3") and the
    // name shown for it (serial_port_list.h); empty for others.
    std::string port_name;
    std::string friendly_name;
    CmResourceList resources;
};

enum class PnpNodeState { Started, NotStarted, Stopped, SurpriseRemoved };
const char* pnp_node_state_name(PnpNodeState state);

class PnpManager {
  public:
    PnpManager() = default;
    PnpManager(const PnpManager&) = delete;
    PnpManager& operator=(const PnpManager&) = delete;

    // A node the bus found: its driver's device added and started. Answers
    // the node's number (also when the start failed: the node then does not
    // work), or 0 when its instance is present already.
    std::uint32_t add_node(PnpNodeSpec spec, std::string* message);
    // Query stop, then stop (a refused query is cancelled and answered).
    NTSTATUS stop_node(std::uint32_t node, std::string* message);
    // Starts a stopped (or not started) node again with its resources.
    NTSTATUS start_node(std::uint32_t node, std::string* message);
    // An orderly removal: the driver and the windows registered on the
    // node's handles are asked first; a refusal keeps the node.
    NTSTATUS remove_node(std::uint32_t node, std::string* message);
    // The hardware has gone.
    NTSTATUS surprise_remove(std::uint32_t node, std::string* message);
    // A power request to every started node (system state 1 working,
    // 4 sleeping).
    NTSTATUS set_system_power(int state, std::string* message);

    struct NodeInfo {
        std::uint32_t number;
        std::string instance_id;
        std::string service;
        PnpNodeState state;
        NTSTATUS problem;  // the failed start's status
        std::vector<std::string> interface_paths;
        std::string device;  // the function driver's device ("\Device\KdxVelorandDevice0")
    };
    std::vector<NodeInfo> nodes();
    std::string describe();

    // The kernel's notice that a device's last file has closed.
    void device_released(const Device& device);

  private:
    struct Node;
    NTSTATUS start_locked(Node& node, std::string* message);
    void publish_locked(Node& node);
    void finish_removal_locked(std::uint32_t number);
    bool files_open_locked(const Node& node);
    Node* find_locked(std::uint32_t number);

    std::mutex op_mutex_;  // one operation at a time; guards nodes_
    std::map<std::uint32_t, std::shared_ptr<Node>> nodes_;
    std::map<std::string, std::unique_ptr<DriverObject>> buses_;
    std::uint32_t next_node_ = 1;
};

}  // namespace mv::dk
