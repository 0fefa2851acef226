// Building the encoder's Huffman tables from symbol counts: optimal code lengths, limited to
// 16 bits, with one code point kept back so that no code is all 1-bits.

#include <algorithm>
#include <vector>

#include "wsq/wsq_internal.h"

namespace wsq::detail {

HuffmanTable BuildHuffmanTable(const std::array<std::uint32_t, 256>& counts) {
  HuffmanTable table;
  constexpr int kReserved = 256;  // the extra symbol that keeps the all-ones code free
  std::array<std::uint64_t, 257> freq{};
  std::array<int, 257> codeSize{};
  std::array<int, 257> next{};
  next.fill(-1);
  std::vector<int> live;
  live.reserve(257);
  for (int s = 0; s < 256; ++s) {
    freq[s] = counts[s];
    if (counts[s] > 0) live.push_back(s);
  }
  if (live.empty()) return table;
  freq[kReserved] = 1;
  live.push_back(kReserved);

  // Merge the two rarest trees until one is left; equal counts take the larger symbol first.
  // Each tree is a chain through next[]; merging lengthens every code in both chains by one.
  for (;;) {
    int v1 = -1;
    for (int i : live)
      if (freq[i] > 0 && (v1 < 0 || freq[i] <= freq[v1])) v1 = i;
    int v2 = -1;
    for (int i : live)
      if (i != v1 && freq[i] > 0 && (v2 < 0 || freq[i] <= freq[v2])) v2 = i;
    if (v2 < 0) break;
    freq[v1] += freq[v2];
    freq[v2] = 0;
    ++codeSize[v1];
    while (next[v1] != -1) {
      v1 = next[v1];
      ++codeSize[v1];
    }
    next[v1] = v2;
    ++codeSize[v2];
    while (next[v2] != -1) {
      v2 = next[v2];
      ++codeSize[v2];
    }
  }

  // Codes per length, the reserved symbol included; a chain of 257 symbols is at most 256 deep.
  std::array<int, 258> perLength{};
  int longest = 0;
  for (int i : live) {
    const int size = codeSize[i];
    ++perLength[size];
    longest = std::max(longest, size);
  }
  // Limit to 16 bits. Two codes at the longest length are siblings: one moves up into their
  // parent's place, the other pairs up with a code from the deepest shorter length that has
  // one, which becomes the parent of both.
  for (int length = longest; length > 16; --length) {
    while (perLength[length] > 0) {
      int j = length - 2;
      while (perLength[j] == 0) --j;
      perLength[length] -= 2;
      perLength[length - 1] += 1;
      perLength[j + 1] += 2;
      perLength[j] -= 1;
    }
  }
  int length = 16;
  while (perLength[length] == 0) --length;
  --perLength[length];  // the reserved code point goes
  std::size_t total = 0;
  for (std::size_t l = 1; l <= 16; ++l) {
    table.bits[l - 1] = static_cast<std::uint8_t>(perLength[l]);
    total += perLength[l];
  }

  // Symbols in order of their unlimited code length, then symbol value.
  std::vector<int> order(live.begin(), live.end() - 1);  // without the reserved one
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return codeSize[a] < codeSize[b]; });
  order.resize(std::min(order.size(), total));
  table.values.assign(order.begin(), order.end());
  return table;
}

}  // namespace wsq::detail
