/*
 * Turns a ring cadence into looped playback: start stores the two phase lengths and enters the on
 * phase, tick counts the current phase down and switches to the other, and stop ends the cycle.
 * These three take the lock and call on and off under it, so on and off must not lock the mutex
 * themselves. The default playback device is read again at each switch.
 */
#include "hidden/ui/ringer_sound.h"

#include <cstring>

#include "hidden/log/hide_log.h"
#include "platform/core/last_error.h"
#include "platform/core/win_errors.h"
#include "platform/mm/play_sound.h"
#include "platform/registry/registry.h"
#include "platform/window/window.h"

namespace mv::hidden {
namespace {

// The user's default playback device; false when it cannot be read.
bool read_default_playback(std::string* name) {
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kSoundMapperKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    char text[100] = {};
    // The size passed is one short of the zeroed buffer, so the text stays terminated even if the
    // stored value is not.
    DWORD type = 0, size = sizeof text - 1;
    const LONG rc =
        RegQueryValueEx(key, "Playback", nullptr, &type, reinterpret_cast<LPBYTE>(text), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
    *name = std::string(text, strnlen(text, sizeof text - 1));
    return true;
}

}  // namespace

bool is_own_playback_name(const std::string& name, const std::string& usb_wave_out) {
    static const char* const kOwn[] = {"Mervanto 2000 Wave", "Mervanto NT Wave",
                                       "Mervanto 95/98 Wave", "IP-Telephony (Not active)"};
    // An empty USB name means there is none; without this test it would match an empty default
    // device name.
    if (!usb_wave_out.empty() && name == usb_wave_out) return true;
    for (const char* own : kOwn)
        if (name == own) return true;
    return false;
}

bool RingerSound::playback_is_own() const {
    std::string name;
    // An unreadable setting counts as the device's own, so the ringer stays silent.
    if (!read_default_playback(&name)) return true;
    return is_own_playback_name(name, usb_wave_out_ ? usb_wave_out_() : std::string());
}

void RingerSound::start(DWORD on_ticks, DWORD off_ticks) {
    std::lock_guard lock(mutex_);
    on_time_ = on_ticks;
    off_time_ = off_ticks;
    on(true);
}

void RingerSound::stop() {
    std::lock_guard lock(mutex_);
    off(true);
}

void RingerSound::on(bool reset) {
    hide_log(reset ? " SndRingerOn(TRUE)..." : " SndRingerOn(FALSE)...");
    // Only one countdown runs at a time. With 20 and 30 ticks, the 20th tick enters the off phase
    // and the 50th the next on phase. The count runs even when no sound may play.
    off_left_ = 0;
    on_left_ = on_time_;
    if (!playback_is_own())
        PlaySound(MAKEINTRESOURCE(kRingerWaveResource), module_,
                  SND_RESOURCE | SND_ASYNC | SND_LOOP);
    if (reset) active_ = true;
}

void RingerSound::off(bool reset) {
    // Without a running cadence nothing is stopped or logged, so a stray stop has no effect.
    if (!active_) return;
    hide_log(reset ? " SndRingerOff(TRUE)..." : " SndRingerOff(FALSE)...");
    on_left_ = 0;
    off_left_ = off_time_;
    if (!playback_is_own()) {
        if (PlaySound(nullptr, 0, 0))
            hide_log(" SndRingerOff: Sound stopped");
        else
            hide_log(" SndRingerOff: ErroR %.08lx", static_cast<unsigned long>(GetLastError()));
    }
    // A final stop also clears the off countdown set above, leaving nothing for tick to resume.
    if (reset) {
        active_ = false;
        on_left_ = 0;
        off_left_ = 0;
    }
}

void RingerSound::tick() {
    std::lock_guard lock(mutex_);
    if (!active_) return;
    // A phase length of 0 is never counted down, so the ringer stays in that phase until start or
    // stop.
    if (on_left_ > 0) {
        if (--on_left_ == 0) off(false);
    } else if (off_left_ > 0) {
        if (--off_left_ == 0) on(false);
    }
}

bool RingerSound::active() const {
    std::lock_guard lock(mutex_);
    return active_;
}

DWORD RingerSound::on_left() const {
    std::lock_guard lock(mutex_);
    return on_left_;
}

DWORD RingerSound::off_left() const {
    std::lock_guard lock(mutex_);
    return off_left_;
}

}  // namespace mv::hidden
