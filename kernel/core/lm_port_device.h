// The device of both kernel drivers: one design for the serial adapter's
// COM port (NT4 driver) and the PC card's UART (WDM driver). It programs the
// 16550 UART directly and speaks the device's byte protocol; it parks the
// clients' audio buffers and event requests in four ring queues that the
// interrupt handler fills and empties, completes them in its deferred
// procedure, and serves the LUMO_ control codes.
//
// The flavour picks what the two drivers do differently: the WDM driver
// keeps a receive delay line with DTMF hold, starts at level 32 and checks
// that a client has the device open; the NT4 driver serialises its line
// commands through its device queue and StartIo, starts at level 16, does
// not write the open and close results, and traces what it does.
//
// Locks, outermost first: the line lock (one UART sequence at a time:
// commands, the answer to the device's BREAK, resets, power, line flags),
// the system cancel lock, the interrupt's lock (every touch of the queues
// and of the receive state, and the interrupt handler itself).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/core/lm_queue.h"
#include "platform/driverkit/device_queue.h"
#include "platform/driverkit/dpc.h"
#include "platform/driverkit/interrupt.h"
#include "platform/driverkit/kdevice.h"
#include "platform/driverkit/resources.h"
#include "platform/driverkit/tracer.h"

namespace mv::kernel {

enum class Flavor { Wdm, Nt4 };

class LmPortDevice : public dk::Device {
  public:
    static constexpr UCHAR kReadQueueSize = 32;
    static constexpr UCHAR kWriteQueueSize = 32;
    static constexpr UCHAR kEventQueueSize = 8;
    static constexpr UCHAR kLongQueueSize = 2;
    static constexpr std::size_t kDelayLength = 200;

    // Builds the device with its queues (allocated under `pool_tag`).
    // `tracer` (NT4) is the device's tracer, or null.
    LmPortDevice(dk::DriverObject& driver, std::string name, DWORD flags, Flavor flavor,
                 std::uint32_t pool_tag, std::shared_ptr<dk::Tracer> tracer);
    ~LmPortDevice() override;
    // STATUS_INSUFFICIENT_RESOURCES when a queue could not be allocated.
    NTSTATUS ConstructionStatus() const { return construction_status_; }

    // Maps the UART's ports and connects the interrupt handler and the
    // deferred procedure. The connection's status.
    NTSTATUS AttachUart(std::uint32_t port_base, unsigned irq);
    // The two steps of it.
    void MapUart(std::uint32_t port_base);
    NTSTATUS ConnectInterrupt(unsigned irq);
    bool UartMapped() const { return port_.valid(); }
    // The UART raises nothing and drives no modem line (interrupt enable
    // and modem control 0).
    void QuietUart();
    // Gives the UART up: its interrupts off, the handler disconnected, the
    // deferred procedure gone, the ports unmapped.
    void DetachUart();
    // Completes every queued request as cancelled; levels and flows stay.
    void CancelAllQueued();
    // The PC card's UART takes the short hardware reset (NT4 driver).
    void SetPcCard(bool pc_card) { pc_card_ = pc_card; }
    Flavor flavor() const { return flavor_; }

    // The protocol (UART byte protocol).
    LONG ImpPowerUp();
    LONG ImpPowerDown();
    void ImpHardwareReset();
    void ImpCommand(UCHAR command, UCHAR parameter);
    bool Isr_Irq();
    void DpcFor_Irq();
    bool WaitForShiftRegEmpty(bool drain);
    bool WaitForDataRecv(UCHAR expected, UCHAR* out);

    // Queues and control codes.
    bool ImpAddToQueue(Queue& queue, std::uint8_t* buffer, ULONG length, dk::Irp* irp,
                       dk::CancelRoutine cancel);
    bool CompleteIrp(dk::Irp* irp);
    void CompleteDpc(Queue& queue);
    dk::Irp* AddEvent(UCHAR code, UCHAR parameter);
    dk::Irp* AddLongEvent(const UCHAR* bytes, ULONG count, bool* had_item);
    void ImpSoftwareReset(UCHAR mask);

    // Volume, flow, flags and the delay line.
    bool ImpSetVolume(DWORD word);
    bool ImpSetFlow(DWORD word);
    void ImpSetFlag(UCHAR flag, UCHAR value);
    UCHAR ImpGetFlag(UCHAR flag);
    UCHAR UseDelayProcess(UCHAR byte);
    void CleanDelayBuffer();

    // For tests and diagnostics: a consistent look at the state.
    struct Snapshot {
        bool port_open, client_open, alaw, delay_on, dtmf_hold;
        UCHAR rx_level, tx_level, rx_flow, tx_flow;
        ULONG long_remaining, silenced_payload;
        UCHAR queued[4];  // read, write, event, long event
    };
    Snapshot snapshot();

