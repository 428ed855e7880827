// The process's message port: where window messages from other processes of
// the session arrive, and the connections by which this process sends and
// posts to them (frames of message_wire.h).
//
// The port listens on "window/port/<pid>.sock" under the session root. One
// accept thread takes connections and checks that the peer runs as the
// session's user (socket_peer_allowed); each accepted connection then has a
// reader thread, which hands Send and Post frames to the queue of the thread
// that owns the target window (or thread) and never waits for that thread;
// the answer is written back on the same connection by the thread that
// served the message. An opened connection has no thread of its own: the
// threads waiting for its answers read it, one at a time, so an answer
// reaches its waiter without a hand-over, and each Reply frame goes to the
// Reply it answers.
//
// Limits, so that no peer can make the port hold more than it must: an
// accepting port serves at most 64 connections at once, 8 of them from one
// process, and refuses the rest; a frame carries no more payload than its
// kind can (a Send as much as its message copies in, a Reply as much as the
// buffer its Send asked for, posts none), read in chunks as it arrives; and
// a frame that has begun must be whole within a time-out (10 s), or its
// connection is dropped. When a connection ends, every
// message still waiting for an answer on it is answered with
// ERROR_INVALID_WINDOW_HANDLE, so a sender never waits for a process that
// has died.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window/message_wire.h"
#include "platform/window/thread_queue.h"

namespace mv::platform::win {

class ProcessState;

class MessagePort {
  public:
    explicit MessagePort(ProcessState* owner) : owner_(owner) {}

    // Starts listening (once). False when the socket cannot be made.
    bool start();
    // Removes the socket file (the process is ending).
    void unlink_socket();

    // Sends a message to process `pid`; `reply` is completed with its answer,
    // or with ERROR_INVALID_WINDOW_HANDLE when the process cannot be reached
    // or goes away first. Returns the request id (forget() it on time-out).
    std::uint64_t send(DWORD pid, wire::SendBody body, const std::vector<std::uint8_t>& payload,
                       const std::shared_ptr<Reply>& reply);
    void forget(std::uint64_t id);
    // What a thread waiting for the answer of request `id` reads with
    // (ThreadQueue::wait_reply): no thread of the port reads answers, the
    // waiters do, one at a time on each connection.
    ThreadQueue::ReplyReader reader_of(std::uint64_t id);

    // Posts to a window of process `pid`. False (ERROR_INVALID_WINDOW_HANDLE)
    // when the process cannot be reached.
    bool post(DWORD pid, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    // Posts to a thread of process `pid`; `reply` tells whether it was queued.
    std::uint64_t post_thread(DWORD pid, DWORD tid, UINT message, WPARAM wparam, LPARAM lparam,
                              const std::shared_ptr<Reply>& reply);

  private:
    struct Conn;
    std::shared_ptr<Conn> connection_to(DWORD pid);
    bool write_frame(Conn& conn, wire::FrameKind kind, const void* body, std::size_t body_len,
                     const std::vector<std::uint8_t>* payload);
    bool admit(DWORD peer);
    void release(DWORD peer);
    void accept_loop(int listen_fd);
    void serve_connection(std::shared_ptr<Conn> conn);
    bool read_answer(std::uint64_t id, const Clock::time_point* deadline, int wake_fd);
    // Reads one Reply frame and completes what it answers; false when the
    // connection has ended or broke the protocol.
    bool read_reply_frame(Conn& conn);
    // Marks a connection over, forgets it and fails what waits on it.
    void end_connection(Conn& conn);
    void fail_pending(const Conn* conn);
    void deliver_send(const std::shared_ptr<Conn>& conn, const wire::SendBody& body,
                      std::vector<std::uint8_t> payload);
    void deliver_post(const wire::PostBody& body);
    void deliver_post_thread(const std::shared_ptr<Conn>& conn, const wire::PostBody& body);
    void reply(const std::shared_ptr<Conn>& conn, std::uint64_t id, LRESULT result, DWORD error,
               const std::vector<std::uint8_t>& answer);

    ProcessState* const owner_;
    std::mutex mutex_;
    // Guarded by mutex_.
    bool started_ = false;
    int listen_fd_ = -1;
    std::string path_;
    std::map<DWORD, std::shared_ptr<Conn>> out_;
    struct Pending {
        std::shared_ptr<Reply> reply;
        std::shared_ptr<Conn> conn;
        std::size_t answer_cap;  // the most payload its Reply may carry
    };
    std::map<std::uint64_t, Pending> pending_;
    int served_ = 0;  // accepted connections being served
    std::map<DWORD, int> served_by_peer_;
    std::atomic<std::uint64_t> next_id_{1};
};

// How long a frame that has begun may take to come whole (10 s); tests set
// it short before they start the processes they flood.
void set_frame_deadline_for_tests(int ms);

}  // namespace mv::platform::win
