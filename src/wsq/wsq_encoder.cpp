// The encoder: normalisation, transform, subband variances, the rate model that picks the bin
// widths, quantization, symbols, Huffman tables and the file itself. Also the search on the
// rate that aims at a file size.

#include <algorithm>
#include <cmath>
#include <limits>

#include "wsq/wsq_internal.h"

namespace wsq::detail {

namespace {

constexpr double kZeroBinFactor = 1.2;           // zero-bin width / bin width
constexpr double kActiveVariance = 1.01;         // subbands below this variance are not transmitted
constexpr double kWindowedFloor = 20000.0;       // var0..3 sum below which whole subbands are measured
constexpr double kLargestCoefficient = 65000.0;  // keeps |quantized| within the 16-bit escapes
constexpr double kLargestBinWidth = 50000.0;     // keeps Q and 1.2 Q writable as 16-bit scaled numbers
constexpr double kSmallestBinWidth = 1e-6;

// Rate-model weight of subband k (bands 52..59 are the first-level details).
double Weight(int k) {
  constexpr double kDetail[8] = {1.32, 1.08, 1.42, 1.08, 1.32, 1.42, 1.08, 1.08};
  return k < 52 ? 1.0 : kDetail[k - 52];
}

// Share of the image area covered by subband k.
double AreaFraction(int k) {
  if (k < 4) return 1.0 / 1024;
  if (k < 51) return 1.0 / 256;
  return 1.0 / 16;
}

void Put8(std::vector<std::uint8_t>& out, unsigned v) { out.push_back(static_cast<std::uint8_t>(v)); }
void Put16(std::vector<std::uint8_t>& out, unsigned v) {
  Put8(out, v >> 8);
  Put8(out, v & 0xFF);
}
void PutMarker(std::vector<std::uint8_t>& out, std::uint8_t code) {
  Put8(out, 0xFF);
  Put8(out, code);
}
bool PutScaled16(std::vector<std::uint8_t>& out, double x) {
  Scaled s;
  if (!EncodeScaled(x, kScaled16Limit, s)) return false;
  Put8(out, s.scale);
  Put16(out, s.value);
  return true;
}
bool PutScaled32(std::vector<std::uint8_t>& out, double x) {
  Scaled s;
  if (!EncodeScaled(std::abs(x), kScaled32Limit, s)) return false;
  Put8(out, x < 0 ? 1 : 0);
  Put8(out, s.scale);
  Put16(out, s.value >> 16);
  Put16(out, s.value & 0xFFFF);
  return true;
}

// Bits most significant first; a 0xFF byte is followed by a stuffed 0x00; the last byte is
// padded with 1-bits.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : m_out(out) {}

  void Put(std::uint32_t bits, int count) {
    m_acc = (m_acc << count) | (bits & ((1u << count) - 1));
    m_count += count;
    while (m_count >= 8) {
      m_count -= 8;
      const auto byte = static_cast<std::uint8_t>(m_acc >> m_count);
      m_out.push_back(byte);
      if (byte == 0xFF) m_out.push_back(0x00);
    }
    m_acc &= (1u << m_count) - 1;
  }

  void Flush() {
    if (m_count > 0) Put((1u << (8 - m_count)) - 1, 8 - m_count);
  }

 private:
  std::vector<std::uint8_t>& m_out;
  std::uint32_t m_acc = 0;
  int m_count = 0;
};

struct Codes {
  std::array<std::uint16_t, 256> code{};
  std::array<std::uint8_t, 256> length{};
};

Codes CanonicalCodes(const HuffmanTable& table) {
  Codes codes;
  unsigned code = 0;
  std::size_t i = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int n = 0; n < table.bits[static_cast<std::size_t>(length - 1)]; ++n, ++i, ++code) {
      codes.code[table.values[i]] = static_cast<std::uint16_t>(code);
      codes.length[table.values[i]] = static_cast<std::uint8_t>(length);
    }
    code <<= 1;
  }
  return codes;
}

void PutHuffmanTable(std::vector<std::uint8_t>& out, int id, const HuffmanTable& table) {
  PutMarker(out, kMarkerDht);
  Put16(out, static_cast<unsigned>(3 + 16 + table.values.size()));
  Put8(out, static_cast<unsigned>(id));
  for (auto b : table.bits) Put8(out, b);
  out.insert(out.end(), table.values.begin(), table.values.end());
}

