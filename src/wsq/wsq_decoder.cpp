// The decoder: segment parser, Huffman decoding of the blocks, dequantization, inverse
// transform and conversion to bytes. Every length, index and count comes from the file and is
// checked before use; a bad file ends in BadFile (or TooLarge), never in a read outside it.

#include <algorithm>
#include <cmath>

#include "wsq/wsq_internal.h"

namespace wsq::detail {

namespace {

// Huffman table ids run from 0 to kTableIds - 1; both the table parser and the block header reject
// larger ids.
constexpr int kTableIds = 8;
constexpr double kTapTolerance = 1e-5;  // stored filter taps differ from the standard ones in the last digits

// Bounds-checked big-endian reading; callers check Has() first.
class Input {
 public:
  explicit Input(std::span<const std::uint8_t> data) : m_data(data) {}
  // This stays free of underflow because every read is preceded by a Has() check, which keeps
  // m_pos within m_data.size().
  bool Has(std::size_t n) const { return m_data.size() - m_pos >= n; }
  std::uint8_t U8() { return m_data[m_pos++]; }
  std::uint16_t U16() {
    const auto hi = U8();
    return static_cast<std::uint16_t>(hi << 8 | U8());
  }
  std::uint32_t U32() {
    const std::uint32_t hi = U16();
    return hi << 16 | U16();
  }
  double Scaled16() {
    const auto scale = U8();
    return DecodeScaled(scale, U16());
  }
  std::span<const std::uint8_t> Take(std::size_t n) {
    // The caller must have checked Has(n); subspan gives no protection past the end.
    const auto part = m_data.subspan(m_pos, n);
    m_pos += n;
    return part;
  }
  std::span<const std::uint8_t> Data() const { return m_data; }
  std::size_t Position() const { return m_pos; }
  void Seek(std::size_t pos) { m_pos = pos; }

 private:
  std::span<const std::uint8_t> m_data;
  std::size_t m_pos = 0;
};

// Canonical decoding data for one table id. `defined` is set only after a complete, consistent
// table was parsed, and block headers refuse ids whose table is undefined.
struct DecodeTable {
  bool defined = false;
  std::array<std::uint8_t, 256> values{};
  std::array<int, 17> minCode{};  // by length 1..16
  std::array<int, 17> maxCode{};  // -1: no code of that length
  std::array<int, 17> firstValue{};
  std::array<std::uint16_t, 256> fast{};  // by the next 8 bits: length << 8 | symbol; 0 = longer code
};

// A single table segment may carry several tables back to back. Each one is an id byte, sixteen
// per-length counts and then the symbols. A later table with the same id replaces the earlier one.
Status ParseHuffmanTables(std::span<const std::uint8_t> body, std::array<DecodeTable, kTableIds>& tables) {
  Input in(body);
  if (!in.Has(1)) return Status::BadFile;
  while (in.Has(1)) {
    // These 17 bytes are the id byte plus the sixteen counts, so every read up to the symbol list
    // is covered.
    if (!in.Has(17)) return Status::BadFile;
    const int id = in.U8();
    if (id >= kTableIds) return Status::BadFile;
    std::array<int, 17> bits{};
    int count = 0;
    for (int l = 1; l <= 16; ++l) count += bits[l] = in.U8();
    // Only 256 symbols fit in `values`; the Has() check covers the reads of the symbol list.
    if (count > 256 || !in.Has(static_cast<std::size_t>(count))) return Status::BadFile;
    DecodeTable t;
    for (int i = 0; i < count; ++i) t.values[i] = in.U8();
    int code = 0;
    int index = 0;
    for (int l = 1; l <= 16; ++l) {
      t.maxCode[l] = -1;
      if (bits[l] > 0) {
        t.minCode[l] = code;
        t.firstValue[l] = index;
        code += bits[l];
        index += bits[l];
        t.maxCode[l] = code - 1;
        // After length l the codes used must fit in l bits. For example, at length 1 two codes
        // give code = 2 <= 2, but three give 3 > 2 and are rejected.
        if (code > (1 << l)) return Status::BadFile;  // more codes than the length holds
        // Each code of 8 bits or fewer fills every fast entry whose top l bits equal it. For
        // example, length 3 with code 5 (101) fills entries 160 to 191. Because the length is at
        // least 1, a filled entry is never 0.
        if (l <= 8) {
          for (int c = t.minCode[l]; c <= t.maxCode[l]; ++c) {
            const int first = c << (8 - l);
            const auto entry = static_cast<std::uint16_t>(l << 8 | t.values[t.firstValue[l] + c - t.minCode[l]]);
            std::fill_n(t.fast.begin() + first, 1 << (8 - l), entry);
          }
        }
      }
      // Canonical codes double when the length grows by one bit.
      code <<= 1;
    }
    t.defined = true;
    tables[id] = t;
  }
  return Status::Ok;
}

Status ParseTransformTable(std::span<const std::uint8_t> body, FilterBank& bank) {
  Input in(body);
  // The body is two size bytes plus six bytes per tap, so 56 bytes cover the reads when the low
  // and high arrays together hold nine taps (2 + 9 x 6).
  if (body.size() != 56) return Status::BadFile;
  if (in.U8() != 9 || in.U8() != 7) return Status::BadFile;  // only the 9/7 bank
  const auto tap = [&](double standard, double& out) {
    const bool negative = in.U8() != 0;
    const auto scale = in.U8();
    const double magnitude = DecodeScaled(scale, in.U32());
    out = negative ? -magnitude : magnitude;
    return std::abs(out - standard) <= kTapTolerance;
  };
  bool ok = true;
  // tap() is placed before && so it runs for every tap even after a mismatch, and the reads stay
  // in step with the body layout.
  for (std::size_t i = 0; i < bank.low.size(); ++i) ok = tap(kStandardFilters.low[i], bank.low[i]) && ok;
  for (std::size_t i = 0; i < bank.high.size(); ++i) ok = tap(kStandardFilters.high[i], bank.high[i]) && ok;
  return ok ? Status::Ok : Status::BadFile;
}

Status ParseQuantizationTable(std::span<const std::uint8_t> body, Frame& frame) {
  // Three bytes hold the bin centre, then three each for every subband's bin width and zero-bin
  // width.
  if (body.size() != 3 + kSubbands * 6) return Status::BadFile;
  Input in(body);
  frame.binCentre = in.Scaled16();
  for (int k = 0; k < kSubbands; ++k) {
    frame.binWidth[k] = in.Scaled16();
    frame.zeroWidth[k] = in.Scaled16();
  }
  return Status::Ok;
}

Status ParseFrameHeader(std::span<const std::uint8_t> body, std::size_t maxPixels, Frame& frame) {
  // The 15 bytes are two level bytes, two 16-bit sizes, two 3-byte scaled values, and three bytes
  // of encoder and software numbers that are left unread.
  if (body.size() != 15) return Status::BadFile;
  Input in(body);
  in.U8();  // black level
  in.U8();  // white level
  frame.height = in.U16();
  frame.width = in.U16();
  frame.mean = in.Scaled16();
  frame.range = in.Scaled16();
  // Encoder and software numbers are informational.
  if (frame.width < 1 || frame.height < 1) return Status::BadFile;
  // Both sizes are 16-bit, so this product cannot overflow. It is checked here, before ParseFile
  // allocates anything from it.
  if (static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) > maxPixels)
    return Status::TooLarge;
  return Status::Ok;
}

// Bits of one block's entropy-coded data. The data ends at the first 0xFF not followed by a
// stuffed 0x00: the next marker, where the reader stops.
class BitReader {
 public:
  enum class Result { Ok, EndOfBlock, Bad };

