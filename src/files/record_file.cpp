/*
 * Sorts modules into product groups A, B and C, and decides from a record file's length and first
 * byte whether it fits a module. It reads a record's master flag, ID and time stamp from either
 * the short fixed-length layout or the tagged long layout. RecordFieldRanges lists the byte ranges
 * of those same fields, with the same short-or-long choice as ReadRecordFields. OpenRecordFile
 * checks the path step by step before loading a .rec file. The rest maps lengths and formats to
 * upload and download type numbers, checks IDs for use as file names, and chooses or creates the
 * records folder.
 */
#include "files/record_file.h"

#include "platform/calendar.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace files {

namespace {

// RecordFits refuses lengths at or above this.
constexpr std::uint64_t kFourGiB = 1ull << 32;
// First bytes that mark a long-form record: two templates, four templates, and families 4 and 5.
constexpr std::uint8_t kTagTwoTemplates = 0xC1;
constexpr std::uint8_t kTagFourTemplates = 0xC2;
constexpr std::uint8_t kTagNewFamilies = 0xC3;
constexpr std::size_t kLongIdOffset = 5;
constexpr std::size_t kLongAuthorityOffset = 4;
constexpr std::size_t kLongTimeOffset = 40;

// Families 4 and 5 have no standard length, only tagged records up to 7999 bytes, and upload type
// 32.
bool IsNewFamily(int family) { return family == 4 || family == 5; }

// The text of at most `maxChars` bytes at `offset`, up to the first zero byte.
std::string TextAt(std::span<const std::uint8_t> record, std::size_t offset, std::size_t maxChars) {
  // The loop also stops at the record's end, so an offset past the end gives an empty text.
  std::string text;
  for (std::size_t i = offset; i < record.size() && i < offset + maxChars && record[i] != 0; ++i)
    text += static_cast<char>(record[i]);
  return text;
}

// The ID text as a row shows it: printable ASCII as it is, a backslash doubled, every other
// byte (control characters, DEL, bytes above 0x7F) as \xHH, so no raw control byte reaches
// the list.
std::string ShownText(const std::string& text) {
  std::string shown;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Doubling the backslash keeps a typed "\x41" (shown "\\x41") apart from an escaped byte.
    if (c == '\\') {
      shown += "\\\\";
    } else if (b >= 0x20 && b <= 0x7E) {
      shown += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
      shown += escaped;
    }
  }
  return shown;
}

// The time stamp at `offset`; empty when the record ends before it or a byte is not packed
// BCD (a half-byte above 9), as the module then holds no time the row could show.
std::string TimeAt(std::span<const std::uint8_t> record, std::size_t offset) {
  if (offset + platform::kBcdTimeBytes > record.size()) return {};
  const auto stamp = record.subspan(offset).first<platform::kBcdTimeBytes>();
  if (!platform::IsBcd(stamp)) return {};
  return platform::CalendarText(platform::FromBcdTime(stamp));
}

}  // namespace

// 0 means an unknown code, which makes RecordFits false and OpenRecordFile return NoGroup.
char ProductGroup(std::uint32_t code) {
  switch (code) {
    case 0x02: case 0x03: case 0x05: case 0x1200: case 0x3030: case 0x3040: case 0x3200: return 'A';
    case 0x04: case 0x33: case 0x34: case 0x36: case 0x3A: case 0x3B: return 'B';
    case 0x4060: case 0x4110: case 0x4120: case 0x4140: case 0x5060: case 0x5110: case 0x5120: case 0x5140:
      return 'C';
    default: return 0;
  }
}

std::size_t StandardRecordLength(const RecordModule& m) {
  // Group A modules keep 10-character IDs and no time stamp, whatever their family.
  if (ProductGroup(m.productCode) == 'A' && m.templateCount != 4) return 827;
  // Checked after group A, so a group A module of family 4 or 5 still gets 827.
  if (IsNewFamily(m.family)) return 0;
  if (m.templateCount == 4) return 1652;
  return m.family == 2 ? 827 : 844;
}

// A record fits by a fixed short or long length, or by its tag within a bound. Example: a group B
// two-template module takes 844 or 860 bytes with any first byte, but 900 bytes only when the
// first byte is 0xC1.
bool RecordFits(const RecordModule& m, std::uint64_t length, std::uint8_t firstByte) {
  if (length == 0 || length >= kFourGiB || ProductGroup(m.productCode) == 0) return false;
  if (IsNewFamily(m.family)) return length <= 7999 && firstByte == kTagNewFamilies;
  if (m.templateCount == 4) return length == 1652 || length == 1672 || (length <= 2999 && firstByte == kTagFourTemplates);
  if (ProductGroup(m.productCode) == 'A') return length == 827 || length == 843 || (length <= 1499 && firstByte == kTagTwoTemplates);
  return length == 844 || length == 860 || (length <= 1499 && firstByte == kTagTwoTemplates);
}

