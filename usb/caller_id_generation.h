// Caller ID and message waiting toward the telephone set (PvGenerateETSI_CID
// and the exports that fill its record): FSK caller ID on hook (with the
// first ring burst when asked) or during a call (after the CPE alerting
// signal, and, when asked, only once the set acknowledged it with D), played
// on a caller-ID wave-out of its own; DTMF caller ID through the device's
// tone generator. Runs on the caller's thread and blocks it for the whole
// signal.
#pragma once

#include <mutex>

#include "platform/mm/mmsystem.h"
#include "usb/caller_id_signal.h"

namespace mv::kdxusb {

class Library;

class CallerIdGenerator {
  public:
    explicit CallerIdGenerator(Library& library) : library_(library) {}
    ~CallerIdGenerator() { close(); }

    // 0; -2 for a mode that is none of 0-3; FSK: -7 without memory for the
    // signal, -4 for the alert, -3 when the caller-ID wave-out cannot be
    // opened (the state report is then untouched).
    LONG generate(const CidRecord& record);
    // The caller-ID wave-out goes (PvClose).
    void close();

  private:
    LONG fsk(const CidRecord& r);
    void dtmf(const CidRecord& r);
    bool open_wave();
    // Plays and waits at most `polls` ms for the end.
    void play(std::vector<std::int16_t>& samples, int polls);

    Library& library_;
    std::mutex mutex_;  // one caller ID at a time
    HWAVEOUT wave_ = 0;
};

}  // namespace mv::kdxusb
