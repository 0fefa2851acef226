/*
 * Maps port names to the devices to open. An explicit mapping wins; otherwise a COMn name becomes
 * the platform's device, and any other name is used as it is.
 */
#include "serial/port_names.h"

#include <cctype>

namespace serial {

void PortNameTable::Map(const std::string& portName, const std::string& device) { m_map[portName] = device; }

void PortNameTable::Unmap(const std::string& portName) { m_map.erase(portName); }

std::string PortNameTable::DefaultDevice(const std::string& portName) {
  if (portName.size() < 4 || portName.compare(0, 3, "COM") != 0) return {};
  int n = 0;
  for (std::size_t i = 3; i < portName.size(); ++i) {
    // Refusing any further digit once n exceeds 999 keeps n at most 9999; COM0 passes here and is
    // refused below.
    if (!std::isdigit(static_cast<unsigned char>(portName[i])) || n > 999) return {};
    n = n * 10 + (portName[i] - '0');
  }
  if (n < 1) return {};
#if defined(_WIN32)
  return n < 10 ? portName : "\\\\.\\" + portName;
#else
  // E.g. COM1 gives /dev/ttyS0.
  return "/dev/ttyS" + std::to_string(n - 1);
#endif
}

std::string PortNameTable::Resolve(const std::string& portName) const {
  if (auto it = m_map.find(portName); it != m_map.end()) return it->second;
  std::string device = DefaultDevice(portName);
  return device.empty() ? portName : device;
}

}  // namespace serial
