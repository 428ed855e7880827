// The device event handler's rows of what the device tells of itself: the
// headsets, a text, the part and serial number, a tone report, the unplug,
// errors, and the wave-out volume and wave-in gain.
#include <algorithm>

#include "platform/kobj/tick_clock.h"
#include "platform/tapi/tapi_constants.h"
#include "platform/ui/message_box.h"
#include "tsp/call_drop.h"
#include "tsp/call_reports.h"
#include "tsp/config_values.h"
#include "tsp/device_session.h"
#include "tsp/event_rows.h"
#include "tsp/line_data.h"
#include "tsp/phone_data.h"
#include "tsp/remote_log.h"
#include "tsp/status_cache.h"
#include "tsp/text_conversion.h"
#include "tsp/win32_wrappers.h"

namespace mv::tsp {
namespace {

// The bytes of a tone report: the list ID, then the tone's
// application-specific value.
constexpr DWORD kToneReportBytes = 8;

DWORD read_u32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 |
           static_cast<DWORD>(p[2]) << 16 | static_cast<DWORD>(p[3]) << 24;
}

bool phone_controls_volume() {
    return ReadHiddenSetting(hidden_value::kPhoneControlsVolume) != 0;
}

}  // namespace

void HeadsetEvent() {
    ReportPhoneState(PHONESTATE_OTHER);
}

void TextEvent(const BYTE* data, DWORD length) {
    // The device's text as it came, cut at its length, shown in a box
    // (which the telephony service logs and answers).
    char text[kConversionLimit / 4 + 1];
    const std::size_t n = std::min<std::size_t>(length, sizeof text - 1);
    for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>(data[i]);
    text[n] = 0;
    WCHAR wide[sizeof text];
    if (!ToWide(wide, text, sizeof text)) wide[0] = 0;
    MessageBoxT(0, wide, u"Event:", MB_OK);
}

void PartSerialEvent(const BYTE* data, DWORD length) {
    ATSPLineData& line = TheLineData();
    LogLineF(u" P/N & S/N - Len=%.08lx", length);
    const std::size_t n = std::min<std::size_t>(length, kPartSerialBytes);
    for (std::size_t i = 0; i < n; ++i) line.part_serial[i] = data[i];
    line.part_serial_length = static_cast<DWORD>(n);
}

void ToneReportEvent(const BYTE* data, DWORD length) {
    const ATSPLineData& line = TheLineData();
    // A report shorter than its two values is not one.
    if (length < kToneReportBytes || line.tone_monitor_count == 0 || !line.line_event_proc) return;
    const DWORD list = read_u32(data);
    const DWORD app_specific = read_u32(data + 4);
    LogLineF(u" ****** TONE detected: AppSpec=%.08lx, ListID=%.08lx ******", app_specific, list);
    SendLineEvent(line.active ? line.active->htCall : 0, LINE_MONITORTONE, app_specific, list,
                  GetTickCount());
}

void UnpluggedEvent() {
    ATSPLineData& line = TheLineData();
    LogLine(u"!*$*$*$* Device plugged OUT !!! *$*$*$*");
    if (!line.device_open) return;
    line.in_service = 0;
    ReportLineDevState(LINEDEVSTATE_DISCONNECTED);
    LogLine(u"!*$*$*$* Device plugged OUT (closing line) !!! *$*$*$*");
    FullDrop(0, true);
    LoadStatusCache(false);
    DeviceOpenClose(kDeviceClose);
    LogLine(u"!*$*$*$* Device plugged OUT (closing phone) !!! *$*$*$*");
    PhoneData& phone = ThePhoneData();
    phone.open = 0;
    phone.ring_mode = 0;
    ResetPhoneData();
}

void WaveOutVolumeEvent(DWORD parameter) {
    ATSPLineData& line = TheLineData();
    if (line.wave_out_muted)
        line.wave_out_muted = 0;
    else
        line.saved_wave_out_volume = parameter;
    if (!phone_controls_volume()) return;
    ReportPhoneState(PHONESTATE_HANDSETVOLUME, parameter);
    ReportPhoneState(PHONESTATE_HEADSETVOLUME, parameter);
}

void WaveInGainEvent(DWORD parameter) {
    if (!phone_controls_volume()) return;
    ReportPhoneState(PHONESTATE_HANDSETGAIN, parameter);
    ReportPhoneState(PHONESTATE_HEADSETGAIN, parameter);
}

}  // namespace mv::tsp
