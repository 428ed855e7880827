// The device's requests: its queues, the create, close and clean-up, the
// read and write requests and the control codes.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kernel/core/lm_port_device.h"
#include "kernel/core/lumo_codes.h"
#include "kernel/core/uart_registers.h"
#include "kernel/core/volume_table.h"
#include "platform/driverkit/kernel.h"

namespace mv::kernel {
namespace {

// Turns requests into queue entries and completes or cancels them. Read, write and event requests
// pass through QueueRequest into one of four queues, each with its cancel routine; CompleteDpc
// finishes the filled ones. The NT4 flavour sends its line codes through StartIo one at a time,
// while the other codes are handled at once. The cancel lock is taken before synchronized(), and
// IRPs are completed after both are released; taking out the cancel routine decides who may
// complete a queued one. Pointers are cut to 32 bits here to fit %x in the traces.
unsigned pointer_text(const void* p) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p));
}

// Needs at least four input bytes, which word_input checks first; the copy also works on a buffer
// that is not aligned.
DWORD read_word(dk::Irp* irp) {
    DWORD v = 0;
    std::memcpy(&v, irp->system_buffer(), sizeof v);
    return v;
}

// Overwrites the start of the buffer and reports four bytes, so input has to be read before.
void write_word(dk::Irp* irp, DWORD v) {
    std::memcpy(irp->system_buffer(), &v, sizeof v);
    irp->information() = sizeof v;
}

const char* code_name(DWORD code) {
    switch (code) {
        case LUMO_GET_VERSION:
            return "LUMO_GET_VERSION";
        case LUMO_SET_VOLUME:
            return "LUMO_SET_VOLUME";
        case LUMO_GET_VOLUME:
            return "LUMO_GET_VOLUME";
        case LUMO_FLOW_CONTROL:
            return "LUMO_FLOW_CONTROL";
        case LUMO_RESET_EX:
            return "LUMO_RESET_EX";
        default:
            return "LUMO";
    }
}

}  // namespace

LmPortDevice::LmPortDevice(dk::DriverObject& driver, std::string name, DWORD flags, Flavor flavor,
                           std::uint32_t pool_tag, std::shared_ptr<dk::Tracer> tracer)
    : dk::Device(driver, std::move(name), 0x22, flags),
      flavor_(flavor),
      tracer_(std::move(tracer)),
      start_io_queue_([this](dk::Irp* irp) { StartIo(irp); }) {
    struct {
        Queue* queue;
        UCHAR size;
    } queues[] = {{&read_queue_, kReadQueueSize},
                  {&write_queue_, kWriteQueueSize},
                  {&event_queue_, kEventQueueSize},
                  {&long_queue_, kLongQueueSize}};
    // The loop goes on after a failure, so each queue gets its Initialize call. A constructor
    // cannot return a status, hence construction_status_.
    for (auto& q : queues)
        if (!q.queue->Initialize(q.size, this, pool_tag)) {
            trace("Error constructing queue with size %d.", q.size);
            construction_status_ = STATUS_INSUFFICIENT_RESOURCES;
        }
    CleanDelayBuffer();
    // These levels hold until a volume is set or a reset of the read or write queue puts
    // kUnityLevel in their place.
    rx_level_ = tx_level_ = flavor == Flavor::Wdm ? 32 : 16;
    dpc_.set_routine([this] { DpcFor_Irq(); });
}

// The order matters: the UART is silenced, the handler disconnected, and the deferred procedure
// cancelled last, since a handler still connected could request it again. The UART is skipped when
// no port range is mapped.
LmPortDevice::~LmPortDevice() {
    if (port_.valid()) out(uart::kInterruptEnable, uart::kIerOff);
    interrupt_.disconnect();
    dpc_.cancel();
}

// Maps first, because the handler may run as soon as it is connected and reads the UART at once.
NTSTATUS LmPortDevice::AttachUart(std::uint32_t port_base, unsigned irq) {
    MapUart(port_base);
    return ConnectInterrupt(irq);
}

