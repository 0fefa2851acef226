// The WSQ codec: scaled numbers, subband layout, filter bank, Huffman tables; the decoder
// against the reference decodings of the fixture files; the encoder against the reference
// encodings (coefficients, tables, entropy data, quality, sizes); the file structure it
// writes; and the decoder's refusal of malformed files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "wsq/wsq_codec.h"
#include "wsq/wsq_internal.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace d = wsq::detail;
namespace fs = std::filesystem;

// ---- Fixtures ----

std::string FixtureDir() {
#ifdef QUORVEL_FIXTURES_DIR
  // A directory set at build time wins; otherwise QUORVEL_FIXTURES is read, and an unset or empty
  // variable gives the empty string that SKIP_WITHOUT_FIXTURES tests for.
  return std::string(QUORVEL_FIXTURES_DIR) + "/wsq/";
#else
  const char* env = std::getenv("QUORVEL_FIXTURES");
  return env && *env ? std::string(env) + "/wsq/" : std::string();
#endif
}

// Skips the calling test when FixtureDir() is empty, so tests needing fixture files pass silently
// on builds without them.
#define SKIP_WITHOUT_FIXTURES() \
  if (FixtureDir().empty()) GTEST_SKIP() << "no fixture directory (build definition or QUORVEL_FIXTURES)"

