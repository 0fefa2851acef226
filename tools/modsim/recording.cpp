/*
 * Reads a serial-line recording from pcapng bytes into a Recording. LoadRecording reads the whole
 * file into memory and hands it to ParseRecording, which runs a Parser over it block by block.
 * Parser checks each block's framing itself and gives the body, between the type-and-length head
 * and the trailing length, to a ByteReader that reads numbers in the current section's byte order
 * and refuses to pass the body's end. Section headers set that byte order and reset the interface
 * list; interface descriptions fix each interface's timestamp units and whether it carries frames
 * or line events; enhanced packets then become frames or events. The first error stops parsing and
 * is left in the caller's string.
 */
#include "recording.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>

namespace modsim {

namespace {

constexpr std::uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr std::uint32_t kInterfaceDescription = 1;
constexpr std::uint32_t kObsoletePacket = 2;
constexpr std::uint32_t kSimplePacket = 3;
constexpr std::uint32_t kEnhancedPacket = 6;
// Type and total length in front of the body, the total length again after it.
constexpr std::size_t kBlockOverhead = 12;
constexpr std::uint16_t kEndOfOptions = 0;
constexpr std::uint16_t kOptComment = 1;
constexpr std::uint16_t kEpbFlags = 2;
// if_tsresol: one byte giving an interface's timestamp resolution, read by UnitsPerSecond.
constexpr std::uint16_t kIfTsResol = 9;
// The low two bits of epb_flags give the direction; Packet refuses the values 0 and 3.
constexpr std::uint32_t kDirectionMask = 0x3;
constexpr std::uint32_t kInbound = 1;
constexpr std::uint32_t kOutbound = 2;
constexpr std::string_view kMaskedPrefix = "masked ";
constexpr std::string_view kUnframed = "unframed";
constexpr std::string_view kCausePrefix = "cause: ";
// A recording is read whole; a serial session of this size would take days at 115200 bit/s.
constexpr std::uintmax_t kMaxFileBytes = 512u << 20;

// Rounds up to a multiple of 4, as pcapng pads values: 5 gives 8, 8 stays 8, 0 stays 0.
std::size_t Padded(std::size_t n) { return (n + 3) / 4 * 4; }

// Reads numbers of the section's byte order from a span and refuses to pass its end.
class ByteReader {
 public:
  // The reader only views `bytes`, so the caller's buffer must outlive it.
  ByteReader(std::span<const std::uint8_t> bytes, bool little) : m_bytes(bytes), m_little(little) {}

  std::size_t Left() const { return m_bytes.size() - m_pos; }
  bool Take(std::size_t n, std::span<const std::uint8_t>& out) {
    // Comparing with Left rather than adding n to m_pos keeps a huge length read from the file,
    // such as a 32-bit captured length, from wrapping around.
    if (n > Left()) return false;
    out = m_bytes.subspan(m_pos, n);
    m_pos += n;
    return true;
  }
  bool Skip(std::size_t n) {
    std::span<const std::uint8_t> unused;
    return Take(n, unused);
  }
  bool U16(std::uint16_t& v) {
    std::span<const std::uint8_t> b;
    if (!Take(2, b)) return false;
    // Bytes 0x34 0x12 give 0x1234 in little-endian order and 0x3412 in big-endian order.
    v = static_cast<std::uint16_t>(m_little ? b[0] | b[1] << 8 : b[0] << 8 | b[1]);
    return true;
  }
  bool U32(std::uint32_t& v) {
    std::span<const std::uint8_t> b;
    if (!Take(4, b)) return false;
    v = Word(b.data(), m_little);
    return true;
  }

  // Static so Parser can read a block's type and lengths straight from the file before a reader
  // for the body exists; each byte is widened to 32 bits before its shift.
  static std::uint32_t Word(const std::uint8_t* p, bool little) {
    return little ? static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24
                  : ReadBe32(p);
  }

