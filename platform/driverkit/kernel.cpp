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
    return "0123456789ABCDEF"[v & 15];
}

std::string status_text(NTSTATUS status) {
    std::string s = "0x";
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
    if (name.empty() || name.find_first_of("\\/") != std::string::npos) {
        *message = "bad driver name";
        return STATUS_OBJECT_NAME_INVALID;
    }
    return load_image(name, image_path(name), services_registry_path(name), message);
}

NTSTATUS Kernel::load_virtual_device(const std::string& name, std::string* message) {
    if (name.empty() || name.find_first_of("\\/.") != std::string::npos) {
        *message = "bad virtual device name";
        return STATUS_OBJECT_NAME_INVALID;
    }
    return load_image(name + ".vxd", platform::system_directory() + "\\" + name + ".vxd",
                      "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\VxD\\" + name,
                      message);
}

NTSTATUS Kernel::load_image(const std::string& name, const std::string& path,
                            const std::string& registry_path, std::string* message) {
    std::lock_guard load(load_mutex_);
    std::string key = lower(name);
    {
        std::lock_guard lock(mutex_);
        if (drivers_.count(key)) {
            *message = name + " is loaded already";
            return STATUS_IMAGE_ALREADY_LOADED;
        }
    }
    HMODULE module = LoadLibrary(path.c_str());
    if (!module) {
        *message = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    auto entry = reinterpret_cast<DriverEntryProc>(GetProcAddress(module, "DriverEntry"));
    if (!entry) {
        FreeLibrary(module);
        *message = path + " has no DriverEntry";
        return STATUS_INVALID_IMAGE_FORMAT;
    }
    auto driver = std::make_unique<DriverObject>(name, registry_path);
    NTSTATUS status = entry(driver.get(), registry_path.c_str());
    if (!NT_SUCCESS(status)) {
        take_devices_away(*driver);
        bool free = std::all_of(driver->devices().begin(), driver->devices().end(),
                                [](const auto& d) { return d.use_count() == 1; });
        driver.reset();
        if (free) FreeLibrary(module);
        *message = name + " failed to start: status " + status_text(status);
        return status;
    }
    *message = name + " loaded from " + path;
    std::lock_guard lock(mutex_);
    drivers_[key] = {std::move(driver), module};
    return status;
}

void Kernel::take_devices_away(DriverObject& driver) {
    std::vector<std::shared_ptr<Device>> devices = driver.devices();
    for (auto& d : devices) driver.remove_device(d);
}

NTSTATUS Kernel::unload_driver(const std::string& name, std::string* message) {
    std::lock_guard load(load_mutex_);
    Loaded loaded;
    {
        std::lock_guard lock(mutex_);
        auto it = drivers_.find(lower(name));
        if (it == drivers_.end()) {
            *message = name + " is not loaded";
            return STATUS_OBJECT_NAME_NOT_FOUND;
        }
        for (const auto& d : it->second.driver->devices()) {
            if (d->open_files() > 0 || d->outstanding() > 0) {
                *message = name + ": " + d->name() + " is open";
                return STATUS_DEVICE_BUSY;
            }
        }
        loaded = std::move(it->second);
        drivers_.erase(it);
    }
    if (loaded.driver->unload) loaded.driver->unload(*loaded.driver);
    std::vector<std::shared_ptr<Device>> devices = loaded.driver->devices();
    take_devices_away(*loaded.driver);
    loaded.driver.reset();
    // The devices' code lives in the library: it stays loaded while anything
    // still holds one of them.
    bool free = std::all_of(devices.begin(), devices.end(),
                            [](const auto& d) { return d.use_count() == 1; });
    devices.clear();
    if (free) FreeLibrary(loaded.module);
    *message = name + " unloaded";
    return STATUS_SUCCESS;
}

std::vector<std::string> Kernel::loaded_drivers() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [key, l] : drivers_) names.push_back(l.driver->name());
    return names;
}

std::string services_registry_path(const std::string& name) {
    return "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + name;
}

MachineTime machine_time() {
    if (Machine* m = Kernel::get().machine()) return m->now();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    return static_cast<MachineTime>(ns / 1000 * kMachineUnitsPerSecond / 1000000);
}

void stall(MachineTime units) {
    if (Machine* m = Kernel::get().machine()) return m->stall(units);
    std::this_thread::sleep_for(
        std::chrono::microseconds(units * 1000000 / kMachineUnitsPerSecond));
}

}  // namespace mv::dk
