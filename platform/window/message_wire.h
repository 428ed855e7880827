// The records that carry window messages between the processes of a session.
//
// Every process that has a message queue listens on one Unix socket under the
// session root ("window/port/<pid>.sock"). A process that sends or posts to a
// window of another process opens one connection to that process and keeps
// it; on it the opener writes Send, Post and PostThread frames and the other
// side answers Send and PostThread frames with Reply frames, in any order,
// matched by id. Every frame is a fixed 16-byte header followed by a fixed
// body and, for Send and Reply, the marshalled bytes of the message. All
// fields are little-endian.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace mv::platform::wire {

static_assert(std::endian::native == std::endian::little, "frames are written as in memory");

inline constexpr std::uint32_t kFrameMagic = 0x4D57564Du;  // "MVWM"
// Largest marshalled payload of one frame (a WM_COPYDATA block, a text).
inline constexpr std::uint32_t kMaxPayload = 4u << 20;

enum class FrameKind : std::uint16_t {
    Send = 1,        // SendBody + payload: a sent message waiting for its result
    Post = 2,        // PostBody: a posted message for a window
    PostThread = 3,  // PostBody: a posted message for a thread, answered by Reply
    Reply = 4,       // ReplyBody + payload: the result of a Send or PostThread
};

struct FrameHeader {
    std::uint32_t magic;
    std::uint16_t kind;
    std::uint16_t reserved;
    std::uint32_t body_len;  // bytes after this header
    std::uint32_t reserved2;
};
static_assert(sizeof(FrameHeader) == 16);

// How the message's pointer argument travels (see message_marshal.h).
struct SendBody {
    std::uint64_t id;
    std::uint32_t hwnd;
    std::uint32_t message;
    std::uint64_t wparam;
    std::int64_t lparam;      // the number, for messages that carry no pointer
    std::uint32_t marshal;    // message_marshal.h Marshal
    std::uint32_t out_cap;    // bytes the receiver may answer with
    std::uint64_t copy_data;  // COPYDATASTRUCT.dwData
    std::uint32_t sender_pid;
    std::uint32_t sender_tid;
    std::uint32_t payload_len;
    std::uint32_t reserved;
};
static_assert(sizeof(SendBody) == 64);
static_assert(offsetof(SendBody, wparam) == 16);
static_assert(offsetof(SendBody, marshal) == 32);
static_assert(offsetof(SendBody, copy_data) == 40);
static_assert(offsetof(SendBody, payload_len) == 56);

struct PostBody {
    std::uint64_t id;      // PostThread: matched by the Reply; Post: 0
    std::uint32_t target;  // the window (Post) or the thread id (PostThread)
    std::uint32_t message;
    std::uint64_t wparam;
    std::int64_t lparam;
};
static_assert(sizeof(PostBody) == 32);

struct ReplyBody {
    std::uint64_t id;
    std::int64_t result;
    std::uint32_t error;  // the receiver's last error when the message was not delivered
    std::uint32_t payload_len;
};
static_assert(sizeof(ReplyBody) == 24);

}  // namespace mv::platform::wire
