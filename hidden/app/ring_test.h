// The ring test of the verb TESTRING, carried out in the process that
// received the command line: open the device, switch the telephone set to
// the computer, and when the handset is on hook ring the set until the user
// closes the box; then idle switching and close.
#pragma once

namespace mv::hidden {

class DeviceBinding;
class Dialogs;

void run_ring_test(DeviceBinding& device, Dialogs& dialogs);

}  // namespace mv::hidden
