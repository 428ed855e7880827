/*
 * Carries the provider's wide text to whichever half of the Win32 API the running system offers.
 * Every wrapper first asks nt(): on the NT family the text goes unchanged to the W function,
 * elsewhere it is as a rule narrowed into an AnsiText on the stack, or a narrow answer is widened
 * with ToWide. The narrow copy dies when the wrapper returns, so the pattern suits calls that are
 * done with the pointer by then. Message boxes and hidden-window messages on the NT family also
 * hold an InteractiveStation while the system call runs.
 */
#include "tsp/win32_wrappers.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/os_class.h"
#include "platform/core/win_errors.h"
#include "platform/devio/devio.h"
#include "platform/registry/registry.h"
#include "platform/window/list_messages.h"
#include "platform/window/window.h"
#include "tsp/interactive_station.h"
#include "tsp/text_conversion.h"
#include "tsp/wide_string.h"

namespace mv::tsp {
namespace {

// A wide text in the ANSI page through a buffer of `N` bytes: what fits, cut
// after the last whole character.
template <std::size_t N>
struct AnsiText {
    explicit AnsiText(const WCHAR* text) : null(text == nullptr) {
        bytes[0] = 0;
        if (!text) return;
        // This call only measures, terminator included. The whole text is converted before it is
        // cut, because a conversion straight into `bytes` fails on a long text instead of
        // shortening it. A failed measurement leaves an empty text, not a null one.
        const int need = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
        if (need <= 0) return;
        std::string all(static_cast<std::size_t>(need), '\0');
        WideCharToMultiByte(CP_ACP, 0, text, -1, all.data(), need, nullptr, nullptr);
        std::size_t n = std::strlen(all.c_str());
        if (n > N - 1) {
            // all[n] is the first byte left out. While it is a UTF-8 continuation byte, the cut
            // lies inside a character and moves back: with N = 256 and a two-byte character at
            // bytes 254 and 255, n goes from 255 to 254 and both bytes are dropped.
            n = N - 1;
            while (n > 0 && (static_cast<unsigned char>(all[n]) & 0xC0) == 0x80) --n;
        }
        std::memcpy(bytes, all.data(), n);
        bytes[n] = 0;
    }
    // Keeps null and empty apart, so the ANSI function sees a null exactly where the wide one
    // would.
    LPCSTR get() const { return null ? nullptr : bytes; }
    bool null;
    char bytes[N];
};

// The length message of the item texts that a message reads, 0 for others.
UINT item_length_message(UINT message) {
    // Doubles as the list of accepted item messages: SendMessageGetTextT refuses whatever gives 0
    // here, except WM_GETTEXT.
    switch (message) {
        case LB_GETTEXT:
            return LB_GETTEXTLEN;
        case CB_GETLBTEXT:
            return CB_GETLBTEXTLEN;
        default:
            return 0;
    }
}

bool nt() {
    return win32::os_is_nt_family();
}

}  // namespace

LONG RegEnumKeyT(HKEY key, DWORD index, WCHAR* name, DWORD size) {
    if (nt()) return RegEnumKeyW(key, index, name, size);
    char narrow[kAnsiTextBuffer];
    const LONG rc = RegEnumKey(key, index, narrow, sizeof narrow);
    if (rc != 0) return rc;
    // A name that does not convert into `size` characters must not pass for success.
    return ToWide(name, narrow, size) ? rc : static_cast<LONG>(ERROR_MORE_DATA);
}

LRESULT SendMessageT(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return nt() ? SendMessageW(window, message, wparam, lparam)
                : SendMessage(window, message, wparam, lparam);
}

LRESULT SendMessageTextT(HWND window, UINT message, WPARAM wparam, const WCHAR* text) {
    if (nt()) return SendMessageW(window, message, wparam, reinterpret_cast<LPARAM>(text));
    const AnsiText<kAnsiTextBuffer> narrow(text);
    return SendMessage(window, message, wparam, reinterpret_cast<LPARAM>(narrow.get()));
}

LRESULT SendMessageGetTextT(HWND window, UINT message, WPARAM wparam, WCHAR* buffer,
                            std::size_t capacity) {
    const UINT length_message = item_length_message(message);
    if (!buffer || capacity == 0 || (message != WM_GETTEXT && !length_message)) return 0;
    buffer[0] = 0;
    if (nt()) {
        if (message == WM_GETTEXT)
            return SendMessageW(window, message, std::min<WPARAM>(wparam, capacity),
                                reinterpret_cast<LPARAM>(buffer));
        // An item may be longer than the caller's buffer: it is read whole.
        const LRESULT length = SendMessageW(window, length_message, wparam, 0);
        // A negative length, such as LB_ERR for an index that does not exist, is handed on with
        // the buffer already empty.
        if (length < 0) return length;
        std::u16string item(static_cast<std::size_t>(length) + 1, u'\0');
        const LRESULT got =
            SendMessageW(window, message, wparam, reinterpret_cast<LPARAM>(item.data()));
        if (got < 0) return got;
        // `got` leaves out the terminator: an item of 3 characters read with capacity 3 gives n =
        // 2 and the terminator in buffer[2].
        const std::size_t n = std::min(static_cast<std::size_t>(got), capacity - 1);
        std::memcpy(buffer, item.data(), n * sizeof(WCHAR));
        buffer[n] = 0;
        return static_cast<LRESULT>(n);
    }
    char narrow[kAnsiTextBuffer] = {};
    if (message == WM_GETTEXT) {
        wparam = std::min<WPARAM>(wparam, sizeof narrow);
    } else {
        const LRESULT length = SendMessage(window, length_message, wparam, 0);
        if (length < 0) return length;
        // The item messages carry no buffer size, so the check comes before the read: 255 bytes
        // and the terminator just fill `narrow`, 256 would be written past its end.
        if (static_cast<std::size_t>(length) >= sizeof narrow) return LB_ERR;  // no room
    }
    const LRESULT got = SendMessage(window, message, wparam, reinterpret_cast<LPARAM>(narrow));
    if (got < 0) return got;
    narrow[sizeof narrow - 1] = 0;
    WCHAR wide[kAnsiTextBuffer];
    if (!ToWide(wide, narrow, kAnsiTextBuffer) || !StrCopy(buffer, capacity, wide)) buffer[0] = 0;
    return got;
}

BOOL SetDlgItemTextT(HWND dialog, int item, const WCHAR* text) {
    if (nt()) return SetDlgItemTextW(dialog, item, text);
    const AnsiText<kAnsiTextBuffer> narrow(text);
    return SetDlgItemText(dialog, item, narrow.get());
}

INT_PTR PvDialogBox(HINSTANCE instance, const WCHAR* template_name, HWND parent,
                    DLGPROC procedure) {
    if (nt()) return DialogBoxParamW(instance, template_name, parent, procedure, 0);
    const auto as_number = reinterpret_cast<LPCSTR>(template_name);
    // A template can be a number in place of a pointer. It goes on as it is, since AnsiText would
    // read memory at that address.
    if (IS_INTRESOURCE(as_number)) return DialogBoxParam(instance, as_number, parent, procedure, 0);
    const AnsiText<kAnsiTextBuffer> narrow(template_name);
    return DialogBoxParam(instance, narrow.get(), parent, procedure, 0);
}

HANDLE CreateFileT(const WCHAR* name) {
    constexpr DWORD access = GENERIC_READ | GENERIC_WRITE;
    if (nt()) return CreateFileW(name, access, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, 0);
    const AnsiText<kAnsiTextBuffer> narrow(name);
    return CreateFile(narrow.get(), access, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, 0);
}

int MessageBoxT(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type) {
    // MessageBoxW is one of the few wide functions that Windows 95 and 98 implement, so nothing is
    // narrowed here.
    if (!nt()) return MessageBoxW(owner, text, caption, type);
    // A named local, so that it lives until the box has been answered.
    const InteractiveStation station = SwitchToInteractiveStation();
    if (!station.switched()) return 0;
    return MessageBoxW(owner, text, caption, type);
}

LRESULT SendHiddenMessageT(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // `lparam` is not converted on either path: a text in it must be narrow here and wide on the
    // NT family.
    if (!nt()) return SendMessage(window, message, wparam, lparam);
    const InteractiveStation station = SwitchToInteractiveStation();  // sent also without it
    return SendMessageW(window, message, wparam, lparam);
}

}  // namespace mv::tsp
