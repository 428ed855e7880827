// The audio step of the interrupt handler and the audio settings: volume,
// flow, A-law mode, the receive delay line, the line flags.
#include "kernel/core/lm_port_device.h"
#include "kernel/core/lumo_codes.h"
#include "kernel/core/uart_registers.h"
#include "kernel/core/volume_table.h"

namespace mv::kernel {

// Only moves the queue on and leaves a mark; the request itself is completed later by the deferred
// procedure. The caller must hold the interrupt's lock.
void LmPortDevice::mark_read_filled() {
    read_queue_.markUsed();
    read_done_ = 1;
}

void LmPortDevice::mark_long_filled() {
    long_queue_.markUsed();
    // What a full item had no room for is never audio.
    silenced_payload_ = long_remaining_;
    long_remaining_ = 0;
    long_done_ = 1;
}

// Delay and hold come first, then volume, then A-law. During a DTMF hold the last byte repeats and
// the delay line stands still.
UCHAR LmPortDevice::receive_sample(UCHAR byte) {
    UCHAR sample;
    if (flavor_ == Flavor::Wdm && delay_on_) {
        if (dtmf_hold_) {
            sample = last_received_;
        } else {
            last_received_ = byte;
            sample = UseDelayProcess(byte);
        }
    } else {
        last_received_ = byte;
        sample = byte;
    }
    current_sample_ = sample;
    // Levels 1 to 32 use rows 0 to 31, and level 0 stores 0xFF without a lookup. In A-law mode
    // that silence becomes 0xFF ^ 0x2A = 0xD5.
    UCHAR stored = rx_level_ == 0 ? 0xFF : gVolumes[rx_level_ - 1][sample];
    return alaw_ ? static_cast<UCHAR>(stored ^ 0x2A) : stored;
}

void LmPortDevice::audio_step() {
    bool in_long = long_remaining_ != 0;
    // During a reset no queue is touched, but the ten bytes are still read from the UART.
    QITEM* rx =
        resetting_ ? nullptr : (in_long ? long_queue_.getUnused() : read_queue_.getUnused());
    QITEM* tx = resetting_ ? nullptr : write_queue_.getUnused();
    receive_active_ = rx != nullptr;
    transmit_active_ = tx != nullptr;

    for (int i = 0; i < 10; ++i) {
        UCHAR byte = in(uart::kData);
        // Payload bytes that found no request are silence, never audio.
        bool silenced = !in_long && silenced_payload_ > 0;
        if (silenced) {
            --silenced_payload_;
            byte = 0xFF;
        }
        // Passes over items without a buffer or without room, so the stores below stay inside the
        // buffer.
        while (rx && (!rx->buffer || rx->done >= rx->length)) {
            if (in_long) {
                mark_long_filled();
                in_long = false;
            } else {
                mark_read_filled();
            }
            rx = read_queue_.getUnused();
        }
        if (!rx) {
            last_received_ = byte;
            continue;
        }
        bool completed = false;
        if (in_long) {
            rx->buffer[rx->done++] = byte;
            // The count drops before either test, so an item that ends exactly with the payload
            // leaves nothing to silence.
            if (--long_remaining_ == 0 || rx->done >= rx->length) {
                mark_long_filled();
                in_long = false;
                completed = true;
            }
        } else if (!rx_flow_) {
            continue;
        } else {
            rx->buffer[rx->done++] = receive_sample(byte);
            if (rx->done >= rx->length) {
                mark_read_filled();
                completed = true;
            }
        }
        if (completed) {
            // The next read takes the rest of this interrupt's bytes, the
            // last one too; they are thrown away only when no read waits.
            rx = read_queue_.getUnused();
        }
    }

    if (!tx) return;
    for (int i = 0; i < 10; ++i) {
        while (tx && (!tx->buffer || tx->done >= tx->length)) {
            write_queue_.markUsed();
            write_done_ = 1;
            tx = write_queue_.getUnused();
        }
        if (!tx) return;
        // With the flow off nothing is sent and the item keeps its place.
        if (!tx_flow_) continue;
        if (tx_level_ == 0) {
            out(uart::kData, alaw_ ? 0xD5 : 0xFF);
        } else {
            UCHAR b = tx->buffer[tx->done];
            if (alaw_) {
                // The conversion is written back into the request's own buffer, and it precedes
                // the lookup because the volume table takes bytes that are not A-law.
                b ^= 0x2A;
                tx->buffer[tx->done] = b;
            }
            out(uart::kData, gVolumes[tx_level_ - 1][b]);
        }
        if (++tx->done >= tx->length) {
            write_queue_.markUsed();
            write_done_ = 1;
            tx = i + 1 < 9 ? write_queue_.getUnused() : nullptr;
            if (!tx) return;
        }
    }
}

// The low byte is the level, 0 to 32, and the bits choose the directions. A level of 33 or a word
// without a direction changes nothing.
bool LmPortDevice::ImpSetVolume(DWORD word) {
    DWORD level = word & 0xFF;
    if (level > 32 || !(word & (kReceiveBit | kTransmitBit))) return false;
    synchronized([&] {
        if (word & kReceiveBit) rx_level_ = static_cast<UCHAR>(level);
        if (word & kTransmitBit) tx_level_ = static_cast<UCHAR>(level);
    });
    return true;
}

bool LmPortDevice::ImpSetFlow(DWORD word) {
    if (!(word & (kReceiveBit | kTransmitBit))) return false;
    UCHAR on = static_cast<UCHAR>(word & 0xFF);
    // Flow and queue change under one lock, so the handler cannot add bytes to a read that is
    // being handed back. The deferred procedure is requested after the lock is released.
    bool wake = synchronized([&] {
        bool stopped = false;
        if (word & kReceiveBit) {
            stopped = rx_flow_ && !on;
            rx_flow_ = on;
            // The read being filled goes back at once with what it has.
            if (stopped && read_queue_.getUnused()) mark_read_filled();
        }
        if (word & kTransmitBit) tx_flow_ = on;
        return stopped;
    });
    if (wake) dpc_.request();
    return true;
}

void LmPortDevice::ImpSetFlag(UCHAR flag, UCHAR value) {
    std::lock_guard line(line_lock_);
    switch (flag) {
        case 0:
            out(uart::kLineControl, value ? uart::kLcr8N1Break : uart::kLcr8N1);
            return;
        case 1:
        case 2:
        case 4: {
            UCHAR mcr = in(uart::kModemControl);
            // These bits work inverted: a nonzero value clears the bit. With flag 2 and value 1,
            // 0x0B becomes 0x09. The line lock keeps the read and the write together.
            mcr = value ? static_cast<UCHAR>(mcr & ~flag) : static_cast<UCHAR>(mcr | flag);
            out(uart::kModemControl, mcr);
            return;
        }
        default:
            return;
    }
}

UCHAR LmPortDevice::ImpGetFlag(UCHAR flag) {
    if (flag != 6) return 0;
    std::lock_guard line(line_lock_);
    // Inverted as well: 1 means that CTS is off.
    return (in(uart::kModemStatus)&uart::kMsrCts) ? 0 : 1;
}

UCHAR LmPortDevice::UseDelayProcess(UCHAR byte) {
    // The old byte is taken before its slot is overwritten, so each byte comes out 200 calls
    // later.
    UCHAR out_byte = delay_line_[delay_position_];
    delay_line_[delay_position_] = byte;
    delay_position_ = (delay_position_ + 1) % kDelayLength;
    return out_byte;
}

void LmPortDevice::CleanDelayBuffer() {
    // After this the next 200 delayed samples are 0xFF, not remains of earlier audio.
    for (UCHAR& b : delay_line_) b = 0xFF;
    delay_position_ = 0;
}

}  // namespace mv::kernel