RecordFields ReadRecordFields(const RecordModule& m, std::span<const std::uint8_t> record) {
  RecordFields f;
  const char group = ProductGroup(m.productCode);
  const std::size_t idChars = group == 'A' ? 10 : 11;
  std::size_t shortLength = 0;  // group C has only the long form
  if (group == 'A') shortLength = 827;
  else if (group == 'B') shortLength = m.templateCount == 4 ? 1652 : 844;
  // Group C has a short length of 0, so its records are always read in the long form.
  const bool shortForm = shortLength != 0 && record.size() == shortLength;
  if (shortForm) {
    f.master = !record.empty() && record[0] != 0;
    f.id = ShownText(TextAt(record, 1, idChars));
    // The short form keeps its time stamp in the record's last 8 bytes.
    if (group != 'A' && record.size() >= 8) f.time = TimeAt(record, record.size() - 8);
  } else {
    f.master = record.size() > kLongAuthorityOffset && record[kLongAuthorityOffset] != 0;
    f.id = ShownText(TextAt(record, kLongIdOffset, idChars));
    if (group != 'A') f.time = TimeAt(record, kLongTimeOffset);
  }
  return f;
}

std::vector<ByteRange> RecordFieldRanges(const RecordModule& m, std::size_t length, std::uint8_t firstByte) {
  const char group = ProductGroup(m.productCode);
  const std::size_t idChars = group == 'A' ? 10 : 11;
  std::size_t shortLength = 0;  // group C has only the long form
  if (group == 'A')
    shortLength = 827;
  else if (group == 'B')
    shortLength = m.templateCount == 4 ? 1652 : 844;
  std::vector<ByteRange> kept;
  // Clips each field to `length` and merges it into the previous range when they touch or overlap.
  // Fields are kept in ascending order, so the list stays sorted. Example, group B long form of
  // 1000 bytes: [0,1), then [4,5), then ID 5..16 merges into [4,16), then the time at 40.
  const auto keep = [&](std::size_t from, std::size_t size) {
    const std::size_t to = std::min(length, from + size);
    if (from >= to) return;
    // Touching ranges merge too: end 5 and from 5 give one range.
    if (!kept.empty() && kept.back().end >= from)
      kept.back().end = static_cast<std::uint32_t>(std::max<std::size_t>(kept.back().end, to));
    else
      kept.push_back({static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to)});
  };
  if (shortLength != 0 && length == shortLength) {
    keep(0, 1 + idChars);
    if (group != 'A' && length >= 8) keep(length - 8, platform::kBcdTimeBytes);
  } else if (firstByte == kTagTwoTemplates || firstByte == kTagFourTemplates || firstByte == kTagNewFamilies) {
    // Without its tag a record of another length is not a long form the tool knows: the
    // fields would be read from the wrong places, so none is kept.
    keep(0, 1);
    keep(kLongAuthorityOffset, 1);
    keep(kLongIdOffset, idChars);
    if (group != 'A') keep(kLongTimeOffset, platform::kBcdTimeBytes);
  }
  return kept;
}

RecordOpen OpenRecordFile(const std::string& path, const RecordModule& module, std::vector<std::uint8_t>& bytes,
                          std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return RecordOpen::Missing;
  // The last three characters, case-sensitive, with no check for a dot: "x.REC" is WrongExtension.
  const std::string_view ext = path.size() >= 3 ? std::string_view(path).substr(path.size() - 3) : std::string_view();
  if (ext == "mrc") return RecordOpen::MultiRecord;
  if (ext != "rec") return RecordOpen::WrongExtension;
  // The group is checked before the file is opened, so an unknown module never has its files read.
  if (ProductGroup(module.productCode) == 0) return RecordOpen::NoGroup;
  if (!S_ISREG(st.st_mode)) {
    error = "Cannot read the record file " + path + ": not a regular file";
    return RecordOpen::CannotRead;
  }
  const auto length = static_cast<std::uint64_t>(st.st_size);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "Cannot read the record file " + path + ": " + std::strerror(errno);
    return RecordOpen::CannotRead;
  }
  // Only the first byte is read before the fit check, so a file that does not fit is never loaded
  // whole. An empty file gives EOF, and length 0 fails RecordFits anyway.
  const int first = std::fgetc(file);
  if (!RecordFits(module, length, first == EOF ? 0 : static_cast<std::uint8_t>(first))) {
    std::fclose(file);
    return RecordOpen::Invalid;
  }
  // RecordFits has already refused length 0, so read[0] exists.
  std::vector<std::uint8_t> read(static_cast<std::size_t>(length));
  read[0] = static_cast<std::uint8_t>(first);
  const std::size_t got = length > 1 ? std::fread(read.data() + 1, 1, read.size() - 1, file) : 0;
  // The count includes the byte read first; a one-byte file reads nothing more and passes.
  const bool ok = got + 1 == read.size() && std::ferror(file) == 0;
  std::fclose(file);
  if (!ok) {
    error = "Cannot read the record file " + path + ": the file could not be read whole";
    return RecordOpen::CannotRead;
  }
  // `bytes` changes only on Ok, and `error` is set only for CannotRead.
  bytes = std::move(read);
  return RecordOpen::Ok;
}

