/*
 * Lets callers that hold wide text talk to windows that work in narrow text, by wrapping the
 * narrow SendMessage. Text passed in is turned into UTF-8 before the send, and text a window fills
 * in is fetched whole, turned into UTF-16 and then copied out. A request for a length takes the
 * same path as a request for the text, so both agree in UTF-16 units. Other messages pass through
 * unchanged.
 */
#include <cstring>
#include <string>

#include "platform/wide/wide.h"
#include "platform/wide/wide_internal.h"
#include "platform/window/list_messages.h"
#include "platform/window/message_marshal.h"
#include "platform/window/window.h"

using mv::platform::wide::to_utf16;
using mv::platform::wide::to_utf8;

namespace {

using mv::platform::win::Marshal;
using mv::platform::win::marshal_of;

// The length message and the read message of the texts a window fills.
struct TextQuery {
    UINT length_msg;
    UINT read_msg;
};

bool fills_text(UINT msg, TextQuery& q) {
    switch (msg) {
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH:
            q = {WM_GETTEXTLENGTH, WM_GETTEXT};
            return true;
        case LB_GETTEXT:
        case LB_GETTEXTLEN:
            q = {LB_GETTEXTLEN, LB_GETTEXT};
            return true;
        case CB_GETLBTEXT:
        case CB_GETLBTEXTLEN:
            q = {CB_GETLBTEXTLEN, CB_GETLBTEXT};
            return true;
        default:
            return false;
    }
}

// The text of the window (WM_GETTEXT) or of its item `wparam`; false when
// the window answers an error (LB_ERR) for the length.
bool read_text(HWND hwnd, const TextQuery& q, WPARAM wparam, std::u16string& out, LRESULT& error) {
    const bool whole_window = q.read_msg == WM_GETTEXT;
    const LRESULT length = SendMessage(hwnd, q.length_msg, whole_window ? 0 : wparam, 0);
    if (length < 0) {
        error = length;
        return false;
    }
    std::string narrow(static_cast<std::size_t>(length) + 1, '\0');
    // WM_GETTEXT takes the buffer size in wparam, while the list messages take the item index
    // there and are told no size.
    const LRESULT got = SendMessage(hwnd, q.read_msg, whole_window ? narrow.size() : wparam,
                                    reinterpret_cast<LPARAM>(narrow.data()));
    if (got < 0) {
        error = got;
        return false;
    }
    narrow.resize(std::strlen(narrow.c_str()));
    out = to_utf16(narrow.data(), narrow.size());
    return true;
}

}  // namespace

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (marshal_of(msg) == Marshal::StringIn && lparam) {
        // The converted copy has to live until SendMessage returns, because the window reads it
        // through the pointer.
        const std::string narrow = to_utf8(reinterpret_cast<LPCWSTR>(lparam));
        return SendMessage(hwnd, msg, wparam, reinterpret_cast<LPARAM>(narrow.c_str()));
    }
    TextQuery q{};
    if (!fills_text(msg, q)) return SendMessage(hwnd, msg, wparam, lparam);
    std::u16string text;
    LRESULT error = 0;
    if (!read_text(hwnd, q, wparam, text, error)) return error;
    // The narrow length would be wrong here: "é" is two bytes in UTF-8 but one UTF-16 unit.
    if (msg == q.length_msg) return static_cast<LRESULT>(text.size());
    auto* out = reinterpret_cast<LPWSTR>(lparam);
    if (!out) return 0;
    std::size_t n = text.size();
    if (msg == WM_GETTEXT) {
        if (wparam == 0) return 0;
        // The terminator counts against the buffer: with wparam 5, a text of 10 units is cut to 4.
        if (n > wparam - 1) n = wparam - 1;
    }
    std::memcpy(out, text.data(), n * sizeof(WCHAR));
    out[n] = 0;
    return static_cast<LRESULT>(n);
}
