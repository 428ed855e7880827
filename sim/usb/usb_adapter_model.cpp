/*
 * Turns changes of a telephone set and its line into the input reports an adapter sends, and the
 * PC's output reports into device state and readable text. The steering methods alter input_ and
 * let changed() compare the report before with the report after, so a change that no report shows
 * sends nothing; flash() and caller_id() instead mark a single report and leave input_ alone. A
 * report from the PC is described first, then applied to outputs_ or to the serial number if it is
 * of such a kind, and recorded with the resulting text.
 */
#include "sim/usb/usb_adapter_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace mv::sim::usb {

namespace {

// Recognised by four magic bytes after the report id and a marker in byte 5, not by the header and
// type byte the other reports use.
bool is_serial_report(const Report& r) {
    return std::memcmp(&r[1], out::kSerialMagic, 4) == 0 && r[5] == out::kSerialMarker;
}

// The serial a serial-number report carries: its 24 bytes up to a zero.
std::string serial_of(const Report& r) {
    std::string serial;
    for (size_t i = 0; i < out::kSerialBytes && r[out::kSerialData + i] != 0; ++i)
        serial.push_back(static_cast<char>(r[out::kSerialData + i]));
    return serial;
}

}  // namespace

bool is_family_product(std::uint16_t id) {
    switch (id) {
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 10:
        case 11:
            return true;
        default:
            return false;
    }
}

// Narrower than the product name: 11 is named like 10 but has no second telephone here, and so
// gets no chips either.
bool has_second_phone(std::uint16_t id) {
    return id == 5 || id == 10;
}

std::string product_name(std::uint16_t id) {
    switch (id) {
        case 4:
            return "Mervanto USB";
        case 5:
            return "Mervanto Lite";
        case 6:
            return "Mervanto Zu@r";
        case 7:
            return "Mervanto Mini-Zu@r";
        case 8:
            return "Mervanto Jr.";
        case 10:
        case 11:
            return "Mervanto Pro";
        default:
            return "Mervanto USB device";
    }
}

// An id outside the family is not refused; it gets the generic product name and no chips.
UsbIdentity UsbIdentity::for_product(std::uint16_t product_id, std::string serial) {
    UsbIdentity id;
    id.product_id = product_id;
    id.serial = std::move(serial);
    id.product = product_name(product_id);
    if (has_second_phone(product_id)) id.chips = {0x01, 0x02};
    return id;
}

void UsbIdentity::set_version(std::uint16_t v) {
    version = v;
    // Byte 7 of the capabilities is the firmware build: version 0x0105 gives 0x05. Assigning
    // version directly would leave the two out of step.
    capabilities[7] = static_cast<std::uint8_t>(v & 0xFF);
}

// Letters A-D are taken in either case ('c' gives 13 + 2 = 15), but the longer names must match
// exactly. Anything else, the empty name included, gives nullopt.
std::optional<std::uint8_t> key_code(std::string_view name) {
    if (name.size() == 1) {
        char c = name[0];
        if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(c - '0');
        if (c == '0') return 10;
        if (c == '*') return 11;
        if (c == '#') return 12;
        if (c >= 'A' && c <= 'D') return static_cast<std::uint8_t>(13 + (c - 'A'));
        if (c >= 'a' && c <= 'd') return static_cast<std::uint8_t>(13 + (c - 'a'));
        return std::nullopt;
    }
    struct Named {
        const char* name;
        std::uint8_t code;
    };
    static constexpr Named kNamed[] = {
        {"hot", 17}, {"volup", 18}, {"voldown", 19}, {"send", 20}, {"redial", 21},
    };
    for (const Named& n : kNamed)
        if (name == n.name) return n.code;
    return std::nullopt;
}

bool OutputState::line_seized() const {
    return switching == 1 || switching == 4 || switching == 6 || switching == 7;
}

// Differs from line_seized() only in mode 4: on hold the line stays taken while the PC's audio is
// not joined to it.
bool OutputState::audio_on_line() const {
    return switching == 1 || switching == 6 || switching == 7;
}

