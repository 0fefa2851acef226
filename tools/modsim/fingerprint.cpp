#include "fingerprint.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace modsim {
namespace {

constexpr double kPi = 3.14159265358979323846;

bool ValidSize(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide;
}

// ---------------------------------------------------------------------------------------
// Randomness and elementary functions.
//
// The images must be the same bytes for the same seed wherever they are made, so the
// generator draws from its own splitmix64 stream (never from <random> distributions) and
// computes exp/sin/cos/atan from + - * / and sqrt only, which IEEE arithmetic rounds the
// same way everywhere, instead of relying on the C library's versions. Filtering runs in
// integers.
// ---------------------------------------------------------------------------------------

std::uint64_t Mix64(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    state_ += 0x9E3779B97F4A7C15ull;
    return Mix64(state_);
  }
  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  double Between(double lo, double hi) { return lo + (hi - lo) * Unit(); }
  bool Chance(double p) { return Unit() < p; }

 private:
  std::uint64_t state_;
};

double RoundHalfUp(double x) { return std::floor(x + 0.5); }

double Exp(double x) {
  if (x < -700.0) return 0.0;
  constexpr double kLn2 = 0.69314718055994530942;
  const double k = RoundHalfUp(x / kLn2);
  const double r = x - k * kLn2;  // |r| <= ln2 / 2
  double sum = 1.0;
  for (int n = 16; n >= 1; --n) sum = 1.0 + sum * r / n;
  return std::ldexp(sum, static_cast<int>(k));
}

void SinCos(double x, double& sine, double& cosine) {
  const double q = RoundHalfUp(x / (kPi / 2));
  const double r = x - q * (kPi / 2);  // |r| <= pi / 4
  const double r2 = r * r;
  // Taylor series to r^19 and r^18 in nested form.
  double s = 1.0, c = 1.0;
  for (int n = 9; n >= 1; --n) {
    s = 1.0 - r2 / ((2.0 * n) * (2.0 * n + 1)) * s;
    c = 1.0 - r2 / ((2.0 * n - 1) * (2.0 * n)) * c;
  }
  s *= r;
  const long long quadrant = static_cast<long long>(q);
  switch (((quadrant % 4) + 4) % 4) {
    case 0:
      sine = s;
      cosine = c;
      break;
    case 1:
      sine = c;
      cosine = -s;
      break;
    case 2:
      sine = -s;
      cosine = -c;
      break;
    default:
      sine = -c;
      cosine = s;
      break;
  }
}

double Atan(double t) {
  const bool negative = t < 0;
  t = std::fabs(t);
  const bool inverted = t > 1;
  if (inverted) t = 1 / t;
  // Two half-angle steps, atan(t) = 2 atan(t / (1 + sqrt(1 + t^2))), leave t <= tan(pi/16).
  t = t / (1 + std::sqrt(1 + t * t));
  t = t / (1 + std::sqrt(1 + t * t));
  const double t2 = t * t;
  double series = 0;
  for (int n = 21; n >= 3; n -= 2) series = t2 * (((n / 2) % 2 ? -1.0 : 1.0) / n + series);
  double a = 4 * t * (1 + series);
  if (inverted) a = kPi / 2 - a;
  return negative ? -a : a;
}

double Atan2(double y, double x) {
  if (x == 0 && y == 0) return 0;
  if (std::fabs(x) >= std::fabs(y)) {
    const double a = Atan(y / x);
    if (x > 0) return a;
    return y >= 0 ? a + kPi : a - kPi;
  }
  return (y > 0 ? kPi / 2 : -kPi / 2) - Atan(x / y);
}

double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

double SmoothStep(double edge0, double edge1, double x) {
  const double t = Clamp01((x - edge0) / (edge1 - edge0));
  return t * t * (3 - 2 * t);
}

