/*
 * Converts fingerprint minutiae between a list in memory and three byte layouts: the module's own
 * fixed-size template protected by a CRC-32, and the ISO and ANSI minutiae records, which differ
 * in their header and in the unit of the angle. DeriveMinutiae makes a deterministic set of
 * minutiae from a finger seed, and EncodeTemplate writes a set in a chosen layout. ParseTemplate
 * and ParseAnyTemplate read a layout back and give the reason in `why` when they reject it.
 * TemplateIsOf and SameMinutiae compare minutia by minutia in order, converting 0..255 angles to
 * the ANSI 0..179 unit whenever one side is ANSI.
 */
#include "templates.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace modsim {

namespace {

// The module's own layout:
//   0..3   magic "QVMT"
//   4      version (1)
//   5      number of minutiae (1..64)
//   6..7   reserved, zero
//   8..11  CRC-32 (big-endian) of bytes 12 to the end
//   12..   minutiae, 6 bytes each as in the ISO record, then zeros to the fixed size
constexpr std::uint8_t kModuleMagic[4] = {'Q', 'V', 'M', 'T'};
constexpr std::uint8_t kModuleVersion = 1;
constexpr std::size_t kModuleHeader = 12;
constexpr std::size_t kMinutiaBytes = 6;
// (400 - 12) / 6 is 64, so even the 400-byte template holds a full minutiae block; the 404-byte
// template is left with 4 more bytes of padding.
constexpr std::size_t kModuleMaxMinutiae = (400 - kModuleHeader) / kMinutiaBytes;  // fits the smaller size

// The standard records share the first eight bytes.
constexpr std::uint8_t kRecordMagic[8] = {'F', 'M', 'R', 0, ' ', '2', '0', 0};
constexpr std::size_t kIsoHeader = 24;
constexpr std::size_t kAnsiHeader = 26;
constexpr std::size_t kViewHeader = 4;
constexpr std::size_t kExtLength = 2;
constexpr std::uint16_t kPixelsPerCm = 197;  // 500 ppi

// One SplitMix64 step: it advances `state` and returns a mixed 64-bit value, so a given seed
// always yields the same sequence.
std::uint64_t SplitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

void AppendBe16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// Maps a 0..255 fraction of a full turn to ANSI units of two degrees, rounded to the nearest unit:
// 128 gives (23040 + 128) / 256 = 90, and both 254 and 255 give 179, so several inputs share one
// ANSI angle.
std::uint8_t ToAnsiAngle(std::uint8_t turn256) {
  return static_cast<std::uint8_t>((turn256 * 180u + 128u) / 256u % 180u);
}

// zlib's CRC-32, started from zlib's own initial value.
std::uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
  return static_cast<std::uint32_t>(::crc32_z(::crc32_z(0, nullptr, 0), p, n));
}

// Writes a 16-bit big-endian word with the type in its top two bits above a 14-bit x, then y in 14
// bits, then the angle and quality bytes; any x or y above 16383 loses its high bits.
void AppendMinutia(Bytes& out, const Minutia& m, bool ansiAngle) {
  AppendBe16(out, static_cast<std::uint32_t>(m.type) << 14 | (m.x & 0x3FFFu));
  AppendBe16(out, m.y & 0x3FFFu);
  out.push_back(ansiAngle ? ToAnsiAngle(m.angle) : m.angle);
  out.push_back(m.quality);
}

// Truncated integer mean: qualities 40 and 41 give 40; an empty list gives 0.
std::uint8_t AverageQuality(const Minutiae& minutiae) {
  if (minutiae.empty()) return 0;
  unsigned sum = 0;
  for (const Minutia& m : minutiae) sum += m.quality;
  return static_cast<std::uint8_t>(sum / minutiae.size());
}

