// The editor of the distinctive ring patterns (dialog 102): a tree of the
// patterns and their pulses, fields for the selected one, and a preview
// that rings the telephone set with the pattern. It edits the live table,
// so an edited pattern is recognised at once, and writes the table to the
// registry when it closes.
#pragma once

#include "platform/core/win_types.h"

namespace mv::kdxusb {

inline constexpr int kRingPatternDialog = 102;
inline constexpr char kRingPatternCaption[] = "Mervanto Distinctive Ring Patterns";

// 0 when the editor has closed; -2 when it is open already (it comes to the
// front).
LONG run_ring_pattern_editor(HWND parent);

}  // namespace mv::kdxusb
