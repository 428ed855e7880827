// The spectral detectors of the line audio, one 64 ms spectrum at a time:
// ringback (425 and 450 Hz together, 960 ms: 109), special information tones
// (the segments 914/985, 1370/1429 and 1777 Hz: 160 with the code), the fax
// answer tone (2100 Hz) and the modem answer tone (2225 Hz, each 512 ms:
// 111), the fax calling tone (1109 Hz, 512 ms: 110), and the client's tone
// monitor table (229), with the two thresholds of the exports.
//
// A tone is present at bin b when (P[b] + P[b+1]) exceeds 2.9 times the
// largest power among the other bins (all but b and b+1 of each bin tested).
// A test that needs a bin past the spectrum's last (from about 3984 Hz) finds
// no tone.
//
// The table and the thresholds change under a lock that the frame step takes
// too; what a frame reports is raised after it lets go of the lock.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "usb/spectrum.h"

namespace mv::kdxusb {

// Thresholds of PvSetThreshold: kind 0 the tone level (drawn only), kind 1
// the silence floor of the tone monitor. Values map to levels L = v / 364 -
// 90 dB and to powers 10^((L + 278.8726) / 20).
inline constexpr int kToneLevelThreshold = 0;
inline constexpr int kSilenceThreshold = 1;
double threshold_power(long value);
long threshold_value(double power);

bool tone_present(const Spectrum& p, std::span<const int> bins);

// One item of PvMonitorTones (24 bytes, little-endian).
struct MonitorItem {
    std::uint32_t tone_id;
    std::uint32_t client_value;
    std::uint32_t duration_ms;
    std::uint32_t hertz[3];
};
static_assert(sizeof(MonitorItem) == 24);

// The block of event 229: tone id, client value, tick count.
struct MonitorReport {
    std::uint32_t tone_id;
    std::uint32_t client_value;
    std::uint32_t tick_ms;
};
static_assert(sizeof(MonitorReport) == 12);

class DetectorHost {
  public:
    virtual ~DetectorHost() = default;
    virtual bool stopping() = 0;
    virtual std::uint32_t tick_count() = 0;
    // `block` is null or 12 bytes (event 229).
    virtual void raise(int code, int data, const MonitorReport* block) = 0;
};

class ToneDetectors {
  public:
    static constexpr std::size_t kMaxRows = 255;
    static constexpr int kFrameMs = 64;

    // -2 for more than 255 items (the table stays empty); 0 otherwise.
    int monitor(std::span<const MonitorItem> items);
    // -2 for another kind; 0.
    int set_threshold(int kind, long value);
    int get_threshold(int kind, long* value);
    double power(int kind);

    // PvOpen: every accumulated time starts again.
    void clear_times();
    // A detection start: the special information tone state.
    void clear_sit();
    bool sit_seen();

    void frame(const Spectrum& p, DetectorHost& host);

  private:
    struct Row {
        std::uint32_t tone_id = 0, client_value = 0, duration_ms = 0, time_ms = 0;
        std::array<int, 3> bins{};
        bool enabled = false, armed = false;
        int misses = 0;
    };
    struct Report {
        int code, data;
        bool has_block;
        MonitorReport block;
    };
    bool fixed_detectors(const Spectrum& p, DetectorHost& host, std::vector<Report>& out);
    void tone_monitor(const Spectrum& p, DetectorHost& host, std::vector<Report>& out);

    std::mutex mutex_;
    double tone_level_ = 5e10;
    double silence_floor_ = 4e9;
    std::vector<Row> rows_;
    std::uint32_t ringback_ms_ = 0, fax_ms_ = 0, modem_ms_ = 0, calling_ms_ = 0;
    std::uint32_t sit_third_ms_ = 0;
    std::array<int, 4> sit_counts_{};  // 914, 985, 1370, 1429 Hz
    bool sit_seen_ = false;
};

}  // namespace mv::kdxusb
