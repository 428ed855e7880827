// The deferred run at the next log-on, and the waiting child that removes
// the uninstaller copy that ran it.
#pragma once

#include <string>

#include "platform/core/win_types.h"

namespace mv::uninst {

// Whether a path of the deferred list may be removed by the deferred run:
// the install path it remembers and what lies below it, and the files of
// the system folder and of its "Drivers" folder. Anything else in the list
// is left alone.
bool deferred_entry_allowed(const std::string& path);

// Removes the entries of the deferred list `list_path` (files and folders,
// each as it is listed; entries outside the allowed places stay), then the
// list and the RunOnce value.
void run_deferred_list(const std::string& list_path);

// Runs the deferred list `list_path`: removes its entries (files, then
// whatever the list names as folders, each as it is listed), then the list
// and the RunOnce value, and starts the waiting child on a temporary copy of
// the running program, which removes the program when this process has
// ended.
void run_deferred_removal(const std::string& list_path);

// The waiting child: waits for the process whose inherited handle value
// `handle_text` gives (at once when it is no process), then deletes
// `file`, but only when it is the deferred run's uninstaller copy, and then
// that copy's folder when it is empty. False when nothing was deleted.
bool run_waiting_child(const std::string& handle_text, const std::string& file);

}  // namespace mv::uninst