// Smooth value noise in [-1, 1] with features about `cell` pixels across.
class SmoothNoise {
 public:
  SmoothNoise(std::uint64_t seed, double cell) : seed_(Mix64(seed)), cell_(cell) {}

  double At(double x, double y) const {
    const double fx = x / cell_;
    const double fy = y / cell_;
    const double ix = std::floor(fx);
    const double iy = std::floor(fy);
    const double tx = fx - ix;
    const double ty = fy - iy;
    const double sx = tx * tx * (3 - 2 * tx);
    const double sy = ty * ty * (3 - 2 * ty);
    const auto i = static_cast<std::int64_t>(ix);
    const auto j = static_cast<std::int64_t>(iy);
    const double top = Lattice(i, j) + sx * (Lattice(i + 1, j) - Lattice(i, j));
    const double bottom = Lattice(i, j + 1) + sx * (Lattice(i + 1, j + 1) - Lattice(i, j + 1));
    return top + sy * (bottom - top);
  }

 private:
  double Lattice(std::int64_t i, std::int64_t j) const {
    const std::uint64_t h =
        Mix64(seed_ ^ Mix64(static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(j)));
    return static_cast<double>(h >> 11) * 0x1.0p-52 - 1.0;
  }

  std::uint64_t seed_;
  double cell_;
};

// ---------------------------------------------------------------------------------------
// Ridge pattern.
// ---------------------------------------------------------------------------------------

struct Point {
  double x = 0;
  double y = 0;
};

enum class PatternKind { kLeftLoop, kRightLoop, kWhorl, kTentedArch, kPlainArch };

// Where the singular points are, in frame pixels (they may lie outside the frame).
struct Pattern {
  PatternKind kind = PatternKind::kPlainArch;
  std::vector<Point> cores;
  std::vector<Point> deltas;
  Point centre;           // arch: where the ridges bulge most
  double arch_width = 0;  // arch: width of the bulge
};

// Finger contact area: an ellipse, taller below the centre, with a wavy soft rim.
struct FingerArea {
  Point centre;
  double half_width = 0;
  double half_height_top = 0;
  double half_height_bottom = 0;
  double rim = 0;   // width of the soft edge in pixels
  double tilt = 0;  // how far the finger is turned from upright, radians (clockwise on screen)
};

Pattern ChoosePattern(Rng& rng, const FingerArea& area) {
  Pattern p;
  const double u = rng.Unit();
  p.kind = u < 0.31   ? PatternKind::kLeftLoop
           : u < 0.62 ? PatternKind::kRightLoop
           : u < 0.88 ? PatternKind::kWhorl
           : u < 0.95 ? PatternKind::kTentedArch
                      : PatternKind::kPlainArch;
  // Core region: around the middle of the finger area, a little above its centre.
  const Point core{area.centre.x + rng.Between(-25, 25), area.centre.y - area.half_height_top * rng.Between(0.0, 0.35)};
  switch (p.kind) {
    case PatternKind::kLeftLoop:
    case PatternKind::kRightLoop: {
      const double side = p.kind == PatternKind::kLeftLoop ? 1.0 : -1.0;
      p.cores.push_back(core);
      p.deltas.push_back({core.x + side * rng.Between(60, 110), core.y + rng.Between(80, 130)});
      break;
    }
    case PatternKind::kWhorl: {
      double s = 0, c = 0;
      SinCos(rng.Between(-0.6, 0.6) + kPi / 2, s, c);  // near-vertical pair of cores
      const double half = rng.Between(6, 16);
      p.cores.push_back({core.x - c * half, core.y - s * half});
      p.cores.push_back({core.x + c * half, core.y + s * half});
      p.deltas.push_back({core.x - rng.Between(75, 115), core.y + rng.Between(70, 120)});
      p.deltas.push_back({core.x + rng.Between(75, 115), core.y + rng.Between(70, 120)});
      break;
    }
    case PatternKind::kTentedArch:
      p.cores.push_back(core);
      p.deltas.push_back({core.x + rng.Between(-8, 8), core.y + rng.Between(35, 60)});
      break;
    case PatternKind::kPlainArch:
      p.centre = {core.x, core.y + rng.Between(20, 60)};
      p.arch_width = rng.Between(45, 75);
      break;
  }
  return p;
}

