#pragma once

#include <map>
#include <string>

namespace serial {

// Maps the port names the user picks ("COM1".."COM4", or a device path) to devices.
// Explicit mappings (from --port COMn=DEVICE or a test) win; otherwise "COMn" maps to the
// platform default (/dev/ttyS<n-1> on Linux) and any other name is used as a device path.
class PortNameTable {
 public:
  void Map(const std::string& portName, const std::string& device);
  void Unmap(const std::string& portName);

  // The device to open for `portName`.
  std::string Resolve(const std::string& portName) const;

  // The platform default device of "COMn", or empty when the name is not COMn.
  static std::string DefaultDevice(const std::string& portName);

  const std::map<std::string, std::string>& Mappings() const { return m_map; }

 private:
  std::map<std::string, std::string> m_map;
};

}  // namespace serial
