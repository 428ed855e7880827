// The wizard's side of the phone control it hosts as dialog item 1000: the
// control made by its class id with a client site in run mode, each member a
// typed dispatch call (text as an ANSI string, numbers as 32-bit integers),
// and its four events delivered to the wizard's handlers on the thread that
// created it (which runs the dialog's message loop).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/com/control_host.h"

namespace mv::vetwiz {

inline constexpr const char* kLmoCtrlClsid = "{85D78860-14B2-11D2-877F-0040950374CF}";

// The control's saved state of item 1000: a version word, the extent in
// hundredths of a millimetre, and a reserved word.
struct LmoCtrlInitData {
    std::uint32_t version;
    std::int32_t extent_x;
    std::int32_t extent_y;
    std::uint32_t reserved;
};
static_assert(sizeof(LmoCtrlInitData) == 16);
inline constexpr LmoCtrlInitData kLmoCtrlInitData = {0x00010000, 847, 847, 0};

// Dispatch ids of the control's members.
namespace lmo_dispid {
enum : DISPID {
    kOpen = 1,
    kClose,
    kCommand,
    kPlay,
    kStopPlaying,
    kWaveOutID,
    kWaveInID,
    kMixerID,
    kRecord,
    kStopRecording,
    kDial,
    kCall,
    kAnswer,
    kHangUp,
    kVersion,
    kIsOpen,
    kQuery,
    kPlayTone,
    kConfigWave,
    kConfigDevice,
    kWaveInGain,
    kWaveOutVolume,
    kPausePlaying,
    kRestartPlaying,
    kResetPlaying,
    kPauseRecording,
    kRestartRecording,
    kResetRecording,
    kIsMervantoDeviceOpen,
};
static_assert(kIsMervantoDeviceOpen == 29);
}  // namespace lmo_dispid

// Dispatch ids of the control's events.
namespace lmo_event {
inline constexpr DISPID kShortEvent = 1;
inline constexpr DISPID kLongEvent = 2;
inline constexpr DISPID kPlayDone = 3;
inline constexpr DISPID kRecordDone = 4;
}  // namespace lmo_event

struct LmoCtrlSink {
    std::function<void(long code, long data)> short_event;
    std::function<void(long code, long size, const std::string& data)> long_event;
    std::function<void(long bytes)> play_done;
    std::function<void(long bytes)> record_done;
};

class CLmoCtrl {
  public:
    // Creates the control with a run-mode site and hands it its extent.
    HRESULT create();
    void destroy() { control_.destroy(); }
    bool created() const { return control_.created(); }
    // Binds the four events to `sink`; other events are ignored.
    HRESULT bind(LmoCtrlSink sink);

    void Open() { method(lmo_dispid::kOpen); }
    void Close() { method(lmo_dispid::kClose); }
    void Command(long code, long data) {
        method(lmo_dispid::kCommand, {number(code), number(data)});
    }
    void Play(const std::string& file, long loops) {
        method(lmo_dispid::kPlay, {text(file), number(loops)});
    }
    void StopPlaying() { method(lmo_dispid::kStopPlaying); }
    long WaveOutID() { return get(lmo_dispid::kWaveOutID); }
    long WaveInID() { return get(lmo_dispid::kWaveInID); }
    long MixerID() { return get(lmo_dispid::kMixerID); }
    void Record(const std::string& file, long format, long max_time) {
        method(lmo_dispid::kRecord, {text(file), number(format), number(max_time)});
    }
    void StopRecording() { method(lmo_dispid::kStopRecording); }
    void Dial(const std::string& digits) { method(lmo_dispid::kDial, {text(digits)}); }
    void Call(const std::string& address) { method(lmo_dispid::kCall, {text(address)}); }
    void Answer() { method(lmo_dispid::kAnswer); }
    void HangUp() { method(lmo_dispid::kHangUp); }
    long Version() { return get(lmo_dispid::kVersion); }
    long IsOpen() { return get(lmo_dispid::kIsOpen); }
    long Query(long code) { return get(lmo_dispid::kQuery, {number(code)}); }
    void PlayTone(long tone) { method(lmo_dispid::kPlayTone, {number(tone)}); }
    void ConfigWave() { method(lmo_dispid::kConfigWave); }
    void ConfigDevice() { method(lmo_dispid::kConfigDevice); }
    long GetWaveInGain() { return get(lmo_dispid::kWaveInGain); }
    void SetWaveInGain(long value) { put(lmo_dispid::kWaveInGain, value); }
    long GetWaveOutVolume() { return get(lmo_dispid::kWaveOutVolume); }
    void SetWaveOutVolume(long value) { put(lmo_dispid::kWaveOutVolume, value); }
    void PausePlaying() { method(lmo_dispid::kPausePlaying); }
    void RestartPlaying() { method(lmo_dispid::kRestartPlaying); }
    void ResetPlaying() { method(lmo_dispid::kResetPlaying); }
    void PauseRecording() { method(lmo_dispid::kPauseRecording); }
    void RestartRecording() { method(lmo_dispid::kRestartRecording); }
    void ResetRecording() { method(lmo_dispid::kResetRecording); }
    long IsMervantoDeviceOpen() { return get(lmo_dispid::kIsMervantoDeviceOpen); }

  private:
    static com::Variant number(long value) { return com::Variant(static_cast<LONG>(value)); }
    static com::Variant text(const std::string& value) { return com::Variant(value); }
    // Results of the calls are not checked: a get that fails gives 0.
    void method(DISPID id, const std::vector<com::Variant>& args = {});
    long get(DISPID id, const std::vector<com::Variant>& args = {});
    void put(DISPID id, long value);

    com::HostedControl control_;
};

}  // namespace mv::vetwiz
