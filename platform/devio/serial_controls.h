// What a program and the serial port driver exchange about a COM port: the
// port's settings record (DCB), the modem-control and break functions, the
// port events and the purge flags, and the device controls that carry them.
// The DCB is the system's own 28-byte layout; the device controls are this
// platform's (function numbers of the serial device type, buffered).
#pragma once

#include <cstddef>

#include "platform/core/win_types.h"

struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
static_assert(sizeof(DCB) == 28);
static_assert(offsetof(DCB, BaudRate) == 4);
static_assert(offsetof(DCB, wReserved) == 12);
static_assert(offsetof(DCB, XonLim) == 14);
static_assert(offsetof(DCB, ByteSize) == 18);
static_assert(offsetof(DCB, EvtChar) == 25);
using LPDCB = DCB*;

inline constexpr BYTE NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3, SPACEPARITY = 4;
inline constexpr BYTE ONESTOPBIT = 0, ONE5STOPBITS = 1, TWOSTOPBITS = 2;
inline constexpr DWORD DTR_CONTROL_DISABLE = 0, DTR_CONTROL_ENABLE = 1, DTR_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_DISABLE = 0, RTS_CONTROL_ENABLE = 1, RTS_CONTROL_HANDSHAKE = 2,
                       RTS_CONTROL_TOGGLE = 3;
inline constexpr DWORD CBR_9600 = 9600, CBR_19200 = 19200, CBR_38400 = 38400, CBR_57600 = 57600,
                       CBR_115200 = 115200;

// EscapeCommFunction.
inline constexpr DWORD SETXOFF = 1, SETXON = 2, SETRTS = 3, CLRRTS = 4, SETDTR = 5, CLRDTR = 6,
                       SETBREAK = 8, CLRBREAK = 9;

// Port events (SetCommMask, WaitCommEvent).
inline constexpr DWORD EV_RXCHAR = 0x0001, EV_RXFLAG = 0x0002, EV_TXEMPTY = 0x0004, EV_CTS = 0x0008,
                       EV_DSR = 0x0010, EV_RLSD = 0x0020, EV_BREAK = 0x0040, EV_ERR = 0x0080,
                       EV_RING = 0x0100;

// PurgeComm.
inline constexpr DWORD PURGE_TXABORT = 0x0001, PURGE_RXABORT = 0x0002, PURGE_TXCLEAR = 0x0004,
                       PURGE_RXCLEAR = 0x0008;

namespace mv::platform::serial_control {

inline constexpr DWORD kDeviceType = 0x0000001Bu;  // the serial port device type
constexpr DWORD code(DWORD function) {
    return (kDeviceType << 16) | (function << 2);  // any access, buffered
}
// Input: the DCB. Output: the DCB.
inline constexpr DWORD kSetState = code(1);
inline constexpr DWORD kGetState = code(2);
// Input: a DWORD, the EscapeCommFunction function.
inline constexpr DWORD kEscape = code(3);
// Input: a DWORD, the event mask; a pending wait completes with 0.
inline constexpr DWORD kSetWaitMask = code(4);
// Output: a DWORD, the events of the mask that occurred (pending until one
// does; one wait at a time).
inline constexpr DWORD kWaitOnMask = code(5);
// Input: a DWORD of PURGE_ flags.
inline constexpr DWORD kPurge = code(6);
// Output: a DWORD, the event mask.
inline constexpr DWORD kGetWaitMask = code(7);

}  // namespace mv::platform::serial_control
