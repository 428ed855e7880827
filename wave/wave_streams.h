// What the wave-out and wave-in sides of device 0 do alike: the wait for a
// running device open or close before every message, the open and close of a
// stream, the reset, the position, and the states that refuse a request.
#pragma once

#include "platform/mm/mmddk.h"
#include "wave/stream_queue.h"

namespace mv::wave {

inline constexpr WCHAR kWaveDeviceName[] = u"Mervanto NT Wave";
inline constexpr WORD kManufacturer = 1;
inline constexpr MMVERSION kDriverVersion = 0x80001;
// The message that reinitialises a side.
inline constexpr UINT kReinitialiseMessage = 100;

inline constexpr BYTE kDiagnosticsCommand = 140;
inline constexpr WORD kDiagnosticsStopped = 30;

bool suspended();
bool voice_suspended();
// The device cannot tell voice from call progress, is held for the hidden
// application and runs its diagnostics: playback stops or starts them.
bool diagnostics_in_the_way();
// The hidden window is known and is a window.
bool hidden_window_known();

// Before any message: a running device open or close is awaited (an open
// with the query flag goes on). 0, or MMSYSERR_ERROR on time-out.
MMRESULT wait_for_open_close(Direction d, UINT message, DWORD open_flags);

// The slot a stream's instance names, when it is open in this process.
bool own_open_slot(Direction d, DWORD_PTR instance, LONG* slot);

DWORD open_stream(Direction d, DWORD_PTR* instance, const WAVEOPENDESC* desc, DWORD flags);
DWORD close_stream(Direction d, DWORD_PTR instance);
DWORD reset_stream(Direction d, DWORD_PTR instance);
DWORD stream_position(Direction d, DWORD_PTR instance, MMTIME* time, UINT size);
// The flow-control request of a pause, restart, start or stop on the
// stream's handle: 0, or 1 after the trace `failure`.
DWORD stream_flow(Direction d, DWORD_PTR instance, int request, const char* failure);

// Copies a capability record of `bytes` bytes, at most `size` of them.
void copy_caps(void* to, const void* from, UINT bytes, DWORD_PTR size);

}  // namespace mv::wave
