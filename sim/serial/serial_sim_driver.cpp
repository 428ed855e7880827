#include "sim/serial/serial_sim_driver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/g711.h"
#include "platform/core/win_errors.h"
#include "platform/driverkit/kernel.h"
#include "platform/paths/win_paths.h"
#include "sim/audio/audio_steering.h"
#include "sim/audio/wav_file.h"
#include "sim/serial/counter_check.h"
#include "sim/serial/pc_card_slots.h"
#include "sim/serial/wav_file.h"
#include "sim/usb/audio_model.h"
#include "sim/usb/caller_id_message.h"
#include "sim/usb/ring_cadence.h"

namespace mv::sim::serial {
namespace {

using khost::ControlReply;

ControlReply bad(const std::string& text) {
    return {ERROR_INVALID_PARAMETER, text};
}

int com_number(const std::string& name) {
    return com_port_number(name);
}

bool parse_number(const std::string& text, long min, long max, long* out) {
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end || v < min || v > max) return false;
    *out = v;
    return true;
}

// A file named by the tool: a Windows path on the drive, or a host path.
bool host_path(const std::string& name, std::string* path) {
    if (!name.empty() && name[0] == '/') {
        *path = name;
        return true;
    }
    return platform::to_host_path(name, path);
}

std::optional<std::uint8_t> key_digit(const std::string& k) {
    if (k.size() != 1) return std::nullopt;
    char c = k[0];
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c == '*') return 14;
    if (c == '#') return 15;
    if (c >= 'A' && c <= 'D') return static_cast<std::uint8_t>(10 + c - 'A');
    if (c >= 'a' && c <= 'd') return static_cast<std::uint8_t>(10 + c - 'a');
    return std::nullopt;
}

