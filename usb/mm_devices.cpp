// The session's wave and mixer devices, as the wave association and the
// mixer settings see them: the device queries of the multimedia facility
// (DRV_QUERYDEVICEINTERFACE, DRV_QUERYDRVENTRY) and the mixer functions.
#include <cstring>
#include <vector>

#include "platform/mm/mmddk.h"
#include "platform/mm/mmsystem.h"
#include "platform/sysinfo/os_version.h"
#include "usb/device_strings.h"
#include "usb/mixer_settings.h"
#include "usb/wave_association.h"

namespace mv::kdxusb {

namespace {

// Room for 256 UTF-16 units, or 512 characters of 8-bit text.
constexpr std::size_t kQueryBytes = 512;

// The device number is passed where a handle is expected; the message functions accept that for
// these driver queries, so no device has to be opened.
DWORD query(WaveDeviceSource::Kind kind, UINT id, UINT msg, void* buffer, DWORD bytes) {
    auto p1 = reinterpret_cast<DWORD_PTR>(buffer);
    switch (kind) {
        case WaveDeviceSource::Kind::wave_out:
            return waveOutMessage(static_cast<HWAVEOUT>(id), msg, p1, bytes);
        case WaveDeviceSource::Kind::wave_in:
            return waveInMessage(static_cast<HWAVEIN>(id), msg, p1, bytes);
        case WaveDeviceSource::Kind::mixer:
            return mixerMessage(static_cast<HMIXER>(id), msg, p1, bytes);
    }
    // Reached only with a kind outside the three cases; the callers treat it like any failed
    // query.
    return MMSYSERR_ERROR;
}

std::string wide_text(const std::vector<std::uint16_t>& units) {
    return narrow_device_string(units.data(), units.size(), units.size());
}

class SessionWaveDevices : public WaveDeviceSource {
  public:
    UINT wave_out_count() override { return waveOutGetNumDevs(); }
    UINT wave_in_count() override { return waveInGetNumDevs(); }
    UINT mixer_count() override { return mixerGetNumDevs(); }

    bool interface_path(Kind kind, UINT id, std::string& path) override {
        std::vector<std::uint16_t> units(kQueryBytes / 2, 0);
        if (query(kind, id, DRV_QUERYDEVICEINTERFACE, units.data(), kQueryBytes) !=
            MMSYSERR_NOERROR)
            return false;
        // Ends the text inside the buffer even if the driver filled all of it.
        units.back() = 0;
        path = wide_text(units);
        return true;
    }

    bool driver_entry(Kind kind, UINT id, std::string& entry) override {
        std::vector<char> bytes(kQueryBytes, 0);
        if (query(kind, id, DRV_QUERYDRVENTRY, bytes.data(), kQueryBytes) != MMSYSERR_NOERROR)
            return false;
        bytes.back() = 0;
        // Together with the last byte this clears bytes 510 and 511, which form the last UTF-16
        // unit. A single zero byte would end 8-bit text but not wide text.
        bytes[kQueryBytes - 2] = 0;
        // On NT systems the entry is read as wide text, so the bytes are copied into 16-bit units
        // and narrowed; elsewhere they are used as 8-bit text directly.
        if (mv::platform::os_is_nt(mv::platform::session_os())) {
            std::vector<std::uint16_t> units(kQueryBytes / 2, 0);
            std::memcpy(units.data(), bytes.data(), kQueryBytes);
            entry = wide_text(units);
        } else {
            entry = bytes.data();
        }
        return true;
    }

    // Gives an empty string for a mixer and for a failed query. The bounded length keeps the read
    // inside szPname when the name fills the whole field.
    std::string name(Kind kind, UINT id) override {
        if (kind == Kind::wave_out) {
            WAVEOUTCAPS caps{};
            if (waveOutGetDevCaps(id, &caps, sizeof caps) == MMSYSERR_NOERROR)
                return std::string(caps.szPname, strnlen(caps.szPname, MAXPNAMELEN));
        } else if (kind == Kind::wave_in) {
            WAVEINCAPS caps{};
            if (waveInGetDevCaps(id, &caps, sizeof caps) == MMSYSERR_NOERROR)
                return std::string(caps.szPname, strnlen(caps.szPname, MAXPNAMELEN));
        }
        return {};
    }
};

// Holds one mixer handle at a time. destinations, get_value and set_value work on that handle, so
// they need a successful open before them.
class SessionMixers : public MixerAccess {
  public:
    bool open(LONG id) override {
        // Releases the handle of an earlier open, which mixerOpen would otherwise overwrite.
        close();
        return mixerOpen(&mixer_, static_cast<UINT>(id), 0, 0, MIXER_OBJECTF_MIXER) ==
               MMSYSERR_NOERROR;
    }
    void close() override {
        if (mixer_) mixerClose(mixer_);
        // Makes a second close do nothing.
        mixer_ = 0;
    }