// Reads `count` minutiae at `p`, checking them against the image and the angle range.
bool ReadMinutiae(const std::uint8_t* p, std::size_t count, int width, int height, unsigned angleLimit,
                  Minutiae& out, std::string& why) {
  out.clear();
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i, p += kMinutiaBytes) {
    Minutia m;
    const unsigned type = p[0] >> 6;
    // The top two bits can hold 3, which is refused.
    if (type > 2) {
      why = "minutia " + std::to_string(i) + " has an unknown type";
      return false;
    }
    m.type = static_cast<MinutiaType>(type);
    m.x = static_cast<std::uint16_t>(Be16(p) & 0x3FFF);
    m.y = static_cast<std::uint16_t>(Be16(p + 2) & 0x3FFF);
    m.angle = p[4];
    m.quality = p[5];
    if (m.x >= width || m.y >= height) {
      why = "minutia " + std::to_string(i) + " lies outside the image";
      return false;
    }
    // With a limit of 256 no byte can reach it, so in practice only ANSI records, whose limit is
    // 180, are checked here.
    if (m.angle >= angleLimit) {
      why = "minutia " + std::to_string(i) + " has an angle out of range";
      return false;
    }
    if (m.quality > 100) {
      why = "minutia " + std::to_string(i) + " has a quality over 100";
      return false;
    }
    out.push_back(m);
  }
  return true;
}

std::optional<Template> ParseModule(std::span<const std::uint8_t> d, const ModuleModel& model, std::string& why) {
  // The size check comes first, so every fixed offset read afterwards, up to the CRC at bytes
  // 8..11, lies inside the data.
  if (d.size() != ModuleTemplateSize(model)) {
    why = "module template of " + std::to_string(d.size()) + " bytes, expected " +
          std::to_string(ModuleTemplateSize(model));
    return std::nullopt;
  }
  if (std::memcmp(d.data(), kModuleMagic, sizeof kModuleMagic) != 0) {
    why = "not a module template (magic)";
    return std::nullopt;
  }
  if (d[4] != kModuleVersion) {
    why = "module template version " + std::to_string(d[4]);
    return std::nullopt;
  }
  const std::size_t count = d[5];
  // Zero minutiae makes no template, and more than 64 would run past the fixed size.
  if (count == 0 || count > kModuleMaxMinutiae) {
    why = "module template with " + std::to_string(count) + " minutiae";
    return std::nullopt;
  }
  // The CRC covers the zero padding as well, so a change to any byte after the header is caught.
  if (ReadBe32(d.data() + 8) != Crc32(d.data() + kModuleHeader, d.size() - kModuleHeader)) {
    why = "module template checksum";
    return std::nullopt;
  }
  Template t{TemplateFormat::Module, {}};
  if (!ReadMinutiae(d.data() + kModuleHeader, count, model.imageWidth, model.imageHeight, 256, t.minutiae, why))
    return std::nullopt;
  return t;
}

// ISO and ANSI records differ in the header only.
std::optional<Template> ParseRecord(std::span<const std::uint8_t> d, TemplateFormat format, std::string& why) {
  const bool iso = format == TemplateFormat::Iso;
  const std::size_t header = iso ? kIsoHeader : kAnsiHeader;
  const char* name = iso ? "ISO record" : "ANSI record";
  // The shortest record has no minutiae: the header, the four-byte view header and the two-byte
  // extended-data length make 30 bytes for ISO and 32 for ANSI.
  if (d.size() < header + kViewHeader + kExtLength) {
    why = std::string(name) + " of " + std::to_string(d.size()) + " bytes is too short";
    return std::nullopt;
  }
  if (std::memcmp(d.data(), kRecordMagic, sizeof kRecordMagic) != 0) {
    why = std::string("not an ") + name + " (magic or version)";
    return std::nullopt;
  }
  // ISO keeps the total length in four bytes at offset 8; ANSI keeps it in two.
  const std::size_t declared = iso ? ReadBe32(d.data() + 8) : Be16(d.data() + 8);
  if (declared != d.size()) {
    why = std::string(name) + " declares " + std::to_string(declared) + " bytes, has " + std::to_string(d.size());
    return std::nullopt;
  }
  // Width, height, resolutions, views, reserved close the header.
  const std::uint8_t* image = d.data() + header - 10;
  const int width = Be16(image);
  const int height = Be16(image + 2);
  const int views = image[8];
  if (width == 0 || height == 0) {
    why = std::string(name) + " with an empty image size";
    return std::nullopt;
  }
  if (views != 1) {
    why = std::string(name) + " with " + std::to_string(views) + " finger views";
    return std::nullopt;
  }
  const std::uint8_t* view = d.data() + header;
  // The view header bytes are the finger position, the view and impression, the quality and the
  // minutiae count.
  const std::size_t count = view[3];
  const std::size_t minutiaeEnd = header + kViewHeader + count * kMinutiaBytes;
  // The count is checked against the size before any minutia is read, so ReadMinutiae stays inside
  // the data.
  if (minutiaeEnd + kExtLength > d.size()) {
    why = std::string(name) + ": " + std::to_string(count) + " minutiae do not fit";
    return std::nullopt;
  }
  if (view[2] > 100) {
    why = std::string(name) + " with a finger quality over 100";
    return std::nullopt;
  }
  const std::size_t ext = Be16(d.data() + minutiaeEnd);
  // The record must end exactly where the extended data ends; EncodeTemplate always writes a
  // length of 0 here.
  if (minutiaeEnd + kExtLength + ext != d.size()) {
    why = std::string(name) + ": extended data of " + std::to_string(ext) + " bytes does not end the record";
    return std::nullopt;
  }
  Template t{format, {}};
  // Positions are checked against the record's own image size rather than the model's.
  if (!ReadMinutiae(view + kViewHeader, count, width, height, iso ? 256 : 180, t.minutiae, why))
    return std::nullopt;
  return t;
}

}  // namespace