std::uint32_t UploadType(const RecordModule& m, std::size_t length) {
  if (IsNewFamily(m.family)) return 32;
  // Example: 1652 bytes gives 2, any other length 18. For two templates, 844 in group B gives 1
  // and 860 gives 17.
  if (m.templateCount == 4) return length == 1652 ? 2 : 18;
  return length == StandardRecordLength(m) ? 1 : 17;
}

std::uint32_t DownloadType(const RecordModule& m, int format) {
  // An out-of-range format is clamped: 5 becomes 3, which gives 21 for a two-template module.
  format = std::clamp(format, 0, 3);
  if (IsNewFamily(m.family)) {
    constexpr std::uint32_t kNew[] = {32, 32, 33, 34};
    return kNew[format];
  }
  constexpr std::uint32_t kTwo[] = {1, 17, 19, 21};
  constexpr std::uint32_t kFour[] = {2, 18, 20, 22};
  return m.templateCount == 4 ? kFour[format] : kTwo[format];
}

std::string DownloadedRecordId(const RecordModule& m, std::span<const std::uint8_t> record) {
  // The short form is judged by StandardRecordLength, and the text is returned raw, without
  // ShownText escapes.
  const bool shortForm = !IsNewFamily(m.family) && record.size() == StandardRecordLength(m);
  return TextAt(record, shortForm ? 1 : kLongIdOffset, ProductGroup(m.productCode) == 'A' ? 10 : 11);
}

bool IsSafeRecordName(std::string_view id) {
  // Refuses ".", "..", separators and non-printable bytes, so the ID names one entry within a
  // folder.
  if (id.empty() || id == "." || id == "..") return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x20 && b <= 0x7E && c != '/' && c != '\\';
  });
}

// Example: "AB" gives "41 42".
std::string HexBytes(std::string_view id) {
  std::string out;
  char byte[4];
  for (char c : id) {
    std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned char>(c));
    if (!out.empty()) out += ' ';
    out += byte;
  }
  return out;
}

std::string RecordsFolder(const std::string& configured, const std::string& programFolder, std::string& error,
                          bool create) {
  // Order of choice: the configured folder, then the program folder when writable, then
  // XDG_DATA_HOME when absolute, else HOME/.local/share.
  if (!configured.empty()) return configured;
  if (!programFolder.empty() && ::access(programFolder.c_str(), W_OK) == 0) return programFolder;
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') base = xdg;
  else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != 0) base = std::string(home) + "/.local/share";
  if (base.empty()) {
    error = "no folder for records: the program's folder is not writable and HOME is not set";
    return {};
  }
  std::string folder;
  // Two fixed subfolder names are appended to the base.
  for (const char* part : {"/quorvel", "/records"}) {
    folder = (folder.empty() ? base : folder) + part;
  }
  // Without `create` the path is returned whether or not it exists.
  if (!create) return folder;
  // Create base/quorvel/records one level at a time (the base usually exists).
  std::string path;
  // Each prefix ending before a '/' or at the end is made in turn, starting at 1 so the root "/"
  // is skipped. Folders that already exist (EEXIST) are accepted, and only new ones get the chmod.
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at == folder.size() || folder[at] == '/') {
      path = folder.substr(0, at);
      if (::mkdir(path.c_str(), 0700) == 0) {
        // The records hold passwords and templates: a folder made here is its owner's
        // alone, whatever the umask.
        (void)::chmod(path.c_str(), 0700);
      } else if (errno != EEXIST) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return {};
      }
    }
  }
  return folder;
}

}  // namespace files
