#pragma once

// Pieces of the WSQ codec shared by the encoder, the decoder and their unit tests. Nothing
// here is part of the tool-facing interface (wsq_codec.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "wsq/wsq_codec.h"

namespace wsq::detail {

// ---- Markers: 0xFF followed by one of these codes ----

inline constexpr std::uint8_t kMarkerSoi = 0xA0;  // start of image
inline constexpr std::uint8_t kMarkerEoi = 0xA1;  // end of image
inline constexpr std::uint8_t kMarkerSof = 0xA2;  // frame header
inline constexpr std::uint8_t kMarkerSob = 0xA3;  // block header, entropy-coded data follows
inline constexpr std::uint8_t kMarkerDtt = 0xA4;  // transform table
inline constexpr std::uint8_t kMarkerDqt = 0xA5;  // quantization table
inline constexpr std::uint8_t kMarkerDht = 0xA6;  // Huffman table(s)
inline constexpr std::uint8_t kMarkerDrt = 0xA7;  // restart interval (neither written nor accepted)
inline constexpr std::uint8_t kMarkerCom = 0xA8;  // comment

// ---- Scaled numbers: value / 10^scale ----

inline constexpr std::uint32_t kScaled16Limit = 65535;        // 2-byte value (frame header, DQT)
inline constexpr std::uint32_t kScaled32Limit = 4294967295u;  // 4-byte value (DTT)

struct Scaled {
  std::uint8_t scale = 0;
  std::uint32_t value = 0;
};

// x >= 0 with the largest scale that keeps x * 10^scale below `limit`, rounded half up.
// False when x is negative, not finite, not below `limit`, or too small for a scale of 255.
bool EncodeScaled(double x, std::uint32_t limit, Scaled& out);
double DecodeScaled(std::uint8_t scale, std::uint32_t value);

// ---- Subband layout ----

inline constexpr int kSubbands = 64;
inline constexpr int kCodedSubbands = 60;  // 60..63 are never transmitted
inline constexpr int kSplits = 20;
inline constexpr int kBlocks = 3;
// Block b carries subbands kBlockFirst[b] .. kBlockFirst[b + 1] - 1.
inline constexpr int kBlockFirst[kBlocks + 1] = {0, 19, 52, 60};

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// A region the analysis splits into four; invertX / invertY put its high band first.
struct Region {
  int x = 0, y = 0, w = 0, h = 0;
  bool invertX = false, invertY = false;
};

struct Layout {
  std::array<Rect, kSubbands> subband;
  std::array<Region, kSplits> split;  // in analysis order; synthesis runs it backwards
};

Layout MakeLayout(int width, int height);

// ---- Filter bank ----

// Analysis taps, centre first (the filters are symmetric): the 9-tap low-pass and the 7-tap
// high-pass. The synthesis filters are derived from these.
struct FilterBank {
  std::array<double, 5> low{};
  std::array<double, 4> high{};
};

extern const FilterBank kStandardFilters;

// Scratch of the transforms: one buffer for a batch of lines with their borders, sized for
// the longer side of the image.
class TransformScratch {
 public:
  explicit TransformScratch(int longestLine);
  double* Data() { return m_buffer.data(); }

 private:
  std::vector<double> m_buffer;
};

// The whole decomposition of a width x height plane (row-major, in place), and its inverse.
// T is float or double; the filter arithmetic is double either way.
template <typename T>
void Analyse(T* plane, int width, const Layout& layout, const FilterBank& bank, TransformScratch& scratch);
template <typename T>
void Synthesise(T* plane, int width, const Layout& layout, const FilterBank& bank, TransformScratch& scratch);

// One line of n samples: `out` = low band then high band (high first when inverted), and back.
void AnalyseLine(std::span<const double> in, std::span<double> out, bool inverted, const FilterBank& bank);
void SynthesiseLine(std::span<const double> in, std::span<double> out, bool inverted, const FilterBank& bank);

// ---- Huffman tables ----

struct HuffmanTable {
  std::array<std::uint8_t, 16> bits{};  // bits[L - 1] = number of codes of length L
  std::vector<std::uint8_t> values;     // symbols in code order
};

// The length-limited optimal table for the symbol counts (no code longer than 16 bits, no
// code of all 1-bits). No symbols gives an empty table.
HuffmanTable BuildHuffmanTable(const std::array<std::uint32_t, 256>& counts);

// ---- Encoder ----

// Keeps the transformed image between encodings at different rates, so a search on the rate
// only repeats quantization and entropy coding.
class Encoder {
 public:
  // `pixels` holds width x height bytes; both sizes >= 1.
  Encoder(std::span<const std::uint8_t> pixels, int width, int height);

  // The complete file at `bitsPerPixel` (the rate model's target). EncodeFailed when a header
  // value cannot be written.
  Status Write(double bitsPerPixel, std::vector<std::uint8_t>& file);

  // The quantized coefficients and bin widths of the last Write(), blocks 1-3 back to back.
  const std::vector<std::int32_t>& Coefficients() const { return m_coefficients; }
  const std::array<double, kSubbands>& BinWidths() const { return m_binWidth; }

 private:
  struct Symbol {
    std::uint8_t symbol;
    std::uint8_t extraBits;  // 0, 8 or 16
    std::uint16_t extra;
  };

  void ChooseBinWidths(double bitsPerPixel);
  void Quantize();
  void Symbolize(std::size_t begin, std::size_t end, std::array<std::uint32_t, 256>& counts);

  int m_width;
  int m_height;
  Layout m_layout;
  double m_mean = 0;
  double m_range = 0;  // the rescale divisor; 0 for a constant image
  std::vector<double> m_plane;
  std::array<double, kSubbands> m_variance{};
  std::array<double, kSubbands> m_largest{};  // largest |coefficient| per subband
  std::array<double, kSubbands> m_binWidth{};
  std::vector<std::int32_t> m_coefficients;
  std::array<std::size_t, kBlocks + 1> m_blockStart{};  // into m_coefficients
  std::vector<Symbol> m_symbols;                        // all three blocks, one after the other
};

// Searches the rate for a file of about targetBytes, starting at firstRate, and returns the
// largest file found that is not above the target (the smallest one if none is).
Status WriteToSize(Encoder& encoder, double targetBytes, double firstRate, std::vector<std::uint8_t>& file);

// ---- Decoder ----

// Everything the decoder takes from a file before the inverse transform.
struct Frame {
  int width = 0;
  int height = 0;
  double mean = 0;   // M
  double range = 0;  // R
  double binCentre = 0;
  std::array<double, kSubbands> binWidth{};
  std::array<double, kSubbands> zeroWidth{};
  FilterBank filters;
  std::vector<std::int32_t> coefficients;  // the quantized values, subbands in order
};

// Parses and entropy-decodes a file; images above maxPixels are TooLarge.
Status ParseFile(std::span<const std::uint8_t> file, std::size_t maxPixels, Frame& frame);

// Dequantizes, runs the inverse transform and converts to bytes (width x height).
void Reconstruct(const Frame& frame, std::vector<std::uint8_t>& pixels);

}  // namespace wsq::detail
