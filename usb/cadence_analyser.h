// The call-progress cadence analyser: the line audio in the time domain, as
// the serial models' firmware listens to it. Each sample comes as its G.711
// mu-law byte; the periods between zero crossings classify the signal
// (silence, a tone of 286-667 Hz, a precise 400-470 Hz tone, a high tone of
// 1600-2667 Hz, voice), and the lengths of the tone bursts and the gaps
// between them (in 50 ms units) classify the cadence. It reports dial tone
// (104), stutter dial tone (105), timeout (106), busy (107), voice (108),
// ringback (109), confirmation tone (113), reorder (114) and the call-waiting
// tone (119).
//
// Pure: one byte at a time, its time counted in samples (8000 a second); what
// it needs of the spectral detectors and raises goes through the host.
#pragma once

#include <cstdint>

namespace mv::kdxusb {

class CadenceHost {
  public:
    virtual ~CadenceHost() = default;
    // The spectral detectors have seen a special information tone.
    virtual bool sit_seen() = 0;
    // The capture is being stopped: nothing is raised.
    virtual bool stopping() = 0;
    virtual void raise(int code) = 0;
};

struct CadenceOptions {
    int level_threshold = 15;  // command 142 (0-127)
    std::uint8_t option_mask =
        0;                     // command 153: bit 0 no dial tone, bit 1 no timeout, bit 3 no voice
    bool call_waiting = true;  // command 257
    bool call_waiting_masked = false;  // command 169 bit 0
    bool repeats = false;              // command 57 allows, 41 forbids
    int dial_tone_seconds = 6;         // command 167
};

class CadenceAnalyser {
  public:
    enum class Mode { DialTone, CallProgress };

    explicit CadenceAnalyser(CadenceHost& host) : host_(host) {}

    // Options are the commands' and stay across starts.
    CadenceOptions& options() { return options_; }
    void start(Mode mode);
    bool active() const { return active_; }
    void feed(std::uint8_t mu_law_byte);

  private:
    enum Class { kNoClass = -1 };
    void tick();
    void decide();
    void analyse_period(std::uint8_t u);
    void report(int code);
    void end(int code);
    void reset_segment();
    void reset_counters();
    void classify();
    void clear_call_waiting();

    CadenceHost& host_;
    CadenceOptions options_;
    bool active_ = false;
    bool dial_tone_mode_ = false;

    // Signal flags.
    bool silence_ = false, tone_ = false, precise_ = false, high_ = false, voice_ = false;
    bool candidate_ = false, positive_ = true, in_tone_ = false;

    // Zero crossings.
    int count_ = 0;
    int last_period_ = 255;

    // Confirmation counters.
    int tone_counter_ = 5, precise_counter_ = 5, high_counter_ = 255, voice_counter_ = 16;
    int decay_ = 8;

    // Segments, in 50 ms units.
    int duration_ = 0;
    int sub_tick_ = 5;
    int previous_ = 255;
    int class_ = kNoClass;
    int repeats_ = 0;

    // Reports.
    int hold_off_ = 20;
    int last_reported_ = 0;

    int timeout_ = 120;
    int second_tick_ = 200;
    std::uint8_t dial_on_ = 0;
    int dial_off_ = 0;

    // Call-waiting tone.
    int cw_count_ = 0;
    bool cw_candidate_ = false;
    int cw_timer_ = 70;

    bool voice_armed_ = false;
    std::uint64_t voice_start_ = 0;

    std::uint64_t samples_ = 0;  // fed since the start: the analyser's clock
    int byte_tick_ = 0;
};

}  // namespace mv::kdxusb
