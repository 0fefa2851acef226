/*
 * Checks how a port name becomes a device path. An explicit mapping wins first. Otherwise COMn,
 * for n of 1 or more, becomes /dev/ttyS(n-1), and any other name is used as given, case included.
 * Unmap drops a mapping so the default returns.
 */
#include "serial/port_names.h"

#include <gtest/gtest.h>

namespace {

TEST(PortNameTable, ResolvesComNamesMappingsAndPaths) {
  serial::PortNameTable table;
  table.Map("COM2", "/dev/pts/7");

  struct Case {
    const char* name;
    const char* device;
  };
  const Case cases[] = {
      {"COM1", "/dev/ttyS0"},
      {"COM4", "/dev/ttyS3"},
      {"COM12", "/dev/ttyS11"},
      {"COM2", "/dev/pts/7"},         // an explicit mapping wins over the default
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},  // other names are device paths
      {"COM", "COM"},                 // not COMn: used as given
      {"COM0", "COM0"},
      {"COMx", "COMx"},
      {"COM1x", "COM1x"},
      {"com1", "com1"},
  };
  // COM12 shows that n may have several digits: 12 - 1 gives ttyS11.
  for (const Case& c : cases) EXPECT_EQ(table.Resolve(c.name), c.device) << c.name;
}

TEST(PortNameTable, DefaultDeviceOnlyForComN) {
  for (const char* junk : {"", "COM", "COM0", "COMx", "COM-1", "XCOM1", "COM 1"}) {
    EXPECT_EQ(serial::PortNameTable::DefaultDevice(junk), "") << '"' << junk << '"';
  }
  EXPECT_EQ(serial::PortNameTable::DefaultDevice("COM3"), "/dev/ttyS2");
}

TEST(PortNameTable, UnmapRestoresTheDefault) {
  serial::PortNameTable table;
  table.Map("COM1", "/dev/pts/3");
  ASSERT_EQ(table.Resolve("COM1"), "/dev/pts/3");
  table.Unmap("COM1");
  EXPECT_EQ(table.Resolve("COM1"), "/dev/ttyS0");
  EXPECT_TRUE(table.Mappings().empty());
}

}  // namespace
