#pragma once

#include <string>
#include <vector>

namespace serial {

// Serial devices present on this machine that a user may pick besides COM1..COM4: on
// Linux the USB adapters (/dev/ttyUSB*, /dev/ttyACM*) and the /dev/ttyS* ports that
// answer a terminal query, sorted by name. Empty elsewhere.
std::vector<std::string> DiscoverSerialDevices();

}  // namespace serial
