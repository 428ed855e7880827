// The call states of the two lines, PSTN and IP (TAPI's values: 1 idle, 2
// offering, 256 connected), and what a change sets off: the device owner
// (1 PSTN, 2 IP, 0 none), the end of the ring timers when a call stops
// offering, the call dialog, the idle switching that puts the telephone set
// back where it belongs, and the end of a repeating call-waiting tone once
// neither call is offering.
//
// Changes count only while the device is open or turned on; the IP state
// only while the IP line is active. Setting a state it already has changes
// nothing and logs nothing.
//
// Called on the main thread and on the threads the device events come on.
#pragma once

#include <functional>

#include "platform/core/win_types.h"

namespace mv::hidden {

struct AppState;
class TrayIcon;
class Dialogs;

// What a change of call state sets off in the modules of the call dialog,
// the ringer and the line switching. The defaults do nothing.
class CallStateEffects {
  public:
    virtual ~CallStateEffects() = default;
    virtual void stop_ringer_sound() {}
    virtual void close_call_dialog() {}
    virtual void refresh_call_dialog() {}
    // Puts the telephone set back where it belongs with no call active.
    virtual void set_idle_switching() {}
    // Moves the telephone set between a PSTN call and an IP call, without
    // status tips.
    virtual void hold_switching(bool pstn_call, bool ip_call) {}
    // A headset overrides the telephone set (ON without clients, or IP
    // clients and "Headset Overrides Telephone Set").
    virtual bool headset_overrides() const { return false; }
};

class CallStates {
  public:
    CallStates(AppState& state, TrayIcon& tray, Dialogs& dialogs);

    // Null takes the defaults.
    void set_effects(CallStateEffects* effects);
    // Whether the device is open or turned on, and whether the IP line is
    // active; unset, neither is.
    void set_activity(std::function<bool()> open_or_on, std::function<bool()> ip_line_active);

    // `set_switching`: an idle call may set the idle switching.
    void set(bool set_switching, DWORD pstn, DWORD ip);

  private:
    void set_pstn(bool set_switching, DWORD pstn, DWORD ip);
    void set_ip(bool set_switching, DWORD pstn, DWORD ip);
    void stop_call_waiting_tone();

    AppState& state_;
    TrayIcon& tray_;
    Dialogs& dialogs_;
    CallStateEffects defaults_;
    CallStateEffects* effects_ = &defaults_;
    std::function<bool()> open_or_on_;
    std::function<bool()> ip_line_active_;
};

}  // namespace mv::hidden