// The controller's programming interface: its wiring, flash, records and
// faults.
ControlReply steer_controller(SerialMachine& m, int com, const std::vector<std::string>& a) {
    static const char kUsage[] =
        "usage: avr show | wiring 0|1 | flash [from count] | load <file> | clear | "
        "violations [clear] | instructions [clear] | "
        "fault nosync|offset <bits>|flipecho [n]|stuck <address> <value>|none";
    ControlReply reply{0, "ok"};
    auto run = [&](const std::function<void(AvrProgrammer&)>& f) {
        if (!m.with_adapter(com, [&](SerialAdapter& d, MachineTime) { f(d.controller()); }))
            reply = {ERROR_DEVICE_NOT_CONNECTED, "no adapter on COM" + std::to_string(com)};
        return reply;
    };
    auto text_of = [&](const std::function<std::string(AvrProgrammer&)>& f) {
        std::string text;
        run([&](AvrProgrammer& c) { text = f(c); });
        return reply.error ? reply : ControlReply{0, text};
    };
    const std::string verb = a.size() >= 2 ? a[1] : "";
    long v1 = 0, v2 = 0;
    if (verb == "show" && a.size() == 2)
        return text_of([](AvrProgrammer& c) { return c.state_text(); });
    if (verb == "wiring" && a.size() == 3 && (a[2] == "0" || a[2] == "1"))
        return run([&](AvrProgrammer& c) { c.set_wiring(a[2] == "1" ? 1 : 0); });
    if (verb == "flash" && (a.size() == 2 || (a.size() == 4 && parse_number(a[2], 0, 8191, &v1) &&
                                              parse_number(a[3], 1, 8192, &v2))))
        return text_of([&](AvrProgrammer& c) {
            return c.flash_text(static_cast<std::uint32_t>(v1), static_cast<std::uint32_t>(v2));
        });
    if (verb == "load" && a.size() == 3) {
        std::string path;
        if (!host_path(a[2], &path)) return bad("not a path: " + a[2]);
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return {ERROR_FILE_NOT_FOUND, "cannot read " + a[2]};
        std::vector<std::uint8_t> image(AvrProgrammer::kFlashBytes + 1);
        std::size_t n = std::fread(image.data(), 1, image.size(), f);
        std::fclose(f);
        if (n > AvrProgrammer::kFlashBytes)
            return {ERROR_BAD_FORMAT, "an image holds at most 8192 bytes"};
        image.resize(n);
        run([&](AvrProgrammer& c) { c.load_flash(image); });
        return reply.error ? reply : ControlReply{0, "loaded " + std::to_string(n) + " bytes"};
    }
    if (verb == "clear" && a.size() == 2) return run([](AvrProgrammer& c) { c.clear_flash(); });
    if ((verb == "violations" || verb == "instructions") &&
        (a.size() == 2 || (a.size() == 3 && a[2] == "clear"))) {
        bool clear = a.size() == 3;
        return text_of([&](AvrProgrammer& c) {
            std::string text = verb == "violations" ? c.violations_text() : c.instructions_text();
            if (clear && verb == "violations") c.clear_violations();
            if (clear && verb == "instructions") c.clear_instructions();
            return text;
        });
    }
    if (verb == "fault" && a.size() >= 3) {
        const std::string& f = a[2];
        if (f == "none" && a.size() == 3) return run([](AvrProgrammer& c) { c.clear_faults(); });
        if (f == "nosync" && a.size() == 3)
            return run([](AvrProgrammer& c) { c.set_never_in_sync(true); });
        if (f == "offset" && a.size() == 4 && parse_number(a[3], 0, 7, &v1))
            return run([&](AvrProgrammer& c) { c.set_start_offset(static_cast<int>(v1)); });
        if (f == "flipecho" &&
            (a.size() == 3 || (a.size() == 4 && parse_number(a[3], 1, 100000, &v1))))
            return run(
                [&](AvrProgrammer& c) { c.set_flipped_echoes(v1 ? static_cast<int>(v1) : 1); });
        if (f == "stuck" && a.size() == 5 && parse_number(a[3], 0, 8191, &v1) &&
            parse_number(a[4], 0, 255, &v2))
            return run([&](AvrProgrammer& c) {
                c.set_stuck_cell(static_cast<std::uint32_t>(v1), static_cast<std::uint8_t>(v2));
            });
    }
    return bad(kUsage);
}

// audio say line|set <hz>[+<hz>] <ms> [<on>,<off>] | audio say line|set
// <file.wav> | audio heard line|set [<file.wav>]: the audio of the telephone
// set and of the line, as the USB adapter's steering has it.
template <class Run>
ControlReply steer_side_audio(Run& run, ControlReply& reply, const std::vector<std::string>& a) {
    const bool side_ok = a.size() >= 3 && (a[2] == "line" || a[2] == "set");
    const usb::Side side = side_ok && a[2] == "set" ? usb::Side::Set : usb::Side::Line;
    if (side_ok && a[1] == "say" && a.size() >= 4 && a.size() <= 6) {
        std::vector<std::string> words(a.begin() + 3, a.end());
        if (words.size() == 1 && !host_path(words[0], &words[0])) return bad("not a path: " + a[3]);
        audio::SpokenAudio spoken = audio::spoken_audio(words);
        if (spoken.fault != audio::SpokenAudio::Fault::None)
            return {spoken.fault == audio::SpokenAudio::Fault::BadFile ? ERROR_BAD_FORMAT
                                                                       : ERROR_INVALID_PARAMETER,
                    spoken.error};
        bool fits = false;
        run([&](SerialAdapter& d, MachineTime) {
            fits = d.side_audio().say(side, spoken.samples);
        });
        if (reply.error) return reply;
        if (!fits) return {ERROR_NOT_ENOUGH_MEMORY, "more than a minute would wait to be said"};
        return {0, "said " + std::to_string(spoken.samples.size()) + " samples"};
    }
    if (side_ok && a[1] == "heard" && a.size() <= 4) {
        std::vector<std::int16_t> heard;
        run([&](SerialAdapter& d, MachineTime) { heard = d.side_audio().take_heard(side); });
        if (reply.error) return reply;
        std::string path;
        if (a.size() == 4) {
            if (!host_path(a[3], &path)) return bad("not a path: " + a[3]);
            if (!audio::write_wav_file(path, heard))
                return {ERROR_GEN_FAILURE, a[3] + ": " + std::strerror(errno)};
        }
        return {0, audio::heard_text(heard)};
    }
    return bad(std::string("usage: audio say line|set ") + audio::kSayUsage +
               " | audio heard line|set [<file.wav>]");
}

