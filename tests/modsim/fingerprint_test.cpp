/*
 * Checks a fingerprint image generator, an image quality score, a centre-preserving crop and pad,
 * and a raw-image reader. Local helpers read pixels, average windows, measure ridge contrast and
 * spacing, and make faded, blurred and noisy copies that are scored against the clear original.
 * Fixture files are found under a directory from an environment variable or a compile-time macro.
 * ReadRawImageTest gives each test a fresh temporary directory, writes files with a known byte
 * pattern into it, and deletes it afterwards.
 */
#include "fingerprint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace modsim {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Size {
  int width;
  int height;
};
// Width and height pairs that the generator and fit tests loop over.
constexpr Size kModuleSizes[] = {{248, 292}, {260, 300}, {256, 320}, {208, 274}};

// A set, non-empty environment variable wins over the compile-time directory. If neither is
// present, dir stays empty and the result is the rooted path "/wsq/<name>".
std::string FixturePath(const std::string& name) {
  std::string dir;
  if (const char* env = std::getenv("QUORVEL_FIXTURES"); env != nullptr && *env != '\0') {
    dir = env;
  } else {
#ifdef QUORVEL_FIXTURES_DIR
    dir = QUORVEL_FIXTURES_DIR;
#endif
  }
  return dir + "/wsq/" + name;
}

// Pixels are stored row-major. There is no bounds check, so callers must keep x and y inside the
// image.
std::uint8_t At(const GreyImage& image, int x, int y) {
  return image.pixels[static_cast<std::size_t>(y) * image.width + x];
}

double MeanOf(const GreyImage& image, int x0, int y0, int w, int h) {
  double sum = 0;
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) sum += At(image, x, y);
  }
  // Callers must pass positive w and h, since the sum is divided by their product.
  return sum / (w * h);
}

// Ridge statistics of a window: the mean standard deviation of its 16 x 16 blocks, and
// the ridge period implied by it and the rms gradient (2 pi * std / rms gradient holds
// for a wave of any direction).
struct RidgeStats {
  double block_std = 0;
  double period = 0;
};

// Tiles the window with whole 16 x 16 blocks starting at (x0, y0) and ignores any leftover strip.
// The central differences read one pixel beyond each block, so the window must sit at least one
// pixel inside the image. Example: the 104 x 120 window used for a 260 x 300 print holds 6 x 7 =
// 42 blocks.
RidgeStats RidgesIn(const GreyImage& image, int x0, int y0, int w, int h) {
  double variance_sum = 0, gradient_sum = 0;
  int blocks = 0;
  for (int by = y0; by + 16 <= y0 + h; by += 16) {
    for (int bx = x0; bx + 16 <= x0 + w; bx += 16) {
      const double mean = MeanOf(image, bx, by, 16, 16);
      double variance = 0, gradient = 0;
      for (int y = by; y < by + 16; ++y) {
        for (int x = bx; x < bx + 16; ++x) {
          variance += (At(image, x, y) - mean) * (At(image, x, y) - mean);
          const double gx = (At(image, x + 1, y) - At(image, x - 1, y)) / 2.0;
          const double gy = (At(image, x, y + 1) - At(image, x, y - 1)) / 2.0;
          gradient += gx * gx + gy * gy;
        }
      }
      // Each block is reduced to per-pixel averages over its 256 pixels, so every block counts
      // equally in both sums.
      variance_sum += variance / 256;
      gradient_sum += gradient / 256;
      ++blocks;
    }
  }
  RidgeStats stats;
  stats.block_std = std::sqrt(variance_sum / blocks);
  // For a sine of period T, variance over mean squared gradient is (T / 2 pi)^2. A 9 px period
  // gives a ratio of about 2.05, and its square root times 2 pi returns 9.
  stats.period = 2 * kPi * std::sqrt(variance_sum / gradient_sum);
  return stats;
}

// Degraded copies of an image, for the quality measure.
GreyImage Faded(const GreyImage& image, double contrast) {
  GreyImage out = image;
  // Scales each pixel's distance from white by contrast while white stays 255. With contrast 0.15,
  // black 0 becomes 255 - 38.25, which rounds to 217.
  for (auto& p : out.pixels) p = static_cast<std::uint8_t>(std::lround(255 - contrast * (255 - p)));
  return out;
}

