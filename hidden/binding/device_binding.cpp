// The device binding: the libraries, the route, the wave driver's mixer and
// the device search.
#include "hidden/binding/device_binding.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "common/system_commands.h"
#include "hidden/log/hide_log.h"
#include "hidden/settings/app_state.h"
#include "hidden/settings/settings.h"
#include "hidden/win32/os_class.h"

namespace mv::hidden {
namespace {

// The wave driver's mixer of each Windows family (names begin so, exact case).
constexpr const char* kFamilyMixers[] = {"Mervanto 2000 Mixer", "Mervanto NT Mixer",
                                         "Mervanto 95/98 Mixer"};
// The wave driver's wave devices (whole names, any case).
constexpr const char* kFamilyWaves[] = {"Mervanto 2000 Wave", "Mervanto NT Wave",
                                        "Mervanto 95/98 Wave"};
// The IP bridge device of the wave driver (whole name, any case).
constexpr const char* kIpWave = "IP-Telephony (Not active)";

// Length of a version such as "1.08.67" at the end of a mixer name.
constexpr std::size_t kVersionLength = 7;

bool equal_ignoring_case(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, which a plain char above 127 can be,
               // hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool is_family_mixer(const std::string& name) {
    // rfind with position 0 can match at the very start alone, which makes it a prefix test; the
    // version that follows the prefix does not matter.
    return std::any_of(std::begin(kFamilyMixers), std::end(kFamilyMixers),
                       [&](const char* prefix) { return name.rfind(prefix, 0) == 0; });
}

bool is_family_wave(const std::string& name) {
    return std::any_of(std::begin(kFamilyWaves), std::end(kFamilyWaves),
                       [&](const char* whole) { return equal_ignoring_case(name, whole); });
}

// "Mervanto NT Mixer 1.08.67" gives "1.08.67", and so would the same name ending in "1.08.67)". A
// name of seven characters or fewer comes back whole.
std::string version_of(std::string name) {
    if (!name.empty() && name.back() == ')') name.pop_back();
    return name.size() > kVersionLength ? name.substr(name.size() - kVersionLength) : name;
}

// The position in the list is the device number, so the first match wins and the list must stay in
// the order the system gave it.
template <typename Match>
LONG index_of(const std::vector<std::string>& names, Match match) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (match(names[i])) return static_cast<LONG>(i);
    return -1;
}

}  // namespace

DeviceBinding::DeviceBinding(std::unique_ptr<Multimedia> multimedia)
    : mm_(multimedia ? std::move(multimedia) : std::make_unique<Multimedia>()),
      own_state_(std::make_unique<AppState>()) {
    link_.owner = this;
}

DeviceBinding::~DeviceBinding() {
    // The device is closed while the library's code is still loaded. The mixer goes last and needs
    // mm_, which as a member outlives this body.
    if (usb_open_) close_usb();
    usb_.unload();
    pvdrv_.unload();
    close_mixer();
}

void DeviceBinding::attach(BindingContext context) {
    ctx_ = std::move(context);
}

AppState& DeviceBinding::state() const {
    // The fallback state lets every method run before attach() or with a context that has no
    // state.
    return ctx_.state ? *ctx_.state : *own_state_;
}

DWORD DeviceBinding::com_port() const {
    return state().com_port;
}

HWND DeviceBinding::window() const {
    return state().window;
}

bool DeviceBinding::usb_device() const {
    return com_port() == kUsbComPort;
}

bool DeviceBinding::takes_usb_path(DWORD com_port, DWORD command) {
    return com_port == kUsbComPort && command != wave_command::kComPort &&
           command != wave_command::kHiddenHandle;
}

LONG DeviceBinding::send(DWORD command, DWORD parameter) {
    if (sender_) return sender_->send(command, parameter, false);
    return route(command, parameter);
}

LONG DeviceBinding::route(DWORD command, DWORD parameter) {
    if (takes_usb_path(com_port(), command)) return usb_command(command, parameter);
    MixerHandle mixer = 0;
    {
        // The lock is given up before find_wave_mixer() is called, because that method takes the
        // same non-recursive mutex and would otherwise block for good.
        std::lock_guard lock(wave_mutex_);
        mixer = wave_mixer_;
    }
    if (!mixer && !find_wave_mixer()) return kNoRoute;
    {
        std::lock_guard lock(wave_mutex_);
        mixer = wave_mixer_;
    }
    // find_wave_mixer() also returns true for a USB model without the mixer, so the handle can
    // still be 0 here.
    if (!mixer) return kNoRoute;
    return static_cast<LONG>(mm_->mixer_message(mixer, kDrvUser, command, parameter));
}

bool DeviceBinding::find_wave_mixer() {
    std::lock_guard lock(wave_mutex_);
    // Checked under the lock, so that of two threads arriving together the second finds the first
    // one's mixer instead of opening another.
    if (wave_mixer_) return true;
    const std::vector<std::string> names = mm_->mixer_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!is_family_mixer(names[i])) continue;
        const MixerHandle mixer = mm_->open_mixer(static_cast<UINT>(i), 0);
        // A mixer that matches by name but does not open is passed over, and a later one may still
        // serve.
        if (!mixer) continue;
        wave_mixer_ = mixer;
        wave_version_ = version_of(names[i]);
        return true;
    }
    // USB models need this mixer for two commands alone, so its absence is no failure for them;
    // route() checks the handle itself.
    return usb_device();
}

void DeviceBinding::close_mixer() {
    std::lock_guard lock(wave_mutex_);
    if (wave_mixer_) mm_->close_mixer(wave_mixer_);
    // With the handle at 0 a second close does nothing, and a later send searches again. The
    // version text is kept.
    wave_mixer_ = 0;
}