void PutBlockHeader(std::vector<std::uint8_t>& out, int tableId) {
  PutMarker(out, kMarkerSob);
  Put16(out, 3);
  Put8(out, static_cast<unsigned>(tableId));
}

}  // namespace

Encoder::Encoder(std::span<const std::uint8_t> pixels, int width, int height)
    : m_width(width), m_height(height), m_layout(MakeLayout(width, height)) {
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  double sum = 0;
  std::uint8_t lo = 255;
  std::uint8_t hi = 0;
  for (std::size_t i = 0; i < count; ++i) {
    sum += pixels[i];
    lo = std::min(lo, pixels[i]);
    hi = std::max(hi, pixels[i]);
  }
  m_mean = sum / static_cast<double>(count);
  if (lo == hi) return;  // constant image: nothing to transform
  m_range = std::max(m_mean - lo, hi - m_mean) / 128.0;

  m_plane.resize(count);
  for (std::size_t i = 0; i < count; ++i) m_plane[i] = (pixels[i] - m_mean) / m_range;
  TransformScratch scratch(std::max(width, height));
  Analyse(m_plane.data(), width, m_layout, kStandardFilters, scratch);

  // Variances: over a central window of each subband, unless the four lowest bands look empty
  // there (a print away from the centre), then over whole subbands.
  const auto variance = [&](const Rect& r, bool window) {
    const int x0 = window ? r.x + r.w / 8 : r.x;
    const int y0 = window ? r.y + 9 * r.h / 32 : r.y;
    const int w = window ? 3 * r.w / 4 : r.w;
    const int h = window ? 7 * r.h / 16 : r.h;
    const double n = static_cast<double>(w) * h;
    if (n < 2) return 0.0;
    double s = 0, s2 = 0;
    for (int y = y0; y < y0 + h; ++y) {
      const double* row = &m_plane[static_cast<std::size_t>(y) * width + x0];
      for (int x = 0; x < w; ++x) {
        s += row[x];
        s2 += row[x] * row[x];
      }
    }
    return (s2 - s * s / n) / (n - 1);
  };
  double lowSum = 0;
  for (int k = 0; k < 4; ++k) lowSum += m_variance[k] = variance(m_layout.subband[k], true);
  const bool windowed = lowSum >= kWindowedFloor;
  for (int k = windowed ? 4 : 0; k < kCodedSubbands; ++k) m_variance[k] = variance(m_layout.subband[k], windowed);

  for (int k = 0; k < kCodedSubbands; ++k) {
    const Rect& r = m_layout.subband[k];
    double largest = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x)
        largest = std::max(largest, std::abs(m_plane[static_cast<std::size_t>(y) * width + x]));
    m_largest[k] = largest;
  }
  m_coefficients.reserve(count);
}

// The rate model: subband k costs about log2(5 sigma_k / Q_k) bits per coefficient. Solving
// for a common scale q with Q_k = Q'_k / q gives q in closed form; bands whose predicted
// cost is not positive leave the sum and q is solved again. They keep Q'_k / q though.
void Encoder::ChooseBinWidths(double bitsPerPixel) {
  m_binWidth.fill(0);
  if (m_range == 0) return;
  std::array<double, kSubbands> relative{};
  std::array<double, kSubbands> sigma{};
  std::array<bool, kSubbands> inSum{};
  bool any = false;
  for (int k = 0; k < kCodedSubbands; ++k) {
    if (m_variance[k] < kActiveVariance) continue;
    sigma[k] = std::sqrt(m_variance[k]);
    relative[k] = k < 4 ? 1.0 : 10.0 / (Weight(k) * std::log(m_variance[k]));
    inSum[k] = any = true;
  }
  if (!any) return;

  double q = 1;
  for (;;) {
    double share = 0, logProduct = 0;
    for (int k = 0; k < kCodedSubbands; ++k) {
      if (!inSum[k]) continue;
      share += AreaFraction(k);
      logProduct += AreaFraction(k) * std::log(sigma[k] / relative[k]);
    }
    q = std::exp((bitsPerPixel / share - 1) * std::log(2.0) - std::log(2.5) - logProduct / share);
    int dropped = 0, kept = 0;
    std::array<bool, kSubbands> drop{};
    for (int k = 0; k < kCodedSubbands; ++k) {
      if (!inSum[k]) continue;
      drop[k] = relative[k] / q >= 5 * sigma[k];
      ++(drop[k] ? dropped : kept);
    }
    if (dropped == 0 || kept == 0) break;  // settled, or nothing would be left to solve for
    for (int k = 0; k < kCodedSubbands; ++k) inSum[k] = inSum[k] && !drop[k];
  }

  for (int k = 0; k < kCodedSubbands; ++k) {
    if (relative[k] == 0) continue;
    // Degenerate images can drive q far out; keep every quantized value and every header
    // value representable.
    const double smallest = std::max(m_largest[k] / kLargestCoefficient, kSmallestBinWidth);
    double width = relative[k] / q;
    if (!(width >= smallest)) width = smallest;
    if (width > kLargestBinWidth) width = kLargestBinWidth;
    m_binWidth[k] = width;
  }
}

