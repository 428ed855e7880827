// The event mapping of the phone control.
#include "phonectrl/event_mapping.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/device_event_codes.h"
#include "common/event_record.h"
#include "common/system_commands.h"
#include "common/system_events.h"

namespace mv::phonectrl {
namespace {

namespace de = device_event;
namespace se = system_event;
namespace ev = control_event;

// Device queries and the reply events their text records stand for.
struct QueryReply {
    DWORD query;
    DWORD reply;
};
constexpr QueryReply kQueryReplies[] = {
    {1, 192},  {8, 200},  {17, 193}, {24, 201}, {33, 226},  {40, 202},
    {49, 227}, {56, 203}, {72, 204}, {88, 205}, {104, 206}, {120, 207},
};

// The low nine bits choose the kind of device event, while hosts still receive the whole code.
// 0x200 has none of them set and 0x100 is 256.
constexpr DWORD kLowBits = 0x1FF;
constexpr DWORD kSystemLast = 8191;

std::string hex_pair(const char* format, DWORD a, DWORD b) {
    char line[96];
    std::snprintf(line, sizeof line, format, static_cast<unsigned long>(a),
                  static_cast<unsigned long>(b));
    return line;
}

// The bytes of the entry that the parameter names and the entry holds.
std::size_t held(const RingEntry& e) {
    // The parameter is the record's own count and may exceed what was copied, so the smallest of
    // the three bounds the read. Parameter 150 over 5 held bytes gives 5.
    return std::min<std::size_t>({e.parameter, e.length, kRingDataBytes});
}

// A 32-bit value at `offset` of the data, 0 where the entry holds none.
DWORD data_word(const RingEntry& e, std::size_t offset) {
    std::uint8_t bytes[4] = {};
    const std::size_t have = std::min<std::size_t>(e.length, kRingDataBytes);
    // Bytes past the held length stay zero, so a lone 05 01 at offset 0 reads as 0x105 on a
    // little-endian machine.
    for (std::size_t i = 0; i < 4 && offset + i < have; ++i) bytes[i] = e.data[offset + i];
    DWORD v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

}  // namespace

LONG level_from_device(DWORD value) {
    // Without its own case 0xFFFF would divide down to 31. The division rounds down, so 2047 is
    // still level 0.
    return value == 0xFFFF ? 32 : static_cast<LONG>(value / 2048);
}

std::vector<FiredEvent> EventMapper::map(const RingEntry& entry, const TraceSink& trace) {
    std::vector<FiredEvent> out;
    DWORD code = entry.code;
    DWORD parameter = entry.parameter;
    const bool text_record = entry.kind == record_kind::kText;

    if (text_record) {
        const auto reply =
            std::find_if(std::begin(kQueryReplies), std::end(kQueryReplies),
                         [&](const QueryReply& q) { return q.query == entry.value; });
        if (reply != std::end(kQueryReplies)) {
            // The record's own parameter is given up here: query 33 with code 0x1234 becomes event
            // 226 with 0x1234. A matched reply also skips the low-bits test below.
            parameter = entry.code;
            code = reply->reply;
        } else if (entry.value != client_command::kDialDigits &&
                   entry.value != client_command::kMakeCall && (code & kLowBits) == 0) {
            return out;
        }
    } else if (entry.kind != record_kind::kEvent) {
        return out;
    }

    // The whole code is tested before any masking. 4113 masked with 0x1FF is 17 and would
    // otherwise go out as a device event.
    if (code >= se::kFirst && code <= kSystemLast) {
        const LONG p = static_cast<LONG>(parameter);
        switch (code) {
            case se::kWaveOutVolumeChanged:
                out.push_back({ev::kWaveOutVolumeChanged, level_from_device(parameter), 0, {}});
                break;
            case se::kWaveInGainChanged:
                out.push_back({ev::kWaveInGainChanged, level_from_device(parameter), 0, {}});
                break;
            case se::kPlaybackFinished:
                out.push_back({ev::kPlayDone, p, 0, {}});
                break;
            case se::kRecordingFinished:
                out.push_back({ev::kRecordDone, p, 0, {}});
                break;
            default:
                break;
        }
        return out;
    }

    if (trace) trace(hex_pair(" === OCX fires event ;E%.08lx,%.08lx ===", code, parameter));
    const LONG c = static_cast<LONG>(code), p = static_cast<LONG>(parameter);
    switch (code & kLowBits) {
        case 0:
        case 256:
            // An event record whose low bits are 0 or 256 fires nothing; a text record with the
            // same code passes with its parameter.
            if (text_record) out.push_back({ev::kShortEvent, c, p, {}});
            break;
        case de::kDtmf:
            out.push_back({ev::kShortEvent, c, p, {}});
            // Remembered so that the matching end is reported alone; -1 stands for no digit
            // pending.
            last_dtmf_ = p;
            break;
        case de::kDtmfEnd:
            // With no digit pending, an end with parameter 5 first fires the digit event with 5,
            // then the end itself. The test must come before the reset below.
            if (last_dtmf_ == -1) out.push_back({ev::kShortEvent, de::kDtmf, p, {}});
            last_dtmf_ = -1;
            out.push_back({ev::kShortEvent, c, p, {}});
            break;
        case de::kLongData:
        case de::kCallerId:
        case de::kPartSerialReply: {
            const std::size_t n = held(entry);
            std::string data(reinterpret_cast<const char*>(entry.data), n);
            if ((code & kLowBits) == de::kPartSerialReply) {
                // Two texts: the first zero joins them.
                if (const std::size_t zero = data.find('\0'); zero != std::string::npos)
                    data[zero] = '/';
            }
            // When no zero is found, find returns npos and substr keeps the whole text.
            data = data.substr(0, data.find('\0'));
            // The size passed on is the record's parameter, not the length of the text, so the two
            // can differ: 150 goes with the text short.
            out.push_back({ev::kLongEvent, c, p, data});
            break;
        }
        case de::kToneMonitorReport: {
            const DWORD first = data_word(entry, 0), second = data_word(entry, 4);
            if (trace) trace(hex_pair(" === OCX tone detected %.08lx,%.08lx ===", first, second));
            out.push_back({ev::kShortEvent, c, static_cast<LONG>(first), {}});
            // The pending digit is set from the parameter, not from the first value fired above,
            // so a DTMF end that follows is not preceded by a made-up digit.
            last_dtmf_ = p;
            break;
        }
        default:
            out.push_back({ev::kShortEvent, c, p, {}});
            break;
    }
    if (trace) trace(hex_pair(" === OCX event ;E%.08lx,%.08lx fired ! ===", code, parameter));
    return out;
}

}  // namespace mv::phonectrl
