#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace files {

// Bytes [begin, end) of a buffer; empty when begin >= end.
struct ByteRange {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

// The bytes of [0, length) outside `kept` (sorted and disjoint), as sorted ranges.
inline std::vector<ByteRange> RangesOutside(std::span<const ByteRange> kept, std::uint32_t length) {
  std::vector<ByteRange> out;
  std::uint32_t at = 0;
  for (const ByteRange& r : kept) {
    if (r.begin > at) out.push_back({at, r.begin < length ? r.begin : length});
    if (r.end > at) at = r.end;
    if (at >= length) break;
  }
  if (at < length) out.push_back({at, length});
  std::erase_if(out, [](const ByteRange& r) { return r.begin >= r.end; });
  return out;
}

}  // namespace files
