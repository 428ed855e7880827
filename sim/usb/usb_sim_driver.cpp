/*
 * Runs simulated USB adapters as host devices: a HID device and two audio functions for a plugged
 * unit, all backed by one Adapter with its model and audio buffers. Output reports and steering
 * commands change the model under the adapter's lock, and the resulting input reports go to the
 * open HID files. Audio requests wait in queues until the clock thread completes them in 20 ms
 * steps. That thread sleeps until want_ticks() is called. Locks are taken in the order adapter,
 * device, file, or adapter, clock. install_usb_sim() must set the host before anything is plugged.
 */
#include "sim/usb/usb_sim_driver.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/hid/hid_ioctl.h"
#include "platform/kernelhost/cancel_safe_queue.h"
#include "platform/registry/registry.h"
#include "platform/wdmaud/usb_audio_function.h"
#include "sim/audio/audio_steering.h"
#include "sim/audio/wav_file.h"
#include "sim/usb/audio_model.h"
#include "sim/usb/caller_id_message.h"
#include "sim/usb/ring_cadence.h"
#include "sim/usb/usb_adapter_model.h"
#include "sim/usb/usb_device_names.h"

namespace mv::sim::usb {
namespace {

using khost::ControlReply;
using khost::RequestPtr;
using Clock = std::chrono::steady_clock;

constexpr size_t kReportQueue = 32;  // input reports kept per open file
constexpr unsigned long kMaxKeyHoldMs = 60000;

class Adapter;

// The request must have room for 65 bytes. on_read() checks this before it queues a read, so
// send_input() can fill a waiting one without a further check.
void fill_report(const RequestPtr& r, const Report& report) {
    std::memcpy(r->output().data(), report.data(), kReportBytes);
    r->complete(STATUS_SUCCESS, kReportBytes);
}

// What one open of the HID device holds.
struct HidFile {
    const khost::FileObject* file;
    std::mutex mutex;  // reports, reader, dropped, behind
    // Reports and waiting reads do not pile up together: a read waits only when there is no
    // report, and a new report goes to a waiting read first. Both decisions are made under this
    // file's mutex.
    std::deque<Report> reports;
    khost::CancelSafeQueue reads;
    bool reader = false;        // it has read input reports
    std::uint64_t dropped = 0;  // reports it lost, its queue being full
    bool behind = false;        // dropping since it last caught up
};

// The adapter owns this device, so the way back is a weak pointer; a shared one would form a cycle
// and neither would be freed. After the adapter is gone, writes and control requests find the
// pointer empty and answer that the device is not connected.
class UsbHidDevice : public khost::Device {
  public:
    UsbHidDevice(std::string name, std::weak_ptr<Adapter> adapter, int unit)
        : Device(std::move(name), Sharing::Shared), adapter_(std::move(adapter)), unit_(unit) {}

    // Called with the adapter's lock held, so reports keep their order. A
    // full queue loses its oldest report, as the device's ring of input
    // buffers does; what a reader loses is counted, and logged once each
    // time it falls behind (an open that never reads keeps only the newest).
    void send_input(const Report& report) {
        std::lock_guard lock(mutex_);
        for (auto& f : files_) {
            std::lock_guard file_lock(f->mutex);
            // A waiting read means the queue is empty, so the report can go straight to it without
            // overtaking an older one.
            if (RequestPtr reader = f->reads.remove_next()) {
                fill_report(reader, report);
                continue;
            }
            f->reports.push_back(report);
            // The new report is already in, so the 33rd pushes out the first and the newest 32
            // remain.
            if (f->reports.size() <= kReportQueue) continue;
            f->reports.pop_front();
            if (!f->reader) continue;
            ++f->dropped;
            dropped_.fetch_add(1, std::memory_order_relaxed);
            // The mark stays set until on_read() finds the queue empty. A reader that loses 100
            // reports in one stretch is thus logged once, while the counters still rise by 100.
            if (!f->behind) {
                f->behind = true;
                std::fprintf(stderr,
                             "usbsim: unit %d: a reader of the HID device fell behind; input "
                             "reports dropped: %llu (the newest %zu are kept)\n",
                             unit_, static_cast<unsigned long long>(f->dropped), kReportQueue);
            }
        }
    }

    // Input reports the device's readers lost.
    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

    void on_removed() override {
        std::lock_guard lock(mutex_);
        // No further report will come to end these reads, so they are completed here; their
        // callers would otherwise wait for ever.
        for (auto& f : files_) f->reads.flush_all(STATUS_DEVICE_NOT_CONNECTED);
    }

  protected:
    void on_create(const RequestPtr& r) override {
        auto f = std::make_shared<HidFile>();
        f->file = &r->file();
        // The request's file object shares ownership with the list, so later requests on this open
        // can still reach the HidFile after it has left files_.
        r->file().context = f;
        std::lock_guard lock(mutex_);
        // The file is listed before the open completes, so a change right after the caller learns
        // of its success is already delivered to it.
        files_.push_back(f);
        r->complete(STATUS_SUCCESS);
    }

    void on_cleanup(const RequestPtr& r) override {
        auto f = std::static_pointer_cast<HidFile>(r->file().context);
        {
            std::lock_guard lock(mutex_);
            // Leaving the list comes first. send_input() holds the same mutex for its whole pass,
            // so once this returns no report can reach the file and its waiting reads can be
            // cancelled.
            std::erase(files_, f);
        }
        if (f) {
            f->reads.flush_all(STATUS_CANCELLED);
            std::lock_guard lock(f->mutex);
            if (f->dropped)
                std::fprintf(stderr,
                             "usbsim: unit %d: a reader of the HID device closed with %llu input "
                             "reports dropped\n",
                             unit_, static_cast<unsigned long long>(f->dropped));
        }
        r->complete(STATUS_SUCCESS);
    }

    void on_read(const RequestPtr& r) override {
        if (r->output_length() < kReportBytes) return r->complete(STATUS_INVALID_BUFFER_SIZE);
        auto f = std::static_pointer_cast<HidFile>(r->file().context);
        // The lock covers both the look at the queue and the insertion below. Without it a report
        // could arrive in between and be stored while this read goes on waiting for the next one.
        std::lock_guard lock(f->mutex);
        // Set even if nothing is there yet. From now on a lost report counts as dropped, whereas
        // an open that never reads loses old ones silently.
        f->reader = true;
        if (!f->reports.empty()) {
            // The oldest report goes out first, so a reader sees the changes in the order in which
            // they happened.
            Report report = f->reports.front();
            f->reports.pop_front();
            return fill_report(r, report);
        }
        f->behind = false;  // caught up
        f->reads.insert(r);
    }

