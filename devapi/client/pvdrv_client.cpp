/*
 * Binds the PvDrv exports at run time and turns its callbacks into queues that a caller can wait
 * on. Api::load fills the function pointers, Recorder::initialize registers the static callbacks
 * with the recorder as their user value, and each callback then appends a record under one mutex
 * and wakes the waiters. The waiting methods take records from the front of the event, read or
 * write queue. An event callback can also be held on request, to see what happens while a client
 * is slow to return.
 */
#include "devapi/client/pvdrv_client.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/loader/library.h"

namespace mv::pvdrv::client {

// F is deduced from the Api member, so the pointer gets the type declared in pvdrv_api.h. The cast
// itself checks nothing: a name paired with the wrong member would still compile.
template <typename F>
static bool take(HMODULE module, const char* name, F* out) {
    *out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return *out != nullptr;
}

// On a missing export the library stays loaded and the pointers found so far stay set, so unload
// is still needed after that kind of failure.
bool Api::load() {
    module = LoadLibrary("PvDrv.dll");
    if (!module) return false;
    bool all = take(module, "PvInitialize", &initialize);
    // take stands before && so that it runs even after an earlier export was missing; the other
    // way round, the remaining pointers would stay null.
    all = take(module, "PvShutdown", &shutdown) && all;
    all = take(module, "PvOpen", &open) && all;
    all = take(module, "PvOpenEx", &open_ex) && all;
    all = take(module, "PvClose", &close) && all;
    all = take(module, "PvCloseEx", &close_ex) && all;
    all = take(module, "PvDoCommand", &command) && all;
    all = take(module, "PvRead", &read) && all;
    all = take(module, "PvWrite", &write) && all;
    all = take(module, "PvSoftwareReset", &software_reset) && all;
    all = take(module, "PvHardwareReset", &hardware_reset) && all;
    all = take(module, "PvGetDriverVersion", &driver_version) && all;
    all = take(module, "PvSetVolume", &set_volume) && all;
    all = take(module, "PvGetVolume", &get_volume) && all;
    all = take(module, "PvSuspend", &suspend) && all;
    all = take(module, "PvUpdateInitialize", &update_initialize) && all;
    all = take(module, "PvUpdateWrite", &update_write) && all;
    all = take(module, "PvUpdateVerify", &update_verify) && all;
    // GetProcAddress matches names exactly, and this spelling is the one the function is declared
    // with.
    all = take(module, "PvUpdateShutdwon", &update_shutdown) && all;
    all = take(module, "PvDriverCallback", &driver_callback) && all;
    all = take(module, "PvCheckIrq", &check_irq) && all;
    all = take(module, "PvGetDevType", &dev_type) && all;
    return all;
}

// Resetting the whole structure clears the pointers into the freed library and the module handle,
// so a second call frees nothing.
void Api::unload() {
    if (module) FreeLibrary(module);
    *this = Api{};
}

LONG Recorder::on_event(LONG code, LONG parameter, LONG_PTR user, const void* data, LONG, LONG) {
    auto* self = reinterpret_cast<Recorder*>(user);
    Event e;
    e.code = code;
    e.parameter = parameter;
    if (data) {
        e.long_event = true;
        auto* bytes = static_cast<const std::uint8_t*>(data);
        // For a long event the parameter is the byte count. The bytes are copied, so the record
        // does not depend on the caller's buffer after the callback returns.
        e.payload.assign(bytes, bytes + parameter);
    }
    std::unique_lock lock(self->mutex_);
    if (self->block_) {
        // Clearing the request first means one callback is held per request. The wait gives up the
        // mutex, so other callbacks and release can run. The held event is queued only after the
        // wait, behind any that arrived meanwhile.
        self->block_ = false;
        self->blocking_ = true;
        self->cv_.notify_all();
        self->cv_.wait(lock, [self] { return self->released_; });
        self->blocking_ = false;
    }
    self->events_.push_back(std::move(e));
    // One condition variable serves all three queues and the hold, so every waiter is woken to
    // test its own condition.
    self->cv_.notify_all();
    return 0;
}

static LONG record_transfer(std::mutex& mutex, std::condition_variable& cv,
                            std::deque<Transfer>& queue, LONG message, LONG tag, void* buffer,
                            LONG bytes) {
    Transfer t{message, tag, buffer, bytes, {}};
    // Only a finished read with a positive count has its bytes copied; a write record keeps just
    // the buffer pointer and the count.
    if (buffer && bytes > 0 && message == PV_MSG_READ_DONE) {
        auto* b = static_cast<const std::uint8_t*>(buffer);
        t.data.assign(b, b + bytes);
    }
    std::lock_guard lock(mutex);
    queue.push_back(std::move(t));
    cv.notify_all();
    return 0;
}

LONG Recorder::on_read(LONG message, LONG tag, LONG_PTR user, void* buffer, LONG bytes, LONG) {
    auto* self = reinterpret_cast<Recorder*>(user);
    return record_transfer(self->mutex_, self->cv_, self->reads_, message, tag, buffer, bytes);
}

LONG Recorder::on_write(LONG message, LONG tag, LONG_PTR user, void* buffer, LONG bytes, LONG) {
    auto* self = reinterpret_cast<Recorder*>(user);
    return record_transfer(self->mutex_, self->cv_, self->writes_, message, tag, buffer, bytes);
}

// The driver gets this object's address for all three callbacks, so the recorder must stay in
// place for as long as they can arrive. The local v takes the version when the caller does not
// want it.
LONG Recorder::initialize(const Api& api, LONG device_type, LONG* version) {
    LONG v = 0;
    auto user = reinterpret_cast<LONG_PTR>(this);
    return api.initialize(on_event, user, on_read, user, on_write, user, device_type,
                          version ? version : &v, 0);
}

std::optional<Event> Recorder::next_event(int timeout_ms) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [this] { return !events_.empty(); }))
        return std::nullopt;
    Event e = std::move(events_.front());
    events_.pop_front();
    return e;
}