// Each output pixel is the truncated integer mean of the (2r+1)^2 square around it. Neighbours
// outside the image are skipped, so n shrinks at the borders and is never zero.
GreyImage BoxBlurred(const GreyImage& image, int radius) {
  GreyImage out = image;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      int sum = 0, n = 0;
      for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
          const int sx = x + dx, sy = y + dy;
          if (sx < 0 || sy < 0 || sx >= image.width || sy >= image.height) continue;
          sum += At(image, sx, sy);
          ++n;
        }
      }
      out.pixels[static_cast<std::size_t>(y) * image.width + x] = static_cast<std::uint8_t>(sum / n);
    }
  }
  return out;
}

// The fixed seed makes the noise the same on every run. Each step of the linear congruential
// generator takes its upper 16 bits.
GreyImage Noisy(const GreyImage& image, int amplitude) {
  GreyImage out = image;
  std::uint32_t state = 12345;
  for (auto& p : out.pixels) {
    state = state * 1664525u + 1013904223u;
    // The modulo gives 2a+1 values shifted to the range -a..a, so amplitude 120 gives -120..120.
    // The result is clamped back to a byte.
    const int noise = static_cast<int>(state >> 16) % (2 * amplitude + 1) - amplitude;
    p = static_cast<std::uint8_t>(std::clamp(p + noise, 0, 255));
  }
  return out;
}

GreyImage Flat(int width, int height, std::uint8_t value) {
  return GreyImage{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, value)};
}

// ---------------------------------------------------------------------------------------

TEST(GenerateFingerprint, SameSeedAndSizeGiveSameBytesOtherSeedsDiffer) {
  const GreyImage first = GenerateFingerprint(7, 260, 300);
  // Equal seed and size must reproduce every byte.
  EXPECT_EQ(first.pixels, GenerateFingerprint(7, 260, 300).pixels);

  // Prints of different fingers are unrelated: pixels differ by a large amount on average.
  const std::uint64_t seeds[] = {1, 2, 3, 1000, 0xFFFFFFFFFFFFFFFFull};
  std::vector<GreyImage> prints;
  for (std::uint64_t seed : seeds) prints.push_back(GenerateFingerprint(seed, 260, 300));
  for (std::size_t a = 0; a < prints.size(); ++a) {
    for (std::size_t b = a + 1; b < prints.size(); ++b) {
      double difference = 0;
      for (std::size_t i = 0; i < prints[a].pixels.size(); ++i) {
        // The uint8_t operands are promoted to int, so the difference can be negative before abs.
        difference += std::abs(prints[a].pixels[i] - prints[b].pixels[i]);
      }
      // The mean absolute difference per pixel must exceed 25 grey levels for every pair of seeds.
      EXPECT_GT(difference / prints[a].pixels.size(), 25) << "seeds " << seeds[a] << " and " << seeds[b];
    }
  }
}

TEST(GenerateFingerprint, ModuleSizesGiveRidgesInsideAndPaperInTheCorners) {
  for (const Size size : kModuleSizes) {
    for (std::uint64_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " seed " << seed);
      const GreyImage print = GenerateFingerprint(seed, size.width, size.height);
      ASSERT_EQ(print.width, size.width);
      ASSERT_EQ(print.height, size.height);
      ASSERT_EQ(print.pixels.size(), static_cast<std::size_t>(size.width) * size.height);

      // The middle of the frame is always inside the finger: dark ridges on light valleys
      // about 9 px apart.
      const int x0 = size.width * 3 / 10, y0 = size.height * 3 / 10;
      const int w = size.width * 4 / 10, h = size.height * 4 / 10;
      const RidgeStats ridges = RidgesIn(print, x0, y0, w, h);
      EXPECT_GT(ridges.block_std, 45);
      EXPECT_GT(ridges.period, 7.0);
      EXPECT_LT(ridges.period, 11.0);
      std::vector<std::uint8_t> values;
      for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) values.push_back(At(print, x, y));
      }
      std::sort(values.begin(), values.end());
      // The 5th percentile must be dark, as a ridge, and the 90th percentile light, as a valley.
      EXPECT_LE(values[values.size() / 20], 95);       // ridges
      EXPECT_GE(values[values.size() * 9 / 10], 200);  // valleys

      // The corners are white paper.
      const int c = 12;
      for (const auto& [cx, cy] :
           {std::pair{0, 0}, {size.width - c, 0}, {0, size.height - c}, {size.width - c, size.height - c}}) {
        EXPECT_GT(MeanOf(print, cx, cy, c, c), 240) << "corner " << cx << "," << cy;
      }
    }
  }
}

