// PvDrv exports that turn raw device data into values a client can show. They
// need no initialised library and may be called from any thread.
#pragma once

#include "platform/core/win_types.h"

extern "C" {

// Parses the caller-ID data of long events 225 and 228. Outputs are caller
// buffers of at least 40 (number, name), 12 (date and time, "DD/MM hh:mm") and
// 4 (message waiting: "ON", "OFF" or empty) bytes; a null output is skipped,
// every other one is written, empty when the data had nothing for it. The data
// is only read.
void PvTranslateCallerID(const BYTE* data, DWORD length, char* number, char* name, char* date_time,
                         char* message_waiting);

// Unpacks the capability record of long event 226 as a serial or PC-card
// device sends it. Every non-null output is set to 0 first; a record of 4
// bytes or more gives the capability word (bytes 0-3, most significant first);
// a record of exactly 8 bytes also gives the build (byte 4) and the extended
// word (bytes 5-7, most significant first).
void PvTranslateDeviceCaps(const BYTE* data, DWORD length, DWORD* caps, DWORD* ext_caps,
                           DWORD* build);
}
