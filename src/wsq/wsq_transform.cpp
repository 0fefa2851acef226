// The 9/7 wavelet filter bank: analysis and synthesis of lines, regions and the whole
// 64-subband decomposition.
//
// Lines are processed in batches of up to kLanes parallel lines (rows or columns). A batch is
// first copied into a double buffer, sample-major, with kPad mirrored samples at each end,
// so the filter loops run over contiguous lanes without index checks.

#include <algorithm>
#include <cstddef>

#include "wsq/wsq_internal.h"

namespace wsq::detail {

const FilterBank kStandardFilters = {
    {0.85269867900940344, 0.37740285561265380, -0.11062440441842342, -0.02384946501938000, 0.03782845550699546},
    {0.78848561640566439, -0.41809227322221221, -0.04068941760955844, 0.06453888262893845},
};

namespace {

constexpr int kPad = 4;     // half the longest filter
constexpr int kLanes = 16;  // lines per batch

// Whole-sample symmetric extension (the edge sample is not repeated), reflected again as
// often as a short line needs.
int Mirror(int i, int n) {
  if (n == 1) return 0;
  for (;;) {
    if (i < 0) i = -i;
    if (i > n - 1) i = 2 * (n - 1) - i;
    if (i >= 0 && i <= n - 1) return i;
  }
}

template <typename T>
struct Lines {
  T* base;
  std::ptrdiff_t step;      // between two samples of a line
  std::ptrdiff_t laneStep;  // between two lines
  int n;                    // samples per line
  int lanes;                // lines in the batch