void LmPortDevice::MapUart(std::uint32_t port_base) {
    port_ = dk::PortRange(port_base, 8);
}

NTSTATUS LmPortDevice::ConnectInterrupt(unsigned irq) {
    return interrupt_.connect(irq, [this] { return Isr_Irq(); });
}

void LmPortDevice::QuietUart() {
    std::lock_guard line(line_lock_);
    disable_uart_interrupts();
    out(uart::kModemControl, 0x00);
}

// line_lock_ is let go before the disconnect, since a deferred procedure still running may need
// it. The port range is dropped last, because the handler and the deferred procedure both use it.
void LmPortDevice::DetachUart() {
    {
        std::lock_guard line(line_lock_);
        if (port_.valid()) disable_uart_interrupts();
        synchronized([&] { port_open_ = 0; });
    }
    interrupt_.disconnect();
    dpc_.cancel();
    port_ = dk::PortRange();
}

// Empties all four queues but keeps levels and flow settings. The IRPs are collected under the
// locks and completed after them.
void LmPortDevice::CancelAllQueued() {
    std::vector<dk::Irp*> orphans;
    dk::acquire_cancel_lock();
    synchronized([&] {
        resetting_ = 1;
        reset_queues_locked(0x0F, orphans, true);
        resetting_ = 0;
    });
    dk::release_cancel_lock();
    complete_cancelled(orphans);
}