// Ridge direction at (x, y), in radians, modulo pi (0 = horizontal, y grows downwards).
// Cores and deltas follow the zero-pole model: half the sum of the angles seen from the
// cores minus those seen from the deltas, taken as the argument of one complex quotient.
double RidgeAngle(const Pattern& p, double x, double y) {
  if (p.kind == PatternKind::kPlainArch) {
    // Ridges y = c - h * exp(-(x - x0)^2 / (2 w^2)), flattening towards the bottom.
    const double dx = x - p.centre.x;
    const double w = p.arch_width;
    const double h = 1.2 * w * Clamp01(1.0 - (y - p.centre.y + 60) / 260.0);
    const double slope = h * dx / (w * w) * Exp(-dx * dx / (2 * w * w));
    return Atan(slope);
  }
  double re = 1, im = 0;
  auto multiply = [&](double a, double b) {
    const double r = re * a - im * b;
    im = re * b + im * a;
    re = r;
  };
  for (const Point& c : p.cores) multiply(x - c.x, c.y - y);
  for (const Point& d : p.deltas) multiply(x - d.x, y - d.y);  // times the conjugate = divide by
  return -0.5 * Atan2(im, re);                                 // y-up angles, turned into image (y-down) angles
}

// Bank of zero-mean Gabor kernels, one per (orientation, ridge period) pair, in 1/4096.
constexpr int kRadius = 7;
constexpr int kSide = 2 * kRadius + 1;
constexpr int kTaps = kSide * kSide;
// Kernel rows are stored zero-padded to 16 taps so the inner loop has a fixed length the
// compiler can vectorise.
constexpr int kRowTaps = 16;
constexpr int kStoredTaps = kSide * kRowTaps;
static_assert(kRowTaps >= kSide);
constexpr int kOrientations = 32;
constexpr double kPeriodMin = 7.5;
constexpr double kPeriodStep = 0.5;
constexpr int kPeriods = 10;  // 7.5 .. 12 px
constexpr std::uint16_t kNoKernel = 0xFFFF;

std::vector<std::int16_t> MakeKernelBank(double gain) {
  std::vector<std::int16_t> bank(static_cast<std::size_t>(kOrientations) * kPeriods * kStoredTaps, 0);
  std::vector<double> g(kTaps);
  std::vector<double> envelope(kTaps);
  std::vector<double> matched(kTaps);
  for (int o = 0; o < kOrientations; ++o) {
    double s = 0, c = 0;
    SinCos(kPi * o / kOrientations, s, c);
    for (int f = 0; f < kPeriods; ++f) {
      const double period = kPeriodMin + kPeriodStep * f;
      const double sigma_across = 0.36 * period;
      const double sigma_along = 5.0;
      double g_sum = 0, env_sum = 0;
      for (int ky = -kRadius; ky <= kRadius; ++ky) {
        for (int kx = -kRadius; kx <= kRadius; ++kx) {
          const int i = (ky + kRadius) * kSide + kx + kRadius;
          const double across = -kx * s + ky * c;
          const double along = kx * c + ky * s;
          double ws = 0, wc = 0;
          SinCos(2 * kPi * across / period, ws, wc);
          const double r2 = static_cast<double>(kx * kx + ky * ky);
          // Round window so the square kernel has no corners pointing in one direction.
          const double window =
              SmoothStep(double(kRadius + 1) * (kRadius + 1), double(kRadius - 2) * (kRadius - 2), r2);
          envelope[i] = window * Exp(-across * across / (2 * sigma_across * sigma_across) -
                                     along * along / (2 * sigma_along * sigma_along));
          g[i] = envelope[i] * wc;
          matched[i] = wc;
          g_sum += g[i];
          env_sum += envelope[i];
        }
      }
      double response = 0;
      for (int i = 0; i < kTaps; ++i) {
        g[i] -= envelope[i] * g_sum / env_sum;
        response += g[i] * matched[i];
      }
      std::int16_t* out = &bank[(static_cast<std::size_t>(o) * kPeriods + f) * kStoredTaps];
      for (int i = 0; i < kTaps; ++i) {
        out[i / kSide * kRowTaps + i % kSide] = static_cast<std::int16_t>(RoundHalfUp(g[i] / response * gain * 4096));
      }
    }
  }
  return bank;
}

