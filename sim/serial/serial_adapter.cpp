/*
 * Plays the device's end of the serial line in machine time. Calls from the PC's side change state
 * at once, while advance_to() steps from one due time to the next and puts audio, BREAKs and
 * payload on the line. Two state machines run side by side: state_ for what is sent, rx_state_ for
 * the control frame being read. Commands, timers and steering calls put events into events_. A
 * Streaming tick then sends a BREAK and goes to Holding, and the PC's 0xFF 0x06 makes answer()
 * send the event. A long event's payload then takes the places of audio bytes.
 */
#include "sim/serial/serial_adapter.h"

#include <algorithm>
#include <cstdio>

#include "common/device_command_codes.h"
#include "common/device_event_codes.h"
#include "common/g711.h"

namespace mv::sim::serial {
namespace {

constexpr MachineTime kSampleTime = 72;  // 125 us: 8000 bytes a second
constexpr MachineTime kMs = dk::kMachineUnitsPerSecond / 1000;
constexpr MachineTime kBreakLength = 3 * kCharTime;
// Counted from the end of the device's BREAK, not from its start; see send_break().
constexpr MachineTime kAnswerRetry = 100 * kMs;
constexpr MachineTime kBootTime = 5 * kMs;
constexpr MachineTime kGuard = 3 * kCharTime;
constexpr MachineTime kQuiet = 24 * kCharTime;
// A BREAK from the PC this long is no protocol BREAK: the line is held.
constexpr MachineTime kLineHeld = 10 * kCharTime;
constexpr MachineTime kRingPoll = 10 * kMs;
// 8000 * 180 = 1,440,000 bytes; beyond that the oldest byte goes for each new one.
constexpr std::size_t kHeardKept = 8000 * 180;  // three minutes
constexpr std::uint8_t kJunk = 0x55;

bool is_long(std::uint8_t code) {
    return code >= device_event::kLongEventFirst;
}

}  // namespace

// True means the hook has taken the activity and the caller must stop there. Without a hook the
// answer is false and the device handles it itself.
bool SerialAdapter::hooked(LineActivity::Kind kind, std::uint8_t value, MachineTime at) {
    return hook_ && hook_({kind, value, at});
}

// The programming test has to come first: in Held powered() is false, so the next test would
// report 0 and hide the controller's answer.
std::uint8_t SerialAdapter::modem_status() {
    // The controller in programming answers on CTS: on for a low bit.
    if (avr_.programming()) return static_cast<std::uint8_t>((avr_.miso() ? 0 : kMsrCts) | kMsrDsr);
    if (!powered()) return 0;
    return static_cast<std::uint8_t>((cts_ ? kMsrCts : 0) | kMsrDsr);
}

// Drops what was on its way to the PC. Timers, the ring cadence, armed faults and the switching
// stay. payload_ keeps its old bytes, but with payload_left_ at 0 they are not sent.
void SerialAdapter::forget() {
    events_.clear();
    payload_left_ = 0;
    interposed_.reset();
}

// Passes the line levels to the controller's programmer and turns its answer into state_. It also
// returns true on the change that ends programming, because the new state has been chosen here and
// the normal DTR and RTS handling must not choose again.
bool SerialAdapter::programming_lines(MachineTime at) {
    avr_.lines(pc_break_, mcr_, at);
    if (avr_.programming()) {
        // Forgetting is done once, on entry; later changes during programming leave the state
        // alone.
        if (state_ != State::Held) {
            state_ = State::Held;
            forget();
            rx_state_ = RxState::Normal;
        }
        return true;
    }
    if (state_ != State::Held) return false;
    // Let go of: the controller starts again when its reset is high.
    bool dtr = mcr_ & kMcrDtr;
    // Three ways out of Held. With reset still low and DTR on, Resetting waits for RTS to rise.
    // With reset high but DTR off, the restart is remembered in boot_pending_ and announced later.
    // With both high the device boots now.
    if (!avr_.reset_high()) {
        state_ = dtr ? State::Resetting : State::Off;
    } else if (!dtr) {
        state_ = State::Off;
        boot_pending_ = true;
    } else {
        ++counters_.resets;
        state_ = State::Booting;
        state_until_ = at + kBootTime;
    }
    return true;
}

void SerialAdapter::modem_control(std::uint8_t mcr, MachineTime at) {
    std::uint8_t old = mcr_;
    // Stored before the hook and the programmer see the change, so the next call finds the right
    // old value for its edge tests even when this one is taken.
    mcr_ = mcr;
    if (hooked(LineActivity::Kind::ModemControl, mcr, at)) return;
    if (programming_lines(at)) return;
    bool dtr = mcr & kMcrDtr, rts = mcr & kMcrRts;
    const std::uint8_t both = kMcrDtr | kMcrRts;
    // Starts when the second of the two lines comes on: DTR alone and then DTR with RTS counts, a
    // repeat of both does not. Setting the index to 0 begins the string again from its first
    // character.
    if (!identification_.empty() && (mcr & both) == both && (old & both) != both) {
        ++counters_.identifications;
        identifying_ = 0;
    }
    if (!dtr) {
        // Without DTR the device is not listened to: it stops and forgets.
        state_ = State::Off;
        forget();
        return;
    }
    if (!(old & kMcrDtr)) {
        ++counters_.power_ups;
        // Called before RTS is looked at: it sets Streaming, which the cases below then replace.
        // With RTS low boot_pending_ stays set, and the RTS rise clears it, so a single boot
        // follows.
        power_up(at);
        if (!rts) {
            state_ = State::Resetting;
        } else if (boot_pending_) {
            // Started again by programming while nobody listened.
            boot_pending_ = false;
            ++counters_.resets;
            state_ = State::Booting;
            state_until_ = at + kBootTime;
        }
        return;
    }
    if ((old & kMcrRts) && !rts) {
        state_ = State::Resetting;
    } else if (!(old & kMcrRts) && rts && state_ == State::Resetting) {
        ++counters_.resets;
        // Done when the pulse ends, so events raised during Resetting go as well. Those raised
        // later, while booting, are kept and wait behind the reset event.
        forget();
        boot_pending_ = false;
        state_ = State::Booting;
        state_until_ = at + kBootTime;
    }
}

// The first tick comes one sample time later. The event queue is left as it is, so a waiting event
// gets its BREAK at that tick.
void SerialAdapter::power_up(MachineTime at) {
    state_ = State::Streaming;
    next_tick_ = at + kSampleTime;
    rx_state_ = RxState::Normal;
}

bool SerialAdapter::line_held(MachineTime now) const {
    return pc_break_ && now - pc_break_since_ >= kLineHeld;
}

void SerialAdapter::break_from_pc(bool on, MachineTime at) {
    // A repeated "on" must not move the start, or line_held() would never see a long BREAK. Both
    // fields are set before the hook may take the change.
    if (on && !pc_break_) pc_break_since_ = at;
    pc_break_ = on;
    if (hooked(LineActivity::Kind::Break, on ? 1 : 0, at)) return;
    if (programming_lines(at)) return;
    // A BREAK opens a new frame wherever the old one stood. The end of a BREAK counts only if its
    // start was seen in HostBreak; after a power-up in between it is ignored.
    if (on) {
        if (rx_state_ != RxState::Normal && rx_state_ != RxState::HostBreak)
            ++counters_.protocol_errors;  // a frame cut short
        rx_state_ = RxState::HostBreak;
    } else if (rx_state_ == RxState::HostBreak) {
        rx_state_ = RxState::AfterBreak;
    }
}

void SerialAdapter::byte_from_pc(std::uint8_t byte, bool readable, MachineTime at) {
    if (hooked(LineActivity::Kind::Byte, byte, at)) return;
    // Off, or in its reset, the device takes in nothing.
    if (state_ == State::Off || state_ == State::Resetting || state_ == State::Booting ||
        state_ == State::Held)
        return;
    // An unreadable byte abandons the frame, and counts as garbled, not as a protocol error. What
    // follows is taken as audio until the next BREAK.
    if (!readable) {
        ++counters_.garbled;
        if (rx_state_ != RxState::Normal) rx_state_ = RxState::Normal;
        return;
    }
    // The PC card tells its identification a character for each byte it
    // is sent.
    if (identifying_ < identification_.size())
        uart_.line_byte(static_cast<std::uint8_t>(identification_[identifying_++]),
                        std::max(at, uart_.line_free_at()));
    switch (rx_state_) {
        case RxState::Normal:
        case RxState::HostBreak:
            // A byte arriving exactly at ignore_until_ already counts as audio.
            if (at < ignore_until_ || state_ == State::Holding || state_ == State::Quiet) {
                ++counters_.filler;
                return;
            }
            heard_.push_back(byte);
            if (heard_.size() > kHeardKept) heard_.pop_front();
            // Holds at most four steps for the next call of hear_paced(). Past that the new
            // samples are dropped here, though heard_ still keeps their bytes.
            if (step_heard_.size() < 4 * usb::AudioModel::kStep)
                step_heard_.push_back(g711::mulaw_to_linear(byte));
            return;
        case RxState::AfterBreak:
            rx_state_ = byte == 0xFF ? RxState::Framed : RxState::Normal;
            if (byte != 0xFF) ++counters_.protocol_errors;
            return;
        case RxState::Framed:
            if (byte == 0x10) {
                rx_state_ = RxState::Code;
                return;
            }
            rx_state_ = RxState::Normal;
            if (byte != 0x06) {
                ++counters_.protocol_errors;
                return;
            }
            if (state_ == State::Holding) {
                answer(at);
            } else {
                // Nothing to tell: keep quiet so the PC's wait runs out.
                ++counters_.unexpected_answers;
                // If the device is Quiet already, its end time stands and only the filler window
                // below is moved on.
                if (state_ == State::Streaming) {
                    state_ = State::Quiet;
                    state_until_ = at + kQuiet;
                }
                ignore_until_ = std::max(ignore_until_, at + kQuiet);
            }
            return;
        case RxState::Code:
            // Bit 7 decides whether a parameter follows: 140 (0x8C) has it and goes to Parameter,
            // 58 (0x3A) goes straight to End. The time kept is that of the code byte, while
            // execute() gets that of the last byte.
            pending_ = {at, byte, 0, false, false};
            rx_state_ = (byte & 0x80) ? RxState::Parameter : RxState::End;
            return;
        case RxState::Parameter:
            pending_.parameter = byte;
            pending_.has_parameter = true;
            rx_state_ = RxState::End;
            return;
        case RxState::End:
            // A wrong last byte is counted and noted in the record, but the command is still kept
            // and carried out.
            pending_.terminated = byte == 0x00;
            if (!pending_.terminated) ++counters_.protocol_errors;
            rx_state_ = RxState::Normal;
            commands_.push_back(pending_);
            if (commands_.size() > 4096) commands_.pop_front();
            execute(pending_, at);
            return;
    }
}

// Sends the event the PC has just asked for, as characters placed one behind the other from
// line_free_at(), and returns to Streaming.
void SerialAdapter::answer(MachineTime at) {
    if (events_.empty() && !interposed_) {
        state_ = State::Streaming;
        return;
    }
    // The interposed event goes first, because the BREAK being answered was sent for it and the
    // queue must wait until the payload is through.
    Event e = interposed_ ? *interposed_ : events_.front();
    if (interposed_)
        interposed_.reset();
    else
        events_.pop_front();
    ++counters_.answers;
    // The event is off the queue by now, so it is lost with the missing answer and no later BREAK
    // brings it again.
    if (no_answer_ > 0) {
        --no_answer_;
        state_ = State::Quiet;
        state_until_ = at + kQuiet;
        ignore_until_ = std::max(ignore_until_, state_until_);
        return;
    }
    MachineTime t = at + kCharTime;
    // The reply normally starts one character time after the answer; with late_ at 30 it starts 30
    // after it. Clearing late_ limits this to one reply.
    if (late_ > 0) {
        t = at + late_ * kCharTime;
        late_ = 0;
    }
    for (; junk_ > 0; --junk_) {
        uart_.line_byte(kJunk, t);
        t = uart_.line_free_at();
    }
    uart_.line_byte(0x10, t);
    uart_.line_byte(e.code, uart_.line_free_at());
    // Long codes have bit 7 set as well, so this test must come before the one for a parameter
    // byte. The length is cut to 255 to fit its single byte, since replies to queries do not pass
    // through raise_long_event().
    if (is_long(e.code)) {
        std::size_t length = std::min<std::size_t>(e.payload.size(), 255);
        uart_.line_byte(static_cast<std::uint8_t>(length), uart_.line_free_at());
        payload_.assign(e.payload.begin(), e.payload.begin() + static_cast<long>(length));
        payload_at_ = 0;
        // From here advance_to() sends the payload, one byte a tick. Until the count is 0 no
        // queued event may send its BREAK.
        payload_left_ = length;
    } else if (e.code & 0x80) {
        uart_.line_byte(e.parameter, uart_.line_free_at());
    }
    ++counters_.events_sent;
    MachineTime end = uart_.line_free_at();
    // The PC may still be sending filler while it reads the reply, so its bytes are ignored until
    // a guard time past the last character.
    ignore_until_ = std::max(ignore_until_, end + kGuard);
    state_ = State::Streaming;
    next_tick_ = std::max(next_tick_, end);
}

// The event stays in its place until answer() takes it, so calling this again after a wait without
// answer repeats the BREAK for the same event.
void SerialAdapter::send_break(MachineTime at) {
    uart_.line_break(at, kBreakLength);
    ++counters_.breaks_sent;
    state_ = State::Holding;
    state_until_ = uart_.line_free_at() + kAnswerRetry;
}

// Not the same test as line_taken_: kSwitchHold takes the line but leaves the audio with the
// telephone set.
usb::Side SerialAdapter::switched_side() const {
    namespace cmd = device_command;
    return switching_ == cmd::kSwitchPhoneLineIp || switching_ == cmd::kSwitchPhoneIpLineCanMute ||
                   switching_ == cmd::kSwitch122
               ? usb::Side::Line
               : usb::Side::Set;
}

// One sample time of the device's audio clock. At the start of each 20 ms
// step the PC's samples of the step before go to the side the switching
// picks, at the pace they came, and that side's next step of speech is
// taken.
std::int16_t SerialAdapter::sample_time() {
    constexpr std::size_t kStep = usb::AudioModel::kStep;
    if (step_at_ == 0) {
        // Read once a step, so a switching command in mid-step moves the audio at the next step
        // and a step is never split between the sides.
        const usb::Side side = switched_side();
        audio_.hear_paced(step_heard_, side);
        step_heard_.clear();
        audio_.capture(step_says_, side);
    }
    const std::int16_t sample = step_says_[step_at_];
    step_at_ = (step_at_ + 1) % kStep;
    return sample;
}

std::uint8_t SerialAdapter::next_audio_byte() {
    // Taken even when the counter or say() supplies the byte, so that the audio clock and both
    // sides' timelines run on underneath.
    const std::int16_t spoken = sample_time();
    switch (source_) {
        case Source::Counter:
            return counter_++;
        case Source::Bytes:
            if (!say_.empty()) {
                std::uint8_t b = say_.front();
                say_.pop_front();
                return b;
            }
            // When the bytes run out, this same call already sends the switched side's sample,
            // leaving no gap. Source::Silence therefore means that side's speech, not necessarily
            // silence.
            source_ = Source::Silence;
            return g711::linear_to_mulaw(spoken);
        default:
            return g711::linear_to_mulaw(spoken);
    }
}

// The earliest time at which advance_to() has work. In Off, Resetting and Held only timers and the
// ring cadence count; with neither the result is kNever.
MachineTime SerialAdapter::next_event() const {
    MachineTime t = kNever;
    switch (state_) {
        case State::Off:
        case State::Resetting:
        case State::Held:
            break;
        case State::Booting:
        case State::Quiet:
        case State::Holding:
            t = state_until_;
            break;
        case State::Streaming:
            t = next_tick_;
            break;
    }
    for (const Timer& timer : timers_) t = std::min(t, timer.at);
    if (cadence_) t = std::min(t, now_ + kRingPoll);
    // Something overdue is reported as due now, so time never runs backwards.
    return std::max(t, now_);
}

void SerialAdapter::run_timers(MachineTime t) {
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->at <= t) {
            // Only adds to events_, so timers_ may be walked meanwhile. With the device unpowered
            // the event is dropped and the timer is used up all the same.
            raise_event(it->event);
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
    // Looks at the cadence by whole milliseconds since its start and raises RING only where a
    // burst begins: a burst of 2 s gives one event, though it is polled many times. No value from
    // burst_at() means the cadence is over.
    if (cadence_) {
        std::optional<bool> on =
            cadence_->burst_at(static_cast<std::uint64_t>((t - ring_start_) / kMs));
        if (!on) {
            cadence_.reset();
            ring_burst_ = false;
        } else {
            if (*on && !ring_burst_) raise_event(device_event::kRing);
            ring_burst_ = *on;
        }
    }
}

// Handles everything due up to and including t, in order. Each stop may be for a timer or the
// cadence alone, which is why the states test their own time again.
void SerialAdapter::advance_to(MachineTime t) {
    for (;;) {
        MachineTime next = next_event();
        if (next > t) break;
        now_ = next;
        // Before the state's own work, so an event falling due now can get its BREAK at this very
        // tick.
        run_timers(now_);
        switch (state_) {
            case State::Booting:
                if (now_ >= state_until_) {
                    const std::uint8_t code = wrong_reset_
                                                  ? static_cast<std::uint8_t>(wrong_reset_)
                                                  : device_event::kDeviceReset;
                    wrong_reset_ = 0;
                    // Put in front, so the PC hears of the reset before anything raised while
                    // booting.
                    events_.push_front({code, 0, {}});
                    power_up(now_);
                }
                break;
            case State::Quiet:
                if (now_ >= state_until_) {
                    state_ = State::Streaming;
                    next_tick_ = std::max(next_tick_, now_);
                }
                break;
            case State::Holding:
                if (now_ >= state_until_) send_break(now_);  // no answer came: again
                break;
            case State::Streaming: {
                if (now_ < next_tick_) break;
                // After a pause the cadence starts again from now, never as a
                // burst of the samples missed.
                if (next_tick_ + kSampleTime <= now_) next_tick_ = now_;
                MachineTime at = std::max(now_, uart_.line_free_at());
                // Counted from the due time, not from when the byte went out, so a small delay
                // does not lower the rate: a tick due at 1000 and served at 1050 is followed by
                // one at 1072.
                next_tick_ += kSampleTime;
                // Breaks in at half the payload: of 11 bytes, 11 / 2 = 5 go out, then the BREAK
                // and its event, then the other 6. With more than one armed it breaks in again at
                // the same place, since payload_at_ has not moved.
                bool interpose = break_in_payload_ > 0 && payload_left_ > 0 &&
                                 payload_at_ == payload_.size() / 2;
                if (interpose) {
                    --break_in_payload_;
                    // Must be a short event: a long one would make answer() overwrite payload_ and
                    // its place, and the rest of the interrupted payload would be lost.
                    interposed_ = Event{device_event::kRingBurstEnd, 0, {}};
                    send_break(at);
                    break;
                }
                // The BREAK uses up this tick, so no audio byte goes with it. While the PC holds
                // its line the event waits in the queue and audio goes on.
                if (payload_left_ == 0 && !events_.empty() && !line_held(now_)) {
                    send_break(at);
                    break;
                }
                if (overrun_ > 0) {
                    // Characters back to back, faster than the PC reads.
                    --overrun_;
                    for (int i = 0; i < 32; ++i) {
                        uart_.line_byte(next_audio_byte(), uart_.line_free_at());
                        ++counters_.audio_sent;
                    }
                    break;
                }
                std::uint8_t b;
                if (payload_left_ > 0) {
                    sample_time();  // the audio clock goes on under the payload
                    b = payload_[payload_at_++];
                    --payload_left_;
                    ++counters_.payload_sent;
                } else {
                    b = next_audio_byte();
                    ++counters_.audio_sent;
                }
                bool framing = framing_ > 0;
                if (framing) --framing_;
                uart_.line_byte(b, at, framing);
                break;
            }
            default:
                break;
        }
    }
    // Time reaches t even when nothing was due, so the next ring poll is reckoned from there.
    now_ = std::max(now_, t);
}

// Replies are queued as events and reach the PC only through the BREAK and answer exchange.
// Queries and dialling return from the switch; other codes go on to the switching test, and one
// that is no switching command has no effect beyond its record.
void SerialAdapter::execute(const ReceivedCommand& c, MachineTime at) {
    namespace cmd = device_command;
    namespace ev = device_event;
    switch (c.code) {
        case cmd::kQueryModel:
            reply(ev::kModelReply, identity_.model_code);
            return;
        case cmd::kQueryRevision:
            reply(ev::kRevisionReply, identity_.revision);
            return;
        case cmd::kQueryHookStatus:
            reply(ev::kHookStatusReply, on_hook_ ? 0x04 : 0x00);
            return;
        case cmd::kQueryHeadsetStatus:
            // Bit 3 set: headset 1 unplugged; bit 4 set: headset 2 unplugged.
            reply(ev::kHeadsetStatusReply,
                  static_cast<std::uint8_t>((headset_[0] ? 0 : 0x08) | (headset_[1] ? 0 : 0x10)));
            return;
        case cmd::kQueryRegister40:
        case cmd::kQueryRegister56:
        case cmd::kQueryRegister72:
        case cmd::kQueryRegister88: {
            // The codes are 16 apart, so the distance gives the index: 32 above the first is index
            // 2, answered by the third reply code with registers[2].
            int index = (c.code - cmd::kQueryRegister40) / 16;
            reply(static_cast<std::uint8_t>(ev::kRegisterReply40 + index),
                  identity_.registers[index]);
            return;
        }
        case cmd::kQueryCapabilities:
            queue_event({ev::kCapabilityReply, 0, identity_.capabilities});
            return;
        case cmd::kQueryPartSerial:
            queue_event({ev::kPartSerialReply, 0, identity_.part_serial});
            return;
        case cmd::kDial:
            if (c.parameter == cmd::kDialDetectDialTone) {
                // The outcome is settled when the command comes: dial tone after 300 ms on a taken
                // line, a timeout after 3 s otherwise. Switching during the wait does not change
                // it.
                timers_.push_back({at + (line_taken_ ? 300 : 3000) * kMs,
                                   static_cast<std::uint8_t>(line_taken_ ? ev::kDialTone
                                                                         : ev::kDetectionTimeout)});
            } else if (c.parameter == cmd::kDialDetectAfterDialing) {
                MachineTime when = at;
                // The time adds up: two results come 1.5 s and 3 s after the command.
                for (std::uint8_t result : progress_results_)
                    timers_.push_back({when += 1500 * kMs, result});
            } else if (c.parameter == cmd::kDialStopDetection) {
                timers_.clear();
            }
            return;
        default:
            break;
    }
    if (cmd::is_switching(c.code)) {
        switching_ = c.code;
        // Any other switching command frees the line again.
        line_taken_ = c.code == cmd::kSwitchPhoneLineIp || c.code == cmd::kSwitchHold ||
                      c.code == cmd::kSwitchPhoneIpLineCanMute || c.code == cmd::kSwitch122;
        // The exchange stops ringing once the line is answered.
        if (line_taken_) ring_stop();
    }
}

// Events raised while Off or Held are dropped, not kept for the next power-up.
void SerialAdapter::raise_event(std::uint8_t code, std::uint8_t parameter) {
    if (!powered()) return;
    queue_event({code, parameter, {}});
}

void SerialAdapter::raise_long_event(std::uint8_t code, std::vector<std::uint8_t> payload) {
    if (!powered()) return;
    if (payload.size() > 255) payload.resize(255);
    queue_event({code, 0, std::move(payload)});
}

void SerialAdapter::ring(const usb::RingCadence& cadence, MachineTime now) {
    cadence_ = cadence;
    ring_start_ = now;
    ring_burst_ = false;
    // Polls are reckoned from now_. Were it left behind ring_start_, a poll could come before the
    // start, and the negative difference made unsigned would be a huge count of milliseconds.
    now_ = std::max(now_, now);
}

void SerialAdapter::ring_stop() {
    cadence_.reset();
    ring_burst_ = false;
}

// The new position is kept even when the event is dropped for want of power, so a later hook query
// tells the truth. set_headset() works the same way.
void SerialAdapter::set_handset(bool off_hook) {
    on_hook_ = !off_hook;
    raise_event(off_hook ? device_event::kOffHook : device_event::kOnHook);
}

// Key 5 gives 0x45 and then 0x5F, two events with a BREAK each. The mask keeps the code within the
// sixteen keys.
void SerialAdapter::press_key(std::uint8_t digit) {
    raise_event(static_cast<std::uint8_t>(device_event::kDtmfRawFirst + (digit & 0x0F)));
    raise_event(static_cast<std::uint8_t>(device_event::kDtmfEnd));
}

void SerialAdapter::set_headset(bool plugged, bool second) {
    headset_[second ? 1 : 0] = plugged;
    if (second)
        raise_event(plugged ? device_event::kHeadset2In : device_event::kHeadset2Out);
    else
        raise_event(plugged ? device_event::kHeadset1In : device_event::kHeadset1Out);
}

void SerialAdapter::set_line_current(bool present) {
    line_current_ = present;
    raise_event(present ? device_event::kLineCurrentRestored : device_event::kLineCurrentDropped);
}

// What amount means depends on the fault: how many times, how many junk bytes, a delay in
// character times, or an event code. Zero picks a default. Arming again replaces the old value,
// and a reset does not disarm it.
void SerialAdapter::arm_fault(Fault fault, int amount) {
    switch (fault) {
        case Fault::NoAnswer:
            no_answer_ = std::max(amount, 1);
            break;
        case Fault::Junk:
            junk_ = amount > 0 ? amount : 20;
            break;
        case Fault::LateAnswer:
            late_ = amount > 0 ? amount : 30;
            break;
        case Fault::FramingError:
            framing_ = std::max(amount, 1);
            break;
        case Fault::Overrun:
            overrun_ = std::max(amount, 1);
            break;
        case Fault::BreakInPayload:
            break_in_payload_ = std::max(amount, 1);
            break;
        case Fault::WrongReset:
            // Zero stands for "not armed", so an amount outside 1 to 255 is replaced by a real
            // code.
            wrong_reset_ = amount > 0 && amount <= 0xFF ? amount : device_event::kOnHook;
            break;
    }
}

// Replaces whatever was still unsaid; it does not add to it.
void SerialAdapter::say(std::vector<std::uint8_t> mulaw) {
    say_.assign(mulaw.begin(), mulaw.end());
    source_ = Source::Bytes;
}

void SerialAdapter::say_counter() {
    counter_ = 0;
    source_ = Source::Counter;
}

void SerialAdapter::say_silence() {
    say_.clear();
    source_ = Source::Silence;
}

std::vector<std::uint8_t> SerialAdapter::take_heard() {
    std::vector<std::uint8_t> out(heard_.begin(), heard_.end());
    heard_.clear();
    return out;
}

std::string SerialAdapter::state_text() const {
    // Indexed by the value of State, so the names must keep the order of that enum.
    static const char* const kStates[] = {"off",     "resetting", "booting", "streaming",
                                          "holding", "quiet",     "held"};
    char text[512];
    std::snprintf(
        text, sizeof text,
        "state=%s handset=%s headset=%s headset2=%s line=%s ringing=%s events_waiting=%zu\n"
        "events_sent=%llu answers=%llu breaks=%llu resets=%llu unexpected_answers=%llu "
        "protocol_errors=%llu garbled=%llu filler=%llu\n"
        "audio_sent=%llu payload_sent=%llu heard=%zu commands=%zu power_ups=%llu "
        "identifications=%llu\n",
        kStates[static_cast<int>(state_)], on_hook_ ? "on-hook" : "off-hook",
        headset_[0] ? "in" : "out", headset_[1] ? "in" : "out", line_taken_ ? "taken" : "free",
        cadence_ ? "yes" : "no", events_.size(),
        static_cast<unsigned long long>(counters_.events_sent),
        static_cast<unsigned long long>(counters_.answers),
        static_cast<unsigned long long>(counters_.breaks_sent),
        static_cast<unsigned long long>(counters_.resets),
        static_cast<unsigned long long>(counters_.unexpected_answers),
        static_cast<unsigned long long>(counters_.protocol_errors),
        static_cast<unsigned long long>(counters_.garbled),
        static_cast<unsigned long long>(counters_.filler),
        static_cast<unsigned long long>(counters_.audio_sent),
        static_cast<unsigned long long>(counters_.payload_sent), heard_.size(), commands_.size(),
        static_cast<unsigned long long>(counters_.power_ups),
        static_cast<unsigned long long>(counters_.identifications));
    return text;
}

}  // namespace mv::sim::serial
