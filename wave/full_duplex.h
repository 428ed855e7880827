// Programs that hold streams, per process: a table of program names for
// wave-out and one for wave-in (10 entries each). A program that has both
// directions open is full duplex; the hidden application hears of its start
// (WM_USER+2 4213) and end (4214), with 1 for the two programs that are
// full duplex by design.
#pragma once

#include <string>

#include "platform/core/win_types.h"
#include "wave/stream_queue.h"

namespace mv::wave {

// The file part of the running program's module path (after the last
// backslash or colon), whole.
std::string program_file_name();
// Whether the program's file part is `name`, ignoring case.
bool program_is(const char* name);

// After a stream of the direction opened in `slot`.
void note_stream_open(Direction d, LONG slot);
// At the close of the direction's last stream.
void note_last_stream_closed(Direction d);
// The program of each open stream of the direction (in any process), each
// followed by a comma.
std::string program_listing(Direction d);

}  // namespace mv::wave