ControlReply steer_adapter(SerialMachine& m, int com, const std::vector<std::string>& a) {
    const std::string& verb = a[0];
    ControlReply reply{0, "ok"};
    auto run = [&](const std::function<void(SerialAdapter&, MachineTime)>& f) {
        if (!m.with_adapter(com, f))
            reply = {ERROR_DEVICE_NOT_CONNECTED, "no adapter on COM" + std::to_string(com)};
        return reply;
    };
    if (verb == "ring") {
        if (a.size() == 2 && a[1] == "stop")
            return run([](SerialAdapter& d, MachineTime) { d.ring_stop(); });
        long repeats = 0;
        if (a.size() > 3 || (a.size() == 3 && !parse_number(a[2], 0, 1000, &repeats)))
            return bad("usage: ring [on,off[,...]] [count] | ring stop");
        auto cadence =
            usb::RingCadence::parse(a.size() >= 2 ? a[1] : "2000,4000", static_cast<int>(repeats));
        if (!cadence) return bad("a cadence is on,off[,on,off...] in milliseconds (10-60000)");
        return run([&](SerialAdapter& d, MachineTime now) { d.ring(*cadence, now); });
    }
    if (verb == "callerid" || verb == "cid-bytes") {
        std::vector<std::uint8_t> message;
        if (verb == "cid-bytes") {
            if (a.size() != 2 || !usb::parse_hex(a[1], message) || message.size() > 255)
                return bad("usage: cid-bytes <hex, at most 255 bytes>");
        } else {
            if (a.size() < 2 || a.size() > 3) return bad("usage: callerid <number|O|P> [name]");
            std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            message = usb::caller_id_message(
                a[1], a.size() == 3 ? a[2] : "",
                {local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min});
        }
        return run([&](SerialAdapter& d, MachineTime) { d.raise_long_event(225, message); });
    }
    if (verb == "offhook" || verb == "onhook")
        return run([&](SerialAdapter& d, MachineTime) { d.set_handset(verb == "offhook"); });
    if (verb == "flash") return run([](SerialAdapter& d, MachineTime) { d.flash(); });
    if (verb == "key") {
        std::optional<std::uint8_t> digit = a.size() == 2 ? key_digit(a[1]) : std::nullopt;
        if (!digit) return bad("usage: key <0-9|*|#|A-D>");
        return run([&](SerialAdapter& d, MachineTime) { d.press_key(*digit); });
    }
    if (verb == "headset" && (a.size() == 2 || (a.size() == 3 && a[2] == "2")) &&
        (a[1] == "in" || a[1] == "out")) {
        const bool in = a[1] == "in", second = a.size() == 3;
        return run([&](SerialAdapter& d, MachineTime) { d.set_headset(in, second); });
    }
    if ((verb == "linecurrent" || verb == "cts") && a.size() == 2 &&
        (a[1] == "on" || a[1] == "off")) {
        bool on = a[1] == "on";
        return run([&](SerialAdapter& d, MachineTime) {
            if (verb == "linecurrent")
                d.set_line_current(on);
            else
                d.set_cts(on);
        });
    }
    if (verb == "progress") {
        std::vector<std::uint8_t> results;
        bool good = a.size() == 2;
        for (std::size_t at = 0; good && at <= a[1].size();) {
            std::size_t comma = a[1].find(',', at);
            if (comma == std::string::npos) comma = a[1].size();
            long code = 0;
            good = parse_number(a[1].substr(at, comma - at), 0, 255, &code) && results.size() < 16;
            results.push_back(static_cast<std::uint8_t>(code));
            at = comma + 1;
        }
        if (!good) return bad("usage: progress <event 0-255>[,<event>...] (at most 16)");
        return run([&](SerialAdapter& d, MachineTime) { d.set_call_progress_results(results); });
    }
    if (verb == "identity") {
        long value = 0;
        std::vector<std::uint8_t> bytes;
        if (a.size() == 3 && a[1] == "model" && parse_number(a[2], 0, 255, &value))
            return run([&](SerialAdapter& d, MachineTime) {
                d.identity().model_code = static_cast<std::uint8_t>(value);
            });
        if (a.size() == 3 && a[1] == "revision" && parse_number(a[2], 0, 255, &value))
            return run([&](SerialAdapter& d, MachineTime) {
                d.identity().revision = static_cast<std::uint8_t>(value);
            });
        if (a.size() == 3 && a[1] == "caps" && usb::parse_hex(a[2], bytes) && !bytes.empty() &&
            bytes.size() <= 255)
            return run([&](SerialAdapter& d, MachineTime) { d.identity().capabilities = bytes; });
        return bad("usage: identity model <0-255> | revision <0-255> | caps <hex, 1-255 bytes>");
    }
    if (verb == "event") {
        long code = 0, parameter = 0;
        if (a.size() < 2 || a.size() > 3 || !parse_number(a[1], 0, 0xDF, &code) ||
            (a.size() == 3 && !parse_number(a[2], 0, 255, &parameter)))
            return bad("usage: event <code 0-223> [parameter 0-255]");
        return run([&](SerialAdapter& d, MachineTime) {
            d.raise_event(static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(parameter));
        });
    }
    if (verb == "long") {
        long code = 0;
        std::vector<std::uint8_t> payload;
        if (a.size() < 2 || a.size() > 3 || !parse_number(a[1], 0xE0, 0xFF, &code) ||
            (a.size() == 3 && (!usb::parse_hex(a[2], payload) || payload.size() > 255)))
            return bad("usage: long <code 224-255> [hex payload, at most 255 bytes]");
        return run([&](SerialAdapter& d, MachineTime) {
            d.raise_long_event(static_cast<std::uint8_t>(code), payload);
        });
    }
    if (verb == "fault") {
        static const std::pair<const char*, Fault> kFaults[] = {
            {"noanswer", Fault::NoAnswer}, {"junk", Fault::Junk},
            {"late", Fault::LateAnswer},   {"framing", Fault::FramingError},
            {"overrun", Fault::Overrun},   {"breakinpayload", Fault::BreakInPayload},
            {"wrongreset", Fault::WrongReset}};
        long amount = 0;
        if (a.size() >= 2)
            for (const auto& [name, fault] : kFaults)
                if (a[1] == name &&
                    (a.size() == 2 || (a.size() == 3 && parse_number(a[2], 1, 1000, &amount)))) {
                    Fault f = fault;
                    return run([&](SerialAdapter& d, MachineTime) {
                        d.arm_fault(f, static_cast<int>(amount));
                    });
                }
        return bad(
            "usage: fault noanswer|junk [n]|late [characters]|framing|overrun|breakinpayload|"
            "wrongreset [code]");
    }
    if (verb == "say") {
        if (a.size() == 2 && a[1] == "counter")
            return run([](SerialAdapter& d, MachineTime) { d.say_counter(); });
        if (a.size() == 2 && a[1] == "silence")
            return run([](SerialAdapter& d, MachineTime) { d.say_silence(); });
        long hz = 0, ms = 0;
        if (a.size() == 4 && a[1] == "tone" && parse_number(a[2], 1, 3999, &hz) &&
            parse_number(a[3], 1, 600000, &ms)) {
            std::vector<std::int16_t> pcm =
                usb::sine_tone(static_cast<int>(hz), static_cast<int>(ms));
            std::vector<std::uint8_t> mulaw;
            for (std::int16_t s : pcm) mulaw.push_back(g711::linear_to_mulaw(s));
            return run([&](SerialAdapter& d, MachineTime) { d.say(mulaw); });
        }
        if (a.size() == 3 && a[1] == "wav") {
            std::string path, error;
            if (!host_path(a[2], &path)) return bad("not a path: " + a[2]);
            auto audio = read_wav_mulaw(path, &error);
            if (!audio) return {ERROR_BAD_FORMAT, error};
            std::size_t n = audio->size();
            run([&](SerialAdapter& d, MachineTime) { d.say(std::move(*audio)); });
            if (reply.error) return reply;
            return {0, "saying " + std::to_string(n) + " bytes"};
        }
        return bad("usage: say tone <hz> <ms> | say wav <file> | say counter | say silence");
    }
    if (verb == "audio") return steer_side_audio(run, reply, a);
    if (verb == "heard") {
        if (a.size() != 2) return bad("usage: heard <file> | heard count | heard counter");
        std::vector<std::uint8_t> bytes;
        bool take = a[1] != "count";
        run([&](SerialAdapter& d, MachineTime) {
            if (take)
                bytes = d.take_heard();
            else
                bytes.resize(d.heard_count());
        });
        if (reply.error) return reply;
        if (a[1] == "count") return {0, std::to_string(bytes.size())};
        if (a[1] == "counter") return {0, check_counter(bytes).text()};
        std::string path, error;
        if (!host_path(a[1], &path)) return bad("not a path: " + a[1]);
        if (!write_wav_mulaw(path, bytes, &error)) return {ERROR_GEN_FAILURE, error};
        return {0, "wrote " + std::to_string(bytes.size()) + " samples"};
    }
    if (verb == "commands") {
        bool clear = a.size() == 2 && a[1] == "clear";
        std::string text;
        run([&](SerialAdapter& d, MachineTime) {
            for (const ReceivedCommand& c : d.commands()) {
                char line[96];
                if (c.has_parameter)
                    std::snprintf(line, sizeof line, "%u %u%s\n", c.code, c.parameter,
                                  c.terminated ? "" : " unterminated");
                else
                    std::snprintf(line, sizeof line, "%u%s\n", c.code,
                                  c.terminated ? "" : " unterminated");
                text += line;
            }
            if (clear) d.clear_commands();
        });
        return reply.error ? reply : ControlReply{0, text};
    }
    if (verb == "avr") return steer_controller(m, com, a);
    if (verb == "state") {
        std::string text;
        run([&](SerialAdapter& d, MachineTime) { text = d.state_text(); });
        return reply.error ? reply : ControlReply{0, text};
    }
    return bad("unknown serialsim command '" + verb + "'");
}

}  // namespace

