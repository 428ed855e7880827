// The records that cross the kernel host's socket.
//
// Every connection to the kernel host is a SOCK_SEQPACKET Unix socket, so one
// packet is one message: a 16-byte header, then a fixed record of the type,
// then the variable bytes the record counts. Fields are little-endian and
// fixed-width. The first message of a connection says what it is:
//   Open / Join / Pull   a file connection: one open device file
//                 (CreateFile), a duplicate made for this process by another
//                 one, or one taken from another process's handle
//                 (DuplicateHandle either way);
//                 then Read, Write, Ioctl, Cancel, Duplicate, Bind, Unbind,
//                 Close requests,
//                 each with an id whose Complete comes back on the same
//                 connection;
//   Control       one steering request (simulated hardware, plug and play)
//                 answered by ControlReply;
//   Enumerate     the present device nodes and their interfaces;
//   NotifyHello   the process's notice connection (device-change notices).
// A receiver checks every length against the packet before it reads.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/guid.h"
#include "platform/core/win_types.h"

namespace mv::khost::wire {

// The records are written as the machine holds them.
static_assert(std::endian::native == std::endian::little);

// Largest data part of a read, write or control transfer.
inline constexpr std::uint32_t kMaxData = 64 * 1024;
// Largest packet: header, the biggest fixed record, data.
inline constexpr std::uint32_t kMaxPacket = kMaxData + 256;

enum class Type : std::uint16_t {
    // First message of a connection (client to host).
    Open = 1,
    Join = 2,
    Control = 3,
    Enumerate = 4,
    NotifyHello = 5,
    Pull = 6,
    // Requests on a file connection.
    Read = 16,
    Write = 17,
    Ioctl = 18,
    Cancel = 19,
    Duplicate = 20,
    Close = 21,
    Bind = 22,
    Unbind = 23,
    // Notice connection.
    NotifyRegister = 32,
    NotifyUnregister = 33,
    NoticeReply = 34,
    // Host to client.
    OpenReply = 64,
    Complete = 65,
    DuplicateReply = 66,
    ControlReply = 67,
    EnumerateReply = 68,
    Notice = 69,
    CloseReply = 70,
};

struct Header {
    std::uint32_t size;  // whole packet, header included
    std::uint16_t type;
    std::uint16_t reserved;
    std::uint32_t id;  // request id (file connection), notice sequence ...
    std::uint32_t reserved2;
};
static_assert(sizeof(Header) == 16);
static_assert(offsetof(Header, type) == 4 && offsetof(Header, id) == 8);

// Open: followed by name_length bytes of the device name as given to CreateFile.
struct OpenRecord {
    std::uint32_t access;
    std::uint32_t share;
    std::uint32_t disposition;
    std::uint32_t flags;
    std::uint32_t name_length;
    std::uint32_t reserved;
};
static_assert(sizeof(OpenRecord) == 24);

// Join: the handle value a duplicate was given in the joining process.
struct JoinRecord {
    std::uint32_t handle_value;
    std::uint32_t reserved;
};
static_assert(sizeof(JoinRecord) == 8);

// Pull: a handle of another process whose open the sender wants too.
struct PullRecord {
    std::uint32_t source_pid;
    std::uint32_t source_handle;
};
static_assert(sizeof(PullRecord) == 8);

// Bind / Unbind: the handle value under which the sender's process holds
// this file connection (so that another process can pull it).
struct BindRecord {
    std::uint32_t handle_value;
    std::uint32_t reserved;
};
static_assert(sizeof(BindRecord) == 8);

// OpenReply answers Open, Join and Pull.
struct OpenReplyRecord {
    std::int32_t status;  // NTSTATUS
    std::uint32_t flags;  // the file's CreateFile flags (FILE_FLAG_OVERLAPPED ...)
    std::uint64_t file_id;
    std::uint32_t access;
    std::uint32_t reserved;
};
static_assert(sizeof(OpenReplyRecord) == 24);
static_assert(offsetof(OpenReplyRecord, file_id) == 8);

// Read: no data. Write: followed by `length` bytes.
struct TransferRecord {
    std::uint32_t length;
    std::uint32_t thread_id;
};
static_assert(sizeof(TransferRecord) == 8);

// Ioctl: followed by input_length bytes.
struct IoctlRecord {
    std::uint32_t code;
    std::uint32_t input_length;
    std::uint32_t output_length;
    std::uint32_t thread_id;
};
static_assert(sizeof(IoctlRecord) == 16);

// Complete: followed by data_length bytes of output (only when the request
// had an output length and its status is not an error).
struct CompleteRecord {
    std::int32_t status;
    std::uint32_t data_length;
    std::uint64_t information;
};
static_assert(sizeof(CompleteRecord) == 16);
static_assert(offsetof(CompleteRecord, information) == 8);

// Duplicate: make the file reachable from another process.
struct DuplicateRecord {
    std::uint32_t target_pid;
    std::uint32_t reserved;
};
static_assert(sizeof(DuplicateRecord) == 8);

struct DuplicateReplyRecord {
    std::int32_t status;
    std::uint32_t handle_value;
};
static_assert(sizeof(DuplicateReplyRecord) == 8);

// Control: followed by argument_bytes of NUL-terminated arguments.
struct ControlRecord {
    std::uint32_t argument_count;
    std::uint32_t argument_bytes;
};
static_assert(sizeof(ControlRecord) == 8);

// ControlReply: followed by text_length bytes of text (no terminator).
struct ControlReplyRecord {
    std::uint32_t error;  // Win32 error code, 0 for success
    std::uint32_t text_length;
};
static_assert(sizeof(ControlReplyRecord) == 8);

// EnumerateReply: followed by `bytes` of node entries, each written by
// put_node below.
struct EnumerateReplyRecord {
    std::uint32_t node_count;
    std::uint32_t bytes;
};
static_assert(sizeof(EnumerateReplyRecord) == 8);

// Notice registration kinds (the device types of the broadcast records).
inline constexpr std::uint32_t kNotifyDeviceInterface = 5;
inline constexpr std::uint32_t kNotifyHandle = 6;

struct NotifyRegisterRecord {
    std::uint32_t registration;  // the process's id of the registration
    std::uint32_t kind;          // kNotifyDeviceInterface or kNotifyHandle
    std::uint64_t file_id;       // kNotifyHandle: the file the handle names
    GUID interface_class;        // kNotifyDeviceInterface
};
static_assert(sizeof(NotifyRegisterRecord) == 32);
static_assert(offsetof(NotifyRegisterRecord, interface_class) == 16);

struct NotifyUnregisterRecord {
    std::uint32_t registration;
    std::uint32_t reserved;
};
static_assert(sizeof(NotifyUnregisterRecord) == 8);

// Notice (header id = sequence number): followed by path_length bytes (the
// interface path of an interface notice).
struct NoticeRecord {
    std::uint32_t registration;
    std::uint32_t event;        // DBT_DEVICEARRIVAL ...
    std::uint32_t wants_reply;  // 1: answer with NoticeReply (a removal query)
    std::uint32_t path_length;
    GUID interface_class;
};
static_assert(sizeof(NoticeRecord) == 32);

struct NoticeReplyRecord {
    std::int64_t result;  // what the window procedure answered
};
static_assert(sizeof(NoticeReplyRecord) == 8);

// A present device node as enumeration hands it out.
struct NodeInterface {
    GUID interface_class;
    std::string path;
};
struct NodeInfo {
    std::uint32_t node_id = 0;
    GUID setup_class{};
    std::string instance_id;
    std::string description;
    std::vector<std::string> hardware_ids;
    std::vector<NodeInterface> interfaces;
};

// --- building and reading packets ---------------------------------------

class PacketWriter {
  public:
    PacketWriter(Type type, std::uint32_t id);
    template <class Record>
    PacketWriter& record(const Record& r) {
        return bytes(&r, sizeof r);
    }
    PacketWriter& bytes(const void* data, size_t size);
    PacketWriter& string16(std::string_view text);  // 16-bit length, then the bytes
    PacketWriter& u32(std::uint32_t v) { return bytes(&v, 4); }
    // Sets the header's size and hands out the packet.
    const std::vector<std::uint8_t>& finish();

  private:
    std::vector<std::uint8_t> buffer_;
};

class PacketReader {
  public:
    PacketReader(const std::uint8_t* data, size_t size) : data_(data), size_(size) {}
    // False when the packet is shorter than the header or its size field lies.
    bool header(Header& h);
    template <class Record>
    bool record(Record& r) {
        return bytes(&r, sizeof r);
    }
    bool bytes(void* out, size_t size);
    // A view of the next `size` bytes, or nullopt when fewer are left.
    std::optional<std::string_view> view(size_t size);
    bool string16(std::string& out);
    bool u32(std::uint32_t& v) { return bytes(&v, 4); }
    size_t left() const { return size_ - pos_; }

  private:
    const std::uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

void put_node(PacketWriter& w, const NodeInfo& node);
bool get_node(PacketReader& r, NodeInfo& node);

// Control arguments: each NUL-terminated.
std::string join_arguments(const std::vector<std::string>& args);
std::optional<std::vector<std::string>> split_arguments(std::string_view bytes,
                                                        std::uint32_t count);

}  // namespace mv::khost::wire
