/*
 * Reads a driver's settings from the Parameters subkey of its registry path and brings the port
 * name to one spelling, so "com2" and "COM2" come out alike.
 */
#include "kernel/lmntdrv/driver_parameters.h"

#include <cctype>

#include "platform/driverkit/registry_key.h"

namespace mv::kernel {

std::string canonical_port_name(const std::string& text) {
    // Room for "COM" and one to ten digits; text of any other form goes back unchanged, not as an
    // error.
    if (text.size() < 4 || text.size() > 13) return text;
    for (std::size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != "COM"[i]) return text;
    unsigned long number = 0;
    for (std::size_t i = 3; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return text;
        number = number * 10 + static_cast<unsigned long>(text[i] - '0');
    }
    // Rebuilding from the number also drops leading zeros: "com02" gives 2, then "COM2".
    return "COM" + std::to_string(number);
}

DriverParameters read_driver_parameters(const std::string& registry_path) {
    DriverParameters p;
    dk::RegistryKey key;
    if (!NT_SUCCESS(key.open(registry_path + "\\Parameters"))) return p;
    p.key_found = true;
    key.query_dword("TraceDevice", &p.trace_device);
    key.query_dword("TraceOutputLevel", &p.trace_output_level);
    key.query_dword("TraceBreakLevel", &p.trace_break_level);
    key.query_dword("NoExclusive", &p.no_exclusive);
    std::string port;
    DWORD number = 0;
    // Text wins; if it is missing or empty, a number is tried, 3 giving "COM3". If neither can be
    // read, com_port keeps its default.
    if (NT_SUCCESS(key.query_string("ComPort", &port)) && !port.empty())
        p.com_port = canonical_port_name(port);
    else if (NT_SUCCESS(key.query_dword("ComPort", &number)))
        p.com_port = "COM" + std::to_string(number);
    return p;
}

}  // namespace mv::kernel