// One filtering pass over a buffer with a zero border of kRadius on every side (and
// kRowTaps spare values at its end for the padded rows). Pixels with kNoKernel get zero.
void FilterPass(const std::vector<std::int16_t>& bank, const std::vector<std::uint16_t>& kernel_of,
                const std::vector<std::int16_t>& src, std::vector<std::int32_t>& dst, int inner_w, int inner_h) {
  const int stride = inner_w + 2 * kRadius;
  for (int y = 0; y < inner_h; ++y) {
    for (int x = 0; x < inner_w; ++x) {
      const std::uint16_t k = kernel_of[static_cast<std::size_t>(y) * inner_w + x];
      std::int32_t acc = 0;
      if (k != kNoKernel) {
        const std::int16_t* kernel = &bank[static_cast<std::size_t>(k) * kStoredTaps];
        const std::int16_t* row = &src[static_cast<std::size_t>(y) * stride + x];
        for (int ky = 0; ky < kSide; ++ky, row += stride, kernel += kRowTaps) {
          for (int kx = 0; kx < kRowTaps; ++kx) acc += static_cast<std::int32_t>(row[kx]) * kernel[kx];
        }
      }
      dst[static_cast<std::size_t>(y) * inner_w + x] = acc;
    }
  }
}

}  // namespace

