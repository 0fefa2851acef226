/*
 * Spreads the one seed into independent streams with the SplitMix64 mix, then draws from a 64-bit
 * Mersenne Twister using raw bits only, so the numbers do not depend on the standard library's
 * distributions.
 */
#include "draws.h"

#include <algorithm>

namespace modsim {

std::uint64_t StreamSeed(std::uint64_t seed, std::uint64_t stream) {
  std::uint64_t z = seed + stream * 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double Unit(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }

std::size_t Below(std::mt19937_64& rng, std::size_t n) {
  // The min keeps the result below n should the product ever round up to n.
  return std::min(n - 1, static_cast<std::size_t>(Unit(rng) * static_cast<double>(n)));
}

Millis Jittered(std::mt19937_64& rng, Millis base, Millis jitter) {
  if (jitter <= 0) return base;
  // Example: base 100, jitter 5 gives span 11, so the result is 95 to 105.
  const auto span = static_cast<std::size_t>(2 * jitter + 1);
  return std::max<Millis>(0, base + static_cast<Millis>(Below(rng, span)) - jitter);
}

}  // namespace modsim
