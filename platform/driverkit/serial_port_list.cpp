/*
 * Keeps two lists of serial ports in memory, one replaced as a whole for the service and one
 * edited by device instance, and mirrors both into the registry. Each change takes g_lock, edits
 * its list and writes the registry list anew, service ports first. Numbers follow position, so
 * removing a port renumbers those after it.
 */
#include "platform/driverkit/serial_port_list.h"

#include <cstdio>
#include <mutex>

#include "platform/core/win_errors.h"
#include "platform/registry/registry.h"

namespace mv::dk {
namespace {

constexpr const char* kListKey = "SYSTEM\\CurrentControlSet\\Services\\Serial\\Enum";
constexpr const char* kEnumKey = "SYSTEM\\CurrentControlSet\\Enum\\";

struct ListedPort {
    std::string instance;
    std::string port_name;
    std::string friendly_name;
};

std::mutex g_lock;
std::vector<ListedPort> g_service;
std::vector<ListedPort> g_devices;

// The size includes the terminating null, which REG_SZ data is expected to carry.
void set_text(HKEY key, const char* name, const std::string& text) {
    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                  static_cast<DWORD>(text.size() + 1));
}

// Writes the port's own device key. That key outlives the port's place in the list, because
// write_list deletes only the list key.
void write_instance(const ListedPort& p) {
    HKEY device = 0;
    if (RegCreateKey(HKEY_LOCAL_MACHINE, (kEnumKey + p.instance).c_str(), &device) != ERROR_SUCCESS)
        return;
    set_text(device, "FriendlyName", p.friendly_name);
    HKEY parameters = 0;
    if (RegCreateKey(device, "Device Parameters", &parameters) == ERROR_SUCCESS) {
        set_text(parameters, "PortName", p.port_name);
        RegCloseKey(parameters);
    }
    RegCloseKey(device);
}

// Under g_lock.
void write_list() {
    // Deleting first clears numbered values left from a longer list. With no ports at all, the key
    // stays absent rather than holding a Count of 0.
    RegDeleteTree(HKEY_LOCAL_MACHINE, kListKey);
    if (g_service.empty() && g_devices.empty()) return;
    HKEY list = 0;
    if (RegCreateKey(HKEY_LOCAL_MACHINE, kListKey, &list) != ERROR_SUCCESS) return;
    DWORD count = 0;
    for (const auto* ports : {&g_service, &g_devices})
        for (const ListedPort& p : *ports) {
            write_instance(p);
            set_text(list, std::to_string(count).c_str(), p.instance);
            ++count;
        }
    RegSetValueEx(list, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
    RegCloseKey(list);
}

}  // namespace

void set_service_ports(const std::vector<int>& ports) {
    std::lock_guard lock(g_lock);
    g_service.clear();
    for (int port : ports) {
        char instance[32];
        // Instances count from 0 while ports count from 1, so COM3 becomes Root\Ports\0002.
        std::snprintf(instance, sizeof instance, "Root\\Ports\\%04d", port - 1);
        const std::string name = "COM" + std::to_string(port);
        g_service.push_back({instance, name, "Communications Port (" + name + ")"});
    }
    write_list();
}

void add_listed_port(const std::string& instance_id, const std::string& port_name,
                     const std::string& friendly_name) {
    std::lock_guard lock(g_lock);
    // Adding an instance again replaces its entry and moves it to the end, so a device is not
    // listed twice.
    std::erase_if(g_devices, [&](const ListedPort& p) { return p.instance == instance_id; });
    g_devices.push_back({instance_id, port_name, friendly_name});
    write_list();
}

void remove_listed_port(const std::string& instance_id) {
    std::lock_guard lock(g_lock);
    // An unknown instance removes nothing, but the registry is still rewritten.
    std::erase_if(g_devices, [&](const ListedPort& p) { return p.instance == instance_id; });
    write_list();
}

}  // namespace mv::dk
