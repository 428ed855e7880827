/*
 * Answers questions about the device from saved settings or by sending it commands, and writes new
 * answers back to the settings. Each query first decides whether the saved value will do, then
 * asks, and may ask again between a temporary open and close. Longer replies arrive in the shared
 * long-event buffer, which is cleared before the command and read after it, with the buffer lock
 * held for each of those steps but not across the send.
 */
#include "hidden/binding/device_queries.h"

#include <cstring>
#include <vector>

#include "common/device_command_codes.h"
#include "common/system_commands.h"
#include "hidden/binding/audio_settings.h"
#include "hidden/binding/capability_cache.h"
#include "hidden/binding/device_binding.h"
#include "hidden/binding/part_serial.h"
#include "hidden/binding/usb_event_data.h"
#include "hidden/log/hide_log.h"
#include "hidden/settings/app_state.h"
#include "hidden/ui/tray_icon.h"

namespace mv::hidden {
namespace {

namespace dc = device_command;
namespace wc = wave_command;

// The capability query tests for this value; the model, revision and part queries treat 0 as the
// failed reply.
constexpr LONG kNoAnswer = -1;
// The bytes of the long-event buffer cleared before a capability query and
// before a part and serial number query.
constexpr std::size_t kCapsBytes = 8;
constexpr std::size_t kPartSerialBytes = 64;

// Calling an empty std::function throws, so an unset member is tested first and reads as false.
bool call(const std::function<bool()>& f) {
    return f && f();
}

void log_caps(const char* format, const DeviceCaps& c) {
    hide_log(format, static_cast<unsigned long>(c.ext_caps), static_cast<unsigned long>(c.caps),
             static_cast<int>(c.build));
}

}  // namespace

DeviceQueries::DeviceQueries(AppState& state, DeviceBinding& device)
    : state_(state), device_(device) {}

bool DeviceQueries::open_or_on() const {
    return call(activity_.open_or_on);
}

bool DeviceQueries::active() const {
    return open_or_on() || call(activity_.opening_or_closing);
}

bool DeviceQueries::held() const {
    return call(activity_.held_by_client);
}

// Only a result of 0 counts as opened, and only then does the caller owe a temporary_close().
// Callers test held() first, so a client's own open is left alone.
bool DeviceQueries::temporary_open() {
    return device_.send(wc::kOpenForQuery, 0) == 0;
}

void DeviceQueries::temporary_close() {
    device_.send(wc::kCloseAfterQuery, 0);
}

// Zeroing keeps bytes of an earlier reply from being read as the new one.
void DeviceQueries::clear_long_event(std::size_t bytes) {
    std::lock_guard lock(state_.buffers_mutex);
    std::memset(state_.long_event.data, 0, bytes);
}

DeviceCaps DeviceQueries::parse_caps() {
    std::lock_guard lock(state_.buffers_mutex);
    return caps_from_long_event(state_.long_event.data);
}

// A device without the line: the wave driver may switch the line itself and
// the IP side takes the telephone set by default.
void DeviceQueries::note_no_line(DWORD caps, bool apply) {
    // A zero word means the capabilities are unknown, which is no proof that the line is absent.
    if (caps == 0 || (caps & CAPS_HAS_LINE)) return;
    // Passed as false on the retry under a temporary open, where only the default handler is
    // changed.
    if (apply) {
        state_.audio.wave_can_switch_line = 1;
        write_setting(Setting::WaveCanSwitchLine, 1);
        if (audio_) audio_->apply(false);
    }
    state_.default_handler_is_ip = 1;
    write_setting(Setting::DefaultHandlerIsIp, 1);
}

DeviceCaps DeviceQueries::capabilities(int mode) {
    const DeviceCaps cached = read_cached_caps();
    if (active() && mode != kAlwaysAsk && cached.caps != 0) {
        log_caps(" XXXXXXXXXX Power ON - Caps=%.08lx,%.08lx (Build=%d) XXXXXXXXX", cached);
        DeviceCaps reported = cached;
        // The line bits are masked in a copy, so the saved word keeps them.
        reported.caps = caps_for_clients(cached.caps);
        hide_log(" XXXXXXXXXX Power ON - Caps reported=%.08lx XXXXXXXXX",
                 static_cast<unsigned long>(reported.caps));
        return reported;
    }

    clear_long_event(kCapsBytes);
    DeviceCaps got{};
    if (device_.send(dc::kQueryCapabilities, 0) == kNoAnswer) {
        got = cached;
    } else {
        got = parse_caps();
        if (got.caps)
            log_caps(" Got(1) CAPS=%.08lx,%.08lx, Build=%d", got);
        else
            hide_log(" Could not get CAPS");
        note_no_line(got.caps, true);
    }

    // Zero gets here from a reply without a capability word, or from no reply while nothing was
    // cached.
    if (got.caps == 0) {
        if (mode == kNoFallback) return {};
        if (mode == kFallback && cached.caps != 0) {
            DeviceCaps reported = cached;
            reported.caps = caps_for_clients(cached.caps);
            return reported;
        }
        if (!held() && temporary_open()) {
            clear_long_event(kCapsBytes);
            if (device_.send(dc::kQueryCapabilities, 0) == kNoAnswer) {
                got = {CAPS_WORD_UNANSWERED, 0, 0};
            } else {
                got = parse_caps();
                log_caps(" Got(2) CAPS=%.08lx,%.08lx, Build=%d", got);
                note_no_line(got.caps, false);
            }
            temporary_close();
        }
    }

    // Saving comes before the masking below; the other way round, the cache would lose the line
    // bits and could not give them back once "PSTN Line Exists" is set to 1.
    if (got.caps != 0 && (!(got == cached) || mode == kAlwaysAsk)) save_caps(got);
    if (mode != kAlwaysAsk) got.caps = caps_for_clients(got.caps);
    return got;
}

// Tries the device, then the cache, then the device again under a temporary open. Mode 0 stops
// after the first try; mode 1 reaches the last step only with an empty cache, while mode 2 skips
// the cache.
DWORD DeviceQueries::query_and_retry(DWORD command, DWORD cached, int mode) {
    DWORD answer = static_cast<DWORD>(device_.send(command, 0));
    if (answer != 0) return answer;
    if (mode == kNoFallback) return 0;
    if (mode == kFallback && cached != 0) return cached;
    if (!held() && temporary_open()) {
        answer = static_cast<DWORD>(device_.send(command, 0));
        temporary_close();
    }
    return answer;
}

DWORD DeviceQueries::query(DWORD command, std::optional<Setting> setting, int mode) {
    // Without a setting the cached value is 0, so the shortcut below is never taken and the device
    // is asked on every call.
    const DWORD cached = setting ? read_setting(*setting) : 0;
    if (active() && mode != kAlwaysAsk && cached != 0) {
        if (command == dc::kQueryModel)
            hide_log(" XXXXXXXXXX Power ON - Model=%.08lx XXXXXXXXX",
                     static_cast<unsigned long>(cached));
        if (command == dc::kQueryRevision)
            hide_log(" XXXXXXXXXX Power ON - Revision=%.08lx XXXXXXXXX",
                     static_cast<unsigned long>(cached));
        return cached;
    }
    const DWORD answer = query_and_retry(command, cached, mode);
    // A fallback answer equals the cached value and is therefore not written again.
    if (setting && answer != 0 && (answer != cached || mode == kAlwaysAsk))
        write_setting(*setting, answer);
    return answer;
}

// Packs both numbers into one word: model 5 and revision 12 give 12 + 256 * 5 = 1292. A revision
// of 256 or more would carry into the model part.
DWORD DeviceQueries::version_word(int mode) {
    DWORD model = read_setting(Setting::DeviceModel);
    DWORD revision = read_setting(Setting::DeviceRevision);
    // In mode 0 with the device idle neither branch runs, and the saved model and revision make up
    // the result.
    if (active() && mode != kAlwaysAsk) {
        // The returned word is not needed; the call comes first so that a device with no saved
        // capabilities is asked before the build is read for the log.
        capabilities(mode);
        hide_log(" XXXXXXXXXX Power ON - Model/Rev/Build=%d.%.03d.%.03d XXXXXXXXX",
                 static_cast<int>(model), static_cast<int>(revision),
                 static_cast<int>(read_setting(Setting::DeviceBuild)));
    } else if (mode != kNoFallback || open_or_on()) {
        bool temporary = false;
        DWORD m = static_cast<DWORD>(device_.send(dc::kQueryModel, 0));
        if (m == 0) {
            if (mode == kFallback && model != 0) {
                m = model;
            } else if (!held() && temporary_open()) {
                // The device stays open past this block, so that the revision, capability and part
                // queries run under the same open; it is closed after the last of them.
                temporary = true;
                m = static_cast<DWORD>(device_.send(dc::kQueryModel, 0));
            }
        }
        DWORD r = static_cast<DWORD>(device_.send(dc::kQueryRevision, 0));
        if (r == 0 && mode == kFallback) r = revision;
        capabilities(mode);
        if (mode == kAlwaysAsk) part_and_serial(true);
        if (temporary) temporary_close();
        // A zero reply leaves the saved model as it was, although the result below is then built
        // from that zero.
        if (m != 0 && m != model) write_setting(Setting::DeviceModel, m);
        if (r != 0 && r != revision) write_setting(Setting::DeviceRevision, r);
        model = m;
        revision = r;
    }
    if (tray_) tray_->refresh_for_model(model);
    return revision + 256 * model;
}

LONG DeviceQueries::part_and_serial(bool allow_temporary_open) {
    {
        // Until the query ends, readers of the two texts get "Not available" and not the values of
        // an earlier device.
        std::lock_guard lock(texts_mutex_);
        part_ = serial_ = kNotAvailable;
    }
    clear_long_event(kPartSerialBytes);
    LONG answer = device_.send(dc::kQueryPartSerial, 0);
    if (answer == 0 && allow_temporary_open && !held() && temporary_open()) {
        clear_long_event(kPartSerialBytes);
        answer = device_.send(dc::kQueryPartSerial, 0);
        temporary_close();
    }
    std::string part = kNotAvailable;
    std::string serial = kNotAvailable;
    // A valid reply repeats the command code; with any other result the buffer is not looked at.
    if (answer == static_cast<LONG>(dc::kQueryPartSerial)) {
        std::vector<std::uint8_t> data;
        {
            // The bytes are copied out so that the formatting and the settings access run without
            // the buffer lock.
            std::lock_guard lock(state_.buffers_mutex);
            data.assign(state_.long_event.data, state_.long_event.data + state_.long_event.length);
        }
        const bool old_layout = read_setting(Setting::DisplayOldPnFormat) != 0;
        if (const auto texts = format_part_and_serial(data.data(), data.size(), old_layout)) {
            serial = texts->serial;
            // A reply can yield a serial number without a part number, which then stays "Not
            // available".
            if (texts->part) part = *texts->part;
        }
    }
    {
        std::lock_guard lock(texts_mutex_);
        part_ = part;
        serial_ = serial;
    }
    // Written after a failed query too, so "Not available" replaces the texts saved before.
    write_setting_text(Setting::SerialNumber, serial);
    write_setting_text(Setting::PartNumber, part);
    return answer;
}

// Returns a copy made under the lock, since a query on another thread may replace the text.
std::string DeviceQueries::part_number() const {
    std::lock_guard lock(texts_mutex_);
    return part_;
}

std::string DeviceQueries::serial_number() const {
    std::lock_guard lock(texts_mutex_);
    return serial_;
}

bool DeviceQueries::line_usable(bool ask) {
    if (read_setting(Setting::UseOtherIpClient)) return false;
    DWORD caps = read_setting(Setting::DeviceCapabilities);
    // A successful query here also updates the saved capabilities, even if the line setting then
    // makes the result false.
    if (caps == 0 && (open_or_on() || ask)) caps = capabilities(kFallback).caps;
    // An unknown word gets the benefit of the doubt: setting 1 with word 0 gives true, while
    // setting 0 gives false whatever the word is.
    return read_setting(Setting::PstnLineExists) == 1 && (caps == 0 || (caps & CAPS_HAS_LINE));
}

}  // namespace mv::hidden
