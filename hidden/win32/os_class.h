// The operating-system class the hidden application branches on (through
// the shared routine, common/os_class.h): NT4 reads the COM port from the
// kernel driver's settings and never loads the USB library; Windows 95 and
// 98 repair their device class keys.
#pragma once

namespace mv::hidden {

bool os_is_nt4();
bool os_is_win9x();

}  // namespace mv::hidden
