// The removal of each component, in the order of its list. Every step fails
// quietly; only the Vostrel removal reports failure (its extension or its
// program is held by the application or the mail program).
#pragma once

namespace mv::uninst {

bool remove_core();
bool remove_tapi_driver();
bool remove_ip_tapi_driver();
bool remove_quindrel();
bool remove_vostrel();

}  // namespace mv::uninst