  BitReader(std::span<const std::uint8_t> data, std::size_t pos) : m_data(data), m_pos(pos) {}
  std::size_t Position() const { return m_pos; }

  // A code met by the marker before its end is the block's padding: EndOfBlock.
  Result Decode(const DecodeTable& t, int& symbol) {
    // Filling whenever fewer than 16 bits remain gives the slow path up to a full 16-bit code,
    // unless the data ends or a marker is reached first.
    if (m_count < 16) Fill();
    if (m_count == 0) return m_atMarker ? Result::EndOfBlock : Result::Bad;
    // The peek takes the next 8 bits left-aligned. With only 5 bits 10110 unread, the peek is
    // 10110000, and a fast entry whose length is above 5 then counts as incomplete.
    const unsigned peek = m_count >= 8 ? static_cast<unsigned>(m_acc >> (m_count - 8)) & 0xFF
                                       : static_cast<unsigned>(m_acc << (8 - m_count)) & 0xFF;
    if (const unsigned entry = t.fast[peek]; entry != 0) {
      const int length = static_cast<int>(entry >> 8);
      if (length > m_count) return Incomplete();
      m_count -= length;
      symbol = static_cast<int>(entry & 0xFF);
      return Result::Ok;
    }
    // This slow path builds the code one bit at a time. A length with no codes has maxCode -1 and
    // minCode 0, so the range test fails there.
    int code = 0;
    for (int length = 1; length <= 16; ++length) {
      if (length > m_count) return Incomplete();
      code = code << 1 | static_cast<int>(m_acc >> (m_count - length) & 1);
      if (code >= t.minCode[length] && code <= t.maxCode[length]) {
        m_count -= length;
        symbol = t.values[t.firstValue[length] + code - t.minCode[length]];
        return Result::Ok;
      }
    }
    return Result::Bad;  // no code of 16 bits or less
  }

