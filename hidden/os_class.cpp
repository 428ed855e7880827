#include "hidden/os_class.h"

namespace mv::hidden {

// The session runs as Windows XP until the platform's operating-system class
// is configurable.
bool os_is_nt4() {
    return false;
}
bool os_is_win9x() {
    return false;
}

}  // namespace mv::hidden