// A missing file yields no bytes, since the stream never opens; callers check emptiness or the
// expected size.
Bytes ReadFixture(const std::string& name) {
  std::ifstream in(FixtureDir() + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Print {
  const char* name;
  int width;
  int height;
  // PSNR in dB that the reference decodings reach against the source at 0.75 and 2.25 bits per
  // pixel.
  double referencePsnr075;  // the reference's decodings against the source (fixture README)
  double referencePsnr225;
};

constexpr Print kPrints[] = {
    {"finger1", 260, 300, 28.69, 36.50}, {"finger2", 256, 320, 28.61, 36.78}, {"finger3", 208, 274, 28.27, 36.00},
    {"finger4", 248, 292, 33.11, 40.30}, {"finger5", 260, 300, 31.19, 38.40},
};

// Fixture file stem, for example "finger1_260x300"; rate tags and extensions are appended after a
// dot.
std::string Base(const Print& p) {
  return std::string(p.name) + "_" + std::to_string(p.width) + "x" + std::to_string(p.height);
}

struct Rate {
  double bitsPerPixel;
  const char* tag;
};
// Bit rates with the tags used in fixture names, as in "finger1_260x300.br075.wsq".
constexpr Rate kRates[] = {{0.75, "br075"}, {2.25, "br225"}};

double Psnr(const Bytes& a, const Bytes& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  // 10 log10(255^2 n / squared error), with n from a; b must be at least as long. Identical images
  // give infinity, which the constant-image cases require.
  return sum == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

// ---- Synthetic images ----

// Ridges of changing direction with noise: texture in every subband.
Bytes Ridges(int width, int height, unsigned seed = 1) {
  // Seeded, so each call with the same size and seed returns the same pixels.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-12, 12);
  Bytes p(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double t = 0.4 + 0.002 * (x + y);
      // A sine across a direction t that turns slowly along x + y, plus noise of up to 12 each
      // way, clamped to a byte.
      const double v = 128 + 90 * std::sin((x * std::cos(t) + y * std::sin(t)) / 2.3) + noise(rng);
      p[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
  return p;
}

Bytes Ramp(int width, int height) {
  Bytes p(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(x * 255 / std::max(width - 1, 1));
  return p;
}

// ---- A segment walker, independent of the decoder ----

struct Segment {
  // The byte after 0xFF in the file.
  std::uint8_t marker = 0;
  Bytes body;       // after the length field; empty for SOI and EOI
  Bytes data;       // after a block header: the entropy-coded bytes up to the next marker
  // Assemble writes body size + 2 when this is negative; tests set other values to write lengths
  // that disagree with the body.
  int length = -1;  // written length field; -1: body size + 2
};

// Splits a file into segments; fails on anything that is not marker, length, body (and data
// after a block header) up to EOI at the very end.
::testing::AssertionResult Walk(const Bytes& file, std::vector<Segment>& out) {
  out.clear();
  // Each segment is 0xFF and a marker; all but SOI and EOI then carry a big-endian length that
  // counts its own two bytes, so the body is length - 2 bytes.
  std::size_t pos = 0;
  while (pos < file.size()) {
    if (pos + 2 > file.size() || file[pos] != 0xFF) return ::testing::AssertionFailure() << "no marker at " << pos;
    Segment s;
    s.marker = file[pos + 1];
    pos += 2;
    if (s.marker == d::kMarkerSoi || s.marker == d::kMarkerEoi) {
      out.push_back(s);
      // EOI must be the very last bytes, so trailing data fails here.
      if (s.marker == d::kMarkerEoi && pos != file.size())
        return ::testing::AssertionFailure() << "bytes after the end of image";
      continue;
    }
    if (pos + 2 > file.size()) return ::testing::AssertionFailure() << "cut in a length at " << pos;
    const std::size_t length = std::size_t(file[pos]) << 8 | file[pos + 1];
    // A length below 2 cannot even cover itself; one running past the file end is refused before
    // the body is copied.
    if (length < 2 || pos + length > file.size()) return ::testing::AssertionFailure() << "bad length at " << pos;
    s.body.assign(file.begin() + long(pos) + 2, file.begin() + long(pos + length));
    pos += length;
    if (s.marker == d::kMarkerSob) {
      std::size_t end = pos;
      while (end + 1 < file.size() && !(file[end] == 0xFF && file[end + 1] != 0x00)) end += file[end] == 0xFF ? 2 : 1;
      // A marker must still follow the data, so data reaching the last byte fails.
      if (end + 1 >= file.size()) return ::testing::AssertionFailure() << "block data runs to the end";
      s.data.assign(file.begin() + long(pos), file.begin() + long(end));
      pos = end;
    }
    out.push_back(std::move(s));
  }
  if (out.empty() || out.back().marker != d::kMarkerEoi) return ::testing::AssertionFailure() << "no end of image";
  return ::testing::AssertionSuccess();
}

// Inverse of Walk: the length field covers only the body, and block data follows it unframed; with
// default lengths Assemble(Walk(f)) gives back f.
Bytes Assemble(const std::vector<Segment>& segments) {
  Bytes f;
  for (const Segment& s : segments) {
    f.push_back(0xFF);
    f.push_back(s.marker);
    if (s.marker == d::kMarkerSoi || s.marker == d::kMarkerEoi) continue;
    const int length = s.length >= 0 ? s.length : int(s.body.size()) + 2;
    f.push_back(std::uint8_t(length >> 8));
    f.push_back(std::uint8_t(length));
    f.insert(f.end(), s.body.begin(), s.body.end());
    f.insert(f.end(), s.data.begin(), s.data.end());
  }
  return f;
}

std::vector<std::uint8_t> Markers(const std::vector<Segment>& segments) {
  std::vector<std::uint8_t> m;
  for (const Segment& s : segments) m.push_back(s.marker);
  return m;
}

double Scaled16At(const Bytes& b, std::size_t at) {
  // A one-byte scale followed by a 16-bit big-endian value.
  return d::DecodeScaled(b[at], std::uint32_t(b[at + 1]) << 8 | b[at + 2]);
}

// Everything our encoder promises about the structure of its files.
::testing::AssertionResult FollowsTheFormat(const Bytes& file, int width, int height) {
  std::vector<Segment> segs;
  if (auto r = Walk(file, segs); !r) return r;
  const std::vector<std::uint8_t> order = {d::kMarkerSoi, d::kMarkerDtt, d::kMarkerDqt, d::kMarkerSof, d::kMarkerDht,
                                           d::kMarkerSob, d::kMarkerDht, d::kMarkerSob, d::kMarkerSob, d::kMarkerEoi};
  // Our encoder always writes this exact order: one header table of each kind, table 0 with one
  // block, then table 1 with two blocks.
  if (Markers(segs) != order) return ::testing::AssertionFailure() << "segment order";
  auto fail = [](const char* what) { return ::testing::AssertionFailure() << what; };

  const Bytes& dtt = segs[1].body;
  // Two filter lengths, 9 and 7, then nine taps of six bytes each (sign, scale, 32-bit value): 2 +
  // 9 * 6 = 56. The first five taps must equal the low-pass filter and the last four the high-pass
  // one.
  if (dtt.size() != 56 || dtt[0] != 9 || dtt[1] != 7) return fail("transform table layout");
  for (int i = 0; i < 9; ++i) {
    const std::size_t at = 2 + 6 * std::size_t(i);
    const double v = (dtt[at] ? -1 : 1) *
                     d::DecodeScaled(dtt[at + 1], std::uint32_t(dtt[at + 2]) << 24 | std::uint32_t(dtt[at + 3]) << 16 |
                                                      std::uint32_t(dtt[at + 4]) << 8 | dtt[at + 5]);
    const double want = i < 5 ? d::kStandardFilters.low[std::size_t(i)] : d::kStandardFilters.high[std::size_t(i - 5)];
    // The sign byte may only be 0 or 1.
    if (dtt[at] > 1 || std::abs(v - want) > 1e-9) return fail("filter tap");
  }

  const Bytes& dqt = segs[2].body;
  // Three header bytes, then 64 bands of six bytes, a scaled bin width and a scaled zero-bin width
  // each: 3 + 64 * 6 = 387.
  if (dqt.size() != 387 || dqt[0] != 2 || dqt[1] != 0 || dqt[2] != 44) return fail("quantization table layout");
  for (std::size_t k = 0; k < 64; ++k) {
    const std::size_t at = 3 + 6 * k;
    const double q = Scaled16At(dqt, at), z = Scaled16At(dqt, at + 3);
    const unsigned qv = unsigned(dqt[at + 1]) << 8 | dqt[at + 2], zv = unsigned(dqt[at + 4]) << 8 | dqt[at + 5];
    // A bin width of 0 marks a band that is not sent, and all six of its bytes must then be zero.
    if (q == 0) {
      if (dqt[at] != 0 || z != 0 || dqt[at + 3] != 0) return fail("untransmitted band not written as zeros");
      continue;
    }
    if (k >= 60) return fail("band 60..63 transmitted");
    // The value must use the most digits that fit: 11634 passes because 116340 would not fit in 16
    // bits, while 1163 fails since 11630 would have.
    if (qv * 10 < 65535 || zv * 10 < 65535) return fail("bin width written with fewer digits than fit");
    // The zero bin must be 1.2 bin widths.
    if (std::abs(z / q - 1.2) > 1e-3) return fail("zero bin not 1.2 bin widths");
  }

  const Bytes& sof = segs[3].body;
  if (sof.size() != 15 || sof[0] != 0 || sof[1] != 255) return fail("frame header layout");
  // Height is in bytes 2 and 3, width in bytes 4 and 5, both big-endian.
  if ((sof[2] << 8 | sof[3]) != height || (sof[4] << 8 | sof[5]) != width) return fail("frame size");

  const int tableIds[] = {0, 1};
  const std::size_t dhtAt[] = {4, 6};
  for (int t = 0; t < 2; ++t) {
    const Bytes& dht = segs[dhtAt[t]].body;
    if (dht.size() < 17 || dht[0] != tableIds[t]) return fail("Huffman table id");
    std::size_t n = 0;
    // Each code of length l takes 2^(16 - l) of the 65536 units; a sum of 65536 means the tree is
    // full and some code would be all ones, so it must stay below. Two 1-bit codes already reach
    // 65536.
    long kraft = 0;  // in units of 2^-16
    for (int l = 1; l <= 16; ++l) {
      n += dht[std::size_t(l)];
      kraft += long(dht[std::size_t(l)]) << (16 - l);
    }
    if (dht.size() != 17 + n || n > 256) return fail("Huffman table length");
    if (n > 0 && kraft >= 65536) return fail("Huffman code space overfull or an all-ones code");
    std::set<int> seen;
    for (std::size_t i = 17; i < dht.size(); ++i) {
      const int v = dht[i];
      // Every value must be distinct and none may be 0, 180 or 255.
      if (v == 0 || v == 180 || v == 255 || !seen.insert(v).second) return fail("Huffman value");
    }
  }
  const int blockIds[] = {0, 1, 1};
  const std::size_t sobAt[] = {5, 7, 8};
  for (int b = 0; b < 3; ++b)
    if (segs[sobAt[b]].body != Bytes{std::uint8_t(blockIds[b])}) return fail("block header");

  Bytes pixels;
  int w = 0, h = 0;
  // The file must also decode, to exactly the given size.
  if (wsq::Decode(file, pixels, w, h) != wsq::Status::Ok || w != width || h != height) return fail("does not decode");
  return ::testing::AssertionSuccess();
}

// ---- Scaled numbers ----

TEST(WsqScaled, EncodesWithTheMostDigitsAndRoundsHalfUp) {
  const struct {
    double x;
    std::uint32_t limit;
    int scale;
    std::uint32_t value;
  } cases[] = {
      {116.3383718, d::kScaled16Limit, 2, 11634},
      {0.8307685, d::kScaled16Limit, 4, 8308},
      {34.5074725, d::kScaled16Limit, 3, 34507},
      {0.0078124, d::kScaled16Limit, 6, 7812},
      {0.0078125, d::kScaled16Limit, 6, 7813},
      {0, d::kScaled16Limit, 0, 0},
      {65534.4, d::kScaled16Limit, 0, 65534},
      {4.3336e-24, d::kScaled16Limit, 28, 43336},
      {0.85269867900940344, d::kScaled32Limit, 9, 852698679},
      {0.03782845550699546, d::kScaled32Limit, 11, 3782845551},
  };
  // The encoder takes the largest scale whose value still fits the limit, rounding half up:
  // 116.3383718 at scale 2 is 11633.84, giving 11634; 0.0078125 at scale 6 is 7812.5, giving 7813,
  // and scale 7 would need 78125, beyond 16 bits.
  for (const auto& c : cases) {
    d::Scaled s;
    ASSERT_TRUE(d::EncodeScaled(c.x, c.limit, s)) << c.x;
    EXPECT_EQ(s.scale, c.scale) << c.x;
    EXPECT_EQ(s.value, c.value) << c.x;
  }
  // Negative, too large, NaN and infinite inputs fail, and so does 1e-300, whose scale would need
  // more than the one byte it is stored in.
  for (double bad : {-1.0, 65535.0, 1e6, std::nan(""), std::numeric_limits<double>::infinity(), 1e-300}) {
    d::Scaled s;
    EXPECT_FALSE(d::EncodeScaled(bad, d::kScaled16Limit, s)) << bad;
  }
  EXPECT_NEAR(d::DecodeScaled(28, 43336), 4.3336e-24, 1e-36);
  EXPECT_EQ(d::DecodeScaled(2, 44), 0.44);
  // 1 at scale 255 stays a positive double and does not underflow to zero.
  EXPECT_GT(d::DecodeScaled(255, 1), 0.0);
}

// ---- Subband layout ----

TEST(WsqLayout, MatchesTheCheckpointRows) {
  const struct {
    int width, height, k;
    d::Rect want;
  } rows[] = {
      {260, 300, 0, {0, 0, 9, 10}},      {260, 300, 3, {9, 10, 8, 9}},      {260, 300, 4, {17, 0, 16, 19}},
      {260, 300, 6, {17, 19, 16, 19}},   {260, 300, 18, {49, 56, 16, 19}},  {260, 300, 24, {113, 0, 17, 19}},
      {260, 300, 34, {113, 56, 17, 19}}, {260, 300, 37, {0, 94, 17, 18}},   {260, 300, 51, {65, 75, 65, 75}},
      {260, 300, 55, {195, 75, 65, 75}}, {260, 300, 59, {65, 225, 65, 75}}, {260, 300, 63, {195, 225, 65, 75}},
      {248, 292, 0, {0, 0, 8, 10}},      {248, 292, 4, {16, 0, 15, 19}},    {248, 292, 5, {0, 19, 16, 18}},
      {248, 292, 10, {46, 19, 16, 18}},  {248, 292, 20, {78, 0, 15, 19}},   {248, 292, 45, {0, 127, 16, 19}},
      {248, 292, 50, {46, 127, 16, 19}}, {248, 292, 51, {62, 73, 62, 73}},  {248, 292, 58, {0, 219, 62, 73}},
  };
  // Each row checks x, y, w, h of one of the 64 subbands that MakeLayout computes for that image
  // size.
  for (const auto& r : rows) {
    const d::Rect got = d::MakeLayout(r.width, r.height).subband[std::size_t(r.k)];
    EXPECT_TRUE(got.x == r.want.x && got.y == r.want.y && got.w == r.want.w && got.h == r.want.h)
        << r.width << "x" << r.height << " subband " << r.k << ": " << got.x << "," << got.y << "," << got.w << ","
        << got.h;
  }
  const struct {
    int index;
    d::Region want;
  } splits[] = {
      {2, {130, 0, 130, 150, true, false}}, {4, {65, 0, 65, 75, true, false}},  {5, {0, 75, 65, 75, false, true}},
      {9, {97, 38, 33, 37, true, true}},    {14, {0, 0, 65, 75, false, false}}, {17, {0, 38, 33, 37, false, true}},
      {19, {0, 0, 17, 19, false, false}},
  };
  const d::Layout layout = d::MakeLayout(260, 300);
  // The split regions of the 260 x 300 layout, with the flags that mark which axes are inverted.
  for (const auto& s : splits) {
    const d::Region& got = layout.split[std::size_t(s.index)];
    EXPECT_TRUE(got.x == s.want.x && got.y == s.want.y && got.w == s.want.w && got.h == s.want.h &&
                got.invertX == s.want.invertX && got.invertY == s.want.invertY)
        << "split " << s.index;
  }
  // Coefficients per block at 260 x 300.
  std::size_t perBlock[3] = {};
  for (int b = 0; b < 3; ++b)
    for (int k = d::kBlockFirst[b]; k < d::kBlockFirst[b + 1]; ++k)
      perBlock[b] += std::size_t(layout.subband[std::size_t(k)].w) * std::size_t(layout.subband[std::size_t(k)].h);
  // 4875 + 14625 + 39000 = 58500 of the 78000 coefficients; the other 19500 are subbands 60 to 63,
  // four of 65 x 75, which are never sent.
  EXPECT_EQ(perBlock[0], 4875u);
  EXPECT_EQ(perBlock[1], 14625u);
  EXPECT_EQ(perBlock[2], 39000u);
}

TEST(WsqLayout, SubbandsTileTheImageAtEverySize) {
  std::vector<std::pair<int, int>> sizes;
  for (int w = 1; w <= 24; ++w)
    for (int h = 1; h <= 24; ++h) sizes.emplace_back(w, h);
  for (auto s : {std::pair{208, 274}, {248, 292}, {256, 320}, {260, 300}, {500, 500}, {511, 3}, {1, 333}})
    sizes.push_back(s);
  // Every size from 1 x 1 to 24 x 24 plus a few large and thin ones: each rectangle must lie
  // inside the image, and each pixel must be covered by exactly one subband.
  for (auto [w, h] : sizes) {
    std::vector<int> cover(std::size_t(w) * std::size_t(h), 0);
    for (const d::Rect& r : d::MakeLayout(w, h).subband)
      for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) {
          ASSERT_TRUE(x >= 0 && x < w && y >= 0 && y < h) << w << "x" << h;
          ++cover[std::size_t(y) * std::size_t(w) + std::size_t(x)];
        }
    EXPECT_TRUE(std::all_of(cover.begin(), cover.end(), [](int c) { return c == 1; })) << w << "x" << h;
  }
}

// ---- Filter bank ----

TEST(WsqTransform, AnalysisMatchesTheCheckpointVectors) {
  const struct {
    int n;
    std::vector<double> low, high;
  } cases[] = {
      {10,
       {18.520279, 29.773694, 19.798990, 10.047949, 25.164429},
       {0.722579, -13.304669, 13.304669, -0.340988, 4.893671}},
      {11,
       {18.520279, 29.773694, 19.798990, 9.556179, 26.826210, 18.166074},
       {0.722579, -13.304669, 13.304669, -1.179993, 10.710462}},
  };
  for (const auto& c : cases) {
    std::vector<double> x(static_cast<std::size_t>(c.n)), out(x.size());
    // Inputs (37i + 11) mod 29 give fixed vectors that the expected bands were computed from.
    for (int i = 0; i < c.n; ++i) x[std::size_t(i)] = (37 * i + 11) % 29;
    for (bool inverted : {false, true}) {
      d::AnalyseLine(x, out, inverted, d::kStandardFilters);
      // Unless inverted the output is the low band then the high band, otherwise high then low; at
      // n = 11 the low band gets the extra sample, 6 against 5.
      std::vector<double> want = inverted ? c.high : c.low;
      const auto& second = inverted ? c.low : c.high;
      want.insert(want.end(), second.begin(), second.end());
      for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i], want[i], 1e-6) << "n " << c.n << " inverted " << inverted << " at " << i;
    }
  }
}

TEST(WsqTransform, LinesAndPlanesReconstruct) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> value(-128, 128);
  // Analysis then synthesis must give the line back for every length from 1 to 40, in both orders.
  for (int n = 1; n <= 40; ++n) {
    std::vector<double> x(static_cast<std::size_t>(n)), bands(x.size()), back(x.size());
    for (auto& v : x) v = value(rng);
    for (bool inverted : {false, true}) {
      d::AnalyseLine(x, bands, inverted, d::kStandardFilters);
      d::SynthesiseLine(bands, back, inverted, d::kStandardFilters);
      for (int i = 0; i < n; ++i) EXPECT_NEAR(back[std::size_t(i)], x[std::size_t(i)], 1e-9) << n << " " << inverted;
    }
  }
  for (auto [w, h] : {std::pair{260, 300}, {248, 292}, {208, 274}, {256, 320}, {1, 1}, {1, 37}, {37, 2}, {81, 81}}) {
    std::vector<double> plane(std::size_t(w) * std::size_t(h));
    for (auto& v : plane) v = value(rng);
    std::vector<double> work = plane;
    std::vector<float> single(plane.begin(), plane.end());
    const d::Layout layout = d::MakeLayout(w, h);
    // One scratch, sized for the longer side, serves the double and the float plane in turn;
    // doubles must come back within 1e-9, floats within 1e-3.
    d::TransformScratch scratch(std::max(w, h));
    d::Analyse(work.data(), w, layout, d::kStandardFilters, scratch);
    d::Synthesise(work.data(), w, layout, d::kStandardFilters, scratch);
    d::Analyse(single.data(), w, layout, d::kStandardFilters, scratch);
    d::Synthesise(single.data(), w, layout, d::kStandardFilters, scratch);
    double worst = 0, worstSingle = 0;
    for (std::size_t i = 0; i < plane.size(); ++i) {
      worst = std::max(worst, std::abs(work[i] - plane[i]));
      worstSingle = std::max(worstSingle, std::abs(single[i] - plane[i]));
    }
    EXPECT_LT(worst, 1e-9) << w << "x" << h;
    EXPECT_LT(worstSingle, 1e-3) << w << "x" << h;
  }
}

// ---- Huffman tables ----

TEST(WsqHuffman, LengthLimitedTables) {
  std::array<std::uint32_t, 256> powers{};  // counts 2^(s-1) for 19 symbols: unlimited lengths up to 19 bits
  for (int s = 1; s <= 19; ++s) powers[std::size_t(s)] = 1u << (s - 1);
  std::array<std::uint32_t, 256> single{};
  single[77] = 40;
  std::array<std::uint32_t, 256> flat{};
  flat.fill(3);
  const struct {
    const char* what;
    std::array<std::uint32_t, 256> counts;
    std::array<std::uint8_t, 16> bits;
    std::vector<std::uint8_t> firstValues;
  } cases[] = {
      {"19 powers of two", powers, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 5}, {19, 18, 17, 16}},
      {"one symbol", single, {1}, {77}},
      {"no symbols", {}, {}, {}},
      {"256 equal counts", flat, {0, 0, 0, 0, 0, 0, 0, 255, 1}, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    const d::HuffmanTable t = d::BuildHuffmanTable(c.counts);
    EXPECT_EQ(t.bits, c.bits) << c.what;
    std::size_t n = 0;
    for (auto b : t.bits) n += b;
    ASSERT_EQ(t.values.size(), n) << c.what;
    ASSERT_GE(t.values.size(), c.firstValues.size()) << c.what;
    EXPECT_TRUE(std::equal(c.firstValues.begin(), c.firstValues.end(), t.values.begin())) << c.what;
  }
  EXPECT_EQ(d::BuildHuffmanTable(flat).values.back(), 255) << "the rarest tie goes last";
}

// ---- Decoder against the reference decodings ----

TEST(WsqDecoder, FixturesDecodeToWithinOneOfTheReferenceDecodings) {
  SKIP_WITHOUT_FIXTURES();
  // Every <stem>.wsq with its reference decoding <stem>.<decoder>.raw beside it.
  std::vector<std::pair<std::string, std::string>> pairs;
  // Each .wsq is paired with every .raw whose name starts with its stem and a dot, and sorting
  // keeps the printed table in a fixed order.
  for (const auto& e : fs::directory_iterator(FixtureDir())) {
    const std::string name = e.path().filename().string();
    if (!name.ends_with(".wsq")) continue;
    const std::string stem = name.substr(0, name.size() - 4);
    for (const auto& r : fs::directory_iterator(FixtureDir())) {
      const std::string raw = r.path().filename().string();
      if (raw.starts_with(stem + ".") && raw.ends_with(".raw")) pairs.emplace_back(name, raw);
    }
  }
  std::sort(pairs.begin(), pairs.end());
  ASSERT_GE(pairs.size(), 12u) << "fixture files missing";
  std::printf("%-28s %9s %14s\n", "file", "max diff", "pixels off");
  for (const auto& [name, decoding] : pairs) {
    const Bytes file = ReadFixture(name);
    const Bytes reference = ReadFixture(decoding);
    ASSERT_FALSE(file.empty() || reference.empty()) << name;
    Bytes pixels;
    int w = 0, h = 0;
    // DecodeUnlimited reads any size, so fixtures larger than the tool's limit are still checked
    // pixel by pixel.
    ASSERT_EQ(wsq::DecodeUnlimited(file, pixels, w, h), wsq::Status::Ok) << name;
    ASSERT_EQ(pixels.size(), reference.size()) << name;
    int worst = 0;
    std::size_t off = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const int diff = std::abs(int(pixels[i]) - int(reference[i]));
      worst = std::max(worst, diff);
      off += diff != 0;
    }
    std::printf("%-28s %9d %8zu/%zu\n", name.c_str(), worst, off, pixels.size());
    // Each pixel may differ from the reference decoding by at most 1.
    EXPECT_LE(worst, 1) << name;
    if (name.starts_with("flat200")) {
      EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t v) { return v == 200; }));
    }

    // The tool's entry point: the same pixels, or TooLarge above its limit.
    Bytes limited;
    int lw = 0, lh = 0;
    // Decode must give the same pixels up to kMaxPixels and TooLarge above it.
    if (std::size_t(w) * std::size_t(h) <= wsq::kMaxPixels) {
      ASSERT_EQ(wsq::Decode(file, limited, lw, lh), wsq::Status::Ok) << name;
      EXPECT_TRUE(limited == pixels && lw == w && lh == h) << name;
    } else {
      EXPECT_EQ(wsq::Decode(file, limited, lw, lh), wsq::Status::TooLarge) << name;
    }
  }
}

