/*
 * Cuts one field out of a comma-separated text and can turn it into a number. CsvNumber takes the
 * field's first word from CsvField and parses its sign and digits. Neither keeps any state.
 */
#include "tsp/csv_field.h"

#include <cstdint>

namespace mv::tsp {

std::size_t CsvField(WCHAR* output, std::size_t capacity, const WCHAR* text, int field,
                     bool first_word_only) {
    if (!output || capacity == 0) return 0;
    output[0] = 0;
    if (!text) return 0;
    const WCHAR* p = text;
    for (int skipped = 0; skipped < field; ++skipped) {
        bool quoted = false;
        for (; *p && (quoted || *p != u','); ++p)
            if (*p == u'"') quoted = !quoted;
        // The text ended before the wanted field began: field 2 of "a,b" stops here with the
        // output empty.
        if (!*p) return 0;
        ++p;  // the comma
    }
    std::size_t n = 0;
    bool quoted = false;
    bool word_ended = false;
    for (; *p; ++p) {
        if (*p == u'"') {
            if (quoted) break;  // the closing quote ends the field
            quoted = true;
            continue;
        }
        if (!quoted && *p == u',') break;
        if (word_ended) continue;
        // One place stays free for the terminator: a capacity of 4 stores 3 characters.
        if (n + 1 < capacity) output[n++] = *p;
        if (first_word_only && *p == u' ') word_ended = true;
    }
    output[n] = 0;
    return n;
}

LONG CsvNumber(const WCHAR* text, LONG default_value, int field) {
    WCHAR word[64];
    if (CsvField(word, 64, text, field, true) == 0) return default_value;
    const WCHAR* p = word;
    while (*p == u' ' || *p == u'\t') ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
    if (*p < u'0' || *p > u'9') return default_value;
    std::int64_t value = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        value = value * 10 + (*p - u'0');
        // Held at 2147483648 after each digit, so a long number cannot overflow 64 bits and
        // -2147483648 stays reachable; the positive case is lowered by one below.
        if (value > INT32_MAX + std::int64_t{1}) value = INT32_MAX + std::int64_t{1};
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<LONG>(value);
}

}  // namespace mv::tsp