  // Extra bits of an escape; a marker among them is an error.
  bool Bits(int count, unsigned& value) {
    // Fill keeps m_count at 64 or below, so even a 16-bit escape fits in the accumulator.
    if (m_count < count) Fill();
    if (m_count < count) return false;
    m_count -= count;
    value = static_cast<unsigned>(m_acc >> m_count) & ((1u << count) - 1);
    return true;
  }

 private:
  // Running out of bits is padding only when a marker follows; if the data simply ends, the file
  // is cut short.
  Result Incomplete() const { return m_atMarker ? Result::EndOfBlock : Result::Bad; }

  void Fill() {
    // The loop stops once more than 56 bits are held, because another byte would overflow the
    // 64-bit accumulator.
    while (m_count <= 56 && !m_atMarker) {
      if (m_pos >= m_data.size()) return;  // cut short: the caller sees too few bits
      const std::uint8_t byte = m_data[m_pos];
      if (byte == 0xFF) {
        if (m_pos + 1 >= m_data.size()) return;
        // 0xFF followed by 0x00 is a stuffed data byte. Only the 0xFF enters the accumulator, and
        // both bytes are skipped.
        if (m_data[m_pos + 1] != 0x00) {
          m_atMarker = true;
          return;
        }
        m_pos += 2;
      } else {
        m_pos += 1;
      }
      // Bits shifted off the top were already consumed, since only the low m_count bits are
      // unread.
      m_acc = m_acc << 8 | byte;
      m_count += 8;
    }
  }

  std::span<const std::uint8_t> m_data;
  std::size_t m_pos;
  std::uint64_t m_acc = 0;
  int m_count = 0;  // unread bits at the bottom of m_acc
  bool m_atMarker = false;
};

// Appends one block's coefficients after the `count` already decoded (zeros are already in
// place); never beyond coefficients.size().
Status DecodeBlock(Input& in, const DecodeTable& table, std::vector<std::int32_t>& coefficients, std::size_t& count) {
  BitReader bits(in.Data(), in.Position());
  const std::size_t total = coefficients.size();
  const auto put = [&](std::int32_t v) {
    if (count >= total) return false;
    coefficients[count++] = v;
    return true;
  };
  const auto skip = [&](unsigned run) {
    // Written as run > total - count so the test cannot overflow. It relies on count never
    // exceeding total.
    if (run > total - count) return false;
    count += run;
    return true;
  };
  for (;;) {
    int symbol = 0;
    const auto r = bits.Decode(table, symbol);
    if (r == BitReader::Result::EndOfBlock) break;
    if (r == BitReader::Result::Bad) return Status::BadFile;
    bool ok;
    unsigned extra = 0;
    // Symbols 1 to 100 are zero runs of that length. Symbols 107 to 254 map to values -73 to 74,
    // for example 181 gives 1 and 107 gives -73.
    if (symbol >= 1 && symbol <= 100) {
      ok = skip(static_cast<unsigned>(symbol));
    } else if (symbol >= 107 && symbol <= 254) {
      ok = put(symbol - 180);
    } else {
      // Symbols 101 to 104 carry an 8- or 16-bit magnitude with a fixed sign, and 105 and 106
      // carry an 8- or 16-bit zero-run length.
      switch (symbol) {
        case 101:
          ok = bits.Bits(8, extra) && put(static_cast<std::int32_t>(extra));
          break;
        case 102:
          ok = bits.Bits(8, extra) && put(-static_cast<std::int32_t>(extra));
          break;
        case 103:
          ok = bits.Bits(16, extra) && put(static_cast<std::int32_t>(extra));
          break;
        case 104:
          ok = bits.Bits(16, extra) && put(-static_cast<std::int32_t>(extra));
          break;
        case 105:
          ok = bits.Bits(8, extra) && skip(extra);
          break;
        case 106:
          ok = bits.Bits(16, extra) && skip(extra);
          break;
        default:  // 0 and 255 are never coded
          ok = false;
      }
    }
    if (!ok) return Status::BadFile;
  }
  // The reader stops at the 0xFF of the next marker, so the segment parser resumes exactly there.
  in.Seek(bits.Position());
  return Status::Ok;
}

}  // namespace

