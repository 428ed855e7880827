/*
 * Turns method calls into the word lists of the "usbsim" verb, sends them to the kernel host and
 * parses the text that comes back. Requests for an adapter go through run(), which adds the verb
 * and the unit; plug() calls the host itself because no unit number exists until the reply names
 * one. Requests carry only words, so report bytes travel as hex digits and audio samples as WAV
 * files named in the request.
 */
#include "sim/usb/usbsim_client.h"

#include <cstdio>
#include <sstream>

#include <unistd.h>

#include "platform/core/session_root.h"
#include "sim/audio/wav_file.h"
#include "sim/usb/caller_id_message.h"

namespace mv::sim::usb {

std::optional<UsbSimClient> UsbSimClient::plug(std::uint16_t product_id, const std::string& serial,
                                               const std::string& caps_hex) {
    std::vector<std::string> args = {"usbsim", "plug", std::to_string(product_id)};
    if (!serial.empty()) {
        args.push_back("serial");
        args.push_back(serial);
    }
    if (!caps_hex.empty()) {
        args.push_back("caps");
        args.push_back(caps_hex);
    }
    khost::ControlResult r = khost::host_control(args);
    int unit = -1;
    // Success needs both a zero error and a reply that starts with "unit N"; a reply of any other
    // shape counts as a refusal, so a client made here holds the number the host gave.
    if (r.error != 0 || std::sscanf(r.text.c_str(), "unit %d", &unit) != 1) return std::nullopt;
    return UsbSimClient(unit);
}

khost::ControlResult UsbSimClient::run(const std::vector<std::string>& args) const {
    std::vector<std::string> full = {"usbsim"};
    // A negative unit sends no "-u" at all, which leaves the choice of adapter to the host. With
    // unit 2, {"ring", "stop"} becomes usbsim -u 2 ring stop: the option has to come before the
    // request's own words.
    if (unit_ >= 0) {
        full.push_back("-u");
        full.push_back(std::to_string(unit_));
    }
    full.insert(full.end(), args.begin(), args.end());
    return khost::host_control(full);
}

bool UsbSimClient::key(const std::string& name, bool second_phone, unsigned hold_ms) const {
    std::vector<std::string> args = {"key", name};
    if (second_phone) args.push_back("second");
    // A hold of 0 means a plain press and is left out, since the host refuses "0" as a time. The
    // word "second" goes before the time.
    if (hold_ms) args.push_back(std::to_string(hold_ms));
    return ok(args);
}

bool UsbSimClient::ring(const std::string& cadence, int repeats) const {
    return ok({"ring", cadence, std::to_string(repeats)});
}

bool UsbSimClient::caller_id(const std::string& number, const std::string& name,
                             bool call_waiting) const {
    std::vector<std::string> args = {"callerid", number};
    if (!name.empty()) args.push_back(name);
    if (call_waiting) args.push_back("--cw");
    return ok(args);
}

bool UsbSimClient::caller_id_bytes(std::span<const std::uint8_t> message, bool call_waiting) const {
    std::string text;
    char b[4];
    for (auto v : message) {
        // Two digits a byte, with leading zeros, keep the text aligned: 0x80 0x04 becomes "8004".
        // The buffer holds both digits and the terminator.
        std::snprintf(b, sizeof b, "%02x", v);
        text += b;
    }
    std::vector<std::string> args = {"cid-bytes", text};
    if (call_waiting) args.push_back("--cw");
    return ok(args);
}

namespace {

std::string audio_file(const char* what) {
    static int serial = 0;
    // The process id keeps apart the files of processes that share a session root, and the counter
    // those of successive calls in one process.
    return platform::session_path("usbsim-" + std::string(what) + "-" + std::to_string(getpid()) +
                                  "-" + std::to_string(++serial) + ".wav");
}

}  // namespace

bool UsbSimClient::say(bool line, std::span<const std::int16_t> samples) const {
    const std::string path = audio_file("say");
    if (!audio::write_wav_file(path, samples)) return false;
    const bool said = ok({"audio", "say", line ? "line" : "set", path});
    // The file is removed whether or not the host took it, so the host has to read the samples
    // while it handles the request.
    unlink(path.c_str());
    return said;
}

std::vector<std::int16_t> UsbSimClient::heard(bool line) const {
    const std::string path = audio_file("heard");
    // An empty result stands for a refused request as well as for a side that heard nothing.
    if (!ok({"audio", "heard", line ? "line" : "set", path})) return {};
    audio::WavRead r = audio::read_wav_file(path, 64u << 20);
    unlink(path.c_str());
    return r.samples;
}

std::vector<ReceivedReport> UsbSimClient::reports(bool clear) const {
    std::vector<std::string> args = {"reports"};
    if (clear) args.push_back("clear");
    std::istringstream lines(run(args).text);
    std::vector<ReceivedReport> out;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind, bytes;
        words >> kind >> bytes;
        std::vector<std::uint8_t> raw;
        // Each line is a kind, the report in hex and a description. Lines whose second word is not
        // hex of exactly kReportBytes bytes are skipped, which also keeps the copy below within
        // r.bytes.
        if (!parse_hex(bytes, raw) || raw.size() != kReportBytes) continue;
        ReceivedReport r;
        r.feature = kind == "feature";
        std::copy(raw.begin(), raw.end(), r.bytes.begin());
        // The description may contain spaces, so the rest of the line is taken whole once the
        // blanks before it are dropped.
        std::getline(words >> std::ws, r.text);
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace mv::sim::usb