void LmPortDevice::trace(const char* format, ...) const {
    if (flavor_ != Flavor::Nt4 || !tracer_ || !tracer_->connected()) return;
    char text[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes in as an argument, so a percent sign in it is not read as a format.
    tracer_->trace(dk::TraceInfo, "%s", text);
}

LmPortDevice::Snapshot LmPortDevice::snapshot() {
    // Taken in one synchronized step, so the values belong to the same moment. They are matched to
    // Snapshot by position, so their order counts.
    return synchronized([&] {
        return Snapshot{
            port_open_ != 0,
            client_open_ != 0,
            alaw_ != 0,
            delay_on_ != 0,
            dtmf_hold_ != 0,
            rx_level_,
            tx_level_,
            rx_flow_,
            tx_flow_,
            long_remaining_,
            silenced_payload_,
            {read_queue_.count, write_queue_.count, event_queue_.count, long_queue_.count}};
    });
}

// --- queues ------------------------------------------------------------------

bool LmPortDevice::ImpAddToQueue(Queue& queue, std::uint8_t* buffer, ULONG length, dk::Irp* irp,
                                 dk::CancelRoutine cancel) {
    // Adding and setting the routine under one cancel lock: no reset, fill or
    // cancel comes in between.
    dk::acquire_cancel_lock();
    bool added = synchronized([&] { return queue.add(buffer, length, irp); });
    bool cancelled = false;
    if (added) {
        irp->set_cancel_routine(cancel);
        // Cancelled before it had its routine: cancel it now.
        if (irp->cancel_flag() && irp->set_cancel_routine(nullptr)) {
            // Getting the routine back proves that no cancel has claimed the IRP, so it is
            // completed here; otherwise the cancel routine does it.
            synchronized([&] { queue.cancelingIrp(irp); });
            cancelled = true;
        }
    }
    dk::release_cancel_lock();
    if (cancelled) {
        irp->information() = 0;
        irp->complete(STATUS_CANCELLED);
    }
    // True also for an IRP cancelled above: it is already completed, so the caller must report it
    // as pending and leave it alone.
    return added;
}

// Whoever takes the cancel routine out owns the completion: if a cancel got there first, the IRP
// is left to it. The result is still true then, and false only for null.
bool LmPortDevice::CompleteIrp(dk::Irp* irp) {
    if (!irp) return false;
    dk::acquire_cancel_lock();
    bool mine = irp->set_cancel_routine(nullptr) != nullptr;
    dk::release_cancel_lock();
    if (mine) irp->complete(STATUS_SUCCESS);
    return true;
}

// One done flag may stand for several filled items, so the loop goes on until getUsed finds none.
// Finding and removing happen in the same call, so an IRP is taken once.
void LmPortDevice::CompleteDpc(Queue& queue) {
    while (complete_filled([&] {
        dk::Irp* r = queue.getUsed();
        if (r) queue.remove();
        return r;
    })) {
    }
}

// Returns the IRP to complete, or null when no request waits or a reset is running; the event is
// then dropped. Code 0x85 with parameter 3 fills a two-byte buffer with 85 03, while a one-byte
// buffer gets just 85.
dk::Irp* LmPortDevice::AddEvent(UCHAR code, UCHAR parameter) {
    QITEM* item = resetting_ ? nullptr : event_queue_.getUnused();
    if (!item) return nullptr;
    if (item->buffer && item->length >= 1) {
        item->buffer[0] = code;
        item->done = 1;
        if ((code & 0x80) && item->length >= 2) {
            item->buffer[1] = parameter;
            item->done = 2;
        }
    }
    event_queue_.markUsed();
    return event_queue_.getUsed();
}

// long_remaining_ must hold the whole event on entry, code byte included. With 4 there and one
// byte given, an 8-byte buffer keeps its IRP queued for the handler to add 3 more. A one-byte
// buffer is full at once: its IRP is returned and the 3 bytes go to silenced_payload_.
dk::Irp* LmPortDevice::AddLongEvent(const UCHAR* bytes, ULONG count, bool* had_item) {
    QITEM* item = resetting_ ? nullptr : long_queue_.getUnused();
    *had_item = item && item->buffer;
    if (!*had_item) {
        long_remaining_ = 0;
        return nullptr;
    }
    ULONG room = item->length - item->done;
    if (count > room) {
        count = room;
        long_remaining_ = room;
    }
    std::memcpy(item->buffer + item->done, bytes, count);
    item->done += count;
    long_remaining_ -= count;
    if (item->done >= item->length || long_remaining_ == 0) {
        long_queue_.markUsed();
        // No room for the payload: it is never audio.
        silenced_payload_ = long_remaining_;
        long_remaining_ = 0;
        return long_queue_.getUsed();
    }
    return nullptr;
}

void LmPortDevice::complete_cancelled(std::vector<dk::Irp*>& irps) {
    for (dk::Irp* r : irps) {
        r->information() = 0;
        r->complete(STATUS_CANCELLED);
    }
    irps.clear();
}

// The caller holds the cancel lock and runs this inside synchronized(). Mask bits 1, 2, 4 and 8
// choose the read, write, event and long event queues: 0x05 empties read and event. The IRPs go
// into orphans, to be completed once the locks are released.
void LmPortDevice::reset_queues_locked(UCHAR mask, std::vector<dk::Irp*>& orphans,
                                       bool keep_settings) {
    if (mask & 1) {
        if (read_queue_.getUnused()) mark_read_filled();
        read_queue_.reset(&orphans);
        receive_active_ = read_done_ = 0;
        if (!keep_settings) {
            rx_level_ = kUnityLevel;
            rx_flow_ = 1;
        }
    }
    if (mask & 2) {
        write_queue_.reset(&orphans);
        transmit_active_ = write_done_ = 0;
        if (!keep_settings) {
            tx_level_ = kUnityLevel;
            tx_flow_ = 1;
        }
    }
    if (mask & 4) {
        event_queue_.reset(&orphans);
        break_pending_ = 0;
    }
    if (mask & 8) {
        long_queue_.reset(&orphans);
        long_done_ = 0;
        // Otherwise a later request could receive the rest of the old payload.
        long_remaining_ = 0;
    }
}

void LmPortDevice::ImpSoftwareReset(UCHAR mask) {
    trace("ImpSoftwareReset %d", mask);
    std::vector<dk::Irp*> orphans;
    dk::acquire_cancel_lock();
    synchronized([&] {
        // While this is up, AddEvent, AddLongEvent and the interrupt handler store nothing in the
        // event queues.
        resetting_ = 1;
        reset_queues_locked(mask, orphans);
        resetting_ = 0;
    });
    dk::release_cancel_lock();
    if (mask & 1) dpc_.request();
    complete_cancelled(orphans);
}

// Entered with the cancel lock held, and releases it before completing the IRP. The item leaves
// its queue under that lock, so it cannot be filled for an IRP that is gone. A null queue is for
// IRPs from the StartIo queue.
void LmPortDevice::CommonCancel(dk::Irp* irp, Queue* queue) {
    if (queue) synchronized([&] { queue->cancelingIrp(irp); });
    dk::release_cancel_lock();
    irp->information() = 0;
    irp->complete(STATUS_CANCELLED);
}

void LmPortDevice::CancelRead(dk::Device& device, dk::Irp* irp) {
    auto& d = static_cast<LmPortDevice&>(device);
    d.trace("Read IRP (%x) canceled", pointer_text(irp));
    d.CommonCancel(irp, &d.read_queue_);
}

void LmPortDevice::CancelWrite(dk::Device& device, dk::Irp* irp) {
    auto& d = static_cast<LmPortDevice&>(device);
    d.trace("Write IRP (%x) canceled", pointer_text(irp));
    d.CommonCancel(irp, &d.write_queue_);
}

void LmPortDevice::CancelEvent(dk::Device& device, dk::Irp* irp) {
    auto& d = static_cast<LmPortDevice&>(device);
    d.trace("Event IRP (%x) canceled", pointer_text(irp));
    d.CommonCancel(irp, &d.event_queue_);
}

void LmPortDevice::CancelLongEvent(dk::Device& device, dk::Irp* irp) {
    auto& d = static_cast<LmPortDevice&>(device);
    d.trace("Long Event IRP (%x) canceled", pointer_text(irp));
    d.CommonCancel(irp, &d.long_queue_);
}

void LmPortDevice::Cancel(dk::Device& device, dk::Irp* irp) {
    auto& d = static_cast<LmPortDevice&>(device);
    // Taken off first, so that StartIo is not handed an IRP about to be completed.
    d.start_io_queue_.remove(irp);
    d.trace("IRP (%x) canceled, Major Function=%x, IOCTL code= %x", pointer_text(irp),
            static_cast<unsigned>(irp->major()), irp->ioctl_code());
    d.CommonCancel(irp, nullptr);
}

// --- requests ----------------------------------------------------------------

NTSTATUS LmPortDevice::Create(dk::Irp* irp) {
    trace("Entering CreateClose, IRP= %x", pointer_text(irp));
    std::lock_guard lock(open_mutex_);
    // Only the first open touches the port and the queues, so that another
    // handle's requests are never lost.
    if (opens_++ == 0 && flavor_ == Flavor::Nt4) {
        // An open port or requests left over would otherwise pass to the new client; a port
        // already closed makes ImpPowerDown return early.
        ImpPowerDown();
        ImpSoftwareReset(0x0F);
    }
    synchronized([&] { client_open_ = 1; });
    return STATUS_SUCCESS;
}

NTSTATUS LmPortDevice::Close(dk::Irp* irp) {
    trace("Entering CreateClose, IRP= %x", pointer_text(irp));
    std::lock_guard lock(open_mutex_);
    // With two handles, the first close takes the count from 2 to 1 and stops here. The test for
    // zero keeps the count from going negative.
    if (opens_ > 0 && --opens_ > 0) return STATUS_SUCCESS;
    // Lowered before the queues are emptied, so that QueueRequest turns away new WDM requests.
    synchronized([&] { client_open_ = 0; });
    ImpSoftwareReset(0x0F);
    if (flavor_ == Flavor::Nt4) {
        ImpPowerDown();
    } else {
        std::lock_guard line(line_lock_);
        disable_uart_interrupts();
        out(uart::kModemControl, uart::kMcrClosed);
        synchronized([&] { port_open_ = 0; });
    }
    return STATUS_SUCCESS;
}

// The handle is still counted in opens_, which Close lowers later, so a count of 1 means it is the
// last.
NTSTATUS LmPortDevice::CleanUp(dk::Irp* irp) {
    bool last;
    {
        std::lock_guard lock(open_mutex_);
        last = opens_ <= 1;
    }
    if (last) {
        ImpSoftwareReset(0x0F);
    } else {
        // Other handles stay open: only this file's requests go.
        std::vector<dk::Irp*> mine;
        dk::acquire_cancel_lock();
        synchronized([&] {
            for (Queue* q : {&read_queue_, &write_queue_, &event_queue_, &long_queue_})
                q->take_file(&irp->file(), &mine);
        });
        dk::release_cancel_lock();
        complete_cancelled(mine);
    }
    start_io_queue_.cancel_file(&irp->file());
    return STATUS_SUCCESS;
}

NTSTATUS LmPortDevice::QueueRequest(Queue& queue, dk::Irp* irp, ULONG length,
                                    dk::CancelRoutine cancel) {
    if (flavor_ == Flavor::Wdm && !synchronized([&] { return client_open_ != 0; }))
        return STATUS_NO_MORE_ENTRIES;
    if (length == 0) {
        irp->information() = 0;
        return STATUS_SUCCESS;
    }
    if (!irp->system_buffer()) return STATUS_INVALID_PARAMETER;
    // Has to come before queueing: from then on the IRP may be completed at any time.
    irp->mark_pending();
    if (!ImpAddToQueue(queue, irp->system_buffer(), length, irp, cancel)) {
        irp->information() = 0;
        return irp->complete(STATUS_NO_MORE_ENTRIES);
    }
    return STATUS_PENDING;
}

// The last trace prints only the pointer's value, since a pending IRP may already be completed and
// gone.
NTSTATUS LmPortDevice::Read(dk::Irp* irp) {
    trace("Entering Read, IRP= %x", pointer_text(irp));
    NTSTATUS s = QueueRequest(read_queue_, irp, irp->output_length(), CancelRead);
    trace("Read returned %x, IRP= %x", static_cast<unsigned>(s), pointer_text(irp));
    return s;
}

NTSTATUS LmPortDevice::Write(dk::Irp* irp) {
    trace("Entering Write, IRP= %x", pointer_text(irp));
    NTSTATUS s = QueueRequest(write_queue_, irp, irp->input_length(), CancelWrite);
    trace("Write returned %x, IRP= %x", static_cast<unsigned>(s), pointer_text(irp));
    return s;
}

// NT4 sends unknown codes through StartIo as well, so they end in LineControl's default. The list
// matches the cases in ControlNow: a code added only there would not reach it on NT4.
bool LmPortDevice::IsStartIoCode(DWORD code) const {
    switch (code) {
        case LUMO_READ:
        case LUMO_WRITE:
        case LUMO_EVENT:
        case LUMO_LONG_EVENT:
        case LUMO_NOP1:
        case LUMO_NOP2:
        case LUMO_RESET_ALL:
        case LUMO_GET_VERSION:
        case LUMO_SET_VOLUME:
        case LUMO_GET_VOLUME:
        case LUMO_FLOW_CONTROL:
        case LUMO_RESET_EX:
            return false;
        default:
            return true;
    }
}

NTSTATUS LmPortDevice::DeviceControl(dk::Irp* irp) {
    // Kept aside because the trace at the end runs when a pending IRP may be gone.
    DWORD code = irp->ioctl_code();
    trace("Entering DeviceControl, IRP= %x, IOCTL code= %x", pointer_text(irp), code);
    NTSTATUS s;
    if (flavor_ == Flavor::Nt4 && IsStartIoCode(code)) {
        // Marked first, as start_packet may run StartIo and complete the IRP before it returns.
        irp->mark_pending();
        start_io_queue_.start_packet(irp, Cancel);
        s = STATUS_PENDING;
    } else {
        s = ControlNow(irp);
        if (s != STATUS_PENDING && !NT_SUCCESS(s)) irp->information() = 0;
    }
    trace("DeviceControl returned %x, IRP= %x, IOCTL code= %x", static_cast<unsigned>(s),
          pointer_text(irp), code);
    return s;
}

void LmPortDevice::StartIo(dk::Irp* irp) {
    trace("Entering StartIo, IRP= %x, Major Function= %x, IOCTL code= %x", pointer_text(irp),
          static_cast<unsigned>(irp->major()), irp->ioctl_code());
    NTSTATUS s;
    if (irp->major() != khost::Major::DeviceControl) {
        trace("Undefined Function");
        s = STATUS_INVALID_DEVICE_REQUEST;
    } else {
        s = LineControl(irp);
    }
    // Traced before the completion, after which the IRP must not be touched.
    trace("StartIo returned %x, IRP= %x, Major Function= %x, IOCTL code= %x",
          static_cast<unsigned>(s), pointer_text(irp), static_cast<unsigned>(irp->major()),
          irp->ioctl_code());
    if (!NT_SUCCESS(s)) irp->information() = 0;
    irp->complete(s);
    // Each packet has to end here, or the ones waiting behind it would not be started.
    start_io_queue_.start_next_packet();
}

// ImpHardwareReset runs whatever ImpPowerUp returned, so opening an open port resets the device
// and still fails. NT4 gives only the status; WDM also puts the result word into a buffer of four
// bytes or more.
NTSTATUS LmPortDevice::OpenPortControl(dk::Irp* irp) {
    LONG result = ImpPowerUp();
    ImpHardwareReset();
    if (flavor_ == Flavor::Wdm && irp->system_buffer() && irp->output_length() >= 4)
        write_word(irp, static_cast<DWORD>(result));
    if (result != 0) {
        irp->information() = 0;
        return STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}

// Queued requests stay where they are; only the UART is shut down. Closing a closed port fails.
NTSTATUS LmPortDevice::ClosePortControl(dk::Irp* irp) {
    LONG result = ImpPowerDown();
    if (flavor_ == Flavor::Wdm && irp->system_buffer() && irp->output_length() >= 4)
        write_word(irp, static_cast<DWORD>(result));
    if (result != 0) {
        irp->information() = 0;
        return STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}

// The codes that use the line: the NT4 driver runs them through StartIo.
NTSTATUS LmPortDevice::LineControl(dk::Irp* irp) {
    bool open = synchronized([&] { return port_open_ != 0; });
    std::uint8_t* buffer = irp->system_buffer();
    switch (irp->ioctl_code()) {
        case LUMO_OPEN_PORT:
            return OpenPortControl(irp);
        case LUMO_CLOSE_PORT:
            return ClosePortControl(irp);
        case LUMO_COMMAND: {
            if (!open) return STATUS_DEVICE_POWERED_OFF;
            if (!buffer) return STATUS_INVALID_PARAMETER;
            ULONG n = irp->input_length();
            // A command with the 0x80 bit needs its parameter: 0x85 alone is refused, 0x7B alone
            // is accepted.
            if (n == 0 || (n == 1 && (buffer[0] & 0x80))) return STATUS_BUFFER_TOO_SMALL;
            ImpCommand(buffer[0], n >= 2 ? buffer[1] : 0);
            return STATUS_SUCCESS;
        }
        case LUMO_RESET:
            if (!open) return STATUS_DEVICE_POWERED_OFF;
            ImpHardwareReset();
            return STATUS_SUCCESS;
        case LUMO_SET_FLAG:
            if (!open) return STATUS_DEVICE_POWERED_OFF;
            if (!buffer) return STATUS_INVALID_PARAMETER;
            if (irp->input_length() < 2) return STATUS_BUFFER_TOO_SMALL;
            ImpSetFlag(buffer[0], buffer[1]);
            return STATUS_SUCCESS;
        case LUMO_GET_FLAG: {
            if (!open) return STATUS_DEVICE_POWERED_OFF;
            if (!buffer) return STATUS_INVALID_PARAMETER;
            if (irp->input_length() < 1 || irp->output_length() < 1) return STATUS_BUFFER_TOO_SMALL;
            // Input and output share one buffer, so the flag's number is replaced by its value.
            buffer[0] = ImpGetFlag(buffer[0]);
            irp->information() = 1;
            return STATUS_SUCCESS;
        }
        default:
            trace("Undefined IOCTL");
            return STATUS_INVALID_DEVICE_REQUEST;
    }
}

// From DeviceControl, NT4 gets here only with the codes for which IsStartIoCode is false. For WDM
// all codes come this way, and those that use the line go on to LineControl.
NTSTATUS LmPortDevice::ControlNow(dk::Irp* irp) {
    DWORD code = irp->ioctl_code();
    std::uint8_t* buffer = irp->system_buffer();
    auto word_input = [&]() -> NTSTATUS {
        if (!buffer) {
            trace("DeviceControl %s no buffer", code_name(code));
            return STATUS_INVALID_PARAMETER;
        }
        if (irp->input_length() < 4) {
            trace("DeviceControl %s buffer too small", code_name(code));
            return STATUS_BUFFER_TOO_SMALL;
        }
        return STATUS_SUCCESS;
    };
    auto word_output = [&]() -> NTSTATUS {
        if (!buffer) {
            trace("DeviceControl %s no buffer", code_name(code));
            return STATUS_INVALID_PARAMETER;
        }
        if (irp->output_length() < 4) {
            trace("DeviceControl %s buffer too small", code_name(code));
            return STATUS_BUFFER_TOO_SMALL;
        }
        return STATUS_SUCCESS;
    };
    switch (code) {
        case LUMO_READ:
            return QueueRequest(read_queue_, irp, irp->output_length(), CancelRead);
        case LUMO_WRITE:
            return QueueRequest(write_queue_, irp, irp->input_length(), CancelWrite);
        case LUMO_EVENT:
            return QueueRequest(event_queue_, irp, irp->output_length(), CancelEvent);
        case LUMO_LONG_EVENT:
            return QueueRequest(long_queue_, irp, irp->output_length(), CancelLongEvent);
        case LUMO_NOP1:
        case LUMO_NOP2:
            return STATUS_SUCCESS;
        case LUMO_RESET_ALL:
            ImpSoftwareReset(0x0F);
            return STATUS_SUCCESS;
        case LUMO_GET_VERSION: {
            NTSTATUS s = word_output();
            if (!NT_SUCCESS(s)) return s;
            DWORD version = flavor_ == Flavor::Wdm ? kWdmDriverVersion : kNt4DriverVersion;
            write_word(irp, version);
            trace("DeviceControl LUMO_GET_VERSION returning %x", version);
            return STATUS_SUCCESS;
        }
        case LUMO_SET_VOLUME: {
            NTSTATUS s = word_input();
            if (!NT_SUCCESS(s)) return s;
            return ImpSetVolume(read_word(irp)) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
        }
        case LUMO_GET_VOLUME: {
            NTSTATUS s = word_output();
            if (!NT_SUCCESS(s)) return s;
            // Both levels are read in one step. The receive level is the high word: 16 and 16 give
            // 0x00100010.
            DWORD v = synchronized([&] { return DWORD{rx_level_} * 65536 + tx_level_; });
            write_word(irp, v);
            trace("DeviceControl LUMO_GET_VOLUME returning %x", v);
            return STATUS_SUCCESS;
        }
        case LUMO_FLOW_CONTROL: {
            NTSTATUS s = word_input();
            if (!NT_SUCCESS(s)) return s;
            return ImpSetFlow(read_word(irp)) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
        }
        case LUMO_RESET_EX: {
            NTSTATUS s = word_input();
            if (!NT_SUCCESS(s)) return s;
            // Only the low byte counts: 0x0105 resets with mask 0x05, the read and event queues.
            ImpSoftwareReset(static_cast<UCHAR>(read_word(irp) & 0xFF));
            return STATUS_SUCCESS;
        }
        default:
            return LineControl(irp);
    }
}

}  // namespace mv::kernel