UsbAdapterModel::UsbAdapterModel(UsbIdentity identity) : identity_(std::move(identity)) {
    // feature_report() copies every chip id into a fixed-size report, so the list is cut here to
    // the number that has room.
    if (identity_.chips.size() > feature::kChipMax) identity_.chips.resize(feature::kChipMax);
}

// Three bits are inverted: ring idle, headset unplugged and line current dropped are set when
// their state is false. A set at rest therefore does not give a zero report, and a ring burst
// shows as a cleared bit.
Report UsbAdapterModel::input_report() const {
    Report r{};
    const InputState& s = input_;
    r[in::kKeysByte] =
        static_cast<std::uint8_t>((s.key & in::kKeyCodeMask) | (s.on_hook ? in::kOnHook : 0) |
                                  (s.ring_burst ? 0 : in::kRingIdle));
    r[in::kLinesByte] = static_cast<std::uint8_t>(
        (s.headset_plugged ? 0 : in::kHeadsetUnplugged) |
        (s.line_current ? 0 : in::kLineCurrentDropped) | (s.muted ? in::kMuted : 0) |
        (s.second_phone && has_second_phone(identity_.product_id) ? in::kSecondPhone : 0) |
        (s.parallel_off_hook ? in::kParallelOffHook : 0));
    return r;
}

// Built on the input report, so it also carries the present keys and line bits; the capabilities
// and chips are laid over it. Models without a second telephone keep whatever input_report() left
// in the chip bytes, which is zero.
Report UsbAdapterModel::feature_report() const {
    Report r = input_report();
    std::memcpy(&r[feature::kCapabilities], identity_.capabilities, 8);
    if (has_second_phone(identity_.product_id)) {
        r[feature::kChipCount] = static_cast<std::uint8_t>(identity_.chips.size());
        std::copy(identity_.chips.begin(), identity_.chips.end(), r.begin() + feature::kChipIds);
    }
    return r;
}

// Call it after input_ has been altered, with the copy taken before. The old state is put back for
// a moment to build its report, then the new one is restored. Reports are compared rather than
// states, so second_phone changing on a model that does not show it answers nothing.
std::vector<Report> UsbAdapterModel::changed(const InputState& before) {
    InputState now = input_;
    input_ = before;
    Report old_report = input_report();
    input_ = now;
    Report new_report = input_report();
    if (old_report == new_report) return {};
    return {new_report};
}

// The pattern of the setters below: copy the state, alter one field, let changed() decide. Setting
// the value already held answers no report.
std::vector<Report> UsbAdapterModel::set_off_hook(bool off_hook) {
    InputState before = input_;
    input_.on_hook = !off_hook;
    return changed(before);
}

// With another key held this gives three reports: the release of the old key, the press, and the
// release of the new one.
std::vector<Report> UsbAdapterModel::press_key(std::uint8_t code, bool second_phone) {
    // Pressed, then released: the device shows the key in one report and
    // its release in the next.
    std::vector<Report> out = hold_key(code, second_phone);
    for (auto& r : release_key()) out.push_back(r);
    return out;
}

std::vector<Report> UsbAdapterModel::hold_key(std::uint8_t code, bool second_phone) {
    // The release comes before `before` is copied, so that the old key's release and the new press
    // go out as two reports instead of one that jumps from key to key.
    std::vector<Report> out = release_key();
    InputState before = input_;
    input_.key = code & in::kKeyCodeMask;
    input_.second_phone = second_phone;
    for (auto& r : changed(before)) out.push_back(r);
    return out;
}

// Clears only the key; second_phone keeps its value until the next hold_key() sets it.
std::vector<Report> UsbAdapterModel::release_key() {
    InputState before = input_;
    input_.key = 0;
    return changed(before);
}

// Goes round changed(), so it answers one report every time, even for two flashes in a row; the
// next report built from input_ no longer has the mark.
std::vector<Report> UsbAdapterModel::flash() {
    // The flash is a mark on one report, not a state.
    Report r = input_report();
    r[in::kKeysByte] |= in::kFlash;
    return {r};
}

std::vector<Report> UsbAdapterModel::set_headset(bool plugged) {
    InputState before = input_;
    input_.headset_plugged = plugged;
    return changed(before);
}

std::vector<Report> UsbAdapterModel::set_line_current(bool present) {
    InputState before = input_;
    input_.line_current = present;
    return changed(before);
}

