// KdxUSB: the device API of the USB models, as the library exports it with C
// linkage. The hidden application (and any program) loads "KdxUSB.dll" by
// name and takes these entry points with GetProcAddress; the types below are
// the shapes to cast them to.
//
// Every export returns a signed 32-bit result: 0 success, a negative library
// code (results.h) otherwise. Only one process at a time holds the library:
// PvInitialize in a second process answers -17 until the first one shuts it
// down or ends.
//
// Events reach the client through its event callback, called on the library's
// threads (the report reader, the thread that calls PvOpen and runs its
// message loop, the caller of PvDoCommand and PvHardwareReset):
//   callback(code, data, user value, data block or null, extra value, 0)
// The extra value is the key source (1 first telephone, 2 second) of key
// events on models 5 and 10 and the media type of a recognised distinctive
// ring; else 0. Its result is logged and otherwise ignored. With the user
// value -1 the callback argument is read as a window handle instead, and each
// event reaches that window as a WM_SETTEXT text (window mode).
#pragma once

#include "platform/core/win_types.h"

extern "C" {

using PvEventCallback = LONG (*)(LONG code, LONG data, LONG_PTR user, const void* block, LONG extra,
                                 LONG reserved);
// The read and write callbacks of the device API's shape; stored, never called.
using PvIoCallback = LONG (*)(LONG kind, LONG tag, LONG_PTR user, void* buffer, LONG bytes,
                              LONG reserved);

// The value to pass as user value for window mode.
inline constexpr LONG_PTR PV_WINDOW_MODE = -1;

LONG PvInitialize(PvEventCallback callback, LONG_PTR user, PvIoCallback read_callback,
                  LONG_PTR read_user, PvIoCallback write_callback, LONG_PTR write_user,
                  LONG device_type, LONG* version, HWND display);
LONG PvShutdown(LONG reserved);
LONG PvOpen();
LONG PvClose(LONG reserved);
LONG PvDoCommand(LONG command, LONG data, LONG value1, LONG value2);
LONG PvHardwareReset(LONG reserved);
LONG PvSoftwareReset();
LONG PvGetDriverVersion(LONG* version);
LONG PvGetDevType(LONG reserved1, LONG reserved2);

LONG PvGetDeviceName(char* buffer, LONG size);
LONG PvGetDeviceSN(char* buffer, LONG size);
LONG PvGetRawDeviceRevision();
LONG PvGetCapsBytes(BYTE* buffer, LONG* size);
LONG PvGetCidNativeBuffer(BYTE* buffer, LONG* size);
LONG PvGetMute(LONG* muted);
LONG PvSetMute(LONG muted);
LONG PvGetNumRings(LONG* count);
LONG PvGetRingName(LONG ring, char* buffer, LONG size);
LONG PvSetRingPattern(LONG pattern);
LONG GetAssociatedWaveDrvIndexes(LONG* wave_in, LONG* wave_out);
LONG GetWaveOutDrvIndex(LONG* id);
LONG GetWaveInDrvIndex(LONG* id, BYTE aux);
LONG GetMixerDrvIndex(LONG* id);
LONG PvTranslateEventToString(char* buffer, LONG code, LONG data);
LONG PvGetIndexFreq(LONG bin, float* frequency);

// Report writes.
LONG PvSetHardwareRegs(BYTE bank, BYTE value, const BYTE* data, LONG count);
LONG PvSetDTMF_Thresholds(BYTE selector, BYTE value);
LONG PvTestLEDs(BYTE pattern);
LONG PvSetDeviceSN(const BYTE* serial, LONG length);
LONG PvUploadMelody(const BYTE* melody, LONG length);
LONG PvUploadDefaultMelody();
LONG PvE2Rom(LONG operation, const BYTE* data, const char* access_code);

// Signals toward the telephone set: tone items of 12 bytes (frequency, level,
// on ms, off ms: 0 continuous, -1 once), the caller-ID generation record of
// 116 bytes; privacy 1 private, 2 out of area.
LONG PvGenerateTones(const void* items, LONG count);
LONG PvGenerateCallerID(LONG mode, const char* name, const char* number, const char* date,
                        LONG privacy, LONG call_waiting);
LONG PvSetVisualMsgLamp(LONG on);
LONG PvGenerateETSI_CID(const void* record);

// Detection on the line: monitor items of 24 bytes (tone id, client value,
// duration ms, three frequencies); thresholds of kind 0 (tone level) and 1
// (silence floor).
LONG PvMonitorTones(LONG reserved, const void* items, LONG count);
LONG PvSetThreshold(LONG kind, LONG value);
LONG PvGetThreshold(LONG kind, LONG* value);

// Editors of the library's tables, modal dialogs over `parent`: 0 when the
// user has closed the editor, -2 when it is open already in this process
// (it is brought to the front).
LONG PvDistinctiveRingDlg(HWND parent);
LONG PvHardwareChipsDlg(HWND parent);
LONG PvInternationalHardwareDlg(HWND parent);
LONG PvInternationalTonesDlg(HWND parent);

// The local and destination countries, by their TAPI country code (decimal
// text); the first argument is not looked at, a null text gives -3. The
// local country's hardware presets reach the device at its next open. The
// Get exports write at most 8 bytes.
LONG PvSetLocalCountry(LONG reserved, const char* code);
LONG PvSetDestinationCountry(LONG reserved, const char* code);
LONG PvGetLocalCountry(LONG reserved, char* code);
LONG PvGetDestinationCountry(LONG reserved, char* code);

// The device API's exports that the USB models do not have: -3.
LONG PvRead(LONG a, LONG b, LONG c, LONG d);
LONG PvWrite(LONG a, LONG b, LONG c, LONG d);
LONG PvOpenEx(LONG a, LONG b);
LONG PvCloseEx(LONG a);
LONG PvSetVolume(LONG a, LONG b);
LONG PvGetVolume(LONG a, LONG b);
LONG PvSuspend(LONG a);
LONG PvCheckIrq(LONG a, LONG b);
LONG PvUpdateInitialize(LONG a, LONG b);
LONG PvUpdateWrite(LONG a, LONG b, LONG c);
LONG PvUpdateVerify(LONG a, LONG b, LONG c);
LONG PvUpdateShutdwon(LONG a);

}  // extern "C"
