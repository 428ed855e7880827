#include "wave/scratch_ring.h"

namespace mv::wave {

bool scratch_take(ScratchMarks m, DWORD capacity, DWORD bytes, DWORD* start) {
    if (bytes == 0 || bytes >= capacity || m.low >= capacity || m.high >= capacity) return false;
    if (m.high >= m.low) {
        // In use: low up to high. Room after high, then before low.
        const DWORD after = capacity - m.high;
        if (bytes < after || (bytes == after && m.low > 0)) {
            *start = m.high;
            m.high = (m.high + bytes) % capacity;
            return true;
        }
        if (bytes < m.low) {
            *start = 0;
            m.high = bytes;
            return true;
        }
        return false;
    }
    // Wrapped: in use from low to the end and from the beginning up to high.
    if (bytes < m.low - m.high) {
        *start = m.high;
        m.high += bytes;
        return true;
    }
    return false;
}

bool scratch_in_use(ScratchMarks m, DWORD capacity, DWORD start, DWORD bytes) {
    if (bytes == 0 || start >= capacity || bytes > capacity - start || m.low == m.high)
        return false;
    const DWORD end = start + bytes;
    if (m.low < m.high) return start >= m.low && end <= m.high;
    return (start >= m.low && end <= capacity) || end <= m.high;
}

void scratch_release(ScratchMarks m, DWORD capacity, DWORD start, DWORD bytes) {
    if (!scratch_in_use(m, capacity, start, bytes)) return;
    m.low = (start + bytes) % capacity;
    if (m.low == m.high) scratch_empty(m);
}

void scratch_empty(ScratchMarks m) {
    m.low = 0;
    m.high = 0;
}

}  // namespace mv::wave
