// Test support of the USB library's tests across processes: the library
// loaded by name as the hidden application loads it, its entry points, and
// the events it delivers, collected in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/core/win_types.h"
#include "usb/kdxusb_api.h"

namespace mv::kdxusb::testing {

inline constexpr int kWaitMs = 10000;  // a failure guard only

struct Event {
    LONG code = 0, data = 0, extra = 0;
    std::vector<std::uint8_t> block;
};

// What the library delivered, in order.
class EventQueue {
  public:
    void push(Event e);
    // The next event, serving the thread's messages while it waits (the
    // device-state window lives on the thread that opened the device).
    std::optional<Event> next(int timeout_ms = kWaitMs);
    // Skips events until `code`.
    std::optional<Event> until(LONG code, int timeout_ms = kWaitMs);

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Event> events_;
};

// The event callback: its user value is an EventQueue.
LONG on_event(LONG code, LONG data, LONG_PTR user, const void* block, LONG extra, LONG);

// The entry points, as the hidden application takes them.
struct Api {
    HMODULE module = 0;
    decltype(&PvInitialize) initialize = nullptr;
    decltype(&PvShutdown) shutdown = nullptr;
    decltype(&PvOpen) open = nullptr;
    decltype(&PvClose) close = nullptr;
    decltype(&PvDoCommand) command = nullptr;
    decltype(&PvGetDevType) dev_type = nullptr;
    decltype(&PvGetDeviceName) device_name = nullptr;
    decltype(&PvGetDeviceSN) device_sn = nullptr;
    decltype(&PvGetCapsBytes) caps_bytes = nullptr;
    decltype(&PvGetCidNativeBuffer) cid_buffer = nullptr;
    decltype(&PvGetMute) get_mute = nullptr;
    decltype(&PvGetNumRings) num_rings = nullptr;
    decltype(&PvGetRingName) ring_name = nullptr;
    decltype(&PvHardwareReset) hardware_reset = nullptr;
    decltype(&PvSetDTMF_Thresholds) thresholds = nullptr;
    decltype(&GetWaveOutDrvIndex) wave_out = nullptr;
    decltype(&PvGenerateTones) generate_tones = nullptr;
    decltype(&PvGenerateCallerID) generate_caller_id = nullptr;
    decltype(&PvSetVisualMsgLamp) visual_message_lamp = nullptr;
    decltype(&PvGenerateETSI_CID) generate_etsi_cid = nullptr;
    decltype(&PvMonitorTones) monitor_tones = nullptr;
    decltype(&PvSetThreshold) set_threshold = nullptr;
    decltype(&PvGetThreshold) get_threshold = nullptr;
    decltype(&PvDistinctiveRingDlg) ring_dialog = nullptr;
    decltype(&PvSetLocalCountry) set_local_country = nullptr;
    decltype(&PvGetLocalCountry) get_local_country = nullptr;
    decltype(&PvSetDestinationCountry) set_destination_country = nullptr;
    decltype(&PvGetDestinationCountry) get_destination_country = nullptr;

    bool load();
};

// The build's files in the session's drive (the library, SetupAPI, the
// system's wave driver), the current folder C:\.
void install();
// The same, and the system's wave driver registered, so that the adapter's
// audio has its wave devices.
void install_with_audio();

}  // namespace mv::kdxusb::testing