int com_port_number(const std::string& name) {
    if (name.size() < 4 || name.size() > 5 ||
        (name.compare(0, 3, "COM") != 0 && name.compare(0, 3, "com") != 0))
        return 0;
    int n = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n >= 1 && n <= SerialMachine::kPorts ? n : 0;
}

ControlReply steer_serial(SerialMachine& m, const std::vector<std::string>& all) {
    std::vector<std::string> a(all.begin() + (all.empty() ? 0 : 1), all.end());
    if (a.empty()) return bad("usage: serialsim <command> ...");
    if (a[0] == "plug" || a[0] == "unplug") {
        int com = a.size() == 2 ? com_number(a[1])
                                : (a.size() == 1 ? (a[0] == "plug" ? 1 : m.adapter_port()) : 0);
        if (com == 0) return bad("usage: serialsim plug|unplug [COM1-COM16]");
        if (a[0] == "unplug") {
            if (m.port_kind(com) != PortKind::Adapter)
                return {ERROR_DEVICE_NOT_CONNECTED, "no adapter there"};
            m.set_port(com, PortKind::Bare);
            return {0, "unplugged from COM" + std::to_string(com)};
        }
        m.set_port(com, PortKind::Adapter);
        return {0, "plugged into COM" + std::to_string(com)};
    }
    if (a[0] == "port") {
        static const std::pair<const char*, PortKind> kKinds[] = {{"empty", PortKind::Empty},
                                                                  {"bare", PortKind::Bare},
                                                                  {"16450", PortKind::Uart16450},
                                                                  {"adapter", PortKind::Adapter},
                                                                  {"modem", PortKind::Modem}};
        int com = a.size() >= 2 ? com_number(a[1]) : 0;
        if (com && a.size() == 2) return {0, port_kind_name(m.port_kind(com))};
        if (com && a.size() == 3)
            for (const auto& [name, kind] : kKinds)
                if (a[2] == name) {
                    m.set_port(com, kind);
                    return {0, std::string("COM") + a[1].substr(3) + " " + name};
                }
        return bad("usage: serialsim port COMn [empty|bare|16450|adapter|modem]");
    }
    if (a[0] == "modem") {
        const int com = a.size() >= 2 ? com_number(a[1]) : 0;
        const bool clear = a.size() == 3 && a[2] == "clear";
        if (!com || (a.size() == 3 && !clear) || a.size() > 3)
            return bad("usage: serialsim modem COMn [clear]");
        std::string text;
        if (!m.with_modem(com, [&](Modem& modem) {
                for (const std::string& line : modem.commands()) text += line + "\n";
                if (clear) modem.clear_commands();
            }))
            return {ERROR_DEVICE_NOT_CONNECTED, "no modem on COM" + std::to_string(com)};
        return {0, text};
    }
    int com = 0;
    if (a.size() >= 2 && a[0] == "-p") {
        com = com_number(a[1]);
        if (!com) return bad("usage: serialsim -p COMn <command>");
        a.erase(a.begin(), a.begin() + 2);
        if (a.empty()) return bad("usage: serialsim -p COMn <command>");
    } else {
        com = m.adapter_port();
        if (!com) return {ERROR_DEVICE_NOT_CONNECTED, "no adapter plugged"};
    }
    return steer_adapter(m, com, a);
}

