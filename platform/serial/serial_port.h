// The system's serial service as the kernel host stands it in: one device
// for each COM port of the machine's hardware description, "\Device\Serial<n>"
// opened as "COM<n+1>" (or "\\.\COM<n+1>"), for programs that talk to what
// is on a serial line (a modem).
//
// The service holds the controllers it finds free: at its start each port
// claims its UART's ports and interrupt line (hold()) for as long as the
// service runs, so that no other driver takes them meanwhile (LmNtDrv then
// fails its start). A port whose UART another driver held at the start
// (LmNtDrv on the adapter's port) claims it at its open instead, and gives
// it back at its close; while the other driver holds it the open is refused
// with STATUS_ACCESS_DENIED, as a port in use is. A port is opened by one
// file at a time (an exclusive device). The UART runs at 115200 bit/s,
// 8 data bits, no parity, one stop bit, FIFOs on, DTR and RTS raised.
//
// Reads complete when the bytes asked for have arrived (the system's
// default time-outs: none), filled in the order they were asked as bytes
// come; writes complete when their bytes are in the UART. Both may be
// cancelled, and the clean-up of the file cancels what it has pending. A
// cancelled read ends with no bytes (the system copies nothing back for a
// request that fails): the bytes it held go back to the front of the receive
// buffer, so the next read gets them. What arrives while nothing reads waits in a receive buffer of
// 4096 bytes; bytes beyond it are dropped and counted.
//
// Device controls (platform/devio/serial_controls.h): the port's settings
// (DCB), kept by the port from one open to the next and applied to the UART
// at every open and change (rate, data bits, parity, stop bits, DTR and RTS
// by their controls; handshaking and XON/XOFF are not modelled); the
// modem-control lines and the break (EscapeCommFunction); the event mask
// and one pending wait on it, which completes when an event of the mask
// occurs (EV_BREAK: the UART's line status shows a break) or with 0 when
// the mask is set again, and at once when an event came since the last
// wait; the purge of pending reads and writes (abort) and of the buffers
// (clear), the UART's FIFOs included.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/devio/serial_controls.h"
#include "platform/driverkit/dpc.h"
#include "platform/driverkit/interrupt.h"
#include "platform/driverkit/kdevice.h"
#include "platform/driverkit/machine.h"
#include "platform/driverkit/resources.h"

namespace mv::platform::serial {

using namespace mv::dk;

inline constexpr DWORD FILE_DEVICE_SERIAL_PORT = 0x0000001Bu;

class SerialPort : public Device {
  public:
    static constexpr std::size_t kReceiveBuffer = 4096;

    SerialPort(DriverObject& driver, int index, const ControllerDescription& controller);
    ~SerialPort() override;

    // Claims the UART for the service's time; false when another driver
    // holds it.
    bool hold();

  protected:
    NTSTATUS Create(Irp* irp) override;
    NTSTATUS CleanUp(Irp* irp) override;
    NTSTATUS Close(Irp* irp) override;
    NTSTATUS Read(Irp* irp) override;
    NTSTATUS Write(Irp* irp) override;
    NTSTATUS DeviceControl(Irp* irp) override;

  private:
    struct PendingRead {
        Irp* irp;
        ULONG filled;  // bytes copied into it so far
    };
    struct PendingWrite {
        Irp* irp;
        std::uint64_t end;  // the byte count sent to the UART once it is done
    };

    void start_uart();
    void stop_uart();
    // The DCB, the modem-control lines and the break on the UART.
    void apply_line_settings();
    std::uint8_t read_line_status();  // under the interrupt's lock
    NTSTATUS set_state(Irp* irp);
    NTSTATUS escape(DWORD function);
    NTSTATUS set_wait_mask(DWORD mask);
    NTSTATUS wait_on_mask(Irp* irp);
    NTSTATUS purge(DWORD flags);
    void complete_wait();
    bool service();  // under the interrupt's lock
    void send_locked();
    void deferred();
    // Sets the cancel routine of a request just queued; false when it was
    // cancelled meanwhile (it is then completed).
    bool arm_cancel(Irp* irp);
    // Takes a request out of its queue; a read's bytes go back to the
    // receive buffer.
    void take(Irp* irp);
    static void cancel(Device& device, Irp* irp);
    void complete_reads();
    void complete_writes();

    NTSTATUS claim();
    static DCB default_state();

    ControllerDescription controller_;
    bool held_ = false;  // claimed at the service's start, not by the open
    PortRange ports_;
    Interrupt interrupt_;
    Dpc dpc_;

    std::mutex mutex_;  // the request queues (under the cancel lock when both are taken)
    std::deque<PendingRead> reads_;
    std::deque<PendingWrite> writes_;
    Irp* wait_ = nullptr;  // the pending WaitCommEvent

    // The port's settings and lines (under mutex_; the UART is written
    // under the interrupt's lock).
    DCB dcb_ = default_state();
    bool dtr_ = true, rts_ = true, break_on_ = false;

    // Shared with the interrupt's service routine (its lock).
    std::deque<std::uint8_t> received_;
    std::deque<std::uint8_t> sending_;
    std::uint64_t queued_total_ = 0;  // bytes given to send
    std::uint64_t sent_total_ = 0;    // bytes written into the UART
    std::uint64_t dropped_ = 0;
    DWORD wait_mask_ = 0;
    DWORD events_ = 0;  // events of the mask since the last wait
    std::size_t fifo_depth_ = 1;
};

}  // namespace mv::platform::serial
