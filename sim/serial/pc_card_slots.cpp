/*
 * Carries out the pccard commands by keeping two things in step: what sits in the machine's port
 * slot and, on Windows 2000 and XP, the device node that stands for it. steer_pccard parses the
 * words, settles on a slot and hands over to insert, remove or the node's stop and start. The map
 * from COM number to node links the two sides, and a slot without an entry is handled as hardware
 * alone. The order in which port and node change differs between an orderly and a surprise
 * removal.
 */
#include "sim/serial/pc_card_slots.h"

#include <map>
#include <mutex>

#include "platform/core/guid.h"
#include "platform/core/win_errors.h"
#include "platform/driverkit/kernel.h"
#include "platform/sysinfo/os_version.h"
#include "sim/serial/serial_sim_driver.h"

namespace mv::sim::serial {
namespace {

using khost::ControlReply;

// The family's device setup class, the card's description and ids.
constexpr GUID kFamilyClass = {
    0xFF646F80, 0x8DEF, 0x11D2, {0x94, 0x49, 0x00, 0x10, 0x5A, 0x07, 0x5F, 0x6B}};
constexpr const char* kHardwareId = "PCMCIA\\MERVANTO-PCMCIA-5A1C";

std::mutex g_mutex;
std::map<int, std::uint32_t> g_nodes;  // slot (COM number) -> device node

bool plug_and_play() {
    const platform::OsClass os = platform::session_os();
    return os == platform::OsClass::Win2000 || os == platform::OsClass::XP;
}

// Answers 0 for a slot without a node, which callers test for. The lock covers just the lookup, so
// it is not held while plug and play works on the node.
std::uint32_t node_of(int com) {
    std::lock_guard lock(g_mutex);
    auto it = g_nodes.find(com);
    return it == g_nodes.end() ? 0 : it->second;
}

void forget_node(int com) {
    std::lock_guard lock(g_mutex);
    g_nodes.erase(com);
}

int first_card(SerialMachine& m) {
    for (int com = 1; com <= SerialMachine::kPorts; ++com)
        if (m.port_kind(com) == PortKind::PcCard) return com;
    return 0;
}

ControlReply usage() {
    return {ERROR_INVALID_PARAMETER,
            "usage: pccard insert|eject|pull|stop|start [COMn] | pccard state"};
}

ControlReply reply_of(NTSTATUS status, const std::string& message) {
    return {NT_SUCCESS(status) ? 0 : ERROR_GEN_FAILURE, message};
}

ControlReply insert(SerialMachine& m, int com) {
    // Without a named slot COM3, COM4 and COM2 are tried in that order; COM1 is used only when
    // named.
    if (!com)
        for (int c : {3, 4, 2})
            if (m.port_kind(c) == PortKind::Empty) {
                com = c;
                break;
            }
    if (!com) return {ERROR_BUSY, "no free slot"};
    if (m.port_kind(com) != PortKind::Empty)
        return {ERROR_BUSY, "COM" + std::to_string(com) + " is taken"};
    const bool pnp = plug_and_play();
    // The card is in its slot before the node is added, so the hardware is already there when the
    // bus reports it.
    m.set_port(com, PortKind::PcCard, !pnp);
    const std::string where = "card in COM" + std::to_string(com);
    if (!pnp) return {0, where + ": one more serial controller"};
    dk::PnpNodeSpec spec;
    spec.bus = "PCMCIA";
    // The slot number at the end keeps the ids of two cards apart: a card in COM3 ends in 3, one
    // in COM4 in 4.
    spec.instance_id = std::string(kHardwareId) + "\\" + std::to_string(com);
    spec.description = "Mervanto Velorand";
    spec.hardware_ids = {kHardwareId, "PCMCIA\\MERVANTO-PCMCIA"};
    spec.setup_class = kFamilyClass;
    spec.service = "KdxVelorand";
    // The system lists the card as a serial port of its slot.
    spec.port_name = "COM" + std::to_string(com);
    spec.friendly_name = "MERVANTO PCMCIA Card (" + spec.port_name + ")";
    dk::CmPartialResource ports;
    ports.type = dk::CmPartialResource::Type::Port;
    ports.port_start = SerialMachine::port_base(com);
    // A 16550 has eight registers, so the range runs from the base to base + 7.
    ports.port_length = 8;
    dk::CmPartialResource irq;
    irq.type = dk::CmPartialResource::Type::Interrupt;
    irq.level = irq.vector = SerialMachine::port_irq(com);
    spec.resources = {ports, irq};
    std::string message;
    std::uint32_t node = dk::Kernel::get().pnp().add_node(std::move(spec), &message);
    // A zero is not stored, because node_of uses it to mean no node.
    if (node) {
        std::lock_guard lock(g_mutex);
        g_nodes[com] = node;
    }
    return {0, where + ": " + message};
}

ControlReply remove(SerialMachine& m, int com, bool surprise) {
    const std::uint32_t node = node_of(com);
    std::string message = "card out of COM" + std::to_string(com);
    if (surprise) {
        // The hardware goes first: the driver hears of it afterwards.
        m.set_port(com, PortKind::Empty);
        if (node) {
            std::string pnp;
            dk::Kernel::get().pnp().surprise_remove(node, &pnp);
            forget_node(com);
            message += ": " + pnp;
        }
        return {0, message};
    }
    // An orderly removal asks the node first. A refusal returns before the port or the map is
    // touched, so the card stays usable and eject can be tried again.
    if (node) {
        std::string pnp;
        NTSTATUS status = dk::Kernel::get().pnp().remove_node(node, &pnp);
        // A node removed already (through SetupAPI) leaves the card to take.
        if (!NT_SUCCESS(status) && status != STATUS_NO_SUCH_DEVICE)
            return {ERROR_DEVICE_IN_USE, pnp};
        forget_node(com);
        message += ": " + pnp;
    }
    m.set_port(com, PortKind::Empty);
    return {0, message};
}

}  // namespace

ControlReply steer_pccard(SerialMachine& m, const std::vector<std::string>& all) {
    // Drops the leading command word; the check keeps the iterator from stepping past the end of
    // an empty list.
    std::vector<std::string> a(all.begin() + (all.empty() ? 0 : 1), all.end());
    if (a.size() == 1 && a[0] == "state") {
        std::string text;
        for (int com = 1; com <= SerialMachine::kPorts; ++com)
            if (m.port_kind(com) == PortKind::PcCard)
                text += "COM" + std::to_string(com) + " card" +
                        (node_of(com) ? " node " + std::to_string(node_of(com)) : "") + "\n";
        return {0, text + dk::Kernel::get().pnp().describe()};
    }
    if (a.empty() || a.size() > 2) return usage();
    int com = 0;
    if (a.size() == 2) {
        com = com_port_number(a[1]);
        if (!com) return usage();
    }
    // Insert comes before the default slot is filled in: there 0 means choose a free slot, while
    // for the commands below it means the first slot holding a card.
    if (a[0] == "insert") return insert(m, com);
    if (!com) com = first_card(m);
    if (!com || m.port_kind(com) != PortKind::PcCard)
        return {ERROR_DEVICE_NOT_CONNECTED, "no card"};
    if (a[0] == "eject" || a[0] == "pull") return remove(m, com, a[0] == "pull");
    if (a[0] == "stop" || a[0] == "start") {
        const std::uint32_t node = node_of(com);
        if (!node) return {ERROR_INVALID_FUNCTION, "the card is no device node here"};
        std::string message;
        NTSTATUS status = a[0] == "stop" ? dk::Kernel::get().pnp().stop_node(node, &message)
                                         : dk::Kernel::get().pnp().start_node(node, &message);
        return reply_of(status, message);
    }
    return usage();
}

}  // namespace mv::sim::serial