    void on_write(const RequestPtr& r) override;
    void on_device_control(const RequestPtr& r) override;

  private:
    std::weak_ptr<Adapter> adapter_;
    const int unit_;
    std::mutex mutex_;  // files_
    std::vector<std::shared_ptr<HidFile>> files_;
    std::atomic<std::uint64_t> dropped_{0};
};

// One audio function of the adapter.
// Asks the simulation's clock for its steps: something now waits for them
// (a cadence, an audio request). While nothing does, the clock sleeps.
void want_ticks();

// Reads and writes are only queued here; the adapter's tick_audio() completes them at the pace of
// real time. The Main function plays and records, the Aux function only records. The clock calls
// in with the adapter's lock held and then takes this mutex, so code holding this mutex must not
// ask for the adapter's lock.
class UsbAudioDevice : public khost::Device {
  public:
    enum class Function { Main, Aux };

    UsbAudioDevice(std::string name, std::weak_ptr<Adapter> adapter, Function function)
        : Device(std::move(name), Sharing::Shared),
          adapter_(std::move(adapter)),
          function_(function) {}

    // Every 20 ms, with the adapter's lock held: the read that gets the
    // step's samples (null when none waits), and the samples written that
    // play in the step.
    RequestPtr next_read() { return reads_.remove_next(); }
    // Whether requests wait for the steps of the clock.
    bool busy() {
        std::lock_guard lock(mutex_);
        // The write being played has already left the queue and must be counted separately, or the
        // clock could stop in the middle of it.
        return current_ || reads_.size() > 0 || writes_.size() > 0;
    }
    static void complete_read(const RequestPtr& read, const std::vector<std::int16_t>& samples);
    std::vector<std::int16_t> take_played();

    void on_removed() override {
        reads_.flush_all(STATUS_DEVICE_NOT_CONNECTED);
        writes_.flush_all(STATUS_DEVICE_NOT_CONNECTED);
        std::lock_guard lock(mutex_);
        // take_played() has moved this write out of the queue, so the flush above does not reach
        // it and it needs its own completion.
        if (current_) current_->complete(STATUS_DEVICE_NOT_CONNECTED);
        current_.reset();
    }

  protected:
    void on_cleanup(const RequestPtr& r) override {
        reads_.flush(&r->file(), STATUS_CANCELLED);
        writes_.flush(&r->file(), STATUS_CANCELLED);
        {
            std::lock_guard lock(mutex_);
            // Another open file may own the write being played, so only one that belongs to the
            // closing file is ended. Its byte count is what had been played so far.
            if (current_ && &current_->file() == &r->file()) {
                current_->complete(STATUS_CANCELLED, offset_);
                current_.reset();
            }
        }
        r->complete(STATUS_SUCCESS);
    }
    void on_read(const RequestPtr& r) override {
        // A buffer below two bytes cannot take one 16-bit sample.
        if (r->output_length() < 2) return r->complete(STATUS_INVALID_BUFFER_SIZE);
        // The clock is woken only after the request is in the queue. The other way round it could
        // look, find nothing to do and go back to sleep.
        if (reads_.insert(r)) want_ticks();
    }
    void on_write(const RequestPtr& r) override {
        if (function_ == Function::Aux) return r->complete(STATUS_INVALID_DEVICE_REQUEST);
        // There is no whole sample to play, so the write succeeds at once and does not wake the
        // clock.
        if (r->input().size() < 2) return r->complete(STATUS_SUCCESS, r->input().size());
        if (writes_.insert(r)) want_ticks();
    }
    void on_device_control(const RequestPtr& r) override;

  private:
    std::weak_ptr<Adapter> adapter_;
    Function function_;
    khost::CancelSafeQueue reads_;
    khost::CancelSafeQueue writes_;
    std::mutex mutex_;    // current_, offset_
    RequestPtr current_;  // the write being played
    size_t offset_ = 0;
};

class Adapter : public std::enable_shared_from_this<Adapter> {
  public:
    // The members are initialised in the order of their declaration, so the names are built before
    // the identity is moved into the model. Declaring model above names would build the names from
    // a moved-from identity.
    Adapter(int unit, UsbIdentity identity)
        : unit(unit), names(device_names(identity)), model(std::move(identity)) {}

    const int unit;
    // Fixed when the adapter is plugged, and therefore readable without the lock. A serial number
    // written later changes the model's identity but not these names.
    const UsbDeviceNames names;

    std::mutex mutex;  // everything below
    UsbAdapterModel model;
    AudioModel audio;
    std::shared_ptr<UsbHidDevice> hid;
    std::shared_ptr<UsbAudioDevice> audio_main, audio_aux;
    std::uint32_t group = 0;
    std::optional<RingCadence> ring;
    Clock::time_point ring_start;
    // A key held down until this time.
    std::optional<Clock::time_point> key_release;
    // A position in a growing list and not a flag, so a tone already sounded is not started again
    // by the next output report.
    std::size_t tones_played = 0;  // of model.outputs().tones
    // The feature-unit controls of the two functions.
    DWORD controls[2][USBAUDIO_CONTROL_COUNT] = {{0xFFFF, 0, 0xFFFF, 0}, {0xFFFF, 0, 0xFFFF, 0}};

    // To be called with the adapter's lock held, in the same hold as the model change. Otherwise
    // two changes could reach the readers in the wrong order.
    void emit(const std::vector<Report>& reports) {
        for (const Report& r : reports) hid->send_input(r);
    }

    // With the lock held: the call was answered, the exchange stops ringing.
    void stop_line_ring() {
        if (!ring) return;
        // The cadence goes before the burst is ended. Were it left in place, tick_ring() would
        // start the next burst when its time came.
        ring.reset();
        emit(model.set_ring_burst(false));
    }

