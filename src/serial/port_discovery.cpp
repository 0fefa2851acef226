/*
 * Lists the serial devices that have hardware behind them, using udev on Linux and nothing
 * elsewhere. EnumerateWithUdev scans the tty subsystem and skips nodes without a parent and empty
 * UART slots. For each kept node it fills a SerialDeviceInfo from the node, its by-id link and its
 * USB device ancestor, and DatabaseNames then adds the names the device lacks. udev handles live
 * in UdevPtr, so each is released on every return path.
 */
#include "serial/port_discovery.h"

#if defined(__linux__)
#include <libudev.h>

#include <cstdio>
#include <memory>
#include <string_view>
#endif

namespace serial {

#if defined(__linux__)

namespace {

// A single deleter whose overloads match each udev handle type, so UdevPtr<T> calls the right
// unref.
struct UdevUnref {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
  void operator()(udev_hwdb* h) const { udev_hwdb_unref(h); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevUnref>;

std::string Text(const char* value) { return value != nullptr ? std::string(value) : std::string(); }

// A USB id attribute: exactly four hexadecimal digits ("067b").
bool ParseUsbId(const char* text, std::uint16_t& out) {
  if (text == nullptr) return false;
  const std::string_view s(text);
  if (s.size() != 4) return false;
  unsigned value = 0;
  for (const char c : s) {
    unsigned digit = 16;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    // digit stays 16 when no range matched, which marks a character that is not hexadecimal; out
    // is then left untouched.
    if (digit == 16) return false;
    value = value * 16 + digit;
  }
  out = static_cast<std::uint16_t>(value);
  return true;
}

// A UART port of the serial core carries its port type; 0 is the driver's "unknown":
// no UART answered at that address.
bool IsEmptyUartSlot(udev_device* tty) {
  const char* type = udev_device_get_sysattr_value(tty, "type");
  // A missing type attribute counts as occupied; only the exact text "0" is skipped, so ports
  // outside the serial core are kept.
  return type != nullptr && std::string_view(type) == "0";
}

// The stable name udev gives the node under /dev/serial/by-id, if any.
std::string ByIdLink(udev_device* tty) {
  constexpr std::string_view kById = "/dev/serial/by-id/";
  for (udev_list_entry* e = udev_device_get_devlinks_list_entry(tty); e != nullptr; e = udev_list_entry_get_next(e)) {
    const char* link = udev_list_entry_get_name(e);
    // The first link under the by-id directory wins; any others are ignored.
    if (link != nullptr && std::string_view(link).substr(0, kById.size()) == kById) return link;
  }
  return {};
}

// The hardware database's names for a USB device: from udev's properties of the node
// (set when udev handled it), else asked of the database directly.
void DatabaseNames(udev* u, udev_device* tty, udev_device* usb, SerialDeviceInfo& info) {
  // The tty node is read before the USB device, and a name once found is not replaced.
  for (udev_device* d : {tty, usb}) {
    if (d == nullptr) continue;
    if (info.databaseMaker.empty())
      info.databaseMaker = Text(udev_device_get_property_value(d, "ID_VENDOR_FROM_DATABASE"));
    if (info.databaseProduct.empty())
      info.databaseProduct = Text(udev_device_get_property_value(d, "ID_MODEL_FROM_DATABASE"));
  }
  // The database is asked only when the USB ids are known and at least one name is still missing.
  if (!info.hasIds || (!info.databaseMaker.empty() && !info.databaseProduct.empty())) return;
  const UdevPtr<udev_hwdb> hwdb(udev_hwdb_new(u));
  if (!hwdb) return;
  char modalias[32];
  // E.g. vendor 0x1234 and product 0xabcd give "usb:v1234pABCD"; the 14 characters and terminator
  // fit in 32 bytes.
  std::snprintf(modalias, sizeof modalias, "usb:v%04Xp%04X", static_cast<unsigned>(info.vendorId),
                static_cast<unsigned>(info.productId));
  for (udev_list_entry* e = udev_hwdb_get_properties_list_entry(hwdb.get(), modalias, 0); e != nullptr;
       e = udev_list_entry_get_next(e)) {
    const char* name = udev_list_entry_get_name(e);
    const std::string_view key = name != nullptr ? name : "";
    if (key == "ID_VENDOR_FROM_DATABASE" && info.databaseMaker.empty())
      info.databaseMaker = Text(udev_list_entry_get_value(e));
    else if (key == "ID_MODEL_FROM_DATABASE" && info.databaseProduct.empty())
      info.databaseProduct = Text(udev_list_entry_get_value(e));
  }
}

std::vector<SerialDeviceInfo> EnumerateWithUdev() {
  std::vector<SerialDeviceInfo> found;
  const UdevPtr<udev> u(udev_new());
  if (!u) return found;
  const UdevPtr<udev_enumerate> en(udev_enumerate_new(u.get()));
  // A failed enumerator, filter or scan yields the empty list rather than an error.
  if (!en || udev_enumerate_add_match_subsystem(en.get(), "tty") < 0 || udev_enumerate_scan_devices(en.get()) < 0)
    return found;
  for (udev_list_entry* e = udev_enumerate_get_list_entry(en.get()); e != nullptr; e = udev_list_entry_get_next(e)) {
    const char* syspath = udev_list_entry_get_name(e);
    if (syspath == nullptr) continue;
    const UdevPtr<udev_device> tty(udev_device_new_from_syspath(u.get(), syspath));
    if (!tty) continue;
    const char* node = udev_device_get_devnode(tty.get());
    // Virtual terminals, consoles and pseudo-terminals have no parent device.
    if (node == nullptr || udev_device_get_parent(tty.get()) == nullptr || IsEmptyUartSlot(tty.get())) continue;

    SerialDeviceInfo info;
    info.path = node;
    info.byIdPath = ByIdLink(tty.get());
    // Owned by the tty device; not to be unreferenced.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty.get(), "usb", "usb_device");
    if (usb != nullptr) {
      info.product = Text(udev_device_get_sysattr_value(usb, "product"));
      info.maker = Text(udev_device_get_sysattr_value(usb, "manufacturer"));
      info.hasIds = ParseUsbId(udev_device_get_sysattr_value(usb, "idVendor"), info.vendorId) &&
                    ParseUsbId(udev_device_get_sysattr_value(usb, "idProduct"), info.productId);
      // If either id fails to parse, both are reset, so hasIds false always comes with zero ids.
      if (!info.hasIds) info.vendorId = info.productId = 0;
    }
    // Runs for non-USB ports too: with usb null only the tty's properties are read, and the
    // database lookup is skipped because hasIds is false.
    DatabaseNames(u.get(), tty.get(), usb, info);
    found.push_back(std::move(info));
  }
  return found;
}

}  // namespace

// The function itself is returned, so every call of the source scans again.
DeviceSource DefaultDeviceSource() { return EnumerateWithUdev; }

#else

DeviceSource DefaultDeviceSource() {
  // On other platforms the source always returns an empty list.
  return [] { return std::vector<SerialDeviceInfo>(); };
}

#endif

// Builds the platform source and calls it once, so each call scans afresh.
std::vector<SerialDeviceInfo> DiscoverSerialDevices() { return DefaultDeviceSource()(); }

}  // namespace serial
