// What an event of the hidden application becomes for the control's hosts:
// the events of the control's event interface that one ring entry fires, in
// order, and the trace lines written on the way.
//
// Text records (kind 1) that answer a device query become the query's
// reply event, with the record's code as the parameter; those of dial and
// call (4240, 4241) pass as they are; any other whose code has none of the
// bits 0x1FF is dropped. The system events 4113, 4114, 4145 and 4146 become
// WaveOutVolumeChanged, WaveInGainChanged (both on the 0-32 scale),
// PlayDone and RecordDone; other codes from 4096 to 8191 fire nothing. Every
// other code is a device event, fired as ShortEvent, or as LongEvent with
// its data for the long events 224, 225 and 227 (the data taken only as far
// as the entry holds it and the parameter says, up to its first zero; the
// first zero inside the parameter's length of a 227 becomes '/'). A DTMF
// end without a digit before it is reported as the digit and the end. The
// tone report 229 fires its first 32-bit value (0 for data the entry does
// not hold).
//
// The last DTMF digit is the mapper's state: one per process.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "phonectrl/event_ring.h"

namespace mv::phonectrl {

// Dispatch ids of the control's events.
namespace control_event {
inline constexpr LONG kShortEvent = 1;            // (code, data)
inline constexpr LONG kLongEvent = 2;             // (code, size, text)
inline constexpr LONG kPlayDone = 3;              // (size)
inline constexpr LONG kRecordDone = 4;            // (size)
inline constexpr LONG kWaveInGainChanged = 5;     // (level 0-32)
inline constexpr LONG kWaveOutVolumeChanged = 6;  // (level 0-32)
}  // namespace control_event

struct FiredEvent {
    LONG id = 0;
    LONG first = 0;
    LONG second = 0;   // ShortEvent's data, LongEvent's size
    std::string text;  // LongEvent's text (8-bit)

    bool operator==(const FiredEvent&) const = default;
};

using TraceSink = std::function<void(const std::string& line)>;

class EventMapper {
  public:
    std::vector<FiredEvent> map(const RingEntry& entry, const TraceSink& trace);
    LONG last_dtmf() const { return last_dtmf_; }

  private:
    LONG last_dtmf_ = -1;
};

// A level of the device (0-65535) on the control's 0-32 scale: 0xFFFF is
// 32, anything else value / 2048.
LONG level_from_device(DWORD value);

}  // namespace mv::phonectrl
