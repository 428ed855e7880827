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
// The window is found by title once and again whenever the one found is
// gone. A process may keep a copy of its lines (its own log file, a test's
// list) through the copy sink; the sink sees each line as it was sent.
// Every function is safe on any thread.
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
// The process's copy of its lines; an empty sink stops the copies.
void set_debug_line_copy(DebugLineSink sink);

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
