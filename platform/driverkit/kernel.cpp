/*
 * Loads, starts, stops and unloads drivers, and holds the host, machine, interrupt and
 * deferred-procedure state they share. load_mutex_ serializes whole loads and unloads, while
 * mutex_ guards the tables for short moments; where both are needed, load_mutex_ is taken first.
 * Driver entry and unload routines run under load_mutex_ but not mutex_, so they can call methods
 * such as machine() that lock it. A stop asked for while devices are in use is remembered in
 * stop_pending_ and finished on the worker after a last close.
 */
#include "platform/driverkit/kernel.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include "platform/core/last_error.h"
#include "platform/driverkit/kernel_status.h"
#include "platform/driverkit/registry_key.h"
#include "platform/kernelhost/host.h"
#include "platform/loader/library.h"
#include "platform/paths/win_paths.h"
#include "platform/registry/registry.h"

namespace mv::dk {
namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool starts_with_nocase(const std::string& s, std::string_view prefix) {
    return s.size() >= prefix.size() &&
           lower(s.substr(0, prefix.size())) == lower(std::string(prefix));
}

char hex_digit(unsigned v) {
    // The mask keeps the low four bits, so callers may pass a value with higher digits still in
    // it.
    return "0123456789ABCDEF"[v & 15];
}

std::string status_text(NTSTATUS status) {
    std::string s = "0x";
    // Goes from the top four bits down, so there are always eight digits: for 0xC0000010 the shift
    // by 28 gives C first and the shift by 0 gives the last 0.
    for (int shift = 28; shift >= 0; shift -= 4)
        s += hex_digit(static_cast<std::uint32_t>(status) >> shift);
    return s;
}

// The Windows path of a driver's image.
std::string image_path(const std::string& name) {
    RegistryKey service;
    std::string image;
    if (NT_SUCCESS(service.open(services_registry_path(name))))
        service.query_string("ImagePath", &image);
    // A missing service key, a missing value and an empty value all end here, with the path built
    // from the driver's name.
    if (image.empty()) return platform::system_directory() + "\\DRIVERS\\" + name + ".sys";
    if (starts_with_nocase(image, "\\SystemRoot\\"))
        return platform::windows_directory() + image.substr(10);
    if (starts_with_nocase(image, "\\??\\")) return image.substr(4);
    if (image.size() > 2 && image[1] == ':') return image;
    return platform::windows_directory() + "\\" + image;
}

}  // namespace

Kernel& Kernel::get() {
    // Never destroyed: its threads may still run while the process ends.
    static Kernel* kernel = new Kernel;
    return *kernel;
}

void Kernel::attach_host(khost::Host* host) {
    std::lock_guard lock(mutex_);
    host_ = host;
}

khost::Host* Kernel::host() {
    std::lock_guard lock(mutex_);
    return host_;
}

void Kernel::attach_machine(Machine* machine) {
    std::lock_guard lock(mutex_);
    machine_ = machine;
}

Machine* Kernel::machine() {
    std::lock_guard lock(mutex_);
    return machine_;
}

bool Kernel::wait_processor_idle(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A deadline already passed turns into a zero wait, so a timeout of 0 still polls both
        // queues once.
        if (left.count() < 0) left = std::chrono::milliseconds(0);
        if (!interrupts_.wait_idle(left)) return false;
        if (!dpcs_.wait_idle(left)) return false;
        // A procedure may have raised an interrupt meanwhile, or the other
        // way round.
        if (interrupts_.idle() && dpcs_.idle()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
}

NTSTATUS Kernel::load_driver(const std::string& name, std::string* message) {
    std::lock_guard load(load_mutex_);
    return load_locked(name, message);
}

NTSTATUS Kernel::load_locked(const std::string& name, std::string* message) {
    // The name becomes part of a registry path and possibly a file path, so a separator in it
    // would lead to another key or directory.
    if (name.empty() || name.find_first_of("\\/") != std::string::npos) {
        *message = "bad driver name";
        return STATUS_OBJECT_NAME_INVALID;
    }
    return load_image(name, std::string(), services_registry_path(name), message);
}

NTSTATUS Kernel::load_virtual_device(const std::string& name, std::string* message) {
    // A dot is refused too, because the extension is added below.
    if (name.empty() || name.find_first_of("\\/.") != std::string::npos) {
        *message = "bad virtual device name";
        return STATUS_OBJECT_NAME_INVALID;
    }
    std::lock_guard load(load_mutex_);
    return load_image(name + ".vxd", platform::system_directory() + "\\" + name + ".vxd",
                      "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\VxD\\" + name,
                      message);
}

// With the load lock held. An empty `image` is the driver's own image path,
// unless the host has the driver built in.
NTSTATUS Kernel::load_image(const std::string& name, const std::string& image,
                            const std::string& registry_path, std::string* message) {
    // Tables are keyed by the lower-case name, so Foo and FOO are the same driver; the
    // DriverObject keeps the spelling it was loaded with.
    std::string key = lower(name);
    DriverEntryProc entry = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (drivers_.count(key)) {
            *message = name + " is loaded already";
            return STATUS_IMAGE_ALREADY_LOADED;
        }
        auto b = builtin_.find(key);
        // A given image rules out the built-in entry, so a virtual device is loaded from its file
        // even if a built-in driver has the same key.
        if (b != builtin_.end() && image.empty()) entry = b->second;
    }
    HMODULE module = 0;
    std::string path = "the host";
    if (!entry) {
        path = image.empty() ? image_path(name) : image;
        module = LoadLibrary(path.c_str());
        if (!module) {
            *message = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
            return STATUS_OBJECT_NAME_NOT_FOUND;
        }
        entry = reinterpret_cast<DriverEntryProc>(GetProcAddress(module, "DriverEntry"));
        if (!entry) {
            FreeLibrary(module);
            *message = path + " has no DriverEntry";
            return STATUS_INVALID_IMAGE_FORMAT;
        }
    }
    auto driver = std::make_unique<DriverObject>(name, registry_path);
    NTSTATUS status = entry(driver.get(), registry_path.c_str());
    if (!NT_SUCCESS(status)) {
        take_devices_away(*driver);
        bool free = std::all_of(driver->devices().begin(), driver->devices().end(),
                                [](const auto& d) { return d.use_count() == 1; });
        driver.reset();
        if (free && module) FreeLibrary(module);
        *message = name + " failed to start: status " + status_text(status);
        return status;
    }
    *message = name + " loaded from " + path;
    std::lock_guard lock(mutex_);
    // Entered only after DriverEntry has succeeded; until then driver_state() answers Stopped. A
    // built-in driver is stored with a zero module, which tells unloading that there is no library
    // to free.
    drivers_[key] = {std::move(driver), module};
    return status;
}