    static void CancelRead(dk::Device& device, dk::Irp* irp);
    static void CancelWrite(dk::Device& device, dk::Irp* irp);
    static void CancelEvent(dk::Device& device, dk::Irp* irp);
    static void CancelLongEvent(dk::Device& device, dk::Irp* irp);
    static void Cancel(dk::Device& device, dk::Irp* irp);

  protected:
    NTSTATUS Create(dk::Irp* irp) override;
    NTSTATUS Close(dk::Irp* irp) override;
    NTSTATUS CleanUp(dk::Irp* irp) override;
    NTSTATUS Read(dk::Irp* irp) override;
    NTSTATUS Write(dk::Irp* irp) override;
    NTSTATUS DeviceControl(dk::Irp* irp) override;
    void StartIo(dk::Irp* irp);

    void trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    const std::shared_ptr<dk::Tracer>& tracer() const { return tracer_; }

  private:
    // UART access.
    UCHAR in(unsigned offset) const { return port_.in(offset); }
    void out(unsigned offset, UCHAR value) const { port_.out(offset, value); }
    void send(std::initializer_list<UCHAR> bytes) const;
    void disable_uart_interrupts();
    bool wait_transmitter(UCHAR bits, bool drain);
    template <typename F>
    auto synchronized(F&& routine) {
        return interrupt_.synchronize(std::forward<F>(routine));
    }

    // The interrupt handler's parts.
    void break_step();
    void audio_step();
    UCHAR receive_sample(UCHAR byte);
    void mark_read_filled();
    void mark_long_filled();

    NTSTATUS QueueRequest(Queue& queue, dk::Irp* irp, ULONG length, dk::CancelRoutine cancel);
    void CommonCancel(dk::Irp* irp, Queue* queue);
    void complete_cancelled(std::vector<dk::Irp*>& irps);
    // Under the cancel lock, runs `take` (which answers a filled request it
    // took out of its queue, or null) synchronised with the interrupt, and
    // completes that request with success unless it is being cancelled.
    template <typename F>
    bool complete_filled(F&& take);
    void reset_queues_locked(UCHAR mask, std::vector<dk::Irp*>& orphans,
                             bool keep_settings = false);
    NTSTATUS ControlNow(dk::Irp* irp);
    NTSTATUS LineControl(dk::Irp* irp);
    bool IsStartIoCode(DWORD code) const;
    NTSTATUS OpenPortControl(dk::Irp* irp);
    NTSTATUS ClosePortControl(dk::Irp* irp);

    Flavor flavor_;
    NTSTATUS construction_status_ = STATUS_SUCCESS;
    std::shared_ptr<dk::Tracer> tracer_;
    dk::PortRange port_;
    dk::Interrupt interrupt_;
    dk::Dpc dpc_;
    dk::DeviceQueue start_io_queue_;
    std::mutex line_lock_;
    bool pc_card_ = false;

    // Protocol state (the interrupt's lock guards what the handler touches).
    UCHAR port_open_ = 0;
    UCHAR resetting_ = 0;
    UCHAR receive_active_ = 0, transmit_active_ = 0;
    UCHAR break_pending_ = 0;
    UCHAR read_done_ = 0, write_done_ = 0, long_done_ = 0;
    ULONG long_remaining_ = 0;
    ULONG silenced_payload_ = 0;  // payload bytes without a request, read as silence
    UCHAR alaw_ = 0;
    UCHAR delay_line_[kDelayLength];
    ULONG delay_position_ = 0;
    UCHAR delay_on_ = 0, dtmf_hold_ = 0;
    UCHAR last_received_ = 0xFF, current_sample_ = 0xFF;

    // Queues and opens.
    Queue read_queue_, write_queue_, event_queue_, long_queue_;
    UCHAR client_open_ = 0;
    int opens_ = 0;  // files open (the NT4 driver's shared opens)
    std::mutex open_mutex_;

    // Volume and flow.
    UCHAR rx_level_, tx_level_;
    UCHAR rx_flow_ = 1, tx_flow_ = 1;
};

}  // namespace mv::kernel

namespace mv::kernel {

template <typename F>
bool LmPortDevice::complete_filled(F&& take) {
    dk::acquire_cancel_lock();
    dk::Irp* irp = synchronized(std::forward<F>(take));
    // Taken out of its queue under the cancel lock, a request whose routine
    // is gone would be completed by that routine: none such is left here,
    // but the test keeps the rule of one completion.
    bool mine = irp && irp->set_cancel_routine(nullptr) != nullptr;
    dk::release_cancel_lock();
    if (mine) irp->complete(STATUS_SUCCESS);
    return irp != nullptr;
}

}  // namespace mv::kernel