TEST(GenerateFingerprint, NonsenseSizesGiveEmptyImages) {
  // Zero, negative, or over-2048 dimensions all give an empty image, while 1 x 1 is still
  // accepted.
  const Size bad[] = {{0, 300}, {260, 0}, {-1, 300}, {260, -5}, {2049, 300}, {260, 2049}};
  for (const Size size : bad) {
    const GreyImage image = GenerateFingerprint(1, size.width, size.height);
    EXPECT_EQ(image.width, 0) << size.width << "x" << size.height;
    EXPECT_EQ(image.height, 0);
    EXPECT_TRUE(image.pixels.empty());
  }
  EXPECT_EQ(GenerateFingerprint(1, 1, 1).pixels.size(), 1u);
}

TEST(ImageQuality, BlankImagesScoreZero) {
  EXPECT_EQ(ImageQuality(Flat(260, 300, 255)), 0);
  EXPECT_EQ(ImageQuality(Flat(260, 300, 128)), 0);
  EXPECT_EQ(ImageQuality(Flat(260, 300, 0)), 0);
  EXPECT_EQ(ImageQuality(GreyImage{}), 0);
  // The image declares 10 x 10 but holds only 50 pixels.
  EXPECT_EQ(ImageQuality(GreyImage{10, 10, std::vector<std::uint8_t>(50, 0)}), 0);  // inconsistent size
}

TEST(ImageQuality, ClearPrintsScoreHighAndDegradedOnesClearlyLower) {
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const GreyImage print = GenerateFingerprint(seed, 260, 300);
    const int clear = ImageQuality(print);
    EXPECT_GE(clear, 70);
    EXPECT_LE(clear, 100);

    // A print occupying a small part of the frame: the same finger on a larger sheet.
    const GreyImage tiny = FitToSize(GenerateFingerprint(seed, 130, 150), 260, 300);
    const struct {
      const char* what;
      GreyImage image;
    } degraded[] = {
        {"faint", Faded(print, 0.15)},
        {"blurred", BoxBlurred(print, 4)},
        {"noisy", Noisy(print, 120)},
        {"tiny", tiny},
    };
    for (const auto& d : degraded) {
      const int quality = ImageQuality(d.image);
      // Each degradation must cost at least 25 points against the clear print of the same seed.
      EXPECT_LE(quality, clear - 25) << d.what;
      EXPECT_GE(quality, 0) << d.what;
    }
  }
}

TEST(ImageQuality, RealPrintsRankByClarity) {
  std::string error;
  // Passing 0, 0 asks the reader to take the size from the file name.
  const auto clear = ReadRawImage(FixturePath("finger1_260x300.raw"), 0, 0, error);
  ASSERT_TRUE(clear.has_value()) << error;
  const auto faint = ReadRawImage(FixturePath("finger4_248x292.raw"), 0, 0, error);
  ASSERT_TRUE(faint.has_value()) << error;
  const auto flat = ReadRawImage(FixturePath("flat200_260x300.raw"), 0, 0, error);
  ASSERT_TRUE(flat.has_value()) << error;

  EXPECT_GE(ImageQuality(*clear), 60);
  EXPECT_LE(ImageQuality(*faint), ImageQuality(*clear) - 20);
  EXPECT_GT(ImageQuality(*faint), 0);
  EXPECT_EQ(ImageQuality(*flat), 0);
}

TEST(FitToSize, CropsAndPadsAroundTheCentre) {
  constexpr std::uint8_t W = 255;
  // Two rows, {1,2,3} and {4,5,6}.
  const GreyImage source{3, 2, {1, 2, 3, 4, 5, 6}};
  // clang-format off
  const struct {
    Size size;
    std::vector<std::uint8_t> expected;
  } cases[] = {
      {{3, 2}, {1, 2, 3, 4, 5, 6}},
      {{1, 1}, {2}},                      // crop both ways
      {{5, 4}, {W, W, W, W, W,            // pad both ways
                W, 1, 2, 3, W,
                W, 4, 5, 6, W,
                W, W, W, W, W}},
      {{1, 4}, {W, 2, 5, W}},             // crop x, pad y
      {{4, 1}, {1, 2, 3, W}},             // pad x (odd margin goes after), crop y
      {{3, 3}, {1, 2, 3, 4, 5, 6, W, W, W}},
  };
  // clang-format on
  for (const auto& c : cases) {
    // In both crop and pad, the start side gets the smaller half of an odd margin. Cropping 2 rows
    // to 1 removes none from the top, which is why 1 x 1 gives 2 and 4 x 1 keeps the first row.
    const GreyImage out = FitToSize(source, c.size.width, c.size.height);
    EXPECT_EQ(out.width, c.size.width);
    EXPECT_EQ(out.height, c.size.height);
    EXPECT_EQ(out.pixels, c.expected) << c.size.width << "x" << c.size.height;
  }
}