// ---- Encoder against the reference encodings ----

TEST(WsqEncoder, QuantizesAndCodesLikeTheReferenceEncodings) {
  SKIP_WITHOUT_FIXTURES();
  for (const Print& p : kPrints) {
    const Bytes source = ReadFixture(Base(p) + ".raw");
    ASSERT_EQ(source.size(), std::size_t(p.width) * std::size_t(p.height)) << p.name;
    for (const Rate& r : kRates) {
      const std::string what = Base(p) + "." + r.tag;
      const Bytes reference = ReadFixture(what + ".wsq");
      d::Frame frame;
      // The reference file is parsed into a Frame, which holds its quantized coefficients and bin
      // widths to compare against.
      ASSERT_EQ(d::ParseFile(reference, wsq::kMaxPixels, frame), wsq::Status::Ok) << what;
      d::Encoder encoder(source, p.width, p.height);
      Bytes ours;
      ASSERT_EQ(encoder.Write(r.bitsPerPixel, ours), wsq::Status::Ok) << what;

      // The quantized coefficients must be equal, and each bin width within a relative 1e-4, or
      // exactly 0 where the reference sends no band.
      EXPECT_TRUE(encoder.Coefficients() == frame.coefficients) << what << ": quantized coefficients differ";
      for (std::size_t k = 0; k < 64; ++k) {
        const double want = frame.binWidth[k];
        const double got = encoder.BinWidths()[k];
        EXPECT_TRUE(want == 0 ? got == 0 : std::abs(got / want - 1) < 1e-4) << what << " Q" << k << " " << got;
      }
      // Same Huffman tables and entropy-coded bytes; only the headers' last digits and the
      // reference's comment may differ.
      std::vector<Segment> mine, theirs;
      ASSERT_TRUE(Walk(ours, mine)) << what;
      ASSERT_TRUE(Walk(reference, theirs)) << what;
      std::vector<const Segment*> a, b;
      for (const Segment& s : mine)
        if (s.marker == d::kMarkerDht || s.marker == d::kMarkerSob) a.push_back(&s);
      for (const Segment& s : theirs)
        if (s.marker == d::kMarkerDht || s.marker == d::kMarkerSob) b.push_back(&s);
      ASSERT_EQ(a.size(), b.size()) << what;
      for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_TRUE(a[i]->marker == b[i]->marker && a[i]->body == b[i]->body && a[i]->data == b[i]->data)
            << what << ": table/block segment " << i;
    }
  }
}

