// The control codes of the kernel drivers' devices ("\\.\LmDevice0" and
// the PC card's device interface), and the drivers' versions.
#pragma once

#include "platform/core/win_types.h"

namespace mv::kernel {

constexpr DWORD lumo_code(DWORD function) {
    return (0x22u << 16) |
           (function << 2);  // FILE_DEVICE_UNKNOWN, METHOD_BUFFERED, FILE_ANY_ACCESS
}

inline constexpr DWORD LUMO_OPEN_PORT = lumo_code(16);     // 0x220040
inline constexpr DWORD LUMO_CLOSE_PORT = lumo_code(17);    // 0x220044
inline constexpr DWORD LUMO_READ = lumo_code(18);          // 0x220048
inline constexpr DWORD LUMO_WRITE = lumo_code(19);         // 0x22004C
inline constexpr DWORD LUMO_EVENT = lumo_code(20);         // 0x220050
inline constexpr DWORD LUMO_COMMAND = lumo_code(21);       // 0x220054
inline constexpr DWORD LUMO_NOP1 = lumo_code(22);          // 0x220058
inline constexpr DWORD LUMO_NOP2 = lumo_code(23);          // 0x22005C
inline constexpr DWORD LUMO_RESET_ALL = lumo_code(24);     // 0x220060
inline constexpr DWORD LUMO_RESET = lumo_code(25);         // 0x220064
inline constexpr DWORD LUMO_GET_VERSION = lumo_code(32);   // 0x220080
inline constexpr DWORD LUMO_LONG_EVENT = lumo_code(33);    // 0x220084
inline constexpr DWORD LUMO_SET_VOLUME = lumo_code(80);    // 0x220140
inline constexpr DWORD LUMO_GET_VOLUME = lumo_code(81);    // 0x220144
inline constexpr DWORD LUMO_FLOW_CONTROL = lumo_code(82);  // 0x220148
inline constexpr DWORD LUMO_RESET_EX = lumo_code(83);      // 0x22014C
inline constexpr DWORD LUMO_SET_FLAG = lumo_code(128);     // 0x220200
inline constexpr DWORD LUMO_GET_FLAG = lumo_code(129);     // 0x220204

static_assert(LUMO_OPEN_PORT == 0x220040 && LUMO_LONG_EVENT == 0x220084);
static_assert(LUMO_SET_VOLUME == 0x220140 && LUMO_GET_FLAG == 0x220204);

inline constexpr DWORD kWdmDriverVersion = 0x02000201;
inline constexpr DWORD kNt4DriverVersion = 0x01000019;

// Direction bits of the volume and flow words.
inline constexpr DWORD kReceiveBit = 0x01000000;
inline constexpr DWORD kTransmitBit = 0x02000000;

// Results of opening and closing the port.
inline constexpr LONG kPortOpenAlready = -231;
inline constexpr LONG kPortNoUart = -201;
inline constexpr LONG kPortNoFifo = -200;
inline constexpr LONG kPortNotOpen = -230;

}  // namespace mv::kernel