    // With the lock held: a key for `hold_ms` (0: pressed and released at
    // once). A key still held is released first.
    void key(std::uint8_t code, bool second, unsigned hold_ms) {
        // Drops the deadline of the key held before. If key 18 has 5 s left and key 19 is now held
        // for 10 s, the old deadline would release 19 too early.
        key_release.reset();
        if (hold_ms == 0) return emit(model.press_key(code, second));
        emit(model.hold_key(code, second));
        // The clock looks at this time once in 10 ms, so the release comes at the first step at or
        // after it.
        key_release = Clock::now() + std::chrono::milliseconds(hold_ms);
        want_ticks();
    }

    void tick_key() {
        if (!key_release || Clock::now() < *key_release) return;
        key_release.reset();
        emit(model.release_key());
    }

    // Asks where the audio goes and not whether the line is taken: in mode 4 the line is seized
    // while the PC still speaks to the set.
    Side switched_side() const { return model.outputs().audio_on_line() ? Side::Line : Side::Set; }

    // With the lock held, after an output report: the PC took the line, the
    // exchange stops ringing; the tone generator sounds the DTMF pair of
    // each new tone code for the DTMF time, toward the switched side.
    void after_output() {
        // Handled before the tones, so that the burst is already over when dialling begins.
        if (model.outputs().line_seized()) stop_line_ring();
        const OutputState& o = model.outputs();
        // Usually one code is new, but the loop catches up with however many were added. They are
        // generated in order, toward the side that the latest report selected, with that report's
        // DTMF time.
        for (; tones_played < o.tones.size(); ++tones_played) {
            audio.generate(switched_side(), audio::dtmf_tone(o.tones[tones_played], o.dtmf_ms));
            want_ticks();
        }
    }

    // Every 20 ms: what the line and the set say goes to the functions that
    // record them, what the PC wrote plays toward the switched side. A side
    // that no one records keeps what it says for later.
    void tick_audio() {
        // Read once, so recording and playing within a step use the same side.
        const Side main_side = switched_side();
        const RequestPtr main_read = audio_main->next_read();
        const RequestPtr aux_read = audio_aux->next_read();
        std::vector<std::int16_t> line, set;
        // The line is captured once even if both functions record it, because capturing uses up
        // what was said. Two captures would give one function the first 20 ms and the other the
        // next.
        if (aux_read || (main_read && main_side == Side::Line)) {
            line.resize(AudioModel::kStep);
            audio.capture(line, Side::Line);
        }
        if (main_read && main_side == Side::Set) {
            set.resize(AudioModel::kStep);
            audio.capture(set, Side::Set);
        }
        // A function gets at most one read completed in a step. Several queued reads are therefore
        // filled one after another, 20 ms apart.
        if (main_read)
            UsbAudioDevice::complete_read(main_read, main_side == Side::Line ? line : set);
        if (aux_read) UsbAudioDevice::complete_read(aux_read, line);
        // Also called when the PC wrote nothing: the empty play lets generated tones sound and
        // keeps the pauses in what the side heard.
        audio.play(audio_main->take_played(), main_side);
    }

    // With the lock held: whether the adapter needs the clock's steps.
    bool busy() {
        return ring || key_release || audio.sounding() || audio_main->busy() || audio_aux->busy();
    }

    void tick_ring() {
        if (!ring) return;
        // Measured from the start of the ringing and not by counting steps, so a late step does
        // not stretch the cadence. With "2000,4000" the burst ends at the first step from 2000 ms
        // on and returns from 6000 ms on.
        auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ring_start);
        std::optional<bool> burst = ring->burst_at(static_cast<std::uint64_t>(elapsed.count()));
        // An empty answer means that the cadence is over. The line below then turns the burst off,
        // so a cadence that ran out does not leave the ring bit active.
        if (!burst) ring.reset();
        emit(model.set_ring_burst(burst.value_or(false)));
    }
};

void UsbAudioDevice::complete_read(const RequestPtr& r, const std::vector<std::int16_t>& samples) {
    // Whole samples only, and no more than one step. A 1000-byte buffer completes with 320 bytes,
    // and a 100-byte one gets the first 50 samples.
    size_t n = std::min<size_t>(r->output_length() / 2, samples.size());
    std::memcpy(r->output().data(), samples.data(), n * 2);
    r->complete(STATUS_SUCCESS, n * 2);
}

// Joins and splits writes so that a step gets up to 160 samples. A write of 500 bytes holds 250:
// the first step plays 160 and moves the offset to 320, the second plays the other 90, completes
// the write and takes 70 from the next one. If the writes run out, the result is shorter or empty.
std::vector<std::int16_t> UsbAudioDevice::take_played() {
    std::vector<std::int16_t> out;
    if (function_ == Function::Aux) return out;
    std::lock_guard lock(mutex_);
    while (out.size() < AudioModel::kStep) {
        if (!current_) {
            current_ = writes_.remove_next();
            offset_ = 0;
            if (!current_) break;
        }
        const auto& bytes = current_->input();
        size_t n = std::min((bytes.size() - offset_) / 2, AudioModel::kStep - out.size());
        size_t at = out.size();
        out.resize(at + n);
        std::memcpy(out.data() + at, bytes.data() + offset_, n * 2);
        offset_ += n * 2;
        // Counts whole samples, so an odd last byte does not keep the write alive; with it the
        // loop would go round copying nothing. The completion reports the full size, odd byte
        // included.
        if ((bytes.size() - offset_) / 2 == 0) {
            current_->complete(STATUS_SUCCESS, bytes.size());
            current_.reset();
        }
    }
    return out;
}

void UsbAudioDevice::on_device_control(const RequestPtr& r) {
    auto a = adapter_.lock();
    if (!a) return r->complete(STATUS_DEVICE_NOT_CONNECTED);
    auto& out = r->output();
    const auto& in = r->input();
    // Selects this function's row in the adapter's table of controls.
    const int function = function_ == Function::Main ? 0 : 1;
    switch (r->ioctl_code()) {
        case IOCTL_USBAUDIO_GET_FUNCTION: {
            if (out.size() < sizeof(UsbAudioFunctionInfo))
                return r->complete(STATUS_INVALID_BUFFER_SIZE);
            UsbAudioFunctionInfo info{};
            info.directions =
                function_ == Function::Main ? USBAUDIO_RENDER | USBAUDIO_CAPTURE : USBAUDIO_CAPTURE;
            info.sample_rate = AudioModel::kRate;
            info.bits_per_sample = 16;
            info.channels = 1;
            std::memcpy(out.data(), &info, sizeof info);
            return r->complete(STATUS_SUCCESS, sizeof info);
        }
        case IOCTL_USBAUDIO_GET_CONTROL:
        case IOCTL_USBAUDIO_SET_CONTROL: {
            UsbAudioControl c{};
            if (in.size() < sizeof c) return r->complete(STATUS_INVALID_BUFFER_SIZE);
            std::memcpy(&c, in.data(), sizeof c);
            // The number indexes the control table below, so it is checked before the first use.
            if (c.control >= USBAUDIO_CONTROL_COUNT) return r->complete(STATUS_INVALID_PARAMETER);
            const bool mute = c.control == USBAUDIO_OUTPUT_MUTE || c.control == USBAUDIO_INPUT_MUTE;
            std::lock_guard lock(a->mutex);
            DWORD& value = a->controls[function][c.control];
            if (r->ioctl_code() == IOCTL_USBAUDIO_SET_CONTROL) {
                // A mute takes 0 or 1, a volume 0 to 65535. A refused value leaves the stored one
                // as it was.
                if (c.value > (mute ? 1u : 0xFFFFu)) return r->complete(STATUS_INVALID_PARAMETER);
                value = c.value;
                return r->complete(STATUS_SUCCESS);
            }
            // Only reading needs an output buffer, which is why its size is checked after the set
            // case has returned.
            if (out.size() < sizeof c) return r->complete(STATUS_INVALID_BUFFER_SIZE);
            c.value = value;
            std::memcpy(out.data(), &c, sizeof c);
            return r->complete(STATUS_SUCCESS, sizeof c);
        }
        default:
            return r->complete(STATUS_INVALID_DEVICE_REQUEST);
    }
}

void UsbHidDevice::on_write(const RequestPtr& r) {
    if (r->input().size() != kReportBytes) return r->complete(STATUS_INVALID_BUFFER_SIZE);
    auto a = adapter_.lock();
    if (!a) return r->complete(STATUS_DEVICE_NOT_CONNECTED);
    std::lock_guard lock(a->mutex);
    if (!a->model.on_output_report(r->input())) return r->complete(STATUS_INVALID_PARAMETER);
    // Runs in the same lock hold as the model change, so the clock cannot step between the two. If
    // the report seizes the line while it rings, the input report that ends the burst is sent
    // before this write completes.
    a->after_output();
    r->complete(STATUS_SUCCESS, kReportBytes);
}

// Copies a string as the device's UTF-16 units, terminated when it fits.
void put_wide(const RequestPtr& r, const std::string& text) {
    auto& out = r->output();
    size_t units = out.size() / 2;
    if (units == 0) return r->complete(STATUS_INVALID_BUFFER_SIZE);
    size_t n = std::min(text.size(), units);
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = static_cast<std::uint8_t>(text[i]);
        out[2 * i + 1] = 0;
    }
    size_t bytes = n * 2;
    if (n < units) {
        out[bytes] = out[bytes + 1] = 0;
        bytes += 2;
    }
    r->complete(STATUS_SUCCESS, bytes);
}

