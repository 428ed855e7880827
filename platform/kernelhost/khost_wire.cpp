/*
 * Builds and reads the packets of the kernel host's socket. PacketWriter appends to one buffer
 * that begins with the header, and finish fills in the size at the end. PacketReader moves a
 * position through bytes it does not own and refuses a read beyond their end, so callers chain
 * reads and stop at the first false. put_node with get_node, and join_arguments with
 * split_arguments, are pairs that must change together.
 */
#include "platform/kernelhost/khost_wire.h"

namespace mv::khost::wire {

PacketWriter::PacketWriter(Type type, std::uint32_t id) {
    Header h{};
    h.type = static_cast<std::uint16_t>(type);
    h.id = id;
    bytes(&h, sizeof h);
}

PacketWriter& PacketWriter::bytes(const void* data, size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (size) buffer_.insert(buffer_.end(), p, p + size);
    return *this;
}

PacketWriter& PacketWriter::string16(std::string_view text) {
    // The length field has 16 bits. Uncut, a text of 65536 bytes would be announced as 0 and its
    // bytes taken for the fields that follow.
    if (text.size() > 0xFFFF) text = text.substr(0, 0xFFFF);
    std::uint16_t n = static_cast<std::uint16_t>(text.size());
    bytes(&n, 2);
    return bytes(text.data(), text.size());
}

// The size is the header's first field, so it goes over the first four bytes. Call this after the
// last append; the reference lives only as long as the writer.
const std::vector<std::uint8_t>& PacketWriter::finish() {
    std::uint32_t size = static_cast<std::uint32_t>(buffer_.size());
    std::memcpy(buffer_.data(), &size, 4);
    return buffer_;
}

bool PacketReader::header(Header& h) {
    if (!record(h)) return false;
    return h.size == size_;
}

bool PacketReader::bytes(void* out, size_t size) {
    // Comparing with what is left, instead of adding to pos_, keeps a huge size from wrapping
    // around.
    if (size > left()) return false;
    if (size) std::memcpy(out, data_ + pos_, size);
    pos_ += size;
    return true;
}

// The view shares the packet's memory and must not outlive or survive a resize of that buffer.
std::optional<std::string_view> PacketReader::view(size_t size) {
    if (size > left()) return std::nullopt;
    std::string_view v(reinterpret_cast<const char*>(data_ + pos_), size);
    pos_ += size;
    return v;
}

bool PacketReader::string16(std::string& out) {
    std::uint16_t n = 0;
    if (!bytes(&n, 2)) return false;
    auto v = view(n);
    if (!v) return false;
    out.assign(*v);
    return true;
}

void put_node(PacketWriter& w, const NodeInfo& node) {
    w.u32(node.node_id).record(node.setup_class);
    w.string16(node.instance_id).string16(node.description);
    w.u32(static_cast<std::uint32_t>(node.hardware_ids.size()));
    for (const auto& id : node.hardware_ids) w.string16(id);
    w.u32(static_cast<std::uint32_t>(node.interfaces.size()));
    for (const auto& i : node.interfaces) w.record(i.interface_class).string16(i.path);
}

bool get_node(PacketReader& r, NodeInfo& node) {
    std::uint32_t n = 0;
    if (!r.u32(node.node_id) || !r.record(node.setup_class) || !r.string16(node.instance_id) ||
        !r.string16(node.description) || !r.u32(n))
        return false;
    // Each entry takes at least two bytes: a count beyond that is a lie.
    if (n > r.left() / 2) return false;
    node.hardware_ids.resize(n);
    for (auto& id : node.hardware_ids)
        if (!r.string16(id)) return false;
    // An interface takes at least 16 + 2 = 18 bytes, so with 40 bytes left a count of 3 is refused
    // before resize allocates.
    if (!r.u32(n) || n > r.left() / (sizeof(GUID) + 2)) return false;
    node.interfaces.resize(n);
    for (auto& i : node.interfaces)
        if (!r.record(i.interface_class) || !r.string16(i.path)) return false;
    return true;
}

std::string join_arguments(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) {
        out += a;
        out.push_back('\0');
    }
    return out;
}

std::optional<std::vector<std::string>> split_arguments(std::string_view bytes,
                                                        std::uint32_t count) {
    std::vector<std::string> out;
    size_t pos = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        size_t end = bytes.find('\0', pos);
        if (end == std::string_view::npos) return std::nullopt;
        out.emplace_back(bytes.substr(pos, end - pos));
        pos = end + 1;
    }
    // Count and bytes must agree: "a", NUL, "bc", NUL is 5 bytes, so count 2 ends at position 5
    // and passes, while count 1 stops at 2 and is refused.
    if (pos != bytes.size()) return std::nullopt;
    return out;
}

}  // namespace mv::khost::wire
