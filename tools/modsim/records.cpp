/*
 * Converts user records between bytes and User values for the module's download and upload
 * requests. DownloadLayout and UploadLayout turn a record type, the module model and the templates
 * per user into a RecordLayout. The layout is either a short form of fixed fields (authority, ID,
 * template slots, password, and a time stamp with a security level on models whose ID field is not
 * 10 bytes) or a long form with a tag, a big-endian total size, a template-format code, a header,
 * length-prefixed templates and a closing check byte. EncodeRecord writes a User with its minutiae
 * in such a layout. DecodeRecord checks the layout's size bounds and then the form's fields, and
 * reports a refusal through a result code and a reason. BcdTime and ParseBcdTime convert seconds
 * since 1970 to and from the seven BCD bytes that records store.
 */
#include "records.h"

#include <algorithm>

namespace modsim {

namespace {

// Fixed long-form offsets: byte 0 is the tag, bytes 1–2 the total size, byte 3 the template-format
// code, byte 4 the authority, and the ID field starts at byte 5. Everything after the ID comes
// from a LongHeader.
constexpr std::size_t kLongAuthority = 4;
constexpr std::size_t kLongId = 5;
constexpr std::size_t kStampBytes = 7;

// Where the long form's header keeps its fields; `stamp` 0 when the header has no time stamp.
struct LongHeader {
  // The password, slots and level bytes each sit one byte earlier in the unstamped header, which
  // follows a 10-byte ID field instead of an 11-byte one.
  std::size_t password, slots, level, stamp, size;
};
// Modules with 11-byte ID fields.
constexpr LongHeader kStampedHeader{16, 32, 33, 40, 47};
// Modules with 10-byte ID fields: no time stamp, and the header ends after five zero bytes.
constexpr LongHeader kUnstampedHeader{15, 31, 32, 0, 38};
// Each long-form template is preceded by its length in two big-endian bytes; DecodeLong refuses a
// length of 0.
constexpr std::size_t kLengthPrefix = 2;
constexpr std::uint8_t kTagTwo = 0xC1;
constexpr std::uint8_t kTagFour = 0xC2;
constexpr std::uint8_t kTagFingers = 0xC3;
// Upper bounds of the variable-length long forms.
constexpr std::size_t kLongMaxTwo = 1499;
constexpr std::size_t kLongMaxFour = 2999;
constexpr std::size_t kLongMaxFingers = 7999;
// Minutiae written per template in the standard layouts and in 0xC3 records, so ten
// fingers fit the bound. Derived fingers have at most 40; only a template from the host
// can have more, and loses the rest.
constexpr std::size_t kRecordMaxMinutiae = 48;

// Families 4 and 5 use only the 0xC3 record types, whatever the templates per user.
bool LaterFamily(const ModuleModel& model) { return model.family == 4 || model.family == 5; }

std::size_t IdField(const ModuleModel& model) { return static_cast<std::size_t>(model.idLength); }

// Modules with 10-byte ID fields (products 2, 3, 5 and the family-2 products) keep no
// enrolment time, nor a security level in the short form, in their records.
bool StampsRecords(const ModuleModel& model) { return IdField(model) != 10; }

const LongHeader& HeaderOf(const ModuleModel& model) {
  return StampsRecords(model) ? kStampedHeader : kUnstampedHeader;
}

// An authority byte, the ID field, two fixed-size module templates per slot and the password
// field, plus 7 stamp bytes and a level byte when the model stamps records. One slot on a
// 10-byte-ID model is 1 + 10 + 2 × template size + the password field.
std::size_t ShortSize(const ModuleModel& model, std::size_t slots) {
  return 1 + IdField(model) + 2 * slots * ModuleTemplateSize(model) + kPasswordField +
         (StampsRecords(model) ? kStampBytes + 1 : 0);
}

// The code written to long-form byte 3; FormatOfCode is its inverse and refuses any other code.
std::uint8_t FormatCode(TemplateFormat f) {
  return f == TemplateFormat::Module ? 1 : f == TemplateFormat::Iso ? 2 : 3;
}

std::optional<TemplateFormat> FormatOfCode(std::uint8_t code) {
  switch (code) {
    case 1:
      return TemplateFormat::Module;
    case 2:
      return TemplateFormat::Iso;
    case 3:
      return TemplateFormat::Ansi;
    default:
      return std::nullopt;
  }
}

// A long-form record whose fixed size comes from its type (templates in the module's
// layout, tags 0xC1 and 0xC2: the header, every template with its length, the check byte),
// else 0.
std::size_t FixedLongSize(const RecordLayout& layout, TemplateFormat format, const ModuleModel& model) {
  // Only module-layout templates have a fixed size, and only 0xC1 and 0xC2 records hold exactly
  // fingerSlots pairs of them; ISO, ANSI and 0xC3 records vary in length. A stamped model with one
  // slot gives 47 + 2 × (2 + template size) + 1.
  if (format != TemplateFormat::Module || (layout.tag != kTagTwo && layout.tag != kTagFour)) return 0;
  return HeaderOf(model).size + 2 * layout.fingerSlots * (kLengthPrefix + ModuleTemplateSize(model)) + 1;
}

RecordLayout ShortLayout(std::uint32_t type, const ModuleModel& model, std::size_t slots) {
  const std::size_t size = ShortSize(model, slots);
  // Tag 0, since the short form has no tag byte. minBytes equals maxBytes, so DecodeRecord accepts
  // only the exact size.
  return RecordLayout{type, true, TemplateFormat::Module, 0, slots, size, size};
}

RecordLayout LongLayout(std::uint32_t type, TemplateFormat format, std::uint8_t tag, std::size_t slots,
                        std::size_t maxBytes, const ModuleModel& model) {
  // A variable long record must hold at least its header and check byte; a fixed one narrows both
  // bounds to its exact size.
  RecordLayout l{type, false, format, tag, slots, HeaderOf(model).size + 1, maxBytes};
  if (const std::size_t fixed = FixedLongSize(l, format, model)) l.minBytes = l.maxBytes = fixed;
  return l;
}

void PutText(Bytes& out, std::size_t at, const std::string& text, std::size_t field) {
  // Copies at most `field` bytes and adds no terminator. Callers pass one less than the field into
  // a zero-filled buffer, so TextOf later finds a zero. Longer texts are cut.
  std::copy_n(text.begin(), std::min(text.size(), field), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// The text of a zero-padded field; none when it fills the field without a terminator.
std::optional<std::string> TextOf(std::span<const std::uint8_t> d, std::size_t at, std::size_t field) {
  const auto begin = d.begin() + static_cast<std::ptrdiff_t>(at);
  const auto end = begin + static_cast<std::ptrdiff_t>(field);
  const auto nul = std::find(begin, end, std::uint8_t{0});
  // A field with no zero byte has no text, which CheckIdentity reports as a bad field; bytes after
  // the first zero are ignored.
  if (nul == end) return std::nullopt;
  return std::string(begin, nul);
}

bool Printable(const std::string& s) {
  // Spaces fail, and so do control characters and bytes from 0x80 up, whether char is signed or
  // not.
  return std::all_of(s.begin(), s.end(), [](char c) { return c > ' ' && c <= '~'; });
}

// Keeps the first `most` minutiae, in order.
Minutiae Capped(const Minutiae& m, std::size_t most) {
  return Minutiae(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(std::min(m.size(), most)));
}

// Sums every byte but the last and returns what brings the total to 0 mod 256: a sum of 0x1F3
// gives 0x0D, and a low byte of 0 gives 0, because 0x100 is truncated. DecodeLong checks this by
// summing all bytes, the check byte included.
std::uint8_t CheckByte(const Bytes& r) {
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < r.size(); ++i) sum += r[i];
  return static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

// Days from 1970-01-01 to a proleptic Gregorian date. Years are counted from March in 400-year
// eras, so negative years divide downward. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306
// and doe 135080, and 4 × 146097 + 135080 − 719468 = 0.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil: day 0 gives 1970, month 1, day 1. January and February close the
// March-based count, so they belong to the following year, hence the final + (m <= 2).
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// Refuses any nibble above 9: 0x1A fails, while 0x59 gives 59.
bool FromBcd(std::uint8_t b, unsigned& v) {
  if ((b >> 4) > 9 || (b & 15) > 9) return false;
  v = (b >> 4) * 10u + (b & 15u);
  return true;
}

unsigned DaysInMonth(std::int64_t year, unsigned month) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The Gregorian leap rule makes 2000 a leap year and 1900 not. `month` must be 1..12, which
  // ParseBcdTime checks first.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Only the last two decimal digits survive: 20 gives 0x20 and 7 gives 0x07.
std::uint8_t ToBcd(unsigned v) { return static_cast<std::uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

// Stores a result code and a reason in the caller's out-parameters and returns no User, so each
// refusal in the decoders is a single return. It holds references, so it must not outlive
// DecodeRecord's arguments.
struct Refusal {
  std::uint32_t& result;
  std::string& why;
  std::optional<User> operator()(std::uint32_t code, std::string reason) const {
    result = code;
    why = std::move(reason);
    return std::nullopt;
  }
};

// kInvalidDataSize is for a size outside the layout's bounds or a fixed long record of the wrong
// size; kInvalidData is for every other refusal.
constexpr std::uint32_t kInvalidDataSize = 21;
constexpr std::uint32_t kInvalidData = 22;

// The fields both forms share, checked alike.
std::optional<std::string> CheckIdentity(User& u, std::uint8_t authority, std::optional<std::string> id,
                                         std::optional<std::string> password, std::size_t idField) {
  // Returns the reason for a refusal, or none after filling master, id and password; `u` is left
  // untouched when refused. With a 10-byte field, IDs of 1 to 9 printable bytes pass.
  if (authority > 1) return "authority " + std::to_string(authority);
  if (!id || id->empty() || id->size() + 1 > idField || !Printable(*id)) return std::string("bad ID field");
  if (!password) return std::string("password field without terminator");
  u.master = authority == 1;
  u.id = *id;
  u.password = *password;
  return std::nullopt;
}

std::optional<User> DecodeShort(const RecordLayout& layout, std::span<const std::uint8_t> d, const ModuleModel& model,
                                std::int64_t now, const Refusal& refuse) {
  const std::size_t idField = IdField(model);
  const std::size_t tpl = ModuleTemplateSize(model);
  User u;
  // The password follows every slot's templates, blank or not, so its offset depends on
  // fingerSlots and not on how many fingers the user has.
  const std::size_t passwordAt = 1 + idField + 2 * layout.fingerSlots * tpl;
  if (auto bad = CheckIdentity(u, d[0], TextOf(d, 1, idField), TextOf(d, passwordAt, kPasswordField), idField))
    return refuse(kInvalidData, *bad);
  for (std::size_t s = 0; s < layout.fingerSlots; ++s) {
    const auto first = d.subspan(1 + idField + 2 * s * tpl, tpl);
    const auto second = d.subspan(1 + idField + (2 * s + 1) * tpl, tpl);
    const auto blank = [](std::span<const std::uint8_t> t) {
      return std::all_of(t.begin(), t.end(), [](std::uint8_t b) { return b == 0; });
    };
    // A slot the user does not have is left blank; the first is always there.
    if (s > 0 && blank(first) && blank(second)) continue;
    std::string why;
    auto a = ParseTemplate(first, TemplateFormat::Module, model, why);
    // The second template is parsed only if the first parsed, so `why` names the first failure. A
    // slot where only one half is blank is still parsed as a pair.
    auto b = a ? ParseTemplate(second, TemplateFormat::Module, model, why) : std::nullopt;
    if (!a || !b) return refuse(kInvalidData, "slot " + std::to_string(s) + ": " + why);
    u.fingers.emplace_back(Print(std::move(*a)), Print(std::move(*b)));
  }
  if (!StampsRecords(model)) {
    // Unstamped records carry no time, so the user counts as enrolled at `now`; the security level
    // is not set from the record.
    u.enrolled = now;
  } else {
    // The last 8 bytes are the 7 stamp bytes and then the level byte. An impossible date such as
    // 30 February fails.
    if (!ParseBcdTime(d.data() + d.size() - 1 - kStampBytes, u.enrolled)) return refuse(kInvalidData, "time stamp");
    const std::uint8_t level = d[d.size() - 1];
    if (level > kMaxSecurityLevel) return refuse(kInvalidData, "security level " + std::to_string(level));
    u.securityLevel = level;
  }
  return u;
}

std::optional<User> DecodeLong(const RecordLayout& layout, std::span<const std::uint8_t> d, const ModuleModel& model,
                               std::int64_t now, const Refusal& refuse) {
  const LongHeader& header = HeaderOf(model);
  // Checks run from framing to content: the tag, which must be the one the request type chose,
  // then the format code, the exact size of fixed forms, the declared size, the checksum, and then
  // the fields and templates.
  if (d[0] != layout.tag) return refuse(kInvalidData, "tag " + std::to_string(d[0]));
  const auto format = FormatOfCode(d[3]);
  if (!format) return refuse(kInvalidData, "template layout " + std::to_string(d[3]));
  RecordLayout actual = layout;
  actual.format = *format;
  // The fixed size is worked out with the format the record itself declares in byte 3, so only a
  // module-format 0xC1 or 0xC2 record is held to an exact size. This holds even when the layout
  // came from UploadLayout with another format.
  if (const std::size_t fixed = FixedLongSize(actual, *format, model); fixed != 0 && d.size() != fixed)
    return refuse(kInvalidDataSize, "size " + std::to_string(d.size()) + ", expected " + std::to_string(fixed));
  // Bytes 1–2 of 0x01 0x2C declare 300 bytes, and the record must then be exactly 300 bytes long.
  const std::size_t declared = static_cast<std::size_t>(d[1]) << 8 | d[2];
  if (declared != d.size()) return refuse(kInvalidData, "declares " + std::to_string(declared) + " bytes");
  unsigned sum = 0;
  for (std::uint8_t b : d) sum += b;
  // With the check byte included, a well-formed record sums to 0 mod 256.
  if ((sum & 0xFF) != 0) return refuse(kInvalidData, "check byte");

  const std::size_t idField = IdField(model);
  User u;
  if (auto bad = CheckIdentity(u, d[kLongAuthority], TextOf(d, kLongId, idField),
                               TextOf(d, header.password, kPasswordField), idField))
    return refuse(kInvalidData, *bad);
  const std::size_t slots = d[header.slots];
  // A record may hold fewer slots than the layout allows, but never none and never more.
  if (slots == 0 || slots > layout.fingerSlots) return refuse(kInvalidData, std::to_string(slots) + " finger slots");
  if (d[header.level] > kMaxSecurityLevel)
    return refuse(kInvalidData, "security level " + std::to_string(d[header.level]));
  u.securityLevel = d[header.level];
  if (header.stamp == 0)
    u.enrolled = now;
  else if (!ParseBcdTime(d.data() + header.stamp, u.enrolled))
    return refuse(kInvalidData, "time stamp");

  // pos starts at the header size and minBytes is the header plus one, so end is at least pos and
  // the subtractions below cannot wrap.
  const std::size_t end = d.size() - 1;  // the check byte
  const std::size_t tplSize = ModuleTemplateSize(model);
  std::size_t pos = header.size;
  std::vector<Template> templates;
  for (std::size_t i = 0; i < 2 * slots; ++i) {
    // Comparing with end - pos instead of adding keeps a large length from wrapping. Bytes left
    // between the last template and the check byte, such as a fixed record's padding, are ignored.
    if (end - pos < kLengthPrefix) return refuse(kInvalidData, "template " + std::to_string(i) + " missing");
    const std::size_t n = static_cast<std::size_t>(d[pos]) << 8 | d[pos + 1];
    pos += kLengthPrefix;
    if (n == 0 || end - pos < n) return refuse(kInvalidData, "template " + std::to_string(i) + " overruns the record");
    Bytes bytes(d.begin() + static_cast<std::ptrdiff_t>(pos), d.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
    // Module templates in a finger record come without their trailing zeros.
    if (*format == TemplateFormat::Module && layout.tag == kTagFingers) {
      if (bytes.size() > tplSize) return refuse(kInvalidData, "template " + std::to_string(i) + " too long");
      bytes.resize(tplSize, 0);
    }
    std::string why;
    auto t = ParseTemplate(bytes, *format, model, why);
    if (!t) return refuse(kInvalidData, "template " + std::to_string(i) + ": " + why);
    templates.push_back(std::move(*t));
  }
  // Templates pair up in order: 0 and 1 make the first finger, 2 and 3 the second.
  for (std::size_t s = 0; s < slots; ++s)
    u.fingers.emplace_back(Print(std::move(templates[2 * s])), Print(std::move(templates[2 * s + 1])));
  return u;
}

}  // namespace

// Families 4 and 5: types 32, 33 and 34 are 0xC3 records with module, ISO and ANSI templates.
// Other families: with 2 templates per user, types 1, 17, 19 and 21 are the short, module, ISO and
// ANSI forms; with 4, types 2, 18, 20 and 22. For example, 4 per user and type 18 gives base 17,
// tag 0xC2, 2 slots and at most 2999 bytes.
std::optional<RecordLayout> DownloadLayout(std::uint32_t type, const ModuleModel& model, int templatesPerUser) {
  if (LaterFamily(model)) {
    switch (type) {
      case 32:
        return LongLayout(type, TemplateFormat::Module, kTagFingers, kMaxFingersPerUser, kLongMaxFingers, model);
      case 33:
        return LongLayout(type, TemplateFormat::Iso, kTagFingers, kMaxFingersPerUser, kLongMaxFingers, model);
      case 34:
        return LongLayout(type, TemplateFormat::Ansi, kTagFingers, kMaxFingersPerUser, kLongMaxFingers, model);
      default:
        return std::nullopt;
    }
  }
  const bool four = templatesPerUser == 4;
  const std::size_t slots = four ? 2 : 1;
  const std::uint8_t tag = four ? kTagFour : kTagTwo;
  const std::size_t most = four ? kLongMaxFour : kLongMaxTwo;
  // Odd types for 2 templates per user, the even one after each for 4.
  const std::uint32_t base = four ? type - 1 : type;
  // Any templatesPerUser other than 4 counts as 2. Type 0 and a type of the wrong parity, such as
  // 17 with 4 per user, give no layout.
  if (type == 0 || (type % 2 == 0) != four) return std::nullopt;
  switch (base) {
    case 1:
      return ShortLayout(type, model, slots);
    case 17:
      return LongLayout(type, TemplateFormat::Module, tag, slots, most, model);
    case 19:
      return LongLayout(type, TemplateFormat::Iso, tag, slots, most, model);
    case 21:
      return LongLayout(type, TemplateFormat::Ansi, tag, slots, most, model);
    default:
      return std::nullopt;
  }
}

std::optional<RecordLayout> UploadLayout(std::uint32_t type, const ModuleModel& model, int templatesPerUser) {
  if (LaterFamily(model)) {
    // Families 4 and 5 upload only type 32, as 0xC3 records in the ISO format.
    if (type != 32) return std::nullopt;
    return LongLayout(type, TemplateFormat::Iso, kTagFingers, kMaxFingersPerUser, kLongMaxFingers, model);
  }
  const bool four = templatesPerUser == 4;
  // Short uploads are type 1 with 2 templates per user and type 2 with 4; types 17 and 18 are the
  // long forms.
  if (type == (four ? 2u : 1u)) return ShortLayout(type, model, four ? 2 : 1);
  if (type == (four ? 18u : 17u)) {
    // Any template layout: the size bounds are those of the standard layouts.
    return LongLayout(type, TemplateFormat::Iso, four ? kTagFour : kTagTwo, four ? 2 : 1,
                      four ? kLongMaxFour : kLongMaxTwo, model);
  }
  return std::nullopt;
}

// `templates` holds two minutiae sets per finger, in order, and only whole pairs that fit the
// layout are written: 5 sets in a 2-slot layout write 2 slots. The level is clamped into
// 0..kMaxSecurityLevel, and each text is cut to leave room for its terminating zero.
Bytes EncodeRecord(const RecordLayout& layout, const User& user, const std::vector<Minutiae>& templates,
                   const ModuleModel& model) {
  const std::size_t idField = IdField(model);
  const std::size_t slots = std::min(layout.fingerSlots, templates.size() / 2);
  const std::uint8_t level = static_cast<std::uint8_t>(std::clamp(user.securityLevel, 0, kMaxSecurityLevel));
  if (layout.shortForm) {
    const std::size_t tpl = ModuleTemplateSize(model);
    // Zero-filled to the full fixed size, so unused slots stay blank (which DecodeShort skips) and
    // text fields keep their terminators.
    Bytes r(layout.maxBytes, 0);
    r[0] = user.master ? 1 : 0;
    PutText(r, 1, user.id, idField - 1);
    for (std::size_t i = 0; i < 2 * slots; ++i) {
      const Bytes t = EncodeTemplate(TemplateFormat::Module, templates[i], model);
      std::copy(t.begin(), t.end(), r.begin() + static_cast<std::ptrdiff_t>(1 + idField + i * tpl));
    }
    // The password's place depends on the layout's slots, not on how many were filled, which
    // matches DecodeShort.
    PutText(r, 1 + idField + 2 * layout.fingerSlots * tpl, user.password, kPasswordField - 1);
    if (StampsRecords(model)) {
      // Stamp and level take the last 8 bytes. Unstamped models leave both out, since ShortSize
      // does not count them.
      const Bytes stamp = BcdTime(user.enrolled);
      std::copy(stamp.begin(), stamp.end(), r.end() - 1 - static_cast<std::ptrdiff_t>(kStampBytes));
      r.back() = level;
    }
    return r;
  }
  const LongHeader& header = HeaderOf(model);
  Bytes r(header.size, 0);
  r[0] = layout.tag;
  r[3] = FormatCode(layout.format);
  r[kLongAuthority] = user.master ? 1 : 0;
  PutText(r, kLongId, user.id, idField - 1);
  PutText(r, header.password, user.password, kPasswordField - 1);
  r[header.slots] = static_cast<std::uint8_t>(slots);
  r[header.level] = level;
  if (header.stamp != 0) {
    const Bytes stamp = BcdTime(user.enrolled);
    std::copy(stamp.begin(), stamp.end(), r.begin() + static_cast<std::ptrdiff_t>(header.stamp));
  }
  // 0xC3 records and ISO or ANSI templates are capped at kRecordMaxMinutiae minutiae per template;
  // module templates in 0xC1 and 0xC2 records are encoded whole.
  const bool compact = layout.tag == kTagFingers || layout.format != TemplateFormat::Module;
  for (std::size_t i = 0; i < 2 * slots; ++i) {
    Bytes t = EncodeTemplate(layout.format, compact ? Capped(templates[i], kRecordMaxMinutiae) : templates[i], model);
    // DecodeLong pads these back to the module template size and refuses any that are longer.
    if (layout.format == TemplateFormat::Module && layout.tag == kTagFingers) {
      while (!t.empty() && t.back() == 0) t.pop_back();
    }
    r.push_back(static_cast<std::uint8_t>(t.size() >> 8));
    r.push_back(static_cast<std::uint8_t>(t.size()));
    r.insert(r.end(), t.begin(), t.end());
  }
  // Fixed records are zero-padded so that, with the check byte, they reach exactly FixedLongSize;
  // a record that is already longer is not shortened.
  if (const std::size_t fixed = FixedLongSize(layout, layout.format, model)) r.resize(std::max(r.size(), fixed - 1), 0);
  r.push_back(0);
  // The size counts the check byte just pushed and is written before that byte is computed, so the
  // checksum covers it. Sizes up to 7999 fit in two bytes.
  r[1] = static_cast<std::uint8_t>(r.size() >> 8);
  r[2] = static_cast<std::uint8_t>(r.size());
  r.back() = CheckByte(r);
  return r;
}

std::optional<User> DecodeRecord(const RecordLayout& layout, std::span<const std::uint8_t> data,
                                 const ModuleModel& model, std::int64_t now, std::uint32_t& result,
                                 std::string& why) {
  const Refusal refuse{result, why};
  // The size check comes first so the decoders can index fixed offsets: a short record is exactly
  // its size, and a long one holds at least its header and check byte. A stamped model with 4 per
  // user and type 20 refuses 12 bytes with "size 12, expected 48..2999".
  if (data.size() < layout.minBytes || data.size() > layout.maxBytes) {
    return refuse(kInvalidDataSize, "size " + std::to_string(data.size()) + ", expected " +
                                        (layout.minBytes == layout.maxBytes
                                             ? std::to_string(layout.minBytes)
                                             : std::to_string(layout.minBytes) + ".." + std::to_string(layout.maxBytes)));
  }
  return layout.shortForm ? DecodeShort(layout, data, model, now, refuse)
                          : DecodeLong(layout, data, model, now, refuse);
}

Bytes BcdTime(std::int64_t t) {
  // Rounds the day down, so times before 1970 keep secs in 0..86399: t = −1 gives day −1 and 86399
  // seconds, which is 1969-12-31 23:59:59. t = 0 gives 0x19 0x70 0x01 0x01 0x00 0x00 0x00.
  const std::int64_t days = (t >= 0 ? t : t - 86399) / 86400;
  const std::int64_t secs = t - days * 86400;
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  // Years outside 0..9999 are clamped, so they do not round-trip through ParseBcdTime.
  const unsigned y = static_cast<unsigned>(std::clamp<std::int64_t>(year, 0, 9999));
  return {ToBcd(y / 100), ToBcd(y % 100), ToBcd(month), ToBcd(day), ToBcd(static_cast<unsigned>(secs / 3600)),
          ToBcd(static_cast<unsigned>(secs / 60 % 60)), ToBcd(static_cast<unsigned>(secs % 60))};
}

bool ParseBcdTime(const std::uint8_t* p, std::int64_t& t) {
  unsigned f[7];
  for (int i = 0; i < 7; ++i) {
    if (!FromBcd(p[i], f[i])) return false;
  }
  // Byte 0 is the century and byte 1 the year within it, so 0x20 0x24 is 2024. All seven bytes
  // must be valid BCD before any range is checked.
  const std::int64_t year = f[0] * 100 + f[1];
  const unsigned month = f[2], day = f[3], hour = f[4], minute = f[5], second = f[6];
  if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return false;
  if (day < 1 || day > DaysInMonth(year, month)) return false;
  t = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

Minutiae InTurns(const Template& t) {
  Minutiae out = t.minutiae;
  if (t.format == TemplateFormat::Ansi) {
    // Rescales an ANSI angle from a 180-step scale to 256 steps, rounding to nearest: 90 gives
    // (23040 + 90) / 180 = 128, and 180 wraps to 0. Other formats come back unchanged.
    for (Minutia& m : out) m.angle = static_cast<std::uint8_t>((m.angle * 256u + 90u) / 180u % 256u);
  }
  return out;
}

}  // namespace modsim
