/*
 * Runs the desktop switch as a scope: the constructor takes the process-wide lock and then
 * switches, and the destructor switches back before its lock member is released.
 */
#include "tsp/interactive_station.h"

namespace mv::tsp {
namespace {

std::recursive_mutex& station_lock() {
    static std::recursive_mutex lock;
    return lock;
}

}  // namespace

InteractiveStation::InteractiveStation() : lock_(station_lock()) {
    switched_ = win32::switch_to_interactive_desktop(saved_) != 0;
}

InteractiveStation::InteractiveStation(InteractiveStation&& other) noexcept
    : lock_(std::move(other.lock_)), saved_(other.saved_), switched_(other.switched_) {
    // Leaves the switch back to the new owner alone.
    other.switched_ = false;
}

InteractiveStation SwitchToInteractiveStation() {
    return InteractiveStation();
}

InteractiveStation::~InteractiveStation() {
    if (switched_) win32::switch_back_desktop(saved_);
}

}  // namespace mv::tsp
