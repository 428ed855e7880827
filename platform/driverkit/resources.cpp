/*
 * Finds controllers in the machine's description, keeps one table of claims for all devices, and
 * passes port reads and writes on to the machine. A request is built with range checks, compared
 * with other owners' claims, and recorded under g_mutex; release drops everything an owner holds.
 * Port access checks the range's own length and does not consult the table.
 */
#include "platform/driverkit/resources.h"

#include <mutex>

#include "platform/driverkit/kernel.h"

namespace mv::dk {
namespace {

struct Claim {
    const void* owner;
    ResourceRequest request;
};

std::mutex g_mutex;
std::vector<Claim> g_claims;

// Ranges are half-open, so neighbours do not clash: 0x3F8 and 0x400, each 8 long, fail the second
// test because 0x400 < 0x400 is false.
bool overlaps(const ResourceRequest::Ports& a, const ResourceRequest::Ports& b) {
    return a.base < b.base + b.length && b.base < a.base + a.length;
}

}  // namespace

NTSTATUS query_device_description(
    ConfigurationType type,
    const std::function<NTSTATUS(const ControllerDescription&)>& on_controller) {
    Machine* machine = Kernel::get().machine();
    std::vector<ControllerDescription> controllers;
    // With no machine the list stays empty, which is answered like a type that has no controllers.
    if (machine) controllers = machine->describe(type);
    if (controllers.empty()) return STATUS_OBJECT_NAME_NOT_FOUND;
    for (const ControllerDescription& c : controllers) {
        NTSTATUS status = on_controller(c);
        if (status != STATUS_SUCCESS) return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS ResourceRequest::add_interrupt(unsigned level) {
    if (level > 63) return STATUS_INVALID_PARAMETER;
    interrupts.push_back(level);
    return STATUS_SUCCESS;
}

NTSTATUS ResourceRequest::add_port_range(std::uint32_t base, std::uint32_t length) {
    // The sum is made in 64 bits so that a large base cannot wrap. Base 0xFFF8 with length 8 gives
    // 0x10000 and passes; length 9 is refused.
    if (length == 0 || base + static_cast<std::uint64_t>(length) > 0x10000)
        return STATUS_INVALID_PARAMETER;
    ports.push_back({base, length});
    return STATUS_SUCCESS;
}

NTSTATUS claim_resources(const void* owner, const ResourceRequest& request) {
    for (const auto& p : request.ports)
        if (p.length == 0 || p.base + p.length > 0x10000) return STATUS_INVALID_PARAMETER;
    std::lock_guard lock(g_mutex);
    for (const Claim& c : g_claims) {
        // An owner does not conflict with itself, so a device may claim in several calls, even
        // with overlapping ranges.
        if (c.owner == owner) continue;
        for (const auto& mine : request.ports)
            for (const auto& theirs : c.request.ports)
                if (overlaps(mine, theirs)) return STATUS_CONFLICTING_ADDRESSES;
    }
    // Reached only when no port range clashed. Interrupts are recorded without being compared.
    g_claims.push_back({owner, request});
    return STATUS_SUCCESS;
}

void release_resources(const void* owner) {
    std::lock_guard lock(g_mutex);
    std::erase_if(g_claims, [owner](const Claim& c) { return c.owner == owner; });
}

const void* port_owner(std::uint32_t port) {
    std::lock_guard lock(g_mutex);
    for (const Claim& c : g_claims)
        for (const auto& p : c.request.ports)
            if (port >= p.base && port < p.base + p.length) return c.owner;
    return nullptr;
}

std::uint8_t PortRange::in(std::uint32_t offset) const {
    Machine* machine = Kernel::get().machine();
    // A default range has length 0, so every offset fails this test.
    if (offset >= length_ || !machine) return 0xFF;
    return machine->read_port(base_ + offset);
}

void PortRange::out(std::uint32_t offset, std::uint8_t value) const {
    Machine* machine = Kernel::get().machine();
    if (offset >= length_ || !machine) return;
    machine->write_port(base_ + offset, value);
}

}  // namespace mv::dk
