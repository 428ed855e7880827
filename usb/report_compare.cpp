/*
 * Compares an input report with the remembered state, field by field, and tells the sink what is
 * new. The steps share last_: changed tests a group of bits against it, and take copies just that
 * group in before the event is raised. Several fields share one byte, so each step must touch only
 * its own bits or it would hide a change from a later step.
 */
#include "usb/report_compare.h"

#include <algorithm>

namespace mv::kdxusb {

namespace ev {
constexpr LONG kMuteOff = 48, kMuteOn = 49, kDtmf = 64, kVolumeDown = 90, kVolumeUp = 91,
               kRedial = 92, kHotKey = 93, kSend = 94, kKeyReleased = 95, kFlash = 97, kOnHook = 98,
               kOffHook = 99, kHeadsetOut = 100, kHeadsetIn = 101, kRing = 118, kLineDropped = 120,
               kLineRestored = 121, kRingStop = 126, kCallerId = 225, kCallWaitingCallerId = 228,
               kParallelOffHook = 354, kParallelOnHook = 355;
}

namespace {
// Key code 16 arrives here as 16 - 13 + 10 = 13.
constexpr LONG kDigitD = 13;
}

// Code 0 means no key is down. Data 0 belongs to code 10, and codes from 22 up give that same
// event.
KeyEvent key_event(std::uint8_t code) {
    if (code == 0) return {ev::kKeyReleased, 0};
    if (code <= 9) return {ev::kDtmf, code};
    switch (code) {
        case 10:
            return {ev::kDtmf, 0};
        case 11:
            return {ev::kDtmf, 14};
        case 12:
            return {ev::kDtmf, 15};
        case 13:
        case 14:
        case 15:
        case 16:
            return {ev::kDtmf, static_cast<LONG>(code - 13 + 10)};
        case 17:
            return {ev::kHotKey, 0};
        case 18:
            return {ev::kVolumeUp, 0};
        case 19:
            return {ev::kVolumeDown, 0};
        case 20:
            return {ev::kSend, 0};
        case 21:
            return {ev::kRedial, 0};
        default:
            return {ev::kDtmf, 0};
    }
}

// These bits are set at rest. A report of zeros would instead read as off hook, ringing and with a
// headset plugged in.
Report idle_input_state() {
    Report r{};
    r[input::kKeys] = input::kOnHook | input::kRingIdle;
    r[input::kLines] = input::kHeadsetUnplugged;
    return r;
}

void ReportComparer::set_last_state(const Report& state) {
    for (int b = input::kKeys; b <= input::kCallerId; ++b) last_[b] = state[b];
}

bool ReportComparer::changed(const Report& r, int byte, std::uint8_t bits) const {
    return ((r[byte] ^ last_[byte]) & bits) != 0;
}

// Only the bits in the mask are replaced: with last 0xA5, report 0x5A and mask 0x0F the result is
// 0xAA.
void ReportComparer::take(const Report& r, int byte, std::uint8_t bits) {
    last_[byte] = static_cast<std::uint8_t>((last_[byte] & ~bits) | (r[byte] & bits));
}

// The key code and the second-phone bit make one event between them. If only the phone bit flips
// while a key is held, that key is raised again with the new extra. Pressing the same key twice
// raises two events only if a report with another code, such as 0 for release, comes between.
void ReportComparer::keys(const Report& r, ReportSink& sink) {
    if (!changed(r, input::kKeys, input::kKeyCodeMask) &&
        !changed(r, input::kLines, input::kSecondPhone))
        return;
    take(r, input::kKeys, input::kKeyCodeMask);
    take(r, input::kLines, input::kSecondPhone);
    KeyEvent k = key_event(r[input::kKeys] & input::kKeyCodeMask);
    LONG extra = 0;
    if (is_pro_model(product_id_)) extra = (r[input::kLines] & input::kSecondPhone) ? 2 : 1;
    if (k.code == ev::kDtmf && k.data == kDigitD) sink.caller_id_acknowledged();
    sink.raise(k.code, k.data, nullptr, extra);
}

void ReportComparer::ring(const Report& r, ReportSink& sink) {
    if (!changed(r, input::kKeys, input::kRingIdle)) return;
    take(r, input::kKeys, input::kRingIdle);
    DWORD now = sink.now();
    // The bit is set while idle, so a cleared bit is the start of a ring.
    if ((r[input::kKeys] & input::kRingIdle) == 0) {
        sink.raise(ev::kRing, 0, nullptr, 0);
        ring_.ring_started(now);
        return;
    }
    sink.raise(ev::kRingStop, 0, nullptr, 0);
    // Recognition needs the finished ring, so a match comes after the stop as a second kRing, now
    // with the pattern as data and its media as extra; the one at the start carried 0 for both.
    if (auto found = ring_.ring_stopped(now, sink.patterns()))
        sink.raise(ev::kRing, found->pattern, nullptr, found->media);
}

void ReportComparer::caller_id(const Report& r, ReportSink& sink) {
    std::uint8_t head = r[input::kCallerId];
    if (!(head & input::kCallerIdPresent)) return;
    LONG code = (head & input::kCallWaiting) ? ev::kCallWaitingCallerId : ev::kCallerId;
    // The length field is capped so that the span stays within the caller-ID bytes of the report.
    std::size_t n = std::min<std::size_t>(head & input::kCallerIdLength, input::kCallerIdMax);
    std::span<const std::uint8_t> message(r.data() + input::kCallerIdData, n);
    // Handed over before the event, so that the sink can store the message before a listener asks
    // for it. The span points into the report: a sink that keeps the message has to copy it.
    sink.caller_id_received(message);
    sink.raise(code, static_cast<LONG>(n), message.data(), 0);
}

void ReportComparer::handle(const Report& r, ReportSink& sink) {
    keys(r, sink);
    if (changed(r, input::kKeys, input::kOnHook)) {
        take(r, input::kKeys, input::kOnHook);
        bool on_hook = r[input::kKeys] & input::kOnHook;
        // The mirror call comes first because the library's sink replays its calls in order: the
        // state report is updated before listeners hear of the hook change. Mute below follows the
        // same order.
        sink.mirror_hook(on_hook);
        sink.raise(on_hook ? ev::kOnHook : ev::kOffHook, 0, nullptr, 0);
    }
    if (changed(r, input::kLines, input::kParallelOffHook)) {
        take(r, input::kLines, input::kParallelOffHook);
        bool off = r[input::kLines] & input::kParallelOffHook;
        sink.raise(off ? ev::kParallelOffHook : ev::kParallelOnHook, 0, nullptr, 0);
    }
    ring(r, sink);
    if (r[input::kKeys] & input::kFlash) sink.raise(ev::kFlash, 0, nullptr, 0);
    if (changed(r, input::kLines, input::kHeadsetUnplugged)) {
        take(r, input::kLines, input::kHeadsetUnplugged);
        bool out = r[input::kLines] & input::kHeadsetUnplugged;
        sink.raise(out ? ev::kHeadsetOut : ev::kHeadsetIn, 0, nullptr, 0);
    }
    if (changed(r, input::kLines, input::kLineCurrentDropped)) {
        take(r, input::kLines, input::kLineCurrentDropped);
        bool dropped = r[input::kLines] & input::kLineCurrentDropped;
        sink.raise(dropped ? ev::kLineDropped : ev::kLineRestored, 0, nullptr, 0);
    }
    if (changed(r, input::kLines, input::kMuted)) {
        take(r, input::kLines, input::kMuted);
        bool muted = r[input::kLines] & input::kMuted;
        sink.mirror_mute(muted);
        sink.raise(muted ? ev::kMuteOn : ev::kMuteOff, 0, nullptr, 0);
    }
    caller_id(r, sink);
}

}  // namespace mv::kdxusb
