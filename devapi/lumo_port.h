// LumoPort, the engine behind PvDrv's exports. It owns the one back end,
// keeps the client's callbacks, keeps 8 event requests and 2 long-event
// requests pending at the driver, offers 32 read and 32 write request slots
// for audio buffers, and runs three completion threads (events, reads,
// writes; time-critical) that turn finished requests into callbacks. It also
// drives firmware programming over the modem-control lines.
//
// Every request carries its own manual-reset event in its overlapped record;
// the threads wait on those events, serving the lowest index first, one
// completion a pass. Events with DTMF codes 0x40-0x4F reach the client as
// 0x40 with the digit, 0x50-0x5E as 0x50 with 0-14.
//
// Only OpenPort and ClosePort raise XComm (a system object that cannot be
// made, signalled or awaited); every other failure is a result code.
//
// Threads: the client's threads call in; the read and write slot tables
// have a lock each, held only around bookkeeping and the queueing call,
// never around a callback. The client must not run OpenPort, ClosePort,
// Open and Close at the same time as each other.
#pragma once

#include <atomic>
#include <memory>

#include "devapi/port_driver.h"
#include "devapi/pvdrv_api.h"
#include "platform/kobj/kernel_objects.h"

namespace mv::pvdrv {

class LumoPort {
  public:
    static constexpr int kSlots = 32;
    static constexpr int kEventRequests = 8;
    static constexpr int kLongEventRequests = 2;
    static constexpr DWORD kEventSize = 2;
    static constexpr DWORD kLongEventSize = 257;
    static constexpr DWORD kThreadWaitMs = 500;
    static constexpr DWORD kStopWaitMs = 2000;

    explicit LumoPort(std::unique_ptr<PortDriver> back_end);
    // ClosePort (its result ignored), then the back end goes.
    ~LumoPort();
    LumoPort(const LumoPort&) = delete;
    LumoPort& operator=(const LumoPort&) = delete;

    LONG OpenPort(PvEventCallback event_callback, LONG_PTR event_user, PvIoCallback read_callback,
                  LONG_PTR read_user, PvIoCallback write_callback, LONG_PTR write_user);
    LONG ClosePort();
    // After a failed OpenPort or an XComm: cancels what is still queued at
    // the driver and waits for it, stops the threads, closes every event and
    // the device. True when nothing can touch the engine any more (so it may
    // be freed); false when a request or a thread outlived the waits.
    bool Unwind();

    LONG Open(LONG open_value);
    LONG Close();
    LONG DoCommand(LONG command, LONG parameter);
    LONG Read(LONG tag, DWORD length, void* buffer);
    LONG Write(LONG tag, DWORD length, void* buffer);
    LONG SoftwareReset();
    LONG HardwareReset();
    LONG SetVolume(LONG direction, LONG level);
    LONG GetVolume(LONG direction, LONG* level);
    LONG SetFlow(LONG direction, LONG on);
    LONG GetVersion(LONG* version);
    LONG CheckIrq(LONG irq);
    LONG GetDevType(LONG query);
    LONG DriverCallback(LONG* result);
    // Kind 1 returns the busy read slots, kind 2 the busy write slots,
    // through the client's callback with 0 bytes.
    void FlushSlots(int kind);

    // Firmware programming (firmware_programming.cpp).
    LONG UpdateInitialize(LONG mode, LONG value);
    LONG UpdateWrite(LONG address, LONG data);
    LONG UpdateVerify(LONG address, LONG expected);
    LONG UpdateShutdown();

    bool ready() const { return ready_.load(std::memory_order_acquire); }
    bool device_open() const { return device_open_.load(std::memory_order_acquire); }
    PortDriver& back_end() { return *back_end_; }

  private:
    struct Slot {
        BYTE busy = 0;  // under the table's lock
        OVERLAPPED overlapped{};
        LONG tag = 0;
        void* buffer = nullptr;
    };
    struct EventRequest {
        BYTE buffer[kLongEventSize] = {};
        OVERLAPPED overlapped{};
        // Served by the event thread while the device was closed, and not
        // queued again: Open queues it (under the event lock).
        bool idle = false;
    };

    static DWORD EventThread(LPVOID engine);
    static DWORD ReadThread(LPVOID engine);
    static DWORD WriteThread(LPVOID engine);
    void ServeEvents();
    void ServeSlots(Slot* slots, CRITICAL_SECTION* lock, PvIoCallback* callback, LONG_PTR* user,
                    LONG message);
    void ServeEventRequest(int index, bool long_event);
    LONG Queue(EventRequest& request, bool long_event);
    // Queues every idle event request (under the event lock).
    void QueueIdleEventRequests();
    LONG Submit(Slot* slots, CRITICAL_SECTION* lock, bool write, LONG tag, DWORD length,
                void* buffer);
    void FlushTable(Slot* slots, CRITICAL_SECTION* lock, PvIoCallback callback, LONG_PTR user,
                    LONG message);
    // Waits (at most `ms`) until no request of the engine is pending at the
    // driver, cancelling them first. False when one still is.
    bool QuiesceRequests(DWORD ms);
    bool AnyRequestPending();
    // After a close: every read and write the driver cancelled has reached
    // the client, unless the caller is a completion thread itself.
    bool AwaitReturnedBuffers(DWORD ms);
    bool AnySlotOut();
    // Closes every event of the slots and requests and the stop event; false
    // when a close failed.
    bool CloseEvents();
    bool StopThreads(DWORD ms);
    // The end of a ClosePort once the events are gone: the device's close.
    LONG FinishClose(bool events_closed);

    // Line operations of firmware programming.
    void Pause(int n);
    void SetLine(BYTE flag, BYTE value);
    int ReadLine();
    void ClockPulse();
    void SetData(int bit);
    LONG SendByte(BYTE byte);
    BYTE ReadByte();
    LONG Synchronise(bool second);
    // Mode 0: DTR set to `dtr`, then a pulse of RTS.
    void LatchPulse(BYTE dtr);
    void ResetSequence();
    void ResetAfterErase();

    std::unique_ptr<PortDriver> back_end_;
    Slot read_slots_[kSlots];
    Slot write_slots_[kSlots];
    CRITICAL_SECTION read_lock_;
    CRITICAL_SECTION write_lock_;
    EventRequest events_[kEventRequests];
    EventRequest long_events_[kLongEventRequests];
    // Guards the event requests' re-queueing between the event thread and
    // Open, and the device-open flag's changes against it.
    CRITICAL_SECTION event_lock_;
    HANDLE threads_[3] = {0, 0, 0};
    DWORD thread_ids_[3] = {0, 0, 0};
    // Completions taken from a slot whose callback has not returned yet.
    std::atomic<int> delivering_{0};
    HANDLE stop_ = 0;
    PvEventCallback event_callback_ = nullptr;
    LONG_PTR event_user_ = 0;
    PvIoCallback read_callback_ = nullptr;
    LONG_PTR read_user_ = 0;
    PvIoCallback write_callback_ = nullptr;
    LONG_PTR write_user_ = 0;
    std::atomic<bool> ready_{false};
    std::atomic<bool> device_open_{false};
    // A ClosePort that failed at the device's close leaves the rest done;
    // the next one closes the device only.
    bool closed_but_device_ = false;

    // Firmware programming.
    LONG mode_ = 0;
    LONG mode_value_ = 0;
    bool echo_check_ = false;
    bool first_byte_pending_ = false;
    BYTE last_byte_sent_ = 0;
};

}  // namespace mv::pvdrv