void UsbHidDevice::on_device_control(const RequestPtr& r) {
    auto a = adapter_.lock();
    if (!a) return r->complete(STATUS_DEVICE_NOT_CONNECTED);
    auto& out = r->output();
    const auto& in = r->input();
    switch (r->ioctl_code()) {
        case IOCTL_HID_GET_COLLECTION_INFORMATION: {
            if (out.size() < sizeof(HID_COLLECTION_INFORMATION))
                return r->complete(STATUS_INVALID_BUFFER_SIZE);
            HID_COLLECTION_INFORMATION info{};
            // Tells the caller how large a buffer the descriptor request below needs.
            info.DescriptorSize = sizeof(HidCollectionDescriptor);
            info.VendorID = kVendorId;
            info.ProductID = a->model.identity().product_id;
            info.VersionNumber = a->model.identity().version;
            std::memcpy(out.data(), &info, sizeof info);
            return r->complete(STATUS_SUCCESS, sizeof info);
        }
        case IOCTL_HID_GET_COLLECTION_DESCRIPTOR: {
            if (out.size() < sizeof(HidCollectionDescriptor))
                return r->complete(STATUS_INVALID_BUFFER_SIZE);
            // The 65 bytes include the report id, so callers must size their buffers for it
            // although the id is 0.
            HidCollectionDescriptor d{0xFF00, 0x0001, kReportBytes, kReportBytes, kReportBytes, 0};
            std::memcpy(out.data(), &d, sizeof d);
            return r->complete(STATUS_SUCCESS, sizeof d);
        }
        case IOCTL_HID_GET_FEATURE: {
            if (out.size() < kReportBytes) return r->complete(STATUS_INVALID_BUFFER_SIZE);
            // The caller may name the report it wants in the first input byte. An empty input is
            // accepted and means report 0, the only one there is.
            if (!in.empty() && in[0] != 0) return r->complete(STATUS_INVALID_PARAMETER);
            Report report;
            {
                std::lock_guard lock(a->mutex);
                // The lock is held only for this copy. The state bytes in it therefore belong to
                // one moment, and the request is completed outside the lock.
                report = a->model.feature_report();
            }
            std::memcpy(out.data(), report.data(), kReportBytes);
            return r->complete(STATUS_SUCCESS, kReportBytes);
        }
        case IOCTL_HID_SET_FEATURE:
        case IOCTL_HID_SET_OUTPUT_REPORT: {
            if (in.size() != kReportBytes) return r->complete(STATUS_INVALID_BUFFER_SIZE);
            std::lock_guard lock(a->mutex);
            // Both ways lead into the model, which marks the feature writes in its record. The
            // effects on ringing and tones are then handled alike below.
            bool ok = r->ioctl_code() == IOCTL_HID_SET_FEATURE ? a->model.on_feature_write(in)
                                                               : a->model.on_output_report(in);
            if (!ok) return r->complete(STATUS_INVALID_PARAMETER);
            a->after_output();
            return r->complete(STATUS_SUCCESS);
        }
        case IOCTL_HID_GET_SERIALNUMBER_STRING:
            return put_wide(r, a->model.identity().serial);
        case IOCTL_HID_GET_PRODUCT_STRING:
            return put_wide(r, a->model.identity().product);
        case IOCTL_HID_GET_MANUFACTURER_STRING:
            return put_wide(r, "Mervanto");
        default:
            return r->complete(STATUS_INVALID_DEVICE_REQUEST);
    }
}