GreyImage GenerateFingerprint(std::uint64_t seed, int width, int height) {
  if (!ValidSize(width, height)) return {};
  Rng rng(Mix64(seed ^ 0x51A7F1E6E2C0DEull));

  FingerArea area;
  area.centre = {width * (0.5 + rng.Between(-0.07, 0.07)), height * (0.5 + rng.Between(-0.06, 0.04))};
  area.half_width = width * rng.Between(0.38, 0.46);
  area.half_height_top = height * rng.Between(0.40, 0.47);
  area.half_height_bottom = area.half_height_top * rng.Between(1.05, 1.25);
  area.rim = rng.Between(10, 18);
  area.tilt = rng.Between(-0.3, 0.3);
  double tilt_sin = 0, tilt_cos = 1;
  SinCos(area.tilt, tilt_sin, tilt_cos);

  const Pattern pattern = ChoosePattern(rng, area);
  const double base_period = rng.Between(8.4, 10.0);
  const double angle_wobble = rng.Between(0.10, 0.22);
  const double period_wobble = rng.Between(0.04, 0.09);
  const SmoothNoise angle_noise(rng.Next(), 70);
  const SmoothNoise period_noise(rng.Next(), 90);
  const SmoothNoise rim_noise(rng.Next(), 40);
  const SmoothNoise pressure_noise(rng.Next(), 55);
  const SmoothNoise ink_noise(rng.Next(), 3.5);
  const SmoothNoise tone_noise(rng.Next(), 25);
  const SmoothNoise grain_noise(rng.Next(), 1.7);

  // Work on a canvas a margin larger than the frame so the frame edge is filtered like
  // its inside; the buffers add a zero border of kRadius around the canvas.
  const int margin = kRadius;
  const int cw = width + 2 * margin;
  const int ch = height + 2 * margin;
  const int bw = cw + 2 * kRadius;
  const int bh = ch + 2 * kRadius;

  // Contact pressure per canvas pixel (0 = paper) and the kernel to filter it with.
  std::vector<double> pressure(static_cast<std::size_t>(cw) * ch, 0.0);
  std::vector<std::uint16_t> kernel_of(static_cast<std::size_t>(cw) * ch, kNoKernel);
  for (int cy = 0; cy < ch; ++cy) {
    for (int cx = 0; cx < cw; ++cx) {
      const double x = cx - margin + 0.5;
      const double y = cy - margin + 0.5;
      // (fx, fy): the same point in the upright finger's frame.
      const double ox = x - area.centre.x;
      const double oy = y - area.centre.y;
      const double fx = area.centre.x + ox * tilt_cos + oy * tilt_sin;
      const double fy = area.centre.y - ox * tilt_sin + oy * tilt_cos;
      const double dx = (fx - area.centre.x) / area.half_width;
      const double half_h = fy < area.centre.y ? area.half_height_top : area.half_height_bottom;
      const double dy = (fy - area.centre.y) / half_h;
      const double radius = std::sqrt(dx * dx + dy * dy) * (1.0 + 0.05 * rim_noise.At(x, y));
      const double rim = area.rim / std::min(area.half_width, half_h);
      const double p = SmoothStep(1.0, 1.0 - rim, radius);
      const std::size_t i = static_cast<std::size_t>(cy) * cw + cx;
      pressure[i] = p;
      // Filter a little beyond the visible rim so ridges there are fully grown.
      if (radius > 1.0 + 1.5 * rim) continue;
      double angle = RidgeAngle(pattern, fx, fy) + area.tilt + angle_wobble * angle_noise.At(x, y);
      int o = static_cast<int>(RoundHalfUp(angle / kPi * kOrientations)) % kOrientations;
      if (o < 0) o += kOrientations;
      const double period = base_period * (1.0 + period_wobble * period_noise.At(x, y));
      const int f = std::clamp(static_cast<int>(RoundHalfUp((period - kPeriodMin) / kPeriodStep)), 0, kPeriods - 1);
      kernel_of[i] = static_cast<std::uint16_t>(o * kPeriods + f);
    }
  }

  // Grow ridges from noise: filter with the local Gabor kernel, amplify and clip, repeat.
  // With |field| <= kLimit the int32 sums stay far from overflow (sum of |taps| < 14000).
  constexpr int kLimit = 1000;
  constexpr int kIterations = 9;
  const std::vector<std::int16_t> growing = MakeKernelBank(2.5);
  std::vector<std::int16_t> field(static_cast<std::size_t>(bw) * bh + kRowTaps, 0);
  for (int cy = 0; cy < ch; ++cy) {
    for (int cx = 0; cx < cw; ++cx) {
      const std::size_t i = static_cast<std::size_t>(cy + kRadius) * bw + cx + kRadius;
      field[i] = static_cast<std::int16_t>(static_cast<int>(rng.Next() % (2 * kLimit + 1)) - kLimit);
    }
  }
  std::vector<std::int32_t> filtered(static_cast<std::size_t>(cw) * ch);
  for (int it = 0; it < kIterations; ++it) {
    FilterPass(growing, kernel_of, field, filtered, cw, ch);
    for (int cy = 0; cy < ch; ++cy) {
      for (int cx = 0; cx < cw; ++cx) {
        const std::int32_t v = filtered[static_cast<std::size_t>(cy) * cw + cx] / 4096;
        field[static_cast<std::size_t>(cy + kRadius) * bw + cx + kRadius] =
            static_cast<std::int16_t>(std::clamp(v, -kLimit, kLimit));
      }
    }
  }
  // A last pass with unit gain and no clipping rounds the ridge profile off.
  FilterPass(MakeKernelBank(1.0), kernel_of, field, filtered, cw, ch);

  GreyImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t ci = static_cast<std::size_t>(y + margin) * cw + x + margin;
      const double fx = x + 0.5;
      const double fy = y + 0.5;
      // Uneven pressure: lighter patches, and ridges thin out where the finger presses less.
      const double patch = std::max(0.0, pressure_noise.At(fx, fy));
      const double p = pressure[ci] * (1.0 - 0.55 * patch);
      const double t = filtered[ci] / (4096.0 * kLimit) * (1.0 + 0.35 * ink_noise.At(fx, fy));
      const double k = 3.0 * (t - 0.45 * (1.0 - p) + 0.12);
      const double ink = 0.5 + 0.5 * k / std::sqrt(1.0 + k * k);
      const double ridge = 45 + 25 * tone_noise.At(fx, fy);
      const double valley = 226 + 10 * tone_noise.At(fy, fx);
      // Skin texture: sweat pores and grain make ridges lighter in small specks.
      const double grain = grain_noise.At(fx, fy);
      const double print = valley -
                           (valley - ridge) * ink * (1.0 - 0.45 * std::max(0.0, grain) + 0.1 * std::min(0.0, grain)) +
                           8.0 * (1.0 - ink) * grain;
      double v = 255.0 - p * (255.0 - print);
      v += 1.5 * (rng.Unit() + rng.Unit() + rng.Unit() - 1.5) * 2.0;  // sensor noise
      image.pixels[static_cast<std::size_t>(y) * width + x] =
          static_cast<std::uint8_t>(std::clamp(RoundHalfUp(v), 0.0, 255.0));
    }
  }
  return image;
}

