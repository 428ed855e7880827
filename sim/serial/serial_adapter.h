// The simulated serial adapter at the far end of a COM port's line: the
// device's side of the byte protocol, its audio, its telephone set and line,
// and the faults it can be told to commit.
//
// Line protocol, device side:
//  - While DTR is on the device streams G.711 mu-law audio, one byte every
//    125 us (8000 per second), from what it is told to say (a WAV, a tone,
//    a counter pattern; silence otherwise), and keeps what it hears from
//    the PC (the bytes it receives outside the control frames).
//  - It raises an event by a BREAK (three character times) and holds its
//    audio until the PC answers with a BREAK and 0xFF 0x06; then it sends
//    0x10, the event code and, when the code has bit 7 set, the parameter
//    byte. A long event (code 0xE0 and up) sends the length L as parameter
//    and then L payload bytes in the places of the next L audio bytes.
//    Without an answer within 100 ms it breaks again. An answer the device
//    did not ask for gets no reply: the device keeps quiet for 24
//    character times, so that the PC's wait ends without a byte.
//  - A command comes as a BREAK, then 0xFF 0x10, the command byte, the
//    parameter byte when the command has bit 7 set, and 0x00. Commands are
//    recorded in order; queries are answered with their reply events
//    (192 model, 193 revision, 200 hook, 201 headset, 202-205 registers,
//    226 capability record, 227 part and serial number).
//  - A pulse of RTS (off, then on again) with DTR on resets the device: it
//    forgets what it was doing and, 5 ms later, announces event 0x7F.
//  - The bytes the PC sends during its wait for the answer (and up to three
//    character times after the answer) are filler, not audio.
//  - While the PC holds its line in BREAK (longer than ten character times,
//    which no protocol BREAK does) the device raises no event of its own.
//
// The controller's serial programming (avr_programmer.h) listens on the same
// lines: while it holds the controller for programming the device sends and
// takes in nothing and forgets what it was doing; when it lets go the device
// starts again and announces event 0x7F (once the PC's DTR is on).
//
// The telephone side: a ring cadence raises RING (118) at every burst;
// caller ID comes as long event 225; the handset, keys (DTMF 0x40 + digit,
// then 0x5F), hook flash, the two headsets and line current raise their
// events; command 140 with sub-code 28 (dial-tone detection) is answered by
// dial tone (104) once the line is taken, else by no dial tone (106); with
// sub-code 31 (detection after dialling) by the call-progress results it was
// told to give (ringback, 109, when told nothing), 1.5 s apart; sub-code 30
// stops the detection and what it had still to say.
//
// Faults, each for the next exchange (or byte) only: no answer, junk bytes
// before the 0x10, a late answer, a framing error, an overrun (a burst of
// characters faster than the UART takes them), a BREAK in the middle of the
// next long event's payload (with event 116 in it), a reset announced with
// another event code than 0x7F.
//
// The PC-card model tells who it is: once DTR and RTS have come on together
// it answers each byte it is sent with the next character of its
// identification string ("Mervanto PCMCIA"), besides its audio, until the
// string is out.
//
// Line hooks: code that models more of the device (the firmware loader of
// the device library's issue) may see the modem-control changes, breaks and
// bytes first and take them.
//
// Pure logic on the machine's time, called by the machine under its lock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/serial/avr_programmer.h"
#include "sim/serial/uart16550.h"
#include "sim/usb/audio_model.h"
#include "sim/usb/ring_cadence.h"