 private:
  std::span<const std::uint8_t> m_bytes;
  bool m_little;
  std::size_t m_pos = 0;
};

struct Option {
  std::uint16_t code;
  std::span<const std::uint8_t> value;
};

// The options that end a block's body: code, length, value padded to 4 bytes, until
// opt_endofopt or the end of the body. False when one runs past the body.
bool ReadOptions(ByteReader& r, std::vector<Option>& out) {
  // The list ends at the body's end or at opt_endofopt; anything after the end marker is left
  // unread and the marker's length field is not checked. Options of every code are collected, and
  // callers pick the ones they want.
  while (r.Left() > 0) {
    Option o{};
    std::uint16_t length = 0;
    if (!r.U16(o.code) || !r.U16(length)) return false;
    if (o.code == kEndOfOptions) return true;
    // A 5-byte value takes 5 bytes and skips 3 of padding; Take refuses a length past the body
    // before any padding is skipped.
    if (!r.Take(length, o.value) || !r.Skip(Padded(length) - length)) return false;
    out.push_back(o);
  }
  return true;
}

// Timestamp units per second from if_tsresol: 10^n or, with the top bit set, 2^n.
std::optional<std::uint64_t> UnitsPerSecond(std::uint8_t tsresol) {
  // 6 gives 1,000,000 (microseconds), 9 gives 10^9 and 0x8A gives 2^10 = 1024. Refusing decimal
  // exponents above 9 and binary ones above 30 keeps units below 2^30, which Packet's timestamp
  // arithmetic relies on.
  const unsigned n = tsresol & 0x7F;
  if (tsresol & 0x80) return n <= 30 ? std::optional<std::uint64_t>(std::uint64_t{1} << n) : std::nullopt;
  if (n > 9) return std::nullopt;
  std::uint64_t units = 1;
  for (unsigned i = 0; i < n; ++i) units *= 10;
  return units;
}

// "masked A..B" or "masked A..B, C..D, ...": decimal byte offsets, each range [A, B).
bool ParseMasked(std::string_view text, std::vector<std::pair<std::size_t, std::size_t>>& out) {
  // The caller has already matched the prefix. "masked 3..7, 10..12" gives [3, 7) and [10, 12);
  // 5..5 is accepted as an empty range, 7..3 is refused, and a missing space after a comma or any
  // trailing text fails the whole comment. Offsets are not checked against the frame's length.
  text.remove_prefix(kMaskedPrefix.size());
  for (;;) {
    std::size_t a = 0, b = 0;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    auto r = std::from_chars(p, end, a);
    if (r.ec != std::errc() || end - r.ptr < 2 || r.ptr[0] != '.' || r.ptr[1] != '.') return false;
    r = std::from_chars(r.ptr + 2, end, b);
    if (r.ec != std::errc() || a > b) return false;
    out.emplace_back(a, b);
    // r.ptr - p covers A, the dots and B, so the text then starts right after B.
    text.remove_prefix(static_cast<std::size_t>(r.ptr - p));
    if (text.empty()) return true;
    if (text.substr(0, 2) != ", ") return false;
    text.remove_prefix(2);
  }
}

// `bytes` as one line of at most `limit` bytes: control characters become '?'.
std::string OneLine(std::span<const std::uint8_t> bytes, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i)
    out += bytes[i] < 0x20 || bytes[i] == 0x7F ? '?' : static_cast<char>(bytes[i]);
  return out;
}

// Parser fills the caller's Recording and error string by reference, so it must not outlive them.
// Packet numbering and section state start only at construction, so a second Run would continue
// the count.
class Parser {
 public:
  Parser(std::span<const std::uint8_t> file, Recording& out, std::string& error)
      : m_file(file), m_out(out), m_error(error) {}