void Kernel::take_devices_away(DriverObject& driver) {
    // Works on a copy, so that removing a device can't disturb the list being walked.
    std::vector<std::shared_ptr<Device>> devices = driver.devices();
    for (auto& d : devices) driver.remove_device(d);
}

// Call with mutex_ held. Requests still outstanding count as use even when no file is open.
bool Kernel::devices_open_locked(const DriverObject& driver) {
    for (const auto& d : driver.devices())
        if (d->open_files() > 0 || d->outstanding() > 0) return true;
    return false;
}

NTSTATUS Kernel::unload_driver(const std::string& name, std::string* message) {
    std::lock_guard load(load_mutex_);
    return unload_locked(name, message);
}

NTSTATUS Kernel::unload_locked(const std::string& name, std::string* message) {
    const std::string key = lower(name);
    DriverObject* driver = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto it = drivers_.find(key);
        if (it == drivers_.end()) {
            *message = name + " is not loaded";
            return STATUS_OBJECT_NAME_NOT_FOUND;
        }
        // The pointer stays valid after mutex_ is released, because entries are erased only under
        // the load lock, which the caller holds.
        driver = it->second.driver.get();
        // A plug-and-play driver's devices go with their nodes.
        if (driver->add_device && !driver->devices().empty()) {
            *message = name + " serves device nodes";
            return STATUS_INVALID_DEVICE_STATE;
        }
        for (const auto& d : driver->devices()) {
            if (d->open_files() > 0 || d->outstanding() > 0) {
                *message = name + ": " + d->name() + " is open";
                return STATUS_DEVICE_BUSY;
            }
        }
        // Until it is gone it counts as stopping (the loading lock keeps
        // every other load and unload out meanwhile).
        stop_pending_.insert(key);
    }
    if (driver->unload) driver->unload(*driver);
    std::vector<std::shared_ptr<Device>> devices = driver->devices();
    take_devices_away(*driver);
    *message = name + " unloaded";
    // A service marked for deletion goes once it has stopped.
    RegistryKey service;
    DWORD marked = 0;
    // If the key or the value can't be read the service stays; only a nonzero flag deletes it.
    if (NT_SUCCESS(service.open(services_registry_path(name))) &&
        NT_SUCCESS(service.query_dword("DeleteFlag", &marked)) && marked) {
        RegDeleteTree(HKEY_LOCAL_MACHINE, ("SYSTEM\\CurrentControlSet\\Services\\" + name).c_str());
        *message += " and its service deleted";
    }
    Loaded loaded;
    {
        std::lock_guard lock(mutex_);
        auto it = drivers_.find(key);
        // Moved out of the table so that the driver object is destroyed outside mutex_.
        loaded = std::move(it->second);
        drivers_.erase(it);
        stop_pending_.erase(key);
    }
    // Destroyed before the use counts are read, so a device reference it might still hold doesn't
    // count. A count of 1 then means that only the local vector has the device.
    loaded.driver.reset();
    // The devices' code lives in the library: it stays loaded while anything
    // still holds one of them.
    bool free = std::all_of(devices.begin(), devices.end(),
                            [](const auto& d) { return d.use_count() == 1; });
    // The devices must be destroyed before the library is freed, since their destructors may be
    // code inside it.
    devices.clear();
    if (free && loaded.module) FreeLibrary(loaded.module);
    return STATUS_SUCCESS;
}

