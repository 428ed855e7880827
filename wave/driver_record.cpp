/*
 * Gives the shared section its starting state: the lock first, then the record fields whose idle
 * value is written out. Fields not named here keep the bytes the section's memory came with. Slots
 * and rows are cleared by two helpers, which the bridge's streams use as well.
 */
#include "wave/driver_record.h"

#include <cstring>
#include <initializer_list>

namespace mv::wave {
namespace {

void free_slot(StreamSlot& s) {
    std::memset(&s, 0, sizeof s);
    s.stream_handle = INVALID_HANDLE_VALUE;
}

// Slot 0 is a real slot, so a row that was merely zeroed would seem to belong to it.
void free_row(QueueRow& r) {
    std::memset(&r, 0, sizeof r);
    r.slot = kNoSlot;
}

}  // namespace

void initialise_section(void* data) {
    auto* section = static_cast<DriverSection*>(data);
    section->lock.initialise();
    DriverRecord& r = section->record;
    r.device = INVALID_HANDLE_VALUE;
    // Requested and current volumes start equal, at unity.
    r.playback_volume_requested = 16;
    r.recording_volume_requested = 16;
    r.playback_volume_current = 16;
    r.recording_volume_current = 16;
    r.line_mode_command = 11;
    r.diagnostics_state = 30;
    for (MixerClient& c : r.mixer_clients) {
        c.callback = ~Address{0};
        c.instance = ~Address{0};
        c.open_flags = 0xFFFFFFFFu;
    }
    for (StreamSlot& s : r.wave_in) free_slot(s);
    for (StreamSlot& s : r.wave_out) free_slot(s);
    for (QueueRow& row : r.out_queue) free_row(row);
    for (QueueRow& row : r.in_queue) free_row(row);
    for (StreamMarkers* m : {&r.out_markers, &r.in_markers}) {
        // Zero would mean a completion running on row 0 and a reset under way.
        m->completion_row = kIdle;
        m->reset_state = kIdle;
    }
    r.open_close = kIdle;
    r.held_playback_slot = kNoSlot;
    r.held_recording_slot = kNoSlot;
    free_slot(r.ip_in.stream);
    free_slot(r.ip_out.stream);
    r.ip_in.stopped = 1;
    r.ip_out.paused = 1;
    r.ip_out.block_align = 1;
    r.fdx_playback_slot = kNoSlot;
    r.fdx_recording_slot = kNoSlot;
    r.close_result = 0;
}

}  // namespace mv::wave
