#pragma once

// The simulated module's random draws. Each purpose has a stream of its own, spread from
// the one seed, so that each is the same for a seed whatever the others do; the numbers
// are the same with every standard library.

#include <cstddef>
#include <cstdint>
#include <random>

#include "output_line.h"

namespace modsim {

// The streams: the matcher's errors, the capture and match times, the image quality,
// the failures to acquire and to enrol.
enum : std::uint64_t {
  kVerdictStream = 1,
  kCaptureTimeStream = 2,
  kMatchTimeStream = 3,
  kQualityStream = 4,
  kAcquireStream = 5,
  kEnrolStream = 6,
};

// A seed of its own for stream `stream` from the simulator's `seed` (SplitMix64), so the
// streams do not follow one another.
std::uint64_t StreamSeed(std::uint64_t seed, std::uint64_t stream);

// The seed of virtual finger `finger`: its print and its minutiae are made from it, so
// they belong together; another seed makes another set of fingers.
inline std::uint64_t FingerSeed(std::uint64_t seed, int finger) {
  return seed * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(finger);
}

// Uniform in [0, 1) from the top 53 bits.
double Unit(std::mt19937_64& rng);

// Uniform in [0, n) for n > 0.
std::size_t Below(std::mt19937_64& rng, std::size_t n);

// `base` with up to +- `jitter` added, uniformly, never below 0. No draw without jitter.
Millis Jittered(std::mt19937_64& rng, Millis base, Millis jitter);

}  // namespace modsim
