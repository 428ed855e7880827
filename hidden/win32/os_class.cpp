/*
 * Forwards both questions to the shared routines; Win9x means not NT family.
 */
#include "hidden/win32/os_class.h"

#include "common/os_class.h"

namespace mv::hidden {

bool os_is_nt4() {
    return win32::os_is_nt4();
}

bool os_is_win9x() {
    return !win32::os_is_nt_family();
}

}  // namespace mv::hidden