  T& At(int sample, int lane) const { return base[sample * step + lane * laneStep]; }
};

// ext[(i + kPad) * lanes + l] = sample position(Mirror(i)) of line l, for i in -kPad .. n+kPad-1.
template <typename T, typename Position>
void Load(const Lines<T>& lines, Position position, double* ext) {
  for (int i = -kPad; i < lines.n + kPad; ++i) {
    const int src = position(Mirror(i, lines.n));
    double* e = ext + static_cast<std::ptrdiff_t>(i + kPad) * lines.lanes;
    for (int l = 0; l < lines.lanes; ++l) e[l] = static_cast<double>(lines.At(src, l));
  }
}

template <typename T>
void AnalyseLines(const Lines<T>& x, bool inverted, const FilterBank& bank, double* ext) {
  const int n = x.n;
  const int lanes = x.lanes;
  if (n == 0) return;
  Load(
      x, [](int i) { return i; }, ext);
  const int nLow = (n + 1) / 2;
  const int nHigh = n / 2;
  const int lowAt = inverted ? nHigh : 0;
  const int highAt = inverted ? 0 : nLow;
  const auto& h0 = bank.low;
  const auto& h1 = bank.high;
  const std::ptrdiff_t s1 = lanes, s2 = 2 * s1, s3 = 3 * s1, s4 = 4 * s1;
  for (int k = 0; k < nLow; ++k) {
    const double* c = ext + static_cast<std::ptrdiff_t>(2 * k + kPad) * lanes;
    for (int l = 0; l < lanes; ++l) {
      const double v = h0[0] * c[l] + h0[1] * (c[l - s1] + c[l + s1]) + h0[2] * (c[l - s2] + c[l + s2]) +
                       h0[3] * (c[l - s3] + c[l + s3]) + h0[4] * (c[l - s4] + c[l + s4]);
      x.At(lowAt + k, l) = static_cast<T>(v);
    }
  }
  for (int k = 0; k < nHigh; ++k) {
    const double* c = ext + static_cast<std::ptrdiff_t>(2 * k + 1 + kPad) * lanes;
    for (int l = 0; l < lanes; ++l) {
      const double v = h1[0] * c[l] + h1[1] * (c[l - s1] + c[l + s1]) + h1[2] * (c[l - s2] + c[l + s2]) +
                       h1[3] * (c[l - s3] + c[l + s3]);
      x.At(highAt + k, l) = static_cast<T>(v);
    }
  }
}

// The bands go back onto the full sample grid (low band on even samples, high band on odd
// ones), the grid is extended like the analysis input, and each output sample takes the
// synthesis low-pass on even grid samples and the synthesis high-pass on odd ones. Those
// filters are the analysis ones with odd taps negated and roles swapped:
// g0[j] = (-1)^j h1[j] (7 taps), g1[j] = (-1)^j h0[j] (9 taps).
template <typename T>
void SynthesiseLines(const Lines<T>& y, bool inverted, const FilterBank& bank, double* ext) {
  const int n = y.n;
  const int lanes = y.lanes;
  if (n == 0) return;
  const auto& h0 = bank.low;
  const auto& h1 = bank.high;
  if (n == 1) {
    // A single low sample: its extension is a constant, which the even taps of g0 restore.
    const double gain = h1[0] + 2 * h1[2];
    for (int l = 0; l < lanes; ++l) y.At(0, l) = static_cast<T>(gain * static_cast<double>(y.At(0, l)));
    return;
  }
  const int nLow = (n + 1) / 2;
  const int nHigh = n / 2;
  const int lowAt = inverted ? nHigh : 0;
  const int highAt = inverted ? 0 : nLow;
  Load(
      y, [=](int g) { return (g % 2 == 0 ? lowAt : highAt) + g / 2; }, ext);
  const double g00 = h1[0], g01 = -h1[1], g02 = h1[2], g03 = -h1[3];
  const double g10 = h0[0], g11 = -h0[1], g12 = h0[2], g13 = -h0[3], g14 = h0[4];
  const std::ptrdiff_t s1 = lanes, s2 = 2 * s1, s3 = 3 * s1, s4 = 4 * s1;
  for (int i = 0; i < n; ++i) {
    const double* c = ext + static_cast<std::ptrdiff_t>(i + kPad) * lanes;
    if (i % 2 == 0) {
      for (int l = 0; l < lanes; ++l) {
        const double v =
            g00 * c[l] + g11 * (c[l - s1] + c[l + s1]) + g02 * (c[l - s2] + c[l + s2]) + g13 * (c[l - s3] + c[l + s3]);
        y.At(i, l) = static_cast<T>(v);
      }
    } else {
      for (int l = 0; l < lanes; ++l) {
        const double v = g10 * c[l] + g01 * (c[l - s1] + c[l + s1]) + g12 * (c[l - s2] + c[l + s2]) +
                         g03 * (c[l - s3] + c[l + s3]) + g14 * (c[l - s4] + c[l + s4]);
        y.At(i, l) = static_cast<T>(v);
      }
    }
  }
}

template <typename T>
T* Origin(T* plane, int width, const Region& r) {
  return plane + static_cast<std::ptrdiff_t>(r.y) * width + r.x;
}

template <typename T>
void RowPass(T* plane, int width, const Region& r, bool synthesis, const FilterBank& bank, double* ext) {
  T* origin = Origin(plane, width, r);
  for (int row = 0; row < r.h; row += kLanes) {
    const Lines<T> lines{origin + static_cast<std::ptrdiff_t>(row) * width, 1, width, r.w, std::min(kLanes, r.h - row)};
    if (synthesis)
      SynthesiseLines(lines, r.invertX, bank, ext);
    else
      AnalyseLines(lines, r.invertX, bank, ext);
  }
}

template <typename T>
void ColumnPass(T* plane, int width, const Region& r, bool synthesis, const FilterBank& bank, double* ext) {
  T* origin = Origin(plane, width, r);
  for (int col = 0; col < r.w; col += kLanes) {
    const Lines<T> lines{origin + col, width, 1, r.h, std::min(kLanes, r.w - col)};
    if (synthesis)
      SynthesiseLines(lines, r.invertY, bank, ext);
    else
      AnalyseLines(lines, r.invertY, bank, ext);
  }
}

}  // namespace

TransformScratch::TransformScratch(int longestLine)
    : m_buffer(static_cast<std::size_t>(std::max(longestLine, 1) + 2 * kPad) * kLanes) {}

template <typename T>
void Analyse(T* plane, int width, const Layout& layout, const FilterBank& bank, TransformScratch& scratch) {
  for (const Region& r : layout.split) {
    if (r.w == 0 || r.h == 0) continue;
    RowPass(plane, width, r, false, bank, scratch.Data());
    ColumnPass(plane, width, r, false, bank, scratch.Data());
  }
}

template <typename T>
void Synthesise(T* plane, int width, const Layout& layout, const FilterBank& bank, TransformScratch& scratch) {
  for (auto r = layout.split.rbegin(); r != layout.split.rend(); ++r) {
    if (r->w == 0 || r->h == 0) continue;
    ColumnPass(plane, width, *r, true, bank, scratch.Data());
    RowPass(plane, width, *r, true, bank, scratch.Data());
  }
}

template void Analyse<float>(float*, int, const Layout&, const FilterBank&, TransformScratch&);
template void Analyse<double>(double*, int, const Layout&, const FilterBank&, TransformScratch&);
template void Synthesise<float>(float*, int, const Layout&, const FilterBank&, TransformScratch&);
template void Synthesise<double>(double*, int, const Layout&, const FilterBank&, TransformScratch&);

void AnalyseLine(std::span<const double> in, std::span<double> out, bool inverted, const FilterBank& bank) {
  const int n = static_cast<int>(std::min(in.size(), out.size()));
  std::copy_n(in.begin(), n, out.begin());
  TransformScratch scratch(n);
  AnalyseLines(Lines<double>{out.data(), 1, 0, n, 1}, inverted, bank, scratch.Data());
}

void SynthesiseLine(std::span<const double> in, std::span<double> out, bool inverted, const FilterBank& bank) {
  const int n = static_cast<int>(std::min(in.size(), out.size()));
  std::copy_n(in.begin(), n, out.begin());
  TransformScratch scratch(n);
  SynthesiseLines(Lines<double>{out.data(), 1, 0, n, 1}, inverted, bank, scratch.Data());
}

}  // namespace wsq::detail
