/*
 * Checks dial texts character by character, without changing them.
 */
#include "tsp/dial_text.h"

#include "platform/tapi/tapi_constants.h"
#include "tsp/wide_string.h"

namespace mv::tsp {

// A "?" ends the scan at once while a "^" is only remembered, so "^5?" gives LINEERR_DIALPROMPT,
// and a long number with "^" gives LINEERR_INVALADDRESS.
LONG ValidateDialString(const WCHAR* number) {
    if (!number) return 0;
    bool command_character = false;
    std::size_t length = 0;
    for (; number[length]; ++length) {
        if (number[length] == u'?') return LINEERR_DIALPROMPT;
        if (number[length] == u'^') command_character = true;
    }
    if (command_character) return LINEERR_INVALADDRESS;
    return length > kDialStringMaxChars ? LINEERR_INVALPOINTER : 0;
}

bool EndsWithPlus(const WCHAR* text) {
    const std::size_t n = StrLen(text);
    // The marker needs a character before it: "5(+)" passes, "(+)" alone does not.
    return n >= 4 && text[n - 3] == u'(' && text[n - 2] == u'+' && text[n - 1] == u')';
}

bool IsDtmfCharacter(WCHAR c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'D') || (c >= u'a' && c <= u'd') ||
           c == u'#' || c == u'*';
}

}  // namespace mv::tsp