void Encoder::Quantize() {
  m_coefficients.clear();
  for (int b = 0; b < kBlocks; ++b) {
    m_blockStart[b] = m_coefficients.size();
    for (int k = kBlockFirst[b]; k < kBlockFirst[b + 1]; ++k) {
      const double q = m_binWidth[k];
      if (q == 0) continue;
      const double half = kZeroBinFactor * q / 2;
      const Rect& r = m_layout.subband[k];
      for (int y = r.y; y < r.y + r.h; ++y) {
        const double* row = &m_plane[static_cast<std::size_t>(y) * m_width];
        for (int x = r.x; x < r.x + r.w; ++x) {
          const double a = row[x];
          double p = 0;
          if (a > half)
            p = std::floor((a - half) / q) + 1;
          else if (a < -half)
            p = std::ceil((a + half) / q) - 1;
          m_coefficients.push_back(static_cast<std::int32_t>(std::clamp(p, -65535.0, 65535.0)));
        }
      }
    }
  }
  m_blockStart[kBlocks] = m_coefficients.size();
}

void Encoder::Symbolize(std::size_t begin, std::size_t end, std::array<std::uint32_t, 256>& counts) {
  const auto emit = [&](unsigned symbol, int extraBits, unsigned extra) {
    m_symbols.push_back(
        {static_cast<std::uint8_t>(symbol), static_cast<std::uint8_t>(extraBits), static_cast<std::uint16_t>(extra)});
    ++counts[symbol];
  };
  const auto emitRun = [&](unsigned run) {
    if (run <= 100)
      emit(run, 0, 0);
    else if (run <= 255)
      emit(105, 8, run);
    else
      emit(106, 16, run);
  };
  unsigned run = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const std::int32_t p = m_coefficients[i];
    if (p == 0) {
      if (run == 65535) {
        emitRun(run);
        run = 0;
      }
      ++run;
      continue;
    }
    if (run > 0) {
      emitRun(run);
      run = 0;
    }
    if (p >= -73 && p <= 74)
      emit(static_cast<unsigned>(p + 180), 0, 0);
    else if (p > 0)
      emit(p <= 255 ? 101 : 103, p <= 255 ? 8 : 16, static_cast<unsigned>(p));
    else
      emit(p >= -255 ? 102 : 104, p >= -255 ? 8 : 16, static_cast<unsigned>(-p));
  }
  if (run > 0) emitRun(run);
}

