/*
 * Finds call-progress tones, special information tones and client-chosen tones in a stream of
 * spectra. frame() takes one spectrum per 64 ms frame and passes it to the fixed detectors, then
 * to the rows set by monitor(); both rest on tone_present() and add up frame times in members.
 * Frames must therefore come in order, one call each. mutex_ covers these counters, the rows and
 * the two thresholds, so settings can change between frames. Reports are gathered under the lock
 * and raised after it.
 */
#include "usb/tone_detectors.h"

#include <algorithm>
#include <cmath>

namespace mv::kdxusb {
namespace {

constexpr double kPresentRatio = 2.9;
constexpr std::uint32_t kRingbackMs = 960;
constexpr std::uint32_t kAnswerToneMs = 512;
constexpr std::uint32_t kSitThirdMs = 250;

// Bins of the fixed detectors.
constexpr int kRingback[] = {27, 28};          // 425 and 450 Hz
constexpr int kSitBins[4] = {58, 63, 87, 91};  // 914, 985, 1370, 1429 Hz
constexpr int kSitThird = 113;                 // 1777 Hz
constexpr int kFaxAnswer = 134;                // 2100 Hz
constexpr int kModemAnswer = 142;              // 2225 Hz
constexpr int kFaxCalling = 70;                // 1109 Hz

bool present(const Spectrum& p, int bin) {
    const int bins[] = {bin};
    return tone_present(p, bins);
}

}  // namespace

// A value counts 1/364 steps up from level -90, and a tenfold power is 20 levels or 7280 steps.
// Value 1153 is level -86.83, so 10^(192.04 / 20), about 4e9; value 9138 gives about 5e10.
double threshold_power(long value) {
    const double level = static_cast<double>(value) / 364.0 - 90.0;
    return std::pow(10.0, (level + 278.8726) / 20.0);
}

long threshold_value(double power) {
    // Written as a negated test so that NaN gives 0 too, along with zero and negative powers,
    // before the logarithm is taken.
    if (!(power > 0)) return 0;
    const double level = 20.0 * std::log10(power) - 278.8726;
    // Truncated, but a power set from a value reads back as that value: the
    // logarithm lands a hair under many whole values, and a value read and
    // set again (as a request with no setting of its own does) would drift
    // down by one each time.
    return static_cast<long>((level + 90.0) * 364.0 + 1e-6);
}

// Each bin b stands for the pair b and b + 1, since a tone between two bins spreads over both; 0
// marks an unused place. Every pair must by itself exceed 2.9 times the loudest bin outside all
// the pairs. With 100 as that loudest bin, a pair of 200 and 95 passes and one of 200 and 90
// doesn't.
bool tone_present(const Spectrum& p, std::span<const int> bins) {
    bool any = false;
    std::array<bool, kSpectrumBins + 1> tested{};
    for (int b : bins) {
        if (b == 0) continue;
        // The pair has to fit in the spectrum, so 254 is the highest bin that can pass; one bin
        // out of range fails the whole test.
        if (b < 0 || b + 1 >= kSpectrumBins) return false;
        tested[static_cast<std::size_t>(b)] = tested[static_cast<std::size_t>(b + 1)] = true;
        any = true;
    }
    if (!any) return false;
    float background = 0;
    for (int k = 0; k < kSpectrumBins; ++k)
        if (!tested[static_cast<std::size_t>(k)])
            background = std::max(background, p[static_cast<std::size_t>(k)]);
    for (int b : bins) {
        if (b == 0) continue;
        const double tone = static_cast<double>(p[static_cast<std::size_t>(b)]) +
                            p[static_cast<std::size_t>(b + 1)];
        // The strict comparison makes an all-zero spectrum fail, as 0 isn't greater than 0.
        if (!(tone > kPresentRatio * background)) return false;
    }
    return true;
}

int ToneDetectors::monitor(std::span<const MonitorItem> items) {
    std::lock_guard lock(mutex_);
    // Cleared before the size check, so a refused request still ends the monitoring set up
    // earlier.
    rows_.clear();
    if (items.size() > kMaxRows) return -2;
    for (const MonitorItem& item : items) {
        Row r;
        r.tone_id = item.tone_id;
        r.client_value = item.client_value;
        r.duration_ms = item.duration_ms;
        for (int i = 0; i < 3; ++i)
            r.bins[static_cast<std::size_t>(i)] =
                item.hertz[i] ? frequency_to_bin(static_cast<double>(item.hertz[i])) : 0;
        r.enabled = true;
        rows_.push_back(r);
    }
    return 0;
}

int ToneDetectors::set_threshold(int kind, long value) {
    if (kind != kToneLevelThreshold && kind != kSilenceThreshold) return -2;
    std::lock_guard lock(mutex_);
    (kind == kSilenceThreshold ? silence_floor_ : tone_level_) = threshold_power(value);
    return 0;
}

int ToneDetectors::get_threshold(int kind, long* value) {
    if (!value) return -3;
    if (kind != kToneLevelThreshold && kind != kSilenceThreshold) return -2;
    *value = threshold_value(power(kind));
    return 0;
}

double ToneDetectors::power(int kind) {
    std::lock_guard lock(mutex_);
    return kind == kSilenceThreshold ? silence_floor_ : tone_level_;
}

// Restarts the times of the fixed tones and the rows; the special information tones have their own
// reset in clear_sit().
void ToneDetectors::clear_times() {
    std::lock_guard lock(mutex_);
    ringback_ms_ = fax_ms_ = modem_ms_ = calling_ms_ = 0;
    for (Row& r : rows_) r.time_ms = 0;
}

void ToneDetectors::clear_sit() {
    std::lock_guard lock(mutex_);
    sit_counts_.fill(0);
    sit_third_ms_ = 0;
    sit_seen_ = false;
}

bool ToneDetectors::sit_seen() {
    std::lock_guard lock(mutex_);
    return sit_seen_;
}

void ToneDetectors::frame(const Spectrum& p, DetectorHost& host) {
    // Raised only after the lock is released, so the host may call back into this object from
    // raise(). stopping() and tick_count() are called with the lock held and must not.
    std::vector<Report> reports;
    {
        std::lock_guard lock(mutex_);
        if (fixed_detectors(p, host, reports)) tone_monitor(p, host, reports);
    }
    for (const Report& r : reports) host.raise(r.code, r.data, r.has_block ? &r.block : nullptr);
}

// False when a report found the capture stopping: the rest of the frame is
// skipped.
bool ToneDetectors::fixed_detectors(const Spectrum& p, DetectorHost& host,
                                    std::vector<Report>& out) {
    auto report = [&](int code, int data) {
        if (host.stopping()) return false;
        out.push_back({code, data, false, {}});
        return true;
    };
    // The pairs 27/28 and 28/29 share bin 28, so a single tone near 437.5 Hz passes both. Frames
    // without the tone don't clear the time: 15 passing frames, 960 ms, report wherever they fall.
    if (tone_present(p, kRingback)) {
        ringback_ms_ += kFrameMs;
        if (ringback_ms_ >= kRingbackMs) {
            ringback_ms_ = 0;
            if (!report(109, 0)) return false;
        }
    }
    // These count frames, not time: one frame is enough for a first or second segment to be known
    // when the third arrives.
    for (int i = 0; i < 4; ++i)
        if (present(p, kSitBins[i])) ++sit_counts_[static_cast<std::size_t>(i)];
    if (std::any_of(sit_counts_.begin(), sit_counts_.end(), [](int c) { return c > 0; }))
        sit_seen_ = true;
    if (present(p, kSitThird)) {
        sit_seen_ = true;
        sit_third_ms_ += kFrameMs;
        const bool first = sit_counts_[0] > 0 || sit_counts_[1] > 0;
        const bool second = sit_counts_[2] > 0 || sit_counts_[3] > 0;
        // The third segment needs four frames, 256 ms. With one first and one second tone known,
        // one of the rules below must match, so the reported code is never 0.
        if (sit_third_ms_ >= kSitThirdMs && first && second) {
            const bool f914 = sit_counts_[0] > 0, f985 = sit_counts_[1] > 0;
            const bool f1370 = sit_counts_[2] > 0, f1429 = sit_counts_[3] > 0;
            // If 985, 1370 and 1429 Hz were all counted, code 2 is set first and then replaced by
            // 1.
            int code = 0;  // a later rule overrides an earlier one
            if (f985 && f1429) code = 2;
            if (f914 && f1370) code = 1;
            if (f985 && f1370) code = 1;
            if (f914 && f1429) code = 3;
            sit_counts_.fill(0);
            sit_third_ms_ = 0;
            sit_seen_ = false;
            if (!report(160, code)) return false;
        }
    }
    // Both answer tones raise 111 but keep separate times, so frames of one don't help the other.
    // Each needs eight passing frames, 512 ms, for a report.
    struct Answer {
        int bin;
        std::uint32_t* time;
        int event;
    } answers[] = {{kFaxAnswer, &fax_ms_, 111},
                   {kModemAnswer, &modem_ms_, 111},
                   {kFaxCalling, &calling_ms_, 110}};
    for (const Answer& a : answers) {
        if (!present(p, a.bin)) continue;
        *a.time += kFrameMs;
        if (*a.time >= kAnswerToneMs) {
            *a.time = 0;
            if (!report(a.event, 0)) return false;
        }
    }
    return true;
}

void ToneDetectors::tone_monitor(const Spectrum& p, DetectorHost& host, std::vector<Report>& out) {
    // Silence is judged bin by bin: a single bin above the floor ends it, whatever the others
    // hold.
    const bool silent =
        std::all_of(p.begin(), p.end(), [&](float v) { return v <= silence_floor_; });
    for (Row& r : rows_) {
        if (!r.enabled) continue;
        bool fire = false;
        // A row without bins waits for silence. It fires each time the duration is reached and
        // starts over: 256 ms reports on every fourth silent frame.
        if (r.bins[0] == 0 && r.bins[1] == 0 && r.bins[2] == 0) {
            if (!silent) {
                r.time_ms = 0;
                continue;
            }
            r.time_ms += kFrameMs;
            if (r.time_ms >= r.duration_ms) {
                r.time_ms = 0;
                fire = true;
            }
        } else if (tone_present(p, r.bins)) {
            r.time_ms += kFrameMs;
            // Signed 64-bit, so that d - kFrameMs goes below zero for a short duration instead of
            // wrapping.
            const std::int64_t t = r.time_ms, d = r.duration_ms;
            // Arms the row while the tone's length is near the wanted one, and disarms it once the
            // tone runs on. For 300 ms, the times 256, 320 and 384 arm it and 448, above 428,
            // disarms it.
            if (t >= d - kFrameMs) r.armed = t <= d + 128;
        } else {
            r.time_ms = 0;
            // The report waits for the tone to end, because only then is it known not to be too
            // long; the third missed frame fires it.
            if (r.armed && ++r.misses == 3) {
                r.armed = false;
                r.misses = 0;
                fire = true;
            }
        }
        if (fire) out.push_back({229, 12, true, {r.tone_id, r.client_value, host.tick_count()}});
    }
}

}  // namespace mv::kdxusb