const char* FormatName(TemplateFormat format) {
  switch (format) {
    case TemplateFormat::Module:
      return "module";
    case TemplateFormat::Iso:
      return "iso";
    case TemplateFormat::Ansi:
      return "ansi";
  }
  return "?";
}

Minutiae DeriveMinutiae(std::uint64_t fingerSeed, int width, int height) {
  constexpr int kMargin = 16;
  std::uint64_t state = fingerSeed ^ 0x6D696E7574696165ull;  // apart from the image's own use of the seed
  const auto below = [&](std::uint64_t n) { return SplitMix(state) % n; };
  // Minutiae stay 16 pixels away from each edge: for an image 256 wide, x runs from 16 to 239. The
  // max(1, ...) keeps the modulo from dividing by zero on small images.
  const int spanX = std::max(1, width - 2 * kMargin);
  const int spanY = std::max(1, height - 2 * kMargin);
  // Between 20 and 40 minutiae, so a module template holds all of them; each quality falls between
  // 40 and 100.
  Minutiae out(20 + below(21));
  for (Minutia& m : out) {
    m.x = static_cast<std::uint16_t>(kMargin + static_cast<int>(below(static_cast<std::uint64_t>(spanX))));
    m.y = static_cast<std::uint16_t>(kMargin + static_cast<int>(below(static_cast<std::uint64_t>(spanY))));
    m.angle = static_cast<std::uint8_t>(below(256));
    m.type = below(2) == 0 ? MinutiaType::RidgeEnding : MinutiaType::Bifurcation;
    m.quality = static_cast<std::uint8_t>(40 + below(61));
  }
  return out;
}

// The size depends only on the model's ID length.
std::size_t ModuleTemplateSize(const ModuleModel& model) { return model.idLength == 10 ? 400 : 404; }