TEST(WsqEncoder, QualityAtTheStandardRatesMatchesTheReference) {
  SKIP_WITHOUT_FIXTURES();
  std::printf("%-18s %5s %9s %9s %14s\n", "file", "rate", "our bytes", "our PSNR", "reference PSNR");
  for (const Print& p : kPrints) {
    const Bytes source = ReadFixture(Base(p) + ".raw");
    ASSERT_EQ(source.size(), std::size_t(p.width) * std::size_t(p.height)) << p.name;
    for (const Rate& r : kRates) {
      Bytes file;
      ASSERT_EQ(wsq::EncodeBitRate(source, p.width, p.height, float(r.bitsPerPixel), file), wsq::Status::Ok);
      EXPECT_TRUE(FollowsTheFormat(file, p.width, p.height)) << p.name << " " << r.tag;
      Bytes back;
      int w = 0, h = 0;
      ASSERT_EQ(wsq::Decode(file, back, w, h), wsq::Status::Ok);
      const double psnr = Psnr(source, back);
      // A rate below 1 picks the 0.75 reference; our PSNR may be at most 0.3 dB below it.
      const double reference = r.bitsPerPixel < 1 ? p.referencePsnr075 : p.referencePsnr225;
      std::printf("%-18s %5.2f %9zu %9.2f %14.2f\n", Base(p).c_str(), r.bitsPerPixel, file.size(), psnr, reference);
      EXPECT_GE(psnr, reference - 0.3) << p.name << " " << r.tag;
    }
  }
}

