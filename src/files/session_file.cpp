/*
 * Writes recorded serial sessions as pcapng files, reads them back, and turns frames into CSV
 * rows. Block builds one little-endian block and fills in its length at both ends in Finish.
 * PcapngSectionHeader, PcapngInterface and PcapngPacket each build one block, and SessionPcapng
 * joins them: the header, then one interface per line in order, then the packets, so a frame's
 * `line` index is its interface number. Flags with no block field (cut short, unframed, masked
 * ranges, last-byte offset, cause) are written as comment options with fixed texts, which
 * ReadSessionPcapng matches when it reads them back. SessionCsvLine decodes each frame's header
 * words and checks its sums to fill one CSV row.
 */
#include "files/session_file.h"

#include "protocol/packet.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace files {

namespace {

// These are pcapng block types, plus the byte-order magic that a reader checks at offset 8 of each
// section header.
constexpr std::uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceDescription = 1;
constexpr std::uint32_t kEnhancedPacket = 6;
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
// Option codes belong to a block kind, and the same number means different things in different
// blocks (2 is an interface name and also a packet's flags), so each code is only read inside its
// own kind of block.
constexpr std::uint16_t kOptEnd = 0;
constexpr std::uint16_t kOptComment = 1;
constexpr std::uint16_t kShbUserApplication = 4;
constexpr std::uint16_t kIfName = 2;
constexpr std::uint16_t kIfDescription = 3;
constexpr std::uint16_t kIfSpeed = 8;
constexpr std::uint16_t kIfTsResolution = 9;
constexpr std::uint16_t kIfHardware = 15;
constexpr std::uint16_t kEpbFlags = 2;
// This is the interface time-stamp resolution exponent, 10^-6 s, so packet stamps are written in
// the microseconds that SessionFrame holds.
constexpr std::uint8_t kMicroseconds = 6;
constexpr std::size_t kFullHeaderBytes = protocol::kHeaderFrameSize;
constexpr std::size_t kShortFrameBytes = protocol::kShortFrameSize;
// The writer and the reader share these comment texts, so a written frame's flags come back
// unchanged.
constexpr std::string_view kMaskedPrefix = "masked ";
constexpr std::string_view kRangeSeparator = ", ";
constexpr std::string_view kCutShort = "cut short";
constexpr std::string_view kUnframed = "unframed";
constexpr std::string_view kLastBytePrefix = "last byte +";
constexpr std::string_view kLastByteUnit = " us";
constexpr std::string_view kCausePrefix = "cause: ";

// Little-endian writer of one block.
class Block {
 public:
  // Reserves the total-length word at offset 4, which Finish overwrites once the block's size is
  // known.
  explicit Block(std::uint32_t type) {
    U32(type);
    U32(0);  // total length, set by Finish
  }
  void U16(std::uint16_t v) {
    m_bytes.push_back(static_cast<std::uint8_t>(v));
    m_bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void U64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) m_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // Pads the block to a 4-byte boundary after every payload, as block and option lengths need.
  // Starting from an aligned size, a 5-byte payload is followed by 3 zero bytes.
  void Bytes(std::span<const std::uint8_t> b) {
    m_bytes.insert(m_bytes.end(), b.begin(), b.end());
    Pad();
  }
  // Writes the code, the unpadded value length, then the padded value; a reader steps over
  // (size+3)&~3 value bytes.
  void Option(std::uint16_t code, std::span<const std::uint8_t> value) {
    U16(code);
    U16(static_cast<std::uint16_t>(value.size()));
    Bytes(value);
  }
  void Option(std::uint16_t code, std::string_view text) {
    // Text longer than 0xFFFF bytes is cut to fit the 16-bit option length.
    Option(code, {reinterpret_cast<const std::uint8_t*>(text.data()), std::min<std::size_t>(text.size(), 0xFFFF)});
  }
  // Appends the trailing length word and writes the final size into both length words, so a
  // 28-byte block gets 28 at offset 4 and at offset 24. The buffer is moved out, so the Block is
  // spent afterwards.
  std::vector<std::uint8_t> Finish() {
    U32(0);  // trailing length
    const auto total = static_cast<std::uint32_t>(m_bytes.size());
    for (int i = 0; i < 4; ++i) {
      m_bytes[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(total >> (8 * i));
      m_bytes[m_bytes.size() - 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(total >> (8 * i));
    }
    return std::move(m_bytes);
  }

 private:
  void Pad() {
    while (m_bytes.size() % 4 != 0) m_bytes.push_back(0);
  }
  std::vector<std::uint8_t> m_bytes;
};

// Gives uppercase hexadecimal with a 0x prefix, so 26 becomes "0x1A"; 16 bytes hold "0xFFFFFFFF"
// and its terminator.
std::string Hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

// Does no bounds check: callers make sure that bytes at..at+3 exist.
std::uint32_t BigEndian(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

std::string UtcMicros(std::int64_t us) {
  // Rounds toward minus infinity so that the fraction stays non-negative: -1 us gives second -1
  // and 999999 micros, which prints as 1969-12-31T23:59:59.999999Z. The result is empty when
  // gmtime_r cannot convert the second.
  const std::int64_t seconds = us >= 0 ? us / 1000000 : (us - 999999) / 1000000;
  const auto micros = static_cast<long>(us - seconds * 1000000);
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return {};
  char date[40];
  const std::size_t n = std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
  char frac[16];
  std::snprintf(frac, sizeof frac, ".%06ldZ", micros);
  return std::string(date, n) + frac;
}

std::string CsvText(std::string_view text) {
  // Quotes only text that holds a comma, a quote, CR or LF, and doubles inner quotes, so a"b,c
  // becomes "a""b,c".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}


// Little- or big-endian reader over one file, every read checked.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> bytes, bool bigEndian) : m_bytes(bytes), m_big(bigEndian) {}
  bool U16(std::size_t at, std::uint16_t& v) const {
    // Compares `at` with the size before subtracting, so an offset past the end cannot wrap the
    // unsigned difference.
    if (at > m_bytes.size() || m_bytes.size() - at < 2) return false;
    v = m_big ? static_cast<std::uint16_t>(m_bytes[at] << 8 | m_bytes[at + 1])
              : static_cast<std::uint16_t>(m_bytes[at + 1] << 8 | m_bytes[at]);
    return true;
  }
  bool U32(std::size_t at, std::uint32_t& v) const {
    if (at > m_bytes.size() || m_bytes.size() - at < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
      // Reads bytes most significant first: index i when big-endian, 3-i when little-endian. Bytes
      // 4D 3C 2B 1A read little-endian give 0x1A2B3C4D.
      const std::uint8_t b = m_bytes[at + static_cast<std::size_t>(m_big ? i : 3 - i)];
      v = v << 8 | b;
    }
    return true;
  }
  bool U64(std::size_t at, std::uint64_t& v) const {
    std::uint32_t a = 0, b = 0;
    if (!U32(at, a) || !U32(at + 4, b)) return false;
    // In little-endian order the first word is the low half, which matches a plain 8-byte
    // little-endian value.
    v = m_big ? (std::uint64_t{a} << 32 | b) : (std::uint64_t{b} << 32 | a);
    return true;
  }
  void SetBigEndian(bool big) { m_big = big; }

 private:
  std::span<const std::uint8_t> m_bytes;
  bool m_big;
};

// "masked A..B" or "masked A..B, C..D, ...": the ranges, when the comment says so and
// each range holds bytes. Nothing is taken from a comment that does not parse whole.
bool ParseMasked(std::string_view comment, std::vector<ByteRange>& out) {
  // Ranges are gathered aside and added to `out` only after the whole comment has parsed. "masked
  // 3..7, 9..12" adds {3,7} and {9,12}, while "masked 3..7, x" adds nothing.
  if (comment.substr(0, kMaskedPrefix.size()) != kMaskedPrefix) return false;
  comment.remove_prefix(kMaskedPrefix.size());
  std::vector<ByteRange> ranges;
  for (;;) {
    ByteRange r;
    const char* end = comment.data() + comment.size();
    auto a = std::from_chars(comment.data(), end, r.begin);
    if (a.ec != std::errc() || end - a.ptr < 2 || a.ptr[0] != '.' || a.ptr[1] != '.') return false;
    auto b = std::from_chars(a.ptr + 2, end, r.end);
    // An empty or reversed range, such as 5..5 or 7..3, rejects the whole comment.
    if (b.ec != std::errc() || r.begin >= r.end) return false;
    ranges.push_back(r);
    comment.remove_prefix(static_cast<std::size_t>(b.ptr - comment.data()));
    if (comment.empty()) break;
    if (comment.substr(0, kRangeSeparator.size()) != kRangeSeparator) return false;
    comment.remove_prefix(kRangeSeparator.size());
  }
  out.insert(out.end(), ranges.begin(), ranges.end());
  return true;
}

// "last byte +N us": N, microseconds after the packet time, when the comment says so whole.
void ParseLastByte(std::string_view comment, std::int64_t& out) {
  // `out` changes only when exactly a number sits between the prefix and the unit. "last byte +250
  // us" gives 250; "last byte +25x us" gives nothing, because from_chars stops before the x.
  if (!comment.starts_with(kLastBytePrefix) || !comment.ends_with(kLastByteUnit)) return;
  comment.remove_prefix(kLastBytePrefix.size());
  comment.remove_suffix(kLastByteUnit.size());
  std::int64_t v = 0;
  const auto r = std::from_chars(comment.data(), comment.data() + comment.size(), v);
  // A year at most: a larger offset is not a frame's length on a serial line.
  if (r.ec == std::errc() && r.ptr == comment.data() + comment.size() && v >= 0 && v < 366LL * 86400 * 1000000)
    out = v;
}

// "A..B, C..D": the ranges as the comment and the CSV write them.
std::string MaskedText(std::span<const ByteRange> ranges) {
  // Returns empty for no ranges, which the CSV writes as an empty field.
  std::string text;
  for (const ByteRange& r : ranges) {
    if (!text.empty()) text += kRangeSeparator;
    text += std::to_string(r.begin) + ".." + std::to_string(r.end);
  }
  return text;
}

}  // namespace

std::vector<std::uint8_t> PcapngSectionHeader(std::string_view application) {
  Block b(kSectionHeader);
  // The magic is written little-endian, and the reader learns each section's byte order from it.
  // Version 1.0 follows, then an unknown section length.
  b.U32(kByteOrderMagic);
  b.U16(1);
  b.U16(0);
  b.U64(~std::uint64_t{0});  // section length not given
  b.Option(kShbUserApplication, application);
  // These two words are the end-of-options marker: code 0 and length 0.
  b.U16(kOptEnd);
  b.U16(0);
  return b.Finish();
}

// An event line gets only a name, a description and a resolution. A serial line also gets its
// device, its speed in bits per second and a hardware option.
std::vector<std::uint8_t> PcapngInterface(const SessionLine& line) {
  Block b(kInterfaceDescription);
  b.U16(line.events ? kSessionEventLinkType : kSessionLinkType);
  b.U16(0);
  b.U32(0);  // no snapshot limit
  b.Option(kIfName, line.portName);
  if (line.events) {
    b.Option(kIfDescription, line.portName + " line events");
    const std::uint8_t resolution = kMicroseconds;
    b.Option(kIfTsResolution, std::span<const std::uint8_t>(&resolution, 1));
    b.U16(kOptEnd);
    b.U16(0);
    return b.Finish();
  }
  b.Option(kIfDescription, line.portName + " (" + line.device + ") at " + std::to_string(line.speed) + " bit/s");
  b.Option(kIfHardware, line.device);
  // The speed option is an 8-byte little-endian value, so 115200 bit/s is written as 00 C2 01 00
  // 00 00 00 00.
  std::array<std::uint8_t, 8> speed{};
  for (int i = 0; i < 8; ++i) speed[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::uint64_t{line.speed} >> (8 * i));
  b.Option(kIfSpeed, speed);
  const std::uint8_t resolution = kMicroseconds;
  b.Option(kIfTsResolution, std::span<const std::uint8_t>(&resolution, 1));
  b.U16(kOptEnd);
  b.U16(0);
  return b.Finish();
}

// The interface id is the frame's line index, so the lines must be written, in the same order,
// before any packet. The 64-bit microsecond stamp is written high word first.
std::vector<std::uint8_t> PcapngPacket(const SessionFrame& frame) {
  Block b(kEnhancedPacket);
  b.U32(frame.line);
  const auto t = static_cast<std::uint64_t>(frame.timeUs);
  b.U32(static_cast<std::uint32_t>(t >> 32));
  b.U32(static_cast<std::uint32_t>(t));
  // The captured and original lengths are equal: nothing is truncated on write.
  b.U32(static_cast<std::uint32_t>(frame.bytes.size()));
  b.U32(static_cast<std::uint32_t>(frame.bytes.size()));
  b.Bytes(frame.bytes);
  if (!frame.event) {
    // Only data frames carry direction flags; event frames have none and read back as not
    // received.
    std::array<std::uint8_t, 4> flags{};
    const std::uint32_t direction = frame.received ? kFlagInbound : kFlagOutbound;
    for (int i = 0; i < 4; ++i) flags[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(direction >> (8 * i));
    b.Option(kEpbFlags, flags);
  }
  // Each flag is a separate comment so the reader can match it whole. The last-byte time is stored
  // as an offset from the packet time, and only when it is set and not before the packet time.
  if (!frame.cause.empty()) b.Option(kOptComment, std::string(kCausePrefix) + frame.cause);
  if (frame.unframed) b.Option(kOptComment, kUnframed);
  if (!frame.masked.empty()) b.Option(kOptComment, std::string(kMaskedPrefix) + MaskedText(frame.masked));
  if (!frame.complete) b.Option(kOptComment, kCutShort);
  if (frame.lastUs != 0 && frame.lastUs >= frame.timeUs)
    b.Option(kOptComment,
             std::string(kLastBytePrefix) + std::to_string(frame.lastUs - frame.timeUs) + std::string(kLastByteUnit));
  b.U16(kOptEnd);
  b.U16(0);
  return b.Finish();
}

// Writes a single section holding every line and then every frame.
std::vector<std::uint8_t> SessionPcapng(std::string_view application, std::span<const SessionLine> lines,
                                        std::span<const SessionFrame> frames) {
  std::vector<std::uint8_t> out = PcapngSectionHeader(application);
  for (const SessionLine& line : lines) {
    const auto block = PcapngInterface(line);
    out.insert(out.end(), block.begin(), block.end());
  }
  for (const SessionFrame& frame : frames) {
    const auto block = PcapngPacket(frame);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

std::string_view SessionCsvHeader() {
  return "time,direction,line,command,param1,param2,datasize,errorcode,result,data,masked,last_byte,cause\n";
}

std::string SessionCsv(std::span<const SessionLine> lines, std::span<const SessionFrame> frames,
                       const CommandNamer& commandName, const ResultNamer& resultText) {
  std::string out(SessionCsvHeader());
  for (const SessionFrame& f : frames) out += SessionCsvLine(lines, f, commandName, resultText);
  return out;
}

// Columns follow SessionCsvHeader: time, direction, port name (empty when the line index is out of
// range), the decoded fields, the result note, the data in lowercase hex, then the tail.
std::string SessionCsvLine(std::span<const SessionLine> lines, const SessionFrame& f, const CommandNamer& commandName,
                           const ResultNamer& resultText) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  const std::span<const std::uint8_t> b = f.bytes;
  out += UtcMicros(f.timeUs);
  out += f.event ? ",event," : f.received ? ",received," : ",sent,";
  out += f.line < lines.size() ? CsvText(lines[f.line].portName) : std::string();
  out += ',';
  // Every row ends this way: masked ranges, the last-byte time (empty when lastUs is 0), and the
  // cause.
  const auto tail = [&] {
    out += ',';
    out += CsvText(MaskedText(f.masked));
    out += ',';
    if (f.lastUs != 0) out += UtcMicros(f.lastUs);
    out += ',';
    out += CsvText(f.cause);
    out += '\n';
  };
  // An event's bytes are text, so they go out quoted as text, and the decoded columns stay empty.
  if (f.event) {
    out += ",,,,,";
    out += CsvText(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    out += ',';
    tail();
    return out;
  }
  // Unframed bytes are shown whole as hex, with "unframed" in the command column and no sum
  // checks.
  if (f.unframed) {
    out += "unframed,,,,,,";
    for (std::uint8_t v : b) {
      out += kDigits[v >> 4];
      out += kDigits[v & 15];
    }
    tail();
    return out;
  }
  // A second byte of 0x5A marks a short frame. Anything else with a full header is decoded as a
  // long frame, and shorter bytes are noted as cut short.
  const bool isShort = b.size() >= 2 && b[1] == 0x5A;
  std::string note;
  if (!f.complete) note = "cut short";
  if (isShort && b.size() >= kShortFrameBytes) {
    // A short frame: its code, then its two values.
    out += "short " + Hex(b[2]) + "," + Hex(b[3]) + "," + Hex(b[4]) + ",,,";
    // A short frame's sum covers its first five bytes, and its low 8 bits are compared with byte
    // 5. A cut-short note takes precedence over the sum check.
    if (note.empty() && static_cast<std::uint8_t>(protocol::DataSum(b.first(5))) != b[5]) note = "bad sum";
  } else if (!isShort && b.size() >= kFullHeaderBytes) {
    // Big-endian words at offsets 1, 5, 9, 13, 17 and 21 hold the command, two parameters, the
    // data size, the error code and the header sum.
    const std::uint32_t command = BigEndian(b, 1), p1 = BigEndian(b, 5), p2 = BigEndian(b, 9), size = BigEndian(b, 13),
                        error = BigEndian(b, 17), headerSum = BigEndian(b, 21);
    out += CsvText(commandName ? commandName(command) : Hex(command)) + "," + Hex(p1) + "," + Hex(p2) + "," +
           std::to_string(size) + "," + Hex(error) + ",";
    if (note.empty()) {
      // Checks run in order and the first failure wins: the header sum over bytes 1..20, then
      // whether size data bytes plus a 4-byte sum are present (size 8 needs the header plus 12
      // bytes), then the data sum.
      if (protocol::DataSum(b.subspan(1, 20)) != headerSum) {
        note = "bad header checksum";
      } else if (size != 0) {
        const bool whole = b.size() >= kFullHeaderBytes + std::size_t{size} + 4;
        if (!whole)
          note = "cut short";
        else if (protocol::DataSum(b.subspan(kFullHeaderBytes, size)) != BigEndian(b, kFullHeaderBytes + size))
          note = "bad data checksum";
      }
    }
    // Only a received frame that passed every check gets resultText's name for its first
    // parameter.
    if (note.empty() && f.received && resultText) note = resultText(p1);
  } else {
    out += ",,,,,";
    if (note.empty()) note = "cut short";
  }
  out += CsvText(note);
  out += ',';
  // The data: after the header of a full frame (without its checksum), the whole of
  // anything else.
  std::span<const std::uint8_t> data = b;
  // The data column drops the header. When the data and its sum are all present, it also drops the
  // 4-byte sum and anything after it; a cut-short frame shows every byte after the header.
  if (!isShort && b.size() >= kFullHeaderBytes) {
    data = b.subspan(kFullHeaderBytes);
    const std::uint32_t size = BigEndian(b, 13);
    if (data.size() >= std::size_t{size} + 4) data = data.first(size);
  }
  for (std::uint8_t v : data) {
    out += kDigits[v >> 4];
    out += kDigits[v & 15];
  }
  tail();
  return out;
}

// Clears both outputs first, so after a failure they hold what was read before the error. Several
// sections are accepted, and block types other than the three written here are skipped once their
// length checks out.
bool ReadSessionPcapng(std::span<const std::uint8_t> file, std::vector<SessionLine>& lines,
                       std::vector<SessionFrame>& frames, std::string& error) {
  lines.clear();
  frames.clear();
  Reader r(file, false);
  std::size_t at = 0;
  bool sawHeader = false;
  std::vector<std::int64_t> unitsPerSecond;
  std::size_t sectionBase = 0;  // interfaces are numbered from 0 in each section
  while (at < file.size()) {
    std::uint32_t type = 0, length = 0, trailing = 0;
    if (!r.U32(at, type)) {
      error = "a block is cut short at byte " + std::to_string(at);
      return false;
    }
    // The magic is tried little-endian first, then big-endian. The order that matches applies to
    // the rest of the section.
    if (type == kSectionHeader) {
      // The byte order comes with each section.
      std::uint32_t magic = 0;
      if (!r.U32(at + 8, magic)) {
        error = "the section header is cut short";
        return false;
      }
      if (magic != kByteOrderMagic) {
        r.SetBigEndian(true);
        if (!r.U32(at + 8, magic) || magic != kByteOrderMagic) {
          r.SetBigEndian(false);
          error = "not a pcapng file (no byte-order magic)";
          return false;
        }
      } else {
        r.SetBigEndian(false);
      }
      sawHeader = true;
      sectionBase = lines.size();
    } else if (!sawHeader) {
      error = "not a pcapng file (no section header first)";
      return false;
    }
    // The length must be at least 12, a multiple of 4, within the file, and equal to the trailing
    // copy. It is checked against the file before the trailer is read, so at+length-4 stays in
    // bounds.
    if (!r.U32(at + 4, length) || length < 12 || length % 4 != 0 || length > file.size() - at ||
        !r.U32(at + length - 4, trailing) || trailing != length) {
      error = "block at byte " + std::to_string(at) + " has a wrong length";
      return false;
    }
    const std::size_t body = at + 8, end = at + length - 4;
    // Options between `from` and the block's end: calls `take(code, start, size)`.
    auto options = [&](std::size_t from, const std::function<bool(std::uint16_t, std::size_t, std::uint16_t)>& take) {
      std::size_t o = from;
      while (o + 4 <= end) {
        std::uint16_t code = 0, size = 0;
        r.U16(o, code);
        r.U16(o + 2, size);
        if (code == kOptEnd) return true;
        if (std::size_t{size} > end - o - 4) return false;
        if (!take(code, o + 4, size)) return false;
        o += 4 + ((std::size_t{size} + 3) & ~std::size_t{3});
      }
      return true;
    };
    auto text = [&](std::size_t start, std::uint16_t size) {
      return std::string(reinterpret_cast<const char*>(file.data() + start), size);
    };
    if (type == kInterfaceDescription) {
      std::uint16_t linkType = 0;
      // The first 8 bytes are the link type, a reserved field and the snapshot length; options
      // start after them.
      if (end - body < 8 || !r.U16(body, linkType)) {
        error = "an interface description is cut short";
        return false;
      }
      if (linkType != kSessionLinkType && linkType != kSessionEventLinkType) {
        error = "link type " + std::to_string(linkType) + " is not a recorded session (147, or 148 for line events)";
        return false;
      }
      SessionLine line;
      line.events = linkType == kSessionEventLinkType;
      std::int64_t units = 1000000;
      const bool ok = options(body + 8, [&](std::uint16_t code, std::size_t start, std::uint16_t size) {
        if (code == kIfName) line.portName = text(start, size);
        if (code == kIfHardware && !line.events) line.device = text(start, size);
        if (code == kIfSpeed && size == 8 && !line.events) {
          std::uint64_t v = 0;
          r.U64(start, v);
          line.speed = static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFF));
        }
        // Only powers of ten from 10^0 to 10^-9 are accepted: 6 gives 1000000 units per second, 9
        // gives 10^9.
        if (code == kIfTsResolution && size >= 1) {
          const std::uint8_t res = file[start];
          // Powers of ten up to nanoseconds; powers of two are not written by us.
          if ((res & 0x80) != 0 || res > 9) return false;
          units = 1;
          for (int i = 0; i < res; ++i) units *= 10;
        }
        return true;
      });
      if (!ok) {
        error = "an interface description has a wrong option";
        return false;
      }
      lines.push_back(std::move(line));
      unitsPerSecond.push_back(units);
    } else if (type == kEnhancedPacket) {
      std::uint32_t iface = 0, high = 0, low = 0, captured = 0, original = 0;
      if (end - body < 20 || !r.U32(body, iface) || !r.U32(body + 4, high) || !r.U32(body + 8, low) ||
          !r.U32(body + 12, captured) || !r.U32(body + 16, original)) {
        error = "a packet block is cut short";
        return false;
      }
      if (iface >= lines.size() - sectionBase) {
        error = "a packet names interface " + std::to_string(iface) + ", which is not described";
        return false;
      }
      iface += static_cast<std::uint32_t>(sectionBase);
      if (captured > end - body - 20) {
        error = "a packet is longer than its block";
        return false;
      }
      SessionFrame f;
      f.line = iface;
      f.event = lines[iface].events;
      // To microseconds; coarser units wrap like the 64-bit stamp itself would.
      const std::uint64_t raw = std::uint64_t{high} << 32 | low;
      const auto units = static_cast<std::uint64_t>(unitsPerSecond[iface]);
      // Nanosecond units (10^9) are divided by 1000, and second units (1) are multiplied by 10^6,
      // which wraps on overflow.
      f.timeUs = static_cast<std::int64_t>(units >= 1000000 ? raw / (units / 1000000) : raw * (1000000 / units));
      f.bytes.assign(file.begin() + static_cast<std::ptrdiff_t>(body + 20),
                     file.begin() + static_cast<std::ptrdiff_t>(body + 20 + captured));
      // Options start after the packet data padded to 4 bytes. `after <= end` is checked before
      // any option is parsed.
      const std::size_t after = body + 20 + ((std::size_t{captured} + 3) & ~std::size_t{3});
      std::int64_t lastOffset = -1;
      const bool ok = after <= end && options(after, [&](std::uint16_t code, std::size_t start, std::uint16_t size) {
        if (code == kEpbFlags && size == 4) {
          std::uint32_t flags = 0;
          r.U32(start, flags);
          // Only the low two flag bits decide the direction; the other bits are ignored.
          f.received = (flags & 3) == kFlagInbound;
        }
        if (code == kOptComment) {
          const std::string comment = text(start, size);
          if (comment == kCutShort) f.complete = false;
          // Every comment is offered to each parser, and unknown comments are dropped. "unframed"
          // has no effect on event lines.
          if (comment == kUnframed) f.unframed = !f.event;
          if (comment.starts_with(kCausePrefix)) f.cause = comment.substr(kCausePrefix.size());
          ParseMasked(comment, f.masked);
          ParseLastByte(comment, lastOffset);
        }
        return true;
      });
      if (!ok) {
        error = "a packet block has a wrong option";
        return false;
      }
      // The comment gave an offset from the packet time.
      if (lastOffset >= 0) f.lastUs = f.timeUs + lastOffset;
      // Events never count as received, whatever flags they carried.
      if (f.event) f.received = false;
      frames.push_back(std::move(f));
    }
    at += length;
  }
  // A file with no blocks at all is rejected.
  if (!sawHeader) {
    error = "the file is empty";
    return false;
  }
  return true;
}

}  // namespace files
