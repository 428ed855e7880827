// The simulated USB adapter inside the kernel host: its plug-and-play nodes,
// its HID device (input reports read by ReadFile, output reports taken by
// WriteFile, features and identity by device control), its two audio
// functions, and the steering verb "usbsim" that tests and the session tool
// use (usbsim_client.h speaks it).
//
// HID device: every open file has its own queue of input reports (the
// newest 32 are kept) and its pending reads; every report the adapter sends
// goes to every open file. A read must hold a whole report (65 bytes) and
// gets one; a write must be one whole output report. The reports an open
// that reads lost to its full queue are counted (the "state" text's
// "input-reports-dropped") and logged on the host's standard error each
// time it falls behind, and when it closes.
//
// Audio functions: the interface-0 function plays what is written to it and
// records what is read from it; the interface-3 ("Aux") function records
// the line. Both run in real time, 16-bit mono samples at 8000 per second:
// every 20 ms a pending read gets the next 20 ms of samples (what the line or
// set says, silence else) and 20 ms of the written samples are played, a
// write completing once all of it has played.
//
// Ring cadences are timed by a thread of the simulation (10 ms steps), which
// runs only while a cadence or an audio request needs it and otherwise
// sleeps. A cadence ends by itself after its repeats, on "ring stop", or when
// the PC takes the line.
#pragma once

#include "platform/kernelhost/host.h"

namespace mv::sim::usb {

void install_usb_sim(khost::Host& host);

}  // namespace mv::sim::usb