TEST(WsqEncoder, RatioFiveLandsWithinTenPercentOfAFifth) {
  SKIP_WITHOUT_FIXTURES();
  std::printf("%-18s %9s %9s %7s %9s\n", "file", "target", "bytes", "ratio", "PSNR");
  for (const Print& p : kPrints) {
    const Bytes source = ReadFixture(Base(p) + ".raw");
    ASSERT_EQ(source.size(), std::size_t(p.width) * std::size_t(p.height)) << p.name;
    Bytes file;
    ASSERT_EQ(wsq::Encode(source, p.width, p.height, 5.0f, file), wsq::Status::Ok) << p.name;
    // The target is the raw size over 5, for 260 x 300 15600 bytes, and the file may be up to 1560
    // bytes off.
    const double target = double(source.size()) / 5;
    Bytes back;
    int w = 0, h = 0;
    ASSERT_EQ(wsq::Decode(file, back, w, h), wsq::Status::Ok) << p.name;
    std::printf("%-18s %9.0f %9zu %7.3f %9.2f\n", Base(p).c_str(), target, file.size(),
                double(source.size()) / double(file.size()), Psnr(source, back));
    EXPECT_NEAR(double(file.size()), target, 0.1 * target) << p.name;
    EXPECT_TRUE(FollowsTheFormat(file, p.width, p.height)) << p.name;
  }
}