int ImageQuality(const GreyImage& image) {
  if (!ValidSize(image.width, image.height) ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) {
    return 0;
  }
  const int w = image.width;
  const int h = image.height;
  // 1-2-1 smoothing in both directions (x16) first, so pixel noise and skin grain do not
  // pass for ridge structure.
  const auto index = [w](int x, int y) { return static_cast<std::size_t>(y) * w + x; };
  std::vector<int> across(image.pixels.size());
  std::vector<int> smooth(image.pixels.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      across[index(x, y)] = image.pixels[index(std::max(x - 1, 0), y)] + 2 * image.pixels[index(x, y)] +
                            image.pixels[index(std::min(x + 1, w - 1), y)];
    }
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      smooth[index(x, y)] =
          across[index(x, std::max(y - 1, 0))] + 2 * across[index(x, y)] + across[index(x, std::min(y + 1, h - 1))];
    }
  }
  const auto at = [&](int x, int y) { return smooth[index(x, y)] / 16.0; };

  // Per 16 x 16 block: ridge contrast and how consistently the gradients share one
  // direction (coherence of the structure tensor).
  constexpr int kBlock = 16;
  int blocks = 0;
  int foreground = 0;
  double score_sum = 0;
  for (int by = 0; by + kBlock <= h; by += kBlock) {
    for (int bx = 0; bx + kBlock <= w; bx += kBlock) {
      ++blocks;
      double sum = 0, gxx = 0, gyy = 0, gxy = 0;
      for (int y = by; y < by + kBlock; ++y) {
        for (int x = bx; x < bx + kBlock; ++x) {
          sum += at(x, y);
          const double gx = (at(std::min(x + 1, w - 1), y) - at(std::max(x - 1, 0), y)) / 2;
          const double gy = (at(x, std::min(y + 1, h - 1)) - at(x, std::max(y - 1, 0))) / 2;
          gxx += gx * gx;
          gyy += gy * gy;
          gxy += gx * gy;
        }
      }
      constexpr double n = kBlock * kBlock;
      const double mean = sum / n;
      // A ridge wave of amplitude a and period ~9 px has an rms gradient of a * (2 pi / 9) / sqrt 2.
      const double amplitude = std::sqrt((gxx + gyy) / n) * std::sqrt(2.0) * 9.0 / (2 * kPi);
      if (amplitude < 5 || mean > 245) continue;  // paper
      ++foreground;
      const double coherence = std::sqrt((gxx - gyy) * (gxx - gyy) + 4 * gxy * gxy) / (gxx + gyy);
      const double clarity = Clamp01((coherence - 0.2) / 0.75);
      const double contrast = Clamp01((amplitude - 3) / 40);
      score_sum += std::sqrt(clarity * contrast);
    }
  }
  if (foreground == 0) return 0;
  // A print covering less than half of the frame loses quality in proportion.
  const double coverage = static_cast<double>(foreground) / blocks;
  const double quality = 100.0 * (score_sum / foreground) * Clamp01(coverage / 0.5);
  return static_cast<int>(std::clamp(RoundHalfUp(quality), 0.0, 100.0));
}

