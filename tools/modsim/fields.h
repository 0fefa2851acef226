#pragma once

// The fields of request and reply data as the simulated module reads and writes them, and
// how numbers and text from the line show in its event lines.

#include <cstddef>
#include <cstdint>
#include <string>

#include "wire.h"

namespace modsim {

// The text of a NUL-terminated field; bytes after the terminator do not count. The
// caller has checked that the field lies inside `data`.
std::string FieldText(const Bytes& data, std::size_t offset, std::size_t length);

// Appends the low 16 bits of `v`, big-endian.
void AppendBe16(Bytes& out, std::size_t v);

// Text from the line made safe for an event line: bytes outside printable ASCII become
// '?', and nothing shows as "".
std::string Shown(const std::string& text);

// `v` as 0x and lower-case hex digits.
std::string Hex(std::uint32_t v);

}  // namespace modsim