  bool Run() {
    std::size_t pos = 0;
    while (pos < m_file.size()) {
      const std::size_t left = m_file.size() - pos;
      // Fewer than 12 bytes cannot hold even an empty block, so leftover bytes at the end are an
      // error. An empty file skips the loop and fails as having no packets.
      if (left < kBlockOverhead) return Fail("truncated block at byte " + std::to_string(pos));
      const std::uint8_t* head = m_file.data() + pos;
      const bool section = ReadBe32(head) == kSectionHeader;  // the same in both byte orders
      if (section) {
        // The magic follows the type and length. Matching it big-endian means a big-endian
        // section, matching it little-endian means a little-endian one, and matching neither means
        // the block cannot be decoded. Each section header can switch the byte order for the
        // blocks after it.
        const std::uint32_t magic = ReadBe32(head + 8);
        if (magic == kByteOrderMagic) {
          m_little = false;
        } else if (ByteReader::Word(head + 8, true) == kByteOrderMagic) {
          m_little = true;
        } else {
          return Fail("section header at byte " + std::to_string(pos) + " has no byte-order magic");
        }
      } else if (!m_inSection) {
        return Fail("not a pcapng file: it does not begin with a section header");
      }
      const std::uint32_t type = ByteReader::Word(head, m_little);
      const std::uint32_t length = ByteReader::Word(head + 4, m_little);
      const std::string where = "block at byte " + std::to_string(pos);
      // Lengths count the whole block, head and trailer included, so 12 is an empty body. Checking
      // length against what is left before reading the trailer keeps that read inside the file.
      if (length < kBlockOverhead || length % 4 != 0)
        return Fail(where + ": length " + std::to_string(length) + " is not a multiple of 4 of at least 12");
      if (length > left) return Fail(where + ": length " + std::to_string(length) + " runs past the end of the file");
      const std::uint32_t trailer = ByteReader::Word(head + length - 4, m_little);
      if (trailer != length)
        return Fail(where + ": lengths " + std::to_string(length) + " and " + std::to_string(trailer) + " differ");
      // The body leaves out the 8-byte head and the 4-byte trailer, so the handlers cannot read
      // into the next block.
      ByteReader body(m_file.subspan(pos + 8, length - kBlockOverhead), m_little);
      bool ok = true;
      switch (type) {
        case kSectionHeader:
          ok = SectionHeader(body, where);
          break;
        case kInterfaceDescription:
          ok = Interface(body, where);
          break;
        case kEnhancedPacket:
          ok = Packet(body, where);
          break;
        case kObsoletePacket:
        case kSimplePacket:
          ++m_packets;  // counted, so packet numbers agree with capture viewers; no direction to replay
          break;
        default:
          break;  // name resolution, statistics, custom and unknown blocks
      }
      if (!ok) return false;
      pos += length;
    }
    // Set before the checks below, so a recording that fails them still reports how many packets
    // were counted.
    m_out.packets = m_packets;
    if (m_packets == 0) return Fail("no packets");
    if (m_out.requests == 0) return Fail("no requests (outbound packets)");
    return true;
  }

 private:
  bool Fail(std::string text) {
    m_error = std::move(text);
    return false;
  }

  bool SectionHeader(ByteReader& body, const std::string& where) {
    std::uint32_t magic = 0;
    std::uint16_t major = 0, minor = 0;
    std::vector<Option> options;
    if (!body.U32(magic) || !body.U16(major) || !body.U16(minor) || !body.Skip(8) || !ReadOptions(body, options))
      return Fail(where + ": section header cut short");
    // Only major version 1 is read; the minor number appears only in the error. The 8-byte section
    // length is skipped, since blocks are walked by their own lengths.
    if (major != 1) return Fail(where + ": pcapng version " + std::to_string(major) + "." + std::to_string(minor));
    // Interface numbers start again in each section.
    m_inSection = true;
    // After this, a packet naming an interface from an earlier section fails with "no interface".
    m_interfaces.clear();
    return true;
  }

  bool Interface(ByteReader& body, const std::string& where) {
    std::uint16_t linkType = 0;
    std::vector<Option> options;
    // Skips the reserved field and the snaplen (2 + 4 bytes) that follow the link type.
    if (!body.U16(linkType) || !body.Skip(2 + 4) || !ReadOptions(body, options))
      return Fail(where + ": interface description cut short");
    if (linkType != kRecordingLinkType && linkType != kLineEventLinkType)
      return Fail(where + ": link type " + std::to_string(linkType) + ", not " + std::to_string(kRecordingLinkType) +
                  " (serial frames) or " + std::to_string(kLineEventLinkType) + " (line events)");
    // Without if_tsresol, timestamps are in microseconds. If the option appears more than once the
    // last one wins, and a value that is not exactly one byte long is refused.
    std::uint64_t units = 1000000;
    for (const Option& o : options) {
      if (o.code != kIfTsResol) continue;
      const auto u = o.value.size() == 1 ? UnitsPerSecond(o.value[0]) : std::nullopt;
      if (!u) return Fail(where + ": unsupported timestamp resolution");
      units = *u;
    }
    // Interfaces are numbered in order of appearance within the section, which is the index Packet
    // checks against.
    m_interfaces.push_back({units, linkType == kLineEventLinkType});
    return true;
  }

