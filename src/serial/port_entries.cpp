/*
 * Turns discovered devices into port-list entries, and open failures into a line of text.
 * DevicePortEntries keeps devices with absolute paths, sorts them naturally, drops repeated paths
 * and builds each entry with PortEntryFor. PortEntryFor passes every outside text through
 * CleanDeviceText before it reaches a label or tool tip.
 */
#include "serial/port_entries.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <system_error>

namespace serial {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Orders ttyUSB2 before ttyUSB10: runs of digits compare as numbers (of any length),
// everything else byte by byte.
bool NaturalLess(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      while (i < a.size() && a[i] == '0') ++i;
      while (j < b.size() && b[j] == '0') ++j;
      std::size_t ei = i, ej = j;
      while (ei < a.size() && IsDigit(a[ei])) ++ei;
      while (ej < b.size() && IsDigit(b[ej])) ++ej;
      // After leading zeros, a longer digit run is the larger number; e.g. "10" against "2":
      // lengths 2 and 1, so "2" comes first. Runs of equal length compare digit by digit.
      if (ei - i != ej - j) return ei - i < ej - j;
      if (const int c = a.substr(i, ei - i).compare(b.substr(j, ej - j)); c != 0) return c < 0;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  // When one text runs out first, the one with less left is smaller. Skipped zeros can leave
  // "ttyS01" and "ttyS1" tied here, and the plain compare then orders them.
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  return a < b;  // equal but for leading zeros: still a strict order
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  return true;
}

}  // namespace

std::string CleanDeviceText(std::string_view text, std::size_t maxBytes) {
  std::string out;
  out.reserve(std::min(text.size(), maxBytes));
  bool space = false;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Control characters, DEL and spaces only set a flag. A single space is written before the
    // next kept character, so runs collapse and no space leads or trails.
    if (c < 0x20 || c == 0x7F || c == ' ') {
      space = !out.empty();
      continue;
    }
    if (space) {
      out.push_back(' ');
      space = false;
    }
    out.push_back(ch);
    // The loop stops one byte past the limit, so the cut below can see whether that byte begins a
    // new character.
    if (out.size() > maxBytes) break;
  }
  if (out.size() > maxBytes) {
    // Cut before the sequence that crosses the limit: back over its continuation bytes.
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    // E.g. maxBytes 4 and "abc" followed by the two-byte é (C3 A9): out is 5 bytes, out[4] is the
    // continuation byte A9, cut backs up to 3 (C3), and the result is "abc".
    out.resize(cut);
    while (!out.empty() && out.back() == ' ') out.pop_back();
  }
  return out;
}

PortEntry PortEntryFor(const SerialDeviceInfo& device) {
  PortEntry entry;
  entry.name = device.path;
  std::string product = CleanDeviceText(device.product, kMaxDeviceTextBytes);
  // The device's own name wins; the database's is used only when cleaning leaves nothing.
  if (product.empty()) product = CleanDeviceText(device.databaseProduct, kMaxDeviceTextBytes);
  std::string maker = CleanDeviceText(device.maker, kMaxDeviceTextBytes);
  if (maker.empty()) maker = CleanDeviceText(device.databaseMaker, kMaxDeviceTextBytes);

  std::string description = product;
  // E.g. product "Serial Adapter" with maker "serial" gives "Serial Adapter"; with maker "Example"
  // it gives "Serial Adapter by Example"; with no product it gives the maker alone.
  if (!maker.empty() && !StartsWithNoCase(product, maker))
    description = product.empty() ? maker : product + " by " + maker;

  entry.label = CleanDeviceText(device.path, kMaxDevicePathBytes);
  if (!description.empty()) entry.label += " - " + description;
  if (device.hasIds) {
    char ids[16];
    // " (vvvv:pppp)" is 12 characters plus the terminator, within 16 bytes.
    std::snprintf(ids, sizeof ids, " (%04x:%04x)", static_cast<unsigned>(device.vendorId),
                  static_cast<unsigned>(device.productId));
    entry.label += ids;
  }
  entry.toolTip = CleanDeviceText(device.byIdPath, kMaxDevicePathBytes);
  return entry;
}

std::vector<PortEntry> DevicePortEntries(const std::vector<SerialDeviceInfo>& devices) {
  std::vector<const SerialDeviceInfo*> order;
  order.reserve(devices.size());
  for (const SerialDeviceInfo& d : devices)
    if (!d.path.empty() && d.path.front() == '/') order.push_back(&d);
  // The sort is stable, so among identical paths the one found first stays first, and the set
  // below drops the later ones.
  std::stable_sort(order.begin(), order.end(),
                   [](const SerialDeviceInfo* a, const SerialDeviceInfo* b) { return NaturalLess(a->path, b->path); });
  std::vector<PortEntry> entries;
  // The views point into the paths of `devices`, which outlives this loop.
  std::set<std::string_view> seen;
  for (const SerialDeviceInfo* d : order)
    if (seen.insert(d->path).second) entries.push_back(PortEntryFor(*d));
  return entries;
}

std::string OpenErrorDetails(std::string_view device, int error) {
  if (error == 0) return {};
  std::string text = CleanDeviceText(device, kMaxDevicePathBytes) + ": ";
  if (error == EBUSY || error == EWOULDBLOCK || error == EAGAIN) return text + "in use by another program.";
  // Any other errno uses the system's standard text for that value.
  text += std::generic_category().message(error);
  if (error == EACCES || error == EPERM) return text + "; add your user to the 'dialout' group, then log in again.";
  return text + ".";
}

}  // namespace serial
