/*
 * Small helpers for request and reply fields and for event-line text: reading zero-terminated
 * text, writing 16-bit big-endian values, and showing numbers and line text.
 */
#include "fields.h"

#include <algorithm>
#include <cstdio>

namespace modsim {

std::string FieldText(const Bytes& data, std::size_t offset, std::size_t length) {
  const auto begin = data.begin() + static_cast<std::ptrdiff_t>(offset);
  const auto end = begin + static_cast<std::ptrdiff_t>(length);
  // Stops at the first zero byte or at the field's end, whichever comes first.
  return std::string(begin, std::find(begin, end, std::uint8_t{0}));
}

void AppendBe16(Bytes& out, std::size_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

std::string Shown(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c < ' ' || c > '~') c = '?';
  }
  // Printable means space through '~'.
  return out.empty() ? "\"\"" : out;
}

std::string Hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", v);
  return buf;
}

}  // namespace modsim
