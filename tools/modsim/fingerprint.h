#pragma once

// Synthetic fingerprint images and small grey-image helpers for the virtual module.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace modsim {

// 8-bit grey image, rows top to bottom; 255 is white paper, ridges are dark.
struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// Largest width or height any function here accepts.
inline constexpr int kMaxImageSide = 2048;

// A synthetic 500 ppi fingerprint of virtual finger `seed`: ridges about 9 px apart
// following an orientation field built from cores and deltas (loop, whorl or arch,
// chosen by the seed), inside a soft elliptical finger area on white paper. The same
// seed and size always give the same bytes. A size <= 0 or > kMaxImageSide gives an
// empty image.
GreyImage GenerateFingerprint(std::uint64_t seed, int width, int height);

// Quality 0..100 judged from the pixels alone: ridge contrast and clarity of the
// blocks inside the finger area, scaled down when the finger covers little of the
// frame. 0 for a blank or flat image.
int ImageQuality(const GreyImage& image);

// Centre-crops or pads with white (255) to width x height; each axis independently.
// A size <= 0 or > kMaxImageSide gives an empty image.
GreyImage FitToSize(const GreyImage& source, int width, int height);

// Reads a headerless 8-bit raw image. The size comes from `width` and `height` when
// both are > 0, otherwise from a "_<W>x<H>" part of the file name (as in
// "finger1_260x300.raw" or "x_256x320.br075.nbis.raw"). On failure returns nullopt and
// sets `error` to a one-line reason.
std::optional<GreyImage> ReadRawImage(const std::string& path, int width, int height, std::string& error);

}  // namespace modsim
