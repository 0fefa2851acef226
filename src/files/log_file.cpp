#include "files/log_file.h"

#include <array>
#include <cstdio>

#include "platform/calendar.h"

namespace files {

namespace {

// Event names, each padded to 19 characters and followed by a tab. Kind-0 records use the
// first 11 codes, kind-2 records all 16.
constexpr std::array<std::string_view, 16> kEventNames = {
    "Enrollment         \t", "Delete Record      \t", "Verification       \t", "Identification     \t",
    "Min Verification   \t", "Min Identification \t", "Instant Matching   \t", "Enter Master Mode  \t",
    "Set Master         \t", "Reset Master       \t", "Delete All         \t", "Change FP          \t",
    "Change Password    \t", "Add Fingerprint    \t", "Instant Verify     \t", "Instant Identify   \t",
};
constexpr std::size_t kKind0Events = 11;

enum : std::uint8_t { kKindCommand = 0, kKindError = 1, kKindTimedCommand = 2 };

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
unsigned BigEndian16(const std::uint8_t* p) { return static_cast<unsigned>(p[0]) << 8 | p[1]; }

// The text of a zero-padded field: up to its first zero byte, never past the field.
std::string FieldText(const std::uint8_t* p, std::size_t size) {
  std::size_t n = 0;
  while (n < size && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

std::string_view EventName(std::uint8_t code, std::size_t events) {
  return code < events ? kEventNames[code] : std::string_view();
}

// "%11s \t": the ID right-aligned in 11 columns, a blank and a tab.
std::string IdColumn(const std::string& id) {
  std::string out;
  if (id.size() < 11) out.assign(11 - id.size(), ' ');
  return out + id + " \t";
}


}  // namespace

std::string LogLine(std::span<const std::uint8_t, kLogRecordBytes> record) {
  const std::uint8_t* r = record.data();
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "0x%-8X\t", static_cast<unsigned>(BigEndian32(r)));
  std::string line = buffer;
  const std::uint8_t kind = r[4];
  switch (kind) {
    case kKindCommand:
      line += "COMMAND\t";
      line += EventName(r[5], kKind0Events);
      line += IdColumn(FieldText(r + 6, 9));
      line += "\t" + std::to_string(BigEndian16(r + 16));
      break;
    case kKindError:
      line += "ERROR \t";
      line += FieldText(r + 5, 22);
      break;
    case kKindTimedCommand: {
      line += "COMMAND\t";
      line += EventName(r[5], kEventNames.size());
      line += "\t" + std::to_string(BigEndian16(r + 6));
      line += "\t" + platform::CalendarText(platform::FromBcdTime(record.subspan<8, platform::kBcdTimeBytes>()));
      line += IdColumn(FieldText(r + 16, 10));
      break;
    }
    default:
      // No layout is known for other kinds: the number and the kind byte only.
      line += "KIND " + std::to_string(kind);
      break;
  }
  return line;
}

std::string LogListing(std::span<const std::uint8_t> records) {
  std::string out;
  const std::size_t count = records.size() / kLogRecordBytes;
  out.reserve(count * 80);
  for (std::size_t i = 0; i < count; ++i) {
    out += LogLine(records.subspan(i * kLogRecordBytes).first<kLogRecordBytes>());
    out += '\n';
  }
  return out;
}

}  // namespace files