TEST(FitToSize, ModuleSizesKeepTheMiddleAndRejectNonsense) {
  const GreyImage print = GenerateFingerprint(5, 260, 300);
  // 260 to 256 drops 2 columns on each side, and 300 to 320 adds 10 white rows above and below. So
  // fitted (0,10) is print (2,0), and rows 9 and 310 are white.
  const GreyImage fitted = FitToSize(print, 256, 320);  // crop 4 columns, pad 20 rows
  ASSERT_EQ(fitted.pixels.size(), 256u * 320u);
  EXPECT_EQ(At(fitted, 0, 10), At(print, 2, 0));
  EXPECT_EQ(At(fitted, 255, 309), At(print, 257, 299));
  EXPECT_EQ(At(fitted, 100, 9), 255);
  EXPECT_EQ(At(fitted, 100, 310), 255);

  EXPECT_TRUE(FitToSize(print, 0, 300).pixels.empty());
  // A height of 4096 is out of range and gives an empty image.
  EXPECT_TRUE(FitToSize(print, 260, 4096).pixels.empty());
  // A malformed source gives white paper of the asked size.
  EXPECT_EQ(FitToSize(GreyImage{5, 5, {}}, 2, 2).pixels, std::vector<std::uint8_t>(4, 255));
}

class ReadRawImageTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("modsim_fingerprint_test_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing.
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Write(const std::string& name, std::size_t bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream out(path, std::ios::binary);
    // Byte i is i * 7 truncated to a char, so byte 1 is 7, which SizeFromNames checks.
    for (std::size_t i = 0; i < bytes; ++i) out.put(static_cast<char>(i * 7));
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(ReadRawImageTest, ReadsTheFixtureSizedByItsName) {
  const std::string path = FixturePath("finger1_260x300.raw");
  std::string error;
  const auto image = ReadRawImage(path, 0, 0, error);
  ASSERT_TRUE(image.has_value()) << error;
  EXPECT_EQ(image->width, 260);
  EXPECT_EQ(image->height, 300);
  std::ifstream in(path, std::ios::binary);
  // The pixels must equal the file's bytes exactly, in order.
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(image->pixels, bytes);

  // A given size wins over the name when the length fits.
  const auto turned = ReadRawImage(path, 300, 260, error);
  ASSERT_TRUE(turned.has_value()) << error;
  EXPECT_EQ(turned->width, 300);
  EXPECT_EQ(turned->height, 260);
}

TEST_F(ReadRawImageTest, SizeFromNames) {
  const struct {
    const char* name;
    int width;
    int height;
  } cases[] = {
      {"x_4x3.br075.nbis.raw", 4, 3}, {"img_2x6.raw", 2, 6}, {"a_1x1_6x2", 6, 2},  // the last size in the name counts
  };
  for (const auto& c : cases) {
    std::string error;
    // 12 bytes match every size listed: 4x3, 2x6 and 6x2.
    const auto image = ReadRawImage(Write(c.name, 12), 0, 0, error);
    ASSERT_TRUE(image.has_value()) << c.name << ": " << error;
    EXPECT_EQ(image->width, c.width) << c.name;
    EXPECT_EQ(image->height, c.height) << c.name;
    EXPECT_EQ(image->pixels.size(), 12u);
    EXPECT_EQ(image->pixels[1], 7);
  }
}

TEST_F(ReadRawImageTest, FailuresSayWhy) {
  const struct {
    std::string path;
    int width;
    int height;
    const char* reason;  // a word the message must contain
  } cases[] = {
      {Write("finger_4x4.raw", 12), 0, 0, "bytes"},       // wrong length
      {Write("finger_3x4.raw", 12), 5, 5, "bytes"},       // wrong length for the given size
      {Write("finger.raw", 12), 0, 0, "size"},            // no size in the name
      {Write("finger_4x.raw", 12), 0, 0, "size"},         // half a size
      {Write("finger_4096x1.raw", 4096), 0, 0, "range"},  // too large
      {(dir_ / "missing_4x3.raw").string(), 0, 0, "read"},
      {dir_.string(), 4, 3, "read"},  // a directory
  };
  for (const auto& c : cases) {
    std::string error;
    // Each case must fail with a one-line message that contains its reason word.
    EXPECT_FALSE(ReadRawImage(c.path, c.width, c.height, error).has_value()) << c.path;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace modsim