std::vector<std::string> Kernel::loaded_drivers() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [key, l] : drivers_) names.push_back(l.driver->name());
    return names;
}

void Kernel::register_builtin_driver(const std::string& name, DriverEntryProc entry) {
    std::lock_guard lock(mutex_);
    // Registering the same name again, in any case, replaces the earlier entry.
    builtin_[lower(name)] = entry;
}

NTSTATUS Kernel::stop_driver(const std::string& name, std::string* message) {
    std::lock_guard load(load_mutex_);
    {
        std::lock_guard lock(mutex_);
        auto it = drivers_.find(lower(name));
        if (it == drivers_.end()) {
            *message = name + " is not running";
            return STATUS_OBJECT_NAME_NOT_FOUND;
        }
        if (it->second.driver->add_device && !it->second.driver->devices().empty()) {
            *message = name + " serves device nodes";
            return STATUS_INVALID_DEVICE_STATE;
        }
        if (devices_open_locked(*it->second.driver)) {
            // The check and this insert share one hold of mutex_. A last close that comes after
            // the check must take the same lock in device_released(), so it sees the entry and the
            // stop isn't lost.
            stop_pending_.insert(lower(name));
            *message = name + " stops when its devices are closed";
            return STATUS_PENDING;
        }
    }
    // The load lock is still held, so no other load or unload gets in between; unload_locked()
    // repeats the checks itself.
    return unload_locked(name, message);
}

Kernel::DriverState Kernel::driver_state(const std::string& name) {
    std::lock_guard lock(mutex_);
    // Tested first, so a name that was never loaded, built-in or not, reads as Stopped.
    if (!drivers_.count(lower(name))) return DriverState::Stopped;
    return stop_pending_.count(lower(name)) ? DriverState::StopPending : DriverState::Running;
}

NTSTATUS Kernel::use_driver(const std::string& name,
                            const std::function<NTSTATUS(DriverObject&)>& use,
                            std::string* message) {
    std::lock_guard load(load_mutex_);
    NTSTATUS status = load_locked(name, message);
    // A driver that is loaded already is as good as one loaded just now; any other failure ends
    // the call before use is run.
    if (!NT_SUCCESS(status) && status != STATUS_IMAGE_ALREADY_LOADED) return status;
    DriverObject* driver;
    {
        std::lock_guard lock(mutex_);
        // The entry is sure to exist, since the load lock keeps it from being unloaded, so the
        // index doesn't create an empty one. The same lock keeps the driver in place until use
        // returns.
        driver = drivers_[lower(name)].driver.get();
    }
    return use(*driver);
}

void Kernel::unload_if_unused(const std::string& name) {
    std::lock_guard load(load_mutex_);
    {
        std::lock_guard lock(mutex_);
        auto it = drivers_.find(lower(name));
        // Applies only to drivers with an add_device routine: they live by their device nodes,
        // while others stay until they are stopped or unloaded by name.
        if (it == drivers_.end() || !it->second.driver->add_device ||
            !it->second.driver->devices().empty())
            return;
    }
    std::string message;
    unload_locked(name, &message);
}

void Kernel::device_released(const Device& device) {
    pnp_.device_released(device);
    {
        std::lock_guard lock(mutex_);
        if (stop_pending_.empty()) return;
    }
    // The closing thread is still inside Device::run() for this device, so unloading here could
    // pull the driver away beneath it. The worker can also wait for the load lock without holding
    // up the close.
    worker_.post([this] {
        std::lock_guard load(load_mutex_);
        std::vector<std::string> ready;
        {
            std::lock_guard lock(mutex_);
            // Names are collected first because unload_locked() takes mutex_ itself and erases
            // from this set. It also checks again: a driver whose device was reopened meanwhile
            // answers busy and stays marked for a later close.
            for (const std::string& key : stop_pending_) {
                auto it = drivers_.find(key);
                if (it != drivers_.end() && !devices_open_locked(*it->second.driver))
                    ready.push_back(it->second.driver->name());
            }
        }
        for (const std::string& n : ready) {
            std::string message;
            unload_locked(n, &message);
        }
    });
}

std::string services_registry_path(const std::string& name) {
    return "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + name;
}

MachineTime machine_time() {
    if (Machine* m = Kernel::get().machine()) return m->now();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    // Multiplying before the last division keeps fractions of a second: 1,500,000 microseconds
    // give one and a half times kMachineUnitsPerSecond.
    return static_cast<MachineTime>(ns / 1000 * kMachineUnitsPerSecond / 1000000);
}

void stall(MachineTime units) {
    if (Machine* m = Kernel::get().machine()) return m->stall(units);
    // Without a machine the stall is a real sleep of at least the converted time; half of
    // kMachineUnitsPerSecond becomes 500,000 microseconds.
    std::this_thread::sleep_for(
        std::chrono::microseconds(units * 1000000 / kMachineUnitsPerSecond));
}

}  // namespace mv::dk
