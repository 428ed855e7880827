// The one record of driver state that every process which loads PvWave32
// shares: it lies in the driver's shared data section, so all of them see the
// same bytes. Every field has a fixed width; handles and window handles are
// 32-bit and valid session-wide (window handles) or in the process that made
// them (kernel handles, such as the device handle of the opener). A value the
// application hands over as pointer-sized (a callback, an instance value, a
// wave header's address) is kept whole in 64 bits: it means something only
// in the process that owns the slot or row it lies in.
//
// Fields follow one another in the record's documented order; the additions
// that let several processes share the record safely (who holds a slot, the
// chores asked of a slot's process, who runs a wait or an open) come last.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/win_types.h"
#include "platform/memory/shared_lock.h"

namespace mv::wave {

inline constexpr int kSlotCount = 10;
inline constexpr int kQueueRows = 128;
inline constexpr LONG kQueueLimit = 127;  // buffers a queue holds at most
inline constexpr int kMixerClients = 10;
inline constexpr int kShortRequests = 8;
inline constexpr int kLongMailboxes = 3;
inline constexpr int kLongRequests = 2;  // long-event requests stand on the first two
inline constexpr int kLongMailboxBytes = 258;
inline constexpr int kLastLongEventBytes = 264;
inline constexpr int kPendingCommands = 8;
inline constexpr int kIpRingEntries = 128;
inline constexpr int kMixBytes = 2000;
inline constexpr int kScratchBytes = 131072;
inline constexpr int kProgramNameBytes = 20;
// The open/close word, the reset states and the completion rows when idle;
// slot fields (held, full duplex) when none.
inline constexpr LONG kIdle = -1;
inline constexpr LONG kNoSlot = -1;

using Flag = std::uint32_t;
using Address = std::uint64_t;

// An open mixer handle (the mixer's part of the record).
struct MixerClient {
    Flag in_use;
    HANDLE mixer;
    Address callback;
    Address instance;
    DWORD open_flags;
    DWORD owner_pid;
    std::uint64_t owner_start;
};
static_assert(sizeof(MixerClient) == 40);

// What a slot's process is asked to do for it by another process (or thread).
enum Chore : DWORD {
    kChoreSubmit = 1,       // submit the slot's queued rows
    kChoreReturnRows = 2,   // return the rows a reset took away
    kChoreStreamReset = 4,  // run the stream thread's reset
    kChoreHeaderDone = 8,   // give the client back the header named in done_header
};

// A stream of a wave device (wave-in streams leave channels and loop count
// unused; the bridge's streams are laid out the same way).
struct StreamSlot {
    Flag in_use;
    HANDLE wave;
    Address callback;
    Address instance;
    DWORD open_flags;  // bits 16 to 18: the callback type
    DWORD format_tag;
    DWORD block_align;
    DWORD sample_rate;
    DWORD channels;
    DWORD loop_count;
    DWORD position;  // client bytes played or delivered
    HANDLE stream_handle;
    DWORD thread_command;
    DWORD in_flight;  // device requests of the stream not yet completed
    Address submit_buffer;
    DWORD submit_length;
    WORD submit_row;
    WORD reserved1;
    Address completion_block;
    HANDLE go_event;
    HANDLE done_event;
    HANDLE thread;
    DWORD thread_result;
    DWORD owner_pid;
    DWORD chores;  // Chore bits
    std::uint64_t owner_start;
    // The stream reset asked of the slot's thread takes the rows queued
    // before it was asked: those whose serial is below this.
    DWORD reset_limit;
    // The header (its low 32 bits) that the hidden application declared
    // played in a held playback slot.
    DWORD done_header;
};
static_assert(sizeof(StreamSlot) == 128);
static_assert(offsetof(StreamSlot, stream_handle) == 52);
static_assert(offsetof(StreamSlot, completion_block) == 80);
static_assert(offsetof(StreamSlot, owner_pid) == 104);

enum RowState : DWORD {
    kRowFree = 0,
    kRowQueued = 1,
    kRowSubmitted = 2,
    kRowReturning = 3,   // taken away by a reset; its owner gives it back
    kRowSubmitting = 4,  // handed to the stream thread, not yet issued
};

// A queued buffer. Wave-out rows hold the converted data in a block of their
// own; wave-in rows read into a block of their own (memory not 0) or into the
// tail of the client's buffer.
struct QueueRow {
    LONG slot;  // kNoSlot when free
    HANDLE memory;
    Address data;
    DWORD length;
    DWORD spare;
    DWORD state;   // RowState
    DWORD serial;  // the order it was queued in
    Address header;
};
static_assert(sizeof(QueueRow) == 40);

struct QueueIndexes {
    LONG write;
    LONG submit;  // next to submit
    LONG read;
    LONG count;  // rows from read to write
};

struct StreamMarkers {
    Flag any_open;
    LONG completion_row;  // row whose completion runs, kIdle when none
    LONG reset_state;     // 0 while a reset runs, kIdle otherwise
};

struct IpRingEntry {
    DWORD left;
    DWORD offset;
    DWORD length;
    DWORD scratch;
    DWORD scratch_release;
    DWORD reserved;
    Address header;
};
static_assert(sizeof(IpRingEntry) == 32);

struct IpInPart {
    StreamSlot stream;
    WORD open;
    WORD resetting;  // 1 while an IP-in reset runs
    Flag stopped;
    BYTE phone_in_mix[kMixBytes];
    BYTE phone_out_mix[kMixBytes];
    IpRingEntry ring[kIpRingEntries];
    LONG write;
    LONG read;
    LONG count;
    DWORD reserved2;
};

struct IpOutPart {
    StreamSlot stream;
    WORD open;
    WORD reserved;
    Flag paused;
    IpRingEntry ring[kIpRingEntries];
    LONG write;
    LONG read;
    LONG count;
    DWORD block_align;
};

struct DriverRecord {
    HANDLE device;  // INVALID_HANDLE_VALUE when closed; 0 for a demo window
    DWORD opener_pid;
    Flag closing;
    WORD notify_threads;
    WORD playback_countdown;
    WORD recording_countdown;
    WORD reserved0;
    DWORD device_version;
    Flag closed_by_suspend;
    Flag held_for_hidden;
    Flag suspended;
    Flag voice_suspended;
    Flag playback_volume_pending;
    WORD playback_volume_requested;
    WORD reserved1;
    Flag recording_volume_pending;
    WORD recording_volume_requested;
    WORD playback_volume_current;
    WORD recording_volume_current;
    WORD reserved2;
    // Device commands still to be sent, oldest first from pending_first.
    DWORD commands_pending;
    BYTE pending_commands[kPendingCommands][2];
    WORD pending_first;
    WORD open_with_command_10;
    WORD line_mode_command;
    WORD diagnostics_state;
    MixerClient mixer_clients[kMixerClients];
    BYTE awaited_code;
    BYTE awaited_reply;
    WORD reserved3;
    HWND hidden_window;
    HWND trace_list_box;
    BYTE short_mailboxes[kShortRequests][3];
    BYTE long_mailboxes[kLongMailboxes][kLongMailboxBytes];
    BYTE last_long_event[kLastLongEventBytes];
    BYTE reserved4[6];