// --- the units and their steering ---------------------------------------

struct UsbSim {
    khost::Host* host = nullptr;
    std::mutex mutex;  // units
    std::map<int, std::shared_ptr<Adapter>> units;

    // Returns copies so that the caller can lock the adapters one by one without holding the lock
    // on the units. The shared pointers also keep an adapter alive if it is unplugged during the
    // walk.
    std::vector<std::shared_ptr<Adapter>> all() {
        std::lock_guard lock(mutex);
        std::vector<std::shared_ptr<Adapter>> out;
        for (auto& [n, a] : units) out.push_back(a);
        return out;
    }
};

UsbSim& sim() {
    // Never deleted, because the clock thread is detached and may still use it while the process
    // ends.
    static UsbSim* s = new UsbSim;
    return *s;
}

// The clock of the simulation: steps of 10 ms (the ring cadence) and 20 ms
// (the audio), run only while an adapter needs them; in between it sleeps
// until want_ticks() wakes it, and the audio steps it slept through count as
// silence, so what each side heard keeps its timeline.
struct TickClock {
    std::mutex mutex;
    std::condition_variable cv;
    // Remembers a request made while the clock is not waiting; a notification alone would be lost
    // then.
    bool wanted = false;
    Clock::time_point last_audio = Clock::now();  // the clock's thread only
};

TickClock& tick_clock() {
    static auto* c = new TickClock;
    return *c;
}

// May be called with an adapter's lock held, as it takes only the clock's own mutex. For that
// reason tick_loop() must not lock an adapter while it holds this mutex.
void want_ticks() {
    TickClock& c = tick_clock();
    {
        std::lock_guard lock(c.mutex);
        c.wanted = true;
    }
    c.cv.notify_one();
}

// The outer loop is one period of sleep followed by a run of steps, and the inner loop is the run
// itself.
void tick_loop() {
    pthread_setname_np(pthread_self(), "usbsim-tick");
    TickClock& c = tick_clock();
    for (;;) {
        {
            std::unique_lock lock(c.mutex);
            c.cv.wait(lock, [&] { return c.wanted; });
            c.wanted = false;
        }
        // From a standing start the first audio step comes after 20 ms, as
        // every later one: no request completes faster than real time.
        auto next = Clock::now();
        // Whole audio steps since the last one played: after a sleep of one second this is 50. The
        // rest of a started step is left out.
        const auto slept = (next - c.last_audio) / std::chrono::milliseconds(20);
        for (auto& a : sim().all()) {
            std::lock_guard lock(a->mutex);
            // The count is held at zero or above because a negative one would become a huge
            // unsigned number.
            a->audio.pass_silence(static_cast<std::size_t>(std::max<std::int64_t>(slept, 0)));
        }
        for (std::uint64_t tick = 1;; ++tick) {
            // The target time moves by exactly 10 ms whatever the work took. A delayed step is
            // followed by shorter sleeps until the clock has caught up, so the audio rate holds on
            // average.
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
            bool busy = false;
            for (auto& a : sim().all()) {
                std::lock_guard lock(a->mutex);
                a->tick_ring();
                a->tick_key();
                // Every second step, hence 20 ms. Since the count starts at 1, the first audio
                // comes at the second step.
                if (tick % 2 == 0) a->tick_audio();
                busy = busy || a->busy();
            }
            // The planned time and not the present one, which keeps the count of slept steps in
            // line with the steps played.
            if (tick % 2 == 0) c.last_audio = next;
            std::lock_guard lock(c.mutex);
            // The flag is looked at under its mutex after the adapters were asked. A request
            // queued behind an adapter already visited has set it, so the clock goes on; one that
            // comes after the break sets it again and ends the wait at once.
            if (!busy && !c.wanted) break;
            c.wanted = false;
        }
    }
}

// The count must not exceed the 65 bytes of the report.
std::string hex(const Report& r, size_t n = kReportBytes) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", r[i]);
        s += b;
    }
    return s;
}

void publish_parent_prefix(const UsbDeviceNames& names) {
    HKEY key = 0;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, names.enum_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                       nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;  // a session without administrator rights keeps none
    const std::string& v = names.parent_id_prefix;
    // The size of a REG_SZ value includes its terminator, hence the 1 added.
    RegSetValueEx(key, "ParentIdPrefix", 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                  static_cast<DWORD>(v.size() + 1));
    RegCloseKey(key);
}

