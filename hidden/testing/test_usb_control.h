// For tests only: the control entry points of the test USB device library
// (built as "KdxUSB" into the build's test_usb folder), which exports the USB
// library's device API by name and plays a USB device behind it. Tests take
// these entry points with GetProcAddress from the same loaded library.
//
// The device answers every query at once, on the calling thread of
// PvDoCommand, with its reply event (1: 192, 8: 200, 17: 193, 24: 201,
// 33: 226 with its capability block, 40..88: 202..205), and acknowledges
// PvOpen with event 127. Every call of the device API is recorded, in
// memory and as a line "<entry point> <values>" in the session's file
// "test_usb/calls.log", so that a test in another process can read it.
#pragma once

#include "platform/core/win_types.h"

extern "C" {
// The reply event and its parameter for a query; code 0: no reply at all.
using TestUsbSetReplyFn = void (*)(LONG command, LONG reply_code, LONG parameter);
// The 8-byte capability record (USB form: words least significant byte
// first, build last) handed with event 226.
using TestUsbSetCapsFn = void (*)(const BYTE* record);
// Whether PvOpen raises event 127.
using TestUsbSetOpenAnswerFn = void (*)(LONG answer);
// The wave-out device number GetWaveOutDrvIndex gives (-2: none, the
// default).
using TestUsbSetWaveOutFn = void (*)(LONG id);
// Raises an event through the client's callback, on the calling thread.
using TestUsbRaiseFn = void (*)(LONG code, LONG parameter, const void* data, LONG extra);
// The calls recorded since the last clear, one per line; the length of the
// whole text is answered, at most size - 1 characters are copied.
using TestUsbCallsFn = LONG (*)(char* buffer, LONG size);
using TestUsbClearFn = void (*)();
}

inline constexpr const char* kTestUsbCallsLog = "test_usb/calls.log";
