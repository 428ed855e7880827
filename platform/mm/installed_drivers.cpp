#include "platform/mm/installed_drivers.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/loader/library.h"
#include "platform/mm/driver_entries.h"
#include "platform/mm/mm_handles.h"

namespace mv::platform {
namespace mm {
namespace {

// Driver handles (the second argument of DriverProc), one per opened library.
constexpr HDRVR kFirstDriverHandle = 0x00D10001u;

// The devices of one kind: a run of device ids per driver, in entry order.
struct DeviceList {
    struct Run {
        const InstalledDriver* driver;
        DRIVERMSGPROC message;
        UINT count;
    };
    std::vector<Run> runs;
    UINT total = 0;

    bool lists(const InstalledDriver* driver) const {
        for (const Run& r : runs)
            if (r.driver == driver) return true;
        return false;
    }

    void add(const InstalledDriver* driver, DRIVERMSGPROC message, UINT count_message) {
        if (!message || lists(driver)) return;
        DWORD count = message(0, count_message, 0, 0, 0);
        // Ids stay below kMaxDevices, apart from the handle values.
        if (count > kMaxDevices - total) count = kMaxDevices - total;
        runs.push_back({driver, message, static_cast<UINT>(count)});
        total += static_cast<UINT>(count);
    }

    bool find(UINT id, Device* device) const {
        for (const Run& r : runs) {
            if (id < r.count) {
                *device = {r.driver, r.message, id};
                return true;
            }
            id -= r.count;
        }
        return false;
    }
};

struct Tables {
    std::vector<std::unique_ptr<InstalledDriver>> drivers;  // in the order they were opened
    DeviceList lists[3];

    DeviceList& list(DeviceKind kind) { return lists[static_cast<int>(kind)]; }
};

struct State {
    // Recursive: a driver's DriverProc may use the multimedia functions while
    // it is being loaded.
    std::recursive_mutex lock;
    std::unique_ptr<Tables> tables;
    // While the drivers are being closed, a call they make finds no devices
    // (and loads nothing).
    bool closing = false;
};

State& state() {
    static State* s = new State;  // never destroyed: the exit hook may run after statics are gone
    return *s;
}

template <typename F>
F entry_point(HMODULE module, const char* name) {
    return reinterpret_cast<F>(GetProcAddress(module, name));
}

// Loads and opens the library of an entry, or finds it opened already.
const InstalledDriver* open_driver(Tables& t, const std::string& entry, const std::string& file) {
    HMODULE module = LoadLibrary(file.c_str());
    if (!module) return nullptr;
    for (auto& d : t.drivers) {
        if (d->module == module) {
            FreeLibrary(module);  // the reference taken by this entry
            return d.get();
        }
    }
    auto proc = entry_point<DRIVERPROC>(module, "DriverProc");
    if (!proc) {
        FreeLibrary(module);
        return nullptr;
    }
    auto d = std::make_unique<InstalledDriver>();
    d->entry = entry;
    d->file = file;
    d->module = module;
    d->proc = proc;
    d->hdrvr = kFirstDriverHandle + static_cast<HDRVR>(t.drivers.size());
    if (!proc(0, d->hdrvr, DRV_LOAD, 0, 0)) {
        FreeLibrary(module);
        return nullptr;
    }
    proc(0, d->hdrvr, DRV_ENABLE, 0, 0);
    d->driver_id = static_cast<DWORD_PTR>(proc(0, d->hdrvr, DRV_OPEN, 0, 0));
    if (!d->driver_id) {
        proc(0, d->hdrvr, DRV_DISABLE, 0, 0);
        proc(0, d->hdrvr, DRV_FREE, 0, 0);
        FreeLibrary(module);
        return nullptr;
    }
    d->wod = entry_point<DRIVERMSGPROC>(module, "wodMessage");
    d->wid = entry_point<DRIVERMSGPROC>(module, "widMessage");
    d->mxd = entry_point<DRIVERMSGPROC>(module, "mxdMessage");
    t.drivers.push_back(std::move(d));
    return t.drivers.back().get();
}

void load_drivers(Tables& t) {
    DriverEntries entries;
    for (const std::string& name : driver_entry_names("wave")) {
        std::string file = entries.value(name);
        if (file.empty()) continue;
        if (const InstalledDriver* d = open_driver(t, name, file)) {
            t.list(DeviceKind::WaveOut).add(d, d->wod, WODM_GETNUMDEVS);
            t.list(DeviceKind::WaveIn).add(d, d->wid, WIDM_GETNUMDEVS);
        }
    }
    for (const std::string& name : driver_entry_names("mixer")) {
        std::string file = entries.value(name);
        if (file.empty()) continue;
        if (const InstalledDriver* d = open_driver(t, name, file))
            t.list(DeviceKind::Mixer).add(d, d->mxd, MXDM_GETNUMDEVS);
    }
}

void close_at_exit() {
    close_installed_drivers();
}

// The tables, loading the drivers at the first call. The caller holds the
// lock. A call made by a driver while it loads gets the tables as far as
// they are built.
Tables& tables() {
    State& s = state();
    if (s.closing) {
        static Tables* none = new Tables;
        return *none;
    }
    if (!s.tables) {
        s.tables = std::make_unique<Tables>();
        load_drivers(*s.tables);
        // Registered after the libraries were loaded, so it runs before their
        // static objects are destroyed at the end of the process.
        std::atexit(close_at_exit);
    }
    return *s.tables;
}

}  // namespace

UINT device_count(DeviceKind kind) {
    State& s = state();
    std::lock_guard guard(s.lock);
    return tables().list(kind).total;
}

bool find_device(DeviceKind kind, UINT id, Device* device) {
    State& s = state();
    std::lock_guard guard(s.lock);
    return tables().list(kind).find(id, device);
}

}  // namespace mm

void close_installed_drivers() {
    mm::State& s = mm::state();
    std::lock_guard guard(s.lock);
    if (!s.tables || s.closing) return;
    std::unique_ptr<mm::Tables> t = std::move(s.tables);
    s.closing = true;
    mm::forget_open_devices();
    for (auto it = t->drivers.rbegin(); it != t->drivers.rend(); ++it) {
        mm::InstalledDriver& d = **it;
        d.proc(d.driver_id, d.hdrvr, DRV_CLOSE, 0, 0);
        d.proc(d.driver_id, d.hdrvr, DRV_DISABLE, 0, 0);
        d.proc(d.driver_id, d.hdrvr, DRV_FREE, 0, 0);
        FreeLibrary(d.module);
    }
    s.closing = false;
}

}  // namespace mv::platform
