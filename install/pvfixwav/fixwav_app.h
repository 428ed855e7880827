// PvFixWav: when the device's wave or mixer driver entry sits at number 10
// or above, the dialog offers to swap it with the system driver's entry.
#pragma once

#include "platform/core/win_types.h"

namespace mv::fixwav {

inline constexpr char kCaption[] = "Mervanto diagnostics utility:";
inline constexpr int kDialogId = 102;
inline constexpr int kIconId = 128;
inline constexpr int kKindList = 1000;

inline constexpr char kWaveLine[] = "\"wave*\" entries.";
inline constexpr char kMixerLine[] = "\"mixer*\" entries.";
inline constexpr char kNothingToDo[] = "No registry/system.ini changed required !";
inline constexpr char kDone[] =
    "Operation completed successfully !\n\n(You may need to reboot for changes to take effect)    ";
inline constexpr char kFailed[] = "The driver entries could not all be changed !";
inline constexpr char kNeedsAdministrator[] =
    "\n\n(You need 'Administrator' privileges to change them.)";
inline constexpr char kCancelQuestion[] =
    "Canceling may affect your ability to use the device !\n\nAre you sure you want to cancel ?";

// The program: the dialog when a kind needs a fix, else (with an empty
// command line) the message that nothing needs changing.
int run_fixwav(HINSTANCE instance, bool command_line_empty);

// What a fix of both kinds came to.
struct FixOutcome {
    bool all_swapped = true;  // every kind that needed it changed places
    bool refused = false;     // a write was refused for want of rights
};
// Swaps the device's entry of each kind that needs it with its partner,
// selecting the kind's line of `dialog`'s list (0: no dialog). A kind whose
// entries cannot both be read is left as it is; a second write that fails
// puts the first one back.
FixOutcome FixDriverOrder(HWND dialog);

}  // namespace mv::fixwav