ControlReply steer_machine(SerialMachine& m, const std::vector<std::string>& all) {
    std::vector<std::string> a(all.begin() + (all.empty() ? 0 : 1), all.end());
    if (a.size() == 2 && a[0] == "clock" && (a[1] == "real" || a[1] == "virtual")) {
        m.set_clock(a[1] == "real" ? SerialMachine::Clock::RealTime
                                   : SerialMachine::Clock::Virtual);
        return {0, "clock " + a[1]};
    }
    long ms = 0;
    if (a.size() == 2 && a[0] == "advance" && parse_number(a[1], 0, 600000, &ms)) {
        m.advance(ms * (dk::kMachineUnitsPerSecond / 1000));
        return {0, m.describe_text()};
    }
    if (a.size() == 1 && a[0] == "show") return {0, m.describe_text()};
    return bad("usage: machine clock real|virtual | advance <ms> | show");
}

void install_serial_machine(khost::Host& host) {
    dk::Kernel& kernel = dk::Kernel::get();
    // Lives as long as the host's process.
    static SerialMachine* machine = new SerialMachine(
        &kernel.interrupts(),
        [](std::chrono::milliseconds t) { return dk::Kernel::get().wait_processor_idle(t); });
    kernel.attach_machine(machine);
    host.add_control("serialsim",
                     [](const std::vector<std::string>& a) { return steer_serial(*machine, a); });
    host.add_control("machine",
                     [](const std::vector<std::string>& a) { return steer_machine(*machine, a); });
    host.add_control("pccard",
                     [](const std::vector<std::string>& a) { return steer_pccard(*machine, a); });
}

}  // namespace mv::sim::serial
