#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace serial {

// One serial device of this machine as the system describes it. Every text comes from
// outside (a USB descriptor, the hardware database, a link name) and is shown only after
// PortEntryFor has cleaned and bounded it.
struct SerialDeviceInfo {
  std::string path;             // the node to open: /dev/ttyUSB0
  std::string product;          // what the device calls itself (USB product string), may be empty
  std::string maker;            // its maker's name (USB manufacturer string), may be empty
  std::string databaseProduct;  // the hardware database's names for its numbers, used when
  std::string databaseMaker;    // the device reports none of its own
  std::string byIdPath;         // the stable /dev/serial/by-id/... link, empty when none
  bool hasIds = false;          // vendorId and productId are known (USB)
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};

// Lists the serial devices present now. The port list calls it each time it is filled,
// so an adapter plugged in or pulled out since is seen without a restart. Tests and
// other platforms put their own here.
using DeviceSource = std::function<std::vector<SerialDeviceInfo>()>;

// The platform's source. On Linux it asks udev for the devices of the tty subsystem
// that have hardware behind them:
// - consoles, virtual terminals and pseudo-terminals (no parent device) are left out;
// - a UART port of the serial core (ttyS*, ttyAMA*, ...) counts only when the driver
//   found a UART there: the 8250 driver registers placeholder ports (ttyS1..ttyS31 on
//   most PCs) whose port type stays unknown, and those are left out without opening
//   them;
// - for a USB adapter, the strings and numbers come from its USB device, the names
//   from the hardware database when the device carries none, and the by-id link from
//   udev's links of the node.
// Elsewhere it finds nothing (COM1..COM4 are still offered).
DeviceSource DefaultDeviceSource();

// DefaultDeviceSource()(), in the order found.
std::vector<SerialDeviceInfo> DiscoverSerialDevices();

}  // namespace serial