std::vector<Report> UsbAdapterModel::set_mute(bool muted) {
    InputState before = input_;
    input_.muted = muted;
    return changed(before);
}

std::vector<Report> UsbAdapterModel::set_parallel_phone(bool off_hook) {
    InputState before = input_;
    input_.parallel_off_hook = off_hook;
    return changed(before);
}

std::vector<Report> UsbAdapterModel::set_ring_burst(bool on) {
    InputState before = input_;
    input_.ring_burst = on;
    return changed(before);
}

// The flags and the length share one byte, and the message follows. A 70-byte message is cut to 61
// and its length is given as 61; an empty one still sends a report, with length 0. As with
// flash(), input_ stays as it was.
std::vector<Report> UsbAdapterModel::caller_id(std::span<const std::uint8_t> message,
                                               bool call_waiting) {
    size_t n = std::min(message.size(), in::kCallerIdMax);
    Report r = input_report();
    r[in::kCallerIdByte] =
        static_cast<std::uint8_t>(in::kCallerIdPresent | (call_waiting ? in::kCallWaiting : 0) | n);
    std::copy(message.begin(), message.begin() + static_cast<long>(n),
              r.begin() + in::kCallerIdData);
    return {r};
}

void UsbAdapterModel::record(bool feature, const Report& r, std::string text) {
    // Dropping the oldest record moves all the others down by one, so an index into received()
    // does not stay valid once the list is full.
    if (received_.size() >= kMaxRecords) received_.erase(received_.begin());
    received_.push_back({feature, r, std::move(text)});
}

// False means that the size or the report id (byte 0) was wrong, and nothing is recorded. A
// well-formed report of an unknown type still answers true and is recorded as ignored.
bool UsbAdapterModel::on_output_report(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kReportBytes || bytes[0] != 0) return false;
    Report r;
    std::copy(bytes.begin(), bytes.end(), r.begin());
    std::string text = describe_output_report(r);
    bool state = r[1] == out::kHeader1 && r[2] == out::kHeader2 && r[out::kTypeByte] == out::kState;
    // Only a state report changes outputs_; register, preset, melody and EEPROM reports are
    // described and recorded without further effect.
    if (state) text += apply_state_report(r);
    if (is_serial_report(r)) identity_.serial = serial_of(r);
    record(false, r, std::move(text));
    return true;
}

// The write is only recorded, with byte 1 in hex as its text; neither the identity nor the input
// and output states change.
bool UsbAdapterModel::on_feature_write(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kReportBytes || bytes[0] != 0) return false;
    Report r;
    std::copy(bytes.begin(), bytes.end(), r.begin());
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x", r[1]);
    record(true, r, std::string("feature write ") + hex);
    return true;
}

// Takes the outputs from a state report; answers what changed for the
// record (" ; bell on ; line seized ; tone 5").
std::string UsbAdapterModel::apply_state_report(const Report& r) {
    OutputState& o = outputs_;
    std::string events;
    // Both are read before the fields are overwritten, since the events below come from comparing
    // old with new.
    bool was_seized = o.line_seized();
    bool was_ringing = o.ring_voltage;
    std::uint8_t sw = r[out::kSwitchByte];
    o.switching = sw & out::kSwitchModeMask;
    o.muted = sw & out::kMute;
    o.ring_voltage = sw & out::kRingVoltage;
    o.ringer_active = sw & out::kRingerActive;
    o.headset_default = sw & out::kHeadsetDefault;
    o.pause_seconds = r[out::kPauseSeconds];
    o.dtmf_ms = r[out::kDtmfMs];
    o.pre_flash = r[out::kPreFlash10Ms];
    o.flash = r[out::kFlash10Ms];
    o.post_flash = r[out::kPostFlash10Ms];
    o.led_pattern = r[out::kLedPattern];
    // Counts only the change from off to on: reports with the voltage on, on, off, on make two
    // bursts.
    if (o.ring_voltage && !was_ringing) {
        ++o.bell_bursts;
        events += " ; bell on";
    } else if (!o.ring_voltage && was_ringing) {
        events += " ; bell off";
    }
    // Going from mode 1 to hold (4) gives no event, because both seize the line; going from 3 to 1
    // gives "line seized".
    if (o.line_seized() != was_seized)
        events += o.line_seized() ? " ; line seized" : " ; line released";
    // Tones are not compared with the previous report, so two state reports carrying the same tone
    // add two entries.
    std::uint8_t tone = r[out::kToneByte] & out::kToneMask;
    if (tone != out::kNoTone) {
        o.tones.push_back(tone);
        events += " ; tone " + std::to_string(tone);
    }
    if (r[out::kFlagsByte] & out::kResetMarker) {
        // Only counted: the outputs taken from this same report stay in force.
        ++o.resets;
        events += " ; reset";
    }
    return events;
}

