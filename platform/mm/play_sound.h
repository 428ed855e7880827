// PlaySound: a WAV sound from a program's resources, from memory or from a
// file, played once (waiting or not) or looped until stopped, on the default
// playback device.
//
// The default playback device is the one whose name the user's value
// "Playback" of HKCU "Software\Microsoft\Multimedia\Sound Mapper" gives,
// among the wave-out devices of the installed drivers. When the value is
// missing, empty or names no such device, the sound goes to the PC's
// speakers: a null wave-out device of the session that plays in real time
// and keeps a record of what it played (speaker_record()).
//
// One sound plays at a time in a process: a new one stops the one playing
// (with SND_NOSTOP it fails instead), and PlaySound(null, 0, 0) or
// SND_PURGE stops it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/win_types.h"

inline constexpr DWORD SND_SYNC = 0x00000000u;
inline constexpr DWORD SND_ASYNC = 0x00000001u;
inline constexpr DWORD SND_NODEFAULT = 0x00000002u;
inline constexpr DWORD SND_MEMORY = 0x00000004u;
inline constexpr DWORD SND_LOOP = 0x00000008u;
inline constexpr DWORD SND_NOSTOP = 0x00000010u;
inline constexpr DWORD SND_PURGE = 0x00000040u;
inline constexpr DWORD SND_FILENAME = 0x00020000u;
inline constexpr DWORD SND_RESOURCE = 0x00040004u;

inline constexpr char kSoundMapperKey[] = "Software\\Microsoft\\Multimedia\\Sound Mapper";

// FALSE (with the last error set) for a sound that cannot be found or read,
// SND_LOOP without SND_ASYNC, or SND_NOSTOP while a sound plays.
BOOL PlaySound(LPCSTR sound, HMODULE module, DWORD flags);

// The system's sound of a message-box type (MB_ICONHAND for the error
// sound, 0xFFFFFFFF the simple beep) on the PC's speakers: recorded as
// "beep <type in hexadecimal>".
BOOL MessageBeep(UINT type);

namespace mv::platform {

// Gives a module a WAVE resource (the bytes of a RIFF WAVE image), as the
// resource compiler would have put it into its file.
void register_wave_resource(HMODULE module, int id, std::vector<std::uint8_t> wav);

// What the PC's speakers played in this session, one line for each event,
// oldest first: "start <sound> <rate> <bits> <channels> <bytes> loop|once",
// "stop <sound>" (stopped before its end), "end <sound>" (played to its
// end) and "beep <type>" (MessageBeep). <sound> is "#<id>" for a resource,
// "memory" or the file's name.
std::vector<std::string> speaker_record();

}  // namespace mv::platform
