// PvDrv as a program outside the system uses it: the library loaded by name
// ("PvDrv.dll" from the session's install layout), its exports taken with
// GetProcAddress, and what its callbacks deliver, collected in order. The
// session tool's "pvdrv" command and the tests share it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devapi/pvdrv_api.h"
#include "platform/core/win_types.h"

namespace mv::pvdrv::client {

struct Api {
    HMODULE module = 0;
    decltype(&PvInitialize) initialize = nullptr;
    decltype(&PvShutdown) shutdown = nullptr;
    decltype(&PvOpen) open = nullptr;
    decltype(&PvOpenEx) open_ex = nullptr;
    decltype(&PvClose) close = nullptr;
    decltype(&PvCloseEx) close_ex = nullptr;
    decltype(&PvDoCommand) command = nullptr;
    decltype(&PvRead) read = nullptr;
    decltype(&PvWrite) write = nullptr;
    decltype(&PvSoftwareReset) software_reset = nullptr;
    decltype(&PvHardwareReset) hardware_reset = nullptr;
    decltype(&PvGetDriverVersion) driver_version = nullptr;
    decltype(&PvSetVolume) set_volume = nullptr;
    decltype(&PvGetVolume) get_volume = nullptr;
    decltype(&PvSuspend) suspend = nullptr;
    decltype(&PvUpdateInitialize) update_initialize = nullptr;
    decltype(&PvUpdateWrite) update_write = nullptr;
    decltype(&PvUpdateVerify) update_verify = nullptr;
    decltype(&PvUpdateShutdwon) update_shutdown = nullptr;
    decltype(&PvDriverCallback) driver_callback = nullptr;
    decltype(&PvCheckIrq) check_irq = nullptr;
    decltype(&PvGetDevType) dev_type = nullptr;

    // Loads the library and takes every export; false when one is missing.
    bool load();
    void unload();
};

struct Event {
    LONG code = 0;
    LONG parameter = 0;  // or the payload length
    bool long_event = false;
    std::vector<std::uint8_t> payload;
};

struct Transfer {
    LONG message = 0;  // PV_MSG_READ_DONE or PV_MSG_WRITE_DONE
    LONG tag = 0;
    void* buffer = nullptr;
    LONG bytes = 0;
    std::vector<std::uint8_t> data;  // a read's bytes
};

// What the callbacks delivered. The callbacks' user value is the Recorder.
class Recorder {
  public:
    static LONG on_event(LONG code, LONG parameter, LONG_PTR user, const void* data, LONG extra,
                         LONG reserved);
    static LONG on_read(LONG message, LONG tag, LONG_PTR user, void* buffer, LONG bytes,
                        LONG reserved);
    static LONG on_write(LONG message, LONG tag, LONG_PTR user, void* buffer, LONG bytes,
                         LONG reserved);

    // PvInitialize with this recorder's callbacks and the device type.
    LONG initialize(const Api& api, LONG device_type = PV_DEVICE_TYPE, LONG* version = nullptr);

    // The next event with `code` (events before it are dropped), within
    // `timeout_ms`.
    std::optional<Event> wait_event(LONG code, int timeout_ms);
    std::optional<Event> next_event(int timeout_ms);
    std::optional<Transfer> next_read(int timeout_ms);
    std::optional<Transfer> next_write(int timeout_ms);
    // Makes the next event callback wait until `release` is called.
    void block_next_event();
    void release();
    // True once a blocked callback has started waiting.
    bool blocked_now();

  private:
    std::optional<Transfer> next_transfer(std::deque<Transfer>& queue, int timeout_ms);

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Event> events_;
    std::deque<Transfer> reads_;
    std::deque<Transfer> writes_;
    bool block_ = false;
    bool blocking_ = false;
    bool released_ = false;
};

// The text of an event as the tool prints it: "event 64 7", or
// "long 225 5 0102030405".
std::string event_text(const Event& e);

}  // namespace mv::pvdrv::client
