// Scaled numbers and the subband layout: the parts of the format both directions share.

#include <algorithm>
#include <cmath>

#include "wsq/wsq_internal.h"

namespace wsq::detail {

bool EncodeScaled(double x, std::uint32_t limit, Scaled& out) {
  if (!std::isfinite(x) || x < 0 || x >= static_cast<double>(limit)) return false;
  if (x == 0) {
    out = {};
    return true;
  }
  // Largest scale with x * 10^scale still below the limit.
  int scale = 0;
  double scaled = x;
  while (scaled * 10 < static_cast<double>(limit)) {
    if (++scale > 255) return false;
    scaled *= 10;
  }
  const double rounded = std::floor(scaled + 0.5);
  out.scale = static_cast<std::uint8_t>(scale);
  out.value = static_cast<std::uint32_t>(std::min(rounded, static_cast<double>(limit)));
  return true;
}

double DecodeScaled(std::uint8_t scale, std::uint32_t value) {
  return static_cast<double>(value) / std::pow(10.0, static_cast<double>(scale));
}

namespace {

// The four children of a region: top-left, top-right, bottom-left, bottom-right. The low
// band always gets the larger half of an odd length; an inverted direction stores it second.
std::array<Region, 4> Split(const Region& r) {
  const int w1 = r.invertX ? r.w / 2 : (r.w + 1) / 2;
  const int h1 = r.invertY ? r.h / 2 : (r.h + 1) / 2;
  const int w2 = r.w - w1;
  const int h2 = r.h - h1;
  return {{{r.x, r.y, w1, h1, false, false},
           {r.x + w1, r.y, w2, h1, true, false},
           {r.x, r.y + h1, w1, h2, false, true},
           {r.x + w1, r.y + h1, w2, h2, true, true}}};
}

Rect Area(const Region& r) { return {r.x, r.y, r.w, r.h}; }

// Subbands first..first+15: the four children of each child of `r`, child by child.
void SixteenSubbands(const Region& r, int first, Layout& layout) {
  const auto children = Split(r);
  for (int c = 0; c < 4; ++c) {
    const auto grandchildren = Split(children[static_cast<std::size_t>(c)]);
    for (int g = 0; g < 4; ++g)
      layout.subband[static_cast<std::size_t>(first + 4 * c + g)] = Area(grandchildren[static_cast<std::size_t>(g)]);
  }
}

}  // namespace

Layout MakeLayout(int width, int height) {
  Layout layout;
  const Region image{0, 0, width, height, false, false};
  const auto level1 = Split(image);  // [0] is the low band A, the rest the first-level details
  const auto level2 = Split(level1[0]);
  const auto aTl = Split(level2[0]);  // children of A's low band
  const auto innermost = Split(aTl[0]);

  // Analysis order: parents before children.
  auto& s = layout.split;
  s[0] = image;
  s[1] = level1[0];
  s[2] = level1[1];
  s[3] = level1[2];
  s[4] = level2[1];
  s[5] = level2[2];
  const auto aTr = Split(level2[1]);
  const auto aBl = Split(level2[2]);
  for (std::size_t c = 0; c < 4; ++c) {
    s[6 + c] = aTr[c];
    s[10 + c] = aBl[c];
    s[15 + c] = aTl[c];
  }
  s[14] = level2[0];
  s[19] = innermost[0];

  auto& sb = layout.subband;
  const auto deepest = Split(innermost[0]);
  for (std::size_t i = 0; i < 4; ++i) sb[i] = Area(deepest[i]);
  for (std::size_t i = 1; i < 4; ++i) sb[3 + i] = Area(innermost[i]);
  for (std::size_t c = 1; c < 4; ++c) {
    const auto children = Split(aTl[c]);
    for (std::size_t g = 0; g < 4; ++g) sb[7 + 4 * (c - 1) + g] = Area(children[g]);
  }
  SixteenSubbands(level2[1], 19, layout);
  SixteenSubbands(level2[2], 35, layout);
  sb[51] = Area(level2[3]);
  for (std::size_t b = 0; b < 3; ++b) {
    const auto quarters = Split(level1[1 + b]);
    for (std::size_t i = 0; i < 4; ++i) sb[52 + 4 * b + i] = Area(quarters[i]);
  }
  return layout;
}

}  // namespace wsq::detail