// Reads the options, builds the identity, creates the three devices and hands their nodes to the
// host as one group. Until the host is involved nothing but the unit number is looked up, so a bad
// argument leaves no trace.
ControlReply plug(const std::vector<std::string>& args) {
    std::uint16_t pid = 5;
    std::string serial;
    std::uint16_t version = UsbIdentity{}.version;
    std::vector<std::uint8_t> caps;
    std::optional<std::uint32_t> ext;  // the extended capability word the device reports
    // The first two words are "usbsim" and "plug". A word that is no known option is taken as the
    // product id, in decimal or with 0x in hexadecimal, and must be 1 to 65535.
    for (size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "serial" && i + 1 < args.size()) {
            serial = args[++i];
        } else if (args[i] == "caps" && i + 1 < args.size()) {
            if (!parse_hex(args[++i], caps) || caps.size() != 8)
                return {ERROR_INVALID_PARAMETER, "caps: 8 bytes in hex"};
        } else if (args[i] == "version" && i + 1 < args.size()) {
            version = static_cast<std::uint16_t>(std::strtoul(args[++i].c_str(), nullptr, 0));
        } else if (args[i] == "ext" && i + 1 < args.size()) {
            char* end = nullptr;
            const unsigned long v = std::strtoul(args[++i].c_str(), &end, 0);
            // The extended word fills three capability bytes, so its largest value is 0xFFFFFF.
            if (!end || *end || v > 0xFFFFFF) return {ERROR_INVALID_PARAMETER, "bad extended word"};
            ext = static_cast<std::uint32_t>(v);
        } else {
            char* end = nullptr;
            unsigned long v = std::strtoul(args[i].c_str(), &end, 0);
            if (!end || *end || v == 0 || v > 0xFFFF)
                return {ERROR_INVALID_PARAMETER, "bad product id"};
            pid = static_cast<std::uint16_t>(v);
        }
    }
    if (serial.size() > 24) return {ERROR_INVALID_PARAMETER, "serial longer than 24"};
    UsbSim& s = sim();
    // Takes the lowest free number: with units 0 and 2 plugged the new one becomes 1.
    int unit = 0;
    {
        std::lock_guard lock(s.mutex);
        while (s.units.count(unit)) ++unit;
    }
    if (serial.empty()) {
        char text[32];
        // The first unit with product 5 becomes "MV05-000001". The remainder keeps the product
        // part at two digits.
        std::snprintf(text, sizeof text, "MV%02u-%06d", pid % 100, unit + 1);
        serial = text;
    }
    UsbIdentity identity = UsbIdentity::for_product(pid, serial);
    // The order decides which option wins. set_version() writes the build into capability byte 7,
    // "caps" then replaces all eight bytes, and "ext" last replaces bytes 4 to 6, lowest byte
    // first: 0x123456 gives 56, 34, 12.
    identity.set_version(version);
    if (!caps.empty()) std::copy(caps.begin(), caps.end(), identity.capabilities);
    if (ext)
        for (int b = 0; b < 3; ++b)
            identity.capabilities[4 + b] = static_cast<std::uint8_t>(*ext >> (8 * b));
    // The adapter has to exist before its devices, as they keep a weak pointer to it. No lock is
    // needed while filling it in, because no other thread knows it yet.
    auto a = std::make_shared<Adapter>(unit, identity);
    const UsbDeviceNames& n = a->names;
    std::string tag = std::to_string(unit);
    a->hid = std::make_shared<UsbHidDevice>("\\Device\\MvUsbHid" + tag, a, unit);
    a->audio_main = std::make_shared<UsbAudioDevice>("\\Device\\MvUsbAudio" + tag, a,
                                                     UsbAudioDevice::Function::Main);
    a->audio_aux = std::make_shared<UsbAudioDevice>("\\Device\\MvUsbAux" + tag, a,
                                                    UsbAudioDevice::Function::Aux);
    // Four hexadecimal digits, highest first, so 0x0212 gives "&REV_0212". The first digit is made
    // a string because adding a character to a literal would move a pointer and not append.
    std::string rev = "&REV_" + std::string(1, "0123456789ABCDEF"[version >> 12 & 15]) +
                      "0123456789ABCDEF"[version >> 8 & 15] +
                      "0123456789ABCDEF"[version >> 4 & 15] + "0123456789ABCDEF"[version & 15];
    char vp[32];
    std::snprintf(vp, sizeof vp, "VID_0BEF&PID_%04X", pid);
    // Node 0 is the USB device itself, node 1 its HID interface 2, node 2 the main audio interface
    // 0 and node 3 the Aux interface 3. The hardware ids go from the more specific, with the
    // revision, to the more general one. Node 0 has no interface path of its own.
    std::vector<khost::NodeSpec> nodes(4);
    nodes[0].setup_class = kSetupClassUsb;
    nodes[0].instance_id = n.usb_instance;
    nodes[0].description = identity.product;
    nodes[0].hardware_ids = {std::string("USB\\") + vp + rev, std::string("USB\\") + vp};
    nodes[1].setup_class = kSetupClassHid;
    nodes[1].instance_id = n.hid_instance;
    nodes[1].description = "USB Human Interface Device";
    nodes[1].hardware_ids = {std::string("HID\\") + vp + rev + "&MI_02",
                             std::string("HID\\") + vp + "&MI_02"};
    nodes[1].interfaces = {{kHidInterfaceClass, n.hid_path, a->hid}};
    nodes[2].setup_class = kSetupClassMedia;
    nodes[2].instance_id = n.audio_instance;
    nodes[2].description = n.wave_out_name;
    nodes[2].hardware_ids = {std::string("USB\\") + vp + rev + "&MI_00",
                             std::string("USB\\") + vp + "&MI_00"};
    nodes[2].interfaces = {{kAudioInterfaceClass, n.audio_path, a->audio_main}};
    nodes[3].setup_class = kSetupClassMedia;
    nodes[3].instance_id = n.aux_instance;
    nodes[3].description = n.aux_in_name;
    nodes[3].hardware_ids = {std::string("USB\\") + vp + rev + "&MI_03",
                             std::string("USB\\") + vp + "&MI_03"};
    nodes[3].interfaces = {{kAudioInterfaceClass, n.aux_path, a->audio_aux}};
    // Written before the group is added, so a program told of the new device already finds the
    // prefix it needs to match the audio paths.
    publish_parent_prefix(n);
    {
        std::lock_guard lock(s.mutex);
        s.units[unit] = a;
    }
    // The callback lives as long as the host keeps it. A shared pointer in it would keep the
    // adapter alive for just as long.
    std::weak_ptr<Adapter> weak = a;
    std::uint32_t group = s.host->add_group(std::move(nodes), [weak] {
        auto gone = weak.lock();
        if (!gone) return;
        // The callback takes the lock on the units, so the host's add_group() and remove_group()
        // must be called without it.
        std::lock_guard lock(sim().mutex);
        sim().units.erase(gone->unit);
    });
    // Zero means that the host refused the group. The unit was entered before the call and is
    // taken out again, which frees its number.
    if (group == 0) {
        std::lock_guard lock(s.mutex);
        s.units.erase(unit);
        return {ERROR_ALREADY_EXISTS, "an adapter with serial " + serial + " is plugged"};
    }
    {
        // The unit can already be found by steering commands, so the group number is stored under
        // the lock that "unplug" reads it with.
        std::lock_guard lock(a->mutex);
        a->group = group;
    }
    char text[96];
    std::snprintf(text, sizeof text, "unit %d pid %u serial %s", unit, pid, serial.c_str());
    return {0, text};
}

