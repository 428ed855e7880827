// The standby and log-off decisions of the hidden window, kept apart from the
// window so that every branch can be tested without a device.
//
// The device is "turned on" when the user (or the auto-start) switched it on
// through the IP side; clients "hold" it when PSTN or IP clients have it open
// through the command channel.
#pragma once

#include "platform/core/win_types.h"

namespace mv::hidden {

inline constexpr LRESULT BROADCAST_QUERY_DENY = 0x424D5144;

inline constexpr WPARAM PBT_APMQUERYSUSPEND = 0;
inline constexpr WPARAM PBT_APMQUERYSUSPENDFAILED = 2;
inline constexpr WPARAM PBT_APMSUSPEND = 4;
inline constexpr WPARAM PBT_APMRESUMECRITICAL = 6;
inline constexpr WPARAM PBT_APMRESUMESUSPEND = 7;
inline constexpr WPARAM PBT_APMBATTERYLOW = 9;
inline constexpr WPARAM PBT_APMPOWERSTATUSCHANGE = 10;
inline constexpr WPARAM PBT_APMOEMEVENT = 11;
inline constexpr WPARAM PBT_APMRESUMEAUTOMATIC = 18;

inline constexpr LPARAM ENDSESSION_LOGOFF = static_cast<LPARAM>(0x80000000u);

struct DeviceUse {
    bool open = false;       // the command processor holds the device open
    bool turned_on = false;  // turned on by the user or the auto-start
    bool clients_hold = false;
    bool turned_off_for_standby = false;
    bool closed_for_standby = false;
};

enum class StandbyAction {
    None,         // allowed or refused, nothing to do
    TurnOff,      // stop WAV, turn the device off (WM_COMMAND 40020), mark turned off
    CloseDevice,  // stop WAV, command 4161, refresh tray and dialog, mark closed
};

struct StandbyDecision {
    bool allowed;
    StandbyAction action;
    const char* log_text;
};

// What a query-suspend or suspend does, given the device's use and the
// settings "Standby when device ON" and "Standby when Quindrel ON".
StandbyDecision decide_standby(const DeviceUse& use, bool standby_when_device_on,
                               bool standby_when_quindrel_on);

enum class ResumeAction {
    None,             // "!RESUMED !"
    ReloadAutoStart,  // after a turn-off for standby: "!Quindrel RESUMED !"
    ReopenDevice,     // after a close for standby: command 4160, "!TAPI RESUMED !"
};

ResumeAction decide_resume(const DeviceUse& use);

struct LogOffDecision {
    bool refuse;
    const char* log_text;  // null when the default procedure answers
};

// A log-off query (WM_QUERYENDSESSION with ENDSESSION_LOGOFF), given the
// settings "log-off when device ON" and "log-off when Quindrel ON".
LogOffDecision decide_log_off(const DeviceUse& use, bool log_off_when_device_on,
                              bool log_off_when_quindrel_on);

}  // namespace mv::hidden
