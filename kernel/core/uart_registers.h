// The 16550 registers and the values the drivers write (offsets from the
// UART's port base).
#pragma once

#include <cstdint>

namespace mv::kernel::uart {

inline constexpr unsigned kData = 0;  // receive buffer / transmit holding; divisor low with DLAB
inline constexpr unsigned kInterruptEnable = 1;  // divisor high with DLAB
inline constexpr unsigned kInterruptId = 2;      // on read
inline constexpr unsigned kFifoControl = 2;      // on write
inline constexpr unsigned kLineControl = 3;
inline constexpr unsigned kModemControl = 4;
inline constexpr unsigned kLineStatus = 5;
inline constexpr unsigned kModemStatus = 6;

inline constexpr std::uint8_t kLcrDlab = 0x80;
inline constexpr std::uint8_t kLcr8N1 = 0x03;
inline constexpr std::uint8_t kLcr8N1Break = 0x43;
inline constexpr std::uint8_t kFcrEnable = 0x01;
inline constexpr std::uint8_t kFcrClearTrigger14 = 0xC7;
inline constexpr std::uint8_t kIerReceive = 0x05;  // received data, time-out, line status
inline constexpr std::uint8_t kIerOff = 0x00;
inline constexpr std::uint8_t kMcrOpen = 0x0B;    // DTR, RTS, OUT2
inline constexpr std::uint8_t kMcrRtsOff = 0x09;  // DTR, OUT2
inline constexpr std::uint8_t kMcrClosed = 0x00;

inline constexpr std::uint8_t kLsrDataReady = 0x01;
inline constexpr std::uint8_t kLsrBreak = 0x10;
inline constexpr std::uint8_t kLsrThrEmpty = 0x20;
inline constexpr std::uint8_t kLsrTxEmpty = 0x40;
inline constexpr std::uint8_t kLsrFifoError = 0x80;
inline constexpr std::uint8_t kMsrCts = 0x10;

inline constexpr std::uint8_t kIirLineStatus = 0x06;
inline constexpr std::uint8_t kIirReceived = 0x04;
inline constexpr std::uint8_t kIirTimeout = 0x0C;

}  // namespace mv::kernel::uart