Status Encoder::Write(double bitsPerPixel, std::vector<std::uint8_t>& file) {
  ChooseBinWidths(bitsPerPixel);
  Quantize();

  // Block 1 has its own table; blocks 2 and 3 share one built from both.
  std::array<std::array<std::uint32_t, 256>, 2> counts{};
  std::array<std::size_t, kBlocks + 1> symbolStart{};
  m_symbols.clear();
  for (int b = 0; b < kBlocks; ++b) {
    symbolStart[b] = m_symbols.size();
    Symbolize(m_blockStart[b], m_blockStart[b + 1], counts[b == 0 ? 0 : 1]);
  }
  symbolStart[kBlocks] = m_symbols.size();
  const HuffmanTable tables[2] = {BuildHuffmanTable(counts[0]), BuildHuffmanTable(counts[1])};
  const Codes codes[2] = {CanonicalCodes(tables[0]), CanonicalCodes(tables[1])};

  file.clear();
  PutMarker(file, kMarkerSoi);

  PutMarker(file, kMarkerDtt);
  Put16(file, 58);
  Put8(file, 9);
  Put8(file, 7);
  bool ok = true;
  for (double tap : kStandardFilters.low) ok = ok && PutScaled32(file, tap);
  for (double tap : kStandardFilters.high) ok = ok && PutScaled32(file, tap);

  PutMarker(file, kMarkerDqt);
  Put16(file, 389);
  Put8(file, 2);  // bin centre 0.44, as scale 2, value 44
  Put16(file, 44);
  for (int k = 0; k < kSubbands; ++k) {
    ok = ok && PutScaled16(file, m_binWidth[k]) && PutScaled16(file, kZeroBinFactor * m_binWidth[k]);
  }

  PutMarker(file, kMarkerSof);
  Put16(file, 17);
  Put8(file, 0);    // black
  Put8(file, 255);  // white
  Put16(file, static_cast<unsigned>(m_height));
  Put16(file, static_cast<unsigned>(m_width));
  ok = ok && PutScaled16(file, m_mean) && PutScaled16(file, m_range);
  Put8(file, 2);   // encoder number, as current streams carry; decoders ignore it
  Put16(file, 0);  // no certified software number
  if (!ok) return Status::EncodeFailed;

  for (int b = 0; b < kBlocks; ++b) {
    const int id = b == 0 ? 0 : 1;
    if (b < 2) PutHuffmanTable(file, id, tables[id]);
    PutBlockHeader(file, id);
    BitWriter bits(file);
    for (std::size_t i = symbolStart[b]; i < symbolStart[b + 1]; ++i) {
      const Symbol& s = m_symbols[i];
      bits.Put(codes[id].code[s.symbol], codes[id].length[s.symbol]);
      if (s.extraBits) bits.Put(s.extra, s.extraBits);
    }
    bits.Flush();
  }
  PutMarker(file, kMarkerEoi);
  return Status::Ok;
}

Status WriteToSize(Encoder& encoder, double targetBytes, double firstRate, std::vector<std::uint8_t>& file) {
  constexpr double kMinRate = 0.01;
  constexpr double kMaxRate = 8.0;
  constexpr int kRounds = 12;
  constexpr double kCloseEnough = 0.97;  // of the target, from below
  constexpr double kOverhead = 650;      // headers and tables, roughly independent of the rate

  std::vector<std::uint8_t> trial;
  std::vector<std::uint8_t> best;
  // Within the target beats above it; within it, larger is better; above it, smaller is.
  const auto better = [&](std::size_t a, std::size_t b) {
    const bool aFits = static_cast<double>(a) <= targetBytes;
    const bool bFits = static_cast<double>(b) <= targetBytes;
    if (aFits != bFits) return aFits;
    return aFits ? a > b : a < b;
  };
  double rate = std::clamp(firstRate, kMinRate, kMaxRate);
  double lowRate = 0, lowSize = 0;                                          // largest rate known to fit
  double highRate = std::numeric_limits<double>::infinity(), highSize = 0;  // smallest known not to
  for (int round = 0; round < kRounds; ++round) {
    if (const Status s = encoder.Write(rate, trial); s != Status::Ok) return s;
    const double size = static_cast<double>(trial.size());
    if (best.empty() || better(trial.size(), best.size())) best.swap(trial);
    if (size <= targetBytes) {
      if (size >= kCloseEnough * targetBytes) break;
      lowRate = rate;
      lowSize = size;
    } else {
      highRate = rate;
      highSize = size;
    }
    double next;
    if (lowRate > 0 && std::isfinite(highRate)) {
      // Bracketed: interpolate, staying clear of the ends.
      const double span = highRate - lowRate;
      if (span < 1e-4) break;
      next = lowRate + (targetBytes - lowSize) * span / (highSize - lowSize);
      next = std::clamp(next, lowRate + 0.05 * span, highRate - 0.05 * span);
    } else {
      // Size grows about in proportion to the rate, apart from the fixed overhead.
      const double factor = (targetBytes - kOverhead) / std::max(size - kOverhead, 1.0);
      next = std::clamp(rate * std::clamp(factor, 0.25, 4.0), kMinRate, kMaxRate);
    }
    if (next == rate) break;
    rate = next;
  }
  file.swap(best);
  return Status::Ok;
}

}  // namespace wsq::detail
