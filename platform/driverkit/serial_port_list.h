// The system's list of serial ports, as programs that look for COM ports read
// it: HKLM SYSTEM\CurrentControlSet\Services\Serial\Enum with "Count" and,
// for each port i from 0, the value "i" naming its device instance; each
// instance's key under SYSTEM\CurrentControlSet\Enum holds its
// "FriendlyName" and its "Device Parameters" subkey the "PortName"
// ("COM3"). The list holds the ports of the serial service while it runs
// (its friendly names "Communications Port (COMn)") and the plug-and-play
// devices that the system lists as serial ports (a PC card on 2000 and XP,
// with the name its node gives), and is written again at every change.
#pragma once

#include <string>
#include <vector>

namespace mv::dk {

// The serial service's ports by number (COM1 is 1); empty when it stops.
void set_service_ports(const std::vector<int>& ports);
// A plug-and-play device listed as the port `port_name` ("COM3").
void add_listed_port(const std::string& instance_id, const std::string& port_name,
                     const std::string& friendly_name);
void remove_listed_port(const std::string& instance_id);

}  // namespace mv::dk
