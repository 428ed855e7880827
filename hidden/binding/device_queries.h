// The device queries with their cache: model (query 1), revision (17),
// capabilities (33), part and serial number (49), the version word and
// whether the PSTN line is usable.
//
// The modes of a query with cache:
//   0  no fallback: a query that gets no answer answers 0;
//   1  fallback to the cached value when there is one;
//   2  always ask the device, and save whatever nonzero it answers.
// While the device is open, turned on, or being opened or closed, the cached
// model, revision and capabilities are answered without asking the device
// (outside mode 2). When the device answers nothing and no client holds it,
// the query is asked once more under a temporary open (4176 ... 4177); a
// capability query that fails even then reports the fixed word 0x0F0DF00D.
// Nonzero answers are saved (capabilities with their extended word and
// build). The capability word is reported without the line bits while
// "PSTN Line Exists" is 0, except in mode 2.
//
// The replies' data (capabilities, part and serial number) lie in the
// long-event buffer, read under the application's buffer lock.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "common/device_caps.h"
#include "hidden/settings/settings.h"
#include "platform/core/win_types.h"

namespace mv::hidden {

struct AppState;
class DeviceBinding;
class AudioSettings;
class TrayIcon;

// How the device is used, as the queries see it. Unset members count as no.
struct DeviceActivity {
    std::function<bool()> open_or_on;          // open by a client or turned on
    std::function<bool()> opening_or_closing;  // an open or close is running
    std::function<bool()> held_by_client;      // some client holds the device
};

class DeviceQueries {
  public:
    enum Mode : int { kNoFallback = 0, kFallback = 1, kAlwaysAsk = 2 };

    DeviceQueries(AppState& state, DeviceBinding& device);

    void set_activity(DeviceActivity activity) { activity_ = std::move(activity); }
    // Where "Wave Can Switch Line" is applied and the tray follows the model;
    // each may stay unset.
    void set_audio(AudioSettings* audio) { audio_ = audio; }
    void set_tray(TrayIcon* tray) { tray_ = tray; }

    // A query with cache; `setting` holds the cached value (none: no cache).
    DWORD query(DWORD command, std::optional<Setting> setting, int mode);
    // Query 33 with cache: the capability word (as clients are told it,
    // outside mode 2), the extended word and the build.
    DeviceCaps capabilities(int mode);
    // Revision + 256 * model.
    DWORD version_word(int mode);
    // Query 49: the result, and the texts "S/N" and "P/N" (saved), "Not
    // available" when the device gave no valid answer.
    LONG part_and_serial(bool allow_temporary_open);
    std::string part_number() const;
    std::string serial_number() const;

    // Not with "Use Other IP-Client"; otherwise when "PSTN Line Exists" is 1
    // and the known capability word is 0 or has the line. The device is
    // asked (query 33 with fallback) for an unknown word only while it is
    // open or turned on, or with `ask`.
    bool line_usable(bool ask);

  private:
    bool active() const;
    bool open_or_on() const;
    bool held() const;
    bool temporary_open();
    void temporary_close();
    void clear_long_event(std::size_t bytes);
    DeviceCaps parse_caps();
    void note_no_line(DWORD caps, bool apply);
    DWORD query_and_retry(DWORD command, DWORD cached, int mode);

    AppState& state_;
    DeviceBinding& device_;
    AudioSettings* audio_ = nullptr;
    TrayIcon* tray_ = nullptr;
    DeviceActivity activity_;
    mutable std::mutex texts_mutex_;  // part_, serial_
    std::string part_ = "Not available";
    std::string serial_ = "Not available";
};

}  // namespace mv::hidden
