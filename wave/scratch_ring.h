// The bridge's scratch storage: one ring of audio bytes that the queued
// buffers of a bridge stream take their blocks from. Blocks are taken at the
// write end and given back in the order they were taken; a block that does
// not fit before the end of the storage starts at its beginning, and the
// bytes it skipped come back with the blocks before them. The ring is never
// filled to the last byte, so that its two marks meet only when it is empty.
//
// The marks lie in the shared driver record: `low` is where the oldest block
// in use starts, `high` where the next one goes; both 0 when empty. Callers
// hold the driver lock.
#pragma once

#include "platform/core/win_types.h"

namespace mv::wave {

struct ScratchMarks {
    DWORD& low;
    DWORD& high;
};

// Takes `bytes` (more than 0) of a storage of `capacity` bytes: true with the
// block's start, false (marks unchanged) when they do not fit.
bool scratch_take(ScratchMarks marks, DWORD capacity, DWORD bytes, DWORD* start);

// Gives back the block at `start` of `bytes`: it and everything in use before
// it. A block that is not in use changes nothing.
void scratch_release(ScratchMarks marks, DWORD capacity, DWORD start, DWORD bytes);

// Whether `bytes` at `start` lie in use.
bool scratch_in_use(ScratchMarks marks, DWORD capacity, DWORD start, DWORD bytes);

void scratch_empty(ScratchMarks marks);

}  // namespace mv::wave