// ---- Encoder on synthetic images ----

TEST(WsqEncoder, RoundTripsOfAwkwardImages) {
  const auto constant = [](int w, int h, std::uint8_t v) { return Bytes(std::size_t(w) * std::size_t(h), v); };
  std::mt19937 rng(3);
  Bytes noise(256 * 320);
  for (auto& v : noise) v = std::uint8_t(rng());
  const struct {
    const char* what;
    Bytes pixels;
    int width, height;
    // Each constant image, from 1 x 1 to 260 x 300 and at any rate, must come out at exactly 531
    // bytes and decode without any error.
    float bitsPerPixel;  // 0: the ratio form at 5
    double minPsnr;
    std::size_t exactBytes;  // 0: any
  } cases[] = {
      {"constant 200", constant(260, 300, 200), 260, 300, 0.75f, INFINITY, 531},
      {"constant 0 at ratio 5", constant(208, 274, 0), 208, 274, 0, INFINITY, 531},
      {"constant 255 at 8 bpp", constant(17, 5, 255), 17, 5, 8.0f, INFINITY, 531},
      {"one pixel", constant(1, 1, 93), 1, 1, 2.25f, INFINITY, 531},
      // Few active subbands send the rate model's scale far out; bin widths stay usable.
      {"horizontal ramp", Ramp(260, 300), 260, 300, 0.75f, 40, 0},
      {"ridges", Ridges(256, 320), 256, 320, 0.75f, 25, 0},
      {"ridges at ratio 5", Ridges(248, 292), 248, 292, 0, 30, 0},
      {"small ridges", Ridges(64, 64), 64, 64, 2.25f, 25, 0},
      {"odd sizes", Ridges(81, 113), 81, 113, 2.25f, 25, 0},
      {"one row", Ridges(300, 1), 300, 1, 2.25f, 0, 0},
      {"one column", Ridges(1, 250), 1, 250, 2.25f, 0, 0},
      {"noise at 8 bpp: 16-bit escapes", noise, 256, 320, 8.0f, 15, 0},
  };
  for (const auto& c : cases) {
    Bytes file;
    // A zero bitsPerPixel selects Encode with ratio 5 rather than EncodeBitRate.
    const wsq::Status s = c.bitsPerPixel > 0 ? wsq::EncodeBitRate(c.pixels, c.width, c.height, c.bitsPerPixel, file)
                                             : wsq::Encode(c.pixels, c.width, c.height, 5.0f, file);
    ASSERT_EQ(s, wsq::Status::Ok) << c.what;
    // Every file, noise at 8 bits per pixel included, must stay within kMaxFileBytes.
    EXPECT_LE(file.size(), wsq::kMaxFileBytes) << c.what;
    if (c.exactBytes) {
      EXPECT_EQ(file.size(), c.exactBytes) << c.what;
    }
    EXPECT_TRUE(FollowsTheFormat(file, c.width, c.height)) << c.what;
    Bytes back;
    int w = 0, h = 0;
    ASSERT_EQ(wsq::Decode(file, back, w, h), wsq::Status::Ok) << c.what;
    ASSERT_EQ(back.size(), c.pixels.size()) << c.what;
    EXPECT_GE(Psnr(c.pixels, back), c.minPsnr) << c.what;
  }
}

// ---- Decoder: variations it accepts ----

// A small file of our own with every segment kind, for the decoder cases.
const Bytes& SampleFile() {
  // Built once on first use and shared by the decoder tests, which edit copies of its segments.
  static const Bytes file = [] {
    Bytes f;
    wsq::EncodeBitRate(Ridges(96, 112), 96, 112, 2.25f, f);
    return f;
  }();
  return file;
}

Segment Comment(const std::string& text) {
  Segment s;
  s.marker = d::kMarkerCom;
  s.body.assign(text.begin(), text.end());
  return s;
}

TEST(WsqDecoder, AcceptsWhatOtherWritersMayDo) {
  std::vector<Segment> base;
  ASSERT_TRUE(Walk(SampleFile(), base));
  Bytes want;
  int ww = 0, wh = 0;
  ASSERT_EQ(wsq::Decode(SampleFile(), want, ww, wh), wsq::Status::Ok);
  using Edit = std::function<void(std::vector<Segment>&)>;
  const struct {
    const char* what;
    Edit edit;
  } cases[] = {
      {"comments everywhere",
       [](auto& s) {
         // Inserts go from the back forwards, so each index still names its place in the unedited
         // list: before EOI, before the first block with table 1, between table 0 and its block,
         // and right after SOI.
         s.insert(s.end() - 1, Comment("before the end"));
         s.insert(s.begin() + 7, Comment("between blocks"));
         s.insert(s.begin() + 5, Comment(""));
         s.insert(s.begin() + 1, Comment("PIX_WIDTH 96\nPIX_HEIGHT 112\nPPI 500"));
       }},
      {"both Huffman tables in one segment before the frame header",
       [](auto& s) {
         // Table 1's body is appended to table 0's; index 6 is erased before 4 so both indexes
         // stay valid, and the merged segment goes straight after SOI.
         Segment both = s[4];
         both.body.insert(both.body.end(), s[6].body.begin(), s[6].body.end());
         s.erase(s.begin() + 6);
         s.erase(s.begin() + 4);
         s.insert(s.begin() + 1, both);
       }},
      {"tables after the frame header, a table redefined",
       [](auto& s) {
         // The rotation moves the frame header to index 1; then a copy of table 1 goes in ahead of
         // table 0, so table 1 is defined early and again later.
         std::rotate(s.begin() + 1, s.begin() + 3, s.begin() + 4);  // frame header first
         s.insert(s.begin() + 4, s[6]);                             // table 1 early, then again
       }},
      {"other header numbers",
       [](auto& s) {
         s[3].body[0] = 10;     // black
         s[3].body[1] = 240;    // white
         s[3].body[12] = 0;     // encoder number
         s[3].body[14] = 77;    // software number
         // Byte 7 is the last byte of the first tap's value, so the tap moves by one unit of its
         // last digit, which is accepted, while "filter tap far off" changes the scale byte.
         s[1].body[7] ^= 0x01;  // a filter tap off in its last digit
       }},
  };
  for (const auto& c : cases) {
    std::vector<Segment> segs = base;
    c.edit(segs);
    Bytes pixels;
    int w = 0, h = 0;
    ASSERT_EQ(wsq::Decode(Assemble(segs), pixels, w, h), wsq::Status::Ok) << c.what;
    EXPECT_TRUE(pixels == want && w == ww && h == wh) << c.what;
  }
  // Bytes after the end of image are not read; DecodeUnlimited has no file-size limit.
  Bytes padded = SampleFile();
  // Filler after EOI pushes the file past kMaxFileBytes: Decode refuses it on size alone, while
  // DecodeUnlimited stops at EOI and gives the same pixels.
  padded.resize(wsq::kMaxFileBytes + 1, 0x5A);
  Bytes pixels;
  int w = 0, h = 0;
  EXPECT_EQ(wsq::Decode(padded, pixels, w, h), wsq::Status::TooLarge);
  ASSERT_EQ(wsq::DecodeUnlimited(padded, pixels, w, h), wsq::Status::Ok);
  EXPECT_EQ(pixels, want);
  // The fifth argument is the pixel limit: exactly 96 * 112 passes, one less is TooLarge.
  EXPECT_EQ(wsq::DecodeUnlimited(SampleFile(), pixels, w, h, 96 * 112), wsq::Status::Ok);
  EXPECT_EQ(wsq::DecodeUnlimited(SampleFile(), pixels, w, h, 96 * 112 - 1), wsq::Status::TooLarge);
}

