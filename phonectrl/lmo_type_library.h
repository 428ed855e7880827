// The phone control's type library: PVPHCTRLLib 1.0 with the dual interface
// ILmoCtrl, the event interface _PvPhCtrlEvents and the class LmoCtrl, with
// every member's name, dispatch id, parameters and help text.
#pragma once

#include "platform/com/type_library.h"

namespace mv::phonectrl {

const com::TypeLibrary& lmo_type_library();
const com::InterfaceInfo& lmo_interface();
const com::InterfaceInfo& lmo_events();

}  // namespace mv::phonectrl