namespace mv::sim::serial {

struct AdapterIdentity {
    std::uint8_t model_code = 0;  // reply 192: the desktop model
    std::uint8_t revision = 0x25;
    // Reply 226: capability word (most significant byte first), firmware
    // build, extended word (24 bits): a telephone set and a line, both
    // controlled, DTMF and pulse dialling, line analysis, DTMF detection,
    // hook status, caller ID, audio both ways, ringer and ring detection.
    std::vector<std::uint8_t> capabilities = {0x8F, 0x89, 0xF0, 0x0F, 0x05, 0x00, 0x00, 0x00};
    std::vector<std::uint8_t> part_serial = {'L', 'M', '-', '1', '0', '0', '0', '0', '1', '2', '3'};
    std::uint8_t registers[4] = {0x40, 0x56, 0x72, 0x88};  // replies 202-205
};

enum class Fault { NoAnswer, Junk, LateAnswer, FramingError, Overrun, BreakInPayload, WrongReset };

struct ReceivedCommand {
    MachineTime at;
    std::uint8_t code;
    std::uint8_t parameter;
    bool has_parameter;
    bool terminated;  // the 0x00 after it came
};

// What the PC sent, for the line hooks.
struct LineActivity {
    enum class Kind { ModemControl, Break, Byte } kind;
    std::uint8_t value;  // the modem control, break on (1) or off (0), the byte
    MachineTime at;
};
using LineHook = std::function<bool(const LineActivity&)>;

class SerialAdapter : public LinePeer {
  public:
    explicit SerialAdapter(Uart16550& uart) : uart_(uart) {}

    // The machine's time moves to `t`: what the device sends until then
    // goes onto the line.
    void advance_to(MachineTime t);
    MachineTime next_event() const;

    // LinePeer.
    void byte_from_pc(std::uint8_t byte, bool readable, MachineTime at) override;
    void break_from_pc(bool on, MachineTime at) override;
    void modem_control(std::uint8_t mcr, MachineTime at) override;
    std::uint8_t modem_status() override;

    // Steering (at the machine's current time `now`).
    void raise_event(std::uint8_t code, std::uint8_t parameter = 0);
    void raise_long_event(std::uint8_t code, std::vector<std::uint8_t> payload);
    void ring(const usb::RingCadence& cadence, MachineTime now);
    void ring_stop();
    void set_handset(bool off_hook);
    void press_key(std::uint8_t digit);  // 0-9, 10-13 A-D, 14 '*', 15 '#'
    void flash() { raise_event(97); }
    // Headset 1 (events 100, 101) or 2 (102, 103).
    void set_headset(bool plugged, bool second = false);
    void set_line_current(bool present);
    // What detection after dialling reports, in order (none: nothing).
    void set_call_progress_results(std::vector<std::uint8_t> events) {
        progress_results_ = std::move(events);
    }
    void set_cts(bool on) { cts_ = on; }
    void arm_fault(Fault fault, int amount = 0);
    void set_line_hook(LineHook hook) { hook_ = std::move(hook); }
    // The PC-card model's identification string (empty: the desktop model).
    void set_identification(std::string text) { identification_ = std::move(text); }
    AdapterIdentity& identity() { return identity_; }
    AvrProgrammer& controller() { return avr_; }

    // Audio: what the device says (mu-law bytes, then silence), or the
    // counter pattern 0, 1, ... 255, 0 ...; what it heard.
    void say(std::vector<std::uint8_t> mulaw);
    void say_counter();
    void say_silence();
    std::vector<std::uint8_t> take_heard();
    std::size_t heard_count() const { return heard_.size(); }
    // The audio of the telephone set and of the line, as the switching
    // sends it: after 26, 106 and 122 the PC's audio goes to the line and
    // its recording comes from the line, after any other switching (10, 58,
    // 74 ...) to and from the telephone set. In steps of 20 ms of the
    // device's audio clock, what each side heard is kept as a timeline
    // (usb::AudioModel), and what a side says is sent to the PC while the
    // device says nothing else (no say(), no counter).
    usb::AudioModel& side_audio() { return audio_; }
    usb::Side switched_side() const;
    std::uint8_t switching() const { return switching_; }

    std::vector<ReceivedCommand> commands() const { return {commands_.begin(), commands_.end()}; }
    void clear_commands() { commands_.clear(); }
    // Counts for assertions and the tool.
    struct Counters {
        std::uint64_t events_sent = 0, answers = 0, breaks_sent = 0, resets = 0;
        std::uint64_t unexpected_answers = 0, protocol_errors = 0, garbled = 0, filler = 0;
        std::uint64_t audio_sent = 0, payload_sent = 0;
        std::uint64_t power_ups = 0;        // DTR came on
        std::uint64_t identifications = 0;  // the PC card's string sent
    };
    const Counters& counters() const { return counters_; }
    std::string state_text() const;
    bool powered() const { return state_ != State::Off && state_ != State::Held; }
    bool on_hook() const { return on_hook_; }
    bool line_taken() const { return line_taken_; }