// ---- Decoder: malformed files ----

// Packs "0101 1..." (spaces ignored) MSB first, pads with 1-bits, stuffs 0x00 after 0xFF.
Bytes Pack(const std::string& bits) {
  Bytes out;
  unsigned acc = 0;
  int n = 0;
  auto put = [&](int bit) {
    acc = acc << 1 | unsigned(bit);
    if (++n == 8) {
      out.push_back(std::uint8_t(acc));
      if (acc == 0xFF) out.push_back(0);
      acc = 0;
      n = 0;
    }
  };
  // Characters other than 0 and 1 are skipped. For "001 001 001 010 1" the 13 bits are padded with
  // three 1-bits, giving 0x24 0xAF.
  for (char c : bits)
    if (c == '0' || c == '1') put(c - '0');
  while (n != 0) put(1);
  return out;
}

// A hand-made 64 x 64 file in which only subband 0 (2 x 2 coefficients) is transmitted, with
// one Huffman table of seven 3-bit codes:
//   000 run of 4   001 value +1   010 escape: 8-bit value   011 run of 5
//   100 symbol 0   101 symbol 255   110 escape: 16-bit run
std::vector<Segment> HandMade(const std::string& bits) {
  std::vector<Segment> base;
  EXPECT_TRUE(Walk(SampleFile(), base));
  std::vector<Segment> s;
  s.push_back(base[0]);  // SOI
  s.push_back(base[1]);  // DTT
  Segment dqt = base[2];
  // Every band is zeroed, so none is sent except band 0, whose bin width and zero-bin width get
  // scale 0 and value 1.
  std::fill(dqt.body.begin() + 3, dqt.body.end(), 0);
  dqt.body[3 + 2] = 1;  // Q0 = 1
  dqt.body[3 + 5] = 1;  // Z0 = 1
  s.push_back(dqt);
  Segment sof = base[3];
  // The frame becomes 64 x 64, height first.
  sof.body[2] = 0, sof.body[3] = 64, sof.body[4] = 0, sof.body[5] = 64;
  s.push_back(sof);
  Segment dht;
  dht.marker = d::kMarkerDht;
  dht.body = {0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 181, 101, 5, 0, 255, 106};
  s.push_back(dht);
  Segment sob;
  sob.marker = d::kMarkerSob;
  // One block on table 0 holds all four coefficients of subband 0; no second table or further
  // blocks are needed.
  sob.body = {0};
  sob.data = Pack(bits);
  s.push_back(sob);
  s.push_back(base.back());  // EOI
  return s;
}