Status ParseFile(std::span<const std::uint8_t> file, std::size_t maxPixels, Frame& frame) {
  Input in(file);
  // A file must open with 0xFF followed by the start-of-image code.
  if (!in.Has(2) || in.U8() != 0xFF || in.U8() != kMarkerSoi) return Status::BadFile;
  // Tables persist across segments, so a block may use a table defined in any earlier table
  // segment.
  std::array<DecodeTable, kTableIds> tables;
  bool haveFrame = false, haveQuantization = false, haveTransform = false;
  int blocks = 0;
  std::size_t decoded = 0;
  for (;;) {
    if (!in.Has(2) || in.U8() != 0xFF) return Status::BadFile;
    const std::uint8_t marker = in.U8();
    if (marker == kMarkerEoi) {
      // Anything after the end of image is ignored.
      const bool complete = blocks > 0 && haveTransform && decoded == frame.coefficients.size();
      return complete ? Status::Ok : Status::BadFile;
    }
    // Only codes from kMarkerSof to kMarkerCom are accepted, minus kMarkerDrt. Anything else,
    // including a second start of image, is BadFile.
    if (marker < kMarkerSof || marker > kMarkerCom || marker == kMarkerDrt) return Status::BadFile;
    if (!in.Has(2)) return Status::BadFile;
    const std::size_t length = in.U16();
    // The stored length counts its own two bytes.
    if (length < 2 || !in.Has(length - 2)) return Status::BadFile;
    const auto body = in.Take(length - 2);
    Status s = Status::Ok;
    switch (marker) {
      case kMarkerCom:
        break;
      case kMarkerDtt:
        s = ParseTransformTable(body, frame.filters);
        haveTransform = true;
        break;
      case kMarkerDqt:
        // The coefficient count is fixed by the table at the first block.
        if (blocks > 0) return Status::BadFile;
        s = ParseQuantizationTable(body, frame);
        haveQuantization = true;
        break;
      case kMarkerDht:
        s = ParseHuffmanTables(body, tables);
        break;
      case kMarkerSof:
        if (haveFrame) return Status::BadFile;
        s = ParseFrameHeader(body, maxPixels, frame);
        haveFrame = true;
        break;
      case kMarkerSob: {
        if (!haveFrame || !haveQuantization || body.size() != 1) return Status::BadFile;
        const int id = body[0];
        if (id >= kTableIds || !tables[id].defined) return Status::BadFile;
        // At the first block, the coefficient vector is sized from the subbands with a non-zero
        // bin width, in subband order, and zero-filled so that runs only need to advance the
        // count.
        if (blocks == 0) {
          const Layout layout = MakeLayout(frame.width, frame.height);
          std::size_t expected = 0;
          for (int k = 0; k < kSubbands; ++k) {
            if (frame.binWidth[k] == 0) continue;
            if (k >= kCodedSubbands) return Status::BadFile;  // nothing can be placed there
            expected += static_cast<std::size_t>(layout.subband[k].w) * static_cast<std::size_t>(layout.subband[k].h);
          }
          frame.coefficients.assign(expected, 0);
        }
        ++blocks;
        // `decoded` carries over between blocks, so each block appends where the previous one
        // stopped.
        s = DecodeBlock(in, tables[id], frame.coefficients, decoded);
        break;
      }
    }
    if (s != Status::Ok) return s;
  }
}

void Reconstruct(const Frame& frame, std::vector<std::uint8_t>& pixels) {
  const int width = frame.width;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(frame.height);
  const Layout layout = MakeLayout(width, frame.height);
  std::vector<float> plane(count, 0.0f);
  std::size_t next = 0;
  // This walks subbands in the same order and with the same zero-width skips that ParseFile used
  // when sizing, so `next` lines up with the stored coefficients.
  for (int k = 0; k < kCodedSubbands; ++k) {
    const double q = frame.binWidth[k];
    if (q == 0) continue;
    // For q = 2, zero width 2.4 and centre 0.44, the offset is 0.32, so p = 1 gives 2.32 and p =
    // -1 gives -2.32. Zero values stay 0 from the plane's initial fill.
    const double offset = frame.zeroWidth[k] / 2 - q * frame.binCentre;  // a = q p + offset for p > 0
    const Rect& r = layout.subband[k];
    for (int y = r.y; y < r.y + r.h; ++y) {
      float* row = &plane[static_cast<std::size_t>(y) * width];
      for (int x = r.x; x < r.x + r.w; ++x) {
        const std::int32_t p = frame.coefficients[next++];
        if (p > 0)
          row[x] = static_cast<float>(q * p + offset);
        else if (p < 0)
          row[x] = static_cast<float>(q * p - offset);
      }
    }
  }
  // The scratch buffer is sized to the longer side so that it can hold either a row or a column.
  TransformScratch scratch(std::max(width, frame.height));
  Synthesise(plane.data(), width, layout, frame.filters, scratch);
  pixels.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    // This undoes the normalisation, and + 0.5 rounds on truncation. For example, plane 0.5, range
    // 2 and mean 100 give 101.5, which becomes 101. The !(t > 0) test also maps NaN to 0.
    const double t = plane[i] * frame.range + frame.mean + 0.5;
    pixels[i] = !(t > 0) ? 0 : t >= 255 ? 255 : static_cast<std::uint8_t>(t);
  }
}

}  // namespace wsq::detail
