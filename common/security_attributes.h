// The security attributes with which the system creates the named objects
// that other processes open (the event records, the clients' named events):
// one access entry that gives the Everyone group all rights, in a
// discretionary list that is present and not defaulted.
//
// Windows 95 has no security: nothing is built there and the objects are
// created without attributes. On this platform the objects of a session are
// private to the user who owns it; "everyone" means every process of that
// user, which is what the objects need.
//
// The objects are built once per process and shared by every deliverable in
// it: each build is paired with one free, and the last free releases them.
// Build before the threads that use them start, free after they stopped.
#pragma once

#include "platform/core/win_types.h"

namespace mv::win32 {

// 1 when the attributes are built (or were built already), 0 on Windows 95
// or when building failed (nothing is left half built).
int build_everyone_security();

// The attributes when built, else null (the objects get none).
LPSECURITY_ATTRIBUTES everyone_security_attributes();

// Pairs one build; the last one frees everything.
void free_everyone_security();

}  // namespace mv::win32