TEST(WsqDecoder, RefusesMalformedFiles) {
  std::vector<Segment> base;
  ASSERT_TRUE(Walk(SampleFile(), base));
  // base: 0 SOI, 1 DTT, 2 DQT, 3 SOF, 4 DHT 0, 5 SOB 0, 6 DHT 1, 7 SOB 1, 8 SOB 1, 9 EOI
  ASSERT_EQ(base.size(), 10u);
  using Segs = std::vector<Segment>;
  using Make = std::function<Bytes()>;
  // Each case gets a function that builds its file only when the loop calls it, from a fresh copy
  // of base; the edit is captured by copy, base by reference.
  const auto edited = [&](std::function<void(Segs&)> edit) {
    return [=, &base] {
      Segs s = base;
      edit(s);
      return Assemble(s);
    };
  };
  const auto hand = [](std::string bits, std::function<void(Segs&)> edit = {}) {
    return [=] {
      Segs s = HandMade(bits);
      if (edit) edit(s);
      return Assemble(s);
    };
  };
  const auto removed = [&](std::size_t i) { return edited([i](Segs& s) { s.erase(s.begin() + long(i)); }); };
  const auto lengthOf = [&](std::size_t i, int length) { return edited([=](Segs& s) { s[i].length = length; }); };
  const auto withSize = [&](int width, int height) {
    return edited([=](Segs& s) {
      s[3].body[2] = std::uint8_t(height >> 8), s[3].body[3] = std::uint8_t(height);
      s[3].body[4] = std::uint8_t(width >> 8), s[3].body[5] = std::uint8_t(width);
    });
  };
  const wsq::Status Bad = wsq::Status::BadFile;
  const struct {
    const char* what;
    Make make;
    wsq::Status want;
  } cases[] = {
      // Sanity: the hand-made stream itself decodes.
      {"hand-made: run of 4 (decodes)", hand("000"), wsq::Status::Ok},
      {"hand-made: four values and an escape (decodes)", hand("001 001 001 010 11111111"), wsq::Status::Ok},
      // Markers and order.
      {"only the start marker",
       [] {
         // SOI followed by nothing.
         return Bytes{0xFF, 0xA0};
       },
       Bad},
      {"starts with the end marker", edited([](Segs& s) { s[0].marker = d::kMarkerEoi; }), Bad},
      {"second start marker", edited([](Segs& s) { s.insert(s.begin() + 1, s[0]); }), Bad},
      {"unknown marker", edited([](Segs& s) { s[2].marker = 0xA9; }), Bad},
      {"restart-interval marker", edited([](Segs& s) { s[2].marker = d::kMarkerDrt; }), Bad},
      {"no marker where one is due",
       [&] {
         Bytes f = Assemble(base);
         // Byte 2 is the 0xFF that should open the transform table's marker.
         f[2] = 0xFE;
         return f;
       },
       Bad},
      {"no transform table", removed(1), Bad},
      {"no quantization table", removed(2), Bad},
      {"no frame header", removed(3), Bad},
      {"block names a table never defined", removed(4), Bad},
      {"no end marker", removed(9), Bad},
      {"end marker before any block", edited([](Segs& s) { s.erase(s.begin() + 4, s.end() - 1); }), Bad},
      {"second frame header", edited([](Segs& s) { s.insert(s.begin() + 4, s[3]); }), Bad},
      {"quantization table after a block", edited([](Segs& s) { s.insert(s.begin() + 6, s[2]); }), Bad},
      {"block before the frame header", edited([](Segs& s) { std::swap(s[3], s[5]); }), Bad},
      // Lengths.
      {"transform table length short", lengthOf(1, 57), Bad},
      {"transform table length long", lengthOf(1, 59), Bad},
      {"quantization table length short", lengthOf(2, 388), Bad},
      {"frame header length short", lengthOf(3, 16), Bad},
      {"block header length 4", lengthOf(5, 4), Bad},
      {"Huffman table length cuts its values", lengthOf(4, int(base[4].body.size()) + 1), Bad},
      {"Huffman segment with no table", edited([](Segs& s) { s[4].body.clear(); }), Bad},
      {"comment length 1", edited([](Segs& s) { s.insert(s.begin() + 1, Comment("")), s[1].length = 1; }), Bad},
      {"comment length past the end", edited([](Segs& s) { s.insert(s.end() - 1, Comment("x")), s[9].length = 60000; }),
       Bad},
      // Table contents and indexes.
      {"filter lengths 8/8", edited([](Segs& s) { s[1].body[0] = 8, s[1].body[1] = 8; }), Bad},
      {"filter tap far off", edited([](Segs& s) { s[1].body[3] = 3; }), Bad},
      {"band 60 transmitted", edited([](Segs& s) { s[2].body[3 + 60 * 6 + 2] = 5; }), Bad},
      {"Huffman table id 8", edited([](Segs& s) { s[4].body[0] = 8; }), Bad},
      {"block table id 8", edited([](Segs& s) { s[5].body[0] = 8; }), Bad},
      {"block table id 255", edited([](Segs& s) { s[7].body[0] = 255; }), Bad},
      {"block names undefined table 5", edited([](Segs& s) { s[8].body[0] = 5; }), Bad},
      {"code counts beyond the values given", edited([](Segs& s) { s[4].body[1] = 3; }), Bad},
      {"hand-made: nine 3-bit codes",
       hand("000",
            [](Segs& s) {
              // Nine 3-bit codes, with nine values given, are more than the eight 3-bit codes
              // there are.
              s[4].body = {0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 181, 101, 5, 0, 255, 106, 1, 2};
            }),
       Bad},
      {"more than 256 values", edited([](Segs& s) {
         s[4].body.assign(17, 0);
         // 255 codes of 16 bits and 2 of 15 bits fit the code space, but 257 values exceed 256.
         s[4].body[16] = 255, s[4].body[15] = 2;
         s[4].body.resize(17 + 257, 1);
       }),
       Bad},
      // Frame sizes.
      {"zero width", withSize(0, 112), Bad},
      {"zero height", withSize(96, 0), Bad},
      {"65535 x 65535", withSize(65535, 65535), wsq::Status::TooLarge},
      {"300 x 300: above the tool's images", withSize(300, 300), wsq::Status::TooLarge},
      {"larger than the blocks", withSize(97, 112), Bad},
      {"smaller than the blocks", withSize(96, 111), Bad},
      // Entropy-coded data.
      {"extra block", edited([](Segs& s) { s.insert(s.end() - 1, s[8]); }), Bad},
      {"last block missing", removed(8), Bad},
      {"no code in 16 bits", edited([](Segs& s) { s[5].data = Bytes{0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0}; }), Bad},
      {"hand-made: run beyond the coefficients", hand("011"), Bad},
      {"hand-made: fifth value", hand("001 001 001 001 001"), Bad},
      {"hand-made: too few values", hand("001 001 001"), Bad},
      {"hand-made: 16-bit run beyond", hand("110 11111111 11111111"), Bad},
      {"hand-made: symbol 0", hand("100"), Bad},
      {"hand-made: symbol 255", hand("101"), Bad},
      {"hand-made: marker inside an escape", hand("001 001 001 010 1"), Bad},
      {"hand-made: data runs into the end of the file", hand("000", [](Segs& s) { s.pop_back(); }), Bad},
      {"hand-made: stuffing byte missing",
       hand("000",
            [](Segs& s) {
              // A 0xFF that is neither stuffed nor followed by a marker.
              s[5].data = Bytes{0x1F, 0xFF};
            }),
       Bad},
  };
  for (const auto& c : cases) {
    const Bytes file = c.make();
    // The outputs are preset to odd values; a failed decode must leave all three untouched.
    Bytes pixels = {1, 2, 3};
    int w = -7, h = -9;
    const wsq::Status got = wsq::Decode(file, pixels, w, h);
    EXPECT_EQ(got, c.want) << c.what << ": " << wsq::StatusText(got);
    if (got != wsq::Status::Ok) {
      EXPECT_TRUE(pixels == Bytes({1, 2, 3}) && w == -7 && h == -9) << c.what << ": outputs touched";
    }
  }
}

TEST(WsqDecoder, CutOrDamagedFilesNeverCrash) {
  const Bytes& good = SampleFile();
  // Every cut is an error: the end marker is the last thing in the file.
  for (std::size_t n = 0; n < good.size(); n += n < 700 ? 1 : 7) {
    Bytes pixels;
    int w = 0, h = 0;
    EXPECT_EQ(wsq::Decode(std::span(good).first(n), pixels, w, h), wsq::Status::BadFile) << "cut at " << n;
  }
  // Damaged bytes: any status but never a crash, and an image of the frame's size when Ok.
  std::mt19937 rng(11);
  for (int trial = 0; trial < 600; ++trial) {
    Bytes f = good;
    const int hits = 1 + trial % 3;
    // One to three bytes are hit per trial; the first 300 trials write random bytes, the rest
    // 0xFF, which can look like markers.
    for (int i = 0; i < hits; ++i) f[rng() % f.size()] = std::uint8_t(trial < 300 ? rng() : 0xFF);
    Bytes pixels;
    int w = 0, h = 0;
    if (wsq::Decode(f, pixels, w, h) == wsq::Status::Ok) {
      // Any status is allowed, but an Ok must give exactly width times height pixels.
      EXPECT_EQ(pixels.size(), std::size_t(w) * std::size_t(h)) << trial;
    }
  }
}

}  // namespace