  bool Packet(ByteReader& body, const std::string& where) {
    RecordedFrame f;
    // Numbered before any check, so error texts and frames use the same 1-based count as capture
    // viewers, and packets that are dropped later still advance it.
    f.number = ++m_packets;
    const std::string packet = "packet " + std::to_string(f.number) + " (" + where + ")";
    std::uint32_t interface = 0, high = 0, low = 0, captured = 0, original = 0;
    std::span<const std::uint8_t> data;
    if (!body.U32(interface) || !body.U32(high) || !body.U32(low) || !body.U32(captured) || !body.U32(original))
      return Fail(packet + ": cut short");
    // captured comes from the file, and Take refuses it if it is longer than the rest of the body.
    // The value's padding is then skipped so the options start on a 4-byte boundary. original is
    // read but not used.
    if (!body.Take(captured, data) || !body.Skip(Padded(captured) - captured))
      return Fail(packet + ": captured length " + std::to_string(captured) + " runs past the block");
    std::vector<Option> options;
    if (!ReadOptions(body, options)) return Fail(packet + ": an option runs past the block");
    // Checked only after the whole body has been read, so a packet that is cut short reports that
    // first.
    if (interface >= m_interfaces.size()) return Fail(packet + ": no interface " + std::to_string(interface));
    // Whole seconds and the remainder apart, so no resolution overflows.
    const std::uint64_t units = m_interfaces[interface].units;
    const std::uint64_t stamp = std::uint64_t{high} << 32 | low;
    // With 10^9 units and a stamp of 2,500,000,000: 2 × 1,000,000 + 500,000,000 × 1,000,000 / 10^9
    // = 2,500,000 µs. The remainder is below units, which are below 2^30, so its product with 10^6
    // fits in 64 bits where stamp × 10^6 might not. Anything finer than a microsecond is
    // truncated.
    f.timeUs = stamp / units * 1000000 + stamp % units * 1000000 / units;
    if (m_interfaces[interface].events) {
      // A line event is no frame: it has no direction and nothing in it is replayed.
      m_out.events.push_back({f.number, f.timeUs, OneLine(data, kMaxRecordedText)});
      return true;
    }
    std::optional<std::uint32_t> direction;
    for (const Option& o : options) {
      // An epb_flags value of another length is ignored and leaves the direction unset; with
      // several, the last one wins. Several masked comments append to one list, and a later cause
      // replaces an earlier one.
      if (o.code == kEpbFlags && o.value.size() == 4) {
        direction = ByteReader::Word(o.value.data(), m_little) & kDirectionMask;
      } else if (o.code == kOptComment) {
        const std::string_view text(reinterpret_cast<const char*>(o.value.data()), o.value.size());
        if (text.substr(0, kMaskedPrefix.size()) == kMaskedPrefix) {
          if (!ParseMasked(text, f.masked)) return Fail(packet + ": bad masked ranges in its comment");
        } else if (text == kUnframed) {
          f.unframed = true;
        } else if (text.substr(0, kCausePrefix.size()) == kCausePrefix) {
          f.cause = OneLine(o.value.subspan(kCausePrefix.size()), kMaxRecordedText);
        }
      }
    }
    // An empty optional differs from both values, so a packet without the flag fails here, as do
    // directions 0 and 3.
    if (direction != kInbound && direction != kOutbound) return Fail(packet + ": no direction in epb_flags");
    f.outbound = direction == kOutbound;
    // Bytes the tool sent outside a frame answer nothing and are no request to match.
    if (f.outbound && f.unframed) return true;
    // Inbound unframed bytes are kept with their flag set; only outbound frames count as requests.
    f.bytes.assign(data.begin(), data.end());
    if (f.outbound) ++m_out.requests;
    m_out.frames.push_back(std::move(f));
    return true;
  }

  std::span<const std::uint8_t> m_file;
  Recording& m_out;
  std::string& m_error;
  bool m_little = true;
  bool m_inSection = false;
  struct InterfaceInfo {
    std::uint64_t units;  // timestamp units per second
    bool events;          // line events, not frames
  };
  std::vector<InterfaceInfo> m_interfaces;  // by interface number
  std::size_t m_packets = 0;
};

}  // namespace

bool ParseRecording(std::span<const std::uint8_t> file, Recording& out, std::string& error) {
  // Clears `out` so nothing from an earlier recording survives. After a failure it holds what was
  // read before the failing block.
  out = {};
  return Parser(file, out, error).Run();
}

bool LoadRecording(const std::string& path, Recording& out, std::string& error) {
  // The file is opened at its end so that tellg gives its size at once; the whole file is then
  // read into memory and parsed.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    error = "cannot open the file";
    return false;
  }
  const std::streamoff size = in.tellg();
  // tellg gives -1 when the size cannot be found. Both that and a file over 512 MiB stop here,
  // before any allocation.
  if (size < 0 || static_cast<std::uintmax_t>(size) > kMaxFileBytes) {
    error = "the file is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
    return false;
  }
  Bytes bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  // A read that gets fewer bytes than tellg reported fails here.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    error = "cannot read the file";
    return false;
  }
  return ParseRecording(bytes, out, error);
}

}  // namespace modsim