  private:
    // Held: the controller is held for programming.
    enum class State { Off, Resetting, Booting, Streaming, Holding, Quiet, Held };
    enum class RxState { Normal, HostBreak, AfterBreak, Framed, Code, Parameter, End };
    struct Event {
        std::uint8_t code;
        std::uint8_t parameter;
        std::vector<std::uint8_t> payload;
    };
    struct Timer {
        MachineTime at;
        std::uint8_t event;
    };

    void queue_event(Event e) { events_.push_back(std::move(e)); }
    void send_break(MachineTime at);
    void answer(MachineTime at);
    std::uint8_t next_audio_byte();
    std::int16_t sample_time();
    void execute(const ReceivedCommand& c, MachineTime at);
    void reply(std::uint8_t code, std::uint8_t parameter) { queue_event({code, parameter, {}}); }
    void power_up(MachineTime at);
    void start_timers(MachineTime now);
    void run_timers(MachineTime t);
    bool hooked(LineActivity::Kind kind, std::uint8_t value, MachineTime at);
    void forget();
    bool line_held(MachineTime now) const;
    // The controller's programming took or left the lines: true when it
    // holds them (nothing else may act on the change).
    bool programming_lines(MachineTime at);

    Uart16550& uart_;
    AdapterIdentity identity_;
    LineHook hook_;
    std::string identification_;
    std::size_t identifying_ = std::string::npos;  // the next character's place
    AvrProgrammer avr_;
    bool boot_pending_ = false;  // let go of by programming while DTR was off

    // Sending.
    State state_ = State::Off;
    MachineTime state_until_ = 0;  // end of Resetting, Booting, Quiet; retry time of Holding
    MachineTime next_tick_ = 0;    // the next audio byte's time
    std::deque<Event> events_;
    std::size_t payload_left_ = 0;
    std::vector<std::uint8_t> payload_;
    std::size_t payload_at_ = 0;
    std::optional<Event> interposed_;  // the event a BREAK in the payload carries
    MachineTime ignore_until_ = 0;     // PC bytes before this are filler

    // Receiving.
    RxState rx_state_ = RxState::Normal;
    ReceivedCommand pending_{};
    bool pc_break_ = false;
    MachineTime pc_break_since_ = 0;
    std::uint8_t mcr_ = 0;
    std::deque<ReceivedCommand> commands_;

    // Audio.
    enum class Source { Silence, Bytes, Counter } source_ = Source::Silence;
    std::deque<std::uint8_t> say_;
    std::uint8_t counter_ = 0;
    std::deque<std::uint8_t> heard_;
    usb::AudioModel audio_;
    std::uint8_t switching_ = 58;                       // the last switching command
    std::vector<std::int16_t> step_heard_;              // the PC's samples in this step
    std::int16_t step_says_[usb::AudioModel::kStep]{};  // the switched side's, this step
    std::size_t step_at_ = 0;                           // sample time within the step

    // Faults armed.
    int no_answer_ = 0, junk_ = 0, late_ = 0, framing_ = 0, overrun_ = 0, break_in_payload_ = 0;
    int wrong_reset_ = 0;  // the code the next reset announces instead of 0x7F

    // The telephone side.
    bool on_hook_ = true, line_current_ = true, line_taken_ = false;
    bool headset_[2] = {false, false};
    bool cts_ = true;
    std::optional<usb::RingCadence> cadence_;
    MachineTime ring_start_ = 0;
    bool ring_burst_ = false;
    std::vector<Timer> timers_;
    std::vector<std::uint8_t> progress_results_ = {109};  // ringback
    MachineTime now_ = 0;

    Counters counters_;
};

}  // namespace mv::sim::serial