std::string describe_output_report(const Report& r) {
    char text[200];
    if (is_serial_report(r)) {
        std::string serial = serial_of(r);
        // Only this copy is made printable; the identity keeps the bytes as received. The two
        // tests together catch bytes from 0x80 up whether char is signed or not.
        for (char& c : serial)
            if (c < 0x20 || c >= 0x7F) c = '.';
        return "serial number '" + serial + "'";
    }
    if (r[1] != out::kHeader1 || r[2] != out::kHeader2) return "no report header (ignored)";
    std::uint8_t type = r[out::kTypeByte];
    switch (type) {
        case out::kState: {
            std::uint8_t sw = r[out::kSwitchByte];
            std::uint8_t tone = r[out::kToneByte] & out::kToneMask;
            // The string from std::to_string lives until the end of this full expression, so its
            // c_str() is valid during the call; it must not be moved into a pointer variable
            // beforehand.
            std::snprintf(text, sizeof text,
                          "state path=%u mute=%d bell=%d ringer=%d headset-default=%d tone=%s "
                          "flags=%02x pause=%u dtmf=%u flash=%u/%u/%u options=%02x setting=%02x "
                          "led=%02x",
                          sw & out::kSwitchModeMask, (sw & out::kMute) != 0,
                          (sw & out::kRingVoltage) != 0, (sw & out::kRingerActive) != 0,
                          (sw & out::kHeadsetDefault) != 0,
                          tone == out::kNoTone ? "-" : std::to_string(tone).c_str(),
                          r[out::kFlagsByte], r[out::kPauseSeconds], r[out::kDtmfMs],
                          r[out::kPreFlash10Ms], r[out::kFlash10Ms], r[out::kPostFlash10Ms],
                          r[out::kOptionsByte], r[out::kSettingByte], r[out::kLedPattern]);
            return text;
        }
        case out::kRegisterBankA:
        case out::kRegisterBankB: {
            // The type byte is itself a character, so %c prints it as the bank's letter.
            std::snprintf(text, sizeof text, "registers bank=%c value=%02x data=%02x %02x %02x ...",
                          type, r[5], r[6], r[7], r[8]);
            return text;
        }
        case out::kDtmfThresholds:
            std::snprintf(text, sizeof text, "dtmf thresholds selector=%02x values=%02x %02x %02x",
                          r[5], r[6], r[7], r[8]);
            return text;
        case out::kHardwarePreset:
            // Byte 5 selects the layout: 1 means a register with mask and value, anything else the
            // standard form, which reads the same three bytes differently.
            if (r[5] == 1)
                std::snprintf(text, sizeof text, "preset register=%02x mask=%02x value=%02x", r[6],
                              r[7], r[8]);
            else
                std::snprintf(text, sizeof text, "preset standard=%02x value=%02x last=%02x", r[6],
                              r[7], r[8]);
            return text;
        case out::kMelodyStart:
            return "melody start";
        case out::kMelodyData:
            std::snprintf(text, sizeof text, "melody data marker=%u", r[4]);
            return text;
        case out::kDefaultMelody:
            return "default melody";
        default:
            break;
    }
    // Tested after the switch, so a type with a case of its own is answered there first.
    if (type >= out::kEepromFirst && type <= out::kEepromLast) {
        std::snprintf(text, sizeof text, "eeprom operation %c", type);
        return text;
    }
    std::snprintf(text, sizeof text, "unknown report type %02x (ignored)", type);
    return text;
}

}  // namespace mv::sim::usb
