/*
 * Turns a stream of mu-law bytes into call-progress events. analyse_period() times the rising zero
 * crossings and sets the signal flags, tick() runs the 5 ms clocks, and decide() weighs both to
 * report a timeout or voice, or passes tone edges to classify(), which matches burst and gap
 * lengths against kClasses. feed() calls them in the order tick, decide, analyse, so a flag
 * changed by one byte takes effect at the next. Bytes are ignored until start(); in dial-tone mode
 * a dial, stutter or confirmation tone ends the run, while call-progress mode keeps listening.
 */
#include "usb/cadence_analyser.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "usb/mu_law.h"

namespace mv::kdxusb {
namespace {

constexpr int kBytesPerTick = 40;  // 5 ms
constexpr int kTicksPerUnit = 10;  // 50 ms
constexpr int kTicksPerSecond = 200;
constexpr int kReportHoldOff = 100;  // 500 ms
constexpr int kCallWaitingTimer = 70;
constexpr int kSilentBytes = 80;  // 10 ms without a crossing
constexpr int kVoiceMs = 419;

// Lengths are in 50 ms units with inclusive bounds. Burst ranges must stay disjoint:
// class_of_burst() takes the first hit, and classify() then checks only that class's gap.
struct CadenceClass {
    int burst_min, burst_max, gap_min, gap_max, pairs, event;
};

// By burst length, the gap each class requires and the matching pairs that
// raise its event.
constexpr CadenceClass kClasses[] = {
    {2, 2, 2, 2, 8, 105},     {3, 3, 3, 3, 5, 105},     {4, 6, 4, 6, 5, 114},
    {10, 10, 10, 10, 4, 107}, {13, 20, 59, 61, 2, 109}, {32, 41, 65, 81, 2, 109},
};

int class_of_burst(int burst) {
    for (int c = 0; c < static_cast<int>(std::size(kClasses)); ++c)
        if (burst >= kClasses[c].burst_min && burst <= kClasses[c].burst_max) return c;
    return -1;
}

}  // namespace

void CadenceAnalyser::start(Mode mode) {
    dial_tone_mode_ = mode == Mode::DialTone;
    // Starting half a unit in rounds lengths to the nearest unit: a 480 ms burst is 96 ticks,
    // units are counted at ticks 5, 15 and so on to 95, which makes 10.
    sub_tick_ = 5;
    if (dial_tone_mode_) {
        timeout_ = options_.dial_tone_seconds;
        dial_on_ = 0;
        dial_off_ = 0;
    } else {
        timeout_ = 120;
    }
    tone_counter_ = 5;
    voice_counter_ = 16;
    precise_counter_ = 5;
    decay_ = 8;
    count_ = 0;
    duration_ = 0;
    voice_armed_ = false;
    last_reported_ = 0;
    second_tick_ = kTicksPerSecond;
    high_counter_ = 255;
    // 255 is far from any measurable period and outside every range in kClasses, so neither the
    // first period nor the first burst or gap finds a match.
    last_period_ = 255;
    previous_ = 255;
    silence_ = tone_ = precise_ = high_ = voice_ = candidate_ = false;
    positive_ = true;  // the in-tone segment flag is left as it was
    class_ = kNoClass;
    repeats_ = 0;
    hold_off_ = 20;
    samples_ = 0;
    byte_tick_ = 0;
    active_ = true;
}

// repeats_ is left alone: it counts only together with class_, and the next class found sets it to
// 0.
void CadenceAnalyser::reset_segment() {
    sub_tick_ = 5;
    duration_ = 0;
    class_ = kNoClass;
}

void CadenceAnalyser::reset_counters() {
    tone_counter_ = 5;
    voice_counter_ = 16;
    high_counter_ = 255;
    precise_counter_ = 5;
}

void CadenceAnalyser::clear_call_waiting() {
    cw_count_ = 0;
    cw_candidate_ = false;
    cw_timer_ = kCallWaitingTimer;
}

// Serves timeout and voice, conditions that last and so call this byte after byte. A code is
// raised once until a different one is, or with repeats allowed again after each hold-off. A call
// during the hold-off is not remembered, so a later one can still raise the code.
void CadenceAnalyser::report(int code) {
    if (code == last_reported_ && !options_.repeats) return;
    if (hold_off_ == 0) {
        last_reported_ = code;
        if (!host_.stopping()) host_.raise(code);
        hold_off_ = kReportHoldOff;
    }
    reset_segment();
}

// The final answer of a dial-tone run; unlike report() it does not wait for the hold-off.
void CadenceAnalyser::end(int code) {
    if (!host_.stopping()) host_.raise(code);
    active_ = false;
}

void CadenceAnalyser::feed(std::uint8_t u) {
    if (!active_) return;
    ++samples_;
    if (++byte_tick_ == kBytesPerTick) {
        byte_tick_ = 0;
        tick();
    }
    decide();
    analyse_period(u);
}

void CadenceAnalyser::tick() {
    if (--sub_tick_ == 0) {
        sub_tick_ = kTicksPerUnit;
        duration_ = std::min(duration_ + 1, 255);
        // Both dial counters run on the same beat as duration_; decide() zeroes the one whose
        // state does not hold.
        ++dial_on_;  // wraps after 255
        dial_off_ = std::min(dial_off_ + 1, 255);
    }
    if (hold_off_ > 0) --hold_off_;
    if (--second_tick_ == 0) {
        second_tick_ = kTicksPerSecond;
        if (timeout_ > 0) --timeout_;
    }
    if (!options_.call_waiting) return;
    if (timeout_ == 0 && !(options_.option_mask & 0x02)) {
        clear_call_waiting();
        return;
    }
    // A call-waiting tone is a lone precise burst: after 50 ticks (250 ms) it is a candidate, at
    // 70 (350 ms) it is too long and dropped. If it stops in between, the candidate stays and its
    // timer runs on.
    if (precise_) {
        if (cw_count_ < 70) ++cw_count_;
        if (cw_count_ == 50) cw_candidate_ = true;
        if (cw_count_ >= 70) {
            cw_count_ = 70;
            cw_candidate_ = false;
        }
    } else {
        cw_count_ = 0;
    }
    if (!cw_candidate_) {
        cw_timer_ = kCallWaitingTimer;
        return;
    }
    // The wait gives classify() time to clear the candidate when the burst proves to be part of a
    // cadence. A masked tone is used up without an event.
    if (--cw_timer_ == 0) {
        if (!options_.call_waiting_masked && !host_.stopping()) host_.raise(119);
        cw_candidate_ = false;
        cw_timer_ = kCallWaitingTimer;
    }
}

void CadenceAnalyser::decide() {
    if (timeout_ == 0 && !(options_.option_mask & 0x02)) {
        report(106);
        return;
    }
    if (dial_tone_mode_) {
        if (tone_) {
            dial_off_ = 0;
            // Seven units outlast the 2-unit bursts of class 0, so after two matching pairs the
            // stutter has settled into a steady tone. Without a stutter, 19 units are needed: 5 +
            // 18 x 10 = 185 ticks, or 925 ms after the edge.
            if (dial_on_ >= 7) {
                if (class_ == 0 && repeats_ >= 2) return end(105);
                if (dial_on_ >= 19 && !(options_.option_mask & 0x01)) return end(104);
            }
        } else {
            dial_on_ = 0;
            // The same stutter followed by silence instead of a steady tone.
            if (dial_off_ >= 8 && class_ == 0 && repeats_ >= 2) return end(113);
        }
        return classify();
    }
    if (voice_) {
        // Milliseconds, at 8 samples each.
        const std::uint64_t now = samples_ / 8;
        if (!voice_armed_) {
            voice_armed_ = true;
            voice_start_ = now;
        }
        if (now - voice_start_ >= kVoiceMs) {
            reset_segment();
            // A special information tone restarts the wait instead of being reported as voice.
            if (host_.sit_seen()) {
                voice_start_ = now;
                voice_armed_ = false;
            } else if (!(options_.option_mask & 0x08)) {
                report(108);
            }
        }
        return;
    }
    // A high tone counts as neither burst nor gap, so the edge waits until it is over.
    if (high_) return;
    classify();
}

void CadenceAnalyser::classify() {
    if (tone_ == in_tone_) return;  // no boundary
    in_tone_ = !in_tone_;
    const int old_previous = previous_;
    previous_ = duration_;
    // A burst that has just started pairs the last burst with the gap that
    // ended; one that has just ended pairs itself with the gap before it.
    const int burst = in_tone_ ? old_previous : duration_;
    const int gap = in_tone_ ? duration_ : old_previous;
    const int c = class_of_burst(burst);
    if (c < 0 || gap < kClasses[c].gap_min || gap > kClasses[c].gap_max) {
        reset_segment();
    } else {
        if (c != class_) {
            class_ = c;
            repeats_ = 0;
            clear_call_waiting();
        }
        // Each burst can count twice, with the gap before and the gap after it. Busy needs 4 pairs
        // of 10 units: after a long silence these are burst 1 and gap 1, gap 1 and burst 2, burst
        // 2 and gap 2, gap 2 and burst 3, so 107 comes as the third burst ends.
        if (++repeats_ == kClasses[c].pairs) {
            repeats_ = 0;
            cw_count_ = 0;
            cw_timer_ = kCallWaitingTimer;
            if (!host_.stopping()) host_.raise(kClasses[c].event);
            if (dial_tone_mode_ && c <= 1) active_ = false;
        }
    }
    duration_ = 0;
    sub_tick_ = 5;
}

void CadenceAnalyser::analyse_period(std::uint8_t u) {
    if (++count_ >= kSilentBytes) {
        silence_ = true;
        tone_ = precise_ = high_ = voice_ = candidate_ = false;
        reset_counters();
        count_ = 0;
        return;
    }
    const bool positive = mu_law_positive(u);
    if (positive_) {
        // Going negative takes a magnitude of 6, so small noise around zero does not make
        // crossings.
        if (!positive && mu_law_magnitude(u) >= 6) positive_ = false;
        return;
    }
    if (!positive) return;
    // A crossing from negative to positive.
    positive_ = true;
    // The frequency is 8000 / period: 17 to 20 samples are 470 to 400 Hz.
    const int period = count_;
    const bool steady = std::abs(period - last_period_) <= 1;
    bool counted = true;
    // The decrement belongs in the condition: a steady period in this range that does not yet
    // reach 0 falls through and also counts towards the plain tone. Both counters start at 5, and
    // testing this one first lets the precise tone win.
    if (steady && period >= 17 && period <= 20 && --precise_counter_ == 0) {
        decay_ = 8;
        reset_counters();
        tone_ = precise_ = true;
        high_ = voice_ = candidate_ = false;
    } else if (steady && period >= 12 && period <= 28) {
        decay_ = 8;
        candidate_ = true;
        high_counter_ = 255;
        if (--tone_counter_ == 0) {
            reset_counters();
            tone_ = true;
            precise_ = high_ = voice_ = candidate_ = false;
        }
    } else if (steady && period >= 3 && period <= 5) {
        candidate_ = false;
        tone_counter_ = precise_counter_ = 5;
        if (--high_counter_ == 0) {
            reset_counters();
            high_ = true;
            tone_ = precise_ = voice_ = candidate_ = false;
        }
    } else {
        // Irregular.
        precise_ = false;
        precise_counter_ = 5;
        bool voice_count = true;
        if (candidate_) {
            // The eighth irregular period since the last steady low one ends the candidate; until
            // then tone_counter_ keeps its progress.
            if (--decay_ <= 0) candidate_ = false;
        } else if (mu_law_magnitude(u) < options_.level_threshold) {
            // Too quiet to count as a crossing.
            positive_ = false;
            // count_ runs on and the next positive byte is tried as the same crossing; if none
            // qualifies, 80 bytes make silence.
            counted = false;
            voice_count = false;
        } else {
            tone_counter_ = 5;
        }
        if (voice_count) {
            high_counter_ = 255;
            // Steady periods in between do not restart this count; a confirmed signal or silence
            // does.
            if (--voice_counter_ == 0) {
                reset_counters();
                voice_ = true;
                tone_ = precise_ = high_ = candidate_ = false;
            }
        }
    }
    if (counted) {
        last_period_ = period;
        count_ = 0;
    }
}

}  // namespace mv::kdxusb
