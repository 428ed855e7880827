// Firmware programming: the controller's serial programming interface
// (programming enable 0xAC 0x53, chip erase 0xAC 0x80, program memory write
// 0x40/0x48 and read 0x20/0x28, lock bits 0xAC 0xE0) bit-banged over the
// UART's BREAK, DTR, RTS and OUT1 lines, the controller's answers read on
// CTS. Every line change is one SetFlag of the back end, every line read one
// GetFlag; their own results are not looked at (a failed read counts as 0):
// failures show as a failed synchronisation or verification.
//
// Lines by mode (flag f = v is SetFlag(f, v)):
//   data to the controller  mode 0: flag 1 = bit    modes 1, 2: flag 0 = !bit
//   clock pulse             mode 0: flag 0 = 0, then 1   modes 1, 2: flag 4 = 1, then 0
//   data from it            flag 6 (1 means bit 1)
//   reset                   flag 2
#include "devapi/lumo_port.h"

namespace mv::pvdrv {
namespace {

constexpr BYTE kBreakFlag = 0;
constexpr BYTE kDtrFlag = 1;
constexpr BYTE kRtsFlag = 2;
constexpr BYTE kOut1Flag = 4;
constexpr BYTE kCtsFlag = 6;

constexpr BYTE kEnable1 = 0xAC, kEnable2 = 0x53;
constexpr BYTE kErase2 = 0x80;
constexpr BYTE kLock2 = 0xE0;
constexpr BYTE kWriteLow = 0x40, kWriteHigh = 0x48;
constexpr BYTE kReadLow = 0x20, kReadHigh = 0x28;
constexpr int kSyncAttempts = 32;

}  // namespace

void LumoPort::Pause(int n) {
    for (int i = 0; i < n; ++i) Sleep(0);
}

void LumoPort::SetLine(BYTE flag, BYTE value) {
    back_end_->SetFlag(flag, value);
}

int LumoPort::ReadLine() {
    BYTE value = 0;
    if (back_end_->GetFlag(kCtsFlag, &value) != PV_OK) return 0;
    return value == 1 ? 1 : 0;
}

void LumoPort::ClockPulse() {
    Pause(1);
    if (mode_ == PV_UPDATE_MODE_0) {
        SetLine(kBreakFlag, 0);
        Pause(2);
        SetLine(kBreakFlag, 1);
    } else {
        SetLine(kOut1Flag, 1);
        Pause(2);
        SetLine(kOut1Flag, 0);
    }
    Pause(1);
}

void LumoPort::SetData(int bit) {
    if (mode_ == PV_UPDATE_MODE_0)
        SetLine(kDtrFlag, bit ? 1 : 0);
    else
        SetLine(kBreakFlag, bit ? 0 : 1);
}

LONG LumoPort::SendByte(BYTE byte) {
    BYTE echo = 0;
    for (int i = 7; i >= 0; --i) {
        if (echo_check_) {
            Pause(1);
            echo = static_cast<BYTE>((echo << 1) | ReadLine());
        }
        SetData((byte >> i) & 1);
        ClockPulse();
    }
    LONG result = PV_OK;
    if (echo_check_) {
        // The controller shifts out each byte one byte later: the first one
        // after a start has nothing before it.
        if (first_byte_pending_)
            first_byte_pending_ = false;
        else if (echo != last_byte_sent_)
            result = PV_ERR_PROG_ECHO;
    }
    last_byte_sent_ = byte;
    return result;
}

BYTE LumoPort::ReadByte() {
    BYTE value = 0;
    for (int i = 0; i < 8; ++i) {
        value = static_cast<BYTE>((value << 1) | ReadLine());
        ClockPulse();
    }
    return value;
}

LONG LumoPort::Synchronise(bool second) {
    SendByte(kEnable1);
    Sleep(10);
    SendByte(kEnable2);
    Sleep(10);
    int failed = 0;
    while (ReadByte() != kEnable2) {
        if (++failed == kSyncAttempts) return second ? PV_ERR_PROG_SYNC2 : PV_ERR_PROG_SYNC;
        SendByte(0x00);
        ClockPulse();  // moves the bit alignment by one
        Sleep(10);
        SendByte(kEnable1);
        Sleep(10);
        SendByte(kEnable2);
        Sleep(10);
    }
    SendByte(0x00);
    Sleep(20);
    return PV_OK;
}

void LumoPort::LatchPulse(BYTE dtr) {
    SetLine(kDtrFlag, dtr);
    Sleep(4);
    SetLine(kRtsFlag, 1);
    Sleep(4);
    SetLine(kRtsFlag, 0);
}

void LumoPort::ResetSequence() {
    if (mode_ == PV_UPDATE_MODE_0) {
        SetLine(kBreakFlag, 1);
        SetLine(kDtrFlag, 1);
        SetLine(kRtsFlag, 0);
        Sleep(4);
        SetLine(kRtsFlag, 1);
        Sleep(4);
        SetLine(kRtsFlag, 0);
        Sleep(10);
        LatchPulse(0);
        Sleep(4);
        Sleep(20);
        LatchPulse(1);
    } else {
        SetLine(kDtrFlag, 1);
        SetLine(kRtsFlag, 0);
        SetLine(kOut1Flag, 0);
        Sleep(10);
        SetLine(kRtsFlag, 1);
        Sleep(20);
        SetLine(kRtsFlag, 0);
    }
}

void LumoPort::ResetAfterErase() {
    if (mode_ == PV_UPDATE_MODE_1) {
        SetLine(kRtsFlag, 1);
        Sleep(10);
        SetLine(kRtsFlag, 0);
        Sleep(30);
        SetLine(kRtsFlag, 1);
        Sleep(20);
        SetLine(kRtsFlag, 0);
    } else {
        LatchPulse(0);
        Sleep(10);
        LatchPulse(1);
        Sleep(30);
        LatchPulse(0);
        Sleep(20);
        LatchPulse(1);
    }
    Sleep(30);
}

LONG LumoPort::UpdateInitialize(LONG mode, LONG value) {
    if (!ready()) return PV_ERR_NOT_INITIALISED;
    echo_check_ = false;
    mode_ = mode;
    mode_value_ = value;
    ResetSequence();
    Sleep(30);
    LONG r = Synchronise(false);
    if (r != PV_OK) return r;
    if (mode_ != PV_UPDATE_MODE_2) {
        SendByte(kEnable1);
        Sleep(10);
        SendByte(kErase2);
        Sleep(10);
        SendByte(0x00);
        Sleep(10);
        SendByte(0x00);
        Sleep(10);
        Sleep(20);
        ResetAfterErase();
        r = Synchronise(true);
        if (r != PV_OK) return r;
    }
    echo_check_ = true;
    first_byte_pending_ = true;
    return PV_OK;
}

LONG LumoPort::UpdateWrite(LONG address, LONG data) {
    if (!ready()) return PV_ERR_NOT_INITIALISED;
    auto a = static_cast<DWORD>(address);
    const BYTE bytes[4] = {static_cast<BYTE>((a & 1) ? kWriteHigh : kWriteLow),
                           static_cast<BYTE>((a >> 9) & 0x7F), static_cast<BYTE>((a >> 1) & 0xFF),
                           static_cast<BYTE>(data)};
    for (BYTE b : bytes)
        if (SendByte(b) == PV_ERR_PROG_ECHO) return PV_ERR_PROG_ECHO;
    Sleep(10);
    return PV_OK;
}

LONG LumoPort::UpdateVerify(LONG address, LONG expected) {
    if (!ready()) return PV_ERR_NOT_INITIALISED;
    echo_check_ = false;
    auto a = static_cast<DWORD>(address);
    SendByte(static_cast<BYTE>((a & 1) ? kReadHigh : kReadLow));
    SendByte(static_cast<BYTE>((a >> 9) & 0x7F));
    SendByte(static_cast<BYTE>((a >> 1) & 0xFF));
    if (ReadByte() != static_cast<BYTE>(expected)) return PV_ERR_PROG_VERIFY;
    Sleep(10);
    return PV_OK;
}

LONG LumoPort::UpdateShutdown() {
    if (!ready()) return PV_ERR_NOT_INITIALISED;
    echo_check_ = false;
    SendByte(kEnable1);
    Sleep(5);
    SendByte(kLock2);
    Sleep(5);
    SendByte(0x00);
    Sleep(5);
    SendByte(0x00);
    Sleep(20);
    if (mode_ == PV_UPDATE_MODE_0) {
        LatchPulse(0);
        Sleep(4);
        Sleep(20);
    } else {
        SetLine(kRtsFlag, 1);
        Sleep(20);
    }
    echo_check_ = true;
    return PV_OK;
}

}  // namespace mv::pvdrv