std::optional<Event> Recorder::wait_event(LONG code, int timeout_ms) {
    // A fixed deadline keeps skipped events from extending the wait: with 500 ms and an unrelated
    // event after 200 ms, the next wait lasts at most 300 ms.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return std::nullopt;
        auto e = next_event(static_cast<int>(left));
        if (!e) return std::nullopt;
        if (e->code == code) return e;
    }
}

// The queue must be one of this recorder's own, since mutex_ is what guards it.
std::optional<Transfer> Recorder::next_transfer(std::deque<Transfer>& queue, int timeout_ms) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [&queue] { return !queue.empty(); }))
        return std::nullopt;
    Transfer t = std::move(queue.front());
    queue.pop_front();
    return t;
}

std::optional<Transfer> Recorder::next_read(int timeout_ms) {
    return next_transfer(reads_, timeout_ms);
}

std::optional<Transfer> Recorder::next_write(int timeout_ms) {
    return next_transfer(writes_, timeout_ms);
}

void Recorder::block_next_event() {
    std::lock_guard lock(mutex_);
    block_ = true;
    // Without this, a release from an earlier round would let the next callback straight through.
    released_ = false;
}

void Recorder::release() {
    std::lock_guard lock(mutex_);
    // The flag stays set, so a release that comes before the event lets that event pass without
    // waiting.
    released_ = true;
    cv_.notify_all();
}

bool Recorder::blocked_now() {
    std::lock_guard lock(mutex_);
    return blocking_;
}

std::string event_text(const Event& e) {
    // Large enough even for 64-bit values: 6 characters of prefix, two numbers of up to 20, a
    // space and the terminating zero make 48.
    char head[48];
    if (!e.long_event) {
        std::snprintf(head, sizeof head, "event %ld %ld", static_cast<long>(e.code),
                      static_cast<long>(e.parameter));
        return head;
    }
    std::snprintf(head, sizeof head, "long %ld %ld ", static_cast<long>(e.code),
                  static_cast<long>(e.parameter));
    std::string text = head;
    for (std::uint8_t b : e.payload) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        text += hex;
    }
    return text;
}

}  // namespace mv::pvdrv::client
