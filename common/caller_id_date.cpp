// Caller-ID date and absence-reason texts.
#include "common/caller_id_date.h"

#include <algorithm>
#include <cstring>

namespace mv {

// The pairs at 0 and 2 change places and the time keeps its order: "12251800" becomes "25/12
// 18:00".
void FormatCallerIdDateDM(const char* digits, char* text) {
    // Input MMDDhhmm, output DD/MM hh:mm.
    text[0] = digits[2];
    text[1] = digits[3];
    text[2] = '/';
    text[3] = digits[0];
    text[4] = digits[1];
    text[5] = ' ';
    text[6] = digits[4];
    text[7] = digits[5];
    text[8] = ':';
    text[9] = digits[6];
    text[10] = digits[7];
    text[11] = '\0';
}

namespace {

// The size must be at least 1, since 0 - 1 would wrap to a huge limit. Six characters into 4 bytes
// give three and the zero.
void copy_text(char* text, std::size_t text_size, const char* source, std::size_t length) {
    std::size_t n = std::min(length, text_size - 1);
    // The source may be null when the length is 0, so memcpy is not called then.
    if (n != 0) std::memcpy(text, source, n);
    text[n] = '\0';
}

}  // namespace

void FormatCallerIdAbsence(char* text, std::size_t text_size, const BYTE* value,
                           std::size_t length) {
    if (text == nullptr || text_size == 0) return;
    // A null value goes on as an empty one and ends as the empty text, whatever length came with
    // it.
    if (value == nullptr) length = 0;
    if (length == 1) {
        if (value[0] == 'O')
            copy_text(text, text_size, CALLER_ID_OUT_OF_AREA, sizeof CALLER_ID_OUT_OF_AREA - 1);
        else if (value[0] == 'P')
            copy_text(text, text_size, CALLER_ID_BLOCKED, sizeof CALLER_ID_BLOCKED - 1);
        // Also reached by a single byte that is no reason, before anything is written.
        return;
    }
    copy_text(text, text_size, reinterpret_cast<const char*>(value), length);
}

}  // namespace mv
