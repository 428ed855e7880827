// The debug log every deliverable writes into: the list box of the window
// titled "PvHide32 debug window", newest line at the top (LB_INSERTSTRING at
// index 0). Without that window nothing is logged.
//
// A line is "Hide" followed by the text, except a text that begins with the
// TAPI provider's prefix "PvTsp" or the IP-telephony provider's prefix
// "VuDov" (letters compared without case), which is shown as it is. A line
// holds at most 149 characters; longer text is cut. Texts that begin with
// "!" are errors, texts that begin with a blank are information.
//
// The window is found by title once, and again when a line cannot be
// delivered to the one found (or none is known). A process may take its lines over with a sink of
// its own (the hidden application keeps them in the session's log file while no debug window runs;
// tests collect them): the sink then gets every line in place of the window. Every function is safe
// on any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace mv::win32 {

inline constexpr std::size_t kDebugLineMax = 149;
inline constexpr const char* kDebugWindowTitle = "PvHide32 debug window";
inline constexpr const char* kOwnLinePrefix = "Hide";
inline constexpr const char* kTapiProviderLinePrefix = "PVTSP";
inline constexpr const char* kIpProviderLinePrefix = "VUDOV";

// The line a text becomes: its prefix and the cut.
std::string debug_line(std::string_view text);

// Logs a text (its line as above).
void debug_log_text(std::string_view text);
// Formats, then logs.
void debug_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Logs a line that already carries its prefix (cut to 149 characters).
void debug_log_line(std::string_view line);

using DebugLineSink = std::function<void(const std::string& line)>;

// Inserts a line at the top of the debug window's list; false when there is
// no debug window or it refused the line. A window of this process gets the
// line on its own thread without the caller waiting; should it go before it
// takes the line, `undelivered` (if any) gets the line then.
bool send_to_debug_window(const std::string& line, const DebugLineSink& undelivered = {});
// The process's sink for its lines; an empty sink gives them back to the
// debug window.
void set_debug_line_sink(DebugLineSink sink);

// 1 when `verb` (written in upper case) begins `subject`, the letters a to z
// of the subject compared as upper case; 0 otherwise (null counts as empty).
int prefix_matches(const char* subject, const char* verb);

// Copies a zero-terminated text into a buffer of `size` bytes, cut to fit
// and always terminated; nothing happens for a null buffer or size 0, a null
// source gives the empty text.
void copy_text(char* destination, std::size_t size, const char* source);
// The length of a zero-terminated text; 0 for null.
std::size_t text_length(const char* text);

}  // namespace mv::win32
