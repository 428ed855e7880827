// PvDoCommand: commands done in the library (queries the serial device would
// answer with events, the ring generator, masks, detector options) and the
// rest through the encoder into output reports.
#include <cstring>

#include "platform/kobj/kernel_objects.h"
#include "usb/debug_log.h"
#include "usb/event_dispatch.h"
#include "usb/library.h"
#include "usb/results.h"
#include "usb/ring_patterns.h"
#include "usb/ring_thread.h"

namespace mv::kdxusb {

namespace {

// do_command follows this command with a feature report read and logs whether the device answered;
// the outcome of that read does not change the command's result.
constexpr DWORD kWatchdogCommand = 0xAAAA;

// The 2 + 255 byte block of events 226 and 227: code, length, payload.
struct EventBlock {
    // Held only while the bytes are filled and released before the event goes out. Both events use
    // the one block, so each raise overwrites what the one before left.
    std::mutex mutex;
    std::uint8_t bytes[2 + 255] = {};
};
EventBlock g_block;

// Register 0 (event 200) and register 1 (event 201), built from the last
// input state and the kept state report as the serial device reports them.
std::uint8_t register0(const Report& input, const Report& state) {
    // Bits 0 and 1 are set whatever the state. The low three bits of the switch byte move up to
    // bits 5 to 7: a value of 5 there gives 0xA0.
    std::uint8_t v = 0x03;
    if (input[input::kKeys] & input::kOnHook) v |= 0x04;
    if (state[output::kSwitch] & output::kRingVoltage) v |= 0x10;
    v |= static_cast<std::uint8_t>((state[output::kSwitch] & 0x07) << 5);
    return v;
}

std::uint8_t register1(const Report& input, const Report& state) {
    // Bit 4 is set whatever the state. With state byte 7 at 0x28, byte 6 at 0x40 and the headset
    // flag clear: bit 5 of byte 7 gives 0x01, its bits 2 and 3 hold 2 and give 0x04, and byte 6
    // adds 0x40, so the result is 0x55.
    std::uint8_t v = 0x10;
    if (state[7] & 0x20) v |= 0x01;
    v |= static_cast<std::uint8_t>(((state[7] >> 2) & 0x03) << 1);
    if (input[input::kLines] & input::kHeadsetUnplugged) v |= 0x08;
    v |= static_cast<std::uint8_t>(state[6] & 0xE0);
    return v;
}

}  // namespace

bool Library::raise_capabilities() {
    // The false travels back through library_command, so without a sink do_command passes command
    // 33 on to the encoder. Command 49 behaves the same way through raise_serial.
    if (!has_event_sink()) return false;
    std::array<std::uint8_t, 8> caps = completed_caps();
    std::uint8_t* b = g_block.bytes;
    {
        std::lock_guard lock(g_block.mutex);
        b[0] = 226;
        b[1] = 8;
        std::memcpy(b + 2, caps.data(), caps.size());
    }
    if (debug_window_known())
        log_line("CAPS Callback with [%X][%X][%X][%X][%X][%X][%X][%X][%X][%X]", b[0], b[1], b[2],
                 b[3], b[4], b[5], b[6], b[7], b[8], b[9]);
    dispatch_event(226, 8, b, 0);
    return true;
}

bool Library::raise_serial() {
    if (!has_event_sink()) return false;
    std::string serial = identity().serial;
    // Of the 257 bytes, three are kept for the code, the length and the closing zero, which leaves
    // 254 characters. The length counts the zero, so the longest serial gives 255, the most its
    // byte can hold.
    std::size_t n = std::min<std::size_t>(serial.size(), sizeof g_block.bytes - 3);
    {
        std::lock_guard lock(g_block.mutex);
        g_block.bytes[0] = 227;
        g_block.bytes[1] = static_cast<std::uint8_t>(n + 1);
        std::memcpy(g_block.bytes + 2, serial.data(), n);
        g_block.bytes[2 + n] = 0;
    }
    dispatch_event(227, static_cast<LONG>(n + 1), g_block.bytes, 0);
    return true;
}

// True means the command is finished: do_command answers kOk and the encoder does not see it.
// False hands the same command and data to StateReport::command. The cases that use d look at the
// low byte alone, while 257 tests the whole of data.
bool Library::library_command(DWORD command, DWORD data) {
    const BYTE d = static_cast<BYTE>(data);
    switch (command) {
        case 1:
            dispatch_event(192, product_id(), g_block.bytes, 0);
            return true;
        case 4:
            ring().ring_off();
            return true;
        case 8:
        case 24: {
            Report input;
            {
                // Both states are copied first, so input_mutex_ is free again before the event is
                // dispatched.
                std::lock_guard lock(input_mutex_);
                input = comparer_.last_state();
            }
            Report st = state_.snapshot();
            if (command == 8)
                dispatch_event(200, register0(input, st), nullptr, 0);
            else
                dispatch_event(201, register1(input, st), nullptr, 0);
            return true;
        }
        case 12:
        case 28:
        case 44:
        case 60:
        case 76:
        case 108:
            play_preset(command, data);
            return true;
        case 17:
            // The division keeps what lies above the low byte: version 0x0203 gives 2 + 50 = 52.
            dispatch_event(193, identity().version / 256 + 50, g_block.bytes, 0);
            return true;
        case 20: {
            int count = ring_pattern_count();
            int pattern = static_cast<int>(d);
            // A number past the end selects the last pattern: with 8 patterns, data 200 rings
            // pattern 8. Zero is passed on unchanged.
            if (pattern > count) pattern = count;
            ring().ring_on(pattern);
            return true;
        }
        case 33:
            return raise_capabilities();
        case 41:
        case 57:
            detection().options([&](CadenceOptions& o) { o.repeats = command == 57; });
            return true;
        case 92:
            // Accepted without any action; returning true keeps it away from the encoder.
            return true;
        case 124:
            tones().silence();
            return true;
        case 142:
            // The top bit is dropped: data 200 (0xC8) sets a threshold of 72 (0x48).
            detection().options([&](CadenceOptions& o) { o.level_threshold = d & 0x7F; });
            return true;
        case 167:
            detection().options([&](CadenceOptions& o) { o.dial_tone_seconds = d; });
            return true;
        case 257:
            detection().options([&](CadenceOptions& o) { o.call_waiting = data != 0; });
            return true;
        case 49:
            return raise_serial();
        case 135:
            // Data 20 gives 2000, and the low byte limits the result to 25500. Command 151 scales
            // the on time the same way.
            ring().set_off_time(d * 100u);
            return true;
        case 137:
            set_mask_byte(d);
            return true;
        case 140:
            if (d == 30) {
                detection().stop();
                return true;
            }
            // Other data for command 140 is not meant for the detector and goes to the encoder.
            if (d != 28 && d != 31) return false;
            detection().start(
                d == 28 ? CadenceAnalyser::Mode::DialTone : CadenceAnalyser::Mode::CallProgress,
                wave_ids().wave_aux);
            return true;
        case 151:
            ring().set_on_time(d * 100u);
            return true;
        case 153:
            set_ring_caller_id_mask(d);
            detection().options([&](CadenceOptions& o) { o.option_mask = d; });
            return true;
        case 169: {
            set_call_waiting_mask(d);
            detection().options([&](CadenceOptions& o) { o.call_waiting_masked = d & 0x01; });
            // Bit 1 is sent inverted as the data of command 126: data 2 sends 0, data 0 sends 1.
            StateReport::CommandResult r = state_.command(126, (d & 0x02) ? 0 : 1);
            (void)r;
            return true;
        }
        default:
            return false;
    }
}

LONG Library::do_command(DWORD command, DWORD data) {
    if (!initialised()) return kNotInitialised;
    if (!is_open()) return kNotOpen;
    HANDLE event = command_event_;
    // The reader is held from here until SetEvent at the end. There must be no return between the
    // two, or the reader would go on waiting after the command is over.
    if (event) ResetEvent(event);
    log_line("Got Command 0x%X  Data 0x%X, executing ...", command, data);
    LONG result = kOk;
    bool to_encoder = false;
    if (!library_command(command, data)) {
        to_encoder = true;
        StateReport::CommandResult r = state_.command(command, data);
        if (r.kind == Encoded::Kind::none)
            result = kFailed;
        else if (!r.written)
            result = kFailed;  // the device did not take it
        if (r.reset_input) {
            std::lock_guard lock(input_mutex_);
            comparer_.reset_to_idle();
        }
    }
    log_line("Command 0x%X  Data 0x%X executed, result %d.", command, data, result);
    if (command == kWatchdogCommand && to_encoder) {
        Report feature{};
        if (device_.read_feature(feature))
            log_line("Command- Watch Dog Active.");
        else
            log_line("~~~~~~~~~~~ Command- Watch Dog FAILED ! ! ! ~~~~~~~~~~~~~~`");
    }
    if (event) SetEvent(event);
    return result;
}

void Library::reset_outputs_and_raise() {
    // The masks return to their defaults before event 127 is dispatched. Command 63 goes straight
    // to the state report, so the checks and the command event of do_command are not involved.
    set_event_masks(EventMasks{});
    StateReport::CommandResult r = state_.command(63, 0);
    (void)r;
    {
        std::lock_guard lock(input_mutex_);
        comparer_.reset_to_idle();
    }
    dispatch_event(127, 0, nullptr, 0);
}

LONG Library::hardware_reset(LONG reserved) {
    if (reserved != 0) return kReservedNotZero;
    // Unlike do_command, this asks only for an initialised library, not for an open device.
    if (!initialised()) return kNotInitialised;
    reset_outputs_and_raise();
    return kOk;
}

}  // namespace mv::kdxusb
