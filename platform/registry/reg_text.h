// The text form of registry values, as the hive files hold them and the
// session tool prints them. One value is one line:
//
//   "Name"="text"              REG_SZ (stored with its terminator)
//   "Name"=expand:"text"       REG_EXPAND_SZ
//   "Name"=multi:"a","b"       REG_MULTI_SZ
//   "Name"=dword:00000063      REG_DWORD of four bytes
//   "Name"=hex:01,02           REG_BINARY
//   "Name"=hex(N):..           any other type or shape, N the type in hex
//   @=...                      the key's default (unnamed) value
//
// Inside quotes a backslash, a double quote and every control byte are
// escaped (\\, \", \xHH), so any name and any text fits on one line and reads
// back byte for byte. Data that does not have the shape of its type's readable
// form (a REG_SZ without its terminator, a REG_DWORD of two bytes) is written
// in the hex form, so nothing is lost.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/win_types.h"

namespace mv::platform::reg {

// The name of a value type ("REG_SZ"), or "REG_0x%X" for a type without one.
std::string type_name(DWORD type);
// Parses a type name as type_name gives it ("REG_DWORD", any case). False
// when the text names no type.
bool type_from_name(std::string_view text, DWORD& type);

// Text in double quotes with the escapes above.
std::string quote(std::string_view text);
// Reads quoted text starting at text[pos] (which must be '"'); pos ends past
// the closing quote. False when the text is not well formed.
bool unquote(std::string_view text, size_t& pos, std::string& out);

// The whole line of one value (without a line end).
std::string format_value_line(std::string_view name, DWORD type, std::string_view data);
// Parses a value line. False when it is not well formed.
bool parse_value_line(std::string_view line, std::string& name, DWORD& type, std::string& data);

// The data part alone ("dword:00000063", "\"text\"" ...), as the value line
// holds it after the equals sign.
std::string format_data(DWORD type, std::string_view data);
bool parse_data(std::string_view text, DWORD& type, std::string& data);

}  // namespace mv::platform::reg
