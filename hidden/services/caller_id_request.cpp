/*
 * Builds the fixed-size record for a caller-ID or message-waiting request and the log lines that
 * describe it. Both makers start from base_request, which zeroes the record and takes ring, level
 * and hook state; the caller-ID maker then peels an optional ring prefix and three '|'-separated
 * fields off the text. The flags say which fields are present, and caller_id_log_lines relies on
 * them and on the stored lengths. Bad or missing text is never refused: it gives an empty field or
 * the settings' date.
 */
#include "hidden/services/caller_id_request.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace mv::hidden {
namespace {

constexpr std::size_t kFieldMax = 50;
constexpr std::size_t kDateLength = 8;

// Copies at most the field's size; the record is zeroed, so the rest stays
// zero-padded. Answers the length copied.
template <std::size_t N>
std::uint8_t put_field(char (&field)[N], std::string_view text) {
    const std::size_t n = std::min(text.size(), N);
    if (n) std::memcpy(field, text.data(), n);
    return static_cast<std::uint8_t>(n);
}

// The next '|'-separated field of the text, cut to max characters.
std::string_view next_field(std::string_view& rest, std::size_t max) {
    const std::size_t bar = rest.find('|');
    std::string_view field = rest.substr(0, bar);
    // The rest moves past the bar before the field is cut, so characters over max are dropped and
    // do not run into the next field. Without a bar the rest becomes empty, and later calls give
    // empty fields.
    rest = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
    return field.substr(0, std::min(field.size(), max));
}

bool is_letter(std::string_view field, char upper) {
    return field.size() == 1 && (field[0] == upper || field[0] == upper + ('a' - 'A'));
}

CallerIdRequest base_request(bool off_hook, const CallerIdSettings& settings) {
    CallerIdRequest r{};
    r.flags = cid_flag::kRing;
    r.options = off_hook ? cid_option::kCallWaiting : 0;
    if (!settings.ring_first) r.flags &= static_cast<std::uint8_t>(~cid_flag::kRing);
    r.level = settings.level;
    return r;
}

std::string line(const char* format, unsigned long value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

CallerIdRequest make_caller_id_request(std::string_view text, bool off_hook,
                                       const CallerIdSettings& settings) {
    CallerIdRequest r = base_request(off_hook, settings);
    r.mode = settings.mdmf ? 1 : 0;
    // A prefix overrides settings.ring_first in either direction. It must go before the split, or
    // it would become part of the number.
    if (text.starts_with("*+*")) {
        r.flags |= cid_flag::kRing;
        text.remove_prefix(3);
    } else if (text.starts_with("*-*")) {
        r.flags &= static_cast<std::uint8_t>(~cid_flag::kRing);
        text.remove_prefix(3);
    }
    const std::string_view number = next_field(text, kFieldMax);
    const std::string_view date = next_field(text, kDateLength);
    const std::string_view name = next_field(text, kFieldMax);

    r.number_length = put_field(r.number, number);
    if (!number.empty()) r.flags |= cid_flag::kNumber;
    // A lone letter sets its flag in addition to kNumber and stays in the number field: "P" gives
    // both kNumber and kPrivate, while "PP" is a plain number.
    if (is_letter(number, 'O')) r.flags |= cid_flag::kOutOfArea;
    if (is_letter(number, 'P')) r.flags |= cid_flag::kPrivate;

    // The date was already cut to 8 characters, so only a shorter one falls back: "0102" gives
    // now_date, "0102153099" gives "01021530".
    const std::string_view used_date = date.size() == kDateLength ? date : settings.now_date;
    put_field(r.date, used_date);
    r.flags |= cid_flag::kDate;

    r.name_length = put_field(r.name, name);
    if (!name.empty()) r.flags |= cid_flag::kName;
    return r;
}

CallerIdRequest make_message_waiting_request(bool on, bool off_hook,
                                             const CallerIdSettings& settings) {
    CallerIdRequest r = base_request(off_hook, settings);
    // Message waiting uses mode 1 whatever settings.mdmf says.
    r.mode = 1;
    r.message_waiting = on ? 0xFF : 0;
    // Set for the off state too, since message_waiting is 0 there and the flag alone marks the
    // request's kind.
    r.flags |= cid_flag::kMessageWaiting;
    return r;
}

std::string caller_id_date_now() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[48];
    // tm_mon counts from 0, hence the 1 added: 2 January, 15:30 gives "01021530".
    std::snprintf(text, sizeof text, "%.02d%.02d%.02d%.02d", utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min);
    return text;
}

std::vector<std::string> caller_id_log_lines(const CallerIdRequest& r) {
    std::vector<std::string> lines = {
        line(" *** CID >>> MsgType=%.08lx", r.mode),
        line(" *** CID >>> Ringer=%.08lx", (r.flags & cid_flag::kRing) ? 1 : 0),
        line(" *** CID >>> CIDCW=%.08lx", r.options & cid_option::kCallWaiting),
        line(" *** CID >>> WaitAck=%.08lx", (r.options >> 1) & 1),
        line(" *** CID >>> level=%.08lx", r.level),
    };
    if (r.flags & cid_flag::kMessageWaiting)
        lines.push_back(line(" *** CID >>> MW=%.08lx", r.message_waiting));
    // The text is taken by its stored length, so it needs no terminating zero in the record.
    if (r.flags & cid_flag::kNumber)
        lines.push_back(" *** CID >>> number=" + std::string(r.number, r.number_length));
    if (r.flags & cid_flag::kDate)
        lines.push_back(" *** CID >>> date=" + std::string(r.date, kDateLength));
    if (r.flags & cid_flag::kName)
        lines.push_back(" *** CID >>> name=" + std::string(r.name, r.name_length));
    return lines;
}

}  // namespace mv::hidden
