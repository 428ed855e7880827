// The installation programs' administrator check: the machine's driver list
// can be opened with every right (it is made when missing).
#pragma once

namespace mv::win32 {

bool check_if_administrator();

}  // namespace mv::win32