// The caller holds the adapter's lock, so the lines describe one moment. The four bytes shown
// first are the report id, the keys, the lines and the caller-id byte.
std::string state_text(Adapter& a) {
    const InputState& i = a.model.input();
    const OutputState& o = a.model.outputs();
    std::ostringstream t;
    t << "input " << hex(a.model.input_report(), 4) << " hook=" << (i.on_hook ? "on" : "off")
      << " ring=" << (i.ring_burst ? "burst" : "idle")
      << " headset=" << (i.headset_plugged ? "in" : "out")
      << " line-current=" << (i.line_current ? "on" : "off") << " mute=" << (i.muted ? "on" : "off")
      << " parallel=" << (i.parallel_off_hook ? "off-hook" : "on-hook") << " key=" << int(i.key)
      << "\n";
    t << "outputs path=" << int(o.switching) << " line=" << (o.line_seized() ? "seized" : "idle")
      << " bell=" << (o.ring_voltage ? "on" : "off") << " bursts=" << o.bell_bursts
      << " ringer=" << (o.ringer_active ? "on" : "off") << " mute=" << (o.muted ? "on" : "off")
      << " led=" << int(o.led_pattern) << " resets=" << o.resets << " tones=";
    for (size_t k = 0; k < o.tones.size(); ++k) t << (k ? "," : "") << int(o.tones[k]);
    t << "\nline-ring=" << (a.ring ? "running" : "stopped") << "\n";
    t << "input-reports-dropped=" << a.hid->dropped() << "\n";
    return t.str();
}

bool on_off(const std::string& v, const char* on, const char* off, bool& out) {
    // Assigns first and then returns true, the value after the comma. If neither word matches, the
    // target is left alone.
    if (v == on) return out = true, true;
    if (v == off) return out = false, true;
    return false;
}

// The lock is held for the whole command, so the state returned at the end is the one this command
// left. A command with a wrong on/off word matches no branch and ends as an unknown command.
ControlReply steer(const std::shared_ptr<Adapter>& a, const std::vector<std::string>& args) {
    const std::string& verb = args[0];
    auto arg = [&](size_t i) -> std::string { return i < args.size() ? args[i] : std::string(); };
    std::lock_guard lock(a->mutex);
    UsbAdapterModel& m = a->model;
    bool flag = false;
    if (verb == "offhook") {
        // Does not stop a line ring by itself. That happens when the PC then seizes the line, in
        // after_output(), or when the parallel telephone answers.
        a->emit(m.set_off_hook(true));
    } else if (verb == "onhook") {
        a->emit(m.set_off_hook(false));
    } else if (verb == "flash") {
        a->emit(m.flash());
    } else if (verb == "key") {
        auto code = key_code(arg(1));
        size_t next = 2;
        bool second = arg(next) == "second";
        if (second) ++next;
        unsigned hold_ms = 0;
        bool hold_ok = true;
        if (next < args.size()) {
            const std::string text = arg(next);
            char* end = nullptr;
            unsigned long ms = std::strtoul(text.c_str(), &end, 10);
            // The whole word must be a number from 1 to 60000. "500x" stops before its end, and
            // "-5" is turned by strtoul into a huge value and fails the limit.
            hold_ok = !text.empty() && end && !*end && ms >= 1 && ms <= kMaxKeyHoldMs;
            hold_ms = static_cast<unsigned>(ms);
            ++next;
        }
        // The index has passed the words that were understood, so anything left over is an error:
        // "key 5 second 500" uses four words, and a fifth would be refused.
        if (!code || !hold_ok || next < args.size())
            return {ERROR_INVALID_PARAMETER,
                    "usage: key <0-9|*|#|A-D|hot|volup|voldown|send|redial> [second] [hold ms "
                    "1-60000]"};
        a->key(*code, second, hold_ms);
    } else if (verb == "headset" && on_off(arg(1), "in", "out", flag)) {
        a->emit(m.set_headset(flag));
    } else if (verb == "linecurrent" && on_off(arg(1), "on", "off", flag)) {
        a->emit(m.set_line_current(flag));
    } else if (verb == "mute" && on_off(arg(1), "on", "off", flag)) {
        a->emit(m.set_mute(flag));
    } else if (verb == "parallel" && on_off(arg(1), "offhook", "onhook", flag)) {
        a->emit(m.set_parallel_phone(flag));
        // The parallel telephone answered: the exchange stops ringing.
        if (flag) a->stop_line_ring();
    } else if (verb == "ring") {
        if (arg(1) == "stop") {
            a->ring.reset();
            a->emit(m.set_ring_burst(false));
            return {0, "ring stopped"};
        }
        std::string cadence = args.size() > 1 ? arg(1) : "2000,4000";
        int repeats = args.size() > 2 ? std::atoi(arg(2).c_str()) : 0;
        auto parsed = RingCadence::parse(cadence, repeats);
        if (!parsed || repeats < 0)
            return {ERROR_INVALID_PARAMETER,
                    "usage: ring [on,off[,on,off...] ms] [count] | ring stop"};
        a->ring = *parsed;
        // A new cadence replaces a running one and starts from its own beginning.
        a->ring_start = Clock::now();
        // Sends the first burst at once; the clock alone would bring it a step later.
        a->tick_ring();
        want_ticks();
        return {0, "ringing"};
    } else if (verb == "callerid" || verb == "cid-bytes") {
        bool cw = false;
        std::vector<std::string> rest;
        // The flag may stand anywhere among the words, and the rest keep their order.
        for (size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--cw")
                cw = true;
            else
                rest.push_back(args[i]);
        }
        std::vector<std::uint8_t> message;
        if (verb == "cid-bytes") {
            if (rest.size() != 1 || !parse_hex(rest[0], message))
                return {ERROR_INVALID_PARAMETER, "usage: cid-bytes <hex> [--cw]"};
        } else {
            if (rest.empty() || rest.size() > 2)
                return {ERROR_INVALID_PARAMETER, "usage: callerid <number|O|P> [name] [--cw]"};
            std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            message =
                caller_id_message(rest[0], rest.size() > 1 ? rest[1] : "",
                                  {local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min});
        }
        a->emit(m.caller_id(message, cw));
    } else if (verb == "reports") {
        std::string text;
        for (const ReceivedReport& r : m.received())
            text += (r.feature ? "feature " : "out ") + hex(r.bytes) + " " + r.text + "\n";
        // Cleared after the text is complete, so "reports clear" still returns what it removes.
        if (arg(1) == "clear") m.clear_received();
        return {0, text};
    } else if (verb == "state") {
        return {0, state_text(*a)};
    } else {
        return {ERROR_INVALID_PARAMETER, "unknown usbsim command '" + verb + "'"};
    }
    return {0, hex(m.input_report(), 4)};
}

