// What the system's USB audio class driver offers on the device of one audio
// function of a USB device (an interface of the audio device class,
// KSCATEGORY_AUDIO): the function plays what is written to it and records
// what is read from it, 16-bit mono PCM samples at 8000 per second in real
// time, and answers the device controls below. The system's wave driver
// (wdmaud.drv) makes its wave-out, wave-in and mixer devices from these
// functions.
//
// Every record is little-endian with fixed offsets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/guid.h"
#include "platform/devio/devio.h"

// The audio category of kernel streaming: the interface class of audio
// functions.
inline constexpr GUID KSCATEGORY_AUDIO = {
    0x6994AD04, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

inline constexpr DWORD FILE_DEVICE_KS = 0x0000002F;

// Output: UsbAudioFunctionInfo.
inline constexpr DWORD IOCTL_USBAUDIO_GET_FUNCTION =
    CTL_CODE(FILE_DEVICE_KS, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Input: UsbAudioControl (its value ignored); output: UsbAudioControl.
inline constexpr DWORD IOCTL_USBAUDIO_GET_CONTROL =
    CTL_CODE(FILE_DEVICE_KS, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Input: UsbAudioControl.
inline constexpr DWORD IOCTL_USBAUDIO_SET_CONTROL =
    CTL_CODE(FILE_DEVICE_KS, 0x802, METHOD_BUFFERED, FILE_ANY_ACCESS);

inline constexpr DWORD USBAUDIO_RENDER = 0x1;   // plays what is written
inline constexpr DWORD USBAUDIO_CAPTURE = 0x2;  // records what is read

struct UsbAudioFunctionInfo {
    DWORD directions;  // USBAUDIO_RENDER | USBAUDIO_CAPTURE
    DWORD sample_rate;
    WORD bits_per_sample;
    WORD channels;
};
static_assert(sizeof(UsbAudioFunctionInfo) == 12);

// The feature-unit controls of a function: volume 0-65535, mute 0 or 1.
enum UsbAudioControlId : DWORD {
    USBAUDIO_OUTPUT_VOLUME = 0,  // what the function plays
    USBAUDIO_OUTPUT_MUTE = 1,
    USBAUDIO_INPUT_VOLUME = 2,  // what it records
    USBAUDIO_INPUT_MUTE = 3,
    USBAUDIO_CONTROL_COUNT = 4,
};

struct UsbAudioControl {
    DWORD control;
    DWORD value;
};
static_assert(sizeof(UsbAudioControl) == 8);
static_assert(offsetof(UsbAudioControl, value) == 4);