    StreamSlot wave_in[kSlotCount];
    StreamSlot wave_out[kSlotCount];
    QueueRow out_queue[kQueueRows];
    QueueRow in_queue[kQueueRows];
    QueueIndexes out_index;
    QueueIndexes in_index;
    StreamMarkers out_markers;
    StreamMarkers in_markers;
    LONG open_close;  // 0 while a device open or close runs, kIdle otherwise
    DWORD last_read_length;
    LONG held_playback_slot;
    LONG held_recording_slot;
    Flag await_async_open;
    DWORD reserved5;

    IpInPart ip_in;
    IpOutPart ip_out;
    BYTE scratch[kScratchBytes];
    DWORD scratch_low;
    DWORD scratch_high;

    Flag hardware_tone;
    HWND demo_window;
    LONG fdx_playback_slot;
    LONG fdx_recording_slot;
    Flag voice_and_call_progress;

    // Who holds what, so that what a process that died held can be taken back.
    DWORD open_close_pid;
    std::uint64_t opener_start;
    std::uint64_t open_close_start;
    DWORD open_count;  // device opens so far: requests of an earlier open are known
    DWORD reply_waiter_pid;
    std::uint64_t reply_waiter_start;
    DWORD close_request;  // a close kind the opener's process is asked to run, 0 none
    LONG close_result;
    DWORD close_serial;  // counts the asked closes that ran
    DWORD row_serial;    // the serial of the last row queued

    // The program that holds each stream (its file name, cut to 19), so that
    // every process can name them: wave-out slots first, then wave-in.
    char slot_programs[2][kSlotCount][kProgramNameBytes];
    // The control-change notices asked so far; the notify thread of each
    // process tells its own mixer clients once for every new one.
    DWORD playback_notices;
    DWORD recording_notices;
};

static_assert(offsetof(DriverRecord, commands_pending) == 60);
static_assert(offsetof(DriverRecord, pending_commands) == 64);
static_assert(offsetof(DriverRecord, mixer_clients) == 88);
static_assert(offsetof(DriverRecord, awaited_code) == 488);
static_assert(offsetof(DriverRecord, hidden_window) == 492);
static_assert(offsetof(DriverRecord, short_mailboxes) == 500);
static_assert(offsetof(DriverRecord, long_mailboxes) == 524);
static_assert(offsetof(DriverRecord, last_long_event) == 1298);
static_assert(offsetof(DriverRecord, wave_in) == 1568);
static_assert(offsetof(DriverRecord, wave_out) == 2848);
static_assert(offsetof(DriverRecord, out_queue) == 4128);
static_assert(offsetof(DriverRecord, in_queue) == 9248);
static_assert(offsetof(DriverRecord, out_index) == 14368);
static_assert(offsetof(DriverRecord, open_close) == 14424);
static_assert(offsetof(DriverRecord, ip_in) == 14448);
static_assert(offsetof(DriverRecord, ip_out) == 22696);
static_assert(offsetof(DriverRecord, scratch) == 26944);
static_assert(offsetof(DriverRecord, hardware_tone) == 158024);
static_assert(offsetof(DriverRecord, open_close_pid) == 158044);
static_assert(sizeof(DriverRecord) == 158504);

// The section: the driver lock, then the record.
struct DriverSection {
    platform::SharedLock lock;
    DriverRecord record;
};

// The section's layout number: a process whose record differs cannot share it.
inline constexpr std::uint32_t kSectionLayout = 0x57560002u;
inline constexpr char kSectionName[] = "PvWave32.dll";

// The record as the driver's image holds it: every field at its initial value.
void initialise_section(void* data);

}  // namespace mv::wave
