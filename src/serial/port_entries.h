#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "serial/port_discovery.h"

namespace serial {

// One entry of the port list: what the user reads, what the connection calls the port
// (and resolves to the device to open), and the entry's tool tip.
struct PortEntry {
  std::string name;     // "COM1", or a device path
  std::string label;    // the text shown
  std::string toolTip;  // empty for none
  bool operator==(const PortEntry&) const = default;
};

// Longest product or maker name shown, in bytes; longer ones are cut at a character.
constexpr std::size_t kMaxDeviceTextBytes = 64;
// Longest path shown (label and tool tip).
constexpr std::size_t kMaxDevicePathBytes = 255;

// A text from outside made fit for one line of a list: control characters become
// spaces, runs of spaces one, no space at either end, at most `maxBytes` bytes without
// splitting a UTF-8 sequence.
std::string CleanDeviceText(std::string_view text, std::size_t maxBytes);

// The entry of one device. The label is
//   PATH - PRODUCT by MAKER (vvvv:pppp)
// where PRODUCT and MAKER are the device's own names, each replaced by the hardware
// database's when the device reports none; " by MAKER" is left out when there is no
// maker or the product already starts with it; the numbers are the USB vendor and
// product in lower-case hexadecimal, left out when unknown; with no names at all the
// label is "PATH (vvvv:pppp)", or the bare path. The tool tip is the by-id link.
PortEntry PortEntryFor(const SerialDeviceInfo& device);

// The entries of `devices` in natural order of their paths (ttyUSB2 before ttyUSB10),
// one per path; devices without an absolute path are left out.
std::vector<PortEntry> DevicePortEntries(const std::vector<SerialDeviceInfo>& devices);

// What the system said when `device` could not be opened, for the line under "Cannot
// open the port: NAME": "DEVICE: REASON." with the remedy of a permission error, or
// "DEVICE: in use by another program." when another program holds it. `error` is an
// errno value; 0 (unknown) gives an empty text.
std::string OpenErrorDetails(std::string_view device, int error);

}  // namespace serial