Bytes EncodeTemplate(TemplateFormat format, const Minutiae& minutiae, const ModuleModel& model) {
  Bytes out;
  if (format == TemplateFormat::Module) {
    // Anything beyond 64 minutiae is dropped, and only the first 64 are kept.
    const std::size_t count = std::min(minutiae.size(), kModuleMaxMinutiae);
    out.assign(kModuleMagic, kModuleMagic + sizeof kModuleMagic);
    out.push_back(kModuleVersion);
    out.push_back(static_cast<std::uint8_t>(count));
    // Zeros fill bytes 6..11 (the reserved bytes and the CRC slot); the CRC is filled in last
    // because it covers the finished, padded body.
    out.resize(kModuleHeader, 0);
    for (std::size_t i = 0; i < count; ++i) AppendMinutia(out, minutiae[i], false);
    out.resize(ModuleTemplateSize(model), 0);
    const std::uint32_t crc = Crc32(out.data() + kModuleHeader, out.size() - kModuleHeader);
    // The CRC is stored most significant byte first at bytes 8..11, the order in which ParseModule
    // reads it with ReadBe32.
    for (int i = 0; i < 4; ++i) out[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return out;
  }
  const bool iso = format == TemplateFormat::Iso;
  const std::size_t count = std::min<std::size_t>(minutiae.size(), 255);
  // For example, 30 minutiae in ISO give 24 + 4 + 180 + 2 = 210 bytes.
  const std::size_t total = (iso ? kIsoHeader : kAnsiHeader) + kViewHeader + count * kMinutiaBytes + kExtLength;
  out.assign(kRecordMagic, kRecordMagic + sizeof kRecordMagic);
  if (iso) {
    AppendBe32(out, static_cast<std::uint32_t>(total));
    AppendBe16(out, 0);  // capture equipment: compliance and ID not stated
  } else {
    AppendBe16(out, static_cast<std::uint32_t>(total));
    AppendBe32(out, 0);  // CBEFF product identifier: owner and type not registered
    AppendBe16(out, 0);  // capture equipment compliance and ID
  }
  AppendBe16(out, static_cast<std::uint32_t>(model.imageWidth));
  AppendBe16(out, static_cast<std::uint32_t>(model.imageHeight));
  AppendBe16(out, kPixelsPerCm);
  AppendBe16(out, kPixelsPerCm);
  out.push_back(1);  // finger views
  out.push_back(0);  // reserved
  out.push_back(0);  // finger position unknown
  out.push_back(0);  // view 0, live-scan plain impression
  out.push_back(AverageQuality(minutiae));
  out.push_back(static_cast<std::uint8_t>(count));
  // ISO keeps the 0..255 angle; ANSI gets the converted angle, so parsing an ANSI record gives
  // back the rounded angles, not the originals.
  for (std::size_t i = 0; i < count; ++i) AppendMinutia(out, minutiae[i], !iso);
  AppendBe16(out, 0);  // no extended data
  return out;
}

std::optional<Template> ParseTemplate(std::span<const std::uint8_t> data, TemplateFormat format,
                                      const ModuleModel& model, std::string& why) {
  if (data.empty()) {
    why = "empty template";
    return std::nullopt;
  }
  if (format == TemplateFormat::Module) return ParseModule(data, model, why);
  return ParseRecord(data, format, why);
}

std::optional<Template> ParseAnyTemplate(std::span<const std::uint8_t> data, const ModuleModel& model,
                                         std::string& why) {
  // The layout is chosen from the leading magic alone; the module magic needs only 4 bytes to be
  // recognised.
  if (data.size() >= sizeof kModuleMagic && std::memcmp(data.data(), kModuleMagic, sizeof kModuleMagic) == 0)
    return ParseTemplate(data, TemplateFormat::Module, model, why);
  // 12 bytes cover the record magic and the four bytes that ReadBe32 reads at offset 8.
  if (data.size() >= 12 && std::memcmp(data.data(), kRecordMagic, sizeof kRecordMagic) == 0) {
    // The ISO length takes four bytes, the ANSI one two: only one of them can match the size.
    const TemplateFormat format = ReadBe32(data.data() + 8) == data.size() ? TemplateFormat::Iso : TemplateFormat::Ansi;
    return ParseTemplate(data, format, model, why);
  }
  // Data that starts with a known magic but then fails has already returned with that parse's own
  // reason.
  why = data.empty() ? "empty template" : "not a template in any known layout";
  return std::nullopt;
}

// `finger` holds 0..255 angles; for an ANSI template they are converted first, to match what
// EncodeTemplate wrote. The count and the order of the minutiae must match exactly.
bool TemplateIsOf(const Template& t, const Minutiae& finger) {
  if (t.minutiae.size() != finger.size()) return false;
  for (std::size_t i = 0; i < finger.size(); ++i) {
    Minutia m = finger[i];
    if (t.format == TemplateFormat::Ansi) m.angle = ToAnsiAngle(m.angle);
    if (!(t.minutiae[i] == m)) return false;
  }
  return true;
}

bool SameMinutiae(const Template& a, const Template& b) {
  if (a.minutiae.size() != b.minutiae.size()) return false;
  const bool ansiA = a.format == TemplateFormat::Ansi;
  const bool ansiB = b.format == TemplateFormat::Ansi;
  // When both sides are ANSI or neither is, the angles are compared as stored; in a mixed pair
  // only the non-ANSI side is converted, because the conversion cannot be undone.
  for (std::size_t i = 0; i < a.minutiae.size(); ++i) {
    Minutia x = a.minutiae[i];
    Minutia y = b.minutiae[i];
    if (ansiB && !ansiA) x.angle = ToAnsiAngle(x.angle);
    if (ansiA && !ansiB) y.angle = ToAnsiAngle(y.angle);
    if (!(x == y)) return false;
  }
  return true;
}

}  // namespace modsim
