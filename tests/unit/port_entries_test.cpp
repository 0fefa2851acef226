// The port list's entries built from the devices a source reports, the texts of a port
// that cannot be opened, and the machine's own devices through udev.

#include "serial/port_entries.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "serial/port_discovery.h"

namespace {

using serial::PortEntry;
using serial::SerialDeviceInfo;

// Builds a device as a USB adapter reports it: both names, the IDs with hasIds set, and an
// optional by-id path.
SerialDeviceInfo Usb(std::string path, std::string product, std::string maker, std::uint16_t vid, std::uint16_t pid,
                     std::string byId = {}) {
  SerialDeviceInfo d;
  d.path = std::move(path);
  d.product = std::move(product);
  d.maker = std::move(maker);
  d.hasIds = true;
  d.vendorId = vid;
  d.productId = pid;
  d.byIdPath = std::move(byId);
  return d;
}

// The label reads "path - product by maker (vid:pid)", with each ID as four lowercase hex digits.
// The maker part is dropped when the product already contains it, ignoring case, and when no maker
// is known. The tool tip is the by-id path.
TEST(PortEntries, LabelNamesTheDeviceWithWhatTheSystemKnowsOfIt) {
  const std::string byId = "/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0";
  SerialDeviceInfo databaseOnly = Usb("/dev/ttyUSB1", "", "", 0x067b, 0x2303);
  databaseOnly.databaseProduct = "PL2303 Serial Port / Mobile Action MA-8910P";
  databaseOnly.databaseMaker = "Prolific Technology, Inc.";
  SerialDeviceInfo mixed = Usb("/dev/ttyUSB3", "CP2102N USB to UART Bridge", "", 0x10c4, 0xea60);
  mixed.databaseProduct = "CP210x UART Bridge";
  mixed.databaseMaker = "Silicon Labs";
  // A built-in port has no IDs and no names, so its label is its path alone.
  SerialDeviceInfo builtIn;
  builtIn.path = "/dev/ttyS0";
  builtIn.byIdPath = "";

  const struct {
    SerialDeviceInfo device;
    std::string label;
    std::string toolTip;
  } cases[] = {
      {Usb("/dev/ttyUSB0", "USB-Serial Controller", "Prolific Technology Inc.", 0x067b, 0x2303, byId),
       "/dev/ttyUSB0 - USB-Serial Controller by Prolific Technology Inc. (067b:2303)", byId},
      // The product already names its maker.
      {Usb("/dev/ttyUSB4", "FTDI FT232R USB UART", "ftdi", 0x0403, 0x6001),
       "/dev/ttyUSB4 - FTDI FT232R USB UART (0403:6001)", ""},
      // No strings of its own: the hardware database's names.
      {databaseOnly,
       "/dev/ttyUSB1 - PL2303 Serial Port / Mobile Action MA-8910P by Prolific Technology, Inc. (067b:2303)", ""},
      // Each name falls back on its own.
      {mixed, "/dev/ttyUSB3 - CP2102N USB to UART Bridge by Silicon Labs (10c4:ea60)", ""},
      {Usb("/dev/ttyACM0", "", "Arduino (www.arduino.cc)", 0x2341, 0x0043),
       "/dev/ttyACM0 - Arduino (www.arduino.cc) (2341:0043)", ""},
      // No names anywhere: the numbers, then the bare path.
      {Usb("/dev/ttyUSB2", "", "", 0x1a86, 0x7523), "/dev/ttyUSB2 (1a86:7523)", ""},
      {builtIn, "/dev/ttyS0", ""},
      // Names from outside are made fit for one line.
      {Usb("/dev/ttyUSB5", "  Evil\nName\t\x1b[2J ", "\r\n", 0xffff, 0x0001),
       "/dev/ttyUSB5 - Evil Name [2J (ffff:0001)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const PortEntry entry = serial::PortEntryFor(c.device);
    EXPECT_EQ(entry.name, c.device.path) << "the connection opens the path";
    EXPECT_EQ(entry.label, c.label);
    EXPECT_EQ(entry.toolTip, c.toolTip);
  }
}

// Runs of spaces and control bytes collapse into one space, and the ends are trimmed. The text is
// then cut to max bytes on a character boundary and trimmed again: "word " followed by z's, cut at
// 5, leaves "word " and ends as "word".
TEST(PortEntries, OutsideTextsAreBoundedWithoutSplittingACharacter) {
  const std::string e = "\xC3\xA9";  // é, two bytes
  const struct {
    std::string in;
    std::size_t max;
    std::string out;
  } cases[] = {
      {"plain", 64, "plain"},
      {"", 64, ""},
      {" \t\x7f ", 64, ""},
      {"a  b\n\nc", 64, "a b c"},
      {std::string(100, 'x'), 64, std::string(64, 'x')},
      {std::string(63, 'x') + e, 64, std::string(63, 'x')},            // é would cross the limit
      {std::string(62, 'x') + e + "y", 64, std::string(62, 'x') + e},  // é fits exactly
      {"word " + std::string(70, 'z'), 5, "word"},                     // no space left at the end
      {"abc", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(serial::CleanDeviceText(c.in, c.max), c.out);
  }
  // Product and maker are each cut to 64 bytes in the label. The 1018-byte by-id path is cut to
  // kMaxDevicePathBytes in the tool tip.
  SerialDeviceInfo longName = Usb("/dev/ttyUSB0", std::string(500, 'p'), std::string(500, 'm'), 1, 2);
  longName.byIdPath = "/dev/serial/by-id/" + std::string(1000, 'i');
  const PortEntry entry = serial::PortEntryFor(longName);
  EXPECT_EQ(entry.label, "/dev/ttyUSB0 - " + std::string(64, 'p') + " by " + std::string(64, 'm') + " (0001:0002)");
  EXPECT_EQ(entry.toolTip.size(), serial::kMaxDevicePathBytes);
}

// Digit runs in a path compare as numbers, so ttyUSB2 comes before ttyUSB10, and ttyUSB02 lands
// just before ttyUSB2. The empty path and the relative ttyUSB7 are left out, and a repeated path
// keeps only its first report.
TEST(PortEntries, DevicesComeInNaturalOrderOncePerPath) {
  SerialDeviceInfo relative;
  relative.path = "ttyUSB7";
  const std::vector<SerialDeviceInfo> devices = {
      Usb("/dev/ttyUSB10", "ten", "", 1, 10),
      Usb("/dev/ttyS0", "", "", 0, 0),
      Usb("/dev/ttyUSB2", "two", "", 1, 2),
      Usb("/dev/ttyACM0", "acm", "", 1, 3),
      Usb("/dev/ttyUSB2", "two again", "", 1, 2),
      Usb("/dev/ttyUSB02", "leading zero", "", 1, 2),
      Usb("", "no path", "", 1, 4),
      relative,
  };
  std::vector<std::string> names, labels;
  for (const PortEntry& e : serial::DevicePortEntries(devices)) {
    names.push_back(e.name);
    labels.push_back(e.label);
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB02", "/dev/ttyUSB2", "/dev/ttyUSB10"}));
  EXPECT_EQ(labels[3], "/dev/ttyUSB2 - two (0001:0002)") << "the first report of a path wins";
}

// Each error number becomes "path: reason". The reason is the system's text, except that busy
// errors say the port is in use. Permission errors end with the dialout remedy instead of a
// period, and 0 gives no text at all.
TEST(PortEntries, OpenFailuresSayWhyByErrorNumber) {
  const std::string fix = "; add your user to the 'dialout' group, then log in again.";
  const struct {
    int error;
    std::string text;
  } cases[] = {
      {0, ""},
      {ENOENT, "/dev/ttyUSB0: No such file or directory."},
      {EACCES, "/dev/ttyUSB0: Permission denied" + fix},
      {EPERM, "/dev/ttyUSB0: Operation not permitted" + fix},
      {EBUSY, "/dev/ttyUSB0: in use by another program."},
      {EWOULDBLOCK, "/dev/ttyUSB0: in use by another program."},
      {ENOTTY, "/dev/ttyUSB0: Inappropriate ioctl for device."},
      {EIO, "/dev/ttyUSB0: Input/output error."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(serial::OpenErrorDetails("/dev/ttyUSB0", c.error), c.text);
  }
}

// Whatever this machine has, udev's answer holds only real device nodes: no console, no
// virtual terminal, no pseudo-terminal.
TEST(SerialDiscovery, TheMachinesDevicesAreNodesWithHardwareBehindThem) {
  // Runs on the real machine through udev, so it may find no devices and then check nothing. rfind
  // with position 0 tests for a prefix.
  for (const SerialDeviceInfo& d : serial::DiscoverSerialDevices()) {
    SCOPED_TRACE(d.path);
    EXPECT_EQ(d.path.rfind("/dev/", 0), 0u);
    for (const char* virtualNode : {"/dev/tty", "/dev/console", "/dev/ptmx", "/dev/tty0", "/dev/tty1"})
      EXPECT_NE(d.path, virtualNode);
    if (!d.byIdPath.empty()) {
      EXPECT_EQ(d.byIdPath.rfind("/dev/serial/by-id/", 0), 0u);
    }
    // A device without IDs must leave both numbers at zero.
    EXPECT_TRUE(d.hasIds || (d.vendorId == 0 && d.productId == 0));
  }
}

}  // namespace