// audio | audio say line|set <hz>[+<hz>] <ms> [<on>,<off>] | audio say
// line|set <file.wav> | audio heard line|set [<file.wav>]. Files are host paths, read and written
// outside the adapter's lock.
ControlReply steer_audio(const std::shared_ptr<Adapter>& a, const std::vector<std::string>& args) {
    auto arg = [&](size_t i) -> std::string { return i < args.size() ? args[i] : std::string(); };
    // Any other word also gives the line here. The check below catches that before the side is
    // used.
    const Side side = arg(2) == "set" ? Side::Set : Side::Line;
    const bool side_ok = arg(2) == "set" || arg(2) == "line";
    if (args.size() == 1) {
        const UsbDeviceNames& n = a->names;
        std::string text = "wave-out " + n.wave_out_name + "\nwave-in " + n.wave_in_name +
                           "\naux-in " + n.aux_in_name + "\nmixer " + n.mixer_name +
                           "\naudio-path " + n.audio_path + "\naux-path " + n.aux_path +
                           "\nparent-id-prefix " + n.parent_id_prefix + "\n";
        // Only the controls need the lock, as the names do not change.
        std::lock_guard lock(a->mutex);
        const char* names[2] = {"audio", "aux"};
        for (int f = 0; f < 2; ++f) {
            char line[128];
            std::snprintf(line, sizeof line,
                          "%s output-volume %u output-mute %u input-volume %u input-mute %u\n",
                          names[f], a->controls[f][0], a->controls[f][1], a->controls[f][2],
                          a->controls[f][3]);
            text += line;
        }
        return {0, text};
    }
    if (arg(1) == "say" && side_ok && args.size() >= 4 && args.size() <= 6) {
        // The words after the side are either a tone with its length and an optional cadence, or a
        // file name. The samples are made before the lock is taken, so reading a file does not
        // hold up the clock.
        audio::SpokenAudio spoken =
            audio::spoken_audio(std::span<const std::string>(args).subspan(3));
        if (spoken.fault != audio::SpokenAudio::Fault::None)
            return {spoken.fault == audio::SpokenAudio::Fault::BadFile ? ERROR_INVALID_DATA
                                                                       : ERROR_INVALID_PARAMETER,
                    spoken.error};
        std::lock_guard lock(a->mutex);
        // The clock is not woken: speech waits in the model until a read asks for it, and that
        // read wakes the clock.
        if (!a->audio.say(side, spoken.samples))
            return {ERROR_NOT_ENOUGH_MEMORY, "more than a minute would wait to be said"};
        return {0, "said " + std::to_string(spoken.samples.size()) + " samples"};
    }
    if (arg(1) == "heard" && side_ok && args.size() <= 4) {
        std::vector<std::int16_t> heard;
        {
            std::lock_guard lock(a->mutex);
            // Taking empties the buffer, so the next call returns only what was heard after this
            // one.
            heard = a->audio.take_heard(side);
        }
        if (args.size() == 4 && !audio::write_wav_file(arg(3), heard))
            return {ERROR_CANTWRITE, arg(3) + ": " + std::strerror(errno)};
        return {0, audio::heard_text(heard)};
    }
    return {ERROR_INVALID_PARAMETER,
            "usage: audio | audio say line|set <hz>[+<hz>] <ms> [<on>,<off>] | audio say "
            "line|set <file.wav> | audio heard line|set [<file.wav>]"};
}

ControlReply control(const std::vector<std::string>& all) {
    UsbSim& s = sim();
    std::vector<std::string> args(all.begin() + 1, all.end());  // without "usbsim"
    if (args.empty()) return {ERROR_INVALID_PARAMETER, "usage: usbsim <command> ..."};
    if (args[0] == "plug") {
        std::vector<std::string> with_verb = all;
        // Receives the full list, "usbsim" included, because plug() starts reading at its third
        // word.
        return plug(with_verb);
    }
    if (args[0] == "list") {
        std::string text;
        for (auto& a : s.all()) {
            std::lock_guard lock(a->mutex);
            char line[128];
            std::snprintf(line, sizeof line, "unit %d pid %u serial %s\n", a->unit,
                          a->model.identity().product_id, a->model.identity().serial.c_str());
            text += line;
        }
        return {0, text};
    }
    // "-u N" picks a unit; else the first one plugged.
    int unit = -1;
    if (args.size() >= 2 && args[0] == "-u") {
        unit = std::atoi(args[1].c_str());
        args.erase(args.begin(), args.begin() + 2);
        if (args.empty()) return {ERROR_INVALID_PARAMETER, "usage: usbsim -u <unit> <command>"};
    }
    std::shared_ptr<Adapter> a;
    {
        std::lock_guard lock(s.mutex);
        // The map is ordered by number, so without "-u" the lowest unit is used.
        auto it = unit < 0 ? s.units.begin() : s.units.find(unit);
        if (it != s.units.end()) a = it->second;
    }
    if (!a) return {ERROR_DEVICE_NOT_CONNECTED, "no adapter plugged"};
    if (args[0] == "unplug") {
        std::uint32_t group;
        {
            std::lock_guard lock(a->mutex);
            // Copied so that the adapter's lock is free again before the removal, which completes
            // waiting requests and calls back into this code. The local shared pointer keeps the
            // adapter alive until the command is done.
            group = a->group;
        }
        if (!s.host->remove_group(group, false)) return {ERROR_DEVICE_NOT_CONNECTED, "gone"};
        return {0, "unplugged"};
    }
    if (args[0] == "audio") return steer_audio(a, args);
    return steer(a, args);
}

}  // namespace

void install_usb_sim(khost::Host& host) {
    // Set before the command is registered, because plugging uses the host without checking it.
    sim().host = &host;
    // Steering runs at once, but for plugging and unplugging (a removal may
    // wait for the windows it asks).
    host.add_control("usbsim", control, [](const std::vector<std::string>& args) {
        // Looks at all the words, since "-u 1" may stand before "unplug".
        for (const std::string& word : args)
            if (word == "plug" || word == "unplug") return false;
        return true;
    });
    // Runs until the process ends and is not joined; with no adapter plugged it just sleeps.
    std::thread(tick_loop).detach();
}

}  // namespace mv::sim::usb
