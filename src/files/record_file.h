#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/byte_range.h"

// User record files (.rec): one user of the module exactly as a DownloadUser answer
// delivered it (authority, ID, time stamp, templates). The tool reads only the fields
// below; everything else travels byte for byte.
namespace files {

inline constexpr std::string_view kRecordFilter = "Record Files(*.rec)|*.rec|Multi-Record Files(*.mrc)|*.mrc|All Files|*.*|";
inline constexpr std::string_view kRecordDefaultExtension = "REC";

// The connected module as the record rules see it.
struct RecordModule {
  std::uint32_t productCode = 0;
  int family = 0;         // 1..5
  int templateCount = 2;  // templates per user, 2 or 4
};

// How records are shown for a product code: group A (10-character IDs, no time), B, C
// (the long form only); 0 for a code in none of them.
char ProductGroup(std::uint32_t productCode);

// The short-form length of the module's records: 827 for product-code group A with 2
// templates per user, whatever the family (10-character IDs, no time stamp); else 827
// (family 2), 844 (families 1 and 3 with 2 templates per user), 1652 (4 templates per
// user); 0 for families 4 and 5.
std::size_t StandardRecordLength(const RecordModule& module);

// Whether a record file of `length` bytes whose first byte is `firstByte` fits the
// connected module. Empty files and files of 4 GiB or more never do; a module whose
// product code is in no group takes none.
bool RecordFits(const RecordModule& module, std::uint64_t length, std::uint8_t firstByte);

// The fields a Host row shows. Nothing is read past the record's end: a long-form record
// shorter than 47 bytes shows no time, one shorter than 16 bytes no ID. A time stamp with a
// byte that is not packed BCD shows no time.
struct RecordFields {
  std::string id;  // escaped for display: "\xHH" for bytes outside 0x20..0x7E, "\\" for '\'

  bool master = false;
  std::string time;  // "YYYY-MM-DD hh:mm:ss" or empty
};
RecordFields ReadRecordFields(const RecordModule& module, std::span<const std::uint8_t> record);

// The bytes of a record of `length` bytes, whose first byte is `firstByte`, that hold what
// the tool itself reads, placed by the rules of ReadRecordFields: the authority, the ID
// field and the time stamp (none in group A), and a long form's format tag. The rest of a
// record is the module's own (its templates, a password, ...). Sorted, disjoint, within
// `length`. A record that is neither the module's short form nor tagged as a long form has
// no field the tool can place: the result is empty.
std::vector<ByteRange> RecordFieldRanges(const RecordModule& module, std::size_t length, std::uint8_t firstByte);

enum class RecordOpen {
  Ok,
  Missing,         // no such file: the remaining chosen files are not handled
  MultiRecord,     // ".mrc": accepted and not read
  WrongExtension,  // not exactly "rec"
  NoGroup,         // the connected module's product code is in no group
  Invalid,         // length or tag not for the connected module
  CannotRead,      // exists but cannot be read (`error` says why)
};
// Opens one chosen record file with its checks in order: existence, the extension
// (exactly "rec", or "mrc"), the length and first byte for the connected module; then
// reads it whole into `bytes`.
RecordOpen OpenRecordFile(const std::string& path, const RecordModule& module, std::vector<std::uint8_t>& bytes,
                          std::string& error);

// The upload type of a record of `length` bytes for the connected module.
std::uint32_t UploadType(const RecordModule& module, std::size_t length);
// The download type of template format 0..3 (old format, module format, ISO, ANSI).
std::uint32_t DownloadType(const RecordModule& module, int format);

// The ID text that names the file of a downloaded record: at byte 1 for a short-form
// record of families 1 to 3, else at byte 5; bounded by the record.
std::string DownloadedRecordId(const RecordModule& module, std::span<const std::uint8_t> record);

// Whether an ID text from the module may name a file in the records folder: not empty,
// not "." or "..", and only bytes 0x20..0x7E without '/' and '\'.
bool IsSafeRecordName(std::string_view id);
// The ID's bytes in hexadecimal ("31 2F 2E"), for messages about an unsafe ID.
std::string HexBytes(std::string_view id);

// Where downloaded records go: `configured` when given; else the program's folder when it
// is writable; else $XDG_DATA_HOME/quorvel/records (~/.local/share/quorvel/records),
// created on first use. Empty with `error` set when no folder can be had.
std::string RecordsFolder(const std::string& configured, const std::string& programFolder, std::string& error,
                          bool create = true);

}  // namespace files