std::string DeviceBinding::wave_driver_version() const {
    std::lock_guard lock(wave_mutex_);
    return wave_version_;
}

void DeviceBinding::load_pvdrv() {
    pvdrv_.load();
}

void DeviceBinding::unload_pvdrv() {
    pvdrv_.unload();
}

void DeviceBinding::load_usb_library() {
    if (os_is_nt4() || !read_setting(Setting::HandleUsb)) return;
    // Leaving early keeps a repeated call from logging again or using up the reopen mark.
    if (usb_.loaded()) return;
    if (!usb_.load()) {
        hide_log("!**** USB dll NOT loaded ! ****");
        return;
    }
    hide_log("!**** USB dll loaded ! ****");
    // A device that was open when the library went (a suspend) is opened
    // again for those who still hold it.
    if (reopen_on_load_.exchange(false)) send(wave_command::kOpenCom, 0);
}

void DeviceBinding::unload_usb_library() {
    // The library's threads end with its device: close it before the code
    // goes away.
    if (usb_open_) {
        close_usb();
        // Set just when a device was really open; the next successful load reads and clears it in
        // one exchange, so it leads to a single reopening.
        reopen_on_load_ = true;
    }
    if (usb_.unload()) hide_log("!**** USB dll freed ! ****");
}

LONG DeviceBinding::find_device(DeviceKind kind, bool ip) {
    std::vector<std::string> names;
    switch (kind) {
        case DeviceKind::WaveOut:
            names = mm_->wave_out_names();
            break;
        case DeviceKind::WaveIn:
            names = mm_->wave_in_names();
            break;
        case DeviceKind::Mixer:
            names = mm_->mixer_names();
            break;
    }
    LONG found = -1;
    // The IP bridge belongs to the wave driver, so a request with ip skips this branch even on a
    // USB model.
    if (!ip && usb_device()) {
        // The USB device's own audio devices are named as its wave-out device.
        LONG wave_out = -1;
        // The library gives a wave-out number, which is turned into a name and looked up in the
        // list of the wanted kind. With "USB Audio Device" as wave-out 3 and as the third wave-in,
        // the wave-in answer is 2. A missing function, an error or a number outside the list
        // leaves -1.
        const std::vector<std::string> outs = mm_->wave_out_names();
        if (usb_.wave_out_index && usb_.wave_out_index(&wave_out) == 0 && wave_out >= 0 &&
            static_cast<std::size_t>(wave_out) < outs.size()) {
            const std::string& name = outs[static_cast<std::size_t>(wave_out)];
            found = index_of(names, [&](const std::string& n) { return n == name; });
        }
    } else if (kind == DeviceKind::Mixer) {
        // Tested before ip, so a mixer request with ip also gets the family's mixer.
        found = index_of(names, is_family_mixer);
    } else if (ip) {
        found =
            index_of(names, [](const std::string& n) { return equal_ignoring_case(n, kIpWave); });
    } else {
        found = index_of(names, is_family_wave);
    }
    if (found < 0)
        hide_log(kind == DeviceKind::Mixer ? "!ERROR-Mixer-Driver not found !!!"
                                           : "!ERROR-Wave-Driver not found !!!");
    return found;
}

bool DeviceBinding::usb_wave_out_volume(DWORD& value) {
    // The atomic handle is read once, so the test and the call use the same value even if another
    // thread changes it in between.
    const MixerHandle mixer = usb_mixer_;
    return mixer && mm_->get_control(mixer, 2, value);
}

bool DeviceBinding::set_usb_wave_out_volume(DWORD value) {
    const MixerHandle mixer = usb_mixer_;
    return mixer && mm_->set_control(mixer, 2, value);
}

void DeviceBinding::on_mixer_control_change(MixerHandle mixer, DWORD control_id) {
    // usb_mixer_ is 0 while no USB mixer is open, so a zero handle has to be refused before the
    // comparison.
    if (!mixer || mixer != usb_mixer_) return;
    if (control_id < 1 || control_id > 3) {
        hide_log("!*** Got MM_MIXM_CONTROL_CHANGE(%x,%.08x) ***", static_cast<unsigned>(mixer),
                 static_cast<unsigned>(control_id));
        return;
    }
    // The message names just the control; its value is fetched from the mixer. The dialog is
    // refreshed afterwards so that it shows the stored value.
    read_usb_control(control_id);
    if (ctx_.refresh_volume_dialog) ctx_.refresh_volume_dialog();
}

// Controls 1, 2 and 3 of the USB device's mixer: wave-in gain, wave-out
// volume, wave-out mute.
void DeviceBinding::read_usb_control(DWORD control_id) {
    DWORD value = 0;
    const MixerHandle mixer = usb_mixer_;
    if (!mixer || !mm_->get_control(mixer, control_id, value)) return;
    AudioValues& audio = state().audio;
    switch (control_id) {
        case 1:
            // Levels are 16-bit, so whatever stands in the upper half is dropped.
            audio.wave_in_gain = value & 0xFFFF;
            break;
        case 2:
            audio.wave_out_volume = value & 0xFFFF;
            break;
        case 3:
            // Any non-zero value counts as muted and is stored as 1.
            audio.wave_out_mute = value ? 1 : 0;
            break;
        default:
            break;
    }
}

void DeviceBinding::set_usb_control(DWORD control_id, DWORD value) {
    const MixerHandle mixer = usb_mixer_;
    // Without an open USB mixer the value is dropped silently.
    if (mixer) mm_->set_control(mixer, control_id, value);
}

}  // namespace mv::hidden