    std::vector<MixerLineInfo> destinations() override {
        std::vector<MixerLineInfo> out;
        MIXERCAPS caps{};
        if (mixerGetDevCaps(static_cast<UINT_PTR>(mixer_), &caps, sizeof caps) != MMSYSERR_NOERROR)
            return out;
        for (DWORD d = 0; d < caps.cDestinations; ++d) {
            MIXERLINE line{};
            line.cbStruct = sizeof line;
            line.dwDestination = d;
            // A line that cannot be queried is left out and the walk goes on with the next one.
            if (!line_info(line, MIXER_GETLINEINFOF_DESTINATION)) continue;
            MixerLineInfo info = describe(line);
            for (DWORD s = 0; s < line.cConnections; ++s) {
                MIXERLINE source{};
                source.cbStruct = sizeof source;
                // Source numbers start again at 0 for each destination, so a source is identified
                // by both numbers.
                source.dwDestination = d;
                source.dwSource = s;
                if (line_info(source, MIXER_GETLINEINFOF_SOURCE))
                    info.sources.push_back(describe(source));
            }
            out.push_back(std::move(info));
        }
        return out;
    }

    bool get_value(DWORD control, DWORD& value) override {
        MIXERCONTROLDETAILS_UNSIGNED v{};
        MIXERCONTROLDETAILS d = details(control, &v);
        if (mixerGetControlDetails(mixer_, &d,
                                   MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE) !=
            MMSYSERR_NOERROR)
            return false;
        value = v.dwValue;
        return true;
    }

    bool set_value(DWORD control, DWORD value) override {
        MIXERCONTROLDETAILS_UNSIGNED v{value};
        MIXERCONTROLDETAILS d = details(control, &v);
        return mixerSetControlDetails(mixer_, &d,
                                      MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE) ==
               MMSYSERR_NOERROR;
    }

  private:
    // The result points at the caller's v, which must stay alive until the mixer call returns.
    static MIXERCONTROLDETAILS details(DWORD control, MIXERCONTROLDETAILS_UNSIGNED* v) {
        MIXERCONTROLDETAILS d{};
        d.cbStruct = sizeof d;
        d.dwControlID = control;
        // One channel means the control is handled as uniform: a single value stands for all its
        // channels, so a difference between left and right is not kept.
        d.cChannels = 1;
        d.cbDetails = sizeof *v;
        d.paDetails = v;
        return d;
    }
    // Before the call the structure must hold its size and the line numbers that the flag selects
    // by; the same structure then receives the answer.
    bool line_info(MIXERLINE& line, DWORD flags) {
        return mixerGetLineInfo(mixer_, &line, MIXER_OBJECTF_HMIXER | flags) == MMSYSERR_NOERROR;
    }
    MixerLineInfo describe(const MIXERLINE& line) {
        MixerLineInfo info;
        info.name = std::string(line.szName, strnlen(line.szName, sizeof line.szName));
        // A line without controls is still returned with its name, because a destination's sources
        // are added to it afterwards.
        if (line.cControls == 0) return info;
        std::vector<MIXERCONTROL> controls(line.cControls);
        MIXERLINECONTROLS lc{};
        lc.cbStruct = sizeof lc;
        lc.dwLineID = line.dwLineID;
        lc.cControls = line.cControls;
        lc.cbmxctrl = sizeof(MIXERCONTROL);
        lc.pamxctrl = controls.data();
        if (mixerGetLineControls(mixer_, &lc, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ALL) !=
            MMSYSERR_NOERROR)
            return info;
        // The maximum is copied for each type of control, but restore_line uses it only for
        // volumes without a saved value.
        for (const MIXERCONTROL& c : controls)
            info.controls.push_back({c.dwControlID, c.dwControlType, c.Bounds.dwMaximum});
        return info;
    }

    HMIXER mixer_ = 0;
};

}  // namespace

WaveDeviceSource& system_wave_devices() {
    static SessionWaveDevices source;
    return source;
}

// The callers share one object and so one handle: an open by one of them closes the mixer another
// had open.
MixerAccess& system_mixers() {
    static SessionMixers mixers;
    return mixers;
}

}  // namespace mv::kdxusb