GreyImage FitToSize(const GreyImage& source, int width, int height) {
  if (!ValidSize(width, height)) return {};
  GreyImage out;
  out.width = width;
  out.height = height;
  out.pixels.assign(static_cast<std::size_t>(width) * height, 255);
  const bool source_ok = source.width > 0 && source.height > 0 &&
                         source.pixels.size() == static_cast<std::size_t>(source.width) * source.height;
  if (!source_ok) return out;
  // Offsets of the source's top-left corner in the output; negative when cropping.
  const int ox = (width - source.width) / 2;
  const int oy = (height - source.height) / 2;
  const int x0 = std::max(0, ox);
  const int x1 = std::min(width, ox + source.width);
  for (int y = std::max(0, oy); y < std::min(height, oy + source.height); ++y) {
    if (x1 <= x0) break;
    const auto from = source.pixels.begin() + static_cast<std::ptrdiff_t>(y - oy) * source.width + (x0 - ox);
    std::copy(from, from + (x1 - x0), out.pixels.begin() + static_cast<std::ptrdiff_t>(y) * width + x0);
  }
  return out;
}

namespace {

// Finds the last "_<W>x<H>" in a file name whose H is followed by a non-digit or the end.
bool SizeFromName(const std::string& name, int& width, int& height) {
  bool found = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '_') continue;
    std::size_t j = i + 1;
    long w = 0, h = 0;
    std::size_t digits = 0;
    while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j])) && digits < 6) {
      w = w * 10 + (name[j++] - '0');
      ++digits;
    }
    if (digits == 0 || j >= name.size() || name[j] != 'x') continue;
    ++j;
    digits = 0;
    while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j])) && digits < 6) {
      h = h * 10 + (name[j++] - '0');
      ++digits;
    }
    if (digits == 0 || (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j])))) continue;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    found = true;
  }
  return found;
}

}  // namespace

std::optional<GreyImage> ReadRawImage(const std::string& path, int width, int height, std::string& error) {
  const std::string name = std::filesystem::path(path).filename().string();
  if (width <= 0 || height <= 0) {
    if (!SizeFromName(name, width, height)) {
      error = "no image size given and no _<W>x<H> in the file name \"" + name + "\"";
      return std::nullopt;
    }
  }
  if (!ValidSize(width, height)) {
    error = "image size " + std::to_string(width) + "x" + std::to_string(height) + " is out of range (1.." +
            std::to_string(kMaxImageSide) + ")";
    return std::nullopt;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "cannot read " + path + ": not a readable file";
    return std::nullopt;
  }
  const std::uintmax_t length = std::filesystem::file_size(path, ec);
  const std::uintmax_t expected = static_cast<std::uintmax_t>(width) * height;
  if (ec) {
    error = "cannot read " + path + ": " + ec.message();
    return std::nullopt;
  }
  if (length != expected) {
    error = path + " has " + std::to_string(length) + " bytes; " + std::to_string(width) + "x" +
            std::to_string(height) + " needs " + std::to_string(expected);
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  GreyImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(expected));
  if (!in || !in.read(reinterpret_cast<char*>(image.pixels.data()), static_cast<std::streamsize>(expected))) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  return image;
}

}  // namespace modsim
